/*
 * Builds the wizard step that records who observed a report and how their position is known.
 * build() lays out the fixed column once, with empty keyed boxes where the changing parts go, and
 * refresh() then fills those boxes from the wizard's and the search's current state. Taps on hits
 * and source chips write to the wizard rather than to the widgets, so what is drawn as chosen is
 * read back from the wizard. refresh() uses pointers that build() sets, so build() has to run
 * first. The observer card reads one observer variant and lays out different lines for each kind.
 */
#include "app/screens/spotter/report/who_step.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/models/warning_text/text.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/style_sheet.h"

namespace hv {
namespace {

constexpr unsigned kSearchGlyph = glyph::search;
constexpr const char* kNoOrg =
    "Only an emergency operations centre (EOC) can relay reports, and this account is not an operator for one. Ask "
    "your EOC coordinator to add you as an operator.";

// Hands back the widget it was given, so a margin can be set inside a pack_start call.
Gtk::Widget* spaced(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

// Treats an empty string like a missing one, so that value_or() chains move on to the next
// fallback instead of showing a blank.
std::optional<std::string> nonEmpty(const std::optional<std::string>& s) { return s && !s->empty() ? s : std::nullopt; }

// A missing value becomes an empty string, so callers need only one empty() test. The walk-up
// fields go through here because they hold typed text.
std::string trimmed(const std::optional<std::string>& s) { return s ? std::string(wt::trim(*s)) : std::string(); }

// Tabular figures share one width, which keeps digits lined up from row to row.
tk::TextStyle tabularMono(double size, Color color) {
  auto s = HvText::mono({.size = size, .weight = 500, .color = color});
  s.tabular = true;
  return s;
}

// The source word in a small outline.
Gtk::Widget* tag(const std::string& text) {
  auto* t = Gtk::make_managed<tk::Text>(text, HvText::note().withSize(14).withColor(HvColors::neutral300()));
  auto* s = Gtk::make_managed<tk::Surface>(t);
  s->setLook({.border = HvColors::neutral700(), .borderWidth = 1, .corners = tk::Corners::all(6)});
  s->setPadding(tk::Insets::symmetric(8, 2));
  // The default fill alignment would stretch the outline to the full height of the row.
  s->set_valign(Gtk::ALIGN_CENTER);
  return s;
}

// The tap handlers keep the raw wizard pointer, so the wizard has to outlive the rows built here.
Gtk::Widget* results(const std::vector<WhoHit>& hits, const std::optional<HvRelayObserver>& picked, HvReportWizard* wz) {
  auto* col = tk::column(0);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const auto& hit = hits[i];
    // Drives both the tinted fill and the selected flag in the semantics, so the two agree.
    const bool chosen = whoIsPicked(hit, picked);
    auto* r = tk::row(0);
    auto* call = Gtk::make_managed<tk::Text>(hit.callsign.value_or(""), tabularMono(14, HvColors::text()),
                                             tk::TextOptions{.ellipsize = true, .shrink = true});
    // The fixed request holds the callsign column open even when a hit has no callsign and its
    // text is empty, so the names start at the same offset.
    call->set_size_request(76, -1);
    call->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*call, false, false);
    auto* names = tk::column(2);
    names->set_valign(Gtk::ALIGN_CENTER);
    names->pack_start(*Gtk::make_managed<tk::Text>(hit.name, HvText::body().withSize(14).withColor(HvColors::text()),
                                                   tk::TextOptions{.ellipsize = true, .shrink = true}),
                      false, false);
    if (!hit.detail.empty())
      names->pack_start(*Gtk::make_managed<tk::Text>(hit.detail, HvText::note().withColor(HvColors::neutral400()),
                                                     tk::TextOptions{.ellipsize = true, .shrink = true}),
                        false, false);
    r->pack_start(*names, true, true);
    auto* t = tag(hit.tag);
    t->set_margin_start(8);
    r->pack_start(*t, false, false);
    auto* row = Gtk::make_managed<tk::Surface>(r);
    row->setLook({.fill = chosen ? HvColors::accent().withOpacity(0.12) : tk::kTransparent});
    row->setPadding(tk::Insets::symmetric(12, 8));
    row->setMinSize(0, 52);
    // The handler needs its own copy: hit is only a reference into the caller's vector, which need
    // not still hold the same hits when the tap comes.
    const auto observer = hit.observer;
    row->setOnTap([wz, observer] { wz->setObserver(observer); });
    // The list name is part of the key because a roster hit and a directory hit could carry the
    // same id. Roster id 42 gives "wizard-who-hit-roster-42".
    const std::string key = fmt::format("wizard-who-hit-{}-{}", hit.roster ? "roster" : "directory", hit.userId);
    tk::setSemantics(*row, {.key = key, .label = hit.name, .role = tk::Role::button, .selected = chosen});
    col->pack_start(*row, false, false);
    // Dividers go between rows and not after the last one: three hits get two lines.
    if (i + 1 < hits.size()) {
      auto* line = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [](cairo_t* cr, double, double) {
        tk::setColor(cr, HvColors::neutral900());
        cairo_paint(cr);
      });
      col->pack_start(*line, false, false);
    }
  }
  auto* box = Gtk::make_managed<tk::Surface>(col);
  box->setLook({.fill = HvColors::surface(), .border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(10)});
  // The rows have square corners, so without clipping the fill of a chosen first or last row would
  // show outside the rounded border.
  box->setClipChild(true);
  return box;
}

}  // namespace

std::string whoSourceSlug(HvSpotterPositionSource source) {
  switch (source) {
    case HvSpotterPositionSource::saidOnAir: return "said-on-air";
    case HvSpotterPositionSource::unknown: return "unknown";
    case HvSpotterPositionSource::aprs: return "aprs";
  }
  // Reached only for a value outside the three enumerators. With no default label in the switch, a
  // compiler can still warn when a new enumerator is left out.
  return "unknown";
}

// The observer's variant type decides which lines appear. Missing names get a placeholder, while a
// missing callsign or team drops its line altogether.
ReportObserverCard::ReportObserverCard(const HvRelayObserver& observer, std::optional<std::string> orgName,
                                       std::optional<std::string> heading)
    : Glib::ObjectBase("HvReportObserverCard") {
  auto* col = tk::column(6);
  if (heading) col->pack_start(*Gtk::make_managed<ReportLabel>(*heading), false, false);
  // The label has a fixed width request so the values form a second column, and values wrap
  // instead of being cut off.
  auto line = [col](const std::string& name, const std::string& value, bool mono) {
    auto* r = tk::row(0);
    auto* n = Gtk::make_managed<tk::Text>(name, HvText::note().withColor(HvColors::neutral400()));
    n->set_size_request(84, -1);
    r->pack_start(*n, false, false);
    r->pack_start(*Gtk::make_managed<tk::Text>(value, mono ? tabularMono(14, HvColors::text())
                                                           : HvText::body().withSize(14).withColor(HvColors::text()),
                                               tk::TextOptions{.wrap = true}),
                  true, true);
    col->pack_start(*r, false, false);
  };
  if (const auto* r = std::get_if<HvRosterObserver>(&observer)) {
    // Falls back from full name to handle to the placeholder. An empty full name with the handle
    // "sky7" shows "sky7".
    line("Name", nonEmpty(r->fullName).value_or(nonEmpty(r->handle).value_or("Not given")), false);
    if (auto c = nonEmpty(r->callsign)) line("Callsign", *c, true);
    // Fixed text that says where the number comes from; the number itself is not read here.
    line("Callback", "Phone on file", false);
    // The observer's own team wins over the organisation name, and the line is left out when both
    // are missing or empty.
    if (auto team = nonEmpty(r->team) ? nonEmpty(r->team) : nonEmpty(orgName)) line("Team", *team, false);
  } else if (const auto* d = std::get_if<HvDirectoryObserver>(&observer)) {
    line("Handle", nonEmpty(d->handle).value_or("Not given"), false);
    if (auto c = nonEmpty(d->callsign)) line("Callsign", *c, true);
    line("Callback", "From their profile", false);
  } else {
    // std::get throws if the variant holds something else, so this branch relies on walk-up being
    // the only kind left. A new observer kind needs its own branch above.
    const auto& w = std::get<HvWalkUpObserver>(observer);
    const auto name = trimmed(w.name);
    line("Name", name.empty() ? "Not given" : name, false);
    // Uppercased for display only; the stored observer keeps what was typed. Glib::ustring handles
    // UTF-8, which a bytewise toupper would not.
    const auto call = Glib::ustring(trimmed(w.callsign)).uppercase();
    if (!call.empty()) line("Callsign", call, true);
    const auto phone = trimmed(w.phone);
    line("Callback", phone.empty() ? "None given" : phone, false);
  }
  add(*col);
  // GTK 3 widgets start hidden, so the column and everything packed into it must be shown
  // explicitly.
  col->show_all();
  setLook({.fill = HvColors::surface(), .border = HvColors::accent600(), .borderWidth = 1, .corners = tk::Corners::all(12)}, false);
  setPadding(tk::Insets::symmetric(14, 12));
  set_hexpand(true);
}

// Glib::ObjectBase is a virtual base, so the most derived class has to initialise it. The name
// passed here registers a distinct GType for the step.
WhoStep::WhoStep(HvReportWizard& wizard, tk::Insets insets, bool observerCard, tk::Duration searchDelay)
    : Glib::ObjectBase("HvWhoStep"),
      WhoStepBase(wizard, searchDelay),
      ReportInsetsHolder(insets),
      observerCard_(observerCard) {}

Gtk::Widget* WhoStep::build() {
  // refresh() dereferences search_ without a null check, so the search has to be set up before the
  // first refresh.
  ensureSearch();
  auto& w = wizard();
  auto* col = tk::column(0);
  holdInsets(*col);
  col->pack_start(*Gtk::make_managed<ReportHeadline>("Who is reporting?"), false, false);
  // The organisation is looked up once for this card; refresh() neither adds nor removes it.
  if (!w.relayOrg()) {
    auto* text = Gtk::make_managed<tk::Text>(kNoOrg, HvText::body().withSize(14).withColor(HvColors::text()),
                                             tk::TextOptions{.wrap = true});
    auto* card = Gtk::make_managed<ReportCard>(text, tk::Insets::all(14), reportWarningAmber());
    tk::setKey(*card, "wizard-who-no-org");
    col->pack_start(*spaced(card, 12), false, false);
  }
  // The boxes stay empty until refresh() fills them. The headline and the labels around them do
  // not depend on state, so they are packed directly.
  block_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*spaced(block_, 14), false, false);
  toggle_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*spaced(toggle_, 8), false, false);
  col->pack_start(*spaced(Gtk::make_managed<ReportLabel>("Where are they?"), 14), false, false);
  sources_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*spaced(sources_, 8), false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With no horizontal scrolling the column must fit the available width, which is what makes the
  // long texts wrap.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  return scroll;
}

// Each update() passes a key naming the state to show and a builder for it. Values the builder
// draws from should also be reflected in its key, or a change to them leaves the key the same.
void WhoStep::refresh() {
  auto& w = wizard();
  HvReportWizard* wz = &w;
  if (walkUpShown()) {
    block_->update({{"walkup", [this] {
                       auto* form = tk::column(0);
                       form->pack_start(*Gtk::make_managed<ReportLabel>("Walk-up observer"), false, false);
                       // The note has its own keyed box so that it can switch wording while the
                       // outer key stays "walkup". Putting that state in the outer key would tie
                       // the note to the entries the user is typing in.
                       note_ = Gtk::make_managed<tk::KeyedBox>();
                       form->pack_start(*spaced(note_, 6), false, false);
                       const char* hints[] = {"Name", "Callsign", "Phone (optional)", "Email (optional)"};
                       const char* keys[] = {"name", "callsign", "phone", "email"};
                       // The index picks the hint, the key and the field together, so both arrays
                       // must keep the order that makeWalkUpField() expects.
                       for (int i = 0; i < 4; ++i) {
                         auto* field = makeWalkUpField(i, std::string("wizard-who-walkup-") + keys[i]);
                         form->pack_start(*spaced(hvReportInput(*field, hints[i]), 8), false, false);
                       }
                       return form;
                     }}});
    const bool needed = observerNeeded();
    // note_ is assigned inside the builder above, so this line depends on update() having run that
    // builder before it returned.
    note_->update({{needed ? "needed" : "enough", [needed] {
                      auto* t = Gtk::make_managed<tk::Text>(needed ? kWhoWalkUpNeeded : kWhoWalkUpEnough,
                                                            needed ? hvReportHelp().withColor(reportDangerRed()) : hvReportHelp(),
                                                            tk::TextOptions{.wrap = true});
                      tk::setKey(*t, "wizard-who-walkup-note");
                      return t;
                    }}});
  } else {
    block_->update({{"search", [this] {
                       auto* block = tk::column(0);
                       auto* field = makeSearchField();
                       // The raised priority lets this font rule win over style sheets installed
                       // at plain application priority.
                       tk::addStyleSheet(*field, "entry { font-family: monospace; font-size: " + tk::cssFontSize(17) + "; }", "who search",
                                         GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
                       block->pack_start(*hvReportInput(*field, "Callsign, name or handle",
                                                        Gtk::make_managed<tk::IconGlyph>(kSearchGlyph, 18, HvColors::neutral400())),
                                         false, false);
                       // Nested for the same reason as the walk-up note: new results change only
                       // this inner box's key, not the one that holds the search entry.
                       results_ = Gtk::make_managed<tk::KeyedBox>();
                       block->pack_start(*spaced(results_, 10), false, false);
                       return block;
                     }}});
    const auto& s = *search_;
    // Joins search progress, hits, the pick and the flags into one key. Generation 3, not
    // searching, no error, hits 7 and 9 with 9 picked, some text and the card shown give
    // "3:false::7:9*:text:card".
    std::string signature = fmt::format("{}:{}:{}", s.generation(), s.searching(), s.error().value_or(""));
    for (const auto& h : s.hits()) signature += fmt::format(":{}{}", h.userId, whoIsPicked(h, w.observer()) ? "*" : "");
    const bool noText = trimmedSearch().empty();
    signature += noText ? ":empty" : ":text";
    // A walk-up observer gets no card here. The checks run left to right, so the observer is
    // dereferenced only once it is known to be present.
    const bool showCard = observerCard_ && w.observer() && !std::holds_alternative<HvWalkUpObserver>(*w.observer());
    if (showCard) signature += ":card";
    results_->update({{signature, [this, wz, noText, showCard] {
                         const auto& s = *search_;
                         auto* col = tk::column(8);
                         // The spinner appears only when there is nothing else to show; earlier
                         // hits stay visible during a new search. An empty search box with no hits
                         // shows neither a spinner nor the "Nobody" line once searching has ended.
                         if (s.searching() && s.hits().empty()) {
                           auto* ring = Gtk::make_managed<Gtk::Spinner>();
                           ring->start();
                           ring->set_halign(Gtk::ALIGN_START);
                           col->pack_start(*ring, false, false);
                         } else if (!s.hits().empty()) {
                           col->pack_start(*results(s.hits(), wz->observer(), wz), false, false);
                         } else if (!noText) {
                           col->pack_start(*Gtk::make_managed<tk::Text>("Nobody by that name, callsign or handle.", hvReportHelp(),
                                                                        tk::TextOptions{.wrap = true}),
                                           false, false);
                         }
                         // Separate from the chain above, so an error can appear beneath hits that
                         // are still listed.
                         if (s.error()) {
                           auto* e = Gtk::make_managed<tk::Text>(*s.error(), hvReportHelp().withColor(reportWarningAmber()),
                                                                 tk::TextOptions{.wrap = true});
                           tk::setKey(*e, "wizard-who-error");
                           col->pack_start(*e, false, false);
                         }
                         if (showCard) {
                           const auto org = wz->relayOrg();
                           auto* card = Gtk::make_managed<ReportObserverCard>(
                               *wz->observer(), org ? std::optional<std::string>(org->name) : std::nullopt);
                           tk::setKey(*card, "wizard-who-observer-card");
                           col->pack_start(*card, false, false);
                         }
                         return col;
                       }}});
  }
  const bool walkUp = walkUpShown();
  // The key names the mode the button leads to, so it changes together with the label.
  toggle_->update({{walkUp ? "to-search" : "to-walkup", [this, walkUp] {
                      auto* b = Gtk::make_managed<ReportLinkButton>(
                          walkUp ? "Search the roster instead" : "Not listed? Enter a walk-up observer",
                          [this] { toggleWalkUp(); }, "wizard-who-toggle");
                      b->set_halign(Gtk::ALIGN_START);
                      return b;
                    }}});
  const auto source = w.positionSource();
  // The selected source is in the key because the builder compares each chip with its captured
  // copy to mark the chosen one.
  sources_->update({{"sources:" + whoSourceSlug(source), [wz, source] {
                       struct Chip {
                         HvSpotterPositionSource source;
                         const char* label;
                         const char* note;
                       };
                       const Chip chips[] = {{HvSpotterPositionSource::saidOnAir, "Said on air", "place on map"},
                                             {HvSpotterPositionSource::unknown, "Unknown", "event only"},
                                             {HvSpotterPositionSource::aprs, "From APRS", "planned"}};
                       std::vector<Gtk::Widget*> cells;
                       for (const auto& c : chips) {
                         const auto s = c.source;
                         cells.push_back(Gtk::make_managed<ReportChip>(ReportChipArgs{
                             .label = c.label,
                             .note = std::string(c.note),
                             .chosen = source == s,
                             .onPressed = positionSourceSelectable(s) ? ReportAction([wz, s] { wz->setPositionSource(s); })
                                                                      : ReportAction(),
                             .minHeight = 56,
                             .key = "wizard-who-source-" + whoSourceSlug(s)}));
                       }
                       return Gtk::make_managed<ReportGrid>(3, cells, 6);
                     }}});
}

}  // namespace hv
