/*
 * Builds the detail page of one tropical system: a map with switchable layers, the meaning for the
 * primary place, the advisory, the forecast rows and the links. The page asks for two loads, the
 * detail and the model tracks, and reads their results back from the hub's shared data by storm
 * id. Both a full build and a chip tap first take a snapshot of that data, then derive the map and
 * the model legend from it. A build makes the content anew, while a tap changes only the chip, the
 * kept map and the legend. The functions after the class hold rules that need no page: colours,
 * offered layers, link addresses and the map's spoken label.
 */
#include "app/screens/storm_center/tropical_detail_page.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <glib.h>
#include <gtkmm/clipboard.h>

#include "app/models/icon_glyphs.h"
#include "app/models/storms/storm_scan.h"
#include "app/refresh/controls.h"
#include "app/refresh/storm_page.h"
#include "app/screens/storm_center/storm_parts.h"
#include "app/screens/storm_center/tropical_symbols.h"
#include "app/state/storms/storm_center_data.h"
#include "app/widgets/storms/storm_fit.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"

namespace hv {

namespace {

constexpr unsigned kLinkGlyph = glyph::arrowUp;
// These match the disc colours of the official, cone and past rows in kLayers, so a chip looks
// like what it switches; change both together. kInk also edges the warning lines.
const HvRgba kInk = HvRgba::hex(0x0C1422), kCone = HvRgba::hex(0x3B5A86), kPast = HvRgba::hex(0x5B6576);

tk::Color colorOf(const HvRgba& c) { return tk::Color(stormArgb(c)); }
tk::map::LatLng ll(HvLatLng p) { return {p.latitude, p.longitude}; }
std::vector<tk::map::LatLng> ll(const std::vector<HvLatLng>& points) {
  std::vector<tk::map::LatLng> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(ll(p));
  return out;
}

// The rgb value colours only the chip's disc; the map picks its own colours in mapArgs.
struct LayerRow {
  TropicalLayer layer;
  const char* label;
  std::uint32_t rgb;
};
// The order here is the order of the chips. Warnings and models show one sample colour each, since
// the map colours them by alert label and by model id. A label is also part of its chip's
// semantics key, so rewording it changes the key.
constexpr LayerRow kLayers[] = {{TropicalLayer::official, "Official track", 0x0C1422},
                                {TropicalLayer::cone, "Cone", 0x3B5A86},
                                {TropicalLayer::past, "Past track", 0x5B6576},
                                {TropicalLayer::warnings, "Watches and warnings", 0xE53935},
                                {TropicalLayer::models, "Model tracks", 0x4FC3F7}};

// A shape with neither polygons nor lines would draw nothing, so it must not cause the warnings
// layer to be offered.
bool kept(const TropicalShape& s) { return !s.polygons.empty() || !s.lines.empty(); }

// Fills in just the code of an empty storm, in upper case, to reuse its kind() wording. If that
// gives only the general "Tropical system", the classification is returned as it came, in its own
// case. A missing one gives an empty string, which lets the forecast row begin with the wind.
std::string kindOf(const std::optional<std::string>& classification) {
  if (!classification) return "";
  TropicalStorm s;
  for (char c : *classification) s.code += static_cast<char>(g_ascii_toupper(c));
  const std::string k = s.kind();
  return k == "Tropical system" ? *classification : k;
}

// The code a past point's wind alone gives.
std::string pastCode(std::optional<double> wind) {
  // The limits are inclusive lower bounds in mph: 73.9 gives "TS" and 74 goes to the hurricane
  // branch, where the wind is passed along with the code. A missing wind ends as "TD".
  if (wind && *wind >= 74) return tropicalSymbolCode(std::string("HU"), wind);
  if (wind && *wind >= 39) return "TS";
  return "TD";
}

// Takes the share to fill as 0 to 1, apart from the text shown: 35 percent comes in as "35%" and
// 0.35. The bar is painted from the width it is handed, so the share holds however wide the page
// is.
Gtk::Widget* meter(const RefreshPalette& p, const std::string& label, const std::string& value, double fraction) {
  // std::clamp would let NaN through, because its comparisons are all false, and would turn
  // infinity into a full bar. Both become an empty bar instead.
  if (!std::isfinite(fraction)) fraction = 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  auto* col = tk::column(6);
  auto* line = tk::row(8);
  line->pack_start(*Gtk::make_managed<tk::Text>(label, refreshSans(14, 500, 1.3, p.onSurface), tk::TextOptions{.wrap = true}), true, true);
  line->pack_start(*Gtk::make_managed<tk::Text>(value, refreshSans(14, 700, 1.3, p.onSurface), tk::TextOptions{}), false, false);
  col->pack_start(*line, false, false);
  const tk::Color fill = p.primary, track = p.primaryContainer;
  // The painter runs after this function has returned, so it captures the fraction and colours by
  // value.
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{100, 10}, [fraction, fill, track](cairo_t* cr, double w, double h) {
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source_rgba(cr, track.r() / 255.0, track.g() / 255.0, track.b() / 255.0, track.a() / 255.0);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, w * fraction, h);
    cairo_set_source_rgba(cr, fill.r() / 255.0, fill.g() / 255.0, fill.b() / 255.0, fill.a() / 255.0);
    cairo_fill(cr);
  });
  bar->set_hexpand(true);
  col->pack_start(*bar, false, false);
  tk::setSemantics(*col, {.key = "storm-meter-" + label, .label = label + ", " + value, .role = tk::Role::group});
  return col;
}

// The second sentence is true only because openLink sets the clipboard before it shows this text.
constexpr const char* kLinkNotOpened = "Could not open a browser. The link is copied instead.";

// A layer's switch: a stadium with the layer's disc and label in the filter chip's selected or
// unselected colours. It stays when tapped, so its colours change over 200 ms and it keeps focus.
class TrackChip : public tk::Surface {
 public:
  TrackChip(const RefreshPalette& p, const LayerRow& row, bool on, std::function<void()> tap)
      : Glib::ObjectBase("HvTropicalTrackChip"), palette_(p), label_(row.label), disc_(HvRgba::hex(row.rgb)) {
    auto* content = tk::row(8);
    content->set_valign(Gtk::ALIGN_CENTER);
    // Captures the chip and not a colour, so each draw reads the present ink_ and the outline
    // follows the tween.
    auto* disc = Gtk::make_managed<tk::Painted>(tk::Size{12, 12}, [this](cairo_t* cr, double w, double h) {
      // The radius is reduced by half the 1.2 outline: 5.4 plus 0.6 reaches exactly the edge of
      // the 12 wide box, so nothing is cut off.
      cairo_arc(cr, w / 2, h / 2, 6 - 0.6, 0, 2 * M_PI);
      cairo_set_source_rgba(cr, disc_.red / 255.0, disc_.green / 255.0, disc_.blue / 255.0, 1);
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, ink_.r() / 255.0, ink_.g() / 255.0, ink_.b() / 255.0, ink_.a() / 255.0);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
    });
    disc->set_valign(Gtk::ALIGN_CENTER);
    discView_ = disc;
    content->pack_start(*disc, false, false);
    text_ = Gtk::make_managed<tk::Text>(label_, refreshSans(14, 600, 1.2, inkFor(on)), tk::TextOptions{.ellipsize = true, .shrink = true});
    content->pack_start(*text_, false, true);
    add(*content);
    setPadding(tk::Insets::symmetric(16, 6));
    setMinSize(48, 44);
    set_valign(Gtk::ALIGN_CENTER);
    setOnTap(std::move(tap));
    // Comes last because it sets the ink through text_ and discView_, which must both exist by
    // then. It also gives ink_ its first real value.
    setOn(on, false);
  }

  // Shows the layer on or off; the colours move over 200 ms when asked and the chip is on screen.
  void setOn(bool on, bool animate) {
    const Color ink = inkFor(on);
    setLook({.fill = on ? palette_.primary : palette_.primaryContainer,
             .corners = tk::Corners::stadium(),
             .hoverTint = ink.withOpacity(0.08),
             .splash = ink.withOpacity(0.12)},
            animate);
    // Starts from the ink shown now, not from the old state's colour, so a second tap in the
    // middle of a change does not jump.
    const Color from = ink_;
    if (animate && get_mapped() && from != ink) {
      inkTween_.start(*this, 200, tk::Curve::easeInOut, [this, from, ink](double t) { setInk(tk::lerp(from, ink, t)); });
    } else {
      // A tween still running would overwrite the ink at its next step, so it is stopped before
      // the colour is set directly.
      inkTween_.stop();
      setInk(ink);
    }
    // The checked state changes at once and does not wait for the colours to arrive.
    tk::setSemantics(*this, {.key = std::string("tropical-layer-") + label_, .label = label_, .role = tk::Role::toggle,
                             .checked = on});
  }
 private:
  Color inkFor(bool on) const { return on ? palette_.onPrimary : palette_.onPrimaryContainer; }
  // The one place the ink changes, which keeps the label and the disc's outline in the same
  // colour.
  void setInk(Color c) {
    ink_ = c;
    text_->set(text_->text(), text_->style().withColor(c));
    discView_->queue_draw();
  }

  // The chip keeps the palette it was made with; a new palette reaches it through a page build,
  // which makes new chips.
  RefreshPalette palette_;
  std::string label_;
  HvRgba disc_;
  Color ink_;
  tk::Text* text_ = nullptr;
  tk::Painted* discView_ = nullptr;
  tk::Tween inkTween_;
};

// The choice of layers lives here and not in the chips, so it survives a rebuild that replaces
// them. The storm handed in serves until the detail for its id is there.
class TropicalDetail : public StormStatePage {
 public:
  // The base class is initialised before storm_, so storm.id is read before storm is moved from.
  // The body must use storm_ from then on.
  TropicalDetail(const StormCenterScope& scope, TropicalStorm storm)
      : StormStatePage("HvTropicalDetailPage", scope, "tropical-detail-" + storm.id), storm_(std::move(storm)) {
    // Model tracks start switched off. The set holds what the user wants to see, which may include
    // layers that are not offered yet.
    on_ = {TropicalLayer::official, TropicalLayer::cone, TropicalLayer::past, TropicalLayer::warnings};
    start();
    // Drops the mark of an earlier failure before loading again, so that later builds show the
    // failure card only if the mark is set anew.
    scope_.data.tropicalDetailFailed.erase(storm_.id);
    scope_.data.loadTropicalDetail(storm_.id).detach("loading a tropical system");
    scope_.data.loadTropicalModels(storm_.id).detach("loading a tropical system's models");
  }

 private:
  // A layer must be both switched on and offered. Warnings, for example, are on from the start but
  // stay undrawn while there is no shape to show.
  bool drawn(TropicalLayer l, const std::vector<TropicalLayer>& offered) const {
    return on_.count(l) && std::find(offered.begin(), offered.end(), l) != offered.end();
  }

  // What a build reads of the hub's data, and what follows from it.
  struct Shown {
    // The pointers lead into the hub's maps or to storm_, and own nothing. A snapshot is made and
    // used up within one build or tap and must not be kept, since the data can change between
    // them. This one and models are null until loaded.
    const TropicalStormDetail* detail = nullptr;
    const TropicalModels* models = nullptr;
    // Never null: the detail's own storm when there is one, else the storm the page was opened
    // with.
    const TropicalStorm* storm = nullptr;
    std::vector<TropicalLayer> offered;
    // Never null, but empty without a detail.
    const std::vector<TropicalTrackPoint>* forecast = nullptr;
    // True only when a primary place is set, which is why mapArgs can read the place's name and
    // point behind this flag without a further check.
    bool marked = false;
    std::vector<tk::map::LatLng> fit;
    double span = 0;
  };

  Shown shown() const {
    // Static, so that the forecast pointer still has something to point to after this function
    // returns.
    static const std::vector<TropicalTrackPoint> noPoints;
    const StormCenterData& d = scope_.data;
    Shown s;
    const auto detailIt = d.tropicalDetails.find(storm_.id);
    s.detail = detailIt == d.tropicalDetails.end() ? nullptr : &detailIt->second;
    const auto modelsIt = d.tropicalModels.find(storm_.id);
    s.models = modelsIt == d.tropicalModels.end() ? nullptr : &modelsIt->second;
    s.storm = s.detail ? &s.detail->storm : &storm_;
    s.offered = tropicalOfferedLayers(s.detail, s.models);
    s.forecast = s.detail ? &s.detail->forecast : &noPoints;
    s.marked = d.primary && tropicalMarksPlace(*s.forecast, d.primary->point);
    // The fit takes in the position, forecast, past track and cone whatever layers are on, so a
    // chip tap does not move the map. Model tracks and warnings do not widen it.
    if (s.storm->position) s.fit.push_back(ll(*s.storm->position));
    for (const auto& f : *s.forecast) s.fit.push_back(ll(f.position));
    if (s.detail) {
      for (const auto& pt : s.detail->past) s.fit.push_back(ll(pt));
      for (const auto& c : s.detail->cone) {
        for (const auto& poly : c.polygons) {
          for (const auto& pt : poly) s.fit.push_back(ll(pt));
        }
      }
    }
    if (s.marked) s.fit.push_back(ll(d.primary->point));
    // Must follow the last push, as the span is measured over the whole fit. mapArgs uses it to
    // decide how thinly to place the track symbols.
    s.span = stormFitSpanDeg(s.fit);
    return s;
  }

  // A tap switches its layer in place: the chip keeps its place (and focus) while its colours
  // change, and only the map and the model legend follow.
  void toggle(TropicalLayer layer) {
    // erase returns how many entries it removed: 1 means the layer was on and is now off, 0 means
    // it was off and is added.
    if (!on_.erase(layer)) on_.insert(layer);
    if (auto it = chips_.find(layer); it != chips_.end()) it->second->setOn(on_.count(layer) > 0, true);
    if (!palette_) return;
    const Shown s = shown();
    // Null when no map is being kept, in which case there is nothing to update here.
    if (auto* map = preview_.kept()) {
      map->update(*palette_, mapArgs(s));
      tk::setKey(*map, "tropical-map");
    }
    if (legendSlot_) {
      // get_children returns a copy of the list, so removing children inside the loop does not
      // disturb it.
      for (auto* old : legendSlot_->get_children()) {
        legendSlot_->remove(*old);
        tk::disposeLater(old);
      }
      if (auto* legend = modelLegend(*palette_, s)) {
        legendSlot_->pack_start(*legend, false, false);
        // GTK widgets start hidden, and a legend added to a page already on screen needs its own
        // call to appear.
        legend->show_all();
      }
    }
  }

  // Turns a snapshot and the set of chosen layers into everything the map draws. It changes
  // nothing on the page, so build and toggle get the same map for the same state.
  StormPreviewMapArgs mapArgs(const Shown& v) const {
    const TropicalStormDetail* detail = v.detail;
    const TropicalModels* models = v.models;
    const TropicalStorm& storm = *v.storm;
    const auto& offered = v.offered;
    const auto& forecast = *v.forecast;
    const auto& primary = scope_.data.primary;
    const bool marked = v.marked;
    const double span = v.span;

    StormPreviewMapArgs map;
    const bool modelsDrawn = drawn(TropicalLayer::models, offered);
    // The count of model tracks and the place's name are passed only when they are on the map, so
    // the spoken label does not mention what is absent.
    map.label = tropicalMapLabel(storm, detail ? detail->past.size() : 0,
                                 modelsDrawn && models ? std::optional(models->tracks.size()) : std::nullopt,
                                 marked ? std::optional(primary->name) : std::nullopt);
    if (detail && drawn(TropicalLayer::cone, offered)) {
      for (const auto& c : detail->cone) {
        for (const auto& poly : c.polygons) {
          tk::map::Polygon pg;
          pg.points = ll(poly);
          pg.fill = stormArgb(kCone, 0.2);
          pg.border = stormArgb(kCone);
          pg.borderWidth = 1.5;
          map.polygons.push_back(std::move(pg));
        }
      }
    }
    const bool warningsDrawn = detail && drawn(TropicalLayer::warnings, offered);
    if (warningsDrawn) {
      for (const auto& s : detail->watchesWarnings) {
        if (!kept(s)) continue;
        const HvRgba c = tropicalAlertColor(s.label);
        for (const auto& poly : s.polygons) {
          tk::map::Polygon pg;
          pg.points = ll(poly);
          pg.fill = stormArgb(c, 0.35);
          pg.border = stormArgb(c);
          pg.borderWidth = 2;
          map.polygons.push_back(std::move(pg));
        }
      }
      for (const auto& s : detail->watchesWarnings) {
        const HvRgba c = tropicalAlertColor(s.label);
        for (const auto& line : s.lines) {
          // Each line goes in twice, with the wider border first: the order of the list must be
          // the order of drawing, or the border would hide the colour. Widths 7 and 5 leave an
          // edge of 1 on each side.
          tk::map::Polyline border, inner;
          border.points = ll(line);
          inner.points = border.points;
          border.color = stormArgb(kInk);
          border.width = 7;
          inner.color = stormArgb(c);
          inner.width = 5;
          map.lines.push_back(std::move(border));
          map.lines.push_back(std::move(inner));
        }
      }
    }
    // This layer is offered only with at least two past positions, so there is always a line to
    // draw.
    if (detail && drawn(TropicalLayer::past, offered)) {
      tk::map::Polyline past;
      past.points = ll(detail->past);
      past.color = stormArgb(kPast);
      past.width = 2.5;
      past.dashes = {6, 4};
      map.lines.push_back(std::move(past));
    }
    if (models && modelsDrawn) {
      for (const auto& t : models->tracks) {
        // The legend asks the same function, so its strokes match these lines in colour and dash
        // pattern.
        const auto style = tropicalModelStyle(t.id);
        tk::map::Polyline line;
        line.points = ll(t.points);
        line.color = stormArgb(style.color);
        line.width = 2.5;
        line.dashes = style.dashes;
        map.lines.push_back(std::move(line));
      }
    }
    // The line runs from the present position through each forecast point, so it needs both. White
    // at width 6 under ink at width 3 leaves a 1.5 edge on each side.
    if (drawn(TropicalLayer::official, offered) && !forecast.empty() && storm.position) {
      tk::map::Polyline border, inner;
      border.points.push_back(ll(*storm.position));
      for (const auto& f : forecast) border.points.push_back(ll(f.position));
      inner.points = border.points;
      border.color = 0xFFFFFFFF;
      border.width = 6;
      inner.color = stormArgb(kInk);
      inner.width = 3;
      map.lines.push_back(std::move(border));
      map.lines.push_back(std::move(inner));
    }
    if (detail && drawn(TropicalLayer::past, offered)) {
      // Only the dots are thinned; the dashed line above uses the full past track. The spacing
      // value grows with the area shown: a span of 30 degrees gives 1 here, and 3 for the forecast
      // symbols below.
      const auto thinned = tropicalThin<TropicalTrackPoint>(detail->pastPoints, [](const TropicalTrackPoint& t) { return t.position; },
                                                            span / 30);
      for (const auto& t : thinned) {
        const HvRgba fill = tropicalCodeColor(pastCode(t.maxWindMph));
        tk::map::Marker m;
        m.point = ll(t.position);
        m.width = m.height = 9;
        m.takesTaps = false;
        m.draw = [fill](cairo_t* cr, double w, double h) {
          // Inset by half the outline's width of 1: a marker 9 wide has radius 4, and its outline
          // ends at 4.5.
          cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 0.5, 0, 2 * M_PI);
          cairo_set_source_rgba(cr, fill.red / 255.0, fill.green / 255.0, fill.blue / 255.0, 1);
          cairo_fill_preserve(cr);
          cairo_set_source_rgba(cr, 0x0C / 255.0, 0x14 / 255.0, 0x22 / 255.0, 1);
          cairo_set_line_width(cr, 1);
          cairo_stroke(cr);
        };
        map.markers.push_back(std::move(m));
      }
    }
    if (drawn(TropicalLayer::official, offered)) {
      // The floor keeps the value from shrinking on a small map: a span of 6 degrees would give
      // 0.6 and is raised to 1.
      const auto thinned = tropicalThin<TropicalTrackPoint>(forecast, [](const TropicalTrackPoint& t) { return t.position; },
                                                            std::max(1.0, span / 10), storm.position);
      for (const auto& t : thinned) {
        const std::string code = tropicalSymbolCode(t.classification, t.maxWindMph);
        tk::map::Marker m;
        m.point = ll(t.position);
        m.width = m.height = 24;
        m.takesTaps = false;
        m.draw = [code](cairo_t* cr, double, double) { paintTropicalPointSymbol(cr, code, 24); };
        map.markers.push_back(std::move(m));
      }
    }
    // Added after the track symbols, and larger than they are. It is the one marker with a label,
    // and its point also becomes the map's centre.
    if (storm.position) {
      const std::string code = tropicalSymbolCode(storm.code, storm.maxWindMph);
      tk::map::Marker m;
      m.point = ll(*storm.position);
      m.width = m.height = 44;
      m.takesTaps = false;
      m.label = storm.title();
      m.draw = [code](cairo_t* cr, double w, double h) { paintTropicalStormSymbol(cr, code, w, h); };
      map.markers.push_back(std::move(m));
      map.centre = ll(*storm.position);
    }
    if (marked) map.placePoint = ll(primary->point);
    map.zoom = 4.5;
    map.fitPoints = v.fit;
    map.fitMaxZoom = 8;
    map.fitMargin = 36;
    map.bright = true;
    map.height = 280;
    map.basemap = scope_.basemap;
    return map;
  }

  // The model legend when the model tracks are drawn; none otherwise.
  Gtk::Widget* modelLegend(const RefreshPalette& p, const Shown& v) const {
    // Returns null when there is nothing to explain, so callers must check before packing the
    // result.
    if (!v.models || !drawn(TropicalLayer::models, v.offered)) return nullptr;
    auto* wrap = Gtk::make_managed<tk::Wrap>(14, 8);
    std::string names;
    for (const auto& t : v.models->tracks) {
      const auto style = tropicalModelStyle(t.id);
      const tk::Color c = colorOf(style.color);
      const auto dashes = style.dashes;
      auto* stroke = Gtk::make_managed<tk::Painted>(tk::Size{18, 10}, [c, dashes](cairo_t* cr, double w, double h) {
        cairo_set_source_rgba(cr, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, 1);
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // Round caps reach half the line width, 1.5, past each end, so the stroke runs from 1.5 to
        // 16.5 in a box 18 wide.
        const double end = w - 1.5, y = h / 2;
        // An empty pattern means a solid line, and the loop below needs both a dash and a gap
        // length.
        if (dashes.size() < 2) {
          cairo_move_to(cr, 1.5, y);
          cairo_line_to(cr, end, y);
        } else {
          // The extra 3 makes up for the two round caps that eat into each gap. With dashes {2, 4}
          // and an end of 16.5, the strokes are 1.5 to 3.5 and 10.5 to 12.5, then x is 19.5 and
          // the loop stops; the gap seen is 4.
          for (double x = 1.5; x < end; x = std::min(x + dashes[0], end) + dashes[1] + 3) {
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, std::min(x + dashes[0], end), y);
          }
        }
        cairo_stroke(cr);
      });
      stroke->set_valign(Gtk::ALIGN_CENTER);
      auto* e = tk::row(6);
      e->pack_start(*stroke, false, false);
      e->pack_start(*Gtk::make_managed<tk::Text>(t.label, refreshSans(13, 500, 1.3, p.onSurface), tk::TextOptions{}), false, false);
      // The legend's own label names every model: its entries are not read again.
      tk::hideFromScreenReaders(*e);
      wrap->append(*e);
      names += (names.empty() ? "" : ", ") + t.label;
    }
    tk::setSemantics(*wrap, {.key = "tropical-model-legend", .label = "Model tracks: " + names, .role = tk::Role::group});
    return wrap;
  }

  Gtk::Widget* build(const RefreshPalette& p) override {
    StormCenterData& d = scope_.data;
    palette_ = p;
    const Shown s = shown();
    const TropicalStormDetail* detail = s.detail;
    const TropicalStorm& storm = *s.storm;
    const auto& offered = s.offered;
    const auto& forecast = *s.forecast;
    const auto& primary = d.primary;

    std::vector<Gtk::Widget*> kids;
    // The map goes through the keeper and is not simply made anew like the widgets around it.
    auto* preview = preview_.take(p, mapArgs(s));
    tk::setKey(*preview, "tropical-map");
    kids.push_back(preview);

    // The slot is added even when it is empty, so that switching the models on later has a place
    // to put the legend.
    legendSlot_ = tk::column(0);
    if (auto* legend = modelLegend(p, s)) legendSlot_->pack_start(*legend, false, false);
    kids.push_back(legendSlot_);

    // Detail already held from an earlier load wins over a failed reload, so the card appears only
    // when there is no track to show.
    if (!detail && d.tropicalDetailFailed.count(storm_.id)) {
      kids.push_back(stormInfoCard(p, "Could not load the forecast track", "The latest advisory is below. Try again in a few minutes."));
    }
    kids.push_back(refreshSectionHeading(p, "Tracks"));
    auto* chips = Gtk::make_managed<tk::Wrap>(8, 8);
    // The old pointers belong to the previous content and must not be reached by a tap after this
    // build.
    chips_.clear();
    for (const auto& row : kLayers) {
      // A layer not offered gets no chip, but its choice stays in on_ and applies again once it is
      // offered.
      if (std::find(offered.begin(), offered.end(), row.layer) == offered.end()) continue;
      const TropicalLayer layer = row.layer;
      auto* chip = Gtk::make_managed<TrackChip>(p, row, on_.count(layer) > 0, [this, layer] { toggle(layer); });
      chips_[layer] = chip;
      chips->append(*chip);
    }
    kids.push_back(chips);

    if (primary) {
      const TropicalForPlace* entry = d.forPrimary(storm.id);
      // A storm without an entry for the place is passed on as no value, and the card appears only
      // if a sentence comes back.
      if (auto meaning = tropicalMeaning(entry ? std::optional(*entry) : std::nullopt, primary->name)) {
        std::vector<Gtk::Widget*> extras;
        // Tests that a probability is present, not that it is above zero: a value of 0 still gets
        // a meter, with an empty bar.
        if (entry && entry->tsWindProbPct) {
          extras.push_back(meter(p, "Tropical storm force wind", std::to_string(*entry->tsWindProbPct) + "%", *entry->tsWindProbPct / 100.0));
        }
        if (entry && entry->hurricaneWindProbPct) {
          extras.push_back(meter(p, "Hurricane force wind", std::to_string(*entry->hurricaneWindProbPct) + "%",
                                 *entry->hurricaneWindProbPct / 100.0));
        }
        kids.push_back(stormInfoCard(p, "What it means for " + primary->name, *meaning, extras));
      }
    }
    kids.push_back(advisory(p, storm));

    std::vector<RefreshListRowArgs> points;
    for (const auto& f : forecast) {
      // A point without a time has no title to show, so it gets no row; the map still uses its
      // position.
      if (!f.at) continue;
      std::string sub = kindOf(f.classification);
      // Winds are rounded to whole mph, so 84.6 reads "85 mph", with the separator only when a
      // kind comes before it.
      if (f.maxWindMph) sub += (sub.empty() ? "" : " · ") + std::to_string(std::lround(*f.maxWindMph)) + " mph";
      points.push_back({.title = tropicalWhen(*f.at), .subtitle = sub});
    }
    if (!forecast.empty()) {
      kids.push_back(refreshSectionHeading(p, "Official forecast"));
      kids.push_back(refreshListGroup(p, points));
    }
    std::vector<RefreshListRowArgs> links;
    // The conditional yields a temporary copy of the list, empty without a detail, which lasts
    // only as long as the loop. The tap handler therefore holds its own copy of the address.
    for (const auto& l : detail ? detail->links : std::vector<TropicalLink>{}) {
      // Listed only when the browser will take it.
      const auto address = tropicalLinkAddress(l.uri);
      if (!address) continue;
      links.push_back({.title = l.label,
                       .trailing = Gtk::make_managed<tk::IconGlyph>(kLinkGlyph, 20, p.onSurfaceMuted),
                       .onTap = [this, a = *address] { openLink(a); }});
    }
    if (!links.empty()) {
      kids.push_back(refreshSectionHeading(p, "From the NHC"));
      auto* group = refreshListGroup(p, links);
      tk::setKey(*group, "tropical-links");
      kids.push_back(group);
    }
    if (storm.position) {
      kids.push_back(stormShowOnMapButton(p, scope_, {.target = *storm.position, .zoom = 5}, "tropical-show-on-map"));
    }
    return stormPage(p, {.title = storm.title(), .subtitle = "The official track and cone, and where it has been.",
                         .children = kids, .gap = 20});
  }

  // Each value may be missing and then leaves out its own part, so the card can shrink to a few
  // rows without gaps.
  Gtk::Widget* advisory(const RefreshPalette& p, const TropicalStorm& s) {
    const Color ink = inkOf(p, RefreshCardTone::container);
    auto* col = tk::column(8);
    std::string eyebrow;
    if (s.advisory) eyebrow = "Advisory " + *s.advisory;
    if (s.issuedAt) eyebrow += (eyebrow.empty() ? "" : " · ") + tropicalWhen(*s.issuedAt);
    if (!eyebrow.empty()) col->pack_start(*refreshEyebrow(p, eyebrow, ink.withOpacity(0.8)), false, false);
    if (s.headline) {
      col->pack_start(*Gtk::make_managed<tk::Text>(*s.headline, refreshSans(15, 400, 1.4, ink), tk::TextOptions{.wrap = true}), false, false);
    }
    // Captures by reference, col included, which works because it is called only inside this
    // function. Rows appear in the order of the calls, and the text pair is read out as one label.
    auto fact = [&](const std::string& label, const std::string& value) {
      auto* r = tk::row(8);
      r->pack_start(*Gtk::make_managed<tk::Text>(label, refreshSans(14, 400, 1.3, ink.withOpacity(0.8)), tk::TextOptions{}), true, true);
      r->pack_start(*Gtk::make_managed<tk::Text>(value, refreshSans(14, 600, 1.3, ink), tk::TextOptions{}), false, false);
      r->set_size_request(-1, 40);
      tk::setSemantics(*r, {.key = "tropical-fact-" + label, .label = label + ": " + value, .role = tk::Role::group});
      col->pack_start(*r, false, false);
    };
    if (s.maxWindMph) {
      std::string v = std::to_string(std::lround(*s.maxWindMph)) + " mph";
      if (auto c = s.category()) v += ", Category " + std::to_string(*c);
      fact("Sustained wind", v);
    }
    if (s.gustsMph) fact("Gusts", std::to_string(std::lround(*s.gustsMph)) + " mph");
    if (s.minPressureMb) fact("Pressure", std::to_string(std::lround(*s.minPressureMb)) + " mb");
    if (s.movementMph) {
      // With a direction the row reads like "NW at 12 mph", without one just "12 mph". A direction
      // without a speed gives no row.
      std::string v = s.movementDirDeg ? stationCardinal(s.movementDirDeg) + " at " : "";
      fact("Moving", v + std::to_string(std::lround(*s.movementMph)) + " mph");
    }
    auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::container, .radius = 24});
    tk::setKey(*card, "tropical-advisory");
    return card;
  }

  // A link the browser did not take is copied, and the user told so.
  void openLink(const std::string& address) {
    // A missing handler counts the same as a browser that refused.
    if (scope_.openLink && scope_.openLink(address)) return;
    // Copied before the overlay is looked up, so the link reaches the clipboard even when no
    // message can be shown.
    Gtk::Clipboard::get()->set_text(address);
    auto* overlay = tk::OverlayHost::of(*this);
    if (!overlay || !palette_) return;
    const RefreshPalette& p = *palette_;
    auto* text = Gtk::make_managed<tk::Text>(kLinkNotOpened, refreshSans(14, 500, 1.3, p.surface), tk::TextOptions{.wrap = true});
    auto* bar = Gtk::make_managed<tk::Surface>(text);
    bar->setLook({.fill = p.onSurface, .corners = tk::Corners::all(12)});
    bar->setPadding(tk::Insets::symmetric(16, 12));
    // A live region is announced when it appears, without the focus moving to it.
    tk::setSemantics(*bar, {.key = "tropical-link-failed", .label = kLinkNotOpened, .role = tk::Role::liveRegion});
    overlay->showSnackBar(bar);
  }

  // Its id is the key for each lookup in the hub's data; the other values are only the fallback
  // for the detail's storm.
  TropicalStorm storm_;
  std::set<TropicalLayer> on_;
  // The chips and the legend's place in the content last built, for a tap to change in place.
  std::map<TropicalLayer, TrackChip*> chips_;
  Gtk::Box* legendSlot_ = nullptr;
  // The palette of the last build, empty before the first. A tap that changes the map and the link
  // message both need it outside a build.
  std::optional<RefreshPalette> palette_;
  // A layer chip brings new lines to the same map; a new advisory's points make a new one.
  StormPreviewKeeper preview_;
};

}  // namespace

// The order of the tests decides: "Hurricane Warning" must be caught before either word alone.
// "Hurricane Watch" takes the hurricane colour, not the watch colour, while "Tropical Storm Watch"
// reaches the watch test. A missing label gets the last colour.
HvRgba tropicalAlertColor(const std::optional<std::string>& label) {
  std::string l = label.value_or("");
  for (auto& c : l) c = static_cast<char>(g_ascii_tolower(c));
  const bool hurricane = l.find("hurricane") != std::string::npos, warning = l.find("warning") != std::string::npos;
  if (hurricane && warning) return HvRgba::hex(0xE53935);
  if (hurricane) return HvRgba::hex(0xF06292);
  if (warning) return HvRgba::hex(0x1E88E5);
  if (l.find("watch") != std::string::npos) return HvRgba::hex(0xFDD835);
  return HvRgba::hex(0xFF8A65);
}

// Ids are compared exactly, in lower case, so "GFS" would fall through to the grey of an unknown
// model. An empty dash list means a solid line.
ModelStyle tropicalModelStyle(const std::string& id) {
  if (id == "consensus") return {HvRgba::hex(0xFFD54A), {7, 4}};
  if (id == "gfs") return {HvRgba::hex(0x4FC3F7), {}};
  if (id == "ecmwf") return {HvRgba::hex(0xFF8A65), {}};
  if (id == "ukmet") return {HvRgba::hex(0xBA68C8), {}};
  if (id == "cmc") return {HvRgba::hex(0x81C784), {}};
  if (id == "hafs_a") return {HvRgba::hex(0xF06292), {2, 4}};
  if (id == "hafs_b") return {HvRgba::hex(0xAED581), {2, 4}};
  return {HvRgba::hex(0x9AA3B2), {}};
}

// The official track and cone are offered even before any detail has loaded, so their chips are
// there from the start. The past track needs two positions to make a line, and warnings need at
// least one shape that can be drawn.
std::vector<TropicalLayer> tropicalOfferedLayers(const TropicalStormDetail* detail, const TropicalModels* models) {
  std::vector<TropicalLayer> out{TropicalLayer::official, TropicalLayer::cone};
  if (detail && detail->past.size() >= 2) out.push_back(TropicalLayer::past);
  if (detail && std::any_of(detail->watchesWarnings.begin(), detail->watchesWarnings.end(), kept)) {
    out.push_back(TropicalLayer::warnings);
  }
  if (models && !models->tracks.empty()) out.push_back(TropicalLayer::models);
  return out;
}

// Measures to the forecast points alone, not to the line between them or the present position.
// Exactly 1500 miles is too far, and an empty forecast marks nothing.
bool tropicalMarksPlace(const std::vector<TropicalTrackPoint>& forecast, HvLatLng place) {
  return std::any_of(forecast.begin(), forecast.end(),
                     [&](const TropicalTrackPoint& t) { return milesBetween(place, t.position) < 1500; });
}

// Returns an address only for https, or for http that can be moved to https; a parse failure, an
// empty host or another scheme gives none. An https address is returned exactly as written.
std::optional<std::string> tropicalLinkAddress(const std::string& uri) {
  // The encoded flag leaves percent escapes in place, so the rebuilt address keeps them.
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return std::nullopt;
  std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  // GLib gives -1 when the address names no port. Plain http is upgraded only then or on port 80;
  // on 8080, for example, it is refused, as a port chosen for http cannot be assumed to answer
  // https.
  const int port = g_uri_get_port(parsed);
  std::optional<std::string> out;
  if (host.empty()) {
    out = std::nullopt;
  } else if (scheme == "https") {
    out = uri;
  } else if (scheme == "http" && (port == -1 || port == 80)) {
    // Passing -1 drops an explicit port 80, which would be wrong for https, and the null leaves
    // out any user information.
    GUri* secure = g_uri_build(G_URI_FLAGS_ENCODED, "https", nullptr, host.c_str(), -1, g_uri_get_path(parsed),
                               g_uri_get_query(parsed), g_uri_get_fragment(parsed));
    char* text = g_uri_to_string(secure);
    // The string is copied because GLib's buffer is freed on the next line.
    out = std::string(text);
    g_free(text);
    g_uri_unref(secure);
  }
  // Released last, since the path, query and fragment handed to the rebuild belong to it.
  g_uri_unref(parsed);
  return out;
}

// Grows clause by clause, as in "the official track and the track so far, with 5 model tracks".
// The threshold of two past positions is the same as in tropicalOfferedLayers.
std::string tropicalMapLabel(const TropicalStorm& storm, std::size_t pastPositions, std::optional<std::size_t> modelTracks,
                             const std::optional<std::string>& markedPlace) {
  std::string out = "Map of " + storm.title() + ": the NHC cone, the official track";
  if (pastPositions >= 2) out += " and the track so far";
  if (modelTracks) out += ", with " + std::to_string(*modelTracks) + " model tracks";
  if (markedPlace) out += ", with " + *markedPlace + " marked";
  return out;
}

// The page takes its own copy of the storm, so the caller's may go away. The widget is managed, so
// the container it is added to owns it.
Gtk::Widget* tropicalDetailPage(const StormCenterScope& scope, const TropicalStorm& storm) {
  return Gtk::make_managed<TropicalDetail>(scope, storm);
}

}  // namespace hv
