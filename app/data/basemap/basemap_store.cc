/*
 * Stores map tiles as files and bounds the space they take. A tile request goes through file(),
 * which asks directory() for the folder of this template, and directory() resolves that once and
 * remembers the outcome, failure included. The callback methods work out the path first and give
 * the blocking part to the shared thread pool, while the Now methods do it in place. Trimming
 * works from base() instead, one level above the template folders, and takes file modification
 * times as age.
 */
#include "app/data/basemap/basemap_store.h"

#include <fcntl.h>
#include <glib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

namespace fs = std::filesystem;

namespace {

// The generator is thread_local, so workers draw numbers without sharing state. The longest
// result, with an 11-character pid and 16 hex digits, is well under the 64-byte buffer.
std::string uniqueSuffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%d.%016llx.part", static_cast<int>(getpid()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

}  // namespace

BasemapStore::BasemapStore(std::string urlTemplate, Root root, std::uint64_t maxBytes)
    : urlTemplate_(std::move(urlTemplate)), root_(std::move(root)), maxBytes_(maxBytes) {}

// Each digest byte gives two digits, high half first, so 0xa3 becomes "a3" and the loop ends after
// six bytes. A changed template gives another folder, and tiles stored under the former one are no
// longer found.
std::string BasemapStore::folderName(const std::string& urlTemplate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(urlTemplate.data(), urlTemplate.size(), digest, &len, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len && out.size() < 12; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out.substr(0, 12);
}

// Asks root_ afresh on each call and creates nothing. An unset root_ counts as unavailable.
std::optional<fs::path> BasemapStore::base() {
  std::string error;
  auto root = root_ ? root_(error) : std::nullopt;
  if (!root) {
    tk::log::debug("Basemap store unavailable: {}", error);
    return std::nullopt;
  }
  return *root / "basemap";
}

const std::optional<fs::path>& BasemapStore::directory() {
  if (resolved_) return directory_;
  resolved_ = true;  // a failed attempt is not repeated during the run
  auto b = base();
  if (!b) return directory_;
  const fs::path dir = *b / folderName(urlTemplate_);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    tk::log::debug("Basemap store unavailable: {}", ec.message());
    return directory_;
  }
  // Set only once the folder exists, so the early returns above leave it empty, which callers take
  // as "no store".
  directory_ = dir;
  return directory_;
}

// Builds the path without looking for the tile: z=5, x=7, y=12 gives 5/7/12.mvt under the folder.
std::optional<fs::path> BasemapStore::file(int z, int x, int y) {
  const auto& dir = directory();
  if (!dir) return std::nullopt;
  return *dir / std::to_string(z) / std::to_string(x) / (std::to_string(y) + ".mvt");
}

namespace {
// The error_code overload keeps a missing file or an unreadable folder from throwing; both count
// as not stored.
bool fileExists(const fs::path& f) {
  std::error_code ec;
  return fs::is_regular_file(f, ec);
}

// An empty file is still a tile, with empty bytes; nullopt means that opening, reading or stat
// failed.
std::optional<StoredTile> readFile(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  if (!in) return std::nullopt;
  StoredTile t;
  t.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  struct stat st {};
  if (::stat(f.c_str(), &st) != 0) return std::nullopt;
  t.written = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                    std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return t;
}
}  // namespace

bool BasemapStore::hasNow(int z, int x, int y) {
  auto f = file(z, x, y);
  return f && fileExists(*f);
}

std::optional<StoredTile> BasemapStore::readNow(int z, int x, int y) {
  auto f = file(z, x, y);
  return f ? readFile(*f) : std::nullopt;
}

// Without a store, done runs before read() returns, so the caller must be ready for its callback
// both during the call and later.
void BasemapStore::read(int z, int x, int y, std::function<void(std::optional<StoredTile>)> done) {
  auto f = file(z, x, y);
  if (!f) {
    done(std::nullopt);
    return;
  }
  // The path is worked out here; the worker only reads the file system.
  tk::ThreadPool::shared().submit([path = *f] { return readFile(path); },
                                  [done = std::move(done)](std::optional<StoredTile> t) { done(std::move(t)); });
}

// Without a store the whole list counts as missing and is handed back during the call.
void BasemapStore::missing(std::vector<tk::vector::TileId> tiles,
                           std::function<void(std::vector<tk::vector::TileId>)> done) {
  const auto& dir = directory();
  if (!dir) {
    done(std::move(tiles));
    return;
  }
  tk::ThreadPool::shared().submit(
      [base = *dir, tiles = std::move(tiles)] {
        std::vector<tk::vector::TileId> out;
        for (const auto& t : tiles) {
          // Must match the layout in file(); it is repeated so that the worker needs just the
          // copied folder path and not the store.
          const fs::path f = base / std::to_string(t.z) / std::to_string(t.x) / (std::to_string(t.y) + ".mvt");
          if (!fileExists(f)) out.push_back(t);
        }
        return out;
      },
      [done = std::move(done)](std::vector<tk::vector::TileId> out) { done(std::move(out)); });
}

bool BasemapStore::writeNow(int z, int x, int y, const std::string& bytes) {
  auto f = file(z, x, y);
  return f && writeFile(*f, bytes);
}

// The temporary file lies in the target's own folder because rename() replaces a file atomically
// only within one file system.
bool BasemapStore::writeFile(const fs::path& target, const std::string& bytes) {
  const fs::path* f = &target;
  std::error_code ec;
  fs::create_directories(f->parent_path(), ec);
  if (ec) {
    tk::log::debug("Basemap tile not stored: {}", ec.message());
    return false;
  }
  const std::string part = f->string() + uniqueSuffix();
  // O_EXCL makes the open fail if the name exists, so two writers cannot fill the same temporary
  // file.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    tk::log::debug("Basemap tile not stored: {}", g_strerror(errno));
    return false;
  }
  // write() may take less than it was given: of 10000 bytes, 4096 may go first, and the next call
  // sends 5904 from offset 4096. An interrupted call is repeated. Empty input skips the loop and
  // yields an empty file.
  std::size_t off = 0;
  bool ok = true;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    off += static_cast<std::size_t>(n);
  }
  // Keeps the write error before later calls can overwrite errno.
  const int err = ok ? 0 : errno;
  // The data is flushed before the rename, so the final name does not come to stand for contents
  // that have not reached the disk.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // After a failed write or flush the rename is not tried, and the tile already in place stays as
  // it was.
  if (!ok || ::rename(part.c_str(), f->c_str()) != 0) {
    tk::log::debug("Basemap tile not stored: {}", g_strerror(err ? err : errno));
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

// done gets no result; a caller that must know whether the tile was stored needs writeNow().
void BasemapStore::write(int z, int x, int y, std::string bytes, std::function<void()> done) {
  auto f = file(z, x, y);
  if (!f) {
    if (done) done();
    return;
  }
  // The path is worked out here; the worker only touches the file system, never the store.
  tk::ThreadPool::shared().submit([path = *f, bytes = std::move(bytes)] { writeFile(path, bytes); },
                                  [done = std::move(done)] {
                                    if (done) done();
                                  });
}

// Counts regular files of any name, then deletes by age. With sizes 40, 30 and 50 from oldest to
// newest and a cap of 90, the total is 120; removing the first leaves 80 and the loop stops.
void BasemapStore::trimFolder(const fs::path& base, std::uint64_t maxBytes) {
  std::error_code ec;
  if (!fs::exists(base, ec)) return;
  struct Entry {
    fs::path path;
    std::uint64_t size;
    fs::file_time_type mtime;
  };
  std::vector<Entry> files;
  std::uint64_t total = 0;
  // Links are not followed: a link placed in the cache cannot make the trim delete elsewhere.
  for (auto it = fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    // is_regular_file looks through a link to its target, so links need the second test.
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
    const auto size = it->file_size(e2);
    // A file that vanished since it was listed is left out of both the list and the total.
    if (e2) continue;
    const auto mtime = it->last_write_time(e2);
    if (e2) continue;
    files.push_back({it->path(), size, mtime});
    total += size;
  }
  if (total <= maxBytes) return;
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.mtime < b.mtime; });
  for (const auto& f : files) {
    std::error_code e2;
    // The total falls only for files this call deleted; otherwise the loop goes on to the next
    // oldest.
    if (!fs::remove(f.path, e2) || e2) continue;
    total -= f.size;
    if (total <= maxBytes) break;
  }
}

void BasemapStore::trim(std::function<void()> done) {
  auto b = base();
  if (!b) {
    if (done) done();
    return;
  }
  // Copied so that the worker does not need the store.
  const std::uint64_t cap = maxBytes_;
  tk::ThreadPool::shared().submit(
      [path = *b, cap] {
        try {
          trimFolder(path, cap);
        } catch (const std::exception& e) {
          tk::log::debug("Basemap trim failed: {}", e.what());
        }
      },
      [done = std::move(done)] {
        if (done) done();
      });
}

}  // namespace hv
