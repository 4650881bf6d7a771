#pragma once
// What the settings pages take from outside the settings: bodies that other screens own, the
// update checker, the spotter outbox, the tone test and the error-reporting client's flag. Each
// has a default, so a screen built with none still shows every section.
#include <functional>
#include <optional>
#include <string>

#include "app/data/places/saved_locations.h"
#include "app/screens/settings/update_row.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace Gtk {
class Widget;
}

namespace hv {

class SettingsConsole;

// The counts the outbox row reads.
struct HvOutboxCounts {
  int waiting = 0;  // stuck reports are counted here too
  int stuck = 0;
  int refused = 0;
};
// The outbox row's subtitle: its parts joined by ", ", or the empty-outbox sentence.
std::string hvOutboxSubtitle(const HvOutboxCounts& counts);

// A titled box standing where another screen's body goes until that body is given.
Gtk::Widget* settingsTitledBox(const std::string& title, const std::string& note, bool classic);
Gtk::Widget* defaultGpsReceiverBox(SettingsConsole& console, bool compact, bool classic);
Gtk::Widget* defaultPlaceAlertsBox(SettingsConsole& console, const SavedLocation& place);

struct SettingsScreenParts {
  // The serial GPS receiver card, in the look of the page (`classic`); compact in the narrow layout.
  std::function<Gtk::Widget*(SettingsConsole&, bool compact, bool classic)> gpsReceiver = defaultGpsReceiverBox;
  // The refreshed delivery section's notification settings of the live-position place.
  std::function<Gtk::Widget*(SettingsConsole&, const SavedLocation&)> placeAlerts = defaultPlaceAlertsBox;
  // Opens the notification settings from `from`; `showPlaces` leaves them for the places. None:
  // the row pushes a titled page.
  std::function<void(Gtk::Widget& from, SettingsConsole&, std::function<void()> showPlaces)> openNotifications;
  std::optional<HvUpdateSource> updates;  // none: no update row
  // The spotter session's outbox and beacon; none without a session in reach.
  std::function<std::optional<HvOutboxCounts>()> outbox;
  // Listens to the spotter session: the account section is drawn again on each of its changes.
  std::function<tk::Subscription(std::function<void()>)> listenSpotter;
  std::function<tk::Task<void>()> leaveMap;
  std::function<void()> testTone;   // plays the warning tone now; the alert sound's test when empty
  // Whether the error-reporting client is enabled, asked each time the About section is drawn.
  std::function<bool()> errorReporting;
};

}  // namespace hv
