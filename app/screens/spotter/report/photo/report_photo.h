#pragma once
// A report photo drawn from its file: cropped to fill its box with rounded corners, or a glyph on
// a plain ground when the file cannot be shown. Only a regular image file inside the
// application's photo folder is read at all (a path from stored data could name any file); the
// reading and decoding run on the thread pool, once per file version (path, change time and
// size), and the few latest pictures are kept for the steps that are made anew on every change.
#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/cairo_handles.h"

namespace hv {

using ReportPicture = std::shared_ptr<const tk::CairoSurface>;

class ReportPhotoPreviews {
 public:
  // The process's cache, used on the UI thread only.
  static ReportPhotoPreviews& shared();
  // `done` gets the picture, or null when the file cannot be shown; it runs on the UI thread,
  // later, never inside this call.
  void request(const std::string& path, const std::filesystem::path& folder, std::function<void(ReportPicture)> done);
  // The picture last shown for that path, while any version of it is kept.
  ReportPicture latest(const std::string& path) const;
  // Decodes started since the process began (each file version once while it is kept).
  int decodes() const { return decodes_; }

  static constexpr int kMaxSide = 960;     // enough for a 240-high preview across a wide step
  static constexpr std::size_t kKept = 8;  // a report holds 3; the rest are recent replacements

 private:
  struct Version {
    std::string path;  // the real path
    std::int64_t changed = 0;
    std::uintmax_t size = 0;
    auto operator<=>(const Version&) const = default;
  };
  void decoded(const Version& v, const std::string& asked, ReportPicture picture);
  std::map<Version, ReportPicture> kept_;
  std::list<Version> order_;  // most recently used first
  std::map<std::string, Version> latest_;
  std::map<Version, std::vector<std::function<void(ReportPicture)>>> waiting_;
  int decodes_ = 0;
};

// What stands in the photo's box while there is no picture: the ground, and the glyph centred on
// it once the file is known not to show.
struct ReportPhotoLook {
  tk::Color ground;
  unsigned glyph;
  double glyphSize;
  tk::Color mark;
};

class ReportPhoto : public tk::Painted {
 public:
  enum class Shown { loading, picture, placeholder };
  ReportPhoto(const std::string& path, const std::filesystem::path& folder, double height, double radius,
              ReportPhotoLook look);
  ~ReportPhoto() override;
  Shown shown() const { return shown_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  ReportPicture picture_;
  Shown shown_ = Shown::loading;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
