/*
 * Lets the reporter place a point by moving a map under a fixed crosshair, or by typing
 * coordinates. User actions go to the placer, and the wizard holds the answers. A wizard change is
 * passed on through wizardChanged_, which rebuilds the relay chips, the instruction and the card,
 * while the map, the buttons and the typed entry are built once and stay. The markers are not
 * widgets: paintMarks() draws them on a map layer from the current camera. The typed entry is
 * shown or hidden by the height the whole widget is given.
 */
#include "app/screens/spotter/report/refresh/refresh_where_map.h"

#include <gtkmm/overlay.h>
#include <gtkmm/window.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "app/data/basemap/basemap.h"
#include "app/models/icon_glyphs.h"
#include "app/models/spotter_wizard/where_entry.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/search/location_search.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"

namespace hv {

namespace {

constexpr unsigned kPlusIcon = glyph::plus, kMinusIcon = glyph::minus, kTargetIcon = glyph::target, kPinIcon = glyph::mapPin;
// Compared with the height of the whole widget, typed entry included, so showing the entry takes
// room from the map without changing the number being tested.
constexpr int kEntryMinHeight = 420;

tk::map::ScreenPoint at(const tk::map::Camera& camera, HvLatLng p) { return camera.project({p.latitude, p.longitude}); }

// A card on the background at 96 %, corners of 20, the float shadow.
tk::Surface* floating(const RefreshPalette& p, Gtk::Widget* content, tk::Insets inner = {14, 10, 14, 10}) {
  auto* s = Gtk::make_managed<tk::Surface>(content);
  s->setLook({.fill = p.surface.withOpacity(0.96), .corners = tk::Corners::all(20), .shadows = p.floatShadow()});
  s->setPadding(inner);
  return s;
}

tk::Text* text(const std::string& s, const tk::TextStyle& style, const std::string& key) { return whereText(s, style, key); }

// A label under a marker: a tag of radius 10 on the background holding one line.
void paintLabel(cairo_t* cr, PangoContext* pc, const RefreshPalette& p, const std::string& label, double cx,
                double top, double maxWidth) {
  // maxWidth is the width of the tag, not of the text: 8 px of padding on each side leaves 104 px
  // for text when 120 is passed, and a longer name is cut with an ellipsis.
  tk::TextStyle style = refreshSans(12, 600, 0, p.onSurface);
  auto layout = tk::makeTextLayout(pc, label, style, {.width = int(maxWidth - 16), .maxLines = 1, .ellipsize = true});
  // Measured after the cut, so the tag hugs what is really drawn: text of 40 by 15 px gets a tag
  // of 56 by 19, centred on cx with its upper edge at top.
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  const double bw = w + 16, bh = h + 4;
  tk::fillRounded(cr, cx - bw / 2, top, bw, bh, tk::Corners::all(10), p.surface);
  tk::setColor(cr, p.onSurface);
  cairo_move_to(cr, cx - w / 2.0, top + 2);
  pango_cairo_show_layout(cr, layout.get());
}

// `_YouDot`: an 18 px dot in a 30 px circle of the same colour at 18 %.
void paintYouDot(cairo_t* cr, tk::map::ScreenPoint c, tk::Color colour) {
  tk::setColor(cr, colour.withOpacity(0.18));
  // cairo_arc joins its start to the current point if there is one, and paintLabel() leaves one
  // behind with its move. Clearing the path avoids a stray wedge; the second arc needs no
  // clearing, as cairo_fill empties the path.
  cairo_new_path(cr);
  cairo_arc(cr, c.x, c.y, 15, 0, 2 * M_PI);
  cairo_fill(cr);
  tk::setColor(cr, colour);
  cairo_arc(cr, c.x, c.y, 9, 0, 2 * M_PI);
  cairo_fill(cr);
}

// `_EventPin`: a 22 px square rounded to 11 but for the corner that, turned 45° against the
// clock, points straight down.
void paintEventPin(cairo_t* cr, tk::map::ScreenPoint c, tk::Color colour) {
  // The turn is kept between save and restore so that labels and the crosshair drawn later stay
  // upright. The square corner starts at (-11, 11) and lands at about (0, 15.6), straight below c,
  // which is why the caller starts the label 16 + 4 px down.
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_rotate(cr, -M_PI / 4);
  tk::roundedRect(cr, -11, -11, 22, 22, {.tl = 11, .tr = 11, .br = 11, .bl = 0});
  tk::setColor(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

// ---- Typed coordinates ----

RefreshCoordinateEntry::RefreshCoordinateEntry(const RefreshPalette& p, HvReportWizard& wizard,
                                               std::function<void(HvLatLng)> typed)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), fields_(wizard, std::move(typed), [this] { shown(); }) {
  // fields_ got shown() as its callback in the initialiser list, before the labels below exist.
  // caption_ is declared ahead of fields_ in the class, so it is already null by then and shown()
  // can test it; keep that order.
  tk::setKey(*this, "wizard-where-entry");
  auto* row = tk::row(0);
  caption_ = text("", refreshSans(15, 500, 0, p.onSurface), "wizard-where-entry-caption");
  caption_->set_hexpand(true);
  caption_->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*caption_, true, true);
  // Each field under its name, 150 wide.
  auto field = [&p](Gtk::Entry& e, const std::string& name, const std::string& hint, const std::string& key) {
    auto* col = tk::column(4);
    col->pack_start(*text(name, refreshSans(12, 500, 0, p.onSurfaceMuted), key), false, false);
    // The entries belong to fields_ and are only placed here, so the text typed into them is what
    // submit() reads.
    e.set_placeholder_text(hint);
    col->pack_start(e, false, false);
    col->set_size_request(150, -1);
    col->set_valign(Gtk::ALIGN_END);
    return col;
  };
  row->pack_start(*tk::gap(12, 0), false, false);
  row->pack_start(*field(fields_.latitude(), "Latitude", "35.2201", "wizard-where-lat-label"), false, false);
  row->pack_start(*tk::gap(10, 0), false, false);
  row->pack_start(*field(fields_.longitude(), "Longitude", "-97.4389", "wizard-where-lon-label"), false, false);
  row->pack_start(*tk::gap(10, 0), false, false);
  auto* place = refreshButton(p, {.label = "Place",
                                  .onPressed = [this] { fields_.submit(); },
                                  .variant = RefreshButtonVariant::secondary,
                                  .icon = kPinIcon,
                                  .key = "wizard-where-place"});
  // Lines the button up with the entries rather than with the names above them.
  place->set_valign(Gtk::ALIGN_END);
  row->pack_start(*place, false, false);
  errorText_ = text("", refreshSans(13, 400, 0, Color(0xFFF04A46)), "wizard-where-error");
  errorText_->set_margin_top(6);
  // Without this a show_all() from a parent would reveal the empty error line; shown() alone
  // decides whether it is visible.
  errorText_->set_no_show_all(true);
  auto* band = tk::column(0);
  band->pack_start(*row, false, false);
  band->pack_start(*errorText_, false, false);
  auto* surface = Gtk::make_managed<tk::Surface>(band);
  surface->setPadding({20, 12, 20, 12});
  // A one pixel rule along the top edge, parting the entry from the map. The colour is copied into
  // the closure because painting happens long after the reference p may have gone.
  surface->setPaintOver([outline = p.outline](cairo_t* cr, double w, double) {
    tk::setColor(cr, outline);
    cairo_rectangle(cr, 0, 0, w, 1);
    cairo_fill(cr);
  });
  pack_start(*surface, true, true);
  // Comes last, once both labels exist, so that a refresh of the caption or error has somewhere to
  // land.
  fields_.write();
}

void RefreshCoordinateEntry::shown() {
  if (!caption_) return;  // still being built
  caption_->set(fields_.caption(), caption_->style());
  errorText_->set(fields_.error(), errorText_->style());
  // Hidden rather than blank when there is no error, so the band does not keep an empty line's
  // height.
  errorText_->set_visible(!fields_.error().empty());
}

// ---- The map ----

RefreshWhereMap::RefreshWhereMap(const RefreshPalette& p, HvReportWizard& wizard, HvApi* api, bool wide,
                                 std::function<void()> moved, std::function<void()> direction,
                                 WhereMapServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      palette_(p),
      wizard_(wizard),
      api_(api),
      wide_(wide),
      moved_(std::move(moved)),
      direction_(std::move(direction)),
      services_(std::move(services)),
      placer_(std::make_unique<WherePlacer>(wizard)) {
  tk::setKey(*this, "wizard-where");
  // moved_ may be empty, so it is tested at the time of the gesture, not here.
  placer_->onGestureStart = [this] {
    if (moved_) moved_();
  };
  auto& map = placer_->map();
  map.setBackground(p.mapBackdrop.argb);
  auto marks = std::make_shared<tk::map::PainterLayer>(
      [this](cairo_t* cr, const tk::map::Camera& camera) { paintMarks(cr, camera); });
  marks->setKey("where-marks");
  // alive_ is shared with the basemap band and turned false by the destructor, so whoever still
  // holds it afterwards can tell that this map is gone.
  placer_->setLayers(whereBasemapBand(services_.basemap, p.isDark(), alive_), marks);
  // One subscription to the wizard serves the whole widget: the rebuilt parts watch wizardChanged_
  // instead of each listening to the wizard.
  wizardSub_ = wizard_.listen([this] { wizardChanged_.notify(); });

  // 1. The relay bar.
  if (wizard_.relay()) {
    // relay() is read while constructing, here and for the location button below, so the bar is
    // present or absent for the life of the widget. Just the chips inside it follow later changes.
    auto* bar = tk::column(0);
    tk::setKey(*bar, "wizard-where-relay");
    bar->set_margin_start(20);
    bar->set_margin_end(20);
    if (api_) bar->pack_start(*whereSearch(*api_, services_, *placer_), false, false);
    auto* chips = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return buildRelayChips(); });
    chips->watch(wizardChanged_);
    bar->pack_start(*chips, false, false);
    // With neither a search field nor chips the bar is empty, and a margin would leave a gap above
    // the map.
    bar->set_margin_bottom(api_ || wizard_.positionSource() == HvSpotterPositionSource::saidOnAir ? 10 : 0);
    pack_start(*bar, false, false);
  }

  // 2. The map stack.
  auto* stack = Gtk::make_managed<Gtk::Overlay>();
  stack->add(whereMapWidget(*placer_));
  keepWhereOverlaysOnTheMap(*stack);

  auto* instruction = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return buildInstruction(); });
  instruction->watch(wizardChanged_);
  instruction->set_halign(Gtk::ALIGN_FILL);
  instruction->set_valign(Gtk::ALIGN_START);
  instruction->set_margin_start(12);
  instruction->set_margin_top(12);
  // Wider than the 12 px on the other side to leave room for the button column, which sits in the
  // same top corner.
  instruction->set_margin_end(72);
  stack->add_overlay(*instruction);

  auto* buttons = tk::column(0);
  buttons->set_halign(Gtk::ALIGN_END);
  buttons->set_valign(Gtk::ALIGN_START);
  buttons->set_margin_top(12);
  buttons->set_margin_end(12);
  buttons->pack_start(*refreshIconButton(p, {.icon = kPlusIcon, .tooltip = "Zoom in",
                                             .onPressed = [this] { placer_->zoomBy(1); }, .key = "wizard-where-zoom-in"}),
                      false, false);
  buttons->pack_start(*tk::gap(0, 6), false, false);
  buttons->pack_start(*refreshIconButton(p, {.icon = kMinusIcon, .tooltip = "Zoom out",
                                             .onPressed = [this] { placer_->zoomBy(-1); }, .key = "wizard-where-zoom-out"}),
                      false, false);
  // Own reports alone get the way back to the device's position. The press does not wait for the
  // locating to finish: the task is detached under a name.
  if (!wizard_.relay()) {
    buttons->pack_start(*tk::gap(0, 18), false, false);
    buttons->pack_start(*refreshIconButton(p, {.icon = kTargetIcon, .tooltip = "Back to my location",
                                               .onPressed = [this] { placer_->toMyLocation(services_.locate).detach("where: to my location"); },
                                               .key = "wizard-where-my-location"}),
                        false, false);
  }
  stack->add_overlay(*buttons);

  auto* card = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return buildCard(); });
  card->watch(wizardChanged_);
  card->set_valign(Gtk::ALIGN_END);
  card->set_margin_start(12);
  card->set_margin_end(12);
  card->set_margin_bottom(12);
  stack->add_overlay(*card);
  pack_start(*stack, true, true);

  // 3. The typed coordinates, on wide layouts tall enough for them.
  if (wide_) {
    entry_ = Gtk::make_managed<RefreshCoordinateEntry>(p, wizard_, [this](HvLatLng point) { placer_->typed(point); });
    // Starts hidden and out of reach of show_all(), because the height is not known yet;
    // on_size_allocate() decides.
    entry_->set_no_show_all(true);
    entry_->hide();
    pack_start(*entry_, false, false);
  }
}

RefreshWhereMap::~RefreshWhereMap() {
  *alive_ = false;
  // The pending idle call and the wizard's listener both capture this, so they are dropped before
  // the members they use are destroyed.
  entryIdle_.reset();
  wizardSub_.reset();
}

void RefreshWhereMap::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  if (!entry_) return;
  const bool want = a.get_height() >= kEntryMinHeight;
  // Nothing is queued when the wish and the visible state already agree, which ends the cycle: at
  // 500 px the first layout queues the change, the idle call shows the entry, and the layout that
  // follows returns here. At 400 px the entry is hidden from the start and no call is queued.
  if (want == entryWanted_ && want == entry_->get_visible()) return;
  entryWanted_ = want;
  // Shown or hidden after this layout, never inside it.
  entryIdle_ = tk::idle([this] {
    entryIdle_.reset();
    showWhereEntry(*entry_, entryWanted_);
  });
}

Gtk::Widget* RefreshWhereMap::buildRelayChips() {
  // Without a position said on air there is no spotter point to place, so there is no choice to
  // offer and the rebuilt part is empty.
  if (wizard_.positionSource() != HvSpotterPositionSource::saidOnAir) return nullptr;
  // The two chips wrap onto a second line when a long name leaves no room for both.
  auto* wrap = Gtk::make_managed<tk::Wrap>(8, 8);
  // The gap parts the chips from the search field, which exists only with an api_.
  wrap->set_margin_top(api_ ? 4 : 0);
  const auto placing = wizard_.placing();
  auto* eventChip = refreshFilterChip(palette_, "Placing: the event", placing == HvPlacingPoint::event,
                                      [this] { placer_->place(HvPlacingPoint::event); });
  tk::setKey(*eventChip, "wizard-where-placing-event");
  auto* spotterChip = refreshFilterChip(palette_, "Placing: " + wizard_.spotterName(),
                                        placing == HvPlacingPoint::spotter,
                                        [this] { placer_->place(HvPlacingPoint::spotter); });
  tk::setKey(*spotterChip, "wizard-where-placing-spotter");
  wrap->append(*eventChip);
  wrap->append(*spotterChip);
  tk::setSemantics(*wrap, {.key = "wizard-where-placing", .label = "What the crosshair places", .role = tk::Role::group});
  return wrap;
}

Gtk::Widget* RefreshWhereMap::buildInstruction() {
  // moved() is read when this runs, and it runs on wizard changes, so the wording is as fresh as
  // the last of those.
  auto* t = text(whereInstruction(wizard_, placer_->moved()), refreshSans(13, 400, 0, palette_.onSurface),
                 "wizard-where-instruction");
  return floating(palette_, t);
}

Gtk::Widget* RefreshWhereMap::buildCard() {
  const auto& p = palette_;
  auto* col = tk::column(0);
  // placing() counts in relays only; in an own report the card is about the event whatever it
  // holds.
  const bool spotter = wizard_.relay() && wizard_.placing() == HvPlacingPoint::spotter;
  std::string title;
  if (spotter) {
    title = "Where " + wizard_.spotterName() + " was";
  } else {
    title = wizard_.eventFromSpotter().value_or("Where the crosshair is");
  }
  col->pack_start(*text(title, refreshSans(16, 600, 0, p.onSurface), "wizard-where-card-title"), false, false);
  // Chosen by the same flag as the title, so the name and the coordinates shown belong to the same
  // point.
  const auto placed = spotter ? wizard_.relaySpotterPoint() : wizard_.eventPoint();
  auto pointStyle = refreshSans(13, 400, 0, p.onSurfaceMuted);
  // Digits of equal width keep the coordinates from jittering as they change.
  pointStyle.tabular = true;
  auto* point = text(placed ? hvPointText(*placed) : "Not placed yet", pointStyle, "wizard-where-card-point");
  point->set_margin_top(4);
  col->pack_start(*point, false, false);

  auto* status = tk::row(0);
  status->set_margin_top(4);
  const auto statusStyle = refreshSans(13, 400, 0, p.onSurfaceMuted);
  std::string line;
  bool retry = false;
  // The order of the cases matters. A relay comes first, since the device's own fix says nothing
  // about the spotter there. Locating comes before the test for a fix, so while a search runs the
  // card says so and offers no Retry; that button appears just when there is neither a search nor
  // a fix.
  if (wizard_.relay()) {
    if (wizard_.positionSource() == HvSpotterPositionSource::saidOnAir) {
      line = wizard_.relaySpotterPoint() ? "Spotter position relayed by voice."
                                         : "Place " + wizard_.spotterName() + " too: choose Placing above.";
    } else {
      line = "Spotter position unknown. The event only.";
    }
  } else if (wizard_.locating()) {
    line = "Getting your position...";
  } else if (!wizard_.deviceFix()) {
    line = "No GPS fix. Sent as a map pin.";
    retry = true;
  } else {
    line = "Your GPS fix";
    // The accuracy is optional and rounded to whole metres: 12.6 reads "Your GPS fix ± 13 m.
    // Direction worked out for you.", and without it the middle part drops out.
    if (wizard_.fixAccuracyM()) line += " \u00b1 " + std::to_string(std::lround(*wizard_.fixAccuracyM())) + " m";
    line += ". Direction worked out for you.";
  }
  auto* statusText = text(line, statusStyle, "wizard-where-card-status");
  statusText->set_valign(Gtk::ALIGN_CENTER);
  status->pack_start(*statusText, true, true);
  if (retry) {
    status->pack_start(*refreshButton(p, {.label = "Retry", .onPressed = [this] { runLocate(); },
                                          .variant = RefreshButtonVariant::text, .key = "wizard-where-retry"}),
                       false, false);
  }
  col->pack_start(*status, false, false);

  if (whereOffersFellHere(wizard_)) {
    auto* here = refreshButton(p, {.label = "It fell here, where I am",
                                   .onPressed = [this] { placer_->moveToFix(kWhereMyLocationZoom); },
                                   .variant = RefreshButtonVariant::secondary,
                                   .icon = kPinIcon,
                                   .expand = true,
                                   .key = "wizard-where-fell-here"});
    here->set_margin_top(8);
    col->pack_start(*here, false, false);
  }
  // An empty direction_ means there is no other way of answering to go to, so the button is left
  // out.
  if (direction_) {
    auto* back = refreshButton(p, {.label = "Give a direction and distance instead",
                                   .onPressed = [this] { direction_(); },
                                   .variant = RefreshButtonVariant::text,
                                   .key = "wizard-where-direction"});
    back->set_margin_top(4);
    back->set_halign(Gtk::ALIGN_START);
    col->pack_start(*back, false, false);
  }
  auto* card = floating(p, col, {16, 14, 16, 12});
  tk::setKey(*card, "wizard-where-card");
  return card;
}

void RefreshWhereMap::runLocate() {
  // Does nothing without a locate service. The task is not awaited; the card changes when the
  // wizard next reports a change.
  if (services_.locate) services_.locate().detach("where: retry locating");
}

void RefreshWhereMap::paintMarks(cairo_t* cr, const tk::map::Camera& camera) {
  // Takes the live centre of the map, so the line and the markers can follow a drag as it happens.
  const WhereEnds ends = whereEnds(wizard_, placer_->liveCentre());
  const auto& p = palette_;
  // Drawn first so that the markers and the crosshair cover the ends of the line; with one end
  // unknown there is no line.
  if (ends.spotter && ends.event) {
    paintWhereDashes(cr, at(camera, *ends.spotter), at(camera, *ends.event), p.onSurface.withOpacity(0.7));
  }
  PangoContext* pc = pango_cairo_create_context(cr);
  // The point being placed gets no marker, as the crosshair stands for it. So the dot appears
  // while the event is placed, and the pin below while the spotter is.
  if (!ends.placingSpotter && ends.spotter) {
    const auto c = at(camera, *ends.spotter);
    paintYouDot(cr, c, p.primary);
    // The label starts 4 px under the circle, whose radius is 15.
    paintLabel(cr, pc, p, wizard_.relay() ? wizard_.spotterName() : "You", c.x, c.y + 15 + 4, 120);
  }
  if (ends.placingSpotter && ends.event) {
    const auto c = at(camera, *ends.event);
    paintEventPin(cr, c, p.onSurface);
    const auto type = wizard_.type();
    paintLabel(cr, pc, p, type ? std::string(eventLabel(*type)) : "Event", c.x, c.y + 16 + 4, 160);
  }
  // pango_cairo_create_context hands over a reference that must be given back, or each repaint
  // would leak a context. Both labels are finished by now.
  g_object_unref(pc);
  paintWhereCrosshairAtCentre(cr, camera, p.onSurface, p.surface.withOpacity(0.8), 5);
}

}  // namespace hv
