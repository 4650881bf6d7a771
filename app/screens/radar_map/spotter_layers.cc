/*
 * Turns spotter reports and shared positions into map markers, rays and circles, and paints the
 * markers with Cairo. Reports are first narrowed to the replay time, then made into layer data
 * whose draw and tap callbacks hold their own copies, so the input vectors may go away. One
 * painter draws a position both on the map and on its card. Photos are looked up in the shared
 * cache at paint time, so a mark shows initials until its photo is there. The card builds its
 * widgets once, in the constructor, and holds references to two of them until it is destroyed.
 */
#include "app/screens/radar_map/spotter_layers.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

#include "app/models/icon_glyphs.h"
#include "app/screens/radar_map/map_paint.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

// Colours are 0xAARRGGBB at full opacity; callers that want a fainter line pass the result through
// withAlpha.
std::uint32_t spotterMapBandColour(SpotterBand band) {
  switch (band) {
    case SpotterBand::low: return 0xFF969696;
    case SpotterBand::medium: return 0xFFF0AA28;
    case SpotterBand::high: return 0xFFE13232;
  }
  // Reached only by a value outside the three cases, which gets the same grey as low.
  return 0xFF969696;
}

std::vector<HvSpotterReport> spotterReportsShown(const std::vector<HvSpotterReport>& drawn,
                                                 std::optional<tk::TimePoint> replayAt) {
  // The time handed to the filter is occurredAt, so replay goes by when the event took place.
  return shownAt(drawn, replayAt, [](const HvSpotterReport& r) { return r.occurredAt; });
}

void paintSpotterReportMarker(cairo_t* cr, double w, double h, const HvSpotterReport& r, bool selected) {
  const std::uint32_t band = spotterMapBandColour(r.band());
  // The ring straddles the edge of the disc, so the whole mark is 22 + 1.6 = 23.6 across, or 24 +
  // 2 = 26 when selected.
  const double d = selected ? 24 : 22;
  // Drops any path left on the context, which cairo_arc would otherwise join to the circle with a
  // straight line.
  cairo_new_path(cr);
  cairo_arc(cr, w / 2, h / 2, d / 2, 0, 2 * M_PI);
  tk::map::setSourceArgb(cr, withAlpha(HvColors::well().argb, 0.9));
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, selected ? 2 : 1.6);
  // Selection recolours only the ring; the glyph keeps the band's colour, so the confidence can
  // still be read.
  tk::map::setSourceArgb(cr, selected ? HvColors::text().argb : band);
  cairo_stroke(cr);
  const MapTextStyle style{"IBM Plex Sans", 11, 700, band, false, false, 1.0};
  const std::string glyph(r.glyph());
  // Measured first, without a context, because centring needs the extent: a glyph 10 wide in a box
  // 26 wide starts at x = 8.
  const TextExtent t = mapText(nullptr, glyph, style);
  mapText(cr, glyph, style, (w - t.width) / 2, (h - t.height) / 2);
}

SpotterReportLayerData spotterReportLayers(const std::vector<HvSpotterReport>& shown,
                                           const std::optional<std::string>& selectedRef,
                                           std::function<void(const HvSpotterReport&)> onTap) {
  SpotterReportLayerData d;
  for (const auto& r : shown) {
    const std::uint32_t band = spotterMapBandColour(r.band());
    // A report without a distance counts as 0 km and gets no ray, and neither does one at exactly
    // 0.2. The ray and the small circle at the spotter's end are added together, so there is no
    // ray without its origin.
    if (r.distanceKm.value_or(0) > 0.2) {
      d.rays.push_back({{toMap(r.spotterPoint), toMap(r.eventPoint)}, withAlpha(band, 0.55), 1.5,
                        tk::map::StrokePattern::Dashed});
      d.origins.push_back({toMap(r.spotterPoint), 2.5, false, withAlpha(band, 0.7), 0, 0});
    }
    // With no selectedRef nothing is selected.
    const bool selected = selectedRef && *selectedRef == r.ref;
    tk::map::Marker m;
    m.point = toMap(r.eventPoint);
    m.label = r.headline();
    // The prefix keeps these keys apart from the "spotter/" keys of the position markers.
    m.key = "spotter-report/" + r.ref;
    // Holds the parts of the picture that vary by report and selection. A low report that is
    // selected reads "4288059030|", its glyph, then "*". If the painter comes to depend on another
    // property of the report, it belongs in this string too.
    m.look = std::to_string(spotterMapBandColour(r.band())) + "|" + std::string(r.glyph()) + (selected ? "*" : "");
    m.draw = [r, selected](cairo_t* cr, double w, double h) { paintSpotterReportMarker(cr, w, h, r, selected); };
    // An empty onTap is allowed; the tap then does nothing.
    m.onTap = [r, onTap] { if (onTap) onTap(r); };
    d.markers.push_back(std::move(m));
  }
  return d;
}

// The form depends on whether the position has a photo URL, not on whether the photo has loaded,
// so the mark keeps its size when the photo arrives. The surface is only read here and may be
// null, which leaves the initials showing.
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
  // Painted before the disc, which then covers the middle of the shadow.
  tk::paintShadows(cr, cx - r, cy - r, 2 * r, 2 * r, tk::Corners::all(r), {{tk::Color(0x8C000000), 0, 0, 6, 0}});
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  tk::map::setSourceArgb(cr, HvColors::well().argb);
  cairo_fill_preserve(cr);
  // The inner save confines the clip to the initials and the photo. cairo_restore lifts the clip
  // but leaves the path alone, so the ring can be stroked at the end without losing its outer
  // half.
  cairo_save(cr);
  cairo_clip_preserve(cr);
  const MapTextStyle style{"Newsreader", 10, 600, kSpotterGreen, false, false, 1.0};
  const std::string initials = p.initials();
  const TextExtent t = mapText(nullptr, initials, style);
  mapText(cr, initials, style, cx - t.width / 2, cy - t.height / 2);
  if (photo) {
    const double pw = cairo_image_surface_get_width(photo), ph = cairo_image_surface_get_height(photo);
    // The larger ratio wins, so the photo covers the circle and the excess is clipped. For a 100 x
    // 50 photo and r = 15, k = max(0.3, 0.6) = 0.6: it is painted 60 x 30 and loses 15 at each
    // side.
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
    // Handle and point must both match, so an entry with the selected handle at another point is
    // drawn unselected.
    const bool isSelected = selected && selected->handle == p.handle && selected->point == p.point;
    tk::map::Marker m;
    m.point = toMap(p.point);
    // One box for both states, as wide as the selected disc; the smaller marks are centred in it.
    m.width = m.height = 34;
    m.label = "Spotter in the field: " + p.who();
    m.key = "spotter/" + p.handle;
    // A photo that arrives later redraws the map itself.
    m.look = p.initials() + "|" + p.photoUrl.value_or("") + (isSelected ? "*" : "");
    // The shared pointer keeps the photo cache alive as long as a marker can still be painted.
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
// The card draws its mark unselected, 30 across, which leaves 2 on each side for the ring.
constexpr int kMark = 34;
}

// The painter keeps the raw photos pointer, so a cache that is given must outlive the card's
// widgets. The clock is read once, during construction.
SpotterPositionCard::SpotterPositionCard(HvSpotterPosition position, std::function<void()> onClose,
                                         std::optional<double> width, SpotterPhotos* photos, tk::Clock& clock) {
  auto* mark = Gtk::make_managed<tk::Painted>(tk::Size{kMark, kMark}, [position, photos](cairo_t* cr, double w, double h) {
    cairo_surface_t* photo = photos && position.photoUrl ? photos->photo(*position.photoUrl) : nullptr;
    paintSpotterPositionMark(cr, w, h, position, false, photo);
  });
  mark->set_valign(Gtk::ALIGN_START);
  mark->set_margin_top(2);
  // Plain text, wrapping rather than losing its end in a narrow card.
  auto text = [](const std::string& t, tk::TextStyle style) {
    return Gtk::make_managed<tk::Text>(t, style, tk::TextOptions{.wrap = true, .shrink = true});
  };
  auto* lines = tk::column(3);
  lines->pack_start(*text("HALVANE SPOTTER", HvText::sectionLabel().withColor(HvColors::neutral500())), false, false);
  tk::TextStyle who;
  who.families = {"Newsreader"}, who.size = 14, who.weight = 500, who.lineHeight = 1.2, who.color = HvColors::text();
  lines->pack_start(*text(position.who(), who), false, false);
  tk::TextStyle note;
  note.families = {"IBM Plex Sans"}, note.size = 14, note.lineHeight = 1.45, note.color = HvColors::neutral400();
  auto* seen = tk::column(0);
  // The text is fixed here and does not age while the card stays open.
  seen->pack_start(*text(position.seenText(clock.now()), note), false, false);
  seen->pack_start(*text("Approximate position, shared by the spotter.", note), false, false);
  lines->pack_start(*seen, false, false);

  auto* cross = Gtk::make_managed<tk::IconGlyph>(glyph::close, 12, HvColors::neutral500());
  cross->set_halign(Gtk::ALIGN_CENTER), cross->set_valign(Gtk::ALIGN_CENTER);
  auto* close = Gtk::make_managed<tk::Surface>(cross);
  close->setFixedWidth(22), close->setFixedHeight(22);
  close->setLook({.corners = tk::Corners::all(6), .hoverTint = HvColors::text().withOpacity(0.06)}, false);
  close->setOnTap(std::move(onClose));
  close->set_valign(Gtk::ALIGN_START);
  tk::setSemantics(*close, {.key = "spotter-position-card/close", .label = "Close", .role = tk::Role::button});

  auto* row = tk::row(0);
  row->pack_start(*mark, false, false);
  lines->set_margin_start(10), lines->set_margin_end(8);
  // The only part that expands, which keeps the close button at the far edge whatever the card's
  // width.
  row->pack_start(*lines, true, true);
  row->pack_start(*close, false, false);
  auto* card = Gtk::make_managed<tk::Surface>(row);
  card->setLook({.fill = HvColors::surface().withOpacity(0.97), .border = HvColors::neutral800(), .borderWidth = 1,
                 .corners = tk::Corners::all(8), .shadows = HvShadow::md()},
                false);
  card->setPadding({12, 11, 12, 11});
  if (width) card->setFixedWidth(*width);
  tk::setSemantics(*card, {.key = "spotter-position-card", .label = "Spotter in the field"});
  // Takes over the floating reference, so the card's widget lives until the destructor even when
  // no parent holds it.
  card_ = GTK_WIDGET(g_object_ref_sink(card->gobj()));
  // A reference of its own, since the photo listener below holds the bare pointer and could run
  // after the widget tree has been taken apart.
  mark_ = GTK_WIDGET(g_object_ref(G_OBJECT(mark->gobj())));
  // A photo that arrives later redraws the mark.
  if (photos) photosSub_ = photos->listen([m = mark_] { gtk_widget_queue_draw(m); });
}

// The subscription ends before the references are dropped, so no late photo can queue a draw on a
// freed mark.
SpotterPositionCard::~SpotterPositionCard() {
  photosSub_.reset();
  g_object_unref(mark_);
  g_object_unref(card_);
}

}  // namespace hv
