/*
 * Builds the contents of the map's layer panes as columns of GTK widgets. The key functions turn
 * an observation field's entry, or the fixed wind scale, into a RampKey: colour stops, a label for
 * either end and sometimes a caption. The pane functions read the console and its feeds while they
 * build, stack keys, chips and notes in a PaneColumn and return the column. Chips and links act on
 * the console later, from their click handlers, so the console must outlive the widgets.
 * layerPaneBuilders ties pane names to these functions.
 */
#include "app/screens/radar_map/layer_panes/layer_panes.h"

#include <gtkmm/box.h>

#include "app/screens/radar_map/area_layers.h"
#include "app/screens/radar_map/layer_panes/radar_legend.h"
#include "app/screens/radar_map/layer_panes/site_marks.h"
#include "app/state/radar/radar_console.h"
#include "app/widgets/map/pane_route.h"
#include "toolkit/kit/wrap.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

// A pane's column; `stretch` lets its children take the full width, else they keep their own.
class PaneColumn {
 public:
  PaneColumn(const char* key, bool stretch) : col_(tk::column(0)), stretch_(stretch) { tk::setKey(*col_, key); }
  PaneColumn& add(Gtk::Widget* w) {
    // The alignment is set on the child because the column packs it without expanding; a ramp
    // needs the fill to span the pane, while notes and links keep their own width at the left.
    w->set_halign(stretch_ ? Gtk::ALIGN_FILL : Gtk::ALIGN_START);
    col_->pack_start(*w, false, false);
    return *this;
  }
  PaneColumn& space(int h) { return add(tk::gap(0, h)); }
  Gtk::Widget* done() { return col_; }

 private:
  Gtk::Box* col_;
  bool stretch_;
};

std::vector<std::pair<double, Color>> stopsOf(const ObsFieldEntry& e) {
  std::vector<std::pair<double, Color>> out;
  for (const auto& [v, argb] : e.stops) out.emplace_back(v, Color(argb));
  return out;
}

// A ramp needs two stops to run between. The key functions check this first, which is what makes
// their front() and back() calls valid on an entry that is absent or has no stops.
bool keyable(const std::optional<ObsFieldEntry>& e) { return e && e->stops.size() >= 2; }

// A plain-text run with its first span set apart in weight and colour.
Gtk::Widget* leadText(const std::string& lead, const std::string& rest, const TextStyle& style, Color leadColor) {
  auto* p = Gtk::make_managed<tk::Painted>();
  const std::string text = lead + rest;
  // The layout is built anew for each width, and measuring and painting share this function, so
  // the height asked for matches the lines drawn. n is the lead's length in bytes, the unit Pango
  // counts attribute indexes in, so a lead with non-ASCII letters is still covered exactly.
  auto layoutFor = [p, text, style, leadColor, n = lead.size()](int width) {
    tk::TextLayoutOptions o;
    o.width = width;
    auto l = tk::makeTextLayout(p->get_pango_context()->gobj(), text, style, o);
    // The layout owns the list it returns, so the additions go into a copy. Inserting an attribute
    // hands it over to the list, which is why neither attribute is freed here.
    PangoAttrList* attrs = pango_attr_list_copy(pango_layout_get_attributes(l.get()));
    PangoAttribute* weight = pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD);
    weight->start_index = 0;
    // The end index is exclusive: the span covers bytes 0 to n - 1 and the rest keeps the style's
    // own weight.
    weight->end_index = n;
    pango_attr_list_insert(attrs, weight);
    // Pango takes 16-bit channels; multiplying by 257 spreads the 8-bit range exactly, 255
    // becoming 65535.
    PangoAttribute* colour = pango_attr_foreground_new(leadColor.r() * 257, leadColor.g() * 257, leadColor.b() * 257);
    colour->start_index = 0;
    colour->end_index = n;
    pango_attr_list_insert(attrs, colour);
    pango_layout_set_attributes(l.get(), attrs);
    // The layout holds its own reference by now, so this drops just the one from the copy.
    pango_attr_list_unref(attrs);
    return l;
  };
  p->setMeasure([layoutFor](int forWidth) {
    auto l = layoutFor(forWidth);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l.get(), &w, &h);
    return tk::Size{w, h};
  });
  p->setMinWidth(0);
  p->setPaint([layoutFor, color = style.color](cairo_t* cr, double w, double) {
    auto l = layoutFor(int(w));
    // Colours the text after the lead; the lead's foreground attribute overrides the cairo source
    // for its span.
    tk::setColor(cr, color);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, l.get());
  });
  // The text is painted rather than held by a label, so the whole sentence is given here for
  // assistive technology.
  tk::setSemantics(*p, {.label = text});
  return p;
}

bool animationsDisabled() {
  GtkSettings* settings = gtk_settings_get_default();
  // Starts as TRUE so that without a default settings object, as when there is no display, motion
  // counts as allowed.
  gboolean animations = TRUE;
  if (settings) g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  return !animations;
}

// Takes metres per second and returns them unchanged for a unit it does not know. 10 m/s gives
// 22.36936 mph, 36 km/h or 19.43844 kt.
double toUnit(double ms, const std::string& unit) {
  if (unit == "mph") return ms * 2.236936;
  if (unit == "km/h") return ms * 3.6;
  if (unit == "kt") return ms * 1.943844;
  return ms;
}

// 20 m/s as the right end of the key reads it.
double topSpeed(const std::string& unit) {
  // Must agree with the factors in toUnit: 20 * 2.236936 = 44.73872 and 20 * 1.943844 = 38.87688.
  if (unit == "mph") return 44.73872;
  if (unit == "km/h") return 72;
  if (unit == "kt") return 38.87688;
  return 20;
}

}  // namespace

// ---- Keys ----

std::optional<RampKey> rainfallKey(const std::optional<ObsFieldEntry>& e) {
  if (!keyable(e)) return std::nullopt;
  RampKey k{stopsOf(*e), obsFieldValueLabel(e->stops.front().first, e->unit),
            obsFieldValueLabel(e->stops.back().first, e->unit) + "+", std::nullopt};
  // A missing maximum and a maximum of zero both read as no rain, so this key has a caption either
  // way.
  k.caption = e->max && *e->max > 0 ? "peak " + obsFieldValueLabel(*e->max, e->unit) : "no rain on the map";
  return k;
}

std::optional<RampKey> gustKey(const std::optional<ObsFieldEntry>& e) {
  if (!keyable(e)) return std::nullopt;
  RampKey k{stopsOf(*e), speedText(e->stops.front().first, e->unit), speedText(e->stops.back().first, e->unit) + "+",
            std::nullopt};
  // Unlike rainfall, a missing maximum simply leaves the caption out.
  if (e->max) k.caption = "peak " + speedText(*e->max, e->unit);
  return k;
}

std::optional<RampKey> pressureKey(const std::optional<ObsFieldEntry>& e) {
  if (!keyable(e)) return std::nullopt;
  // Picked by position in the list, not worked out from the values: five stops give index 2, and
  // so do four, the upper of the two in the middle.
  const double middle = e->stops[e->stops.size() / 2].first;
  return RampKey{stopsOf(*e), obsFieldValueLabel(e->stops.front().first, e->unit),
                 obsFieldValueLabel(e->stops.back().first, e->unit), obsFieldValueLabel(middle, e->unit) + " avg"};
}

std::optional<RampKey> temperatureKey(const std::optional<ObsFieldEntry>& e) {
  if (!keyable(e)) return std::nullopt;
  RampKey k{stopsOf(*e), obsFieldValueLabel(e->stops.front().first, e->unit),
            obsFieldValueLabel(e->stops.back().first, e->unit), std::nullopt};
  // Needs both ends of the range. The lower one is rounded to a whole number and shown without its
  // unit, which the upper label carries for both: a minimum of 41.6 reads as 42.
  if (e->min && e->max) {
    k.caption = "across the map: " + std::to_string(static_cast<long long>(std::llround(*e->min))) + " to " +
                obsFieldValueLabel(*e->max, e->unit);
  }
  return k;
}

// Stops and `strongest` are in metres per second whatever the unit; the unit changes the labels
// alone, so the colours mean the same speeds for each reader.
RampKey windKey(const std::string& unit, bool lightMap, std::optional<double> strongest) {
  // Paired by index with both colour tables below. A stop added here needs a colour in each table
  // and a higher loop bound.
  static constexpr double kSpeeds[] = {0, 1, 2.5, 5, 8, 12, 16, 20};
  static constexpr std::uint32_t kLight[] = {0xFF6E7A8C, 0xFF4C5A70, 0xFF2C3A56, 0xFF141A38,
                                             0xFF602678, 0xFFA0244C, 0xFFC41E28, 0xFFAA1414};
  static constexpr std::uint32_t kDark[] = {0xFF8A9CB0, 0xFFB0C2D2, 0xFFD6E2EC, 0xFFFCFCFC,
                                            0xFFFFE896, 0xFFFFB860, 0xFFFF8454, 0xFFF45C5C};
  RampKey k;
  for (int i = 0; i < 8; ++i) k.stops.emplace_back(kSpeeds[i], Color(lightMap ? kLight[i] : kDark[i]));
  k.low = "calm";
  k.high = speedText(topSpeed(unit), unit) + "+";
  // Converted before it is labelled, as speedText is given values already in the unit. A missing
  // or zero maximum leaves the key without a caption.
  if (strongest && *strongest > 0) k.caption = "strongest " + speedText(toUnit(*strongest, unit), unit);
  return k;
}

// Barbs are read in knots by convention, so that style overrides the reader's unit for the whole
// key.
std::string windPaneUnit(WindStyle style, const std::string& readerUnit) {
  return style == WindStyle::barbs ? "kt" : readerUnit;
}

// Fits the console's status line to this pane. The knots sentence is cut out because the pane's
// own explanation of the barbs says it already. The remark on reduced motion is added for flow
// lines alone, since barbs do not move.
std::string windPaneStatus(const std::string& status, bool barbs, bool reducedMotion) {
  std::string out = status;
  // The leading space belongs to the match, so cutting the sentence leaves no double space behind.
  static const std::string kKnots = " Barbs are in knots.";
  if (auto at = out.find(kKnots); at != std::string::npos) out.erase(at, kKnots.size());
  if (reducedMotion && !barbs) out += " Shown still because your device asks for reduced motion.";
  return out;
}

// ---- Panes ----

Gtk::Widget* placesPane(RadarConsole& console, const PaneInk& ink, std::function<void()> closeRoute) {
  PaneColumn c("pane/places", false);
  c.add(wrappedText(console.placesNote(), paneNoteStyle(ink)));
  c.space(12);
  // The link pops whatever shows the pane (given, else found from the link; it may be none),
  // then leaves for the places, so the layers are gone before the places screen shows.
  auto self = std::make_shared<Gtk::Widget*>(nullptr);
  // The handler needs the link it is attached to, which does not exist until paneLink returns. The
  // shared holder is captured empty and filled in right after.
  auto* link = paneLink(ink, "Manage places", [held = &console, closeRoute = std::move(closeRoute), self] {
    // Both pointers are copied to locals first: closing the route can destroy the link and this
    // closure with it, and the console is still needed for the last step.
    RadarConsole* target = held;
    Gtk::Widget* from = *self;
    if (closeRoute) closeRoute();
    else if (from) closePaneRoute(*from);
    target->go(HvDestination::locations);
  });
  *self = link;
  c.add(link);
  return c.done();
}

Gtk::Widget* satellitePane(RadarConsole& console, const PaneInk& ink) {
  PaneColumn c("pane/satellite", true);
  const TextStyle note = paneNoteStyle(ink);
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{1, 8}, [](cairo_t* cr, double w, double h) {
    paintRamp(cr, {{0, Color(0xFF0D1A2B)}, {1, Color(0xFFE0A050)}, {2, Color(0xFFE8EDF2)}}, 0, 0, w, h, 2);
  });
  tk::setKey(*bar, "ramp-bar");
  c.add(bar);
  c.space(4);
  auto* ends = tk::row(0);
  ends->pack_start(*Gtk::make_managed<tk::Text>("Night, city lights", note.withColor(ink.n500())), false, false);
  ends->pack_end(*Gtk::make_managed<tk::Text>("Cloud", note.withColor(ink.n500())), false, false);
  c.add(ends);
  SatelliteFeed& feed = console.satellite();
  // The feed's note is shown only while the layer is on; the ramp and the explanation stay either
  // way.
  if (console.satelliteOn()) {
    TextStyle status = note;
    status.tabular = true;
    // The warning colour is kept for a failure that leaves no frame to show. With an earlier frame
    // still there, the note keeps its usual ink.
    if (feed.failed() && !feed.frame()) status.color = paneWatchInk();
    c.space(10);
    auto* line = wrappedText(feed.note(), status);
    tk::setKey(*line, "satellite-note");
    c.add(line);
  }
  c.space(10);
  c.add(wrappedText("By day, clouds in true colour, sharper when zoomed in; at night, high cloud in grey and low cloud in "
                 "pale blue over the lights of towns and cities. A new frame every 10 minutes, about 10 minutes after "
                 "it is taken. Zoomed in beyond the continental US, frames run about half an hour behind.",
                 note));
  return c.done();
}

Gtk::Widget* spotterPositionsPane(RadarConsole& console, const PaneInk& ink) {
  PaneColumn c("pane/spotterPositions", false);
  SpotterPositionFeed& feed = console.spotterPositions();
  TextStyle note = paneNoteStyle(ink);
  if (feed.unreachable()) note.color = paneWatchInk();
  // While the layer is off, the feed's note gives way to a description of what turning it on would
  // show.
  c.add(wrappedText(console.spotterPositionsOn() ? feed.note()
                                              : "Spotters who chose to share where they are, drawn roughly where they "
                                                "are. Only while their app is reporting.",
                 note));
  return c.done();
}

Gtk::Widget* winterPane(RadarConsole& console, const PaneInk& ink) {
  PaneColumn c("pane/winter", false);
  WinterMapFeed& feed = console.winter();
  // Title, note and rows are decided together from the feed's state, loading and failure included;
  // the code below just lays them out.
  const WinterPaneModel model = winterPaneModel(feed.query(), feed.areas(), feed.loading(), feed.failed());
  const TextStyle note = paneNoteStyle(ink);
  auto* title = wrappedText(model.title, note);
  tk::setKey(*title, "winter-title");
  c.add(title);
  c.space(8);
  // The model may have no note, and then no widget is made for it.
  if (model.note) {
    auto* said = wrappedText(*model.note, note);
    tk::setKey(*said, "winter-note");
    c.add(said);
  }
  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    // The gap goes between rows, so none is added before the first.
    if (i > 0) c.space(3);
    auto* r = tk::row(7);
    auto* swatch = Gtk::make_managed<tk::Painted>(
        tk::Size{16, 10}, [colour = Color(model.rows[i].colour | 0xFF000000u)](cairo_t* cr, double w, double h) {
          tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(2), colour);
        });
    swatch->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*swatch, false, false);
    // The label takes the rest of the row's width, so a long one wraps beside its swatch rather
    // than under it.
    r->pack_start(*wrappedText(model.rows[i].label, note), true, true);
    tk::setKey(*r, "winter-row");
    c.add(r);
  }
  return c.done();
}

Gtk::Widget* radarSitesPane(RadarConsole& console, const PaneInk& ink) {
  PaneColumn c("pane/radarSites", false);
  const TextStyle note = paneNoteStyle(ink);
  // The order here is the order on screen. A new feed state needs a row of its own to be explained
  // in the pane.
  static const std::pair<SiteFeedState, const char*> kRows[] = {
      {SiteFeedState::feeding, "Feeding Level II"},
      {SiteFeedState::lagging, "Lagging: last chunk over 12 min ago"},
      {SiteFeedState::silent, "Nothing on the feed"},
      {SiteFeedState::unknown, "Status not read yet"},
  };
  for (const auto& [state, text] : kRows) {
    auto* r = tk::row(10);
    // The ink is worked out now and copied into the painter, which runs long after this loop has
    // ended. The mark is centred at 5.5 in its 11-pixel square.
    auto* mark = Gtk::make_managed<tk::Painted>(tk::Size{11, 11}, [ink = siteFeedInk(state)](cairo_t* cr, double, double) {
      paintSiteShape(cr, 5.5, 5.5, 11, false, ink);
    });
    mark->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*mark, false, false);
    r->pack_start(*wrappedText(text, note), true, true);
    c.add(r);
    c.space(6);
  }
  // Adds to the 6 below the last row, making 10 before the explanation.
  c.space(4);
  c.add(wrappedText("A circle is a NEXRAD WSR-88D and a small square a terminal Doppler. Tap a radar to draw it.", note));
  if (console.radarSitesOn()) {
    c.space(10);
    c.add(wrappedText(console.radarSitesNote(), note));
  }
  return c.done();
}

Gtk::Widget* rainfallPane(RadarConsole& console, const PaneInk& ink) {
  PaneColumn c("pane/rainfall", true);
  const std::string chosen = console.obsFields().rainWindow();
  std::vector<PaneChip> chips;
  for (const auto& [id, label] : {std::pair{"rain_1h", "Past hour"}, std::pair{"rain_24h", "Past 24 hours"}}) {
    // The id is copied into the handler as a string of its own. Choosing a chip acts on the
    // console and leaves this pane's widgets alone, so the chip marked as chosen reflects the
    // moment of building.
    chips.push_back({label, chosen == id, [&console, id = std::string(id)] { console.setRainWindow(id); }});
  }
  auto* group = paneChipRow(ink, chips);
  tk::setSemantics(*group, {.key = "rain-windows", .label = "Rainfall accumulation window", .role = tk::Role::group});
  c.add(group);
  // Without an entry that can make a ramp, the key and its gap are both left out; the chips and
  // the field's note remain.
  if (auto key = rainfallKey(console.obsFields().legendEntryOf("rainfall"))) {
    c.space(12);
    c.add(rampKey(ink, *key));
  }
  c.add(fieldNote(console, ink, "rainfall"));
  return c.done();
}

// `lightMap` picks the key's colours to suit the map below. `reducedMotion` overrides the
// desktop's animation setting when given; left empty, the GTK setting decides.
Gtk::Widget* windPane(RadarConsole& console, const PaneInk& ink, bool lightMap, std::optional<bool> reducedMotion) {
  PaneColumn c("pane/wind", true);
  const bool barbs = console.windStyle() == WindStyle::barbs;
  // The same unit goes to both ends of the key and its caption, so switching to barbs turns the
  // whole key to knots.
  const std::string unit = windPaneUnit(console.windStyle(), console.windSpeedUnit());
  const TextStyle note = paneNoteStyle(ink);
  std::vector<PaneChip> styles;
  for (const auto& [style, label] : {std::pair{WindStyle::flow, "Flow lines"}, std::pair{WindStyle::barbs, "Barbs"}}) {
    // Copied under a new name because C++17 does not let a lambda capture a structured binding
    // directly.
    styles.push_back({label, console.windStyle() == style, [&console, s = style] { console.setWindStyle(s); }});
  }
  c.add(paneChipRow(ink, styles));
  // The choice of source applies to barbs, so flow lines leave this row out.
  if (barbs) {
    c.space(8);
    std::vector<PaneChip> sources;
    for (const auto& [source, label] :
         {std::pair{BarbSource::stations, "Stations"}, std::pair{BarbSource::grid, "Grid"}}) {
      sources.push_back({label, console.barbSource() == source, [&console, s = source] { console.setBarbSource(s); }});
    }
    // The word and the chips are children of one wrapping row, so in a narrow pane the chips break
    // onto the next line one at a time.
    auto* r = Gtk::make_managed<tk::Wrap>(5, 5);
    auto* from = Gtk::make_managed<tk::Text>("From", note);
    from->set_valign(Gtk::ALIGN_CENTER);
    from->set_margin_end(2);
    r->append(*from);
    for (const auto& s : sources) {
      auto* chip = paneChipView(ink, s);
      chip->set_valign(Gtk::ALIGN_CENTER);
      r->append(*chip);
    }
    c.add(r);
  }
  // Comes from the manifest's wind entry whichever style or barb source is chosen. Without that
  // entry the key is still drawn, just with no caption.
  std::optional<double> strongest;
  if (const auto& wind = console.obsFields().manifest().wind) strongest = wind->maxSpeed;
  c.space(12);
  c.add(rampKey(ink, windKey(unit, lightMap, strongest)));
  c.space(10);
  if (barbs) {
    c.add(leadText("Barbs in knots. ",
                   "The staff points into the wind. Half barb 5, full barb 10, pennant 50; a circle is calm. Coloured "
                   "by speed like the flow lines. Tap a station barb for its reading in your units.",
                   note, ink.n300()));
  } else {
    c.add(wrappedText("Sustained wind at the stations, carried along as moving lines. Faster lines are brighter. Blank where "
                   "too few stations report, which is most open water.",
                   note));
  }
  // Status is given only while the layer is on, in the warning colour when the console reports it
  // down.
  if (console.windOn()) {
    TextStyle status = note;
    if (console.windStatusDown()) status.color = paneWatchInk();
    c.space(10);
    auto* line = wrappedText(windPaneStatus(console.windStatus(), barbs, reducedMotion.value_or(animationsDisabled())), status);
    tk::setKey(*line, "wind-status");
    c.add(line);
  }
  return c.done();
}

namespace {

// An observation field's pane: its key, a line of its own, the explanation and the field's note.
Gtk::Widget* fieldPane(RadarConsole& console, const PaneInk& ink, const std::string& field,
                       const std::optional<RampKey>& key, Gtk::Widget* line, const char* explanation) {
  PaneColumn c(("pane/" + field).c_str(), true);
  if (key) c.add(rampKey(ink, *key));
  // The line and the explanation bring their own space above them, so a null one leaves no empty
  // gap in the column.
  if (line) c.space(6).add(line);
  if (explanation) c.space(10).add(wrappedText(explanation, paneNoteStyle(ink)));
  c.add(fieldNote(console, ink, field));
  return c.done();
}

}  // namespace

Gtk::Widget* gustPane(RadarConsole& console, const PaneInk& ink) {
  return fieldPane(console, ink, "gust", gustKey(console.obsFields().legendEntryOf("gust")), nullptr,
                   "Each station's latest gust, smoothed between stations. Turn on Wind as well to see which way it "
                   "is blowing.");
}

// The range on the map gets a line of its own because the key's caption is already taken by the
// middle value.
Gtk::Widget* pressurePane(RadarConsole& console, const PaneInk& ink) {
  const auto entry = console.obsFields().legendEntryOf("pressure");
  Gtk::Widget* now = nullptr;
  // Both ends are needed; with one missing the line stays null and fieldPane skips it.
  if (entry && entry->min && entry->max) {
    now = wrappedText("On the map now: " + obsFieldValueLabel(*entry->min, entry->unit) + " to " +
                          obsFieldValueLabel(*entry->max, entry->unit),
                      paneNoteStyle(ink));
    tk::setKey(*now, "pressure-now");
  }
  return fieldPane(console, ink, "pressure", pressureKey(entry), now,
                   "Pressure reduced to sea level, smoothed between stations. Lines every 4 hPa (about 0.12 inHg). "
                   "Closely packed lines mean a strong gradient and wind; blue is lower than average, orange higher.");
}

// Passes neither line nor explanation: the range across the map is already the key's caption.
Gtk::Widget* temperaturePane(RadarConsole& console, const PaneInk& ink) {
  return fieldPane(console, ink, "temperature", temperatureKey(console.obsFields().legendEntryOf("temperature")),
                   nullptr, nullptr);
}

// Both callbacks may be empty. An empty `closeRoute` makes the places link look for the route from
// its own widget, and an empty `lightMap` falls back to MapLook. The builders keep copies, so the
// map can outlive the caller's functions and build a pane more than once.
std::map<std::string, PaneBuilder> layerPaneBuilders(std::function<void()> closeRoute, std::function<bool()> lightMap) {
  return {
      {"places", [closeRoute](RadarConsole& c, const PaneInk& ink) { return placesPane(c, ink, closeRoute); }},
      {"satellite", satellitePane},
      {"spotterPositions", spotterPositionsPane},
      {"radarSites", radarSitesPane},
      {"rainfall", rainfallPane},
      {"wind",
       [lightMap](RadarConsole& c, const PaneInk& ink) {
         // Asked at each build rather than once here, so a pane built after the map's look changes
         // gets the matching wind colours.
         return windPane(c, ink, lightMap ? lightMap() : MapLook::lightOf(nullptr));
       }},
      {"gust", gustPane},
      {"pressure", pressurePane},
      {"temperature", temperaturePane},
      {"winter", winterPane},
  };
}

// Kept outside the builder map, with the product read at the time of the call.
Gtk::Widget* radarLegendPane(RadarConsole& console, const PaneInk& ink) { return radarLegend(ink, console.product()); }

}  // namespace hv
