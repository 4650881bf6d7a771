#pragma once
// Spotter photos as the map loads them: a real JPEG, and a file of 3 MiB that is larger than the
// application takes, both on the photo origin.
#include <cstddef>
#include <string>

#include "tools/devserver/http.h"

namespace hv::devserver {

class MapPhotos {
 public:
  static constexpr const char* kJpegPath = "/samples/spotter.jpg";
  static constexpr const char* kLargePath = "/samples/large.jpg";
  static constexpr std::size_t kLargeBytes = 3u << 20;
  explicit MapPhotos(Origin& photo);
  // A 320 × 240 JPEG, made once.
  static const std::string& jpeg();
  // That JPEG followed by zero bytes up to 3 MiB.
  static const std::string& large();
};

}  // namespace hv::devserver
