/*
 * Builds the tropical page afresh from the data held at the time of the call: storm cards first,
 * then the areas that may develop. It keeps no state and subscribes to nothing, so the caller has
 * to run it again when the data changes. A tap on a storm card pushes that storm's own page on the
 * navigator found above the card.
 */
#include "app/screens/storm_center/storm_tropical_page.h"

#include <memory>

#include "app/models/icon_glyphs.h"
#include "app/models/storms/tropical.h"
#include "app/refresh/controls.h"
#include "app/refresh/storm_page.h"
#include "app/screens/storm_center/tropical_detail_page.h"
#include "app/state/storms/storm_center_data.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// The caret at the end of a card, which shows that a tap leads further.
constexpr unsigned kStormGlyph = glyph::caretRight;

Gtk::Widget* systemCard(const RefreshPalette& p, const TropicalStorm& storm, const StormCenterScope& scope) {
  const StormCenterData& d = scope.data;
  const Color ink = inkOf(p, RefreshCardTone::container);
  const std::string title = storm.title();
  // The place goes in as an optional point and an optional name, set or unset together, so the
  // line can be written without a saved place.
  const std::string line = tropicalStormLine(storm, d.primary ? std::optional(d.primary->point) : std::nullopt,
                                             d.primary ? std::optional(d.primary->name) : std::nullopt);
  auto* texts = tk::column(2);
  texts->pack_start(*Gtk::make_managed<tk::Text>(title, refreshSans(17, 600, 1.3, ink), tk::TextOptions{.wrap = true}), false, false);
  texts->pack_start(*Gtk::make_managed<tk::Text>(line, refreshSans(14, 400, 1.35, ink.withOpacity(0.8)), tk::TextOptions{.wrap = true}), false, false);
  auto* r = tk::row(12);
  r->pack_start(*texts, true, true);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(kStormGlyph, 24, ink);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*glyph, false, false);
  // The handler needs the card to find the navigator, but the card exists only after refreshCard()
  // returns; the shared pointer is filled in just below.
  auto self = std::make_shared<Gtk::Widget*>(nullptr);
  auto* card = refreshCard(p, {.child = r, .tone = RefreshCardTone::container, .radius = 20,
                               .padding = tk::Insets::symmetric(16, 12),
                               .onTap = [self, &scope, storm] {
                                 if (!*self) return;
                                 if (auto* nav = tk::Navigator::of(**self)) nav->push(tropicalDetailPage(scope, storm));
                               },
                               .semanticsLabel = title + ", " + line});
  *self = card;
  card->setMinSize(0, 56);
  tk::setSemantics(*card, {.key = "tropical-storm-" + storm.id, .label = title + ", " + line});
  return card;
}

}  // namespace

Gtk::Widget* stormTropicalPageBody(tk::Rebuild&, const RefreshPalette& p, const StormCenterScope& scope) {
  const StormCenterData& d = scope.data;
  std::vector<Gtk::Widget*> kids;
  // The optional is tested before it is looked into; an unset list and an empty one take the same
  // branch.
  if (!d.tropicalStorms || d.tropicalStorms->empty()) {
    kids.push_back(stormInfoCard(p, "No active tropical systems", "The National Hurricane Center is not tracking a storm right now."));
  } else {
    kids.push_back(refreshSectionHeading(p, "In progress"));
    for (const auto& s : *d.tropicalStorms) kids.push_back(systemCard(p, s, scope));
  }
  // Independent of the branch above: areas are listed whether or not a storm is in progress. The
  // issue line belongs to them and is left out when there are none.
  if (d.tropicalOutlook && !d.tropicalOutlook->areas.empty()) {
    kids.push_back(refreshSectionHeading(p, "Formation chance"));
    for (const auto& a : d.tropicalOutlook->areas) {
      kids.push_back(stormInfoCard(p, "Area in " + tropicalBasinName(a.basin), tropicalFormation(a)));
    }
    if (d.tropicalOutlook->issuedAt) {
      const std::string note = "NHC Tropical Weather Outlook issued " + tropicalWhen(*d.tropicalOutlook->issuedAt) + ".";
      auto* n = refreshNote(p, note);
      tk::setSemantics(*n, {.key = "tropical-outlook-issued", .label = note});
      kids.push_back(n);
    }
  }
  return stormPage(p, {.title = "Tropical systems",
                       .subtitle = "Systems that could reach your places, with the official track.",
                       .children = kids,
                       .gap = 12});
}

}  // namespace hv
