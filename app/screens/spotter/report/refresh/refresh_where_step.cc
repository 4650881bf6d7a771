/*
 * Shows the where step as one of two views, a direction and distance entry over a small still map
 * or the full where map, and swaps them as the wizard's state changes. The wizard's notifications
 * reach the controls through changed_ and ask for a view check, which waits for an idle turn. The
 * entry's buttons edit entry_ first and then call change(), which writes it to the wizard. The
 * preview map listens to the wizard on its own and derives its tag, marks and camera from it
 * again. Views are created and replaced in show() alone, so a pointer to one holds only until the
 * next swap.
 */
#include "app/screens/spotter/report/refresh/refresh_where_step.h"

#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kPinIcon = glyph::mapPin, kCheckIcon = glyph::check;
constexpr double kPreviewHeight = 230;
constexpr const char* kDistanceKey = "wizard-where-distance";
constexpr double kPreviewZoom = 12;
constexpr double kPreviewFitMaxZoom = 14;

tk::map::LatLng toMap(HvLatLng p) { return {p.latitude, p.longitude}; }

// Draws one line of text centred on cx, in a rounded box whose upper edge is at top. maxWidth
// limits the box, not the text: 8 px on each side are padding, so a limit of 120 leaves 104 px
// before the text is ellipsized.
void markLabel(cairo_t* cr, PangoContext* pc, const RefreshPalette& p, const std::string& text, double cx, double top,
           double maxWidth) {
  auto layout = tk::makeTextLayout(pc, text, refreshSans(12, 600, 0, p.onSurface),
                                   {.width = int(maxWidth - 16), .maxLines = 1, .ellipsize = true});
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  tk::fillRounded(cr, cx - (w + 16) / 2.0, top, w + 16, h + 4, tk::Corners::all(10), p.surface);
  tk::setColor(cr, p.onSurface);
  cairo_move_to(cr, cx - w / 2.0, top + 2);
  pango_cairo_show_layout(cr, layout.get());
}

}  // namespace

// ---- The preview map ----

WherePreviewMap::WherePreviewMap(const RefreshPalette& p, HvReportWizard& wizard, std::shared_ptr<Basemap> basemap)
    : Glib::ObjectBase("HvWherePreviewMap"), palette_(p), wizard_(wizard), map_(std::make_unique<tk::map::MapView>()) {
  map_->setZoomRange(kWhereMinZoom, kWhereMaxZoom);
  map_->setBackground(p.mapBackdrop.argb);
  // A start position for the time before the map is ready, when fit() still returns without moving
  // the camera.
  if (const auto fix = wizard_.deviceFix()) map_->moveTo(toMap(*fix), kPreviewZoom);
  // The marks are drawn from the wizard's state at paint time, so after a change it is enough to
  // mark this layer dirty.
  marks_ = std::make_shared<tk::map::PainterLayer>(
      [this](cairo_t* cr, const tk::map::Camera& camera) { paint(cr, camera); });
  marks_->setKey("preview-marks");
  std::vector<std::shared_ptr<tk::map::Layer>> layers;
  // There may be no basemap band; the marks are then the only layer over the backdrop colour.
  if (auto band = whereBasemapBand(basemap, p.isDark(), alive_)) layers.push_back(band);
  layers.push_back(marks_);
  map_->setLayers(std::move(layers));

  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  Gtk::Widget* mapWidget = Glib::wrap(map_->widget());
  // An illustration: no pointer, wheel or key reaches its camera.
  mapWidget->set_can_focus(false);
  mapWidget->set_sensitive(false);
  overlay->add(*mapWidget);
  auto* tagSurface = Gtk::make_managed<tk::Surface>();
  tag_ = Gtk::make_managed<tk::Text>("", refreshSans(12, 400, 0, p.onSurface));
  tagSurface->add(*tag_);
  tagSurface->setLook({.fill = p.surface.withOpacity(0.9), .corners = tk::Corners::all(12)});
  tagSurface->setPadding({8, 4, 8, 4});
  tagSurface->set_halign(Gtk::ALIGN_END);
  tagSurface->set_valign(Gtk::ALIGN_END);
  tagSurface->set_margin_end(12);
  tagSurface->set_margin_bottom(12);
  tk::setKey(*tag_, "wizard-where-preview-tag");
  overlay->add_overlay(*tagSurface);
  add(*overlay);
  setFixedHeight(kPreviewHeight);
  setClipChild(true);
  setLook({.corners = tk::Corners::all(28)});

  // ready_ must be set before the fit is asked for, because fit() returns at once without it. The
  // calls update() makes before this signal therefore leave the camera alone, and the first real
  // fit runs after a frame.
  readySub_ = map_->ready.listen([this] {
    ready_ = true;
    map_->afterFrame([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.expired()) fit();
    });
  });
  // Serves both the first state and later wizard changes, hence the direct call before listening.
  // It may run for changes that do not concern the map, since fit() drops a call whose event point
  // is already fitted.
  auto update = [this] {
    const auto acc = wizard_.fixAccuracyM();
    // The accuracy is rounded to whole metres, so 7.6 is shown as 8.
    tag_->set(acc ? "GPS \u00b1 " + std::to_string(std::lround(*acc)) + " m" : "GPS fix", tag_->style());
    tk::setSemantics(*this, {.key = "wizard-where-preview", .label = label(), .role = tk::Role::image});
    marks_->markDirty();
    fit();
  };
  update();
  wizardSub_ = wizard_.listen(update);
}

WherePreviewMap::~WherePreviewMap() {
  *alive_ = false;
  // Both subscriptions end here, while the map, the tag and the marks their callbacks use still
  // exist.
  wizardSub_.reset();
  readySub_.reset();
}

std::string WherePreviewMap::label() const { return hvPreviewLabel(wizard_.eventOffset(), wizard_.eventPoint().has_value()); }

void WherePreviewMap::fit() {
  const auto fix = wizard_.deviceFix();
  if (!ready_ || !fix) return;
  const auto event = wizard_.eventPoint();
  // A notification that leaves the event where it was needs no new fit. fitted_ is kept apart from
  // lastFitted_ because an empty lastFitted_ equals a missing event: without the flag, the first
  // fit with no event would be skipped.
  if (fitted_ && event == lastFitted_) return;
  fitted_ = true;
  lastFitted_ = event;
  // An event on the fix itself would give a box without size, so that case and a missing event
  // centre on the fix at a fixed zoom instead.
  if (event && *event != *fix) {
    // The event can lie on either side of the fix, so the corners are sorted per axis: west and
    // south first, then east and north.
    tk::map::GeoBox box{std::min(fix->longitude, event->longitude), std::min(fix->latitude, event->latitude),
                        std::max(fix->longitude, event->longitude), std::max(fix->latitude, event->latitude)};
    // The zoom is capped, or an event very close to the fix would bring the camera in as far as
    // the map allows.
    map_->fitTo(box, {{48, 40, 48, 40}, 0, kPreviewFitMaxZoom});
  } else {
    map_->moveTo(toMap(*fix), kPreviewZoom);
  }
}

// Paints back to front: the line, the fix with its label, then the event's pin with its label, so
// that the ends of the line lie under the marks. Only the two points are projected; radii, offsets
// and text are in pixels and keep their size at any zoom.
void WherePreviewMap::paint(cairo_t* cr, const tk::map::Camera& camera) {
  const auto fix = wizard_.deviceFix();
  if (!fix) return;
  const auto event = wizard_.eventPoint();
  const bool apart = event && *event != *fix;
  const auto you = camera.project(toMap(*fix));
  PangoContext* pc = pango_cairo_create_context(cr);
  if (apart) {
    const auto at = camera.project(toMap(*event));
    cairo_save(cr);
    cairo_move_to(cr, you.x, you.y);
    cairo_line_to(cr, at.x, at.y);
    cairo_set_line_width(cr, 2);
    tk::setColor(cr, palette_.primary.withOpacity(0.7));
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  tk::setColor(cr, palette_.primary.withOpacity(0.18));
  // cairo_arc joins itself to an existing current point with a straight line, so a path left by
  // earlier drawing is cleared first.
  cairo_new_path(cr);
  cairo_arc(cr, you.x, you.y, 15, 0, 2 * M_PI);
  cairo_fill(cr);
  tk::setColor(cr, palette_.primary);
  cairo_arc(cr, you.x, you.y, 9, 0, 2 * M_PI);
  cairo_fill(cr);
  // The halo has a radius of 15, so the label starts 4 px below its edge.
  markLabel(cr, pc, palette_, "You", you.x, you.y + 19, 120);
  if (apart) {
    const auto at = camera.project(toMap(*event));
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    // The square is centred on the event, with three corners rounded by half its side and the
    // bottom left one sharp. With y pointing down, a turn of -45 degrees takes that corner from
    // (-11, 11) to about (0, 15.6), straight below the event. The label at 20 starts just under
    // this tip.
    cairo_rotate(cr, -M_PI / 4);
    tk::roundedRect(cr, -11, -11, 22, 22, {.tl = 11, .tr = 11, .br = 11, .bl = 0});
    tk::setColor(cr, palette_.onSurface);
    cairo_fill(cr);
    cairo_restore(cr);
    const auto type = wizard_.type();
    markLabel(cr, pc, palette_, type ? std::string(eventLabel(*type)) : "Event", at.x, at.y + 20, 160);
  }
  // pango_cairo_create_context gives the caller a reference of its own. An early return added
  // between its creation and this line would leak one context per paint.
  g_object_unref(pc);
}

// ---- The step ----

RefreshWhereStep::RefreshWhereStep(const RefreshPalette& p, HvReportWizard& wizard, HvApi* api, bool wide,
                                   tk::Insets insets, WhereMapServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      palette_(p),
      wizard_(wizard),
      api_(api),
      wide_(wide),
      insets_(insets),
      services_(std::move(services)) {
  tk::setKey(*this, "wizard-where-step");
  // The controls show what entry_ holds, so it is filled from the wizard before the first show()
  // builds them.
  entry_.readBack(wizard_);
  show();
  wizardSub_ = wizard_.listen([this] {
    changed_.notify();
    showLater();
  });
}

RefreshWhereStep::~RefreshWhereStep() {
  // The pending idle and the wizard's callback both use this object, so they end before its
  // members go.
  showIdle_.reset();
  wizardSub_.reset();
}

// Requests made while one is pending are merged: showIdle_ stays set until the idle runs, and a
// single show() then answers them all.
void RefreshWhereStep::showLater() {
  if (showIdle_) return;
  // Never under the control whose action asked for it.
  showIdle_ = tk::idle([this] {
    // Cleared before show(), so that a request raised during the swap is queued and not taken for
    // one already pending.
    showIdle_.reset();
    show();
  });
}

void RefreshWhereStep::show() {
  // A fix that arrives while the where map shows brings up the direction entry, unless pinChosen_
  // was set by the pin button or by the map's own callback. Losing the fix leads back to the map.
  const bool wantEntry = entryAvailable() && !pinChosen_;
  // Keeps the present view, with its camera, when nothing has to change. showingEntry_ starts
  // empty, which equals neither true nor false, so the first call always builds.
  if (showingEntry_ == wantEntry) return;
  showingEntry_ = wantEntry;
  if (current_) {
    remove(*current_);
    tk::disposeLater(current_);
  }
  // Both are cleared and the branch below sets one, so whereMap() and preview() return null for
  // the view that is not showing.
  map_ = nullptr;
  preview_ = nullptr;
  if (wantEntry) {
    current_ = buildVector();
  } else {
    // The way back to the entry is offered only if a fix is held when the map is built. It reads
    // the entry from the wizard again, as the point may have moved on the map, and writes nothing.
    std::function<void()> direction;
    if (entryAvailable()) {
      direction = [this] {
        pinChosen_ = false;
        entry_.readBack(wizard_);
        showLater();
      };
    }
    map_ = Gtk::make_managed<RefreshWhereMap>(palette_, wizard_, api_, wide_, [this] { pinChosen_ = true; },
                                              std::move(direction), services_);
    current_ = map_;
  }
  pack_start(*current_, true, true);
  current_->show_all();
}

// Edits of entry_ by the controls end here. The write comes first because buildControls() reads
// the wizard as well as the entry. Notifying changed_ directly means the rebuild does not depend
// on the wizard reporting the write.
void RefreshWhereStep::change() {
  entry_.write(wizard_);
  changed_.notify();
}

Gtk::Widget* RefreshWhereStep::buildVector() {
  auto* list = tk::column(20);
  list->set_margin_start(int(insets_.left));
  list->set_margin_top(int(insets_.top));
  list->set_margin_end(int(insets_.right));
  list->set_margin_bottom(int(insets_.bottom));
  preview_ = Gtk::make_managed<WherePreviewMap>(palette_, wizard_, services_.basemap);
  list->pack_start(*preview_, false, false);
  // Only this part is built again when changed_ fires; the preview stays outside it, so its map
  // and camera survive each tap.
  auto* controls = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return buildControls(); });
  controls->watch(changed_);
  list->pack_start(*controls, false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*list);
  tk::setKey(*scroll, "wizard-where-vector");
  return scroll;
}

Gtk::Widget* RefreshWhereStep::buildControls() {
  const auto& p = palette_;
  // 20 px apart, but for the hail button that follows the distance 12 px down.
  auto* col = tk::column(0);
  auto add = [col](Gtk::Widget* w, int top) {
    w->set_margin_top(top);
    col->pack_start(*w, false, false);
  };
  const bool error = wizard_.attempted(HvReportStep::where) && !wizard_.eventPoint();
  std::vector<Gtk::Widget*> tiles;
  for (int i = 0; i < int(kWhereDirections.size()); ++i) {
    const auto& d = kWhereDirections[i];
    // A direction and the hail choice exclude each other on screen: while entry_.here is set no
    // tile is selected, although direction keeps its index, and tapping a tile clears it.
    auto* tile = Gtk::make_managed<RefreshChoiceTile>(
        p, RefreshChoiceTileArgs{.label = std::string(d.abbreviation),
                                 .selected = !entry_.here && entry_.direction == i,
                                 .onTap =
                                     [this, i] {
                                       entry_.direction = i;
                                       entry_.here = false;
                                       change();
                                     },
                                 .error = error,
                                 .minHeight = 44,
                                 .centred = true,
                                 .key = "wizard-where-dir-" + std::string(d.abbreviation)});
    // Semantics the tile already has are copied, so that only the label changes, from the
    // abbreviation on the tile to the spoken form.
    const tk::Semantics* had = tk::semanticsOf(*tile);
    tk::Semantics s = had ? *had : tk::Semantics{.key = "wizard-where-dir-" + std::string(d.abbreviation), .role = tk::Role::button};
    s.label = std::string(d.spoken);
    tk::setSemantics(*tile, s);
    tiles.push_back(tile);
  }
  add(refreshGroup(p, {.title = "Which way from you",
                       .child = Gtk::make_managed<RefreshGrid>(4, tiles, 8),
                       .key = "wizard-where-which-way"}),
      0);
  // The controls are built again on every change: the distance reached by a button is read out
  // from the new stepper, as the number steppers of the details step do.
  Callback closer, farther;
  // Stays empty when the entry can go no closer, and the stepper then gets no action for that
  // side; farther works the same way. The announcement has to follow change(), or it would come
  // before the new distance is written.
  if (entry_.canCloser()) closer = [this] {
      entry_.closer();
      change();
      refreshAnnounceStepper(*this, kDistanceKey);
    };
  if (entry_.canFarther()) farther = [this] {
      entry_.farther();
      change();
      refreshAnnounceStepper(*this, kDistanceKey);
    };
  add(refreshGroup(p, {.title = "How far",
                        .child = refreshStepper(p, {.value = entry_.distanceText(),
                                                    .unit = wizard_.metric() ? "km" : "miles",
                                                    .onDecrease = closer,
                                                    .onIncrease = farther,
                                                    .decreaseLabel = "Closer",
                                                    .increaseLabel = "Farther",
                                                    .hint = "How far",
                                                    .key = kDistanceKey}),
                        .note = "Your best estimate is fine. This is the form forecasters expect: where you stood, "
                                "which way, how far.",
                        .key = "wizard-where-how-far"}),
      20);
  if (wizard_.type() == HvEventType::hail) {
    auto* here = refreshButton(p, {.label = "It fell here, where I am",
                                   .onPressed =
                                       [this] {
                                         // Switching the choice off first drops the event point it
                                         // stood for; change() then writes the entry as it now
                                         // stands.
                                         entry_.here = !entry_.here;
                                         if (!entry_.here) wizard_.setEventPoint(std::nullopt);
                                         change();
                                       },
                                   .variant = RefreshButtonVariant::secondary,
                                   .icon = entry_.here ? kCheckIcon : kPinIcon,
                                   .expand = true,
                                   .semanticsLabel = entry_.here ? "It fell here, where I am. Chosen" : "",
                                   .key = "wizard-where-here"});
    add(here, 12);
  }
  add(refreshButton(p, {.label = "Drop a pin on the map instead",
                                     .onPressed =
                                         [this] {
                                           // The event point is not touched here, so what was
                                           // entered carries over to the map.
                                           pinChosen_ = true;
                                           showLater();
                                         },
                                     .variant = RefreshButtonVariant::outline,
                                     .expand = true,
                                     .key = "wizard-where-drop-pin"}),
      20);
  return col;
}

}  // namespace hv
