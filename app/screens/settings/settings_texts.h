#pragma once
// Texts and account steps both looks of the settings sections share.
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "app/models/settings/settings_values.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace Gtk {
class Widget;
}

namespace hv {

class SettingsConsole;
class HvAuth;

inline constexpr const char* kCouldNotSave = "Could not save that. Check the connection and try again.";
inline constexpr const char* kKeptWhere =
    "Preferences and radii stay on this device. Saved places belong to your account once you sign in.";
inline constexpr const char* kReadingsFrom =
    "NWWS-OI, api.weather.gov and EMWIN for alerts; GOES-19 GLM for lightning; NEXRAD for radar; METAR and CWOP "
    "for conditions.";
inline constexpr const char* kCreditsDetail = "Who made what is drawn on the map. Alerts are checked every 30 seconds.";
inline constexpr const char* kNotBuiltYet =
    "Syncing these preferences between devices, and exporting what the app holds, are not built yet. Saved places "
    "already sync, and the account can be deleted under Account; everything else on this screen is kept on this "
    "device only, and removing the app removes it.";
inline constexpr const char* kTypesNoteClassic =
    "A type has to be on here before any place can announce it. How much each place says is set on the place itself, "
    "under Places. Off silences one entirely, Basic sends warnings and advisories on issue and approaching storms, "
    "and Advance adds watches, the early signs and, for your location, your direction of travel.";
inline constexpr const char* kTypesNoteRefreshed =
    "A type has to be on here before any place can announce it. How much each place says is set on the place itself, "
    "under My Places. Off silences one entirely, Basic sends warnings and advisories on issue and approaching storms, "
    "and Advance adds watches, the early signs and, for your location, your direction of travel.";
inline constexpr std::array<std::pair<const char*, const char*>, 8> kMapCredits{{
    {"Alerts", "NWS CAP feed"},
    {"Lightning", "GOES-19 GLM"},
    {"Stations", "NOAA/AWC METAR, CWOP volunteers and NOAA NDBC buoys"},
    {"Outlooks", "NOAA/NWS SPC"},
    {"Radar mosaic", "\u00a9 Iowa Environmental Mesonet / NWS"},
    {"Satellite",
     "NOAA GOES-19 and GOES-18, rendered by Halvane; city lights NASA Black Marble; GOES-19 GeoColor (CIRA) via "
     "NASA GIBS"},
    {"Storm analysis", "Halvane storm cell analysis"},
    {"Basemap", "\u00a9 OpenStreetMap contributors, \u00a9 Protomaps"},
}};

// "Times are drawn as 7:24 PM" or "... 19:24".
inline std::string hvClockSample(bool clock24) { return "Times are drawn as " + hvClock(HvTimeOfDay{19, 24}, clock24); }

inline std::string diagnosticsNote(bool on, bool errorReporting) {
  if (on) return "Crash and problem reports carry a random id made on this device, so they can be read together";
  return errorReporting ? "Off. Crash reports are still sent, without the id" : "Off. Nothing is recorded";
}

// How long signing out waits for the spotter beacon to leave the map before it signs out anyway.
inline constexpr tk::Duration kLeaveMapLimit = std::chrono::seconds(10);
// Waits for `leave` at most kLeaveMapLimit; a failure or a hang is logged, never passed on.
tk::Task<void> hvLeaveMapThenWait(std::function<tk::Task<void>()> leave, tk::Clock& clock = tk::Clock::system());

// The account button's action: sign out (after the spotter map step, when there is one) or sign
// in from `context`; none while a sign-in runs.
std::function<void()> accountAction(HvAuth& auth, std::function<tk::Task<void>()> leaveMap, Gtk::Widget& context);

// The delete-account page over a new deleter of the console's account.
Gtk::Widget* deleteAccountPage(SettingsConsole& console, Gtk::Widget& context);

}  // namespace hv

namespace tk {
class Rebuild;
}

namespace hv {
// Rebuilds `card` whenever the Level II tier state changes, listening only while it is shown.
void followTierWhileShown(tk::Rebuild& card);
// The licences registered at start, one after another on a page of their own.
Gtk::Widget* licencesPage();
// The problem report form over the window's overlay host.
void openProblemReport(Gtk::Widget& from);
}  // namespace hv
