#pragma once
// The pages the application opens in a browser (a plain page naming what was asked) and the photo
// host's small made-up images.
#include <string>

#include "tools/devserver/http.h"

namespace hv::devserver {

class WebPages {
 public:
  WebPages(Origin& web, Origin& photo);
  // A 64-px PNG for a photo path, the same for one path every time; none for a path that is not
  // a photo's.
  static std::optional<std::string> photo(const std::string& path);
};

}  // namespace hv::devserver
