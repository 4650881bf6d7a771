/*
 * Builds the block shown in place of alert rows when no place is watched or the first fix is
 * awaited: an icon, a title, an explanation and an add button. `locating` changes the two texts
 * and nothing else, so a place can be added while the device is still being located. The classic
 * branch returns early with a plain box, and the other look goes into a scroller. Both use the
 * same keys for the block and its button, so finding them by key does not depend on the look.
 */
#include "app/screens/alerts/alerts_screen.h"

#include <glibmm/main.h>

#include "app/models/alerts/alert_tone.h"
#include "app/refresh/controls.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_screen_parts.h"
#include "app/theme/text.h"
#include "app/widgets/alerts/alert_badges.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"

namespace hv {

using namespace alerts_screen_detail;

Gtk::Widget* noLocationsState(const RefreshPalette& p, bool classic, std::function<void()> onAdd, bool locating) {
  const std::string title = locating ? "Finding where you are" : "No places watched yet";
  const std::string body =
      locating ? "Alerts for My location appear here as soon as this device has a fix. Add a place to watch it as well."
               : "This tab lists what is in effect where you care about, rather than wherever the map is pointing. Add "
                 "a place and its alerts appear here.";
  auto* col = tk::column(12);
  if (classic) {
    auto* icon = Gtk::make_managed<tk::IconGlyph>(kPlacesGlyph, 28, HvColors::neutral500());
    col->pack_start(*icon, false, false);
    auto* t = plain(title, HvText::panelTitle());
    t->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*t, false, false);
    col->pack_start(*plain(body, HvText::note()), false, false);
    auto* label = plain("Add a place", HvText::control().withColor(HvColors::accent200()));
    label->set_halign(Gtk::ALIGN_CENTER);
    label->set_valign(Gtk::ALIGN_CENTER);
    auto* action = Gtk::make_managed<tk::Surface>(label);
    action->setLook({.border = HvColors::accent600(), .borderWidth = 1, .corners = tk::Corners::all(8),
                     .hoverTint = HvColors::accent().withOpacity(0.08)},
                    false);
    action->setFixedHeight(38);
    // Both looks move `onAdd` into their button. That works because one call runs only one of the
    // branches; a second use after this line would find it moved from.
    action->setOnTap(std::move(onAdd));
    tk::setSemantics(*action, {.key = "no-locations-add", .label = "Add a place", .role = tk::Role::button});
    col->pack_start(*action, false, false);
    auto* box = Gtk::make_managed<tk::Surface>(col);
    box->setMaxChildWidth(340);
    box->setPadding(tk::Insets::all(32));
    box->set_halign(Gtk::ALIGN_CENTER), box->set_valign(Gtk::ALIGN_CENTER);
    // Centring shows only when the box gets more height than it needs, so it asks its parent for
    // the spare height.
    box->set_vexpand(true);
    tk::setKey(*box, "no-locations");
    return box;
  }
  // The classic look has returned by now. From here on the colours come from `p`, which the
  // classic branch does not read.
  auto* disc = alertsBadgeMark(p, p.primaryContainer, AlertGlyph::information, 56, true);
  disc->set_halign(Gtk::ALIGN_CENTER);
  col->pack_start(*disc, false, false);
  auto* t = plain(title, refreshSerif(26, 400, 1.2, p.onSurface));
  t->set_halign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*t, {.label = title, .role = tk::Role::heading});
  col->pack_start(*t, false, false);
  col->pack_start(*plain(body, refreshSans(14, 400, 1.45, p.onSurfaceMuted)), false, false);
  auto* button = refreshButton(p, {.label = "Add a place", .onPressed = std::move(onAdd), .icon = glyph::plus,
                                   .key = "no-locations-add"});
  button->set_halign(Gtk::ALIGN_CENTER);
  col->pack_start(*button, false, false);
  auto* box = Gtk::make_managed<tk::Surface>(col);
  box->setMaxChildWidth(400);
  box->setPadding(tk::Insets::all(24));
  box->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*box, "no-locations");
  // A window too short for the block scrolls it rather than cutting off its button.
  auto* sw = scroller(*box);
  // In this look the caller receives the scroller, with the "no-locations" block inside it,
  // whereas the classic branch returns that block itself. The separate key keeps the two apart.
  tk::setKey(*sw, "no-locations-scroller");
  return sw;
}

}  // namespace hv
