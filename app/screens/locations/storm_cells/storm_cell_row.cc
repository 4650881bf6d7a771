/*
 * Draws one storm cell as a card with a map button, and carries a map request from that button to
 * the radar. A tap on the button leaves the storm pages first and then runs the scope's action
 * with the request unchanged. The row takes its texts from the cell and the scope's units once,
 * when built, but goes back to the scope at each tap, so the scope must outlive the row.
 */
#include "app/screens/locations/storm_cells/storm_cell_row.h"

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/state/radar/radar_console.h"
#include "app/state/storms/storm_center_data.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

constexpr double kRadius = 20;
constexpr unsigned kCaret = glyph::caretRight, kMapPin = glyph::mapPin;

tk::Text* line(const std::string& text, const tk::TextStyle& style, const std::string& key) {
  auto* t = Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.key = key, .label = text});
  return t;
}

}  // namespace

void stormShowOnRadar(RadarConsole& radar, const StormMapRequest& request) {
  if (request.stormId) {
    // Toggling flips the layer, so it is called only when the layer is off; called regardless, it
    // would hide storms already shown.
    if (!radar.storms().enabled()) radar.toggleStorms();
    radar.showCell(*request.stormId);
  }
  if (request.lsrId) {
    if (!radar.lsrOn()) radar.toggleLsr();
    radar.showLsr(*request.lsrId);
  }
  if (request.outlookProduct) radar.setOutlook(*request.outlookProduct);
  if (request.winter) radar.showWinter(*request.winter);
  radar.showOnMap(request.target, request.zoom);
}

void showOnMapFrom(Gtk::Widget& from, const StormCenterScope& scope, const StormMapRequest& request) {
  // Closing the pages may take the scope's owner with them: the action is held first.
  const auto show = scope.showOnMap;
  // The request can be a capture of the tapped button's handler, which goes with the popped page,
  // so the reference may not be used after the pops.
  const StormMapRequest held = request;
  // With a stack of map, "/storm-center" and a cell page, the loop closes the cell page and stops
  // at the hub, and the pop after it closes the hub, leaving the map. Without a navigator the
  // action still runs.
  if (auto* nav = tk::Navigator::of(from)) {
    while (nav->canPop() && nav->top() && nav->top()->get_name() != "/storm-center") nav->pop();
    // The hub itself when the pages came from it; on the first page nothing is popped.
    nav->pop();
  }
  if (show) show(held);
}

StormMapRequest cellMapRequest(const HvStormCell& cell) {
  return {.target = cell.position, .zoom = 9, .stormId = cell.stormId};
}

StormCellRow::Lines StormCellRow::linesOf(const StormNearCell& cell, HvUnitSystem units) {
  return {.place = "Cell " + std::to_string(cell.cell.stormId) + " · " + stormCellWhere(cell) + " of " + cell.place.name,
          .headline = stormCellHeadline(cell.cell),
          .outlook = stormCellEta(cell, units)};
}

StormCellRow::StormCellRow(const RefreshPalette& p, const StormCenterScope& scope, const StormNearCell& cell)
    : Glib::ObjectBase("HvStormCellRow"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), scope_(scope) {
  const std::string id = std::to_string(cell.cell.stormId);
  const Lines lines = linesOf(cell, scope.data.units);
  const Color ink = inkOf(p, RefreshCardTone::container);

  auto* texts = tk::column(4);
  texts->pack_start(*line(lines.place, refreshSans(13, 600, 1.3, ink.withOpacity(0.8)), "storm-cell-place-" + id), false, false);
  texts->pack_start(*line(lines.headline, refreshSans(17, 600, 1.3, ink), "storm-cell-headline-" + id), false, false);
  texts->pack_start(*line(lines.outlook, refreshSans(14, 400, 1.35, ink.withOpacity(0.8)), "storm-cell-outlook-" + id), false, false);
  if (cell.cell.tierName) {
    auto* pill = Gtk::make_managed<tk::Surface>(
        Gtk::make_managed<tk::Text>(*cell.cell.tierName, refreshSans(12, 600, 1.3, p.onSurface), tk::TextOptions{}));
    pill->setLook({.fill = p.surface, .corners = tk::Corners::all(999)});
    pill->setPadding(tk::Insets::symmetric(10, 3));
    pill->set_halign(Gtk::ALIGN_START);
    pill->set_margin_top(4);
    tk::setSemantics(*pill, {.key = "storm-cell-tier-" + id, .label = *cell.cell.tierName});
    texts->pack_start(*pill, false, false);
  }
  auto* inner = tk::row(12);
  inner->pack_start(*texts, true, true);
  auto* caret = Gtk::make_managed<tk::IconGlyph>(kCaret, 22, ink);
  caret->set_valign(Gtk::ALIGN_CENTER);
  inner->pack_start(*caret, false, false);

  const std::int64_t stormId = cell.cell.stormId;
  Callback open;
  // Decided once, when the row is built: a scope without openCell gives a card without a tap. Only
  // the id is captured, not the cell.
  if (scope.openCell) open = [this, stormId] { scope_.openCell(stormId); };
  auto* card = refreshCard(p, {.child = inner, .tone = RefreshCardTone::container, .radius = kRadius,
                               .padding = tk::Insets::symmetric(16, 14), .onTap = open, .semanticsLabel = "Open cell " + id});
  // Without a tap there is nothing to open, so the label "Open cell" gives way to the card's three
  // lines. open was copied into the card's arguments, not moved, which keeps this test valid.
  if (!open) tk::setSemantics(*card, {.label = lines.place + ". " + lines.headline + ". " + lines.outlook});
  tk::setKey(*card, "storm-cell-" + id);
  pack_start(*card, true, true);

  const StormMapRequest request = cellMapRequest(cell.cell);
  const std::string showLabel = "Show cell " + id + " on map";
  auto* map = refreshCard(p, {.child = Gtk::make_managed<tk::IconGlyph>(kMapPin, 22, p.onPrimary),
                              .tone = RefreshCardTone::primary, .radius = kRadius, .padding = tk::Insets::symmetric(14, 0),
                              .onTap = [this, request] { showOnMapFrom(*this, scope_, request); },
                              .semanticsLabel = showLabel});
  map->set_tooltip_text(showLabel);
  tk::setKey(*map, "storm-cell-map-" + id);
  // Packed without expanding, so the button keeps its natural width while the card takes the rest.
  pack_start(*map, false, false);
}

}  // namespace hv
