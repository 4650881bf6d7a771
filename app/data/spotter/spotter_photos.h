#pragma once
// The copy of a picked photo that a report sends: upright, at most 2560 by 2560, JPEG at
// quality 88 with no metadata (no camera, place or owner leaves with it), kept in the
// application's own photo folder so that a report waiting across a restart still has it.
#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"

namespace hv {

struct HvPreparedPhoto {
  std::string path;
  std::optional<tk::TimePoint> capturedAt;  // the original's last change
};

inline constexpr int kSpotterPhotoEdge = 2560;

// Blocking (decodes and writes): call it on a worker. Fails for a file that is not an image,
// or one whose header announces more than 200 million pixels, before decoding it.
tk::Result<HvPreparedPhoto> hvPrepareSpotterPhoto(const std::string& source, const std::filesystem::path& dir);
// The same fitted within `edge` by `edge` and written at JPEG `quality` (a profile picture).
tk::Result<HvPreparedPhoto> hvPrepareSpotterPhoto(const std::string& source, const std::filesystem::path& dir, int edge,
                                                  int quality);

}  // namespace hv
