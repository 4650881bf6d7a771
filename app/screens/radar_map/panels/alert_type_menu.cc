/*
 * Builds a tree of tri-state rows over the hazard categories, with chips for the alert kinds above
 * it and a status sentence below. Each rebuild counts the alerts in view once and hands the counts
 * down to the rows. Taps on chips and boxes go straight to the alert-type filter, and the pane is
 * rebuilt when a console notification finds its stamp changed. Opening a category changes only the
 * MenuState, which the stamp leaves out, so that tap asks for the rebuild itself.
 */
#include "app/screens/radar_map/panels/alert_type_menu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <map>
#include <set>
#include <unordered_set>

#include "app/models/alerts/alert_hazards.h"
#include "app/models/icon_glyphs.h"
#include "app/models/warning_text/text.h"
#include "app/screens/radar_map/panels/pane_parts.h"
#include "app/state/alerts/alert_type_filter.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/text.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/paint.h"

namespace hv {
namespace {

constexpr std::array<AlertKind, 4> kKinds{AlertKind::warning, AlertKind::watch, AlertKind::advisory,
                                          AlertKind::statement};
constexpr int kQuarterTurnMs = 120;

struct RowArgs {
  TriState value = TriState::off;
  std::function<void(bool)> change;
  double indent = 0;
  // At 0 the row shows no number.
  int count = 0;
  std::string label;
  tk::TextStyle labelStyle;
  std::optional<bool> expanded;  // a twisty, with the turn it was last drawn at
  double turn = 0;
  std::function<void(double)> turned;
  // When empty, a tap on the label does the same as a tap on the box.
  std::function<void()> tap;
  std::string key;
  std::string tooltip;
};

// Gives the box and the label separate tap surfaces, so a category's label can open it while its
// box switches its hazards.
Gtk::Widget* triRow(const PaneInk& ink, RowArgs a) {
  const Color hover = ink.text().withOpacity(0.06);
  const TriState value = a.value;
  // The value is fixed when the row is built, so repeated taps ask for the same change until the
  // row is built anew.
  auto apply = [change = a.change, value] { change(nextValue(value)); };

  auto* box = Gtk::make_managed<tk::Surface>(paneCheckBox(ink, value, 20));
  box->setLook({.corners = tk::Corners::all(4), .hoverTint = hover});
  box->set_valign(Gtk::ALIGN_CENTER);
  box->setOnTap(apply);
  tk::Semantics boxSem{.key = a.key + "/box", .label = a.label, .role = tk::Role::toggle};
  // A mixed box leaves checked unset, since neither answer would be true, and explains itself
  // through the hint.
  if (value != TriState::mixed) boxSem.checked = value == TriState::on;
  else boxSem.hint = "partly shown";
  tk::setSemantics(*box, boxSem);

  auto* line = tk::row(0);
  line->pack_start(*paneText(a.label, a.labelStyle, {.maxLines = 2, .ellipsize = true, .wrap = true, .shrink = true}),
                   true, true);
  if (a.count > 0) {
    auto* count = paneText(std::to_string(a.count), HvText::mono({.size = 14, .color = ink.n400()}));
    count->set_margin_start(6);
    line->pack_start(*count, false, false);
  }
  if (a.expanded) {
    auto* twisty = Gtk::make_managed<AlertTypeTwisty>(ink.n500(), *a.expanded, a.turn, a.turned);
    twisty->set_margin_start(4);
    tk::setKey(*twisty, a.key + "/twisty");
    line->pack_start(*twisty, false, false);
  }
  auto* rest = Gtk::make_managed<tk::Surface>(line);
  rest->setLook({.corners = tk::Corners::all(4), .hoverTint = hover});
  rest->setPadding({8, 4, 4, 4});
  rest->setOnTap(a.tap ? a.tap : apply);
  tk::Semantics restSem{.key = a.key, .label = a.label, .hint = a.tooltip, .role = tk::Role::button};
  if (a.expanded) restSem.expanded = *a.expanded;
  tk::setSemantics(*rest, restSem);
  if (!a.tooltip.empty()) rest->setTooltip(a.tooltip);

  auto* out = tk::row(0);
  out->set_margin_start(static_cast<int>(a.indent));
  out->pack_start(*box, false, false);
  out->pack_start(*rest, true, true);
  return out;
}

// Counts the keys that are not hidden: with one of three hidden, two are on and the result is
// mixed. Testing for zero first makes an empty key list off rather than on.
TriState valueOf(const std::vector<std::string_view>& keys, const std::vector<std::string>& hidden) {
  std::size_t on = 0;
  for (auto k : keys) on += std::find(hidden.begin(), hidden.end(), k) == hidden.end();
  if (on == 0) return TriState::off;
  return on == keys.size() ? TriState::on : TriState::mixed;
}

// Copies the views into strings for callbacks, which outlive the key list a group row is built
// from.
std::vector<std::string> owned(const std::vector<std::string_view>& keys) {
  return {keys.begin(), keys.end()};
}

// Kept outside the widgets because a rebuild replaces them; the recorded turn lets a new chevron
// start where the old one stood.
struct MenuState {
  std::set<std::string> expanded;     // categories open
  std::map<std::string, double> turn;  // the twisties as last drawn, 0 closed to 1 open
};

// Builds the row of a category or a group, whose number is the sum over its hazards and whose box
// switches all of them in one call. Hidden hazards still add to the sum, so a row that is off can
// show a count. The callback holds the filter by reference, so the filter must outlive the row.
Gtk::Widget* masterRow(const PaneInk& ink, AlertTypeFilter& filter, const AlertTypeCounts& counts,
                       const std::string& label, const std::vector<std::string_view>& keys, bool group,
                       const std::string& key, std::optional<bool> expanded, double turn,
                       std::function<void(double)> turned, std::function<void()> tap) {
  int count = 0;
  for (auto k : keys) count += counts.of(k);
  tk::TextStyle style = group ? ink.sectionLabel()
                              : ink.note().withSize(14).withWeight(500).withColor(count == 0 ? ink.n400() : ink.text());
  return triRow(ink, {.value = valueOf(keys, filter.hiddenHazards()),
                      .change = [&filter, ks = owned(keys)](bool on) { filter.setHazards(ks, on); },
                      .indent = group ? 20.0 : 13.0,
                      .count = count,
                      .label = label,
                      .labelStyle = style,
                      .expanded = expanded,
                      .turn = turn,
                      .turned = std::move(turned),
                      .tap = std::move(tap),
                      .key = key});
}

// Joins the kinds with commas: the separator is added only once the string has content, so none
// leads the list.
std::string issuedAs(const HvHazard& h) {
  std::string kinds;
  for (AlertKind k : h.kinds) kinds += (kinds.empty() ? "" : ", ") + wt::lower(plural(k));
  return std::string(h.label) + ": issued as " + kinds;
}

// A single hazard is either hidden or not, so its box is never mixed. No tap is passed, which
// makes the label toggle the hazard as well.
Gtk::Widget* hazardRow(const PaneInk& ink, AlertTypeFilter& filter, const HvHazard& h, int count, double indent) {
  const auto& hidden = filter.hiddenHazards();
  const bool on = std::find(hidden.begin(), hidden.end(), h.key) == hidden.end();
  return triRow(ink, {.value = on ? TriState::on : TriState::off,
                      .change = [&filter, key = std::string(h.key)](bool v) { filter.setHazards({key}, v); },
                      .indent = indent,
                      .count = count,
                      .label = std::string(h.label),
                      .labelStyle = ink.note().withSize(14).withColor(count == 0 ? ink.n600() : ink.n200()),
                      .key = "alert-type/hazard/" + std::string(h.key),
                      .tooltip = issuedAs(h)});
}

// Builds the category's row and, when it is open, the rows beneath it. The state and the view are
// captured by reference in the tap handlers, so both must live as long as these widgets.
Gtk::Widget* category(const PaneInk& ink, AlertTypeFilter& filter, const AlertTypeCounts& counts,
                      const HvHazardCategory& c, MenuState& state, tk::Rebuild& view) {
  auto* col = tk::column(0);
  const bool open = state.expanded.count(c.key) > 0;
  const double turn = state.turn.count(c.key) ? state.turn.at(c.key) : 0.0;
  col->pack_start(*masterRow(ink, filter, counts, c.label, c.keys, false, "alert-type/category/" + c.key, open, turn,
                             [&state, key = c.key](double t) { state.turn[key] = t; },
                             [&state, &view, key = c.key] {
                               // erase returns 0 when the key was absent, so this one line closes
                               // an open category and opens a closed one. The rebuild must follow,
                               // as it reads the set.
                               if (!state.expanded.erase(key)) state.expanded.insert(key);
                               view.rebuild();
                             }),
                  false, false);
  if (!open) return col;
  for (const HvHazardGroup* g : c.groups) {
    // In a category marked single the hazards come straight under the category's row, at its own
    // indent of 13 instead of 26, with no group row between.
    if (!c.single) {
      std::vector<std::string_view> keys;
      for (const auto& h : g->hazards) keys.push_back(h.key);
      col->pack_start(*masterRow(ink, filter, counts, std::string(g->label), keys, true,
                                 "alert-type/group/" + std::string(g->key), std::nullopt, 0, nullptr, nullptr),
                      false, false);
    }
    for (const auto& h : g->hazards) {
      col->pack_start(*hazardRow(ink, filter, h, counts.of(h.key), c.single ? 13 : 26), false, false);
    }
  }
  return col;
}

}  // namespace

// Starts at the turn handed over and animates to the one that expanded asks for. A chevron already
// there starts no tween, so rebuilds for other reasons leave it still.
AlertTypeTwisty::AlertTypeTwisty(tk::Color color, bool expanded, double from, std::function<void(double)> turned)
    : Glib::ObjectBase("HvAlertTypeTwisty"), turn_(std::clamp(from, 0.0, 1.0)) {
  setMeasure([](int) { return tk::Size{16, 16}; });
  setPaint([this, color](cairo_t* cr, double w, double h) {
    auto layout = tk::makeIconLayout(get_pango_context()->gobj(), glyph::caretRight, 11);
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(layout.get(), &lw, &lh);
    cairo_save(cr);
    // Rotates about the centre of the widget: the glyph is first shifted back by half its size,
    // then turned, then moved to the middle, since cairo applies the last transform first. A turn
    // of 0.5 gives 45 degrees.
    cairo_translate(cr, w / 2, h / 2);
    cairo_rotate(cr, turn_ * M_PI / 2);
    cairo_translate(cr, -lw / 2.0, -lh / 2.0);
    tk::setColor(cr, color);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
  });
  const double to = expanded ? 1 : 0;
  if (turn_ == to) return;
  const double start = turn_;
  // The time shrinks with the distance left, which keeps the speed even: from 0.25 to 1 it takes
  // 120 * 0.75 = 90 ms.
  tween_.start(*this, int(std::lround(kQuarterTurnMs * std::abs(to - start))), tk::Curve::linear,
               [this, start, to, turned = std::move(turned)](double t) {
                 turn_ = start + (to - start) * t;
                 // Reported at each step, so a rebuild in the middle of the turn finds the latest
                 // position in the menu's state.
                 if (turned) turned(turn_);
                 queue_draw();
               });
}

// Makes one pass over the alerts and fills three levels of count. With five alerts, one of a kind
// switched off and one of a hidden type of a shown kind, total is 5, the hazard counts add up to 4
// and shown is 3.
AlertTypeCounts countAlertTypes(const std::vector<HvAlert>& inView, const AlertTypeFilter& filter) {
  AlertTypeCounts out;
  out.total = static_cast<int>(inView.size());
  // Indexed by the enum's value, so the kinds must stay within 0 to 3; a fifth kind needs a larger
  // array here.
  std::array<bool, 4> kindShown{};
  for (AlertKind k : filter.shownKinds()) kindShown[static_cast<std::size_t>(k)] = true;
  // These views point into the filter's own strings, so the filter must not change during the
  // count.
  std::unordered_set<std::string_view> hidden(filter.hiddenHazards().begin(), filter.hiddenHazards().end());
  out.byHazard.reserve(hvHazardKeys().size());
  // Alerts in view repeat a few events: each distinct one is classified once (reading an event
  // without its codes runs a pattern over it).
  std::unordered_map<std::string, std::pair<AlertKind, std::string_view>> seen;
  std::string id;
  for (const HvAlert& a : inView) {
    // The separator keeps the three fields apart, so that "ab" with "c" and "a" with "bc" give
    // different ids. A missing code and an empty one give the same id.
    id.assign(a.significance.value_or(""));
    id += '\x1f';
    id += a.phenomena.value_or("");
    id += '\x1f';
    id += a.event;
    auto it = seen.find(id);
    if (it == seen.end()) it = seen.emplace(id, std::pair{hvKindOf(a), hvHazardKeyOf(a)}).first;
    const auto [kind, key] = it->second;
    if (!kindShown[static_cast<std::size_t>(kind)]) continue;
    // Counted before the hidden test, so the row of a hidden type still tells how many alerts it
    // would bring back.
    ++out.byHazard[key];
    if (!hidden.count(key)) ++out.shown;
  }
  return out;
}

// The order of the tests matters: with no kind shown, the sentence says that nothing is drawn
// before any numbers are considered. Otherwise an unrestricted filter gives only the total, and a
// restricted one ends like "Showing 3 of 5 alerts in view."
std::string alertTypeStatus(const AlertTypeFilter& filter, int total, int shown) {
  if (filter.shownKinds().empty()) return filter.summary() + ", so nothing is drawn.";
  if (filter.wide()) {
    return "All " + std::to_string(hvHazardKeys().size()) + " alert types. " + std::to_string(total) + " in view.";
  }
  return filter.summary() + ". Showing " + std::to_string(shown) + " of " + std::to_string(total) + " alerts in view.";
}

// The state is shared into the build function, so open categories survive rebuilds and last as
// long as that function does. The console is held by reference and must outlive the pane.
Gtk::Widget* AlertTypeMenu(RadarConsole& console) {
  auto state = std::make_shared<MenuState>();
  return Gtk::make_managed<PaneView>(console, [&console, state](tk::Rebuild& view) -> Gtk::Widget* {
    const PaneInk ink = PaneInk::of(view);
    AlertTypeFilter& filter = console.typeFilter();
    const AlertTypeCounts counts = countAlertTypes(console.alerts(), filter);
    auto* col = tk::column(0);

    std::vector<Gtk::Widget*> chips;
    for (AlertKind k : kKinds) {
      const auto& shown = filter.shownKinds();
      const bool on = std::find(shown.begin(), shown.end(), k) != shown.end();
      chips.push_back(paneChip(ink, std::string(plural(k)), on, [&filter, k] { filter.toggleKind(k); }, {},
                               "alert-type/kind/" + std::string(EnumNames<AlertKind>::names[static_cast<std::size_t>(k)])));
    }
    col->pack_start(*paneWrap(5, 5, chips), false, false);

    auto* tree = tk::column(0);
    tree->set_margin_top(10);
    for (const auto& c : hvHazardCategories()) tree->pack_start(*category(ink, filter, counts, c, *state, view), false, false);
    col->pack_start(*tree, false, false);

    auto* status = tk::row(8);
    status->set_margin_top(10);
    auto* sentence = paneNote(alertTypeStatus(filter, counts.total, counts.shown), ink.note().withColor(ink.n600()));
    tk::setKey(*sentence, "alert-type/status");
    status->pack_start(*sentence, true, true);
    // Offered only while the filter restricts something, as a reset would otherwise change
    // nothing.
    if (!filter.wide()) {
      const Color link = ink.classic() ? ink.accent200() : ink.palette()->primary;
      auto* button = Gtk::make_managed<tk::Surface>(paneText("Show all", ink.note().withWeight(600).withColor(link)));
      button->setLook({.corners = tk::Corners::all(4), .hoverTint = ink.text().withOpacity(0.06)});
      button->setPadding(tk::Insets::symmetric(4, 2));
      button->set_valign(Gtk::ALIGN_END);
      button->setOnTap([&filter] { filter.reset(); });
      tk::setSemantics(*button, {.key = "alert-type/show-all", .label = "Show all", .role = tk::Role::button});
      status->pack_start(*button, false, false);
    }
    col->pack_start(*status, false, false);
    return col;
  }, [&console] {
    // All the menu shows follows from the filter and the counts of the alerts in view.
    const AlertTypeFilter& filter = console.typeFilter();
    const AlertTypeCounts counts = countAlertTypes(console.alerts(), filter);
    std::string stamp = std::to_string(counts.total) + "/" + std::to_string(counts.shown) + "/";
    // Kinds and hidden hazards are part of the stamp besides the counts, because switching a type
    // with no alerts in view changes its box but not one number.
    for (AlertKind k : filter.shownKinds()) stamp += std::to_string(static_cast<int>(k));
    for (const auto& h : filter.hiddenHazards()) stamp += "/" + h;
    // Walks the key list rather than the unordered map, whose order is unspecified, so equal
    // counts give equal text.
    for (auto key : hvHazardKeys()) stamp += "/" + std::to_string(counts.of(key));
    return stamp;
  });
}

}  // namespace hv
