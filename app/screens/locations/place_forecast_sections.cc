/*
 * Builds three sections of a place's forecast page: hourly charts, a seven-day list and the coming
 * sunrise and sunset. Each builder turns the data it is given into a new widget tree, or returns
 * null when there is too little to show. The hourly section splits its rows into parallel series,
 * which pass through sparkRow into PlaceSparkline and are drawn by paintSpark. Painting happens
 * after the builders have returned, so the paint callbacks work from copies and not from
 * references into the forecast.
 */
#include "app/screens/locations/place_forecast_sections.h"

#include <algorithm>
#include <cmath>

#include "app/data/settings/settings.h"
#include "app/models/local_time.h"
#include "app/models/place_view/place_view.h"
#include "app/refresh/controls.h"
#include "app/refresh/settings_kit.h"
#include "app/widgets/shell_icon.h"
#include <pango/pangocairo.h>
#include <pangomm/context.h>

#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using place_view::degText;
using place_view::pctText;

// An empty key leaves the text without semantics of its own; callers then describe it in the label
// of the row or cell around it.
tk::Text* line(const std::string& s, tk::TextStyle style, tk::TextOptions o = {}, std::string key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setSemantics(*t, {.key = std::move(key), .label = s});
  return t;
}

void paintSpark(cairo_t* cr, double w, double h, const std::vector<std::optional<double>>& values, const SparklineLook& look) {
  const auto chart = place_view::sparkline(values, w, h, look.fixedMin, look.fixedMax);
  // Without a run not even the baseline is drawn, so the area stays blank.
  if (chart.runs.empty()) return;
  tk::setColor(cr, look.baseline);
  cairo_set_line_width(cr, 1);
  // Half a pixel up, the 1-px line covers exactly the bottom pixel row: at h = 48 it is centred on
  // 47.5 and spans 47 to 48.
  cairo_move_to(cr, 0, h - 0.5);
  cairo_line_to(cr, w, h - 0.5);
  cairo_stroke(cr);
  if (look.fill) {
    tk::setColor(cr, look.colour.withOpacity(0.18));
    // Each run is closed down to the bottom edge as its own shape, so the gaps between runs stay
    // unfilled. front() and back() need every run to hold at least one point.
    for (const auto& run : chart.runs) {
      cairo_move_to(cr, run.front().x, h);
      for (const auto& pt : run) cairo_line_to(cr, pt.x, pt.y);
      cairo_line_to(cr, run.back().x, h);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  }
  tk::setColor(cr, look.colour);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const auto& run : chart.runs) {
    cairo_move_to(cr, run.front().x, run.front().y);
    for (const auto& pt : run) cairo_line_to(cr, pt.x, pt.y);
    cairo_stroke(cr);
  }
  for (const auto& dot : chart.dots) {
    cairo_arc(cr, dot.x, dot.y, 3, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

// One chart row: label, the first present value, low to high, and the chart under them.
Gtk::Widget* sparkRow(const RefreshPalette& p, const std::string& label, const std::vector<std::optional<double>>& values,
                      std::string (*format)(std::optional<double>), SparklineLook look, const std::string& key) {
  // Missing entries are skipped. For {none, 61, 58, 70} the row shows 61 as the current value and
  // 58 to 70 as the range, while the spoken label still says 4 hours, because it counts every
  // entry.
  std::optional<double> now, lo, hi;
  for (const auto& v : values) {
    if (!v) continue;
    if (!now) now = v;
    lo = lo ? std::min(*lo, *v) : *v;
    hi = hi ? std::max(*hi, *v) : *v;
  }
  // One present value is enough to set all three, so now also vouches for lo and hi below. The
  // caller leaves out a null row.
  if (!now) return nullptr;
  auto* col = tk::column(4);
  auto* head = tk::row(10);
  head->pack_start(*line(label, refreshSans(13, 400, 1.3, p.onSurfaceMuted)), true, true);
  head->pack_start(*line(format(now), refreshSans(16, 600, 1.2, p.onSurface), {}, key + "-now"), false, false);
  head->pack_start(*line(format(lo) + " to " + format(hi), refreshSans(13, 400, 1.3, p.onSurfaceMuted), {}, key + "-range"), false, false);
  col->pack_start(*head, false, false);
  col->pack_start(*Gtk::make_managed<PlaceSparkline>(values, look), false, false);
  tk::setSemantics(*col, {.key = key,
                          .label = label + ", " + format(now) + " now, from " + format(lo) + " to " + format(hi) + " over the next " +
                                   std::to_string(values.size()) + " hours",
                          .role = tk::Role::image});
  return col;
}

std::string clockOf(const HvForecastHour& h) {
  if (h.utcOffset) {
    // The place's own wall clock: the shifted instant read as UTC, never through the device zone.
    const auto t = std::chrono::time_point_cast<std::chrono::seconds>(h.validTime) + *h.utcOffset;
    // Flooring to the day gives the midnight before the shifted instant, so the remainder is never
    // negative. 02:30 UTC at an offset of -5 hours becomes 21:30 on the previous day.
    const auto hms = std::chrono::hh_mm_ss(t - std::chrono::floor<std::chrono::days>(t));
    return hvClock(HvTimeOfDay{int(hms.hours().count()), int(hms.minutes().count())});
  }
  // Without an offset for the hour, the device's own zone is the fallback.
  return hvClock(HvTimeZone::local().timeOfDay(tk::TimePoint(h.validTime)));
}

constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

PlaceSparkline::PlaceSparkline(std::vector<std::optional<double>> values, SparklineLook look, double height)
    : Glib::ObjectBase("HvPlaceSparkline"), values_(std::move(values)), look_(look) {
  setMeasure([height](int) { return tk::Size{40, int(height)}; });
  setMinWidth(40);
  // The callback reads the members at each paint, so set() only has to replace them and queue a
  // redraw.
  setPaint([this](cairo_t* cr, double w, double h) { paintSpark(cr, w, h, values_, look_); });
}

bool PlaceSparkline::set(std::vector<std::optional<double>> values, SparklineLook look) {
  // Two missing values compare equal, so an unchanged series with gaps does not cause a redraw. A
  // new field in SparklineLook must be added here too, or a change in it alone would be ignored.
  const bool same = values == values_ && look.colour == look_.colour && look.baseline == look_.baseline &&
                    look.fixedMin == look_.fixedMin && look.fixedMax == look_.fixedMax && look.fill == look_.fill;
  if (same) return false;
  values_ = std::move(values);
  look_ = look;
  queue_draw();
  return true;
}

std::string hourlySourceNote(int n) {
  if (n == 0) return "From the National Blend of Models.";
  return "Temperature from HRRR for the first " + std::to_string(n) +
         " hours, then the National Blend of Models. Humidity and rain chance from the Blend.";
}

std::vector<std::pair<int, std::string>> timeAxisLabels(const std::vector<HvForecastHour>& rows) {
  std::vector<std::pair<int, std::string>> out;
  // The number in each pair is the row's index, not its hour of day. 14 rows give labels for rows
  // 0, 6 and 12.
  for (std::size_t i = 0; i < rows.size(); i += 6) out.emplace_back(int(i), place_view::axisLabel(int(i), clockOf(rows[i])));
  return out;
}

Gtk::Widget* placeHourByHour(const RefreshPalette& p, const HvPlaceForecast& forecast, tk::TimePoint now) {
  const auto rows = forecast.hoursFrom(now);
  // Two rows are the minimum because the axis below divides by n - 1.
  if (rows.size() < 2) return nullptr;
  // A missing reading is pushed as an empty entry, so the three series stay the same length and
  // one index means the same hour in all of them and on the axis.
  std::vector<std::optional<double>> temp, humidity, rain;
  for (const auto& h : rows) {
    temp.push_back(h.temperature);
    humidity.push_back(h.relativeHumidity);
    rain.push_back(h.precipProbability);
  }
  auto* col = tk::column(0);
  tk::setKey(*col, "place-hourly");
  col->pack_start(*settingsSectionLabel(p, "Hour by hour", 28), false, false);
  auto* charts = tk::column(14);
  if (auto* r = sparkRow(p, "Temperature", temp, degText, {.colour = kForecastTemperature, .baseline = p.outline}, "place-hourly-temp"))
    charts->pack_start(*r, false, false);
  // The two percentage charts pass fixed ends of 0 and 100; temperature passes none.
  if (auto* r = sparkRow(p, "Humidity", humidity, pctText,
                         {.colour = p.onSurfaceMuted, .baseline = p.outline, .fixedMin = 0, .fixedMax = 100}, "place-hourly-humidity"))
    charts->pack_start(*r, false, false);
  if (auto* r = sparkRow(p, "Rain chance", rain, pctText,
                         {.colour = p.primary, .baseline = p.outline, .fixedMin = 0, .fixedMax = 100, .fill = true}, "place-hourly-rain"))
    charts->pack_start(*r, false, false);
  col->pack_start(*charts, false, false);

  const auto labels = timeAxisLabels(rows);
  const int n = int(rows.size());
  const auto style = refreshSans(12, 400, 1.2, p.onSurfaceMuted);
  auto* axis = Gtk::make_managed<tk::Painted>(tk::Size{40, 16}, nullptr);
  axis->setPaint([axis, labels, n, style](cairo_t* cr, double w, double) {
    for (const auto& [i, text] : labels) {
      const double f = double(i) / (n - 1);
      auto layout = tk::makeTextLayout(axis->get_pango_context()->gobj(), text, style);
      int tw = 0, th = 0;
      pango_layout_get_pixel_size(layout.get(), &tw, &th);
      // The label is shifted left by the same fraction of its own width as its position along the
      // axis, so it never sticks out at either end while it is narrower than the axis. With n =
      // 25, w = 480 and a 30-px text, row 0 starts at 0, row 12 at 225 (centred on 240) and row 24
      // at 450, ending exactly at 480.
      cairo_move_to(cr, f * w - f * tw, 0);
      tk::setColor(cr, style.color);
      pango_cairo_show_layout(cr, layout.get());
    }
  });
  axis->set_margin_top(6);
  // Each chart's own label already says over how many hours it runs.
  tk::setSemantics(*axis, {.key = "place-hourly-axis", .role = tk::Role::hidden});
  col->pack_start(*axis, false, false);
  // The count is taken over the rows shown, not the whole forecast, so the note matches the charts
  // above it.
  auto* note = refreshNote(p, hourlySourceNote(forecast.hrrrHoursIn(rows)));
  tk::setSemantics(*note, {.key = "place-hourly-note", .label = note->text()});
  note->set_margin_top(10);
  col->pack_start(*note, false, false);
  return col;
}

Gtk::Widget* placeSevenDay(const RefreshPalette& p, const HvPlaceForecast& forecast) {
  const auto days = forecast.week();
  if (days.empty()) return nullptr;
  // The lowest minimum and highest maximum of the week give all the bars one common scale. Days of
  // 48 to 60, 52 to 71 and 45 to 66 give 45 to 71. Either end stays empty if no day has that
  // value.
  std::optional<double> weekLow, weekHigh;
  for (const auto& d : days) {
    if (d.temperatureMin) weekLow = weekLow ? std::min(*weekLow, *d.temperatureMin) : *d.temperatureMin;
    if (d.temperatureMax) weekHigh = weekHigh ? std::max(*weekHigh, *d.temperatureMax) : *d.temperatureMax;
  }
  auto* col = tk::column(10);
  tk::setKey(*col, "place-week");
  col->pack_start(*settingsSectionLabel(p, "7-day forecast", 28), false, false);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto& d = days[i];
    // The first entry is called Today by its position, not by checking its date. For the others,
    // iso_encoding runs from 1 for Monday to 7 for Sunday, hence the - 1: a Wednesday is 3 and
    // reads kWeekdays[2].
    const std::string label = i == 0 ? "Today" : kWeekdays[std::chrono::weekday(std::chrono::sys_days(d.date)).iso_encoding() - 1];
    auto* row = tk::row(0);
    auto* name = line(label, refreshSans(16, 600, 1.2, p.onSurface));
    name->set_size_request(52, -1);
    row->pack_start(*name, false, false);
    auto* glyphBox = tk::row(0);
    // The box keeps its 28 px even when there is no glyph, so the columns after it line up from
    // row to row.
    glyphBox->set_size_request(28, -1);
    if (const auto g = weatherGlyph(d.icon)) {
      auto* icon = Gtk::make_managed<tk::IconGlyph>(*g, 22, p.onSurface);
      tk::setSemantics(*icon, {.label = d.sky.value_or("")});
      glyphBox->pack_start(*icon, false, false);
    }
    row->pack_start(*glyphBox, false, false);
    // When the chance is not to be shown the text is empty but still takes its 44 px, for the same
    // alignment.
    auto* rain = line(place_view::rainShown(d.precipProbabilityMax) ? pctText(d.precipProbabilityMax) : "",
                      refreshSans(13, 500, 1.2, p.primary), {.align = PANGO_ALIGN_CENTER}, "place-week-rain-" + std::to_string(i));
    rain->set_size_request(44, -1);
    row->pack_start(*rain, false, false);
    auto* low = line(degText(d.temperatureMin), refreshSans(15, 400, 1.2, p.onSurfaceMuted), {.align = PANGO_ALIGN_RIGHT});
    low->set_size_request(36, -1);
    // Replaces the start alignment that line() sets, so the text fills its cell and can align
    // right within it.
    low->set_halign(Gtk::ALIGN_FILL);
    row->pack_start(*low, false, false);
    const auto lo = d.temperatureMin, hi = d.temperatureMax;
    const Color track = p.outlineVariant;
    // Everything is captured by value: days, and with it d, is gone by the time the bar is
    // painted.
    auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{40, 6}, [lo, hi, weekLow, weekHigh, track](cairo_t* cr, double w, double h) {
      tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(3), track);
      if (const auto seg = place_view::rangeSegment(lo, hi, weekLow, weekHigh, w)) {
        tk::fillRounded(cr, seg->left, 0, seg->width, h, tk::Corners::all(3), kForecastTemperature);
      }
    });
    tk::setKey(*bar, "place-week-bar-" + std::to_string(i));
    bar->set_valign(Gtk::ALIGN_CENTER);
    bar->set_margin_start(10);
    bar->set_margin_end(10);
    row->pack_start(*bar, true, true);
    auto* high = line(degText(d.temperatureMax), refreshSans(15, 600, 1.2, p.onSurface));
    high->set_size_request(36, -1);
    row->pack_start(*high, false, false);
    tk::setSemantics(*row, {.key = "place-week-" + std::to_string(i),
                            .label = label + ", " + (d.sky ? *d.sky + ", " : "") + "low " + degText(lo) + ", high " + degText(hi),
                            .role = tk::Role::group});
    col->pack_start(*row, false, false);
  }
  return col;
}

Gtk::Widget* placeSunCard(const RefreshPalette& p, const std::vector<HvSkyScore>& scores, tk::TimePoint now,
                          std::optional<std::chrono::seconds> placeOffset) {
  const HvSkyScore* rise = nullptr;
  const HvSkyScore* set = nullptr;
  for (const auto& s : scores) {
    // Events with no time, or not later than now, are passed over. Everything below may therefore
    // dereference eventTime.
    if (!s.eventTime || *s.eventTime <= now) continue;
    // The first upcoming entry of each sort is kept, in list order; any kind other than "sunrise"
    // counts as a sunset. The pointers refer into scores, which is only read during this call.
    if (s.kind == "sunrise") {
      if (!rise) rise = &s;
    } else if (!set) {
      set = &s;
    }
  }
  std::vector<const HvSkyScore*> events;
  if (rise) events.push_back(rise);
  if (set) events.push_back(set);
  if (events.empty()) return nullptr;
  // The sunrise was pushed first but need not come first: in the afternoon, tonight's sunset
  // precedes tomorrow's sunrise.
  std::sort(events.begin(), events.end(), [](auto* a, auto* b) { return *a->eventTime < *b->eventTime; });
  auto* col = tk::column(0);
  tk::setKey(*col, "place-sun");
  col->pack_start(*settingsSectionLabel(p, "Sunrise and sunset", 28), false, false);
  auto* cells = tk::row(16);
  cells->set_homogeneous(true);
  int i = 0;
  for (const auto* s : events) {
    auto* cell = tk::column(0);
    // Both on the place's clock: its evening is "tonight" wherever the desktop is.
    const std::string clock = s->placeClockText(HvSettings::displayClock24, placeOffset);
    const std::string when = s->headingFor(now, placeOffset);
    cell->pack_start(*line(clock, refreshSerif(26, 500, 1.1, p.onSurface), {}, "place-sun-clock-" + std::to_string(i)), false, false);
    auto* heading = line(when, refreshSans(14, 600, 1.3, p.onSurface));
    heading->set_margin_top(3);
    cell->pack_start(*heading, false, false);
    std::string rating;
    if (s->score || s->category) {
      std::string cat = s->category.value_or("");
      // Trims both ends and raises the first letter, so "  good " becomes "Good". For blank text
      // the first erase removes everything; the second then gets npos + 1, which wraps to 0 and is
      // valid on an empty string. The cast is needed because toupper is undefined for negative
      // char values.
      cat.erase(0, cat.find_first_not_of(" \t\n"));
      cat.erase(cat.find_last_not_of(" \t\n") + 1);
      if (!cat.empty()) cat[0] = char(std::toupper(static_cast<unsigned char>(cat[0])));
      rating = "Sky colour " + (s->score ? s->scoreText() : std::string());
      if (!cat.empty()) rating += (s->score ? " " : "") + cat;
      auto* r = line(rating, refreshSans(13, 400, 1.3, p.onSurfaceMuted));
      r->set_margin_top(2);
      cell->pack_start(*r, false, false);
    }
    // The index advances only here, after the clock text has used it, so both keys of a cell carry
    // the same number.
    tk::setSemantics(*cell, {.key = "place-sun-" + std::to_string(i++), .label = clock + ", " + when +
                                                                                (rating.empty() ? "" : ", " + rating),
                             .role = tk::Role::group});
    cells->pack_start(*cell, true, true);
  }
  col->pack_start(*cells, false, false);
  auto* note = refreshNote(p, "The rating is how colourful the sky is forecast to be, from the cloud along the sun's path.");
  note->set_margin_top(10);
  col->pack_start(*note, false, false);
  return col;
}

}  // namespace hv
