/*
 * Builds the detail of the selected alert and keeps it current, as a side pane in the wide layout
 * and as a page laid over the list otherwise, each in a classic and a refreshed look. updateDetail
 * compares the selected id with the one on show and either builds anew or hands over to
 * tickDetail. That one makes a scratch copy once a relative time has moved and copies its texts
 * into the shown widgets, or forces a rebuild. Both get their widgets from makeDetail, which picks
 * one of four builders. scratchDetail_ has to be set around a scratch build, so that the copy
 * leaves the members serving the shown detail alone.
 */
#include "app/screens/alerts/alerts_screen.h"

#include <glibmm/main.h>

#include "app/models/alerts/alert_tone.h"
#include "app/models/warning_text/cap_product.h"
#include "app/refresh/controls.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_screen_parts.h"
#include "app/screens/alerts/alerts_texts.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/alerts/alert_cards.h"
#include "app/widgets/alerts/alert_full.h"
#include "app/widgets/alerts/alert_product_detail.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"

namespace hv {

using namespace alerts_screen_detail;

namespace {

constexpr unsigned kBackGlyph = glyph::caretLeft;

// Empty when the alert is tied to no place; the builders pass that on as it is.
std::optional<std::string> watchedFor(const ScopedAlert& s) {
  if (!s.place) return std::nullopt;
  return s.place->displayName;
}

// Once the alert has ended its severity no longer shows: the title goes grey, matching the head,
// which then has no fade.
Color classicColour(const HvAlert& a, tk::TimePoint now) {
  return a.expiredAt(now) ? HvColors::neutral500() : Color(HvSignificance::of(a.severity, a.significance));
}

// The head of a classic detail: the alert's colour fading downwards (none once it has ended)
// over a hairline.
tk::Surface* detailHead(Gtk::Widget* head, Color colour, bool expired, double opacity) {
  auto* box = Gtk::make_managed<tk::Surface>(head);
  // Captured by value, because the paint runs long after this function has returned.
  box->setPaintOver([colour, expired, opacity](cairo_t* cr, double w, double h) {
    if (!expired) {
      // Both stops carry the same colour and only the opacity falls, from `opacity` at the top to
      // 0 at the bottom: 0.13 is about 0.065 halfway down. Cairo wants channels from 0 to 1, hence
      // the division by 255.
      cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
      cairo_pattern_add_color_stop_rgba(g, 0, colour.r() / 255.0, colour.g() / 255.0, colour.b() / 255.0, opacity);
      cairo_pattern_add_color_stop_rgba(g, 1, colour.r() / 255.0, colour.g() / 255.0, colour.b() / 255.0, 0);
      cairo_set_source(cr, g);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_fill(cr);
      // cairo_set_source took its own reference, so this one has to be given up here or each paint
      // would leak a pattern.
      cairo_pattern_destroy(g);
    }
    tk::setColor(cr, HvColors::border());
    // The last pixel row: a head 72 high gets its line from 71 to 72. It is drawn after the fade
    // so that it lies on top.
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
  });
  return box;
}

// The whole minutes from each of the alert's instants to `now`, and whether it has ended: the
// detail's relative times ("Ends in …", "Issued …m ago", the countdown) move only when this does.
std::string detailTimes(const HvAlert& a, tk::TimePoint now) {
  // tickDetail reads this prefix back to see whether the alert has just ended, so the two words
  // must stay distinguishable from the start of the string.
  std::string s = a.expiredAt(now) ? "ended" : "on";
  for (const auto& t : {a.issued, a.onset, a.expires, a.ends, a.endedAt}) {
    // The comma comes before the check, so a missing instant keeps its empty slot. Issued 12
    // minutes ago, expiring in 30 and nothing else set gives "on,12,,-30,,".
    s += ',';
    if (!t) continue;
    const auto span = now - *t;
    auto m = std::chrono::duration_cast<std::chrono::minutes>(span);
    // duration_cast cuts towards zero. 90 seconds before an instant the span is -90 s and the cast
    // gives -1, which is greater, so it becomes -2; 90 seconds after, it gives 1 and stays.
    if (m > span) m -= std::chrono::minutes(1);  // floor, also before the instant
    s += std::to_string(m.count());
  }
  return s;
}

// Gives the shown detail the texts, bars and spoken labels of a fresh build of it, widget by
// widget, so the reader keeps their scroll position and focus. False when the two trees differ
// in shape: the fresh build has to replace the shown one then.
bool sameShape(Gtk::Widget& shown, Gtk::Widget& fresh) {
  // Compares the dynamic types. The static casts here and in carryOver rely on this check having
  // passed.
  if (typeid(shown) != typeid(fresh)) return false;
  auto* a = dynamic_cast<Gtk::Container*>(&shown);
  // A leaf of the same type matches whatever it holds; differing contents are what carryOver is
  // there to copy.
  if (!a) return true;
  const auto as = a->get_children(), bs = static_cast<Gtk::Container&>(fresh).get_children();
  if (as.size() != bs.size()) return false;
  for (std::size_t i = 0; i < as.size(); ++i)
    if (!sameShape(*as[i], *bs[i])) return false;
  return true;
}

// Walks both trees in step and must only be called after sameShape has returned true: it casts
// `fresh` to the type of `shown` and indexes its children without checking either.
void carryOver(Gtk::Widget& shown, Gtk::Widget& fresh) {
  if (auto* t = dynamic_cast<tk::Text*>(&shown)) {
    auto& f = static_cast<tk::Text&>(fresh);
    // Only text and colour are compared, so a style differing in anything else is not noticed on
    // its own. Texts that match are left untouched.
    if (t->text() != f.text() || t->style().color != f.style().color) t->set(f.text(), f.style());
  } else if (const auto* s = tk::semanticsOf(shown); s && typeid(shown) == typeid(tk::Painted) &&
                                                       (s->key == "valid-window-progress" || s->key == "alerts-progress")) {
    // The draining bars' paint holds values only; other paints may hold the widget they were made for.
    static_cast<tk::Painted&>(shown).setPaint(static_cast<tk::Painted&>(fresh).paint());
  }
  if (const auto* sf = tk::semanticsOf(fresh)) {
    const auto* ss = tk::semanticsOf(shown);
    // Only the label and hint are taken over. The shown widget's key, role and other semantics
    // stay, so they are copied first and written back whole.
    if (ss && (ss->label != sf->label || ss->hint != sf->hint)) {
      auto s = *ss;
      s.label = sf->label, s.hint = sf->hint;
      tk::setSemantics(shown, std::move(s));
    }
  }
  if (auto* a = dynamic_cast<Gtk::Container*>(&shown)) {
    const auto as = a->get_children(), bs = static_cast<Gtk::Container&>(fresh).get_children();
    for (std::size_t i = 0; i < as.size(); ++i) carryOver(*as[i], *bs[i]);
  }
}

}  // namespace

// An unchanged id, including "nothing selected" twice in a row, never rebuilds from here; at most
// its times are ticked. Clearing detailShown_ beforehand forces a build for the same id.
void AlertsScreen::updateDetail(const RefreshPalette& p, bool classic, bool wide) {
  const auto sel = in_.alerts.selected();
  const std::optional<std::int64_t> id = sel ? std::optional(sel->alert.id) : std::nullopt;
  if (detailShown_ && id == detailId_) {
    if (sel) tickDetail(p, classic, wide, *sel);
    return;
  }
  detailShown_ = true;
  detailId_ = id;
  // Taken from the same now_ as the widgets built below, so the next tick compares against what is
  // really on show.
  detailTimes_ = sel ? detailTimes(sel->alert, now_) : "";
  if (wide) {
    // The raw text stays as the reader left it while the pane goes from one alert to another; the
    // pane made after "Select an alert" starts with it closed.
    rawOpen_ = sel && paneRaw_ && paneRaw_->open();
    // It points into the pane about to be deleted, so it is read above and cleared before the
    // loop. classicPane sets it again for the new pane.
    paneRaw_ = nullptr;
    // get_children returns a copy of the list, so taking children out while looping over it is
    // fine. Each is detached before it is deleted.
    for (auto* c : detail_->get_children()) detail_->remove(*c), delete c;
    detail_->pack_start(*makeDetail(p, classic, wide, sel), true, true);
    detail_->show_all();
    return;
  }
  // The guard was made on the page in upper_, so it goes before the page does.
  pageBack_.reset();
  if (upper_) static_cast<Gtk::Container*>(layers_)->remove(*upper_), delete upper_, upper_ = nullptr;
  // Without a selection the narrow layout has no page at all, whereas the pane shows a
  // placeholder. The return also keeps makeDetail from dereferencing an empty `sel` below.
  if (!sel) return;
  upper_ = makeDetail(p, classic, wide, sel);
  layers_->add_overlay(*upper_);
  upper_->show_all();
  // Going back only closes the selection; the page itself is removed above once updateDetail finds
  // nothing selected.
  if (!classic) pageBack_ = std::make_unique<ShellBackGuard>(*upper_, true, 0, [this] { in_.alerts.close(); });
}

// The two narrow builders dereference `sel`, so it must be set unless `wide` is true. The pane
// builders accept an empty one.
Gtk::Widget* AlertsScreen::makeDetail(const RefreshPalette& p, bool classic, bool wide,
                                      const std::optional<ScopedAlert>& sel) {
  if (wide) return classic ? classicPane(sel) : refreshedPane(p, sel);
  return classic ? classicPhoneDetail(*sel) : refreshedPage(p, *sel);
}

void AlertsScreen::tickDetail(const RefreshPalette& p, bool classic, bool wide, const ScopedAlert& sel) {
  // The open detail is built once a minute at most, off screen, and only its texts and bars are
  // carried over to the shown one.
  auto times = detailTimes(sel.alert, now_);
  // Most calls end here. An alert issued at 11:50:00 counts as 10 minutes old both at 12:00:10 and
  // at 12:00:50, so nothing is built in between.
  if (times == detailTimes_) return;
  // rfind with position 0 can match only at the very start, which makes it a prefix test. The old
  // value has to be read before the next line overwrites it.
  const bool ended = times.rfind("ended", 0) == 0, wasEnded = detailTimes_.rfind("ended", 0) == 0;
  detailTimes_ = std::move(times);
  // updateDetail leaves a single child in the pane. Should there be none, the null leads to the
  // rebuild below.
  Gtk::Widget* shown = wide ? (detail_->get_children().empty() ? nullptr : detail_->get_children().front()) : upper_;
  // The scratch copy makes its own area map: taking the kept one would pull it out of the shown.
  scratchDetail_ = true;
  // The scratch tree is never given a parent, so the unique_ptr is what frees it, on the early
  // return as well.
  std::unique_ptr<Gtk::Widget> fresh(makeDetail(p, classic, wide, sel));
  scratchDetail_ = false;
  // Ending recolours the detail (heads, badges), which is more than texts: it is built anew.
  if (shown && ended == wasEnded && sameShape(*shown, *fresh)) return carryOver(*shown, *fresh);
  // Clearing detailShown_ sends updateDetail down its building path. With it still set, the
  // unchanged id would lead back here, where the times now match, and the old detail would stay.
  fresh.reset();
  detailShown_ = false;
  updateDetail(p, classic, wide);
}

// Without a selection this gives a centred placeholder. Otherwise the head, with the button for
// the map, stands above the full alert, which takes the remaining height.
Gtk::Widget* AlertsScreen::refreshedPane(const RefreshPalette& p, const std::optional<ScopedAlert>& sel) {
  if (!sel) {
    auto* col = tk::column(12);
    auto* disc = alertsGlyphDisc(56, p.primaryContainer, glyphCodepoint(AlertGlyph::warningSign), 26, p.onPrimaryContainer);
    tk::setKey(*disc, "alerts-pane-empty-mark");
    disc->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*disc, false, false);
    auto* title = plain("Select an alert", refreshSerif(26, 400, 1.2, p.onSurface));
    title->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*title, false, false);
    auto* body = plain("The full alert opens here: what to do, the hazard, the impact, the area and the original NWS text.",
                       refreshSans(14, 400, 1.45, p.onSurfaceMuted));
    col->pack_start(*body, false, false);
    auto* box = Gtk::make_managed<tk::Surface>(col);
    box->setMaxChildWidth(340);
    box->set_halign(Gtk::ALIGN_CENTER), box->set_valign(Gtk::ALIGN_CENTER);
    box->set_vexpand(true);
    tk::setKey(*box, "alerts-pane-empty");
    return box;
  }
  const bool ended = sel->alert.expiredAt(now_);
  auto* head = tk::row(16);
  head->pack_start(*alertsBadge(p, sel->alert, 56, ended), false, false);
  auto* titles = tk::column(4);
  auto* event = plain(sel->alert.event, refreshSerif(28, 400, 1.15, p.onSurface));
  tk::setSemantics(*event, {.label = sel->alert.event, .role = tk::Role::heading});
  titles->pack_start(*event, false, false);
  titles->pack_start(*plain(sel->alert.area, refreshSans(14, 400, 1.35, p.onSurfaceMuted), 2), false, false);
  head->pack_start(*titles, true, true);
  auto* show = refreshButton(p, {.label = "Show on map", .onPressed = [this] { showSelected(); }, .icon = kPlacesGlyph,
                                 .key = "alerts-show-on-map"});
  show->set_valign(Gtk::ALIGN_CENTER);
  head->pack_end(*show, false, false);
  head->set_margin_start(24), head->set_margin_end(24), head->set_margin_top(24);
  auto also = alertsAlsoActiveScoped(in_.alerts.all(), *sel);
  // The pane and the phone page each have an area map slot of their own, paneMap_ here and
  // pageMap_ in refreshedPage. A scratch build passes null so that the map on show stays where it
  // is.
  AlertsFullAlertArgs args{.alert = sel->alert, .now = now_, .alsoActive = alertsOf(also),
                           .openAlso = [this](const HvAlert& a) { alertsOpenAlso(in_.alerts, a, [this](const ScopedAlert& s) { openAlert(s); }); },
                           .watchedFor = watchedFor(*sel), .bigHead = false, .keyPrefix = "alerts-pane/",
                           .clock = in_.alertClock, .basemap = in_.basemap, .areaMap = scratchDetail_ ? nullptr : &paneMap_};
  auto* full = alertsFullAlert(p, args);
  full->set_vexpand(true);
  // The pane's width, up to 720, from its start edge: never the column's own narrow natural width.
  auto* limit = Gtk::make_managed<tk::Surface>(full);
  limit->setMaxChildWidth(720, false);
  limit->set_hexpand(true);
  limit->set_vexpand(true);
  auto* col = tk::column(8);
  col->pack_start(*head, false, false);
  col->pack_start(*limit, true, true);
  return col;
}

// The head stays put while the body scrolls under it: the alert's texts on the left, taking the
// spare width, and a fixed column of times and product data on the right.
Gtk::Widget* AlertsScreen::classicPane(const std::optional<ScopedAlert>& sel) {
  if (!sel) {
    auto* col = tk::column(10);
    auto* icon = Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 40, HvColors::neutral800());
    col->pack_start(*icon, false, false);
    auto* title = plain("Select an alert", HvText::panelTitle());
    title->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*title, false, false);
    col->pack_start(*plain("The full product (instruction, hazard, source, impact and the raw text) opens here.",
                           HvText::note()),
                    false, false);
    auto* box = Gtk::make_managed<tk::Surface>(col);
    box->setMaxChildWidth(290);
    box->set_halign(Gtk::ALIGN_CENTER), box->set_valign(Gtk::ALIGN_CENTER);
    box->set_vexpand(true);
    tk::setKey(*box, "alerts-pane-empty");
    return box;
  }
  const HvAlert& a = sel->alert;
  const bool expired = a.expiredAt(now_);
  const Color colour = classicColour(a, now_);
  std::string line = a.severityLine();
  if (sel->place) line += "  \u00b7  " + sel->place->chipLabel();
  // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast.
  for (auto& ch : line) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  auto* titles = tk::column(3);
  titles->pack_start(*plain(a.event, HvText::panelTitle().withColor(colour), 1), false, false);
  titles->pack_start(*plain(line, HvText::rowMeta(), 1), false, false);
  titles->set_valign(Gtk::ALIGN_CENTER);
  auto* head = tk::row(14);
  head->pack_start(*Gtk::make_managed<tk::Painted>(tk::Size{3, 1},
                                                   [colour](cairo_t* cr, double w, double h) {
                                                     tk::setColor(cr, colour);
                                                     cairo_rectangle(cr, 0, 0, w, h);
                                                     cairo_fill(cr);
                                                   }),
                   false, false);
  head->pack_start(*titles, true, true);
  // The key may be absent or present but empty; either way no tag is made, as it would be a
  // bordered box around nothing.
  if (a.vtecKey && !a.vtecKey->empty()) {
    auto* tag = Gtk::make_managed<tk::Surface>(plain(*a.vtecKey, HvText::mono({.size = 11, .color = HvColors::neutral400()})));
    tag->setLook({.border = HvColors::border(), .borderWidth = 1, .corners = tk::Corners::all(4)}, false);
    tag->setPadding(tk::Insets::symmetric(6, 3));
    tag->set_valign(Gtk::ALIGN_CENTER);
    head->pack_start(*tag, false, false);
  }
  auto* show = showOnMapButton([this] { showSelected(); }, false);
  tk::setKey(*show, "alerts-show-on-map");
  show->set_valign(Gtk::ALIGN_CENTER);
  head->pack_start(*show, false, false);
  auto* headBox = detailHead(head, colour, expired, 0.13);
  headBox->setPadding({0, 0, 18, 0});
  headBox->setMinSize(0, 72);

  auto* left = tk::column(15);
  if (a.headline && !a.headline->empty()) left->pack_start(*plain(CapProduct::squash(*a.headline), HvText::body()), false, false);
  if (a.instruction && !a.instruction->empty()) left->pack_start(*instructionCard(a, now_), false, false);
  // hazardTriplet may return null, and then the column gets no row and no gap for it.
  if (auto* h = hazardTriplet(a, 74)) left->pack_start(*h, false, false);
  if (const auto& n = a.product().narrative) left->pack_start(*productSection("Detail", *n), false, false);
  auto* raw = Gtk::make_managed<RawProductText>(a.product().raw, scratchDetail_ ? false : rawOpen_);
  // A scratch copy must not be remembered: it is freed at the end of tickDetail, and updateDetail
  // would then ask a deleted widget whether it is open.
  if (!scratchDetail_) paneRaw_ = raw;
  left->pack_start(*raw, false, false);
  auto* right = tk::column(12);
  right->pack_start(*validWindowCard(a, now_, false), false, false);
  auto* meta = Gtk::make_managed<tk::Surface>(productMeta(a, watchedFor(*sel), now_, 1, 268));
  meta->setLook({.border = HvColors::border(), .borderWidth = 1, .corners = tk::Corners::all(8)}, false);
  meta->setPadding(tk::Insets::all(12));
  right->pack_start(*meta, false, false);
  auto* rightBox = Gtk::make_managed<tk::Surface>(right);
  // The same 268 that productMeta is given above; change the two together.
  rightBox->setFixedWidth(268);
  auto* body = tk::row(20);
  body->pack_start(*left, true, true);
  body->pack_start(*rightBox, false, false);
  body->set_margin_start(22), body->set_margin_end(22), body->set_margin_top(18), body->set_margin_bottom(22);
  // Keeps a short alert at the top instead of stretching it down the pane.
  body->set_valign(Gtk::ALIGN_START);
  auto* col = tk::column(0);
  col->pack_start(*headBox, false, false);
  auto* sw = scroller(*body);
  tk::setKey(*sw, "alerts-pane/" + std::to_string(a.id));
  col->pack_start(*sw, true, true);
  auto* ground = Gtk::make_managed<tk::Surface>(col);
  ground->setLook({.fill = HvColors::bg()}, false);
  ground->set_vexpand(true);
  return ground;
}

// The sections of classicPane in a single column, with the valid window first and the reference
// line last. The head gets a back button and leaves out the place, which the last line names.
Gtk::Widget* AlertsScreen::classicPhoneDetail(const ScopedAlert& sel) {
  const HvAlert& a = sel.alert;
  const bool expired = a.expiredAt(now_);
  const Color colour = classicColour(a, now_);
  std::string line = a.severityLine();
  for (auto& ch : line) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  auto* titles = tk::column(3);
  titles->pack_start(*plain(a.event, HvText::panelTitle().withColor(colour), 1), false, false);
  titles->pack_start(*plain(line, HvText::rowMeta(), 1), false, false);
  auto* head = tk::row(12);
  head->pack_start(*squareButton(kBackGlyph, "Back", [this] { in_.alerts.close(); }, 30, "alerts-detail-back"), false,
                   false);
  head->pack_start(*titles, true, true);
  auto* headBox = detailHead(head, colour, expired, 0.14);
  headBox->setPadding({14, 12, 14, 12});
  auto* body = tk::column(15);
  body->pack_start(*validWindowCard(a, now_, true), false, false);
  if (a.headline && !a.headline->empty()) body->pack_start(*plain(CapProduct::squash(*a.headline), HvText::body()), false, false);
  if (a.instruction && !a.instruction->empty()) body->pack_start(*instructionCard(a, now_), false, false);
  if (auto* h = hazardTriplet(a, 66)) body->pack_start(*h, false, false);
  body->pack_start(*productMeta(a, watchedFor(sel), now_, 2, get_allocated_width()), false, false);
  if (const auto& n = a.product().narrative) body->pack_start(*productSection("Detail", *n), false, false);
  body->pack_start(*Gtk::make_managed<RawProductText>(a.product().raw), false, false);
  // The button 17 below the raw text, the reference line 14 below the button.
  auto* foot = tk::column(14);
  auto* show = showOnMapButton([this] { showSelected(); }, true);
  tk::setKey(*show, "alerts-show-on-map");
  foot->pack_start(*show, false, false);
  // The body's own spacing of 15 plus this 2 makes the 17.
  foot->set_margin_top(2);
  body->pack_start(*foot, false, false);
  std::string last;
  // Skips empty parts and puts the separator only between parts. A key "K" and a place "Home" give
  // "K · Home · CAP"; with neither, the line is just "CAP".
  auto add = [&last](const std::string& s) {
    if (s.empty()) return;
    if (!last.empty()) last += " \u00b7 ";
    last += s;
  };
  add(a.vtecKey.value_or(""));
  if (sel.place) add(sel.place->displayName);
  add("CAP");
  foot->pack_start(*plain(last, HvText::rowMeta()), false, false);
  body->set_margin_start(16), body->set_margin_end(16), body->set_margin_top(15), body->set_margin_bottom(24);
  auto* col = tk::column(0);
  col->pack_start(*headBox, false, false);
  col->pack_start(*scroller(*body), true, true);
  auto* ground = Gtk::make_managed<tk::Surface>(col);
  ground->setLook({.fill = HvColors::bg()}, false);
  tk::setKey(*ground, "alerts-detail/" + std::to_string(a.id));
  return ground;
}

// The overlay page of the refreshed look. Its back button and the ShellBackGuard from updateDetail
// both close the selection, so either way out ends in the same state.
Gtk::Widget* AlertsScreen::refreshedPage(const RefreshPalette& p, const ScopedAlert& sel) {
  auto also = alertsAlsoActiveScoped(in_.alerts.all(), sel);
  AlertFullPageArgs args{
      .full = {.alert = sel.alert, .now = now_, .alsoActive = alertsOf(also),
               .openAlso = [this](const HvAlert& a) { alertsOpenAlso(in_.alerts, a, [this](const ScopedAlert& s) { openAlert(s); }); }, .watchedFor = watchedFor(sel),
               .clock = in_.alertClock, .basemap = in_.basemap, .areaMap = scratchDetail_ ? nullptr : &pageMap_},
      .onBack = [this] { in_.alerts.close(); },
      .backLabel = "Back to alerts",
      .onShowOnMap = [this] { showSelected(); }};
  auto* page = alertFullPage(p, args);
  // The page is laid over the list, so it brings a ground of its own.
  auto* ground = Gtk::make_managed<tk::Surface>(page);
  ground->setLook({.fill = p.surface}, false);
  tk::setKey(*ground, "alerts-page/" + std::to_string(sel.alert.id));
  return ground;
}

}  // namespace hv
