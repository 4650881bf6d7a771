#include "app/screens/locations/locations_screen.h"

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/models/ascii_text.h"
#include "app/models/local_time.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/screens/locations/location_map_preview.h"
#include "app/screens/locations/locations_screen_parts.h"
#include "app/screens/locations/place_forecast.h"
#include "app/screens/locations/place_forecast_sections.h"
#include "app/screens/locations/place_storm_cells.h"
#include "app/state/radar/radar_console.h"
#include "app/state/settings_console/settings_console.h"
#include "app/state/weather/conditions_console.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/widgets.h"

namespace hv {

using namespace locations_detail;

namespace locations_detail {

std::optional<SavedLocation> placeById(const LocationsConsole& places, std::int64_t id) {
  for (const auto& p : places.items()) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

std::vector<ScopedAlert> alertsOf(const AlertsConsole& alerts, const SavedLocation& p) {
  return alerts.alertsFor(p.id);
}

std::string topAlertLine(const std::vector<ScopedAlert>& list) {
  const HvAlert& top = list.front().alert;
  std::string line = top.event;
  const auto end = top.ends ? top.ends : top.expires;
  if (end) line += " · until " + hvClock(HvTimeZone::local().timeOfDay(*end));
  if (list.size() >= 2) line += " (+" + std::to_string(list.size() - 1) + " more)";
  return line;
}

tk::Text* text(const std::string& s, tk::TextStyle style, tk::TextOptions o, std::string key) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  // Named by what it shows, so a text set again later is read out as it now stands.
  if (!key.empty()) tk::setKey(*t, std::move(key));
  return t;
}

tk::Text* refreshNoteKeyed(const RefreshPalette& p, const std::string& s, std::string key) {
  auto* note = refreshNote(p, s);
  tk::setSemantics(*note, {.key = std::move(key), .label = s});
  return note;
}

tk::TextStyle classicStyle(double size, int weight, Color c) {
  return HvText::body().withSize(size).withWeight(weight).withColor(c);
}

tk::Surface* classicHeaderBar(Gtk::Widget* content, std::string key, std::optional<double> height, tk::Insets padding) {
  auto* bar = Gtk::make_managed<tk::Surface>(content);
  bar->setPadding(padding);
  bar->setLook({.fill = HvColors::surface()});
  bar->setPaintOver([line = HvColors::border()](cairo_t* cr, double w, double h) {
    tk::setColor(cr, line);
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
  });
  if (height) bar->setFixedHeight(*height);
  tk::setKey(*bar, std::move(key));
  return bar;
}

tk::TextStyle classicSerif(double size, int weight, Color c, bool tabular) {
  auto s = HvText::panelTitle().withSize(size).withWeight(weight).withColor(c).withLineHeight(1.15);
  s.tabular = tabular;
  return s;
}

}  // namespace locations_detail

bool LocationsScreen::wideFor(double width, double height) {
  return isWideWindow(width, height);
}

LocationsScreen::LocationsScreen(LocationsScreenInputs in)
    : Glib::ObjectBase("HvLocationsScreen"), in_(std::move(in)),
      parts_(std::make_unique<Parts>()) {
  set_can_focus(true);
  tk::setKey(*this, "locations-screen");
  consoleSub_ = in_.places.listen([this] { update(); });
  if (in_.conditions) {
    conditionsSub_ = in_.conditions->listen([this] { update(); });
    // The places' conditions are kept current while the screen is shown (with the desktop shell,
    // which shows them all the time, the console runs anyway and stop() leaves it).
    in_.conditions->start().detach("places screen: conditions");
  }
  followRefreshTheme(*this, themeSub_, [this] {
    const bool classic = RefreshTheme::classicOf(*this);
    if (laidOut_ && classic == classic_) return;
    classic_ = classic;
    relayout();
  });
}

LocationsScreen::~LocationsScreen() {
  backGuard_.reset();
  conditionsSub_.reset();
  if (in_.conditions) in_.conditions->stop();
}

void LocationsScreen::relayout() {
  // A tap inside the old layout (a card, Back, removing the last place) may be what swaps it.
  for (auto* c : get_children()) {
    remove(*c);
    tk::disposeLater(c);
  }
  settingsSub_ = {};
  *parts_ = Parts{};
  laidOut_ = true;
  ++layouts_;
  phoneDetail_ = !wide_ && in_.places.selected().has_value();
  Gtk::Widget* w = buildLayout();
  if (!classic_) w = Gtk::make_managed<RefreshScreenTheme>(*w);
  pack_start(*w, true, true);
  show_all();
  if (!backGuard_) {
    backGuard_ = std::make_unique<ShellBackGuard>(*this, phoneDetail_, 0, [this] { in_.places.close(); });
  } else {
    backGuard_->update(phoneDetail_, 0, [this] { in_.places.close(); });
  }
}

void LocationsScreen::update() {
  // The phone swaps list and detail; everything else is brought up to date where it stands, so
  // the filter keeps its text, focus and caret.
  if (!laidOut_) return;
  if (!wide_ && in_.places.selected().has_value() != phoneDetail_) {
    relayout();
    return;
  }
  // The first place saved or the last removed swaps the list and the empty state.
  if (!phoneDetail_ && in_.places.items().empty() != parts_->builtEmpty) {
    relayout();
    return;
  }
  if (parts_->editChip) parts_->editChip->rebuild();
  if (parts_->count) parts_->count->set(in_.places.countLine(), parts_->count->style());
  if (parts_->cards) updateList();
  if (parts_->detail) {
    // The same place stays where it is (its map, forecast and cells keep their state); another
    // place gets a new page.
    const auto place = wide_ ? in_.places.selectedOrPrimary() : in_.places.selected();
    if (place && parts_->detailId == place->id) {
      refreshDetail(*place);
    } else {
      parts_->detail->rebuild();
    }
  }
}

Gtk::Widget* LocationsScreen::buildLayout() {
  const auto& rp = RefreshTheme::of(*this);
  const Color bg = classic_ ? HvColors::bg() : rp.surface;
  auto* frame = Gtk::make_managed<tk::Surface>();
  frame->setLook({.fill = bg});
  tk::setKey(*frame, std::string(wide_ ? "locations-wide" : "locations-phone") + (classic_ ? "-classic" : "-refreshed"));

  if (!wide_ && phoneDetail_) {
    auto* detail = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) -> Gtk::Widget* {
      const auto place = in_.places.selected();
      parts_->detailId.reset();
      return place ? buildDetail(*place, true) : Gtk::make_managed<tk::Painted>();
    });
    parts_->detail = detail;
    frame->add(*detail);
    return frame;
  }
  if (!wide_) {
    frame->add(*buildList(false));
    return frame;
  }
  auto* split = tk::row(0);
  split->pack_start(*buildList(true), true, true);
  auto* panel = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) -> Gtk::Widget* {
    const auto place = in_.places.selectedOrPrimary();
    parts_->detailId.reset();
    parts_->sections.clear();
    if (!place) {
      const auto& p = RefreshTheme::of(*this);
      auto* none = text("Select a place",
                        classic_ ? classicStyle(14, 400, HvColors::neutral500()) : refreshSans(15, 400, 1.3, p.onSurfaceMuted),
                        {}, "place-detail-empty");
      none->set_halign(Gtk::ALIGN_CENTER);
      none->set_valign(Gtk::ALIGN_CENTER);
      return none;
    }
    return buildDetail(*place, false);
  });
  parts_->detail = panel;
  auto* panelBox = Gtk::make_managed<tk::Surface>(panel);
  const Color line = classic_ ? HvColors::neutral800() : rp.outlineVariant;
  panelBox->setPaintOver([line](cairo_t* cr, double, double h) {
    tk::setColor(cr, line);
    cairo_rectangle(cr, 0, 0, 1, h);
    cairo_fill(cr);
  });
  panelBox->setFixedWidth(classic_ ? 392 : 420);
  // Its width is fixed: a control inside that asks to expand must not take the list's room.
  panelBox->set_hexpand(false);
  split->pack_start(*panelBox, false, false);
  frame->add(*split);
  return frame;
}

Gtk::Widget* buildLocationsScreen(LocationsScreenInputs in) { return Gtk::make_managed<LocationsScreen>(std::move(in)); }

}  // namespace hv
