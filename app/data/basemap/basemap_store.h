#pragma once
// The basemap tile cache on disk: <app support>/basemap/<first 12 hex of SHA-1(template)>/z/x/y.mvt.
// A tile's file holds the bytes as the tile service sent them and its modification time is the
// tile's age. Several instances of the application may run at once, so every write goes to its
// own temporary file (pid and random suffix, created exclusively) and is then renamed into
// place: a reader sees the old tile or the new one, never a mix.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/vector/tile_provider.h"

namespace hv {

struct StoredTile {
  std::string bytes;
  std::chrono::system_clock::time_point written;
};

class BasemapStore {
 public:
  static constexpr std::uint64_t kMaxBytes = 536870912;  // 512 MiB
  // The application-support directory, or nothing with the reason.
  using Root = std::function<std::optional<std::filesystem::path>(std::string& error)>;

  BasemapStore(std::string urlTemplate, Root root, std::uint64_t maxBytes = kMaxBytes);

  // The cache folder of this tile source, worked out once; nothing when the store is unavailable.
  const std::optional<std::filesystem::path>& directory();
  std::uint64_t maxBytes() const { return maxBytes_; }
  // The file system is never touched on the caller's thread but to make the cache folder once:
  // `done` runs on the caller's main context with the answer.
  void read(int z, int x, int y, std::function<void(std::optional<StoredTile>)> done);
  // The tiles of the list that are not stored, in list order.
  void missing(std::vector<tk::vector::TileId> tiles, std::function<void(std::vector<tk::vector::TileId>)> done);
  // The same, at once, for a worker (or a test) that may block.
  bool hasNow(int z, int x, int y);
  std::optional<StoredTile> readNow(int z, int x, int y);
  // Writes on a worker thread; done runs on the caller's main context once the file is in place
  // or the write was given up (file errors are logged, never passed on).
  void write(int z, int x, int y, std::string bytes, std::function<void()> done = {});
  // The write itself, synchronous; true when the tile is in place.
  bool writeNow(int z, int x, int y, const std::string& bytes);
  // Brings the whole cache (every tile source) down to the cap on a worker; done on the main context.
  void trim(std::function<void()> done = {});

  // The first 12 hex digits of the SHA-1 of the template.
  static std::string folderName(const std::string& urlTemplate);
  // The trim itself: deletes the oldest files under base until at most maxBytes remain.
  static void trimFolder(const std::filesystem::path& base, std::uint64_t maxBytes);
  // Writes bytes to a uniquely named temporary file beside target, then renames it into place.
  static bool writeFile(const std::filesystem::path& target, const std::string& bytes);

 private:
  std::optional<std::filesystem::path> base();
  std::optional<std::filesystem::path> file(int z, int x, int y);

  std::string urlTemplate_;
  Root root_;
  std::uint64_t maxBytes_;
  bool resolved_ = false;
  std::optional<std::filesystem::path> directory_;
};

}  // namespace hv
