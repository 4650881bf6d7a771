#pragma once
// Opening web and mail addresses in the user's programs.
#include <string>

#include "toolkit/engine/plugin_registry.h"

namespace tk::desktop {

enum class LaunchStatus {
  launched,
  rejected,     // not a well-formed http, https or mailto address
  notStarted,   // no program could be started for it
};

struct LaunchResult {
  LaunchStatus status;
  std::string detail;  // why it was rejected or not started; empty when launched
  bool ok() const { return status == LaunchStatus::launched; }
};

class UrlLauncher : public engine::Plugin {
 public:
  static constexpr const char* kName = "url_launcher";

  // Whether open() would accept the address (it does not tell that a program exists for it).
  virtual bool canOpen(const std::string& url) = 0;
  // The desktop's default handler for the scheme; "xdg-open" when there is none.
  virtual LaunchResult open(const std::string& url) = 0;
  // "xdg-open" with the address as its only argument, detached.
  virtual LaunchResult openWithXdgOpen(const std::string& url) = 0;
};

}  // namespace tk::desktop
