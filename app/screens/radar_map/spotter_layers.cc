#include "app/screens/radar_map/spotter_layers.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

#include "app/screens/radar_map/map_paint.h"
#include "toolkit/kit/paint.h"
#include "app/theme/palette.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

std::uint32_t spotterMapBandColour(SpotterBand band) {
  switch (band) {
    case SpotterBand::low: return 0xFF969696;
    case SpotterBand::medium: return 0xFFF0AA28;
    case SpotterBand::high: return 0xFFE13232;
  }
  return 0xFF969696;
}

std::vector<HvSpotterReport> spotterReportsShown(const std::vector<HvSpotterReport>& drawn,
                                                 std::optional<tk::TimePoint> replayAt) {
  return shownAt(drawn, replayAt, [](const HvSpotterReport& r) { return r.occurredAt; });
}

void paintSpotterReportMarker(cairo_t* cr, double w, double h, const HvSpotterReport& r, bool selected) {
  const std::uint32_t band = spotterMapBandColour(r.band());
  const double d = selected ? 24 : 22;
  cairo_new_path(cr);
  cairo_arc(cr, w / 2, h / 2, d / 2, 0, 2 * M_PI);
  tk::map::setSourceArgb(cr, withAlpha(HvColors::well().argb, 0.9));
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, selected ? 2 : 1.6);
  tk::map::setSourceArgb(cr, selected ? HvColors::text().argb : band);
  cairo_stroke(cr);
  const MapTextStyle style{"IBM Plex Sans", 11, 700, band};
  const std::string glyph(r.glyph());
  const TextExtent t = mapText(nullptr, glyph, style);
  mapText(cr, glyph, style, (w - t.width) / 2, (h - t.height) / 2);
}

SpotterReportLayerData spotterReportLayers(const std::vector<HvSpotterReport>& shown,
                                           const std::optional<std::string>& selectedRef,
                                           std::function<void(const HvSpotterReport&)> onTap) {
  SpotterReportLayerData d;
  for (const auto& r : shown) {
    const std::uint32_t band = spotterMapBandColour(r.band());
    if (r.distanceKm.value_or(0) > 0.2) {
      d.rays.push_back({{toMap(r.spotterPoint), toMap(r.eventPoint)}, withAlpha(band, 0.55), 1.5,
                        tk::map::StrokePattern::Dashed});
      d.origins.push_back({toMap(r.spotterPoint), 2.5, false, withAlpha(band, 0.7), 0, 0});
    }
    const bool selected = selectedRef && *selectedRef == r.ref;
    tk::map::Marker m;
    m.point = toMap(r.eventPoint);
    m.label = r.headline();
    m.key = "spotter-report/" + r.ref;
    m.look = std::to_string(spotterMapBandColour(r.band())) + "|" + std::string(r.glyph()) + (selected ? "*" : "");
    m.draw = [r, selected](cairo_t* cr, double w, double h) { paintSpotterReportMarker(cr, w, h, r, selected); };
    m.onTap = [r, onTap] { if (onTap) onTap(r); };
    d.markers.push_back(std::move(m));
  }
  return d;
}

void paintSpotterPositionMark(cairo_t* cr, double w, double h, const HvSpotterPosition& p, bool selected,
                              cairo_surface_t* photo) {
  const double cx = w / 2, cy = h / 2;
  const std::uint32_t ringColour = selected ? HvColors::text().argb : kSpotterGreen;
  cairo_save(cr);
  if (!p.photoUrl) {
    const double r = (selected ? 16 : 14) / 2.0;
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    tk::map::setSourceArgb(cr, withAlpha(kSpotterGreen, 0.35));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    tk::map::setSourceArgb(cr, ringColour);
    cairo_stroke(cr);
    cairo_restore(cr);
    return;
  }
  const double r = (selected ? 34 : 30) / 2.0;
  // A soft shadow: rings of falling alpha stand in for a 6 px blur.
  for (int i = 6; i >= 1; --i) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy + 1, r + i * 0.5, 0, 2 * M_PI);
    tk::map::setSourceArgb(cr, withAlpha(0xFF000000, 0.55 / 8));
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  tk::map::setSourceArgb(cr, HvColors::well().argb);
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  const MapTextStyle style{"Newsreader", 10, 600, kSpotterGreen};
  const std::string initials = p.initials();
  const TextExtent t = mapText(nullptr, initials, style);
  mapText(cr, initials, style, cx - t.width / 2, cy - t.height / 2);
  if (photo) {
    const double pw = cairo_image_surface_get_width(photo), ph = cairo_image_surface_get_height(photo);
    const double k = std::max(2 * r / pw, 2 * r / ph);  // fill the circle
    cairo_save(cr);
    cairo_translate(cr, cx - pw * k / 2, cy - ph * k / 2);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, photo, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
  cairo_set_line_width(cr, 2);
  tk::map::setSourceArgb(cr, ringColour);
  cairo_stroke(cr);
  cairo_restore(cr);
}

std::vector<tk::map::Marker> spotterPositionMarkers(const std::vector<HvSpotterPosition>& drawn,
                                                    const std::optional<HvSpotterPosition>& selected,
                                                    std::function<void(const HvSpotterPosition&)> onTap,
                                                    std::shared_ptr<SpotterPhotos> photos) {
  std::vector<tk::map::Marker> out;
  for (const auto& p : drawn) {
    const bool isSelected = selected && selected->handle == p.handle && selected->point == p.point;
    tk::map::Marker m;
    m.point = toMap(p.point);
    m.width = m.height = 34;
    m.label = "Spotter in the field: " + p.who();
    m.key = "spotter/" + p.handle;
    // A photo that arrives later redraws the map itself.
    m.look = p.initials() + "|" + p.photoUrl.value_or("") + (isSelected ? "*" : "");
    m.draw = [p, isSelected, photos](cairo_t* cr, double w, double h) {
      cairo_surface_t* photo = photos && p.photoUrl ? photos->photo(*p.photoUrl) : nullptr;
      paintSpotterPositionMark(cr, w, h, p, isSelected, photo);
    };
    m.onTap = [p, onTap] { if (onTap) onTap(p); };
    out.push_back(std::move(m));
  }
  return out;
}

// ---- Card ----

namespace {
constexpr double kPadX = 12, kPadY = 11, kMark = 34, kClose = 22;
}

SpotterPositionCard::SpotterPositionCard(HvSpotterPosition position, std::function<void()> onClose,
                                         std::optional<double> width, SpotterPhotos* photos, tk::Clock& clock)
    : position_(std::move(position)), onClose_(std::move(onClose)), width_(width), photos_(photos), clock_(clock) {
  area_ = GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()));
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK);
  const double w = width_.value_or(314);
  gtk_widget_set_size_request(area_, static_cast<int>(w), static_cast<int>(std::ceil(layoutHeight(w))));
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(onPress), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(onAllocate), this);
  if (photos_) photosSub_ = photos_->listen([this] { gtk_widget_queue_draw(area_); });
}

SpotterPositionCard::~SpotterPositionCard() {
  g_signal_handlers_disconnect_by_data(area_, this);
  g_object_unref(area_);
}

double SpotterPositionCard::layoutHeight(double width) const {
  const double textW = width - 2 * kPadX - kMark - 10 - 8 - kClose;
  // The seen line and the sentence wrap in a narrow card rather than lose their ends.
  const MapTextStyle body{"IBM Plex Sans", 14, 400, 0, false, true};
  double h = mapText(nullptr, "HALVANE SPOTTER", {"IBM Plex Sans", 14, 600, 0}, 0, 0, textW).height + 3;
  h += mapText(nullptr, position_.who(), {"Newsreader", 14, 500, 0}, 0, 0, textW).height + 3;
  h += mapText(nullptr, position_.seenText(clock_.now()), body, 0, 0, textW).height * 1.45 / 1.2;
  h += mapText(nullptr, "Approximate position, shared by the spotter.", body, 0, 0, textW).height * 1.45 / 1.2;
  return std::max(h, kMark + 2) + 2 * kPadY;
}

// A layout that gives the card another width than asked for changes where its lines wrap, so
// its height follows the width it got.
void SpotterPositionCard::onAllocate(GtkWidget* w, GdkRectangle* a, gpointer data) {
  auto* self = static_cast<SpotterPositionCard*>(data);
  int askedW = 0, askedH = 0;
  gtk_widget_get_size_request(w, &askedW, &askedH);
  const int h = static_cast<int>(std::ceil(self->layoutHeight(a->width)));
  if (h == askedH) return;
  // A new request made inside an allocation is dropped: it is made once the pass is over, and
  // never for a card gone by then (the source goes with it).
  self->resize_ = tk::idle([self, askedW, h] { gtk_widget_set_size_request(self->area_, askedW, h); },
                           G_PRIORITY_HIGH_IDLE);
}

GdkRectangle SpotterPositionCard::closeBox() const {
  const int w = gtk_widget_get_allocated_width(area_);
  return {static_cast<int>(w - kPadX - kClose), static_cast<int>(kPadY), static_cast<int>(kClose),
          static_cast<int>(kClose)};
}

gboolean SpotterPositionCard::onDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
  auto* self = static_cast<SpotterPositionCard*>(data);
  const double width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  tk::roundedRect(cr, 0.5, 0.5, width - 1, height - 1, tk::Corners::all(8));
  tk::map::setSourceArgb(cr, withAlpha(HvColors::surface().argb, 0.97));
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  tk::map::setSourceArgb(cr, HvColors::neutral800().argb);
  cairo_stroke(cr);

  cairo_save(cr);
  cairo_translate(cr, kPadX, kPadY + 2);
  cairo_surface_t* photo =
      self->photos_ && self->position_.photoUrl ? self->photos_->photo(*self->position_.photoUrl) : nullptr;
  paintSpotterPositionMark(cr, kMark, kMark, self->position_, false, photo);
  cairo_restore(cr);

  const double x = kPadX + kMark + 10, textW = width - x - 8 - kClose - kPadX;
  double y = kPadY;
  y += mapText(cr, "HALVANE SPOTTER", {"IBM Plex Sans", 14, 600, HvColors::neutral500().argb}, x, y, textW).height + 3;
  y += mapText(cr, self->position_.who(), {"Newsreader", 14, 500, HvColors::text().argb}, x, y, textW).height + 3;
  const MapTextStyle note{"IBM Plex Sans", 14, 400, HvColors::neutral400().argb, false, true};
  y += mapText(cr, self->position_.seenText(self->clock_.now()), note, x, y, textW).height * 1.45 / 1.2;
  mapText(cr, "Approximate position, shared by the spotter.", note, x, y, textW);

  const GdkRectangle b = self->closeBox();
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  tk::map::setSourceArgb(cr, HvColors::neutral500().argb);
  const double cx = b.x + b.width / 2.0, cy = b.y + b.height / 2.0;
  cairo_move_to(cr, cx - 5, cy - 5);
  cairo_line_to(cr, cx + 5, cy + 5);
  cairo_move_to(cr, cx + 5, cy - 5);
  cairo_line_to(cr, cx - 5, cy + 5);
  cairo_stroke(cr);
  return TRUE;
}

gboolean SpotterPositionCard::onPress(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* self = static_cast<SpotterPositionCard*>(data);
  const GdkRectangle b = self->closeBox();
  if (e->button == 1 && e->x >= b.x && e->x < b.x + b.width && e->y >= b.y && e->y < b.y + b.height) {
    // Closing takes the card away while this runs.
    if (auto close = self->onClose_) close();
    return TRUE;
  }
  return FALSE;  // the card's mark never reacts
}

}  // namespace hv
