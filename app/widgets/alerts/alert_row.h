#pragma once
// The refreshed look's compact alert views: the list row, the group heading and empty line of the
// alerts list, and the bottom sheet the map shows for an alert on a narrow window.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "toolkit/kit/gestures.h"
#include "toolkit/kit/widgets.h"

namespace hv {

struct AlertsRowArgs {
  HvAlert alert;
  std::string subtitle;
  std::string meta;
  std::optional<std::string> status;  // a tonal status chip right of the title
  bool unread = false;
  bool selected = false;
  bool muted = false;
  std::optional<double> progress;
  std::function<void()> onTap;
  std::function<void(bool)> onHover;
  std::string key;  // default "alerts-row-" + the alert id
};
// A row keeps its widgets across updates: a tick changes texts and paint, not the tree.
class AlertsRow : public tk::Surface {
 public:
  AlertsRow(const RefreshPalette& p, const AlertsRowArgs& a);
  void update(const AlertsRowArgs& a);

 private:
  void setBadge();
  RefreshPalette palette_;
  AlertsRowArgs args_;
  Gtk::Box* slot_ = nullptr;
  Gtk::Box* badgeBox_ = nullptr;
  tk::Painted* dot_ = nullptr;
  tk::Text* title_ = nullptr;
  tk::Text* subtitle_ = nullptr;
  tk::Text* meta_ = nullptr;
  Gtk::Box* titleRow_ = nullptr;
  tk::Surface* chip_ = nullptr;
  tk::Text* chipText_ = nullptr;
  tk::Painted* progress_ = nullptr;
  double fraction_ = 0;
};
AlertsRow* alertsRow(const RefreshPalette& p, const AlertsRowArgs& a);
// "Unread.", "Expired.", both, or empty.
std::string alertsRowSpoken(bool unread, bool muted);
// What a screen reader says for a row: its own texts in reading order (event, status, subtitle,
// meta), each ended with a full stop, then alertsRowSpoken.
std::string alertsRowName(const std::vector<std::string>& texts, bool unread, bool muted);

Gtk::Widget* alertsGroupHeading(const RefreshPalette& p, const std::string& title,
                                const std::optional<std::string>& note = std::nullopt);
Gtk::Widget* alertsEmptyLine(const RefreshPalette& p, const std::string& text);

// "Also active: Flood Watch", "Also active: Flood Watch and 2 more".
std::string alsoActiveText(const std::vector<HvAlert>& alsoActive);

struct AlertsDetailSheetArgs {
  HvAlert alert;
  tk::TimePoint now;
  std::function<void()> onClose;
  std::function<void()> onFullAlert;
  std::vector<HvAlert> alsoActive;
  std::function<void(const HvAlert&)> openAlso;
  AlertClock clock = localAlertClock();
};

// Closes on a downward fling of its header faster than this (logical pixels per second).
inline constexpr double kSheetCloseSpeed = 250;

class AlertsDetailSheet : public tk::Surface {
 public:
  AlertsDetailSheet(const RefreshPalette& p, AlertsDetailSheetArgs args);
  Gtk::Widget& header() { return *header_; }

 private:
  bool onHeaderEvent(GdkEvent* e);
  AlertsDetailSheetArgs args_;
  Gtk::EventBox* header_ = nullptr;
  tk::DragFollow drag_;
};

}  // namespace hv
