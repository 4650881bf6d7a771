/*
 * Turns the console's radar state into rows, chips and notes, and turns taps into calls on the
 * console. RadarSection wraps the lot in a view that runs its build function again on each console
 * notice, so a tap does not edit widgets: it changes the console, and the next build shows the
 * result. Since the widgets are replaced each time, the last selection of the product rows is kept
 * in a map shared between builds, which RadarChoiceRow uses to animate a change. RadarChoiceRow
 * and RadarTilts hold no state of their own, so the site dialog builds with them too.
 */
#include "app/screens/radar_map/panels/radar_section.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/data/level2/level2_feed.h"
#include "app/models/warning_text/text.h"
#include "app/screens/radar_map/panels/pane_parts.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/text.h"
#include "toolkit/kit/paint.h"

namespace hv {
namespace {

// Marks the note about a radar standing in for a silent one, so it stands apart from the muted
// grey of the combined-view note.
constexpr Color kSubstituteAmber{0xFFE79C3C};

// Spacing goes on as widget margins, outside the widget's own padding, so a row's tint and hover
// area do not cover it. The casts drop fractions: 7.9 becomes 7.
void outerSpacing(Gtk::Widget& w, const tk::Insets& o) {
  w.set_margin_start(static_cast<int>(o.left));
  w.set_margin_top(static_cast<int>(o.top));
  w.set_margin_end(static_cast<int>(o.right));
  w.set_margin_bottom(static_cast<int>(o.bottom));
}

Gtk::Widget* checkBox(const PaneInk& ink, bool checked, bool enabled) {
  return paneCheckBox(ink, checked ? TriState::on : TriState::off, 18, enabled);
}

// A section label with an optional muted one-line note beside it.
Gtk::Widget* sectionLabel(const PaneInk& ink, const std::string& label, const std::string& note = {},
                          const std::string& key = {}) {
  auto* line = tk::row(8);
  line->pack_start(*paneText(label, ink.sectionLabel()), false, false);
  // The note takes the rest of the line and may shrink to an ellipsis, so a long note cannot push
  // the pane wider; the label keeps its full width.
  if (!note.empty()) {
    auto* n = paneText(note, ink.note().withColor(ink.n500()), {.ellipsize = true, .shrink = true});
    n->set_valign(Gtk::ALIGN_BASELINE);
    line->pack_start(*n, true, true);
  }
  line->set_margin_top(12);
  line->set_margin_bottom(4);
  if (!key.empty()) tk::setKey(*line, key);
  return line;
}

// The chip is keyed by cut number and not by angle, because a volume can hold several cuts at one
// elevation: two chips may both read "0.5°" and still need different keys.
Gtk::Widget* tiltChip(const PaneInk& ink, const RadarCut& cut, bool selected, std::function<void()> onTap) {
  const std::string label = radarTiltLabel(cut);
  if (!ink.classic()) return paneChip(ink, label, selected, std::move(onTap), {}, "radar/tilt/" + std::to_string(cut.cut));
  // The box chip comes without size or semantics, so both are added here; the refreshed chip above
  // takes its key as an argument instead. The two looks must keep the same key format.
  auto* chip = paneBoxChip(ink, label, selected, ink.accentRow(), std::move(onTap));
  chip->setFixedWidth(44);
  chip->setPadding(tk::Insets::symmetric(0, 4));
  tk::setSemantics(*chip, {.key = "radar/tilt/" + std::to_string(cut.cut),
                           .label = "Elevation " + label,
                           .role = tk::Role::button,
                           .selected = selected});
  return chip;
}

// The cap on radars drawn at once depends on the feed in use. nearbySiteNote makes the same choice
// for its text, so the two have to change together.
int siteLimit(const RadarConsole& console) {
  return console.level2Product() ? RadarConsole::kLevel2SiteLimit : RadarConsole::kTileSiteLimit;
}

// Builds the line naming what is drawn, with a check box for the primary radar, and below it up to
// two notes. Until a primary is known there is no box, since there is no id to toggle.
Gtk::Widget* siteLine(RadarConsole& console, const PaneInk& ink) {
  auto* col = tk::column(0);
  const auto& primary = console.primarySite();
  const auto& companions = console.companionSites();
  const bool combined = !companions.empty();
  std::string beside;
  if (!primary) {
    beside = "Choosing the nearest radar…";
  } else if (combined) {
    // The separator is added only once something is in the string, so KTLX and KINX give "KTLX +
    // KINX" with no leading plus.
    for (const auto& s : console.drawnSites()) beside += (beside.empty() ? "" : " + ") + s.id;
  } else {
    beside = primary->id + " " + primary->name + (console.isChosen(primary->id) ? " (chosen)" : "");
  }
  auto* line = tk::row(8);
  line->pack_start(*paneText(combined ? "Radars" : "Radar", ink.sectionLabel()), false, false);
  auto* note = paneText(beside, ink.note().withColor(ink.n500()), {.ellipsize = true, .shrink = true});
  tk::setKey(*note, "radar/site-line");
  line->pack_start(*note, true, true);
  if (primary) {
    const bool chosen = console.isChosen(primary->id);
    auto* box = Gtk::make_managed<tk::Surface>(checkBox(ink, chosen, true));
    box->setLook({.corners = tk::Corners::all(4), .hoverTint = ink.text().withOpacity(0.06)});
    box->setPadding(tk::Insets::all(3));
    // The id is copied into the handler, as the primary may have changed or been rebuilt away by
    // the time of the tap. The console is held by reference and must outlive the pane.
    box->setOnTap([&console, id = primary->id] { console.toggleSite(id); });
    // Toggling means three different things, and the label says which: an unchosen radar gets
    // drawn, a chosen one among several is removed, and a chosen one on its own gives way to
    // following the map.
    const std::string spoken = !chosen ? "Draw " + primary->id
                               : combined ? "Stop drawing " + primary->id
                                          : "Follow the map instead of " + primary->id;
    tk::setSemantics(*box, {.key = "radar/site-box", .label = spoken, .role = tk::Role::button, .checked = chosen});
    line->pack_start(*box, false, false);
  }
  line->set_margin_top(12);
  col->pack_start(*line, false, false);

  std::vector<std::pair<std::string, Color>> notes;
  if (combined) {
    notes.emplace_back("Live only. The radars in a combined view do not share a time axis, since each finishes a "
                       "volume scan on its own pattern, so there is no loop to play.",
                       ink.n500());
  }
  // Must stay the last note added: the loop below recognises the substitute note by its place at
  // the end.
  if (console.level2Product() && console.skippedNearest()) {
    const auto& s = *console.skippedNearest();
    notes.emplace_back(s.id + " " + s.name + " is not sending data, so this is the next closest radar.",
                       kSubstituteAmber);
  }
  // With both notes, index 0 gets 6 below and the key "radar/combined", and index 1 gets 12 below
  // and "radar/substitute". A single note is also the last one, so its key depends on whether a
  // radar was skipped.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    auto* n = paneNote(notes[i].first, ink.note().withColor(notes[i].second), 4);
    n->set_margin_top(4);
    n->set_margin_bottom(i + 1 == notes.size() ? 12 : 6);
    tk::setKey(*n, i + 1 == notes.size() && console.level2Product() && console.skippedNearest() ? "radar/substitute"
                                                                                               : "radar/combined");
    col->pack_start(*n, false, false);
  }
  return col;
}

// Returns null when there is no primary to measure from or fewer than two radars to list, and the
// caller then adds nothing.
Gtk::Widget* nearbySites(RadarConsole& console, const PaneInk& ink) {
  const auto& primary = console.primarySite();
  if (!primary) return nullptr;
  // With Level II on, the catalogue is asked for radars near the primary that suit Level II, not
  // the tile product still held by the console.
  const RadarProduct& product = console.level2Product() ? RadarProduct::level2() : console.product();
  // Drawn radars go in first, so one lying beyond the five nearest still has a row through which
  // it can be taken out. The nearest are then added unless already listed, so the list can exceed
  // five.
  std::vector<RadarSite> list = console.drawnSites();
  for (const auto& c : console.catalog().nearest(product, 5, primary->lat, primary->lon)) {
    const bool listed = std::any_of(list.begin(), list.end(), [&](const RadarSite& s) { return sameSiteId(s.id, c.id); });
    if (!listed) list.push_back(c);
  }
  if (list.size() < 2) return nullptr;
  const int limit = siteLimit(console);
  auto* col = tk::column(0);
  col->pack_start(*sectionLabel(ink, "Nearby radars", "nearest first, up to " + std::to_string(limit)), false, false);
  const int drawnCount = static_cast<int>(console.drawnSites().size());
  for (const auto& s : list) {
    // Drawn and chosen are separate: a radar on screen through following the map is tinted but its
    // box is empty. A drawn row stays enabled at the limit so that it can be removed; with a limit
    // of 3 and three drawn, the undrawn rows are disabled.
    const bool drawn = console.isDrawn(s.id);
    col->pack_start(*RadarChoiceRow(ink, {.title = s.name,
                                          .note = nearbySiteNote(console, s),
                                          .tag = s.id,
                                          .selected = drawn,
                                          .enabled = drawn || drawnCount < limit,
                                          .onTap = [&console, id = s.id] { console.toggleSite(id); },
                                          .checked = console.isChosen(s.id),
                                          .noteLines = 2,
                                          .key = "radar/nearby/" + s.id}),
                    false, false);
  }
  return col;
}

}  // namespace

// The tests are for presence, not size, so a given elevation of 0.0 is used and does not fall
// through to the mean. A cut with neither sorts as 0 and reads "0.0°".
double radarTiltAngle(const RadarCut& c) { return c.elevation ? *c.elevation : c.meanElevation ? *c.meanElevation : 0.0; }

std::string radarTiltLabel(const RadarCut& c) {
  const double angle = radarTiltAngle(c);
  // Rounding to one decimal can make close cuts look alike: 0.48 and 0.53 both give "0.5°".
  return fmt::format("{:.1f}°", angle);
}

// The first matching case wins, so the order counts: the two plain "Drawn" texts are reached only
// by chosen radars, and the limit text only by undrawn ones that cannot be added.
std::string nearbySiteNote(const RadarConsole& console, const RadarSite& site) {
  std::string out = site.state.empty() ? "" : site.state + ". ";
  const bool drawn = console.isDrawn(site.id), chosen = console.isChosen(site.id);
  if (drawn && !chosen) return out + "On screen, chosen by following the map.";
  if (drawn && console.combining()) return out + "Drawn. Press it again to remove it.";
  if (drawn) return out + "Drawn. Press it again to follow the map.";
  // The row's enabled flag is worked out in nearbySites from a count, while the text asks
  // canToggleSite. The two need to agree, or an enabled row would speak of the limit.
  if (console.canToggleSite(site.id)) return out + "Press to draw this radar too.";
  const bool level2 = static_cast<bool>(console.level2Product());
  out += std::to_string(level2 ? RadarConsole::kLevel2SiteLimit : RadarConsole::kTileSiteLimit) +
         " radars at once is the limit.";
  if (level2) out += " Each Level II radar is a live volume being decoded here.";
  return out + " Take one out to add this.";
}

Gtk::Widget* RadarChoiceRow(const PaneInk& ink, const RadarChoice& c) {
  const bool on = c.selected;
  // Disabled is tested before selected, so a row that is both gets the muted title.
  const Color titleColour = !c.enabled ? ink.n600() : on ? ink.accent() : ink.text();
  // The bar is added even when unselected, just transparent, so the texts do not move sideways
  // when the selection changes. A radius of 1.5 on a width of 3 rounds its ends fully.
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{3, 26}, [accent = on ? ink.accent() : tk::kTransparent](
                                                                  cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(1.5), accent);
  });
  bar->set_valign(Gtk::ALIGN_CENTER);

  auto* texts = tk::column(2);
  tk::TextStyle title = HvText::control();
  title.families = {ink.heading()};
  title.size = 14;
  title.weight = 500;
  title.color = titleColour;
  texts->pack_start(*paneText(c.title, title, {.ellipsize = true, .shrink = true}), false, false);
  if (!c.note.empty()) {
    texts->pack_start(*paneNote(c.note, ink.note().withColor(c.enabled ? ink.n400() : ink.n600()), c.noteLines), false,
                      false);
  }

  auto* line = tk::row(10);
  line->pack_start(*bar, false, false);
  line->pack_start(*texts, true, true);
  if (!c.tag.empty()) {
    auto* tag = paneText(c.tag, HvText::mono({.size = 14, .color = c.enabled ? ink.n400() : ink.n600()}));
    tag->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*tag, false, false);
  }
  if (c.checked) line->pack_start(*checkBox(ink, *c.checked, c.enabled), false, false);

  auto* row = Gtk::make_managed<tk::Surface>(line);
  const tk::SurfaceLook look{.fill = on ? ink.accentRow() : tk::kTransparent,
                             .corners = tk::Corners::all(6),
                             .hoverTint = ink.text().withOpacity(0.06)};
  // A new widget has no earlier look to animate from, so it is given the old fill first and moves
  // to the new one when mapped. Without a previous state, or with the same one, the final look is
  // set directly.
  if (c.wasSelected && *c.wasSelected != on) {
    tk::SurfaceLook before = look;
    before.fill = *c.wasSelected ? ink.accentRow() : tk::kTransparent;
    row->setLook(before, false);
    row->signal_map().connect([row, look] { row->setLook(look, true); });
  } else {
    row->setLook(look);
  }
  row->setPadding({0, 7, 10, 7});
  // A disabled row gets no handler at all. An enabled one given none gets an empty function, so a
  // tap has something to call.
  if (c.enabled) row->setOnTap(c.onTap ? c.onTap : [] {});
  tk::Semantics s{.key = c.key, .label = c.title, .hint = c.note, .role = tk::Role::button, .enabled = c.enabled};
  // A row with a check box announces checked and the others announce selected, so a row has one
  // state to speak and not two.
  if (c.checked) s.checked = *c.checked;
  else s.selected = on;
  tk::setSemantics(*row, s);
  outerSpacing(*row, c.outer);
  return row;
}

Gtk::Widget* RadarTilts(RadarConsole& console, const PaneInk& ink, tk::Insets outer) {
  std::vector<RadarCut> cuts = console.level2Cuts();
  // The volume lists its cuts in the order it scans them, which revisits low tilts; a row of
  // chips reads upward.
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const RadarCut& a, const RadarCut& b) { return radarTiltAngle(a) < radarTiltAngle(b); });
  auto* col = tk::column(0);
  col->pack_start(*sectionLabel(ink, "Tilt",
                                cuts.empty() ? "Waiting for the volume to say which cuts it has"
                                             : std::to_string(cuts.size()) + " in this volume",
                                "radar/tilt-head"),
                  false, false);
  if (!cuts.empty()) {
    const int chosen = console.level2Product() ? console.level2Product()->cut : -1;
    std::vector<Gtk::Widget*> chips;
    for (const auto& cut : cuts) {
      // The cut number is copied, since the sorted list is gone once this function returns. A tap
      // handler cannot wait for the tilt to change, so the task is detached to run on by itself.
      chips.push_back(tiltChip(ink, cut, cut.cut == chosen, [&console, n = cut.cut] {
        auto moving = console.setLevel2Tilt(n);
        std::move(moving).detach("level 2 tilt");
      }));
    }
    col->pack_start(*paneWrap(5, 5, chips), false, false);
  }
  outerSpacing(*col, outer);
  return col;
}

Gtk::Widget* RadarSection(RadarConsole& console, tk::Insets outer) {
  // What each row showed at the last build, so that a change of selection animates.
  auto shown = std::make_shared<std::map<std::string, bool>>();
  // No stamp is passed, so no notice is skipped. The build function outlives this call, which is
  // why it holds the map through a shared pointer.
  auto* view = Gtk::make_managed<PaneView>(console, [&console, shown](tk::Rebuild& view) -> Gtk::Widget* {
    const PaneInk ink = PaneInk::of(view);
    // Returns what the row showed last time and records what it shows now, so it must be called
    // once per key in a build: a second call would get the new value back and lose the animation.
    // On the first build it returns nothing.
    auto was = [shown](const std::string& key, bool now) {
      auto it = shown->find(key);
      std::optional<bool> before = it == shown->end() ? std::nullopt : std::optional<bool>(it->second);
      (*shown)[key] = now;
      return before;
    };
    auto* col = tk::column(0);
    const bool radarOn = console.radarOn();
    const auto& level2 = console.level2Product();

    col->pack_start(*sectionLabel(ink, "Mosaic and single radar"), false, false);
    col->pack_start(*RadarChoiceRow(ink, {.title = "Off",
                                          .note = "No radar underlay, so the alert polygons read cleanly.",
                                          .selected = !radarOn,
                                          .onTap = [&console] {
                                            // The console offers a toggle, so the check keeps a
                                            // tap on "Off" from switching the radar on when it is
                                            // already off.
                                            if (console.radarOn()) console.toggleRadar();
                                          },
                                          .key = "radar/off",
                                          .wasSelected = was("radar/off", !radarOn)}),
                    false, false);
    for (const auto& p : console.catalog().products) {
      // A mosaic and a single-radar product may share a slug: the shape tells them apart.
      const bool selected = radarOn && !level2 && p.slug == console.productSlug() && p.shape == console.product().shape;
      // The prefix keeps a mosaic and a site product with one slug apart, both as widget keys and
      // as entries in the map of last selections.
      const std::string key = (p.isSite() ? "radar/site-product/" : "radar/product/") + p.slug;
      col->pack_start(*RadarChoiceRow(ink, {.title = p.label,
                                            .note = p.note,
                                            .tag = wt::upper(p.slug),
                                            .selected = selected,
                                            .onTap = [&console, p] { console.setProduct(p); },
                                            .key = key,
                                            .wasSelected = was(key, selected)}),
                      false, false);
    }

    // True when no block is reported. Otherwise the Level II rows stay visible but disabled, with
    // the reason beside the label.
    const bool signedIn = level2BlockOf(console.level2Access()) == Level2Block::none;
    col->pack_start(*sectionLabel(ink, "Level II", signedIn ? "" : "Sign in to use Level II", "radar/level2-head"),
                    false, false);
    for (const auto& p : Level2Product::all()) {
      // Only the moment is compared, so the row stays selected whichever tilt is picked.
      const bool selected = radarOn && level2 && level2->moment == p.moment;
      col->pack_start(*RadarChoiceRow(ink, {.title = p.label,
                                            .note = p.note,
                                            .tag = p.moment,
                                            .selected = selected,
                                            .enabled = signedIn,
                                            .onTap =
                                                [&console, p] {
                                                  auto choosing = console.setLevel2Product(p);
                                                  std::move(choosing).detach("level 2 product");
                                                },
                                            .key = "radar/level2/" + p.moment,
                                            .wasSelected = was("radar/level2/" + p.moment, selected)}),
                      false, false);
    }
    if (level2) col->pack_start(*RadarTilts(console, ink), false, false);
    // A mosaic is not tied to a radar, so the site line and nearby list appear for site products
    // and Level II alone.
    if (console.product().isSite() || level2) {
      col->pack_start(*siteLine(console, ink), false, false);
      if (auto* nearby = nearbySites(console, ink)) col->pack_start(*nearby, false, false);
    }
    return col;
  });
  outerSpacing(*view, outer);
  return view;
}

}  // namespace hv
