#pragma once
// The cards that stand for one alert in the alerts lists (classic look; the refreshed look hands
// over to the alert row) and the two panels at the top of a classic alert detail: how long the
// alert runs and what the issuing office says to do.
#include <functional>
#include <optional>
#include <string>

#include "app/models/alerts/alert.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/alerts/alert_row.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "toolkit/kit/widgets.h"

namespace hv {

struct AlertCardArgs {
  HvAlert alert;
  std::optional<std::string> placeLabel;  // the watched place's short label, when it has one
  bool selected = false;
  bool unread = false;
  tk::TimePoint now;
  std::function<void()> onTap;
  double inset = 18;
  AlertClock clock = localAlertClock();
};
// The classic list entry of an alert in force. It keeps its widgets across ticks: the countdown
// chip, the age and the draining bar move in place; anything else calls for a new card.
class ClassicAlertCard : public tk::Surface {
 public:
  explicit ClassicAlertCard(const AlertCardArgs& a);
  void tick(const AlertCardArgs& a);

 private:
  tk::Surface* chip_ = nullptr;
  tk::Text* chipText_ = nullptr;
  tk::Text* issued_ = nullptr;
  tk::Painted* countdown_ = nullptr;
  double fraction_ = 0;
  Color colour_;
};
// The list entry of an alert in force, in the look given.
Gtk::Widget* alertCard(const RefreshPalette& p, bool classic, const AlertCardArgs& a);
// The list entry of a recently expired alert.
Gtk::Widget* expiredAlertCard(const RefreshPalette& p, bool classic, const AlertCardArgs& a);
// What the refreshed entries hand the alert row, so a kept row can be brought up to date.
AlertsRowArgs alertCardRowArgs(const AlertCardArgs& a);
AlertsRowArgs expiredCardRowArgs(const AlertCardArgs& a);

// Remaining time, the UTC window and the draining bar; one form for both looks.
Gtk::Widget* validWindowCard(const HvAlert& alert, tk::TimePoint now, bool compact);
// Built only for an alert with an instruction.
Gtk::Widget* instructionCard(const HvAlert& alert, tk::TimePoint now);

// The remaining or expired chip: upper-case label; urgent: warning red at 16 % under the
// warning ink.
tk::Surface* alertChip(const std::string& label, bool urgent);

}  // namespace hv
