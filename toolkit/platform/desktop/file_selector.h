#pragma once
// Picking files through the desktop's own file chooser (the portal's where there is one).
#include <functional>
#include <string>
#include <vector>

#include "toolkit/engine/plugin_registry.h"

namespace tk::desktop {

struct FileFilter {
  std::string name;                    // shown in the chooser, e.g. "Images"
  std::vector<std::string> patterns;   // shell globs, e.g. "*.png"
  std::vector<std::string> mimeTypes;  // e.g. "image/jpeg"

  // Pictures a photo report can carry, by type and by extension (either case).
  static FileFilter images() {
    return {"Images",
            {"*.jpg", "*.jpeg", "*.png", "*.webp", "*.heic", "*.gif", "*.JPG", "*.JPEG", "*.PNG", "*.WEBP",
             "*.HEIC", "*.GIF"},
            {"image/jpeg", "image/png", "image/webp", "image/heic", "image/gif"}};
  }
};

struct OpenFileOptions {
  std::string title = "Open";
  std::string acceptLabel = "_Open";
  std::vector<FileFilter> filters;  // the first is selected; none = every file
  bool multiple = false;
  std::string initialDirectory;  // empty = the chooser's own choice
};

class FileSelector : public engine::Plugin {
 public:
  static constexpr const char* kName = "file_selector";

  // Absolute paths of the chosen files, on the main loop; empty when the user cancelled.
  using Done = std::function<void(std::vector<std::string> paths)>;

  // Opens the chooser, modal to the application's window. Only one at a time: a second call while
  // one is open answers empty at once.
  virtual void openFiles(const OpenFileOptions& options, Done done) = 0;
};

}  // namespace tk::desktop
