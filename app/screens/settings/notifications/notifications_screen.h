#pragma once
// What the application announces and when it sounds: the warnings that are always on, quiet
// times and silent mode, the storm-approach alert, the warning tone, and the ways to the
// per-type and per-place settings. Every change goes through the settings; the pages rebuild
// whenever the settings console speaks.
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/widget.h>

#include "app/data/settings/life_safety.h"
#include "app/state/settings_console/settings_console.h"

namespace hv {

// Opens one place's notification page with the back label given (the places screens own it).
using PlaceNotificationsOpener =
    std::function<void(Gtk::Widget& context, const SavedLocation& place, const std::string& backLabel)>;

struct NotificationsScreenArgs {
  SettingsConsole& console;
  std::function<void()> addPlace;
  PlaceNotificationsOpener openPlace;
  std::function<void()> testTone;  // plays the warning tone; the alert sound's test when empty
};

// The first character upper-cased; "" stays "".
std::string lifeSafetyCap(const std::string& text);
// "a", "a and b", "a, b and c".
std::string lifeSafetyList(const std::vector<std::string>& items);
// The always-on panel's explanation of the set.
std::string lifeSafetyExplanation(const HvLifeSafety& set);

class NotificationsScreen {
 public:
  // The page as a widget (the shell's "/notifications" route shows it).
  static Gtk::Widget* page(NotificationsScreenArgs args);
  // Pushes the page on the navigator holding `context`; false without one.
  static bool open(Gtk::Widget& context, NotificationsScreenArgs args);
};

class NotificationsByPlacePage {
 public:
  static Gtk::Widget* page(NotificationsScreenArgs args);
  static bool open(Gtk::Widget& context, NotificationsScreenArgs args);
};

// What the shell's "/notifications" route builds.
Gtk::Widget* buildNotificationsRoute(SettingsConsole& console, std::function<void()> addPlace,
                                     PlaceNotificationsOpener openPlace);

}  // namespace hv
