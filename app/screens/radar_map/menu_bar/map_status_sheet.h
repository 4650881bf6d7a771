#pragma once
// The sheet at the bottom of the refreshed phone map: collapsed, one tab that says whether any
// saved place is warned (red), whether there are warnings elsewhere on the map (amber) or neither
// (quiet), over a compact loop transport; expanded, the warning card of the warned place. The
// layout owns the expanded flag; the sheet reports taps and flicks through its callbacks.
#include <gtkmm/eventbox.h>
#include <gtkmm/gestureswipe.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_texts.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/state/radar/live_map_places.h"
#include "app/widgets/map/loop_controls.h"
#include "app/widgets/map/map_chrome.h"

namespace hv {

struct StatusSheetColors {
  Color watchTab, watchButton, clearOn, warningSoftOn;
  static StatusSheetColors of(const RefreshPalette& p);
};

// The ranked alerts in view that are warnings, in order.
std::vector<HvAlert> mapWarnings(const RadarConsole& console);
// "Ended <clock>", "Until <clock>" the same local day, else "Until " and the day-relative time;
// none without an end.
std::optional<std::string> statusUntil(const HvAlert& alert, tk::TimePoint now, const AlertClock& ck);

enum class StatusTabKind { warning, amber, quiet };
struct StatusTab {
  StatusTabKind kind;
  std::string title, subtitle, spoken;
};
StatusTab statusTabFor(const std::optional<MapPlaceStatus>& warned, std::size_t warningsOnMap,
                       std::size_t alertsOnMap, tk::TimePoint now, const AlertClock& ck);

enum class StatusFlick { none, expand, openList, collapse };
// What a vertical release velocity (px/s, upward negative) does.
StatusFlick statusFlick(double velocity, bool warned, bool expandedShown);

// The frame the track seeks to for a tap at x of a track `width` wide; none when it cannot seek.
std::optional<int> statusTrackFrame(double x, double width, int last);

// The height the expanded sheet needs at `width` under the text scale.
double statusExpandedHeightFor(const std::optional<HvAlert>& alert, double width, double textScale);

struct StatusSheetInputs {
  LiveMapPlaces* places = nullptr;
  RadarLoopDriver* loop = nullptr;  // none: no transport
  std::function<bool()> expanded;   // the layout's flag
  std::function<void()> onExpand, onCollapse;
  std::function<void(const MapPlaceStatus&, const HvAlert&)> onTellFamily;
  std::optional<bool> clock24;      // default: the 24-hour setting as published
  std::optional<HvTimeZone> zone;   // default: the desktop's
};

class MapStatusSheet : public Gtk::EventBox, public MapSlotWidget {
 public:
  MapStatusSheet(const MapSlotArgs& args, StatusSheetInputs in);
  void refresh();
  void layoutChanged() override { refresh(); }
  bool expandedShown() const { return expandedShown_; }
  // The height the sheet asks for now: its content's, or on the way there from the last one.
  double heightNow() const;
  static constexpr int kResizeMs = 200;
  // What the layout's flick and tap callbacks would be told (for the flick gesture).
  void flick(double velocity);

 private:
  void build();
  Gtk::Widget* collapsed(const RefreshPalette& p, const std::optional<MapPlaceStatus>& warned);
  Gtk::Widget* expanded(const RefreshPalette& p, const MapPlaceStatus& warned);
  Gtk::Widget* transport(const RefreshPalette& p, bool compact);
  AlertClock clock() const;
  double contentHeight() const;
  // Where a change of height towards `to` has got on the clock.
  double towards(double to) const;
  void resizeFrom(double from);
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void on_size_allocate(Gtk::Allocation& a) override;

  RadarConsole& console_;
  std::function<void()> openList_;
  StatusSheetInputs in_;
  bool expandedShown_ = false;
  std::string shown_;
  Gtk::Box* content_ = nullptr;
  Glib::RefPtr<Gtk::GestureSwipe> swipe_;
  // The height change in progress: from, and when it started on the console's clock.
  tk::Clock& time_;
  std::optional<double> resizeFrom_;
  std::chrono::microseconds resizeStart_{0};
  tk::Timer resizeTick_;
  tk::Subscription consoleSub_, placesSub_, themeWatch_;
  // The tab's fill and button colour as last shown: a new tab takes its colours from them.
  std::optional<tk::Color> tabFill_, tabButton_;
};

MapSlots::Factory statusSheetSlot(StatusSheetInputs in);

}  // namespace hv
