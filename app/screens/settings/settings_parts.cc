/*
 * Turns the outbox counts into one line of text and builds the titled boxes that stand in for
 * bodies owned by other screens. Both default boxes go through settingsTitledBox for their look
 * and then set a key of their own, so each can be found by it.
 */
#include "app/screens/settings/settings_parts.h"

#include <fmt/format.h>

#include <vector>

#include "app/refresh/controls.h"
#include "app/theme/text.h"
#include "app/widgets/settings/settings_controls.h"
#include "toolkit/kit/semantics.h"

namespace hv {

std::string hvOutboxSubtitle(const HvOutboxCounts& c) {
  // Stuck reports are counted in waiting as well, so stuck needs no test of its own here. With
  // waiting 3, stuck 1 and refused 0 the result is "3 waiting to send, 1 has stopped retrying"; a
  // count of zero adds no part.
  if (c.waiting < 1 && c.refused < 1) return "Reports saved on this phone until they send. Nothing is waiting.";
  std::vector<std::string> parts;
  if (c.waiting == 1) parts.push_back("1 report waiting to send");
  if (c.waiting > 1) parts.push_back(fmt::format("{} waiting to send", c.waiting));
  if (c.stuck == 1) parts.push_back("1 has stopped retrying");
  if (c.stuck > 1) parts.push_back(fmt::format("{} have stopped retrying", c.stuck));
  if (c.refused == 1) parts.push_back("1 was not sent");
  if (c.refused > 1) parts.push_back(fmt::format("{} were not sent", c.refused));
  return fmt::format("{}", fmt::join(parts, ", "));
}

Gtk::Widget* settingsTitledBox(const std::string& title, const std::string& note, bool classic) {
  // The same two texts serve both looks: classic picks the text styles here and the surface around
  // the column below.
  auto* col = tk::column(4);
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light);
  col->pack_start(*Gtk::make_managed<tk::Text>(title, classic ? HvText::rowTitle() : refreshSans(16, 600, 1.3, p.onSurface)),
                  false, false);
  col->pack_start(*Gtk::make_managed<tk::Text>(note, classic ? HvText::note() : refreshSans(13, 400, 1.4, p.onSurfaceMuted),
                                               tk::TextOptions{.wrap = true}),
                  false, false);
  if (classic) return hvSettingsCard(col, tk::Insets::all(14));
  auto* box = Gtk::make_managed<tk::Surface>(col);
  box->setLook({.border = p.outlineVariant, .borderWidth = 1, .corners = tk::Corners::all(20)});
  box->setPadding(tk::Insets::all(16));
  return box;
}

Gtk::Widget* defaultGpsReceiverBox(SettingsConsole&, bool, bool classic) {
  auto* box = settingsTitledBox("GPS receiver", "The serial GPS receiver is set up here.", classic);
  tk::setKey(*box, "settings-gps-receiver");
  return box;
}

// A place named "Home" gives the note "What Home is told is set here." No classic flag is passed
// in, so the box takes the refreshed look.
Gtk::Widget* defaultPlaceAlertsBox(SettingsConsole&, const SavedLocation& place) {
  auto* box = settingsTitledBox("Notifications where you are", "What " + place.name + " is told is set here.", false);
  tk::setKey(*box, "settings-place-alerts");
  return box;
}

}  // namespace hv
