/*
 * Answers the application's tray calls from plain fields. Icon paths pile up in order, while
 * tooltip, title and menu keep only the latest value. The stored handlers let a test play the
 * tray's side and report events or a change in reachability.
 */
#pragma once
// A tray that keeps what it was given, for tests of what the application puts in it.
#include <string>
#include <vector>

#include "toolkit/platform/desktop/tray.h"

namespace hv::test {

struct RecordingTray : tk::desktop::Tray {
  std::vector<std::string> icons;
  std::string tooltip, title;
  std::vector<tk::desktop::TrayMenuItem> menu;
  std::function<void(tk::desktop::TrayEvent)> handler;
  bool removed = false;
  // The comma stores first and then returns ok; the setters below do the same.
  tk::desktop::TrayResult setIcon(const std::string& p) override { return icons.push_back(p), ok; }
  tk::desktop::TrayResult setTooltip(const std::string& t) override { return tooltip = t, ok; }
  tk::desktop::TrayResult setTitle(const std::string& t) override { return title = t, ok; }
  tk::desktop::TrayResult setMenu(std::vector<tk::desktop::TrayMenuItem> m) override { return menu = std::move(m), ok; }
  tk::desktop::TrayResult popUpContextMenu() override { return tk::desktop::TrayResult::unsupported; }
  void setVisible(bool) override {}
  void remove() override { removed = true; }
  void setEventHandler(std::function<void(tk::desktop::TrayEvent)> h) override { handler = std::move(h); }
  bool reachable() const override { return isReachable; }
  void setReachabilityHandler(std::function<void(bool)> h) override { reachability = std::move(h); }
  // Independent of the handler below: setting it tells nobody, and calling the handler does not
  // change it.
  bool isReachable = false;
  std::function<void(bool)> reachability;
  static constexpr auto ok = tk::desktop::TrayResult::ok;
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    // Separators become "---", so their place in the menu can be compared too.
    for (const auto& m : menu) out.push_back(m.separator ? "---" : m.label);
    return out;
  }
};

}  // namespace hv::test
