// The classic look's settings sections: alert types and the warning tone, delivery and the
// place alert card, units with the Level II GPU card, the account and the about section.
#include <fmt/format.h>
#include <gtkmm/scrolledwindow.h>

#include "app/data/account_deleter/account_deleter.h"
#include "app/data/api/api.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "app/data/settings/life_safety.h"
#include "app/models/icon_glyphs.h"
#include "app/screens/settings/appearance_screen.h"
#include "app/screens/settings/classic_sections.h"
#include "app/screens/settings/delete_account_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/settings_texts.h"
#include "app/screens/settings/sign_in_screen.h"
#include "app/screens/settings/refresh_alert_types.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/screens/settings/update_row.h"
#include "app/screens/spotter/profile/spotter_profile_screen.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/settings/settings_controls.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

namespace {

using tk::Insets;

// A place's alert level: off, basic, advance.
const Color kSelectedRed{0xFFF04A46};

// Picks the glyph for an alert level. The place card uses it in three spots: the picker segments,
// the note line and the muted-types line, so a change here shows in them together. The switch has
// no default, which lets the compiler warn when a new level is added without a case; the return
// after it covers a value outside the named levels.
unsigned modeIcon(HvLocationMode m) {
  switch (m) {
    case HvLocationMode::off: return glyph::bellOff;
    case HvLocationMode::basic: return glyph::bell;
    case HvLocationMode::advance: return glyph::bellRinging;
  }
  return glyph::bell;
}

// Makes a managed text widget, so the container it is packed into owns it and nothing here deletes
// it. Fill alignment gives it the whole width it is allotted, and with `wrap` on, long notes break
// to that width rather than to their natural one.
tk::Text* text(const std::string& s, tk::TextStyle st, bool wrap = true) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(st), tk::TextOptions{.wrap = wrap});
  t->set_halign(Gtk::ALIGN_FILL);
  return t;
}
// For titles and names that must not add height to a row: the text stays on one line and is
// allowed to shrink and to end in an ellipsis. Use `text` instead where the full wording has to
// stay readable.
tk::Text* oneLine(const std::string& s, tk::TextStyle st) {
  return Gtk::make_managed<tk::Text>(s, std::move(st), tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true});
}
tk::TextStyle title15() { return HvText::rowTitle().withSize(15); }
// The style for secondary text in these sections. The default line height of 1.35 suits short
// notes; callers with longer prose pass more, such as 1.45 for place notes or 1.5 for the head of
// the mutes sheet.
tk::TextStyle note14(double lh = 1.35) { return HvText::note().withSize(14).withLineHeight(lh); }
// Stacks widgets from top to bottom at their natural height, none of them expanding. The pointers
// are dereferenced as they are packed, so neither `first` nor an entry of `rest` may be null. The
// typed Gtk::Box return lets callers go on packing into the result.
Gtk::Box* column(Gtk::Widget* first, int gap, std::initializer_list<Gtk::Widget*> rest = {}) {
  auto* c = tk::column(gap);
  c->pack_start(*first, false, false);
  for (auto* w : rest) c->pack_start(*w, false, false);
  return c;
}
// The same stacking as `column`, for a list put together at run time. An empty list is fine and
// gives an empty column; a null entry is not, because each one is dereferenced.
Gtk::Box* blocks(const std::vector<Gtk::Widget*>& items, int gap) {
  auto* c = tk::column(gap);
  for (auto* w : items) c->pack_start(*w, false, false);
  return c;
}
// Turns a group's tint name into a colour through HvColors at the moment of the call. Widgets
// built with the result hold a plain colour value, so they have to be built again to pick up a
// different palette.
Color tintColor(HvAlertGroup g) {
  switch (tint(g)) {
    case HvGroupTint::warningInk: return HvColors::palette().warningInk;
    case HvGroupTint::accent300: return HvColors::accent300();
    case HvGroupTint::neutral400: return HvColors::neutral400();
  }
  return HvColors::neutral400();
}
// Opens a page on the navigator found from `from`. The lookup happens at the time of the call, so
// tap handlers can be made before their widgets are placed in a window. With no navigator found,
// nothing is pushed.
void push(Gtk::Widget& from, Gtk::Widget* page) {
  if (auto* nav = tk::Navigator::of(from)) nav->push(page);
}

// ---- Alert types ----

Gtk::Widget* warningToneCard(SettingsConsole& console, bool compact, const SettingsScreenParts& parts) {
  // The handlers below keep a reference to these settings, so the console that hands them out has
  // to outlive the card.
  auto& settings = console.settings();
  // Read once, so the selected segment, the siren colour and the first sentence of the note
  // describe the same level. They are fixed at build time; a later change shows when the card is
  // built again.
  const auto level = settings.audibleLevel();
  std::vector<HvSegment<HvAudibleLevel>> segments;
  for (auto l : {HvAudibleLevel::off, HvAudibleLevel::warnings, HvAudibleLevel::watchesToo}) {
    segments.push_back({l, std::string(texts(l).label)});
  }
  auto* segmented = hvSegmented<HvAudibleLevel>(
      segments, level, [&settings](const HvAudibleLevel& l) { settings.setAudibleLevel(l); },
      {.expand = compact, .key = "settings-audible-level"});
  // The failure line is made before the test button because the default test action takes this
  // widget to report through. As a live region, a change in it is announced by screen readers
  // without the focus moving there.
  auto* failed = text(kNoTonePlayer, note14(1.4).withColor(HvColors::palette().warningInk));
  tk::setSemantics(*failed, {.key = "settings-tone-failed", .label = kNoTonePlayer, .role = tk::Role::liveRegion});
  failed->set_margin_top(6);
  // A test action supplied in `parts` replaces the default completely, and then nothing here
  // connects it to the `failed` line.
  auto test = parts.testTone ? parts.testTone : toneTestShowingWhenUnplayed(*failed);
  auto* testButton = hvIconToggle({.icon = glyph::play, .semanticLabel = "Play the warning tone", .onTap = test,
                                   .label = "Test", .key = "settings-tone-test"});
  auto* head = tk::row(8);
  head->pack_start(*Gtk::make_managed<tk::IconGlyph>(
                       glyph::siren, 16, level != HvAudibleLevel::off ? HvColors::palette().warningInk : HvColors::neutral700()),
                   false, false);
  head->pack_start(*oneLine("Warning Tone", title15()), true, true);
  auto* col = tk::column(0);
  // The segmented control is packed in one of two places: inside the head row when wide, or under
  // it at full width when compact. The two conditions are opposites, so the widget gets exactly
  // one parent, which GTK requires.
  if (!compact) head->pack_start(*segmented, false, false);
  head->pack_start(*testButton, false, false);
  col->pack_start(*head, false, false);
  if (compact) {
    segmented->set_margin_top(9);
    col->pack_start(*segmented, false, false);
  }
  // The level's own description comes first, so the opening words change with the chosen level
  // while the rest of the note stays the same.
  auto* note = text(std::string(texts(level).description) +
                        " A loud two-tone alarm, played when a warning arrives while Halvane is running." +
                        " Mark which hazards sound with the siren on each row below.",
                    note14(1.4));
  note->set_margin_top(8);
  tk::setKey(*note, "settings-tone-note");
  col->pack_start(*note, false, false);
  col->pack_start(*failed, false, false);
  return hvSettingsWell(col, Insets::all(compact ? 13 : 15));
}

Gtk::Widget* typeRow(SettingsConsole& console, const HvAlertType& type, bool compact) {
  // One alert type's row: icon, title with its explanation, the switch, and whichever level,
  // critical and siren controls the type takes. The optional controls are gathered first and laid
  // out afterwards, so both widths share the same set.
  auto& settings = console.settings();
  // An owned copy of the key, since the handlers below capture it and run long after this function
  // has returned.
  const std::string key(type.key);
  // The whole row is drawn from this one preference. Its handlers write to the settings and do not
  // touch the widgets, so a new state appears when the row is built again.
  const auto pref = settings.prefFor(type.key);
  const bool locked = settings.typeLocked(type);
  const bool on = pref.on;
  const Color tintC = tintColor(type.group);
  const bool toneOff = settings.audibleLevel() == HvAudibleLevel::off;

  // This local shares its name with the `glyph` namespace. Uses such as `glyph::siren` further
  // down still work, because a name before `::` is looked up among namespaces and types and passes
  // over variables.
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(unsigned(type.icon), 18, on ? tintC : HvColors::neutral700(), 20);
  glyph->set_valign(Gtk::ALIGN_START);
  // A locked type explains why it cannot be switched off in place of its usual blurb. The count
  // line follows in either case.
  const std::string why = locked ? HvLifeSafety::current()->reason : std::string(type.blurb);
  auto* titles = column(oneLine(std::string(type.label), title15().withColor(on ? HvColors::text() : HvColors::neutral500())),
                        2, {text(why + " \u00b7 " + console.countLine(type), HvText::note().withSize(14).withLineHeight(1.3))});
  // The handler stays empty for a locked type, so the toggle is given no callback and the row has
  // no way to write an off state.
  std::function<void(bool)> change;
  if (!locked) change = [&settings, key](bool v) { settings.setType(key, v); };
  auto* toggle = hvToggle({.value = on, .onChanged = change, .label = std::string(type.label),
                           .width = compact ? 44.0 : 34.0, .height = compact ? 26.0 : 20.0,
                           .key = "settings-type-" + key});
  toggle->set_valign(Gtk::ALIGN_CENTER);

  std::vector<Gtk::Widget*> controls;
  if (type.offersLevel) {
    std::vector<HvSegment<HvAlertLevel>> segs{
        {HvAlertLevel::warning, "Warnings", std::nullopt, std::string("Warnings")},
        {HvAlertLevel::both, compact ? "Watches too" : "Watches + warnings", std::nullopt, std::string("Watches too")}};
    // The level picker goes in first, and the compact layout relies on that: it stretches index 0
    // when the type offers a level. Its callback passes nullopt in the on/off position and sends
    // just the level, and it is disabled while the type is off.
    controls.push_back(hvSegmented<HvAlertLevel>(
        segs, pref.level, [&settings, key](const HvAlertLevel& l) { settings.setType(key, std::nullopt, l); },
        {.height = 28, .expand = compact, .enabled = on, .key = "settings-level-" + key}));
  }
  // Local types get neither a critical nor a siren control. One that offers no level either ends
  // up with an empty `controls` list, which both layouts below allow for.
  if (!type.isLocal()) {
    const double size = compact ? 30 : 26;
    std::function<void()> critical;
    // The handler captures the value shown now and sends its opposite: a row drawn with critical
    // false sends true. The flag is the fourth argument, so the on and level positions before it
    // are filled with nullopt. A type that is off or locked gets no handler.
    if (on && !locked) critical = [&settings, key, c = pref.critical] { settings.setType(key, std::nullopt, std::nullopt, !c); };
    // A locked type is drawn as selected whatever its stored preference says, which matches its
    // missing tap handler: the mark is shown as on and cannot be turned off here.
    auto* crit = hvIconToggle({.icon = glyph::warningCircle, .semanticLabel = "Critical: always shown by the phone",
                               .selected = locked || pref.critical, .onTap = critical,
                               .selectedColor = HvColors::palette().warningInk,
                               .selectedBorder = kSelectedRed.withAlpha(128), .selectedFill = kSelectedRed.withAlpha(36),
                               .size = size, .label = compact ? "Critical" : "", .key = "settings-critical-" + key});
    if (!on) crit->set_opacity(0.35);
    controls.push_back(crit);
    std::function<void()> sound;
    // Unlike critical, the siren can be changed on a locked type; being switched on is the one
    // condition. The flag is the fifth argument, sent as the opposite of the value captured when
    // the row was drawn.
    if (on) sound = [&settings, key, s = pref.sound] { settings.setType(key, std::nullopt, std::nullopt, std::nullopt, !s); };
    auto* siren = hvIconToggle({.icon = glyph::siren, .semanticLabel = "Warning tone: plays a loud alarm for this hazard",
                                .selected = pref.sound, .onTap = sound, .selectedColor = HvColors::palette().warningInk,
                                .selectedBorder = kSelectedRed.withAlpha(128), .selectedFill = kSelectedRed.withAlpha(36),
                                .size = size, .key = "settings-siren-" + key});
    // The siren is dimmed when the type is off and also when the tone is off for the whole app. In
    // the second case it can still be tapped, so hazards can be marked before the tone is turned
    // on.
    if (!on || toneOff) siren->set_opacity(0.35);
    controls.push_back(siren);
  }

  Gtk::Widget* content = nullptr;
  // Compact rows take two lines: icon, titles and switch above, the other controls below. Wide
  // rows keep everything on one line. Each branch packs the same widgets, and just one of the
  // branches runs.
  if (compact) {
    auto* first = tk::row(0);
    first->pack_start(*glyph, false, false);
    first->pack_start(*tk::gap(11, 0), false, false);
    first->pack_start(*titles, true, true);
    first->pack_start(*tk::gap(10, 0), false, false);
    first->pack_start(*toggle, false, false);
    auto* col = column(first, 0);
    // Without this test, a type that has no controls would still carry the nine pixels of margin
    // above an empty second line.
    if (!controls.empty()) {
      auto* second = tk::row(5);
      second->set_margin_top(9);
      for (std::size_t i = 0; i < controls.size(); ++i) {
        // With a level picker the list is picker, critical, siren: index 0 expands into the spare
        // width and the others keep their natural size. Without a picker no index passes the test,
        // and the whole line is moved to the right end instead.
        second->pack_start(*controls[i], i == 0 && type.offersLevel, i == 0 && type.offersLevel);
      }
      if (!type.offersLevel) second->set_halign(Gtk::ALIGN_END);
      col->pack_start(*second, false, false);
    }
    content = col;
  } else {
    auto* r = tk::row(0);
    r->pack_start(*glyph, false, false);
    r->pack_start(*tk::gap(13, 0), false, false);
    r->pack_start(*titles, true, true);
    r->pack_start(*tk::gap(13, 0), false, false);
    auto* box = tk::row(6);
    box->set_halign(Gtk::ALIGN_END);
    box->set_valign(Gtk::ALIGN_CENTER);
    for (auto* c : controls) box->pack_start(*c, false, false);
    auto* boxSurface = Gtk::make_managed<tk::Surface>(box);
    // The width is fixed whether the box holds three controls, two or none. That keeps the space
    // before the switch the same from row to row, so titles end and controls begin at matching
    // positions down the list.
    boxSurface->setFixedWidth(276);
    r->pack_start(*boxSurface, false, false);
    r->pack_start(*tk::gap(13, 0), false, false);
    r->pack_start(*toggle, false, false);
    content = r;
  }
  auto* row = Gtk::make_managed<tk::Surface>(content);
  // The fill depends on whether the type is on, so the row's background changes along with its
  // icon and title colours.
  row->setLook({.fill = hvRowFill(on)});
  row->setPadding({compact ? 13.0 : 14.0, 12, compact ? 13.0 : 14.0, 12});
  tk::setKey(*row, "settings-type-row-" + key);
  return row;
}

Gtk::Widget* alertTypesSection(SettingsConsole& console, bool compact, const SettingsScreenParts& parts) {
  // Starts with the tone card, then adds one heading and group per alert group, and ends with the
  // note.
  std::vector<Gtk::Widget*> items{warningToneCard(console, compact, parts)};
  // This list sets both the order of the groups and which ones appear. A type whose group is not
  // named here is left out of the page, so a new group has to be added to it as well.
  for (auto g : {HvAlertGroup::lifeThreatening, HvAlertGroup::stormTracking, HvAlertGroup::advanceOnly,
                 HvAlertGroup::conditions}) {
    std::vector<Gtk::Widget*> rows;
    // The table is walked once per group and filtered, so types keep their table order within a
    // group and do not have to be stored next to each other.
    for (const auto& t : hvAlertTypes()) {
      if (t.group == g) rows.push_back(typeRow(console, t, compact));
    }
    items.push_back(column(hvSettingsHeading(std::string(label(g)), std::string(blurb(g)), tintColor(g), compact), 9,
                           {hvSettingsGroup(rows)}));
  }
  items.push_back(hvSettingsNote(kTypesNoteClassic, compact ? 520 : 640));
  return blocks(items, compact ? 18 : 20);
}

// ---- Delivery ----

std::vector<HvSegment<HvLocationMode>> modeSegments(bool glyphs) {
  // The choices shared by the default picker and the place cards, so both offer off, basic and
  // advance in the same order. Place cards ask for glyphs, the default picker does not.
  std::vector<HvSegment<HvLocationMode>> out;
  for (auto m : {HvLocationMode::off, HvLocationMode::basic, HvLocationMode::advance}) {
    // The explicit std::optional is needed because the two arms of the conditional, an unsigned
    // and nullopt, have no common type. A segment without a glyph holds an absent value and not a
    // glyph numbered zero.
    out.push_back({m, std::string(texts(m).shortLabel), glyphs ? std::optional<unsigned>(modeIcon(m)) : std::nullopt});
  }
  return out;
}

Gtk::Widget* trackingTypeRow(SettingsConsole& console, bool compact) {
  // This picker reads and writes the default mode. The pickers on place cards go through `modeFor`
  // and `setMode` with a place id, so the two kinds of choice take separate paths into the
  // settings.
  auto& settings = console.settings();
  auto* head = tk::row(8);
  head->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::mapPin, 16, HvColors::accent300()), false, false);
  head->pack_start(*oneLine("Type Of Tracking", title15()), true, true);
  head->pack_start(*hvSegmented<HvLocationMode>(modeSegments(false), settings.defaultMode(),
                                                [&settings](const HvLocationMode& m) { settings.setDefaultMode(m); },
                                                {.key = "settings-default-mode"}),
                   false, false);
  auto* note = text("Basic is a single GPS point. Advance uses two to track bearing and speed. This is how we issue "
                    "alerts to your location, and the choice of fidelity is yours.",
                    note14(1.4));
  note->set_margin_top(8);
  return hvSettingsWell(column(head, 0, {note}), Insets::all(compact ? 13 : 15));
}

// Declared ahead because the place card opens this sheet, while the sheet's definition needs
// helpers that come later. The unnamed namespace is reopened below, and within one source file
// that is the same namespace, so declaration and definition match.
Gtk::Widget* mutesSheet(SettingsConsole& console, const SavedLocation& place);

}  // namespace

Gtk::Widget* placeAlertCard(SettingsConsole& console, const SavedLocation& place, bool compact, bool showName,
                            std::shared_ptr<PlaceRequests> requests) {
  // Builds one place's card: a coloured bar beside a card holding the level picker, its
  // explanation, the muted types and any extra notification sections. `showName` is for lists of
  // places; without it the header reads "Alert level" and leaves the place's name out.
  auto& settings = console.settings();
  const auto mode = settings.modeFor(place.id);
  // The picker's handler captures this id by value, so it does not depend on the `place` reference
  // after the card has been built.
  const HvPlaceId id = place.id;
  const Color noteTint = mode == HvLocationMode::advance ? HvColors::accent200()
                         : mode == HvLocationMode::basic ? HvColors::neutral400()
                                                         : HvColors::neutral600();
  auto* control = hvSegmented<HvLocationMode>(
      modeSegments(true), mode, [&settings, id](const HvLocationMode& m) { settings.setMode(id, m); },
      {.height = compact ? 38.0 : 30.0, .iconSize = compact ? 14.0 : 13.0, .gap = compact ? 4.0 : 3.0, .expand = compact,
       .stacked = compact, .key = "settings-place-mode-" + std::to_string(id)});

  auto* header = tk::row(7);
  if (showName) {
    // The device's own position has a reserved id, and the map pin tells it apart from saved
    // places.
    if (id == SavedLocation::deviceId) {
      header->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::mapPin, 13, HvColors::accent300()), false, false);
    }
    header->pack_start(*oneLine(place.name, title15()), false, true);
    if (place.primary) header->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::star, 11, HvColors::accent300()), false, false);
    // When wide, the longer display name shares the header line with the name. When compact, it
    // goes on a line of its own further down, since both would have to squeeze into a narrow
    // header.
    if (!compact && !place.displayName.empty()) {
      auto* dn = oneLine(place.displayName, note14());
      dn->set_margin_start(1);
      header->pack_start(*dn, false, true);
    }
  } else {
    header->pack_start(*oneLine("Alert level", title15()), false, false);
  }

  auto* noteLine = tk::row(6);
  noteLine->pack_start(*Gtk::make_managed<tk::IconGlyph>(modeIcon(mode), 12, noteTint), false, false);
  auto* noteText = text(console.modeNote(place), note14(1.45).withColor(noteTint));
  tk::setKey(*noteText, "settings-place-note-" + std::to_string(id));
  noteLine->pack_start(*noteText, true, true);

  // Muted types, in table order.
  std::vector<std::string> muted;
  for (const auto& t : hvAlertTypes()) {
    // Types that are locked or carry no codes are passed over, as they are in the sheet this line
    // opens.
    if (settings.typeLocked(t) || t.codes.empty()) continue;
    std::vector<std::string> codes(t.codes.begin(), t.codes.end());
    // The locked codes are taken out of the type's list, and when nothing remains there is nothing
    // that could be muted here. A type with two codes of which one is locked still counts, on
    // account of the other.
    if (HvLifeSafety::current()->withoutLocked(codes).empty()) continue;
    if (settings.typeMutedAt(id, t)) muted.push_back(std::string(t.label));
  }
  // The labels are joined in the order they were collected: with A and B muted the line reads
  // "Never here: A, B". The same string serves as the accessible label, so a label cut short on
  // screen is still read out in full.
  const std::string mutesText =
      muted.empty() ? "Never here: nothing muted" : fmt::format("Never here: {}", fmt::join(muted, ", "));
  auto* mutes = tk::row(6);
  // Borrows two of the level glyphs: the plain bell of basic when nothing is muted, and the
  // crossed-out bell of off when something is. The place's own level plays no part in this choice.
  mutes->pack_start(*Gtk::make_managed<tk::IconGlyph>(modeIcon(muted.empty() ? HvLocationMode::basic : HvLocationMode::off),
                                                      12, muted.empty() ? HvColors::neutral600() : HvColors::accent300()),
                    false, false);
  auto* mt = oneLine(mutesText, note14().withColor(muted.empty() ? HvColors::neutral600() : HvColors::accent200()));
  mutes->pack_start(*mt, false, true);
  mutes->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::caretRight, 11, HvColors::neutral600()), false, false);
  auto* mutesTap = Gtk::make_managed<tk::Surface>(mutes);
  mutesTap->setLook({.corners = tk::Corners::all(6), .hoverTint = HvColors::text().withOpacity(0.05)});
  // The place is captured by value because the card can be built from a short-lived object: the
  // delivery section passes one held in a local variable that is gone by the time of the tap. The
  // console is held by reference and must outlive the card.
  mutesTap->setOnTap([&console, place, mutesTap] {
    // The overlay is looked up on tap, since the surface has no parent yet while the card is being
    // built. With no overlay above it, the tap does nothing.
    if (auto* overlay = tk::OverlayHost::of(*mutesTap)) {
      overlay->showSheet(mutesSheet(console, place), {});
    }
  });
  tk::setSemantics(*mutesTap, {.key = "settings-place-mutes-" + std::to_string(id), .label = mutesText,
                               .role = tk::Role::button});

  auto* col = tk::column(0);
  // The two layouts differ in content as well as shape. Compact shows the level's lead time beside
  // the name and puts the picker at full width under it; wide has the picker at the side and a
  // line of place details in place of the lead time.
  if (compact) {
    auto* top = tk::row(10);
    auto* left = column(header, 3);
    if (showName && !place.displayName.empty()) left->pack_start(*oneLine(place.displayName, note14().withColor(HvColors::neutral500())), false, false);
    top->pack_start(*left, true, true);
    top->pack_start(*Gtk::make_managed<tk::Text>(std::string(texts(mode).leadTime), HvText::mono({.size = 14, .letterSpacing = 0})), false,
                    false);
    col->pack_start(*top, false, false);
    auto* well = placePickerWell(control);
    well->set_margin_top(11);
    col->pack_start(*well, false, false);
    noteLine->set_margin_top(11);
    col->pack_start(*noteLine, false, false);
    mutesTap->set_margin_top(2);
    col->pack_start(*mutesTap, false, false);
  } else {
    auto* r = tk::row(14);
    auto* left = column(header, 5, {noteLine});
    // This details line exists in the wide layout alone, so code that looks for its key finds
    // nothing when the card is compact.
    auto* meta = text(console.placeMeta(place), HvText::rowMeta().withLineHeight(1.3));
    tk::setKey(*meta, "settings-place-meta-" + std::to_string(id));
    meta->set_margin_top(4);
    left->pack_start(*meta, false, false);
    mutesTap->set_margin_top(2);
    left->pack_start(*mutesTap, false, false);
    r->pack_start(*left, true, true);
    auto* well = placePickerWell(control);
    well->set_valign(Gtk::ALIGN_START);
    r->pack_start(*well, false, false);
    col->pack_start(*r, false, false);
  }
  // The account's extra notifications for the place, each behind a hairline.
  auto separated = [col](Gtk::Widget* section) {
    auto* line = Gtk::make_managed<tk::Surface>();
    line->setLook({.fill = HvColors::neutral900()});
    line->setFixedHeight(1);
    line->set_margin_top(11);
    line->set_margin_bottom(11);
    col->pack_start(*line, false, false);
    col->pack_start(*section, false, false);
  };
  // Each section appears only when the console says it applies to this place, and it brings its
  // own hairline. A card with neither therefore ends without a stray line. Both get the same
  // `requests` object.
  if (console.skyShownFor(place)) separated(placeSkySection(console, place, compact, requests));
  if (console.outlookShownFor(place)) separated(placeOutlookSection(console, place, compact, requests));
  auto* card = hvSettingsCard(col, {compact ? 13.0 : 15.0, 13, compact ? 13.0 : 15.0, 13}, mode == HvLocationMode::off,
                              mode == HvLocationMode::advance ? HvColors::accent700() : HvColors::neutral900());
  const Color bar = mode == HvLocationMode::advance ? HvColors::accent()
                    : mode == HvLocationMode::basic ? HvColors::neutral700()
                                                    : HvColors::neutral800();
  // The size given is a minimum: the row stretches the bar to its full height, and the painter
  // fills whatever width and height it receives. The corner radius of 1.5 is half the width of 3,
  // which makes the ends round.
  auto* barW = Gtk::make_managed<tk::Painted>(tk::Size{3, 1}, [bar](cairo_t* cr, double w, double h) {
    tk::roundedRect(cr, 0, 0, w, h, tk::Corners::all(1.5));
    tk::setColor(cr, bar);
    cairo_fill(cr);
  });
  auto* r = tk::row(11);
  r->pack_start(*barW, false, false);
  r->pack_start(*card, true, true);
  // The key goes on the outer row, so it covers the bar and the card together.
  tk::setKey(*r, "settings-place-card-" + std::to_string(id));
  return r;
}

namespace {

// A column no taller than a share of the overlay it is shown on; what it holds lays out in what is
// left, so a list in a scrolled window below a fixed head scrolls instead of running off screen.
class OverlayShareColumn : public Gtk::Box {
 public:
  // `share` is a fraction of the overlay's height, so 0.5 stands for half of it. Nothing checks
  // the range; a value above 1 would let the column grow taller than the overlay.
  explicit OverlayShareColumn(double share) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), share_(share) {}

 protected:
  // GTK may ask for the height with or without a known width, so both queries are overridden and
  // end in the same cap. Overriding one alone would let the full height through by the other path.
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override {
    Gtk::Box::get_preferred_height_for_width_vfunc(width, min, nat);
    cap(min, nat);
  }
  void get_preferred_height_vfunc(int& min, int& nat) const override {
    Gtk::Box::get_preferred_height_vfunc(min, nat);
    cap(min, nat);
  }

 private:
  void cap(int& min, int& nat) const {
    // The size queries are const but the overlay lookup takes a non-const reference, hence the
    // cast.
    auto* host = tk::OverlayHost::of(const_cast<OverlayShareColumn&>(*this));
    // GTK gives a widget an allocation of 1 by 1 until it has been laid out. Capping against that
    // would squash the sheet to nothing, so the natural size stands until the overlay has a real
    // height.
    if (!host || host->get_allocated_height() <= 1) return;
    const int most = int(host->get_allocated_height() * share_);
    // With an overlay of 800 and a share of 0.5 the limit is 400: a natural height of 900 becomes
    // 400, while one of 250 stays as it is.
    nat = std::min(nat, most);
    // GTK expects the minimum not to exceed the natural height, so the minimum is lowered after
    // the natural one has been capped. If the natural height became 400, a minimum of 500 becomes
    // 400 and one of 120 is kept.
    min = std::min(min, nat);
  }
  double share_;
};

// The grab bar at the top of a sheet that is dragged down to close.
Gtk::Widget* sheetHandle() {
  // Copied into the painter, so the bar keeps the colour it was built with. The sheet makes a new
  // handle on each redraw, which is when another colour would be picked up.
  const Color c = HvColors::neutral600();
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{32, 4}, [c](cairo_t* cr, double, double) {
    tk::fillRounded(cr, 0, 0, 32, 4, tk::Corners::all(2), c);
  });
  bar->set_halign(Gtk::ALIGN_CENTER);
  bar->set_margin_top(12);
  bar->set_margin_bottom(12);
  // The bar is decoration without an action of its own, so screen readers pass over it.
  tk::hideFromScreenReaders(*bar);
  return bar;
}

Gtk::Widget* mutesSheet(SettingsConsole& console, const SavedLocation& place) {
  // Redraws itself after each switch while it is open.
  auto shown = std::make_shared<bool>(true);
  // The builder keeps its own copies of the place and of the `shown` flag, since it runs again
  // long after this function has returned. Each run reads the mutes from the settings afresh and
  // makes a whole new set of rows.
  auto* sheetView = Gtk::make_managed<tk::Rebuild>([&console, place, shown](tk::Rebuild& self) -> Gtk::Widget* {
    auto& settings = console.settings();
    // Caps the sheet at 82 percent of the overlay's height. The handle and the head keep their
    // natural height, and the list scrolls in what remains.
    auto* col = Gtk::make_managed<OverlayShareColumn>(0.82);
    col->pack_start(*sheetHandle(), false, false);
    auto* head = column(oneLine("Never tell me about", HvText::rowTitle().withSize(16)), 5,
                        {text("At " + place.name +
                                  ". Anything switched on here is silent on every channel for this place - push, text, "
                                  "email and calls. Everything else still arrives, including hazards added later.",
                              note14(1.5))});
    auto* headBox = Gtk::make_managed<tk::Surface>(head);
    headBox->setPadding({18, 2, 18, 14});
    col->pack_start(*headBox, false, false);
    std::vector<Gtk::Widget*> rows;
    for (const auto& t : hvAlertTypes()) {
      // Locked types are not offered, since a place cannot silence them, and neither are types
      // without codes.
      if (t.codes.empty() || settings.typeLocked(t)) continue;
      // The switch here means "muted", the reverse of the switches in the alert types section: on
      // is silent. The colours follow that, so a muted row has the dimmed icon and title.
      const bool muted = settings.typeMutedAt(place.id, t);
      auto* r = tk::row(11);
      r->pack_start(*Gtk::make_managed<tk::IconGlyph>(unsigned(t.icon), 17, muted ? HvColors::neutral700() : tintColor(t.group)),
                    false, false);
      r->pack_start(*column(oneLine(std::string(t.label), title15().withColor(muted ? HvColors::neutral500() : HvColors::text())),
                            3, {text(std::string(t.blurb), HvText::note().withSize(14).withLineHeight(1.3))}),
                    true, true);
      // The handler keeps a pointer to the table entry, not to the loop variable's own storage. It
      // is used on a later tap, so it depends on the alert type table staying in place while the
      // sheet is open.
      const HvAlertType* type = &t;
      auto* toggle = hvToggle({.value = muted,
                               .onChanged =
                                   [&console, place, type, &self, shown](bool v) {
                                     // The coroutine is a lambda without captures and takes
                                     // everything it needs as parameters. Parameters are kept in
                                     // the coroutine's own frame, whereas captures belong to the
                                     // lambda object, which is gone once this statement ends.
                                     // Reading a capture after the co_await would therefore touch
                                     // dead memory.
                                     [](SettingsConsole* c, SavedLocation p, const HvAlertType* ty, bool v,
                                        tk::Rebuild* sheet, std::shared_ptr<bool> shown) -> tk::Task<void> {
                                       auto muting = c->setPlaceMute(std::move(p), *ty, v);
                                       const bool ok = co_await muting;
                                       // The sheet may have been closed while the change was being
                                       // saved, and then `sheet` may point at a destroyed widget.
                                       // The flag is shared and outlives it, so it is checked
                                       // before the pointer is used; a failure after closing shows
                                       // no message.
                                       if (!*shown) co_return;
                                       if (!ok) {
                                         // The notice goes to the overlay above the sheet rather
                                         // than into the sheet, so the redraw that follows does
                                         // not remove it.
                                         if (auto* overlay = tk::OverlayHost::of(*sheet)) {
                                           overlay->showSnackBar(hvSnackBar(HvThemeScope::of(*sheet), kCouldNotSave));
                                         }
                                       }
                                       // Redraws on success and on failure alike, so the switches
                                       // match what the settings hold once the attempt is over.
                                       sheet->rebuild();
                                     }(&console, place, type, v, &self, shown).detach("mute at place");
                                     // A first redraw straight after the change has been started,
                                     // without waiting for its result. It comes last because
                                     // redrawing replaces the rows, including the toggle this
                                     // handler belongs to, so nothing captured may be used after
                                     // it.
                                     self.rebuild();
                                   },
                               .label = "Mute " + std::string(t.label) + " at " + place.name,
                               .width = 44,
                               .height = 26,
                               .key = "settings-mute-" + std::string(t.key)});
      toggle->set_valign(Gtk::ALIGN_CENTER);
      r->pack_start(*toggle, false, false);
      auto* row = Gtk::make_managed<tk::Surface>(r);
      row->setLook({.fill = hvRowFill(muted)});
      row->setPadding(Insets::symmetric(13, 11));
      rows.push_back(row);
    }
    auto* list = Gtk::make_managed<tk::Surface>(hvSettingsGroup(rows));
    list->setPadding({14, 0, 14, 14});
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Without this a scrolled window asks for very little height and the list would open as a
    // sliver. With it the window asks for the full height of the list, and the capped column cuts
    // that down when it is too much.
    scroller->set_propagate_natural_height(true);
    scroller->add(*list);
    tk::setKey(*scroller, "settings-mutes-list");
    // The list is the one child that expands, so it takes up the height left by the handle and the
    // head.
    col->pack_start(*scroller, true, true);
    auto* sheet = Gtk::make_managed<tk::Surface>(col);
    sheet->setLook({.fill = HvColors::bg(), .corners = tk::Corners{16, 16, 0, 0}});
    tk::setKey(*sheet, "settings-mutes-sheet");
    return sheet;
  });
  // Leaving the screen clears the flag for any save still under way. The handler holds its own
  // share of the flag and does not refer to the widget.
  sheetView->signal_unmap().connect([shown] { *shown = false; });
  return sheetView;
}

Gtk::Widget* deliverySection(SettingsConsole& console, bool compact, const SettingsScreenParts& parts,
                             SettingsViewState& state) {
  // The default level comes first, then the GPS receiver part, which is supplied by the caller
  // through `parts` and called without a check, so it must be set.
  std::vector<Gtk::Widget*> items{trackingTypeRow(console, compact), parts.gpsReceiver(console, compact, true)};
  // With no live position there is no card for it, and the section ends after the receiver. The
  // requests object comes from the view state and is not made here, so a rebuilt card goes on with
  // the same one.
  if (auto here = console.livePosition()) {
    items.push_back(placeAlertCard(console, *here, compact, true, state.placeRequests));
  }
  return blocks(items, compact ? 16 : 18);
}

// ---- Units ----

// Compact: the text block over the control at full width; wide: side by side.
Gtk::Box* textAndControl(Gtk::Widget* block, Gtk::Widget* control, bool compact) {
  if (compact) return column(block, 10, {control});
  auto* content = tk::row(14);
  content->pack_start(*block, true, true);
  // Centring applies to the wide layout, where the control stands beside a taller block of text.
  // In the compact layout the function has already returned.
  control->set_valign(Gtk::ALIGN_CENTER);
  content->pack_start(*control, false, false);
  return content;
}

Gtk::Widget* unitCard(const std::string& title, const std::string& note, Gtk::Widget* control, bool compact,
                      const std::string& noteKey = "") {
  // The key is attached only when one is given, so cards without a `noteKey` do not share an empty
  // one.
  auto* n = text(note, note14());
  if (!noteKey.empty()) tk::setKey(*n, noteKey);
  return hvSettingsCard(textAndControl(column(oneLine(title, title15()), 3, {n}), control, compact),
                        {compact ? 13.0 : 15.0, 12, compact ? 13.0 : 15.0, 13});
}

HvSegmentedLook unitLook(bool compact, const std::string& key, double padX = 13) {
  // `expand` follows `compact` because the control then has a line to itself. `padX` can be
  // lowered by a caller with many segments, as the measurements picker does with its four.
  return {.height = compact ? 34.0 : 29.0, .padX = padX, .gap = 4, .expand = compact, .key = key};
}

Gtk::Widget* gpuLine(unsigned glyph, const std::string& s, std::optional<Color> color, const std::string& key) {
  auto* r = tk::row(9);
  // Without a colour the icon and the text use two different greys, the text's being `neutral500`.
  // A given colour, as for the warning line, applies to both.
  auto* g = Gtk::make_managed<tk::IconGlyph>(glyph, 14, color.value_or(HvColors::neutral600()));
  g->set_valign(Gtk::ALIGN_START);
  r->pack_start(*g, false, false);
  auto* t = text(s, note14(1.45).withColor(color.value_or(HvColors::neutral500())));
  tk::setKey(*t, key);
  r->pack_start(*t, true, true);
  return r;
}

Gtk::Widget* level2GpuCard(HvSettings& settings, bool compact) {
  // Drawn again whenever the tier state changes, apart from the rest of the section.
  auto* card = Gtk::make_managed<tk::Rebuild>([&settings, compact](tk::Rebuild&) -> Gtk::Widget* {
    // Taken once per redraw and held as a copy, so the reason, the probe line and the warning
    // below come from the same state even if the session moves on in the meantime.
    const auto choice = Level2TierSession::instance().choice();
    std::vector<HvSegment<Level2GpuSetting>> segs;
    for (auto s : {Level2GpuSetting::automatic, Level2GpuSetting::forcedOn, Level2GpuSetting::forcedOff}) {
      segs.push_back({s, std::string(label(s))});
    }
    auto* control = hvSegmented<Level2GpuSetting>(
        segs, settings.level2Gpu(), [&settings](const Level2GpuSetting& s) { settings.setLevel2Gpu(s); },
        unitLook(compact, "settings-level2-gpu"));
    // The description follows the user's setting, while the lines further down come from the tier
    // session. The two are read separately: one is what was asked for, the other what the session
    // reports.
    auto* block = column(oneLine("Level II on the GPU", title15()), 3,
                         {text(std::string(description(settings.level2Gpu())), note14())});
    auto* col = column(textAndControl(block, control, compact), 0);
    auto* reason = gpuLine(glyph::cpu, choice.reason(), std::nullopt, "settings-gpu-reason");
    reason->set_margin_top(11);
    col->pack_start(*reason, false, false);
    auto* probe = gpuLine(glyph::gauge, choice.probeLine(), std::nullopt, "settings-gpu-probe");
    probe->set_margin_top(7);
    col->pack_start(*probe, false, false);
    // The warning line is added only when the session has one. As the card is redrawn from
    // scratch, an old warning goes away by not being built again.
    if (auto warning = choice.warning()) {
      auto* w = gpuLine(glyph::warning, *warning, HvColors::palette().warningInk, "settings-gpu-warning");
      w->set_margin_top(7);
      col->pack_start(*w, false, false);
    }
    return hvSettingsCard(col, {compact ? 13.0 : 15.0, 12, compact ? 13.0 : 15.0, 13});
  });
  // Connects the card to the tier state so that its builder runs again on a change. Without this
  // call the card would keep showing the state from when the section was opened.
  followTierWhileShown(*card);
  return card;
}

Gtk::Widget* unitsSection(SettingsConsole& console, bool compact, Gtk::Widget& context) {
  auto& settings = console.settings();
  std::vector<HvSegment<HvThemeChoice>> themes;
  for (auto c : {HvThemeChoice::system, HvThemeChoice::light, HvThemeChoice::dark}) themes.push_back({c, std::string(texts(c).label)});
  const auto choice = settings.themeChoice();
  // For the system choice the note tells what that amounts to at present, for example "Follows
  // this device, which is dark now", read from the palette in use. The fixed choices use their own
  // description.
  const std::string themeNote =
      choice == HvThemeChoice::system
          ? std::string("Follows this device, which is ") + (HvColors::palette().isDark() ? "dark" : "light") + " now"
          : std::string(texts(choice).description);
  auto* theme = unitCard("Theme", themeNote,
                         hvSegmented<HvThemeChoice>(themes, choice,
                                                    [&settings](const HvThemeChoice& c) { settings.setThemeChoice(c); },
                                                    unitLook(compact, "settings-theme")),
                         compact, "settings-theme-note");

  HvButtonStyles styles(HvColors::palette());
  // The button is put together by hand from the outlined style: label, fill, border, radius and
  // padding are all read from `st`, so it follows the style when that changes.
  const auto st = styles.outlined();
  auto* appearanceLabel = Gtk::make_managed<tk::Text>("Appearance", st.label.withColor(st.foreground));
  appearanceLabel->set_halign(Gtk::ALIGN_CENTER);
  auto* appearance = Gtk::make_managed<tk::Surface>(appearanceLabel);
  appearance->setLook({.fill = st.background, .border = st.side, .borderWidth = 1, .corners = tk::Corners::all(st.radius),
                       .hoverTint = st.foreground.withOpacity(0.08)});
  appearance->setPadding(Insets::symmetric(st.padH, st.padV));
  // The page is made on tap, not along with the section. Both references are used at that time, so
  // the settings and the `context` widget must still exist; `context` is also where the search for
  // a navigator starts.
  appearance->setOnTap([&settings, &context] { push(context, Gtk::make_managed<AppearanceScreen>(settings)); });
  appearance->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*appearance, {.key = "settings-appearance", .label = "Appearance", .role = tk::Role::button});
  auto* colors = unitCard("Colors", std::string(label(settings.palette())) + ", for screens in the new look", appearance,
                          compact, "settings-colors-note");

  std::vector<HvSegment<HvUnitSystem>> units;
  // The trailing underscore in `auto_` is there because `auto` is a reserved word.
  for (auto u : {HvUnitSystem::auto_, HvUnitSystem::us, HvUnitSystem::metric, HvUnitSystem::uk}) {
    units.push_back({u, std::string(texts(u).label)});
  }
  auto* measurements = unitCard(
      "Measurements", std::string(texts(settings.units()).description),
      hvSegmented<HvUnitSystem>(units, settings.units(), [&settings](const HvUnitSystem& u) { settings.setUnits(u); },
                                unitLook(compact, "settings-units", compact ? 6 : 13)),
      compact, "settings-units-note");
  // The segment values are the booleans the setting stores, so the chosen value goes to
  // `setClock24` without conversion: "24 h" is true.
  std::vector<HvSegment<bool>> clocks{{false, "12 h"}, {true, "24 h"}};
  auto* clock = unitCard("Clock", hvClockSample(settings.clock24()),
                         hvSegmented<bool>(clocks, settings.clock24(), [&settings](const bool& b) { settings.setClock24(b); },
                                           unitLook(compact, "settings-clock")),
                         compact, "settings-clock-note");
  auto* heading = hvSettingsHeading("Radar rendering", "How Level II sweeps are drawn on this machine",
                                    HvColors::neutral500(), compact);
  // The radar heading and its card are packed separately after these four so that they can have
  // extra space above, which marks them as a group of their own.
  auto* col = blocks({theme, colors, measurements, clock}, 9);
  heading->set_margin_top(17);
  col->pack_start(*heading, false, false);
  auto* gpu = level2GpuCard(settings, compact);
  gpu->set_margin_top(9);
  col->pack_start(*gpu, false, false);
  return col;
}

// ---- Account ----

Gtk::Widget* listRow(unsigned icon, Color iconColor, const std::string& title, tk::TextStyle titleStyle,
                     const std::string& subtitle, std::function<void()> onTap, const std::string& key, bool compact) {
  // A general row for the account and about groups: an icon, a title, an optional explanation and
  // an optional tap action.
  auto* r = tk::row(11);
  auto* g = Gtk::make_managed<tk::IconGlyph>(icon, 18, iconColor);
  g->set_valign(Gtk::ALIGN_START);
  r->pack_start(*g, false, false);
  auto* titles = column(oneLine(title, std::move(titleStyle)), 3);
  if (!subtitle.empty()) {
    auto* s = text(subtitle, note14(1.45));
    // An empty key stays empty instead of turning into a bare "-subtitle" shared by several rows.
    tk::setKey(*s, key.empty() ? "" : key + "-subtitle");
    titles->pack_start(*s, false, false);
  }
  r->pack_start(*titles, true, true);
  // The caret is shown on rows that can be tapped and have no explanation. With a subtitle the
  // text takes the whole width, as on the spotter profile and delete account rows.
  if (onTap && subtitle.empty()) r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::caretRight, 14, HvColors::neutral600()), false, false);
  auto* row = Gtk::make_managed<tk::Surface>(r);
  row->setPadding({compact ? 13.0 : 15.0, 13, compact ? 13.0 : 15.0, 13});
  row->setLook({.hoverTint = HvColors::text().withOpacity(0.04), .splash = HvColors::text().withOpacity(0.08)});
  if (onTap) row->setOnTap(std::move(onTap));
  tk::setSemantics(*row, {.key = key, .label = title, .role = onTap ? tk::Role::button : tk::Role::none});
  return row;
}

Gtk::Widget* accountSection(SettingsConsole& console, bool compact, const SettingsScreenParts& parts,
                            Gtk::Widget& context) {
  auto& auth = console.auth();
  // Both flags are read once, so the title, the icon, the button and the extra groups agree with
  // one another within a single build.
  const bool signedIn = auth.signedIn(), busy = auth.busy();
  // Signing in takes precedence over the stored state, so a running sign-in is shown even if an
  // account is already present. A signed-in account without an email address falls back to "Signed
  // in".
  const std::string title = busy ? "Signing in\u2026" : signedIn ? auth.email().value_or("Signed in") : "Not signed in";
  std::string note = busy       ? "Finish in the browser, then come back"
                     : !signedIn ? "Your saved places stay on this device. Sign in to put them on your account"
                                 : auth.errorText().value_or("Your saved places follow this account");
  const bool failed = auth.errorText().has_value();
  auto* r = tk::row(0);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::userCircle, 18, signedIn ? HvColors::accent300() : HvColors::neutral700()),
                false, false);
  r->pack_start(*tk::gap(11, 0), false, false);
  auto* titleText = oneLine(title, title15().withColor(signedIn ? HvColors::text() : HvColors::neutral500()));
  tk::setKey(*titleText, "settings-account-title");
  auto* noteText = text(note, failed ? note14().withColor(HvColors::palette().warningInk) : note14());
  tk::setKey(*noteText, "settings-account-note");
  r->pack_start(*column(titleText, 3, {noteText}), true, true);
  r->pack_start(*tk::gap(12, 0), false, false);
  // One action serves both states of the button, made from the account state, the caller's way of
  // leaving the map and the widget to open things from. The button below changes just its icon and
  // wording.
  const std::function<void()> action = accountAction(auth, parts.leaveMap, context);
  auto* button = hvIconToggle({.icon = signedIn ? glyph::signOut : glyph::userCircle,
                               .semanticLabel = signedIn ? "Sign out of Halvane" : "Sign in to Halvane",
                               .selected = signedIn, .onTap = action, .size = 30,
                               .label = signedIn ? "Sign out" : "Sign in", .key = "settings-sign-in"});
  button->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*button, false, false);
  auto* accountRow = Gtk::make_managed<tk::Surface>(r);
  accountRow->setPadding({compact ? 13.0 : 15.0, 13, compact ? 13.0 : 15.0, 13});
  std::vector<Gtk::Widget*> items{hvSettingsGroup({accountRow})};
  // The spotter and deletion groups need an account. Signed out, the section is the account row
  // alone.
  if (signedIn) {
    std::vector<Gtk::Widget*> spotter{listRow(
        glyph::idCard, HvColors::neutral600(), "Spotter profile", title15(),
        "Your handle, callsign and the contact details a forecast office would use to call you back about a report. "
        "Filled in once, attached to everything you file.",
        [&context] { push(context, Gtk::make_managed<SpotterProfileScreen>()); }, "settings-spotter-profile", compact)};
    // Two separate conditions: the caller may not supply an outbox at all, and one that is
    // supplied may have no counts to give. In either case the row is left out.
    if (parts.outbox) {
      if (auto counts = parts.outbox()) {
        // A single stuck report is enough to change the icon and its colour. With none stuck the
        // row looks like its neighbours, and the subtitle is made from the counts in both cases.
        spotter.push_back(listRow(counts->stuck > 0 ? glyph::warning : glyph::outbox,
                                  counts->stuck > 0 ? HvColors::palette().watchInk : HvColors::neutral600(),
                                  "Report outbox", title15(), hvOutboxSubtitle(*counts),
                                  [&context] { push(context, Gtk::make_managed<SpotterOutboxScreen>()); }, "settings-spotter-outbox",
                                  compact));
      }
    }
    items.push_back(hvSettingsGroup(spotter));
    const Color red = HvColors::palette().warningInk;
    // Deletion sits in a group by itself and in warning ink, apart from the everyday rows above.
    // The tap just opens a page; nothing is removed from here.
    items.push_back(hvSettingsGroup({listRow(
        glyph::trash, red, "Delete account", title15().withColor(red),
        "Removes your account and what it holds from Halvane, after you sign in again. This cannot be undone.",
        [&console, &context] {
          push(context, deleteAccountPage(console, context));
        },
        "settings-delete-account", compact)}));
  }
  return blocks(items, 16);
}

// ---- About ----

Gtk::Widget* dataSection(SettingsConsole& console, bool compact, const SettingsScreenParts& parts,
                         Gtk::Widget& context) {
  // Used for the two explanatory entries. It captures `compact` by value, and its titles wrap
  // instead of being cut off, unlike the one-line titles of the rows elsewhere in this section.
  auto info = [compact](const std::string& title, const std::string& body) {
    auto* r = tk::row(11);
    auto* g = Gtk::make_managed<tk::IconGlyph>(glyph::info, 18, HvColors::neutral600());
    g->set_valign(Gtk::ALIGN_START);
    r->pack_start(*g, false, false);
    tk::TextStyle titleStyle = HvText::rowTitle().withSize(15).withLineHeight(1.25);
    titleStyle.families = kNewsreader;
    titleStyle.weight = 500;
    tk::TextStyle bodyStyle = HvText::note().withSize(14).withLineHeight(1.45).withColor(HvColors::neutral600());
    r->pack_start(*column(text(title, titleStyle), 4, {text(body, bodyStyle)}), true, true);
    auto* s = Gtk::make_managed<tk::Surface>(r);
    s->setPadding({compact ? 13.0 : 15.0, 13, compact ? 13.0 : 15.0, 13});
    return s;
  };
  std::vector<Gtk::Widget*> items;
  items.push_back(hvSettingsGroup({info("What is kept where", kKeptWhere), info("Where the readings come from", kReadingsFrom)}));
  std::vector<Gtk::Widget*> credits;
  for (const auto& [label, credit] : kMapCredits) {
    auto* r = tk::row(11);
    auto* l = text(label, title15());
    auto* lBox = Gtk::make_managed<tk::Surface>(l);
    // A fixed label width makes the credits start at the same position in each row. It also limits
    // the label, which wraps inside the 104 or 120 pixels when it is longer.
    lBox->setFixedWidth(compact ? 104 : 120);
    lBox->set_valign(Gtk::ALIGN_START);
    r->pack_start(*lBox, false, false);
    r->pack_start(*text(credit, note14(1.45)), true, true);
    auto* s = Gtk::make_managed<tk::Surface>(r);
    s->setPadding({compact ? 13.0 : 15.0, 11, compact ? 13.0 : 15.0, 11});
    credits.push_back(s);
  }
  auto* creditBlock = column(hvSettingsHeading("Map credits", kCreditsDetail, HvColors::neutral500(), compact), 9,
                             {hvSettingsGroup(credits)});
  creditBlock->set_margin_top(1);
  items.push_back(creditBlock);
  items.push_back(hvSettingsNote(kNotBuiltYet, compact ? 520 : 640));
  // The first half checks that the caller supplied the function, the second asks it whether
  // reporting is running. The order matters, because calling an empty std::function throws.
  if (parts.errorReporting && parts.errorReporting()) {
    auto& diagnostics = console.diagnostics();
    const bool on = diagnostics.on();
    auto* r = tk::row(0);
    r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::info, 18, on ? HvColors::accent300() : HvColors::neutral700()), false,
                  false);
    r->pack_start(*tk::gap(11, 0), false, false);
    // The note's wording depends on whether the id is on, as do the icon and title colours, so a
    // change of the choice shows after the section is built again.
    auto* n = text(diagnosticsNote(on, true), note14());
    tk::setKey(*n, "settings-diagnostics-note");
    r->pack_start(*column(oneLine("Diagnostic id", title15().withColor(on ? HvColors::text() : HvColors::neutral500())), 3,
                          {n}),
                  true, true);
    r->pack_start(*tk::gap(12, 0), false, false);
    // The handler holds the diagnostics object by reference, so it has to outlive the toggle. The
    // new choice goes straight to it and the widget keeps no state for others to read.
    auto* toggle = hvToggle({.value = on, .onChanged = [&diagnostics](bool v) { diagnostics.setChoice(v); },
                             .label = "Diagnostic id", .width = compact ? 44.0 : 34.0, .height = compact ? 26.0 : 20.0,
                             .key = "settings-diagnostics-toggle"});
    toggle->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*toggle, false, false);
    auto* diag = Gtk::make_managed<tk::Surface>(r);
    diag->setPadding({compact ? 13.0 : 15.0, 13, compact ? 13.0 : 15.0, 13});
    std::vector<Gtk::Widget*> group{diag};
    // The client can stop between the two rows; the form needs it running.
    if (parts.errorReporting()) {
      group.push_back(listRow(glyph::info, HvColors::neutral600(), "Report a problem", HvText::rowTitle(), "",
                              [&context] { openProblemReport(context); }, "settings-report-problem", compact));
    }
    items.push_back(hvSettingsGroup(group));
  }
  std::vector<Gtk::Widget*> last;
  // The update row is present only when the caller supplies update information. The licences row
  // always follows, so this last group is never empty.
  if (parts.updates) last.push_back(hvUpdateRowClassic(*parts.updates, compact));
  last.push_back(listRow(glyph::scroll, HvColors::neutral600(), "Open source licences", HvText::rowTitle(), "",
                         [&context] { push(context, licencesPage()); },
                         "settings-licences", compact));
  items.push_back(hvSettingsGroup(last));
  return blocks(items, 16);
}

}  // namespace

Gtk::Widget* hvSettingsBody(HvSettingsSection section, SettingsConsole& console, bool compact,
                            const SettingsScreenParts& parts, SettingsViewState& state, Gtk::Widget& context) {
  // Builds the chosen section alone, from the current settings; the others cost nothing until they
  // are asked for. Handlers inside the result keep references to `console` and `context`, so both
  // must outlive the returned widget.
  switch (section) {
    case HvSettingsSection::account: return accountSection(console, compact, parts, context);
    case HvSettingsSection::alerts: return alertTypesSection(console, compact, parts);
    case HvSettingsSection::delivery: return deliverySection(console, compact, parts, state);
    case HvSettingsSection::units: return unitsSection(console, compact, context);
    case HvSettingsSection::data: return dataSection(console, compact, parts, context);
  }
  // Reached only for a value outside the named sections. An empty column is returned rather than
  // null, so a caller can pack the result without a check.
  return tk::column(0);
}

}  // namespace hv
