/*
 * Opens web and mail addresses in the user's default application. whyNotOpenable returns the
 * reason for refusing an address, or an empty string when it may be opened, and both ways of
 * opening ask it before anything is started. open tries GLib's default handler first and falls
 * back to xdg-open, while openWithXdgOpen goes straight to the latter. A launched result tells
 * that a handler or process was started, not that the page was shown.
 */
#include "plugins/url_launcher_plugin.h"

#include <gio/gio.h>

#include <memory>

#include "toolkit/platform/desktop/url_launcher.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"

namespace hv::plugins {

std::string whyNotOpenable(const std::string& url) {
  if (url.empty()) return "the address is empty";
  // The address becomes a plain argument of xdg-open, where a leading dash would read as an
  // option.
  if (url.front() == '-') return "the address starts with \"-\"";
  if (url.size() > 8192) return "the address is too long";
  for (unsigned char c : url) {
    // Only 0x21 to 0x7e pass, so an é in a path must arrive as %C3%A9.
    if (c <= 0x20 || c >= 0x7f) return "the address holds a space, a control or a non-ASCII character";
  }
  tk::ErrorPtr error;
  tk::UriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, error.out()));
  if (!uri) return std::string("the address is malformed: ") + error.get()->message;
  std::string scheme = g_uri_get_scheme(uri.get());
  // A missing host and an empty one are told apart: a web address needs one that is not empty,
  // while a mail address must have none at all.
  const bool hasHost = g_uri_get_host(uri.get()) != nullptr;
  const std::string host = hasHost ? g_uri_get_host(uri.get()) : "";
  const std::string path = g_uri_get_path(uri.get());
  for (char& c : scheme) c = g_ascii_tolower(c);
  if (scheme == "http" || scheme == "https") {
    if (host.empty()) return "a web address needs a host";
    return {};
  }
  if (scheme == "mailto") {
    // A message to compose (a subject or body) may leave the recipient to the user.
    const char* query = g_uri_get_query(uri.get());
    // So mailto:?subject=Hi passes on its query and a bare mailto: is refused, as is a form with
    // // after the colon, which gives a host.
    if (hasHost || (path.empty() && (query == nullptr || *query == '\0'))) return "a mail address needs a recipient";
    return {};
  }
  // Other schemes, such as file, end here, so a new one needs its own branch above.
  return "the scheme \"" + scheme + "\" is not opened";
}

}  // namespace hv::plugins

namespace {

using tk::desktop::LaunchResult;
using tk::desktop::LaunchStatus;

class UrlLauncherPlugin final : public tk::desktop::UrlLauncher {
 public:
  bool canOpen(const std::string& url) override { return hv::plugins::whyNotOpenable(url).empty(); }

  LaunchResult open(const std::string& url) override {
    if (auto why = hv::plugins::whyNotOpenable(url); !why.empty()) return {LaunchStatus::rejected, why};
    tk::ErrorPtr error;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) return {LaunchStatus::launched, {}};
    tk::log::debug("No default handler opened the address ({}); trying xdg-open", error.get()->message);
    return spawnXdgOpen(url);
  }

  LaunchResult openWithXdgOpen(const std::string& url) override {
    if (auto why = hv::plugins::whyNotOpenable(url); !why.empty()) return {LaunchStatus::rejected, why};
    return spawnXdgOpen(url);
  }

 private:
  // An argument vector, never a shell; the child is reaped by GLib and not waited for.
  static LaunchResult spawnXdgOpen(const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    tk::ErrorPtr error;
    if (g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      error.out())) {
      return {LaunchStatus::launched, {}};
    }
    // Reached when the program cannot be started, as when xdg-open is not installed. A failure
    // inside it later is not seen here.
    return {LaunchStatus::notStarted, error.get()->message};
  }
};

}  // namespace

void url_launcher_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<UrlLauncherPlugin>());
}
