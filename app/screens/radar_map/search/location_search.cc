/*
 * Keeps a text entry, its icons and a list of matches in step with typing, focus and theme. Each
 * edit restarts a pause timer; when it runs out, a coroutine asks the backend and its reply fills
 * results_ and opens the list in the overlay host. A pick or a position fix drops the focus and
 * calls onPick. Text set by the code itself goes in under picking_, so that it starts no search.
 * host_ doubles as the sign that the list is shown, while dropDown_ stays owned here between
 * showings.
 */
#include "app/screens/radar_map/search/location_search.h"

#include <gtkmm/cssprovider.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "app/models/icon_glyphs.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/theme/text_fields.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/map_chrome.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/style_sheet.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

namespace hv {
namespace {

constexpr unsigned kSearchIcon = glyph::search;
constexpr unsigned kClearIcon = glyph::closeCircle;
constexpr unsigned kLocateIcon = glyph::crosshairSimple;
// Measured from the top, so under the 38-px classic field the list starts 4 px below the frame.
constexpr double kDropGap = 42;           // from the field's top edge
// Stands in until the frame has been given a real width.
constexpr double kDropWidthUnlaid = 250;
constexpr int kDropMaxHeight = 280;
// Over the map's cards and sheets: the list stands over them all while the field is in use.
constexpr int kDropDownBackLayer = 20;

// The field draws nothing of its own: the frame around it is the look.
std::string fieldCss(tk::Color ink, tk::Color caret) {
  return "entry { background: none; border: none; box-shadow: none; outline: none; padding: 0; min-height: 0;"
         " font-family: \"IBM Plex Sans\"; font-size: " + tk::cssFontSize(15) + "; color: " +
         tk::cssColor(ink) + "; caret-color: " + tk::cssColor(caret) + "; }";
}

tk::Surface* iconButton(unsigned icon, double size, tk::Color color, const std::string& label, std::string key,
                        std::function<void()> onTap) {
  auto* s = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(icon, size, color));
  s->setOnTap(std::move(onTap));
  s->setTooltip(label);
  tk::setSemantics(*s, {.key = std::move(key), .label = label, .role = tk::Role::button});
  s->set_valign(Gtk::ALIGN_CENTER);
  return s;
}

// The busy ring: three quarters of a circle, stroked 1.6, turning once a second.
class BusyRing : public tk::Painted {
 public:
  BusyRing(int side, tk::Color color) : Glib::ObjectBase("HvBusyRing"), tk::Painted(tk::Size{side, side}, nullptr) {
    setPaint([this, color](cairo_t* cr, double w, double h) {
      cairo_new_path(cr);
      // The radius gives up 0.8, half the stroke width, so that the line stays inside the widget:
      // a 16-px ring is drawn at radius 7.2.
      cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 0.8, angle_, angle_ + 1.5 * M_PI);
      cairo_set_line_width(cr, 1.6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      tk::setColor(cr, color);
      cairo_stroke(cr);
    });
    // With animations off no tick is added and the ring stands still at angle 0.
    if (!tk::animationsEnabled()) return;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      // Frame time is in microseconds and only the fraction of a second counts: 12.25 s leaves
      // 0.25, a quarter turn. Taking the angle from the clock keeps the speed the same at any
      // frame rate.
      angle_ = std::fmod(double(clock->get_frame_time()) / 1e6, 1.0) * 2 * M_PI;
      queue_draw();
      return true;
    });
  }
  ~BusyRing() override {
    // The callback holds a bare this, so it must not outlive the ring.
    if (tick_) remove_tick_callback(tick_);
  }

 private:
  double angle_ = 0;
  guint tick_ = 0;
};

}  // namespace

LocationSearch::LocationSearch(LocationSearchArgs args)
    : Glib::ObjectBase("HvLocationSearch"),
      Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      palette_(RefreshTheme::of(*this)),
      args_(std::move(args)) {
  const bool chrome = args_.mapChrome;
  auto* row = tk::row(0);
  leading_ = tk::row(0);
  row->pack_start(*leading_, false, false);
  field_ = Gtk::make_managed<Gtk::Entry>();
  fieldStyle_ = Gtk::CssProvider::create();
  // One step above application priority, so these rules win over application style sheets that
  // also match the entry.
  field_->get_style_context()->add_provider(fieldStyle_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  field_->set_has_frame(false);
  field_->set_hexpand(true);
  field_->set_valign(Gtk::ALIGN_CENTER);
  field_->set_placeholder_text(chrome ? "Search a town or ZIP" : "Place, ZIP, or use my location");
  tk::setKey(*field_, "location-search/field");
  row->pack_start(*field_, true, true);
  trailing_ = tk::row(0);
  row->pack_start(*trailing_, false, false);

  frame_ = Gtk::make_managed<tk::Surface>(row);
  if (chrome) {
    frame_->setPadding({17, 0, 16, 0});
    frame_->setFixedHeight(48);
  } else {
    frame_->setPadding({11, 0, 11, 0});
    frame_->setFixedHeight(38);
  }
  tk::setKey(*frame_, "location-search");
  pack_start(*frame_, true, true);

  // typed() settles the query first; the trailing control then follows, since it depends on
  // whether the field holds text.
  connections_.push_back(field_->signal_changed().connect([this] {
    typed();
    rebuildTrailing();
  }));
  connections_.push_back(field_->signal_activate().connect([this] {
    // Enter takes the first match and does nothing without one. The copy keeps the picked place
    // independent of results_.
    if (!results_.empty()) pick(HvLocation(results_.front()));
  }));
  connections_.push_back(field_->signal_focus_in_event().connect(
      [this](GdkEventFocus*) {
        // The frame's border depends on the focus, so both focus handlers restyle. They run before
        // the entry's own handlers and return false to let those run too.
        applyTheme();
        if (args_.onFocus) args_.onFocus();
        return false;
      },
      false));
  connections_.push_back(field_->signal_focus_out_event().connect(
      [this](GdkEventFocus*) {
        applyTheme();
        hideDropDown();
        return false;
      },
      false));
  // The list lives in the overlay host, not under the field, so it has to be moved by hand
  // whenever the frame gets a new allocation.
  connections_.push_back(frame_->signal_size_allocate().connect([this](Gtk::Allocation&) { place(); }));
  // A layout may move the field out from under the host that holds its list without a focus
  // change (its window in the background): the list leaves that host then, while it still stands,
  // instead of pointing at it until it is gone.
  connections_.push_back(signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    if (host_ && tk::OverlayHost::of(*this) != host_) hideDropDown();
  }));
  back_ = std::make_unique<ShellBackGuard>(*this, false, kDropDownBackLayer, [this] { hideDropDown(); });
  // The first look is needed at once; the watch set up next repeats it on theme changes.
  applyTheme();
  followRefreshTheme(*this, themeWatch_, [this] { applyTheme(); });
  show_all();
}

// Picks one of three looks: map chrome first, then the refreshed field, then the classic one. It
// reads the palette anew on each call and rebuilds both icons, because their colours are fixed
// when they are made.
void LocationSearch::applyTheme() {
  palette_ = RefreshTheme::of(*this);
  const bool chrome = args_.mapChrome;
  const MapChrome mc = MapChrome::of(palette_);
  if (chrome) {
    frame_->setLook({.fill = mc.panel, .corners = tk::Corners::all(24)}, false);
    tk::loadStyleSheet(fieldStyle_, fieldCss(palette_.onSurface, palette_.primary), "search field");
  } else if (refreshedField()) {
    // A refreshed screen's field: the filled field of its palette, bordered while focused.
    const HvFieldLook look = hvRefreshFieldLook(palette_);
    frame_->setLook({.fill = look.fill,
                     .border = field_->is_focus() ? look.focusBorder : look.border,
                     .borderWidth = look.borderWidth,
                     .corners = tk::Corners::all(19)},
                    false);
    tk::loadStyleSheet(fieldStyle_, fieldCss(look.ink, look.caret), "search field");
  } else {
    // The classic border follows the focus.
    frame_->setLook({.fill = HvColors::well().withOpacity(0.7),
                     .border = field_->is_focus() ? HvColors::accent600() : HvColors::neutral800(),
                     .borderWidth = 1,
                     .corners = tk::Corners::all(8)},
                    false);
    tk::loadStyleSheet(fieldStyle_, fieldCss(HvColors::neutral200(), HvColors::accent()), "search field");
  }
  // Removing a managed widget from a gtkmm container leaves it alive, so it is deleted as well.
  // get_children() returns its own vector, which stays valid while the box empties.
  for (auto* c : leading_->get_children()) leading_->remove(*c), delete c;
  Gtk::Widget* glyph = chrome ? static_cast<Gtk::Widget*>(shellGlyph(ShellIcon::search, 16, mc.muted, 2.25))
                              : Gtk::make_managed<tk::IconGlyph>(kSearchIcon, 14, mutedInk());
  glyph->set_valign(Gtk::ALIGN_CENTER);
  leading_->pack_start(*glyph, false, false);
  leading_->pack_start(*tk::gap(chrome ? 11 : 8, 1), false, false);
  leading_->show_all();
  buildTrailing();
}

bool LocationSearch::refreshedField() const {
  return RefreshTheme::scopeOf(*this) && !RefreshTheme::classicOf(*this);
}

tk::Color LocationSearch::mutedInk() const {
  return refreshedField() ? palette_.onSurfaceMuted : HvColors::neutral400();
}

// The flag goes down first: a coroutine still waiting for a reply holds its own share of it and
// returns without touching this object. Handlers and timers go next, so that none fires while the
// members are being taken down.
LocationSearch::~LocationSearch() {
  *alive_ = false;
  trailingPending_.reset();
  for (auto& c : connections_) c.disconnect();
  debounce_.cancel();
  messageTimer_.cancel();
  request_.cancel();
  // Gone with a host that is destroying its children (the window closed), the list is left for
  // the host to destroy: taken out here, it would be pulled from under the host's walk over them.
  if (host_ && gtk_widget_in_destruction(GTK_WIDGET(host_->gobj()))) {
    // Once managed, the list belongs to the host's teardown. Clearing host_ turns the
    // hideDropDown() below into a no-op for this case.
    Gtk::manage(dropDown_.release());
    host_ = nullptr;
  }
  hideDropDown();
}

bool LocationSearch::dropDownShown() const { return host_ != nullptr; }

// Handles an edit by the user. It drops the pending timer, request and message, then either waits
// for a pause or, for a text too short to search, closes the list. With two or more characters the
// old matches stay until the new reply arrives.
void LocationSearch::typed() {
  if (picking_) return;
  debounce_.cancel();
  messageTimer_.cancel();
  message_.reset();
  // Whatever was asked before this key is of no use any more.
  request_.cancel();
  // A reply carries the number it was asked under: asked at 5, it is dropped once a further key
  // has made this 6.
  ++seq_;
  const std::string text = field_->get_text();
  if (searchTextLength(text) >= 2) {
    // Keys at 0, 100 and 200 ms lead to a single search at about 420 ms, as each one cancels the
    // timer before it. The text is read when the timer fires.
    debounce_ = args_.clock.after(kDebounce, [this] { search(field_->get_text()); });
  } else {
    results_.clear();
    hideDropDown();
  }
}

// Sends one query and shows its matches. The coroutine is a lambda without captures: its
// parameters are kept in the coroutine frame, whereas captures would die with the temporary lambda
// at the first suspension.
void LocationSearch::search(std::string text) {
  request_ = tk::CancelToken();
  [](LocationSearch* self, std::shared_ptr<bool> alive, std::string q, int seq,
     tk::CancelToken token) -> tk::Task<void> {
    auto pending = self->args_.api.searchLocations(q, token);
    auto reply = co_await pending;
    // alive has to be tested first, since self may be gone by now and the later tests read through
    // it.
    if (!*alive || token.cancelled() || seq != self->seq_) co_return;
    // The field may have moved on without a new request (a pick, a clear, the focus gone).
    if (self->field_->get_text() != q || !self->field_->is_focus() || searchTextLength(q) < 2) co_return;
    if (!reply) co_return;  // a failure keeps what is shown
    self->results_ = std::move(*reply);
    if (self->results_.empty()) self->hideDropDown();
    else self->showDropDown();
  }(this, alive_, std::move(text), seq_, request_).detach("place search");
}

// Takes over a chosen place: its name goes into the field, the list closes and the caller gets the
// point and zoom. Raising seq_ drops a reply already on its way, which could otherwise open the
// list again.
void LocationSearch::pick(const HvLocation& place) {
  debounce_.cancel();
  request_.cancel();
  ++seq_;
  // set_text() emits the changed signal before it returns, so the flag only needs to surround this
  // call.
  picking_ = true;
  field_->set_text(place.displayName);
  picking_ = false;
  // Losing the focus already closes the list through the focus-out handler; the call below covers
  // a field that had no focus.
  if (auto* w = dynamic_cast<Gtk::Window*>(get_toplevel())) w->unset_focus();
  hideDropDown();
  rebuildTrailing();
  if (args_.onPick) args_.onPick(place.point, place.zoom);
}

// Empties the field and everything asked or shown for it. typed() returns early under picking_, so
// its cleanup is done here in full. The focus is left alone, so typing can go on.
void LocationSearch::clear() {
  picking_ = true;
  field_->set_text("");
  picking_ = false;
  debounce_.cancel();
  request_.cancel();
  ++seq_;
  results_.clear();
  message_.reset();
  messageTimer_.cancel();
  hideDropDown();
  rebuildTrailing();
}

void LocationSearch::useMyLocation() {
  // One fix at a time: busy_ stays set until takeFix() ends, and further taps do nothing
  // meanwhile.
  if (busy_ || !args_.position || args_.mapChrome) return;
  busy_ = true;
  message_.reset();
  messageTimer_.cancel();
  rebuildTrailing();
  takeFix(alive_).detach("location fix");
}

// Waits for one position and either hands it to onPick or shows why there is none. The shared flag
// is passed by value, so it can still be read if the widget went away during the wait.
tk::Task<void> LocationSearch::takeFix(std::shared_ptr<bool> alive) {
  // Separate from request_, so typing a query leaves a running fix alone.
  tk::CancelToken token;
  auto pending = args_.position->currentPosition(kFixLimit, token);
  auto fix = co_await pending;
  if (!*alive) co_return;
  switch (fix.kind) {
    case PositionFix::Kind::fix:
      // A fix that carries no point falls through and is reported as a failure.
      if (fix.point) {
        picking_ = true;
        field_->set_text("");
        picking_ = false;
        results_.clear();
        if (auto* w = dynamic_cast<Gtk::Window*>(get_toplevel())) w->unset_focus();
        hideDropDown();
        if (args_.onPick) args_.onPick(*fix.point, kFixZoom);
        break;
      }
      [[fallthrough]];
    case PositionFix::Kind::failed:
      tk::log::debug("Location fix failed: {}", fix.error.empty() ? "no position" : fix.error);
      say("Could not get a location fix.");
      break;
    case PositionFix::Kind::switchedOff:
      say("Location is switched off on this device.");
      break;
    case PositionFix::Kind::blocked:
      say("Location is blocked for Halvane in system settings.");
      break;
    case PositionFix::Kind::declined:
      say("Location permission was declined.");
      break;
  }
  // Reached after success and failure alike, so that the ring gives way to the control that fits
  // the field's text.
  busy_ = false;
  rebuildTrailing();
}

// Shows a sentence in place of the matches for six seconds. Emptying results_ also keeps Enter
// from picking a match that is no longer on screen.
void LocationSearch::say(std::string sentence) {
  message_ = std::move(sentence);
  results_.clear();
  showDropDown();
  messageTimer_ = args_.clock.after(kMessageTime, [this] {
    // An edit or a clear may have dropped the message already; the list may then hold matches and
    // must not be closed.
    if (!message_) return;
    message_.reset();
    hideDropDown();
  });
}

// Refreshes the content and, if the list is not up yet, lends it to the nearest overlay host. The
// rebuild comes first because it creates dropDown_ on first use.
void LocationSearch::showDropDown() {
  rebuildDropDown();
  if (!host_) {
    host_ = tk::OverlayHost::of(*this);
    // Without a host above the widget the content is ready but nothing is shown.
    if (!host_) return;
    // Put in at the corner with a provisional width; place() then moves it under the field.
    host_->put(*dropDown_, {.left = 0.0, .top = 0.0, .width = kDropWidthUnlaid});
    dropDown_->show_all();
    if (back_) back_->update(true, kDropDownBackLayer, [this] { hideDropDown(); });
  }
  place();
}

// Takes the list back from the host without destroying it. Many paths end here, some twice in a
// row, so a call with nothing shown does nothing.
void LocationSearch::hideDropDown() {
  if (!host_) return;
  host_->takeOut(*dropDown_);
  host_ = nullptr;
  if (back_) back_->update(false, kDropDownBackLayer, [this] { hideDropDown(); });
}

void LocationSearch::place() {
  if (!host_ || !dropDown_) return;
  int x = 0, y = 0;
  // Fails while the two widgets have no common coordinates, for instance before they are realized;
  // the next allocation tries again.
  if (!frame_->translate_coordinates(*host_, 0, 0, x, y)) return;
  const int w = frame_->get_allocated_width();
  // GTK reports a width of 1 before the first allocation.
  const double width = w > 1 ? w : kDropWidthUnlaid;
  tk::Position at{.left = double(x), .top = y + kDropGap, .width = width};
  int px = 0, py = 0;
  // Moving only when something changed keeps an allocation from asking for another.
  if (dropDown_->translate_coordinates(*host_, 0, 0, px, py) && px == x && py == int(y + kDropGap) &&
      dropDown_->get_allocated_width() == int(width)) {
    return;
  }
  host_->move(*dropDown_, at);
}

// Creates the surface once and afterwards swaps only its content: the message if there is one,
// else the matches.
void LocationSearch::rebuildDropDown() {
  if (!dropDown_) {
    dropDown_ = std::make_unique<tk::Surface>();
    // Opaque: over the panel's chips and rows, even a trace of what lies behind reads through.
    dropDown_->setLook({.fill = HvColors::surface(),
                        .border = HvColors::neutral800(),
                        .borderWidth = 1,
                        .corners = tk::Corners::all(8),
                        .shadows = HvShadow::lg()},
                       false);
    dropDown_->setClipChild(true);
    tk::setKey(*dropDown_, "location-search/drop-down");
  }
  if (auto* old = dropDown_->get_child()) dropDown_->remove(), delete old;
  Gtk::Widget* content = nullptr;
  if (message_) {
    auto* text = Gtk::make_managed<tk::Text>(
        *message_, HvText::body().withSize(14).withLineHeight(1.35).withColor(HvColors::neutral400()),
        tk::TextOptions{.wrap = true});
    auto* pad = Gtk::make_managed<tk::Surface>(text);
    pad->setPadding(tk::Insets::symmetric(11, 10));
    tk::setKey(*pad, "location-search/message");
    content = pad;
  } else {
    auto* list = tk::column(0);
    int i = 0;
    for (const auto& place : results_) {
      auto* r = tk::row(8);
      // Names from the backend are shown as they are, never read as markup.
      r->pack_start(*Gtk::make_managed<tk::Text>(
                        place.displayName,
                        HvText::body().withSize(14).withLineHeight(1.3).withColor(HvColors::neutral200()),
                        tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true}),
                    true, true);
      r->pack_start(*Gtk::make_managed<tk::Text>(place.kind, HvText::mono({.size = 14, .color = HvColors::neutral600()})),
                    false, false);
      auto* item = Gtk::make_managed<tk::Surface>(r);
      item->setPadding(tk::Insets::symmetric(11, 9));
      item->setLook({.hoverTint = HvColors::text().withOpacity(0.06)}, false);
      // The row keeps its own copy of the place, since results_ may be replaced while it is on
      // screen. pick() hides the list but does not rebuild it, so the tapped row outlives its own
      // handler.
      item->setOnTap([this, place] { pick(place); });
      tk::setSemantics(*item, {.key = "location-search/result/" + std::to_string(i++), .label = place.displayName,
                               .role = tk::Role::button});
      list->pack_start(*item, false, false);
    }
    auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
    sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The list is as tall as its rows up to the limit: rows of 120 px give 120, rows of 400 px
    // give 280 and a scroll bar.
    sw->set_propagate_natural_height(true);
    sw->set_max_content_height(kDropMaxHeight);
    sw->add(*list);
    content = sw;
  }
  dropDown_->add(*content);
  dropDown_->show_all();
}

void LocationSearch::rebuildTrailing() {
  // Several requests in one loop turn share a rebuild: a pick asks through the changed signal and
  // again directly, yet builds once.
  if (trailingPending_) return;
  trailingPending_ = tk::idle([this] {
    // Cleared before building, so that a later request can be queued again.
    trailingPending_.reset();
    buildTrailing();
  });
}

// Shows at most one control: the busy ring first, then the clear button if there is text, then the
// locate button. An empty map pill, or a classic field without a position source, shows none.
void LocationSearch::buildTrailing() {
  for (auto* c : trailing_->get_children()) trailing_->remove(*c), delete c;
  const bool chrome = args_.mapChrome;
  Gtk::Widget* w = nullptr;
  if (busy_) {
    auto* spin = Gtk::make_managed<BusyRing>(chrome ? 16 : 14,
                                             chrome || refreshedField() ? palette_.primary : HvColors::accent300());
    tk::setKey(*spin, "location-search/busy");
    w = spin;
  } else if (!field_->get_text().empty()) {
    const tk::Color ink =
        chrome ? MapChrome::of(palette_).muted : refreshedField() ? palette_.onSurfaceMuted : HvColors::neutral500();
    w = iconButton(kClearIcon, chrome ? 18 : 12, ink, "Clear search", "location-search/clear", [this] { clear(); });
  } else if (!chrome && args_.position) {
    w = iconButton(kLocateIcon, 14, refreshedField() ? palette_.primary : HvColors::accent300(), "Use my location",
                   "location-search/locate",
                   [this] { useMyLocation(); });
  }
  if (w) {
    w->set_valign(Gtk::ALIGN_CENTER);
    trailing_->pack_start(*w, false, false);
    w->show_all();
  }
}

}  // namespace hv
