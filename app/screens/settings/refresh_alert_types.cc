/*
 * Builds the per-type alert settings, grouped under rows that open and close, and the card that
 * sets and tests the warning tone. Widgets are made from the settings as they stand at the call,
 * and taps write straight back to those settings. Apart from the failure note under the tone
 * button, the code here updates no widget after a tap, so a change shows once the host builds the
 * section again. Two things outlast a rebuild: the host's set of open groups, and a static record
 * of how the carets last stood, which lets a new caret turn from the old position.
 */
#include "app/screens/settings/refresh_alert_types.h"

#include <fmt/format.h>
#include <sigc++/adaptors/track_obj.h>

#include <map>
#include <utility>

#include "app/data/alert_sound/alert_sound.h"
#include "app/data/settings/life_safety.h"
#include "app/models/icon_glyphs.h"
#include "app/models/settings/settings_values.h"
#include "app/refresh/controls.h"
#include "app/refresh/settings_kit.h"
#include "app/screens/settings/settings_texts.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

Gtk::Widget* topSpaced(Gtk::Widget* w, int px) {
  w->set_margin_top(px);
  return w;
}
Gtk::Widget* indent(Gtk::Widget* w, int px) {
  w->set_margin_start(px);
  return w;
}

// Counts the group's types and how many are on, in one pass over the whole type list. Three types
// with two on give "3 types · 2 on"; a single type switched off gives "1 type · All off".
std::string groupSummary(const HvSettings& settings, HvAlertGroup g) {
  int n = 0, k = 0;
  for (const auto& t : hvAlertTypes()) {
    if (t.group != g) continue;
    ++n;
    if (settings.prefFor(t.key).on) ++k;
  }
  const std::string count = n == 1 ? "1 type" : fmt::format("{} types", n);
  const std::string on = k == n ? "All on" : k == 0 ? "All off" : fmt::format("{} on", k);
  return count + " \u00b7 " + on;
}

// The caret turns half a turn over 150 ms as its group opens or closes; the section is drawn anew
// on each, so the new caret starts at the turn the group last showed.
void turnCaret(tk::Surface& caret, HvAlertGroup g, bool open) {
  // One record for the whole process, keyed by group and not by widget, so it outlives the carets
  // that are thrown away at each redraw.
  static std::map<HvAlertGroup, bool> shown;
  // The first showing of a group stores `open` and counts it as the earlier state, so nothing
  // turns. Later calls swap in the new state and get the old one back: a group last drawn closed
  // and now open gives before = false and a turn from 0 to G_PI.
  const auto [it, fresh] = shown.try_emplace(g, open);
  const bool before = fresh ? open : std::exchange(it->second, open);
  // The old angle is set before the early return, so an unchanged group gets its resting angle
  // here and a changed one has its starting angle by the first draw.
  caret.setRotation(before ? G_PI : 0);
  if (before == open) return;
  auto* turn = new tk::Tween();
  // The caret's GObject owns the tween and deletes it when its data is cleared, so the tween needs
  // no owner here and does not outlive the caret it turns.
  g_object_set_data_full(G_OBJECT(caret.gobj()), "hv-caret-turn", turn, [](gpointer t) { delete static_cast<tk::Tween*>(t); });
  // The handler has to disconnect itself, but its connection exists only after connect() returns.
  // The shared pointer lets the lambda hold the place where that connection is then stored.
  auto started = std::make_shared<sigc::connection>();
  *started = caret.signal_map().connect([started, turn, &caret, from = before ? G_PI : 0.0, to = open ? G_PI : 0.0] {
    // Dropped at the first map, so hiding and showing the same caret again does not replay the
    // turn.
    started->disconnect();
    turn->start(caret, 150, tk::Curve::easeOut, [&caret, from, to](double t) { caret.setRotation(from + (to - from) * t); });
  });
}

// The summary is worked out once and used both as visible text and in the spoken label, so the two
// agree. The caret glyph points up while the group is closed and is turned to point down while it
// is open.
Gtk::Widget* groupRow(const RefreshPalette& p, const HvSettings& settings, HvAlertGroup g, bool open,
                      std::function<void()> onTap) {
  const Color ink = open ? p.onPrimaryContainer : p.onSurface;
  const std::string summary = groupSummary(settings, g);
  auto* r = tk::row(8);
  auto* texts = tk::column(2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*Gtk::make_managed<tk::Text>(std::string(label(g)), refreshSans(17, 600, 1.25, ink)), false, false);
  auto* s = Gtk::make_managed<tk::Text>(summary, refreshSans(13, 400, 1.3, ink));
  tk::setKey(*s, "refresh-group-summary-" + std::string(enumName(g)));
  texts->pack_start(*s, false, false);
  r->pack_start(*texts, true, true);
  auto* caret = Gtk::make_managed<tk::IconGlyph>(glyph::caretUp, 22, ink, 44);
  auto* caretBox = Gtk::make_managed<tk::Surface>(caret);
  tk::setKey(*caretBox, "refresh-group-caret-" + std::string(enumName(g)));
  turnCaret(*caretBox, g, open);
  r->pack_start(*caretBox, false, false);
  auto* row = Gtk::make_managed<tk::Surface>(r);
  row->setLook({.fill = open ? p.primaryContainer : tk::kTransparent, .corners = tk::Corners::all(24),
                .hoverTint = p.onSurface.withOpacity(0.05)});
  row->setPadding({16, 8, 8, 8});
  row->setMinSize(0, 68);
  row->setOnTap(std::move(onTap));
  tk::Semantics sem{.key = "refresh-group-" + std::string(enumName(g)),
                    .label = std::string(label(g)) + ", " + summary,
                    .role = tk::Role::button};
  sem.expanded = open;
  tk::setSemantics(*row, sem);
  return row;
}

// The on/off row is built whatever the state. The level chips need the type on and offering a
// level; the critical and tone rows need it on and not local. The callbacks run long after this
// returns, so they hold their own copy of the key, and the settings they refer to must outlive the
// block.
Gtk::Widget* typeBlock(const RefreshPalette& p, SettingsConsole& console, const HvAlertType& type) {
  auto& settings = console.settings();
  const std::string key(type.key);
  const auto pref = settings.prefFor(type.key);
  const bool locked = settings.typeLocked(type);
  // A locked type explains the lock in place of its usual blurb, so a current life-safety entry
  // must exist whenever typeLocked() is true.
  const std::string why = locked ? HvLifeSafety::current()->reason : std::string(type.blurb);
  auto* col = tk::column(0);
  col->pack_start(*settingsToggleRow(p, {.title = std::string(type.label),
                                         .value = pref.on,
                                         .onChanged = [&settings, key](bool v) { settings.setType(key, v); },
                                         .locked = locked,
                                         .icon = unsigned(type.icon),
                                         .subtitle = why + " \u00b7 " + console.countLine(type),
                                         .key = "refresh-type-" + key + "/on"}),
                  false, false);
  if (pref.on && type.offersLevel) {
    std::vector<ChipOption<HvAlertLevel>> levels{{HvAlertLevel::warning, "Warnings"},
                                                 {HvAlertLevel::both, "Watches + warnings"}};
    // setType takes its optional values by position: on, level, critical, sound. A control passes
    // nullopt for those ahead of its own, so a change in that order has to be made in the
    // callbacks here too.
    auto* chips = refreshChipGroup<HvAlertLevel>(
        p, levels, pref.level, [&settings, key](const HvAlertLevel& l) { settings.setType(key, std::nullopt, l); });
    col->pack_start(*indent(chips, 54), false, false);
  }
  if (pref.on && !type.isLocal()) {
    // A locked type shows this switch as on even when the stored preference says off.
    col->pack_start(*indent(settingsToggleRow(p, {.title = "Critical",
                                                  .value = locked || pref.critical,
                                                  .onChanged =
                                                      [&settings, key](bool v) {
                                                        settings.setType(key, std::nullopt, std::nullopt, v);
                                                      },
                                                  .locked = locked,
                                                  .subtitle = "Always shown by the phone, even closed and asleep",
                                                  .semanticLabel = "Critical delivery for " + std::string(type.label),
                                                  .key = "refresh-type-" + key + "/critical"}),
                            50),
                    false, false);
    // The general level does not hide or lock the type's own tone switch. The switch keeps showing
    // the stored choice, and the subtitle says that the tone is off for now.
    const bool toneOff = settings.audibleLevel() == HvAudibleLevel::off;
    col->pack_start(*indent(settingsToggleRow(p, {.title = "Warning tone",
                                                  .value = pref.sound,
                                                  .onChanged =
                                                      [&settings, key](bool v) {
                                                        settings.setType(key, std::nullopt, std::nullopt, std::nullopt,
                                                                         v);
                                                      },
                                                  .subtitle = toneOff
                                                                  ? "The warning tone is off for every type right now"
                                                                  : "Plays the loud alarm for this hazard",
                                                  .semanticLabel = "Warning tone for " + std::string(type.label),
                                                  .key = "refresh-type-" + key + "/tone"}),
                            50),
                    false, false);
  }
  auto* block = Gtk::make_managed<tk::Surface>(col);
  block->set_margin_start(12);
  tk::setKey(*block, "refresh-type-" + key);
  return block;
}

}  // namespace

Gtk::Widget* refreshAlertTypesSection(const RefreshPalette& p, SettingsConsole& console,
                                      std::set<HvAlertGroup>& openGroups, std::function<void()> redraw) {
  auto* col = tk::column(0);
  col->pack_start(*refreshNote(p, "Open a group to turn each type on or off, and choose watches, critical delivery and "
                                  "the warning tone for it."),
                  false, false);
  col->pack_start(*tk::gap(0, 12), false, false);
  // This list fixes the order on screen, and a group missing from it would not be drawn. Within a
  // group the types keep the order of hvAlertTypes().
  for (auto g : {HvAlertGroup::lifeThreatening, HvAlertGroup::stormTracking, HvAlertGroup::advanceOnly,
                 HvAlertGroup::conditions}) {
    const bool open = openGroups.count(g) > 0;
    // The callback refers to the host's set, which must therefore outlive the row, but keeps its
    // own copy of `redraw`.
    col->pack_start(*groupRow(p, console.settings(), g, open,
                              [&openGroups, g, redraw] {
                                // erase() returns the number removed: 1 means the group was open
                                // and is now closed, 0 means it was closed and has to be inserted.
                                // The set changes before `redraw`, so the rebuild reads the new
                                // state. `redraw` stays last because it may destroy this row along
                                // with its callback.
                                if (!openGroups.erase(g)) openGroups.insert(g);
                                if (redraw) redraw();
                              }),
                     false, false);
    if (open) {
      col->pack_start(*indent(refreshNote(p, std::string(blurb(g))), 16), false, false);
      for (const auto& t : hvAlertTypes()) {
        if (t.group == g) col->pack_start(*typeBlock(p, console, t), false, false);
      }
    }
    col->pack_start(*tk::gap(0, 2), false, false);
  }
  col->pack_start(*topSpaced(refreshNote(p, kTypesNoteRefreshed), 16), false, false);
  return col;
}

std::set<HvAlertGroup> firstOpenAlertGroups() { return {HvAlertGroup::lifeThreatening}; }

void playWarningToneTest() { playWarningToneTest(nullptr); }

void playWarningToneTest(std::function<void(bool)> done) {
  // The clock and `done` are passed as parameters, not captured. A coroutine copies its parameters
  // into its own frame, whereas captures would live in this temporary lambda, which is gone once
  // the statement ends while the test is still running.
  [](tk::Clock* clock, std::function<void(bool)> done) -> tk::Task<void> {
    auto playing = HvAlertSound::test(*clock);
    const bool played = co_await playing;
    if (done) done(played);
  }(&tk::Clock::system(), std::move(done)).detach("warning tone test");
}

std::function<void()> toneTestShowingWhenUnplayed(Gtk::Widget& note) {
  // Keeps a show_all() on the card from revealing the note along with its neighbours.
  note.set_no_show_all(true);
  note.hide();
  // The note goes with the card: a test that ends after a rebuild reaches nothing.
  sigc::slot<void(bool)> tell = sigc::track_obj(
      [&note](bool played) {
        note.set_visible(!played);
        if (!played) note.show();
      },
      note);
  // The returned function uses the note directly, so it may be called only while the note lives.
  // The answer comes later and goes through `tell`, which sigc++ empties when the note is
  // destroyed.
  return [tell, &note] {
    // Clears the failure of an earlier press, so the note does not stand there while the new test
    // runs.
    note.hide();
    playWarningToneTest([tell](bool played) { tell(played); });
  };
}

Gtk::Widget* refreshWarningTone(const RefreshPalette& p, SettingsConsole& console, std::function<void()> testTone) {
  auto& settings = console.settings();
  const auto level = settings.audibleLevel();
  std::vector<ChipOption<HvAudibleLevel>> levels;
  for (auto l : {HvAudibleLevel::off, HvAudibleLevel::warnings, HvAudibleLevel::watchesToo}) {
    levels.push_back({l, std::string(texts(l).label)});
  }
  auto* col = tk::column(0);
  auto* field = settingsChoiceField<HvAudibleLevel>(p, "Warning tone", "", levels, level,
                                                    [&settings](const HvAudibleLevel& l) { settings.setAudibleLevel(l); });
  tk::setKey(*field, "refresh-tone-level");
  col->pack_start(*field, false, false);
  auto* note = refreshNote(p, std::string(texts(level).description) +
                                  " A loud two-tone alarm, played when a warning arrives while Halvane is running." +
                                  " Choose which hazards sound under Alert types.");
  tk::setKey(*note, "refresh-tone-note");
  col->pack_start(*topSpaced(note, 4), false, false);
  auto* failed = refreshNote(p, kNoTonePlayer);
  // As a live region the note can be announced by a screen reader when it appears, without the
  // focus leaving the button.
  tk::setSemantics(*failed, {.key = "refresh-tone-failed", .label = kNoTonePlayer, .role = tk::Role::liveRegion});
  std::function<void()> onPressed = testTone ? std::move(testTone) : toneTestShowingWhenUnplayed(*failed);
  auto* play = refreshButton(p, {.label = "Play the warning tone",
                                 .onPressed = std::move(onPressed),
                                 .variant = RefreshButtonVariant::outline,
                                 .icon = glyph::play,
                                 .key = "refresh-tone-test"});
  play->set_halign(Gtk::ALIGN_START);
  col->pack_start(*topSpaced(play, 8), false, false);
  col->pack_start(*topSpaced(failed, 8), false, false);
  return col;
}

}  // namespace hv
