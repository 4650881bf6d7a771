#pragma once
// The refreshed look's per-type alert settings and its warning-tone card. Both write only to the
// settings and hold no copy of them: their hosts draw them again whenever the settings console
// speaks. The settings screen shows the types as its "Alert types" section, the notifications
// page shows the tone card and opens the types as a page of their own.
#include <gtkmm/widget.h>

#include <functional>
#include <set>

#include "app/models/alerts/alert_types.h"
#include "app/state/settings_console/settings_console.h"
#include "app/theme/refresh_palette.h"

namespace hv {

// The twelve types in their four groups. `openGroups` is the host's memory of the open groups
// for as long as it shows the section; a tap on a group row changes it and calls `redraw`.
Gtk::Widget* refreshAlertTypesSection(const RefreshPalette& p, SettingsConsole& console,
                                      std::set<HvAlertGroup>& openGroups, std::function<void()> redraw);

// The groups a section starts with: the life-threatening one alone.
std::set<HvAlertGroup> firstOpenAlertGroups();

// The audible level with its note, and a button that plays the tone (`testTone`, or the alert
// sound's own test when empty; that one says so under the button when no player could play it).
Gtk::Widget* refreshWarningTone(const RefreshPalette& p, SettingsConsole& console, std::function<void()> testTone = {});

// Plays the warning tone now, whatever the audible level; `done` hears whether a player played it.
void playWarningToneTest();
void playWarningToneTest(std::function<void(bool played)> done);

// The alert sound's own test, which shows `note` (hidden until then) when no player could play the
// tone and hides it when one did.
std::function<void()> toneTestShowingWhenUnplayed(Gtk::Widget& note);

inline constexpr const char* kNoTonePlayer =
    "No sound player on this computer could play the tone. Halvane uses paplay, pw-play or aplay.";

}  // namespace hv
