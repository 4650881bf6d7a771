#pragma once
// The map's list of what is in view: the alerts that pass the type filter and the tracked storm
// cells, most dangerous first, under a head (place search, significance badges) and a source row
// (what the list shows, the alert types, the sort). Every piece reads the radar console and keeps
// nothing of its own. Rows are kept by alert or storm id and brought up to date in place, so a
// hover repaints the two rows it concerns and never the list.
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/models/settings/settings_values.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/palette.h"
#include "app/widgets/alerts/alert_row.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// ---- The words of the list, in either look ----

// The fixed line under the rows.
struct ListFooter {
  std::string text;
  bool emphasised = false;
};
// `alertsEverLoaded`: whether any set of alerts has reached the device, so that a failing feed is
// not said to leave "the last set" when there never was one.
ListFooter listFooter(bool classic, ListSource source, bool hoverHints, bool alertsFailed, bool alertsEverLoaded = true);
// What stands in place of the alert rows when none passes: loading, that the feed could not be
// reached before anything came, or the console's empty note.
std::string alertsEmptyText(const RadarConsole& console);
// "Showing the 120 most severe of 121 cells in this view. Zoom in for the rest."
std::string stormCutSentence(std::size_t rows, std::size_t cells);
inline constexpr const char* kStormServiceDown = "Could not reach the storm-cell service. Retrying on the next refresh.";

// The storm half of the list: a failure note alone, or notes around the ranked rows.
struct StormListPlan {
  std::optional<std::string> failure;
  std::optional<std::string> leadNote;  // the feed's note above the rows
  bool leadEmphasised = false;
  std::vector<HvStormCell> rows;
  std::optional<std::string> cut;       // the sentence after the rows
};
StormListPlan stormListPlan(const StormFeed& feed, bool flipped);

struct StormRowTexts {
  std::string title;   // "Storm cell 42"
  std::string second;  // motion · tracked n min
  std::string severe;  // "73%", or "--" / "No data"
  std::string below;   // refreshed: "severe" or "severe, 12% tornado"
  std::string tor;     // classic: "12% tor", empty without a tornado chance
};
StormRowTexts stormRowTexts(const HvStormCell& cell, tk::TimePoint now, HvUnitSystem units, bool classic);

// The refreshed alert row's meta line: until · office · issued part.
std::string alertRowMeta(const HvAlert& alert, tk::TimePoint now, const AlertClock& clock);
// The count beside "Cells": the scan's cells while the storm layer is on, else empty.
std::string cellCountText(RadarConsole& console);
// The alert-type explanation of the source row.
std::string hazardTypesText(RadarConsole& console, bool classic);

// ---- The pieces ----

struct ConsoleListOptions {
  std::function<void(const HvStormCell&)> pickStorm;
  // An alert row chosen, after the console has opened it.
  std::function<void(const HvAlert&)> alertOpened;
  bool compact = false;
  bool hoverHints = false;
};

// The rows (alerts, heading, storm cells and their notes) over the fixed footer line.
class ConsoleList : public Gtk::Box {
 public:
  ConsoleList(RadarConsole& console, ConsoleListOptions options);
  ~ConsoleList() override;
  // Brings the rows up to date with the console; what the console's notices run.
  void update();
  // How many row widgets were made so far, and how many rows an update touched last.
  int rowsMade() const { return rowsMade_; }
  int rowsTouched() const { return rowsTouched_; }
  bool classic() const { return classic_; }

 private:
  struct Seen;
  struct RowRef {
    Gtk::Widget* widget = nullptr;
    bool selected = false, hovered = false;
  };
  void restyle();
  // Whether the rows show what they showed, but for the marks and the minute.
  bool sameRows(const Seen& now) const;
  void updateMarks();
  // The minute turned and nothing else: rewrites the time texts of the rows in view.
  void updateTimes();
  bool setAlertTimes(Gtk::Widget& w, const HvAlert& alert, const RowRef& marks, tk::TimePoint now);
  void updateAll(Seen now);
  Gtk::Widget* makeAlertRow(const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now);
  void setAlertRow(Gtk::Widget& w, const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now);
  Gtk::Widget* makeNote(const std::string& text, bool emphasised);
  // The stretch of the rows in or near the scrolled view; rows far from it update when they come
  // near. Rows not laid out yet count as in it.
  struct Band {
    double top = 0, bottom = 0;
    bool everything = true;
  };
  Band band() const;
  static bool inBand(Gtk::Widget& row, const Band& band);
  bool inView(Gtk::Widget& row) const { return inBand(row, band()); }
  void applyPending();

  RadarConsole& console_;
  ConsoleListOptions options_;
  bool classic_ = false;
  bool styled_ = false;
  const HvPalette* stylePalette_ = nullptr;
  tk::Subscription consoleSub_, themeWatch_;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  tk::KeyedBox* rows_ = nullptr;
  tk::Text* footer_ = nullptr;
  std::unique_ptr<Seen> seen_;
  // Rows waiting to come into view, by alert and by storm id.
  std::unordered_set<std::int64_t> pendingAlerts_, pendingStorms_;
  std::map<std::int64_t, RowRef> alertRows_, stormRows_;
  // The refreshed rows' arguments, kept to mark a row without working its texts out again.
  struct RefreshedRowArgs {
    AlertsRowArgs base;
    AlertsRowArgs with(bool selected) const {
      AlertsRowArgs a = base;
      a.selected = selected;
      return a;
    }
  };
  std::map<std::int64_t, RefreshedRowArgs> refreshedRowArgs_;
  int rowsMade_ = 0, rowsTouched_ = 0;
};

// A strip above the list that makes its few widgets again only when what it shows changed:
// on the console's notices and on a change of look.
class ConsoleStrip : public Gtk::Box {
 public:
  void update();

 protected:
  ConsoleStrip(RadarConsole& console, tk::Semantics semantics);
  // What the strip shows, as text: the same text makes nothing again.
  virtual std::string shown() = 0;
  virtual void fill() = 0;
  RadarConsole& console_;
  bool classic_ = false;

 private:
  bool styled_ = false;
  std::string shown_;
  tk::Subscription consoleSub_, themeWatch_;
};

// The four significance badges that filter the alerts by kind.
class SeverityBadges : public ConsoleStrip {
 public:
  SeverityBadges(RadarConsole& console, bool compact);

 private:
  std::string shown() override;
  void fill() override;
  bool compact_;
};

// What the list shows, the way into the alert types, and the sort direction.
class ListSourceRow : public ConsoleStrip {
 public:
  ListSourceRow(RadarConsole& console, std::function<void()> hazardTypes, bool compact, bool largeTargets);

 private:
  std::string shown() override;
  void fill() override;
  std::function<void()> hazardTypes_;
  bool compact_, largeTargets_;
};

// The place search over the badges. The search field is another piece's: `search` makes it.
class ConsoleListHead : public Gtk::Box {
 public:
  ConsoleListHead(RadarConsole& console, Gtk::Widget* search, bool compact);

 private:
  tk::Subscription themeWatch_;
};

// Children 8 apart in one row that scrolls across when it is wider than the panel.
Gtk::Widget* scrollRow(const std::vector<Gtk::Widget*>& children, tk::Insets padding = {});

// ---- The slot ----

struct ConsoleListHooks {
  // Opens the alert-type pane (turning the alert layer on first); the layer panes own it.
  std::function<void()> openHazardTypes;
  // An alert opened from its row: the application tells the arrivals it has been read.
  std::function<void(const HvAlert&)> alertOpened;
  // The place search field of the head, handing its pick to `onPick`; none leaves the badges
  // alone at the top.
  std::function<Gtk::Widget*(const MapSlotArgs&, std::function<void(HvLatLng, double)> onPick)> search;
  // A storm row chosen; none: `pickStormCell`, then the host's `stormPicked`.
  std::function<void(const HvStormCell&)> pickStorm;
};
// What choosing from the list does to the map: a storm cell is flown to at zoom 10 and then
// selected; a place is flown to at its zoom and whatever was open on the map closes.
inline constexpr double kStormPickZoom = 10;
void pickStormCell(RadarConsole& console, tk::map::MapView& camera, const HvStormCell& cell);
void pickPlace(RadarConsole& console, HvLatLng point, double zoom);
// Head, source row and list as one column, with the hosts' flags read from `compact`.
Gtk::Widget* buildConsoleList(const MapSlotArgs& args, const ConsoleListHooks& hooks);
MapSlots::Factory consoleListSlot(ConsoleListHooks hooks);

}  // namespace hv
