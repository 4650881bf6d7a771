#pragma once
// The satellite service: a frame every 10 minutes of the clock and blank tiles of each layer, so
// the application's satellite feed and tile layers run; no imagery is kept here.
#include <string>
#include <vector>

#include "tools/devserver/http.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

class Satellite {
 public:
  // Mounts under /satellite on `origin`.
  Satellite(Origin& origin, tk::Clock& clock);

  // Frame keys (ISO 8601 UTC, whole 10 minutes), oldest first; the newest is the latest one.
  std::vector<std::string> frames() const;
  // The newest frames, which also have detail tiles.
  std::vector<std::string> detailFrames() const;

 private:
  void framesJson(const Request& r);
  void tile(const Request& r);

  tk::Clock& clock_;
};

// A fully transparent square RGBA image, losslessly as WebP.
std::string blankWebp(int size);

}  // namespace hv::devserver
