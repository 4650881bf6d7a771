/*
 * Lets a relaying operator say who saw the event, by a roster search or a walk-up form, and how
 * the observer's position is known. build() lays out the column with empty keyed boxes, and
 * refresh() fills them from the wizard and the search, so build() has to run first. Each box gets
 * a key together with a builder, and the key names the state its content is built from. Taps go to
 * the wizard or to the base class, and their effect is drawn by a later refresh().
 */
#include "app/screens/spotter/report/refresh/refresh_who_step.h"

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/refresh/notes_field.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/style_sheet.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

constexpr unsigned kSearchIcon = glyph::search, kWhoCheckIcon = glyph::check;
constexpr const char* kNoOrg =
    "Only an emergency operations center (EOC) can relay reports, and this account is not an operator for one. Ask "
    "your EOC coordinator to add you as an operator.";

// A one-line field in the look's input frame, with the hint while empty.
Gtk::Widget* framed(const RefreshPalette& p, Gtk::Entry* entry, const std::string& hint, std::optional<unsigned> icon) {
  // One step above the application priority, so that these rules win over style sheets added at
  // that level.
  tk::addStyleSheet(*entry, reportFieldCss("entry", refreshSans(16, 400, 1.3, p.onSurface), p.primary), "who field",
                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // The surface made below supplies the fill and the rounded frame, so the entry's own frame is
  // turned off.
  entry->set_has_frame(false);
  entry->set_placeholder_text(hint);
  entry->set_hexpand(true);
  // The placeholder vanishes once there is text, so the hint also becomes the accessible name and
  // the field can still be told apart when filled.
  if (auto acc = entry->get_accessible()) acc->set_name(hint);
  auto* r = tk::row(10);
  if (icon) {
    auto* g = Gtk::make_managed<tk::IconGlyph>(*icon, 20, p.onSurfaceMuted);
    g->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*g, false, false);
  }
  r->pack_start(*entry, true, true);
  auto* frame = Gtk::make_managed<tk::Surface>(r);
  frame->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(20)}, false);
  frame->setPadding(tk::Insets::symmetric(16, 0));
  frame->setMinSize(0, 52);
  return frame;
}

}  // namespace

// Glib::ObjectBase is a virtual base, which C++ has the most derived class construct, so the type
// name is given here; a call for it in a base class's initializer list is skipped.
RefreshWhoStep::RefreshWhoStep(HvReportWizard& wizard, tk::Insets insets, tk::Duration searchDelay)
    : Glib::ObjectBase("HvRefreshWhoStep"), WhoStepBase(wizard, searchDelay), insets_(insets) {}

Gtk::Widget* RefreshWhoStep::build() {
  // refresh() dereferences search_ without testing it, so the search is set up before anything
  // else.
  ensureSearch();
  const auto& p = RefreshTheme::of(*this);
  auto& w = wizard();
  auto* col = tk::column(22);
  col->set_margin_start(static_cast<int>(insets_.left));
  col->set_margin_top(static_cast<int>(insets_.top));
  col->set_margin_end(static_cast<int>(insets_.right));
  col->set_margin_bottom(static_cast<int>(insets_.bottom));
  // Decided while building and not looked at again by refresh(), so the card stays as it is until
  // build() runs once more. It does not replace the rest of the step, which is built below it
  // either way.
  if (!w.relayOrg())
    col->pack_start(*refreshAlertCard(p, {.title = "Relaying is for EOC operators", .body = kNoOrg, .key = "wizard-who-no-org"}),
                    false, false);
  // Three empty places in a fixed order. results_ and note_ are not made here but by the builders
  // that fill block_, so each belongs to the search or the walk-up form that holds it. The
  // containers own all of these widgets; the members only point to them.
  block_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*block_, false, false);
  toggle_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*toggle_, false, false);
  sources_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*sources_, false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  return scroll;
}

void RefreshWhoStep::refresh() {
  const auto& p = RefreshTheme::of(*this);
  auto& w = wizard();
  // Handlers capture this pointer by value and run after refresh() has returned, so the wizard has
  // to outlive the rows and chips.
  HvReportWizard* wz = &w;
  if (walkUpShown()) {
    // The key stays the same as long as the form shows, so a refresh while someone types does not
    // replace the fields. note_ is made inside this builder and used right after the update, which
    // relies on the builder having run by then.
    block_->update({{"walkup", [this, p] {
                       auto* fields = tk::column(10);
                       const char* hints[] = {"Name", "Callsign", "Phone (optional)", "Email (optional)"};
                       const char* keys[] = {"name", "callsign", "phone", "email"};
                       // One index picks the hint, the key and the field made by
                       // makeWalkUpField(), so the two arrays and that method must agree on the
                       // order.
                       for (int i = 0; i < 4; ++i)
                         fields->pack_start(*framed(p, makeWalkUpField(i, std::string("wizard-who-walkup-") + keys[i]), hints[i],
                                                    std::nullopt),
                                            false, false);
                       note_ = Gtk::make_managed<tk::KeyedBox>();
                       fields->pack_start(*note_, false, false);
                       return refreshGroup(p, {.title = "Walk-up observer", .child = fields});
                     }}});
    const bool needed = observerNeeded();
    // The note has a box and a key of its own, so it can change from needed to enough without
    // touching the fields above it.
    note_->update({{needed ? "needed" : "enough", [p, needed] {
                      auto* t = refreshNote(p, needed ? kWhoWalkUpNeeded : kWhoWalkUpEnough);
                      tk::setKey(*t, "wizard-who-walkup-note");
                      return t;
                    }}});
  } else {
    // As with the form, a constant key keeps the search field in place while the results under it
    // change. results_ is made in here and has to exist before its own update below.
    block_->update({{"search", [this, p] {
                       auto* inner = tk::column(10);
                       inner->pack_start(*framed(p, makeSearchField(), "Callsign, name or handle", kSearchIcon), false, false);
                       results_ = Gtk::make_managed<tk::KeyedBox>();
                       inner->pack_start(*results_, false, false);
                       return refreshGroup(p, {.title = "Search the roster", .child = inner});
                     }}});
    const auto& s = *search_;
    // The key of the results, made of the state that decides how they look. Generation 3 with no
    // search running, no error, hits 7 and 9 with 9 picked, text in the field and no pick needed
    // gives "3:false::7:9*:false:false". Anything new that the builder depends on has to be added
    // here, or the old rows would stay on screen.
    std::string signature = fmt::format("{}:{}:{}", s.generation(), s.searching(), s.error().value_or(""));
    for (const auto& h : s.hits()) signature += fmt::format(":{}{}", h.userId, whoIsPicked(h, w.observer()) ? "*" : "");
    const bool noText = trimmedSearch().empty();
    const bool pickNeeded = w.attempted(HvReportStep::who) && !w.observer();
    signature += fmt::format(":{}:{}", noText, pickNeeded);
    results_->update({{signature, [this, p, wz, noText, pickNeeded] {
                         const auto& s = *search_;
                         auto* col = tk::column(10);
                         // Hits take precedence over the spinner, so a search that runs while
                         // there are rows leaves them in place. The note about finding nobody
                         // needs text in the field; with an empty field and no search running,
                         // none of the three branches adds anything.
                         if (s.searching() && s.hits().empty()) {
                           auto* ring = Gtk::make_managed<Gtk::Spinner>();
                           ring->start();
                           ring->set_halign(Gtk::ALIGN_START);
                           col->pack_start(*ring, false, false);
                         } else if (!s.hits().empty()) {
                           std::vector<RefreshListRowArgs> rows;
                           for (const auto& hit : s.hits()) {
                             const bool chosen = whoIsPicked(hit, wz->observer());
                             // Copied out of the hit, because the tap handler may run after the
                             // search has replaced its hits.
                             const auto observer = hit.observer;
                             rows.push_back({.title = hit.callsign ? *hit.callsign + " · " + hit.name : hit.name,
                                             .subtitle = hit.detail,
                                             .trailing = chosen ? static_cast<Gtk::Widget*>(Gtk::make_managed<tk::IconGlyph>(kWhoCheckIcon, 22, p.primary))
                                                                : refreshStatusChip(p, hit.tag, RefreshStatusTone::outlined),
                                             .onTap = [wz, observer] { wz->setObserver(observer); }});
                           }
                           auto* group = refreshListGroup(p, rows);
                           // The group's rows stand in the hits' order: they take the hits' keys.
                           if (auto* surface = dynamic_cast<tk::Surface*>(group)) {
                             // Both casts are tested, so a group of another make-up only leaves
                             // its rows without these keys. The loop stops at the shorter of the
                             // two counts in case they differ.
                             if (auto* list = dynamic_cast<Gtk::Box*>(surface->get_child())) {
                               auto children = list->get_children();
                               for (std::size_t i = 0; i < children.size() && i < s.hits().size(); ++i) {
                                 const auto& hit = s.hits()[i];
                                 // The key tells a roster hit from a directory hit with the same
                                 // id: wizard-who-hit-roster-7 and wizard-who-hit-directory-7.
                                 tk::setSemantics(*children[i],
                                                  {.key = fmt::format("wizard-who-hit-{}-{}", hit.roster ? "roster" : "directory", hit.userId),
                                                   .label = hit.name,
                                                   .role = tk::Role::button,
                                                   .selected = whoIsPicked(hit, wz->observer())});
                               }
                             }
                           }
                           col->pack_start(*group, false, false);
                         } else if (!noText) {
                           col->pack_start(*refreshNote(p, "Nobody by that name, callsign or handle."), false, false);
                         }
                         // Independent of the branches above, like the reminder after it: an error
                         // or a missing pick is shown below whatever they produced.
                         if (s.error()) {
                           auto* e = refreshNote(p, *s.error());
                           tk::setKey(*e, "wizard-who-error");
                           col->pack_start(*e, false, false);
                         }
                         if (pickNeeded) col->pack_start(*refreshNote(p, "Pick who saw it, or enter a walk-up."), false, false);
                         return col;
                       }}});
  }
  const bool walkUp = walkUpShown();
  // The key names the view the button leads to, so its label and its action change together when
  // the view does.
  toggle_->update({{walkUp ? "to-search" : "to-walkup", [this, p, walkUp] {
                      auto* b = refreshButton(p, {.label = walkUp ? "Search the roster instead" : "Not listed? Enter a walk-up observer",
                                                  .onPressed = [this] { toggleWalkUp(); },
                                                  .variant = RefreshButtonVariant::text,
                                                  .key = "wizard-who-toggle"});
                      b->set_halign(Gtk::ALIGN_START);
                      return b;
                    }}});
  const auto source = w.positionSource();
  // The source is part of the key because the selected chip and the note under the group both
  // follow from it.
  sources_->update({{"sources:" + std::to_string(static_cast<int>(source)), [p, wz, source] {
                       struct Chip {
                         HvSpotterPositionSource source;
                         const char* label;
                         const char* slug;
                       };
                       const Chip chips[] = {{HvSpotterPositionSource::saidOnAir, "Said on air", "said-on-air"},
                                             {HvSpotterPositionSource::unknown, "Unknown", "unknown"},
                                             {HvSpotterPositionSource::aprs, "From APRS (planned)", "aprs"}};
                       auto* wrap = Gtk::make_managed<tk::Wrap>(8, 8);
                       for (const auto& c : chips) {
                         // Copied for the handler, which outlives the local array of chips.
                         const auto s = c.source;
                         // A source that cannot be selected gets an empty callback here and is
                         // marked as not enabled in the semantics below, so tapping and screen
                         // readers agree.
                         auto* chip = refreshFilterChip(p, c.label, source == s,
                                                        positionSourceSelectable(s) ? Callback([wz, s] { wz->setPositionSource(s); })
                                                                                    : Callback());
                         tk::setSemantics(*chip, {.key = std::string("wizard-who-source-") + c.slug, .label = c.label,
                                                  .role = tk::Role::button, .selected = source == s,
                                                  .enabled = positionSourceSelectable(s)});
                         wrap->append(*chip);
                       }
                       const char* note = source == HvSpotterPositionSource::saidOnAir ? "You place them on the map on the Where step."
                                          : source == HvSpotterPositionSource::unknown ? "The report goes with the event only."
                                                                                         : "APRS positions are planned.";
                       return refreshGroup(p, {.title = "Where were they?", .child = wrap, .note = std::string(note)});
                     }}});
}

}  // namespace hv
