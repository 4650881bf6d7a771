/*
 * Fills one place's row in the list: its card and, while the list is being edited, the remove
 * button beside it. fillCard first joins what the card shows into one string and returns early
 * when the slot already shows just that. Otherwise it sets the remove button, then the slot's
 * look, edges and padding, builds a new content row in the classic or the refreshed look, and
 * hands that to the slot last. The row and the slot stay the same widgets from fill to fill; what
 * stands inside them is replaced.
 */
#include "app/screens/locations/locations_screen.h"

#include <fmt/format.h>

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_tone.h"
#include "app/models/ascii_text.h"
#include "app/models/icon_glyphs.h"
#include "app/models/place_view/place_view.h"
#include "app/refresh/controls.h"
#include "app/refresh/settings_kit.h"
#include "app/screens/locations/locations_screen_parts.h"
#include "app/screens/locations/place_notifications.h"
#include "app/state/radar/radar_console.h"
#include "app/state/settings_console/settings_console.h"
#include "app/state/weather/conditions_console.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/widgets.h"

namespace hv {

using namespace locations_detail;

namespace {

// A column no wider than its limit: a long wind line is cut rather than widening the card's side.
class AtMostWide : public Gtk::Box {
 public:
  explicit AtMostWide(int width) : Glib::ObjectBase("HvAtMostWide"), Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), width_(width) {}

 protected:
  // GTK asks a box for its width through this query or the one for a given height, depending on
  // the request mode its children lead to, so both are capped.
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    Gtk::Box::get_preferred_width_vfunc(min, nat);
    cap(min, nat);
  }
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override {
    Gtk::Box::get_preferred_width_for_height_vfunc(height, min, nat);
    cap(min, nat);
  }

 private:
  // The minimum and the natural width are capped together, which keeps the minimum from exceeding
  // the natural one. With a limit of 104, a request of 40 and 180 becomes 40 and 104, and one of
  // 120 and 180 becomes 104 and 104.
  void cap(int& min, int& nat) const {
    min = std::min(min, width_);
    nat = std::min(nat, width_);
  }
  int width_;
};

// The classic card's conditions at its right: temperature, sky and wind, dimmed when the reading
// is over an hour old. Nothing when none of them is known.
Gtk::Widget* classicConditions(const HvConditions& c, bool stale, bool dense, std::int64_t id) {
  // Used twice: as the column's limit and, less 16, as the widest the sky's words may be. The 16
  // are the glyph's 12 and the row's gap of 4, so 88 are left for the words.
  constexpr int kWidth = 104;
  // The caller skips a null, so a card without a reading gets no empty column and no gap before
  // it.
  if (!c.temperatureShort() && !c.sky && !c.icon && !c.windLine()) return nullptr;
  auto* col = Gtk::make_managed<AtMostWide>(kWidth);
  const std::string suffix = std::to_string(id);
  // Without the end alignment each text would be given the column's full width and start at its
  // left.
  auto right = [](tk::Text* t) {
    t->set_halign(Gtk::ALIGN_END);
    return t;
  };
  if (const auto temp = c.temperatureShort()) {
    col->pack_start(*right(text(*temp, classicSerif(dense ? 23 : 25, 600, stale ? HvColors::neutral500() : HvColors::neutral100(), true), {},
                                "place-card-temp-" + suffix)),
                    false, false);
  }
  if (c.sky || c.icon) {
    const Color ink = stale ? HvColors::neutral600() : HvColors::neutral400();
    auto* sky = tk::row(4);
    sky->set_halign(Gtk::ALIGN_END);
    // An icon name with no glyph of its own leaves the words to stand alone.
    if (const auto g = weatherGlyph(c.icon)) {
      auto* glyph = Gtk::make_managed<tk::IconGlyph>(*g, 12, ink);
      // The words may wrap to two lines; the glyph stays beside the first instead of moving to the
      // middle.
      glyph->set_valign(Gtk::ALIGN_START);
      glyph->set_margin_top(2);
      sky->pack_start(*glyph, false, false);
    }
    if (c.sky) {
      sky->pack_start(*text(*c.sky, classicStyle(13, 400, ink),
                            {.maxLines = 2, .ellipsize = true, .wrap = true, .align = PANGO_ALIGN_RIGHT, .maxWidth = kWidth - 16},
                            "place-card-sky-" + suffix),
                      false, false);
    }
    col->pack_start(*sky, false, false);
  }
  // The wind line may shrink and ellipsize, so the column's limit cuts it instead of pushing the
  // card's names aside.
  if (const auto wind = c.windLine()) {
    col->pack_start(*right(text(*wind, classicStyle(12, 400, stale ? HvColors::neutral700() : HvColors::neutral600()),
                                {.ellipsize = true, .shrink = true}, "place-card-wind-" + suffix)),
                    false, false);
  }
  col->set_valign(Gtk::ALIGN_START);
  tk::setKey(*col, "place-card-conditions-" + suffix);
  return col;
}

}  // namespace

// Whatever a card comes to draw must also go into the string built here. A value left out of it
// would change without the card being drawn again.
void LocationsScreen::fillCard(CardRow& row, const SavedLocation& place, bool selected, bool dense) {
  CardSlot& slot = row.slot();
  // The order matters: the front alert is the one the classic card names and the one the refreshed
  // card takes its fallback mark from.
  const auto alerts = alertsOf(in_.alerts, place);
  // A notice that changed nothing this card shows leaves it as it is.
  std::string shown = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", place.id, place.name, place.displayName, place.kind,
                                  place.primary, place.alertRadiusMi, place.point.latitude, place.point.longitude, selected, dense,
                                  in_.places.editing(), classic_, in_.places.awayLine(place));
  if (!alerts.empty()) shown += "|" + topAlertLine(alerts);
  const auto conditions = conditionsOf(place.id);
  // Staleness is part of the string too, so a reading that has merely aged past its limit still
  // gets its card redrawn, on the next fill after that.
  const bool stale = conditions && conditions->staleAt(conditionsNow());
  // The reading is compared as printed text: a new measurement that reads the same leaves the card
  // alone.
  if (conditions) {
    shown += fmt::format("|{}|{}|{}|{}|{}", conditions->temperatureShort().value_or(""), conditions->sky.value_or(""),
                         conditions->icon.value_or(""), conditions->windLine().value_or(""), stale);
  }
  // Significance and severity decide the refreshed card's colours, so each alert's pair counts
  // even when the top line still reads the same.
  for (const auto& a : alerts) shown += "|" + a.alert.significance.value_or("") + a.alert.severity.value_or("");
  // This also stores the new string. Returning anywhere below this line would leave the old
  // content up while the slot takes it for current.
  if (!slot.changes(shown)) return;
  const bool alerted = !alerts.empty();
  // The dense layout has the grip and no remove button; the other one shows the button while
  // editing and has no grip.
  const bool grip = dense;
  std::function<void()> removeAction;
  if (!dense && in_.places.editing()) {
    // The id is copied because the tap comes long after the place reference is gone. removeNow
    // acts at once, while the detail's button goes through an armed state first.
    removeAction = [this, id = place.id] { in_.places.removeNow(id); };
  }
  // The remove button stands to the left of the card, outside it.
  tk::Surface* remove = nullptr;
  if (removeAction) {
    const Color red = kAlarmRed;
    remove = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(glyph::minus, 16, classic_ ? red : RefreshTheme::of(*this).onSurface, 30));
    remove->setLook({.fill = classic_ ? red.withOpacity(0.10) : RefreshTheme::of(*this).card,
                     .border = classic_ ? red.withOpacity(0.35) : RefreshTheme::of(*this).outline,
                     .borderWidth = 1,
                     .corners = classic_ ? tk::Corners::all(8) : tk::Corners::stadium()});
    remove->setFixedWidth(30);
    remove->setFixedHeight(30);
    remove->set_valign(Gtk::ALIGN_CENTER);
    remove->setOnTap(removeAction);
    tk::setSemantics(*remove, {.key = "place-remove-" + std::to_string(place.id), .label = "Remove " + place.name, .role = tk::Role::button});
  }
  // Called with null as well, which takes the button away when editing ends.
  row.setRemove(remove);
  auto* outer = tk::row(10);
  auto* lines = tk::column(3);
  outer->pack_start(*lines, true, true);

  if (classic_) {
    // An alert outranks the primary mark, and that outranks the plain stripe. Selection has no say
    // here.
    const Color stripeColour = alerted ? kAlarmRed : place.primary ? HvColors::accent() : HvColors::neutral800();
    // An alert outranks selection in both fill and border, so a selected card with an alert looks
    // like any other alerted one.
    slot.setLook({.fill = alerted ? kAlarmRed.withOpacity(0.06) : selected ? HvColors::accent().withOpacity(0.10) : HvColors::text().withOpacity(0.02),
                  .border = alerted ? kAlarmRed.withOpacity(0.28) : selected ? HvColors::accent700() : HvColors::neutral900(),
                  .borderWidth = 1,
                  .corners = tk::Corners::all(8),
                  .hoverTint = HvColors::text().withOpacity(0.04)},
                 false);
    // The stripe is 3 wide and starts 1 further in. With a grip it covers 27 to 30 and the content
    // starts at 40; without one it covers 1 to 4 and the content starts at 14. The gap is 10
    // either way, so this offset and the left padding below must change together.
    const double stripeX = grip ? 26 : 0;
    // The painter runs on later draws, after this method has returned, so it takes its values by
    // copy.
    slot.setEdges(
        [stripeColour, stripeX, grip](cairo_t* cr, double, double h) {
          tk::fillRounded(cr, stripeX + 1, 2, 3, h - 4, tk::Corners::all(2), stripeColour);
          if (grip) {
            // The grip: two columns of three dots.
            tk::setColor(cr, HvColors::neutral700());
            // The dots' centres lie at x 10 and 15 and at 5 above, on and 5 below the middle: on a
            // card 80 high, y is 35, 40 and 45.
            for (int i = 0; i < 3; ++i) {
              for (int j = 0; j < 2; ++j) {
                cairo_arc(cr, 10 + j * 5, h / 2 - 5 + i * 5, 1.3, 0, 2 * M_PI);
                // Filling after each arc also clears the path. Otherwise cairo would join the next
                // arc to this one with a line.
                cairo_fill(cr);
              }
            }
          }
        },
        HvColors::accent400(), 1, 8);
    slot.setPadding({grip ? 40.0 : 14.0, 10, 12, 10});
    auto* nameRow = tk::row(6);
    // The name is the part that shrinks, so a long one is cut before the star or the kind chip
    // loses room.
    nameRow->pack_start(*text(place.name, classicStyle(dense ? 15 : 16, 600, HvColors::neutral100()), {.ellipsize = true, .shrink = true}), false, true);
    if (place.primary) nameRow->pack_start(*Gtk::make_managed<tk::IconGlyph>(kStar, 12, HvColors::accent300()), false, false);
    auto kindStyle = HvText::sectionLabel().withSize(14).withColor(HvColors::neutral400());
    kindStyle.letterSpacing = 0.68;
    auto* chip = Gtk::make_managed<tk::Surface>(text(asciiUpper(place.kind), kindStyle, {}, "place-card-kind-" + std::to_string(place.id)));
    chip->setPadding(tk::Insets::symmetric(5, 1));
    chip->setLook({.fill = HvColors::text().withOpacity(0.05), .border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(4)});
    nameRow->pack_start(*chip, false, false);
    lines->pack_start(*nameRow, false, false);
    std::string meta = place.displayName + " · " + in_.places.awayLine(place);
    if (dense) meta += " · " + place_view::coordsLine(place.point, 3);
    lines->pack_start(*text(meta, classicStyle(13, 400, HvColors::neutral500()), {.ellipsize = true, .shrink = true}, "place-card-meta-" + std::to_string(place.id)), false, false);
    auto* alertRow = tk::row(6);
    const Color ink = alerted ? HvColors::palette().warningInk : HvColors::neutral500();
    alertRow->pack_start(*Gtk::make_managed<tk::IconGlyph>(alerted ? kWarningGlyph : kCalm, 13, ink), false, false);
    const std::string alertText = alerted ? alerts.front().alert.event : "No active alerts";
    alertRow->pack_start(*text(alertText, classicStyle(13, alerted ? 600 : 400, ink), {.ellipsize = true, .shrink = true}, "place-card-alert-" + std::to_string(place.id)), false, true);
    alertRow->pack_start(*text("· " + std::to_string(place.alertRadiusMi) + " mi", classicStyle(13, 400, HvColors::neutral500())), false, false);
    lines->pack_start(*alertRow, false, false);
    if (conditions) {
      if (auto* column = classicConditions(*conditions, stale, dense, place.id)) outer->pack_start(*column, false, false);
    }
  } else {
    const auto& p = RefreshTheme::of(*this);
    std::vector<HvAlert> plain;
    for (const auto& a : alerts) plain.push_back(a.alert);
    // A quiet tone does not mean there are no alerts: a place can have some that rank below a
    // watch, which is why alerted is asked separately further down.
    const AlertTone tone = alerted ? alertToneOfAll(plain) : AlertTone::quiet;
    // These are the quiet look's colours; the cases below replace just what their tone changes.
    Color fill = p.card, ink = p.onSurface, secondary = p.onSurfaceMuted, border = tk::kTransparent;
    double borderWidth = 0;
    switch (tone) {
      case AlertTone::tornado:
        fill = Color(0xFF7F1D1D), ink = Color(0xFFFFFFFF), secondary = Color(0xFFFDE2E2), border = Color(0xFFFCA5A5), borderWidth = 3;
        break;
      case AlertTone::warning:
        fill = Color(0xFFB3261E), ink = Color(0xFFFFFFFF), secondary = Color(0xFFFDE7E5);
        break;
      case AlertTone::watch:
        fill = Color(0xFFF59E0B), ink = Color(0xFF1C1917), secondary = Color(0xFF2E2416);
        break;
      case AlertTone::quiet:
        break;
    }
    // Standing after the switch, selection replaces a tornado card's border: the colour becomes
    // the primary one and the width goes from 3 to 2. The fill still tells the tone.
    if (selected) border = p.primary, borderWidth = 2;
    slot.setLook({.fill = fill, .border = border, .borderWidth = borderWidth, .corners = tk::Corners::all(28)}, false);
    // No stripe in this look. Passing null also clears one the slot may have kept from the classic
    // look.
    slot.setEdges(nullptr, p.primary, 2, 30);
    slot.setPadding({grip ? 16.0 : 22.0, 18, 22, 18});
    auto* top = tk::row(10);
    if (grip) top->pack_start(*Gtk::make_managed<tk::IconGlyph>(kGrip, 18, secondary), false, false);
    auto* names = tk::column(2);
    auto* nameRow = tk::row(6);
    nameRow->pack_start(*text(place.name, refreshSerif(20, 500, 1.2, ink), {.ellipsize = true, .shrink = true}), false, true);
    if (place.primary) nameRow->pack_start(*Gtk::make_managed<tk::IconGlyph>(kStar, 16, ink), false, false);
    names->pack_start(*nameRow, false, false);
    names->pack_start(*text(place.displayName, refreshSans(13, 400, 1.3, secondary), {.ellipsize = true, .shrink = true}), false, false);
    top->pack_start(*names, true, true);
    // This look takes just the temperature from the reading; sky and wind are not drawn on it.
    if (conditions && conditions->temperatureShort()) {
      auto* temp = text(*conditions->temperatureShort(), refreshSerif(30, 500, 1.0, ink), {}, "place-card-temp-" + std::to_string(place.id));
      temp->set_valign(Gtk::ALIGN_START);
      top->pack_start(*temp, false, false);
    }
    lines->pack_start(*top, false, false);
    auto* bottom = tk::row(10);
    if (alerted) {
      // The tone's own mark; a quiet tone shows the top alert's colour in the settings' alert disc.
      const HvAlert& top = alerts.front().alert;
      Gtk::Widget* mark = nullptr;
      if (const auto colours = toneColors(tone)) {
        mark = alertsToneMark(*colours, tone == AlertTone::tornado ? AlertGlyph::tornado : alertsGlyph(top), 28);
      } else {
        mark = settingsAlertDisc(p, Color(HvSignificance::of(top.severity, top.significance)),
                                 top.significance && *top.significance == "W", 28);
      }
      tk::setKey(*mark, "place-card-mark-" + std::to_string(place.id));
      mark->set_valign(Gtk::ALIGN_CENTER);
      bottom->pack_start(*mark, false, false);
    }
    const std::string line = alerted ? topAlertLine(alerts) : "No active alerts";
    auto* lineText = text(line, refreshSans(15, alerted ? 600 : 400, 1.3, alerted ? ink : secondary), {.ellipsize = true, .shrink = true},
                          "place-card-alert-" + std::to_string(place.id));
    lineText->set_valign(Gtk::ALIGN_CENTER);
    bottom->pack_start(*lineText, true, true);
    bottom->set_margin_top(8);
    lines->pack_start(*bottom, false, false);
  }
  // Set on the slot and not on the content, so the key stays with the widget that lasts.
  tk::setSemantics(slot, {.key = "place-card-" + std::to_string(place.id), .label = place.name, .hint = "Opens this place",
                          .role = tk::Role::button, .selected = selected});
  // Comes last: hold takes the old content out, disposes of it later and shows everything in the
  // new row.
  slot.hold(outer);
}

}  // namespace hv
