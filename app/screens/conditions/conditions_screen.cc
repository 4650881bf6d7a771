/*
 * Shows the weather and alerts where the device is, or a waiting message until its place is known.
 * Being mapped and unmapped starts and ends a visit on `in_.here`. Its notices and those of the
 * alerts console end in `update()`, which picks the smallest redraw: a changed place rebuilds the
 * whole content, anything else only the sections. `relayout()` is the widest step, replacing the
 * frame and header too, and a new palette uses it. Sections read the current state whenever they
 * are built, while the storm cells and the map card keep the place they were built with.
 */
#include "app/screens/conditions/conditions_screen.h"

#include <gtkmm/scrolledwindow.h>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/models/place_view/place_view.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/screens/locations/locations_screen.h"
#include "app/screens/locations/place_storm_cells.h"
#include "app/screens/locations/refresh_place_blocks.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/task.h"

namespace hv {

namespace {

constexpr unsigned kMenu = glyph::menu, kLocate = glyph::crosshairSimple, kCalm = glyph::checkCircle;

// The shown string doubles as the semantic label, so the two cannot differ. Text starts at the
// left edge by default; a caller that wants it centred sets that afterwards.
tk::Text* text(const std::string& s, tk::TextStyle style, tk::TextOptions o, std::string key) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*t, {.key = std::move(key), .label = s});
  return t;
}

tk::Clock& clockOf(const ConditionsScreenInputs& in) { return in.clock ? *in.clock : tk::Clock::system(); }

}  // namespace

// The order of the tests matters. Loading hides the age only while there are no conditions to
// show, so a refresh over an existing reading keeps its "Updated" line. A failure is mentioned
// only beside an earlier fetch: with none, the line stays "Not updated yet" even if `failed` is
// set.
std::string conditionsPositionLine(HvLatLng point, bool loading, bool hasConditions, std::optional<tk::TimePoint> lastFetch,
                                   bool failed, tk::TimePoint now) {
  std::string status;
  if (loading && !hasConditions) {
    status = "Updating";
  } else if (!lastFetch) {
    status = "Not updated yet";
  } else {
    // The cast drops fractions of a second, so 90.7 s since the fetch is passed on as 90.
    status = "Updated " + place_view::ageLine(double(std::chrono::duration_cast<std::chrono::seconds>(now - *lastFetch).count()));
    if (failed) status += ", last try failed";
  }
  return place_view::coordsLine(point, 3) + " · " + status;
}

bool ConditionsScreen::wideFor(double width, double height) { return isWideWindow(width, height); }

ConditionsScreen::ConditionsScreen(ConditionsScreenInputs in)
    : Glib::ObjectBase("HvConditionsScreen"), in_(std::move(in)) {
  tk::setKey(*this, "conditions-screen");
  // Both callbacks hold a bare `this`, so the subscriptions must not outlive the screen; they are
  // kept in its members for that reason.
  hereSub_ = in_.here.listen([this] { update(); });
  alertsSub_ = in_.alerts.listen([this] { update(); });
  // A new palette draws everything anew.
  followRefreshTheme(*this, themeSub_, [this] {
    // Before the first layout there is nothing to redraw, and that layout will read the new
    // palette anyway.
    if (laidOut_) relayout();
  });
}

// Covers a screen destroyed while still visiting. After an unmap `visiting_` is already false, so
// `leave()` is not called a second time.
ConditionsScreen::~ConditionsScreen() {
  if (visiting_) in_.here.leave();
}

void ConditionsScreen::on_map() {
  HvSizedScreen::on_map();
  // The flag pairs each `visit()` with one `leave()`, even if the screen is mapped again without
  // an unmap between.
  if (!visiting_) {
    visiting_ = true;
    in_.here.visit();
  }
}

void ConditionsScreen::on_unmap() {
  // Gone from view (another destination, or the window hidden): nothing more is fetched for it.
  if (visiting_) {
    visiting_ = false;
    in_.here.leave();
  }
  HvSizedScreen::on_unmap();
}

void ConditionsScreen::relayout() {
  // `get_children()` returns its own list, so children can be removed while it is walked.
  for (auto* c : get_children()) {
    remove(*c);
    delete c;
  }
  laidOut_ = true;
  ++layouts_;
  // These pointers led into the tree just deleted. They are dropped before anything new is built,
  // so no later `update()` can reach a dead section.
  sections_.clear();
  cells_ = nullptr;
  shownKey_.clear();
  const auto& p = RefreshTheme::of(*this);
  auto* col = tk::column(0);
  Gtk::Widget* menu = nullptr;
  if (!wide_) {
    menu = refreshIconButton(p, {.icon = kMenu, .tooltip = "Menu", .onPressed = in_.onMenu, .key = "conditions-menu"});
    menu->set_valign(Gtk::ALIGN_CENTER);
  }
  col->pack_start(*refreshHeader(p, {.title = "Conditions", .leading = menu, .minTop = wide_ ? 24.0 : 52.0}), false, false);
  content_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return buildContent(); });
  col->pack_start(*content_, true, true);
  auto* frame = Gtk::make_managed<tk::Surface>(col);
  frame->setLook({.fill = p.surface});
  tk::setKey(*frame, wide_ ? "conditions-wide" : "conditions-narrow");
  // Refreshed whatever the look setting says.
  pack_start(*Gtk::make_managed<RefreshScreenTheme>(*frame), true, true);
  // GTK 3 widgets start out hidden, so the newly made children would stay invisible without this.
  show_all();
}

// Example: a place at 35.2, -97.4 with radius 25 gives the key "35.2|-97.4|25"; changing any of
// the three rebuilds the content. No place gives an empty key, so while the finding message is up
// a notice changes nothing. The format must match the one in `buildContent()`, or every notice
// would rebuild everything.
void ConditionsScreen::update() {
  if (!laidOut_ || !content_) return;
  const auto& place = in_.here.devicePlace();
  const std::string key =
      place ? fmt::format("{}|{}|{}", place->point.latitude, place->point.longitude, place->alertRadiusMi) : std::string();
  // A moved place (or one found or lost) builds the list anew; otherwise its texts follow in
  // place, so the map and the cells keep what they loaded.
  if (key != shownKey_) {
    content_->rebuild();
    return;
  }
  // Rebuilding a section must not add to `sections_`, as that would upset this loop. The section
  // builders therefore never call `section()` themselves.
  for (auto* r : sections_) r->rebuild();
}

Gtk::Widget* ConditionsScreen::buildContent() {
  // A rebuild from `update()` comes here without passing through `relayout()`, so the pointers
  // into the old content are cleared here as well.
  sections_.clear();
  cells_ = nullptr;
  const auto& place = in_.here.devicePlace();
  shownKey_ = place ? fmt::format("{}|{}|{}", place->point.latitude, place->point.longitude, place->alertRadiusMi) : std::string();
  if (place) return buildPlace(*place);
  const auto& p = RefreshTheme::of(*this);
  auto* box = tk::column(12);
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_CENTER);
  auto* icon = Gtk::make_managed<tk::IconGlyph>(kLocate, 40, p.onSurfaceMuted);
  icon->set_halign(Gtk::ALIGN_CENTER);
  box->pack_start(*icon, false, false);
  auto* finding = text("Finding where you are", refreshSans(16, 400, 1.3, p.onSurfaceMuted), {}, "conditions-finding");
  finding->set_halign(Gtk::ALIGN_CENTER);
  box->pack_start(*finding, false, false);
  return box;
}

// Wraps a builder so that `update()` can run it again by itself. A builder may return null when it
// has nothing to show; an empty painted widget then takes its place.
tk::Rebuild* ConditionsScreen::section(std::function<Gtk::Widget*()> build) {
  auto* r = Gtk::make_managed<tk::Rebuild>([build = std::move(build)](tk::Rebuild&) -> Gtk::Widget* {
    Gtk::Widget* w = build();
    return w ? w : Gtk::make_managed<tk::Painted>();
  });
  sections_.push_back(r);
  return r;
}

// Lays out, from top to bottom, the position line, alerts, storm cells, map card and current
// reading. The first, second and last are sections and follow each notice. The other two are made
// once per content build, which keeps what they have loaded.
Gtk::Widget* ConditionsScreen::buildPlace(const SavedLocation& place) {
  const auto& p = RefreshTheme::of(*this);
  auto* list = tk::column(0);
  list->set_margin_start(20);
  list->set_margin_end(20);
  list->set_margin_bottom(40);

  list->pack_start(*section([this] {
    // Read again on every rebuild instead of capturing the argument, which is a reference that may
    // no longer be good by then.
    const auto& place = in_.here.devicePlace();
    if (!place) return static_cast<Gtk::Widget*>(nullptr);
    const auto& p = RefreshTheme::of(*this);
    const std::string line = conditionsPositionLine(place->point, in_.here.loading(), in_.here.conditions().has_value(),
                                                    in_.here.lastFetch(), in_.here.failed(), in_.here.now());
    return static_cast<Gtk::Widget*>(text(line, refreshSans(13, 400, 1.35, p.onSurfaceMuted), {.wrap = true}, "conditions-position"));
  }), false, false);

  auto* alerts = section([this] {
    const auto& p = RefreshTheme::of(*this);
    // The device place's own alerts: those of saved places are not where the device is.
    const auto list = in_.alerts.alertsFor(SavedLocation::deviceId);
    if (list.empty()) {
      auto* r = tk::row(10);
      r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kCalm, 20, p.onSurfaceMuted), false, false);
      r->pack_start(*text("No active alerts where you are", refreshSans(15, 400, 1.3, p.onSurfaceMuted), {}, "conditions-no-alerts"), false,
                    false);
      return static_cast<Gtk::Widget*>(r);
    }
    auto* rows = tk::column(8);
    int i = 0;
    for (const auto& a : list) rows->pack_start(*refreshPlaceAlertRow(p, a, std::to_string(i++)), false, false);
    return static_cast<Gtk::Widget*>(rows);
  });
  alerts->set_margin_top(16);
  list->pack_start(*alerts, false, false);

  // The callback holds the radar console by address, so the console has to outlive this widget.
  cells_ = Gtk::make_managed<PlaceStormCells>(
      in_.radar.api(), place, [radar = &in_.radar](const StormMapRequest& r) { stormShowOnRadar(*radar, r); }, PlaceStormCells::kPeriod,
      clockOf(in_));
  list->pack_start(*cells_, false, false);

  // The radar preview is worked out once, for the moment the card is built; later notices do not
  // renew it.
  auto card = refreshPlaceMapCard(p, {.place = place,
                                      .onOpen =
                                          [this] {
                                            // The place is looked up at the tap, so the current
                                            // one is opened. Without a place or a `showPlace`
                                            // handler the tap does nothing.
                                            if (const auto& now = in_.here.devicePlace(); now && in_.showPlace) in_.showPlace(*now);
                                          },
                                      .radar = previewRadarOf(in_.radar, clockOf(in_).now()),
                                      .basemap = in_.basemap});
  card.widget->set_margin_top(28);
  list->pack_start(*card.widget, false, false);

  auto* now = section([this]() -> Gtk::Widget* {
    const auto& p = RefreshTheme::of(*this);
    // An existing reading wins over the loading state, so it stays on screen during a refresh. The
    // two messages appear only when there is no reading at all.
    if (const auto& c = in_.here.conditions()) return refreshPlaceNow(p, *c, in_.here.now());
    const std::string missing = in_.here.loading() ? "Reading the nearest station" : "No station reporting near you";
    return text(missing, refreshSans(15, 400, 1.3, p.onSurfaceMuted), {.wrap = true}, "conditions-no-station");
  });
  now->set_margin_top(28);
  list->pack_start(*now, false, false);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With no sideways scrolling the column has to fit the window's width, and only its height can
  // overflow.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*refreshPlaceColumn(list));
  tk::setKey(*scroller, "conditions-list");
  return scroller;
}

Gtk::Widget* buildConditionsScreen(ConditionsScreenInputs in) { return Gtk::make_managed<ConditionsScreen>(std::move(in)); }

}  // namespace hv
