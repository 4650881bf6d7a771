#pragma once
// A whole settings screen: the page body on `surface` inside the refreshed screen theme, built
// from the RefreshTheme above it and rebuilt when that theme changes.
#include <functional>
#include <string>
#include <vector>

#include "app/refresh/settings_kit.h"

namespace hv {

struct SettingsPageContent {
  std::string title;
  std::string eyebrow;
  // Optional; normally a back button with a callback of the screen's own.
  std::function<Gtk::Widget*(const RefreshPalette&)> leading;
  std::function<std::vector<Gtk::Widget*>(const RefreshPalette&)> sections;
};

// With a back button when the page's navigator can pop it, no trailing view, at most 640 wide.
Gtk::Widget* settingsPage(SettingsPageContent page);

}  // namespace hv
