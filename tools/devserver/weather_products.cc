/*
 * Turns recorded storm reports and convective outlooks, read from the data directory's spc folder,
 * into JSON answers whose times are moved up to the clock's present. The constructor does the
 * reading once: it sorts the files, picks a reader by name and extension, fills reports_ and
 * outlooks_, and then registers the routes. The handlers leave those stored values as recorded and
 * work out the shift anew for each request. Outlooks move by whole days, which keeps their time of
 * day, while the reports of one product move together until the newest is ten minutes old.
 */
#include "tools/devserver/weather_products.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <glib.h>

#include "tools/devserver/product_common.h"
#include "toolkit/runtime/number_text.h"

namespace hv::devserver {

namespace {

// A file that cannot be opened gives an empty string, which the readers below turn away for want
// of an issuance line or a JSON object.
std::string readProductFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Trailing spaces and carriage returns go, so that a line of blanks counts as empty and the
// patterns ending in $ match. Leading spaces must stay: the fixed columns, the remarks and the
// continued point lines all depend on them.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Only spaces are trimmed. A string of nothing but spaces has to return early, as there is no
// first character to cut from.
std::string trim(std::string s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Takes the half-open range from..to of a fixed-width line. A line that stops before the column
// gives an empty field, and one that stops inside it gives what is there, since substr clamps the
// length.
std::string column(const std::string& line, std::size_t from, std::size_t to) {
  return from >= line.size() ? "" : trim(line.substr(from, to - from));
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The remainder by 12 puts the twelve o'clock hour at 0 before PM adds its 12: 1253 PM gives 0 +
// 12 = 12, 1210 AM gives 0, and 653 PM gives 6 + 12 = 18. Minutes are left to the caller.
int hour24(int hhmm, const std::string& ampm) {
  int h = hhmm / 100 % 12;
  return upper(ampm) == "PM" ? h + 12 : h;
}

// The first issuance line ("653 PM CDT TUE JUL 23 2013"): the issue time and the zone the
// product writes its times in.
std::optional<NwsIssuance> findHeader(const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    if (auto issued = readIssuanceLine(l)) return issued;
  }
  return std::nullopt;
}

// The first match wins, so the order of the tests matters: FLASH FLOOD is settled before the rain
// test, and FUNNEL before TORNADO. FREEZING RAIN is kept out of "rain" so that it falls through to
// "winter".
const char* categoryOf(const std::string& event) {
  const std::string e = upper(event);
  auto has = [&e](const char* word) { return e.find(word) != std::string::npos; };
  if (has("FUNNEL") || has("WALL CLOUD")) return "funnel";
  if (has("TORNADO") || has("WATERSPOUT")) return "tornado";
  if (has("HAIL")) return "hail";
  if (has("WND") || has("WIND") || has("DOWNBURST") || has("GUSTNADO")) return "wind";
  if (has("FLOOD")) return "flood";
  if (has("RAIN") && !has("FREEZING")) return "rain";
  if (has("SNOW") || has("SLEET") || has("FREEZING") || has("ICE") || has("BLIZZARD") || has("WINTER")) return "winter";
  if (has("LIGHTNING")) return "lightning";
  if (has("FIRE")) return "fire";
  if (has("LANDSLIDE") || has("DEBRIS FLOW") || has("MUDSLIDE")) return "landslide";
  return "other";
}

// A pattern matched against a whole line, bytes as they are (product texts need not be UTF-8).
class LinePattern {
 public:
  explicit LinePattern(const char* pattern, GRegexCompileFlags extra = GRegexCompileFlags(0))
      : re_(g_regex_new(pattern, GRegexCompileFlags(G_REGEX_RAW | G_REGEX_OPTIMIZE | G_REGEX_DOLLAR_ENDONLY | extra),
                        G_REGEX_MATCH_DEFAULT, nullptr)) {}
  ~LinePattern() {
    if (re_ != nullptr) g_regex_unref(re_);
  }
  LinePattern(const LinePattern&) = delete;
  LinePattern& operator=(const LinePattern&) = delete;

  // The groups (0: the whole line) when the line matches; nothing otherwise.
  std::optional<std::vector<std::string>> match(const std::string& line) const {
    // A pattern that failed to compile matches nothing, so its reader finds no such lines.
    if (re_ == nullptr) return std::nullopt;
    GMatchInfo* info = nullptr;
    std::optional<std::vector<std::string>> groups;
    if (g_regex_match_full(re_, line.data(), static_cast<gssize>(line.size()), 0, G_REGEX_MATCH_DEFAULT, &info,
                           nullptr)) {
      groups.emplace();
      for (int i = 0, n = g_match_info_get_match_count(info); i < n; ++i) {
        int from = -1, to = -1;
        // A group that took no part in the match has position -1 and becomes an empty string,
        // which keeps the later groups at their own index. The positions are byte offsets because
        // the pattern is compiled raw, so they fit substr directly.
        const bool set = g_match_info_fetch_pos(info, i, &from, &to) && from >= 0;
        groups->push_back(set ? line.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)) : "");
      }
    }
    // Match info is handed out even when the match fails, so it is freed on both paths.
    g_match_info_free(info);
    return groups;
  }

 private:
  GRegex* re_;
};

}  // namespace

// Walks the text for pairs of lines, time and place first, then date and magnitude, and cuts the
// fields out by column. Without an issuance line the result is empty, because the reports' local
// times could not be turned into UTC. Ids run on from firstId with no gaps, as skipped reports use
// none up.
std::vector<LsrReport> readLsrProduct(const std::string& text, int firstId, int product) {
  std::vector<LsrReport> out;
  const auto lines = linesOf(text);
  auto header = findHeader(lines);
  if (!header) return out;
  std::string office;
  for (const auto& l : lines) {
    // The product id line, "LSRDMX": its last three letters are the issuing office.
    if (l.size() == 6 && l.rfind("LSR", 0) == 0) office = l.substr(3);
  }
  // Four digits, a space, AM or PM and five spaces make 12 characters, which is why the event
  // column starts at 12. The date alone on the next line is not enough to begin a report; both
  // lines must match.
  static const LinePattern first(R"(^(\d{4}) (AM|PM) {5}.*$)", G_REGEX_CASELESS);
  static const LinePattern date(R"(^(\d{2})/(\d{2})/(\d{4}) .*$)");
  static const LinePattern magnitude(R"(^([EMU]?)(T?)([0-9.]+)\s*(.*)$)");
  // Testing i + 1 instead of size() - 1 keeps an empty list from wrapping the unsigned
  // subtraction, and guarantees that the second line of a pair exists.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto t = first.match(lines[i]);
    const auto d = t ? date.match(lines[i + 1]) : std::nullopt;
    if (!t || !d) continue;
    const std::string& l1 = lines[i];
    const std::string& l2 = lines[i + 1];
    LsrReport r;
    r.product = product;
    const auto at = readHemispherePair(column(l1, 53, l1.size()));
    // The products' mark for an unknown position.
    if (!at || at->lat > 99 || at->lon > 999) continue;
    // The pair holds unsigned degrees with a hemisphere letter; from here on south and west are
    // negative, as the JSON and the box test use them.
    r.lat = at->ns == 'S' ? -at->lat : at->lat;
    r.lon = at->ew == 'W' ? -at->lon : at->lon;
    const int hhmm = std::stoi((*t)[1]);
    // The local time is first built as if it were UTC, then moved by the header's zone. With a
    // zone 5 hours behind, 0653 PM becomes 18:53 and then 23:53 UTC. Adding the hours to a time
    // point also carries a late evening report over into the next date.
    r.recorded = utcTime(std::stoi((*d)[3]), std::stoi((*d)[1]), std::stoi((*d)[2]), hour24(hhmm, (*t)[2]), hhmm % 100) +
                 std::chrono::hours(header->hoursBehindUtc);
    r.event = column(l1, 12, 29);
    r.category = categoryOf(r.event);
    r.office = office;
    r.city = column(l1, 29, 53);
    r.county = column(l2, 29, 48);
    r.state = column(l2, 48, 53);
    r.source = column(l2, 53, l2.size());
    const std::string mag = column(l2, 12, 29);
    r.method = "unknown";
    // "E1.75 INCH" splits into estimated, 1.75 and INCH; "M65 MPH" into measured, 65 and MPH. With
    // U, with no letter or with an empty column the method stays "unknown", and without a number
    // the magnitude stays unset.
    if (const auto m = mag.empty() ? std::nullopt : magnitude.match(mag)) {
      const auto& g = *m;
      r.method = g[1] == "E" ? "estimated" : g[1] == "M" ? "measured" : "unknown";
      r.trace = g[2] == "T";
      const auto number = tk::readNumberPrefix(g[3]);
      if (number) r.magnitude = number->value;
      r.magnitudeUnit = g[4];
    }
    std::string remarks;
    // Blank lines before the remarks are passed over, and the first one after them ends the block.
    // A line without the deep indent ends it too, so a report with no remarks stops right at the
    // next report's first line.
    std::size_t j = i + 2;
    for (; j < lines.size(); ++j) {
      if (lines[j].empty()) {
        if (!remarks.empty()) break;
        continue;
      }
      if (lines[j].rfind("            ", 0) != 0) break;
      remarks += (remarks.empty() ? "" : " ") + trim(lines[j]);
    }
    r.remarks = remarks;
    r.id = firstId + static_cast<int>(out.size());
    out.push_back(std::move(r));
    // The loop's own ++i then lands on j, the first line not yet used. With no remarks and a
    // report following directly, j is i + 2, so the next report is not lost.
    i = j - 1;
  }
  return out;
}

namespace {

// One row per level word of the points products. For the probability rows the rank is also the
// percent that readPointsProduct prints, so changing it changes the text shown.
struct Style {
  const char* level;
  int rank;
  const char* label;
  const char* stroke;
  const char* fill;
};

// The categorical colours are the recorded day 1 GeoJSON's own; the probability ones made up.
constexpr Style kStyles[] = {
    {"TSTM", 2, "General Thunderstorms Risk", "#55BB55", "#C1E9C1"},
    {"MRGL", 3, "Marginal Risk", "#005500", "#66A366"},
    {"SLGT", 4, "Slight Risk", "#DDAA00", "#FFE066"},
    {"ENH", 5, "Enhanced Risk", "#FF6600", "#FFA366"},
    {"MDT", 6, "Moderate Risk", "#CC0000", "#E06666"},
    {"HIGH", 8, "High Risk", "#CC00CC", "#EE99EE"},
    {"0.02", 2, "2% Risk", "#008B00", "#80C580"},
    {"0.05", 5, "5% Risk", "#8B4726", "#C5A393"},
    {"0.10", 10, "10% Risk", "#D4A000", "#FFE480"},
    {"0.15", 15, "15% Risk", "#E00000", "#FF8080"},
    {"0.30", 30, "30% Risk", "#D000D0", "#FF80FF"},
    {"0.45", 45, "45% Risk", "#7A1FB8", "#C896F7"},
    {"0.60", 60, "60% Risk", "#104E8B", "#88A7C5"},
    {"SIGN", 100, "Significant Severe", "#000000", "#000000"},
};

// Exact match on the level word; null marks a word that is no known level. The pointer goes into a
// constant table and stays valid.
const Style* styleOf(const std::string& level) {
  for (const auto& s : kStyles) {
    if (level == s.level) return &s;
  }
  return nullptr;
}

struct ProductName {
  const char* section;
  const char* hazard;
};

// Pairs the heading used in the points text with the hazard name used in product names and routes.
// The constructor tries each row on every points file, so a new row adds a product by itself.
constexpr ProductName kSections[] = {
    {"CATEGORICAL", "categorical"}, {"TORNADO", "tornado"}, {"WIND", "wind"}, {"HAIL", "hail"}};

}  // namespace

// Reads one section of a points text in two passes: day and valid times first, then the areas.
// Nothing comes back if the day line, issuance line or valid time is missing, or if the section is
// not in kSections. A known section whose heading is absent from the text still gives a product,
// with no features.
std::optional<OutlookProduct> readPointsProduct(const std::string& text, const std::string& section) {
  const auto lines = linesOf(text);
  auto header = findHeader(lines);
  static const LinePattern dayLine(R"(^DAY (\d) CONVECTIVE OUTLOOK AREAL OUTLINE$)");
  static const LinePattern valid(R"(^VALID TIME (\d{2})(\d{2})(\d{2})Z - (\d{2})(\d{2})(\d{2})Z$)");
  OutlookProduct p;
  bool isPoints = false, hasValid = false;
  for (const auto& l : lines) {
    if (const auto day = dayLine.match(l)) {
      p.day = std::stoi((*day)[1]);
      isPoints = true;
    } else if (const auto m = header ? valid.match(l) : std::nullopt) {
      // The valid days are the issue month's (or the next month's when they wrap).
      const std::time_t issued = std::chrono::system_clock::to_time_t(header->at);
      std::tm tm{};
      gmtime_r(&issued, &tm);
      auto at = [&](int day, int hour, int minute) {
        int month = tm.tm_mon + 1, year = tm.tm_year + 1900;
        // A day more than 15 below the issue day must belong to the next month. Issued on July 31,
        // day 01 is less than 16 and becomes August 1; issued on December 31, the month passes 12
        // and becomes January of the next year.
        if (day < tm.tm_mday - 15 && ++month > 12) month = 1, ++year;
        return utcTime(year, month, day, hour, minute);
      };
      const auto& g = *m;
      p.validFrom = at(std::stoi(g[1]), std::stoi(g[2]), std::stoi(g[3]));
      p.validTo = at(std::stoi(g[4]), std::stoi(g[5]), std::stoi(g[6]));
      hasValid = true;
    }
  }
  if (!isPoints || !header || !hasValid) return std::nullopt;
  p.issued = header->at;
  for (const auto& s : kSections) {
    if (section == s.section) p.hazard = s.hazard;
  }
  if (p.hazard.empty()) return std::nullopt;
  p.product = "day" + std::to_string(p.day) + "-" + p.hazard;

  // Areas: a level word then point groups, continued on indented lines, up to "&&".
  struct Area {
    std::string level;
    std::vector<std::string> points;
  };
  std::vector<Area> areas;
  bool inSection = false;
  for (const auto& l : lines) {
    if (l == "... " + section + " ...") {
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    if (l.rfind("&&", 0) == 0) break;
    std::stringstream words(l);
    std::string w;
    bool firstWord = true;
    while (words >> w) {
      // An unindented line opens a new area with its first word as the level; the other words, and
      // those of indented lines, go to the latest area. Stray headings also land here as areas,
      // and are dropped below because styleOf does not know them.
      if (firstWord && l[0] != ' ') {
        areas.push_back({w, {}});
      } else if (!areas.empty()) {
        areas.back().points.push_back(w);
      }
      firstWord = false;
    }
  }
  // One feature per level, as the GeoJSON outlooks have it.
  std::vector<std::pair<std::string, nlohmann::json>> byLevel;
  for (const auto& a : areas) {
    if (!styleOf(a.level)) continue;
    auto it = std::find_if(byLevel.begin(), byLevel.end(), [&](const auto& l) { return l.first == a.level; });
    if (it == byLevel.end()) it = byLevel.insert(byLevel.end(), {a.level, nlohmann::json::array()});
    nlohmann::json& polygons = it->second;
    std::vector<std::array<double, 2>> ring;
    auto close = [&] {
      // Open lines end at the border of the outlook domain; only closed rings are areas.
      if (ring.size() >= 4 && ring.front() == ring.back()) {
        nlohmann::json coords = nlohmann::json::array();
        for (const auto& [lon, lat] : ring) coords.push_back({lon, lat});
        polygons.push_back({coords});
      }
      ring.clear();
    };
    for (const auto& pt : a.points) {
      if (pt.size() != 8 || pt.find_first_not_of("0123456789") != std::string::npos) continue;
      // The separator between rings has to be tested before decoding, or it would be read as a
      // point at 99.99 degrees.
      if (pt == "99999999") {
        close();
        continue;
      }
      const double lat = std::stoi(pt.substr(0, 4)) / 100.0;
      double lon = std::stoi(pt.substr(4)) / 100.0;
      // Four digits have no room for a hundreds place, so a longitude below 50 has lost its 100.
      // "41239510" is 41.23 N, 95.10 W, while "32500625" gives 6.25, then 106.25 W. The sign is
      // turned when the point is stored, longitude first as GeoJSON wants it.
      if (lon < 50) lon += 100;
      ring.push_back({-lon, lat});
    }
    // The last ring of an area need not be followed by a separator, so it is closed here.
    close();
  }
  for (const auto& [level, polygons] : byLevel) {
    if (polygons.empty()) continue;
    // Never null: only levels that styleOf knows were put into byLevel.
    const Style* style = styleOf(level);
    // A probability area's level reads as its percent, as the outlook service writes it.
    const std::string shown = level.rfind("0.", 0) == 0 ? std::to_string(style->rank) + "%" : level;
    p.features.push_back({{"type", "Feature"},
                          {"properties",
                           {{"level", shown},
                            {"rank", style->rank},
                            {"label", style->label},
                            {"stroke", style->stroke},
                            {"fill", style->fill},
                            {"significant", level == "SIGN"}}},
                          {"geometry", {{"type", "MultiPolygon"}, {"coordinates", polygons}}}});
  }
  return p;
}

// Reads the categorical day 1 outlook, taking ranks and colours from the file itself, not from
// kStyles. Text that does not parse yields a discarded value instead of an exception and fails the
// object test. Without one feature that has usable times the result is nothing, and the
// constructor can fall back on the points files.
std::optional<OutlookProduct> readOutlookGeoJson(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc["features"].is_array()) return std::nullopt;
  // Times are twelve digits, year to minute: "201307231630" is 2013-07-23 16:30 UTC. Checking
  // length and digits first keeps stoi from throwing.
  auto stamp = [](const nlohmann::json& v) -> std::optional<tk::TimePoint> {
    if (!v.is_string() || v.get<std::string>().size() != 12) return std::nullopt;
    const std::string s = v;
    if (s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return utcTime(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)),
                 std::stoi(s.substr(8, 2)), std::stoi(s.substr(10, 2)));
  };
  OutlookProduct p;
  p.product = "day1-categorical";
  p.hazard = "categorical";
  bool timed = false;
  for (const auto& f : doc["features"]) {
    const auto& pr = f.value("properties", nlohmann::json::object());
    auto issued = stamp(pr.value("ISSUE", nlohmann::json())), from = stamp(pr.value("VALID", nlohmann::json())),
         to = stamp(pr.value("EXPIRE", nlohmann::json()));
    if (!issued || !from || !to || !pr["LABEL"].is_string() || !pr["DN"].is_number()) continue;
    // Each accepted feature overwrites the product's times, so those of the last one stand.
    p.issued = *issued, p.validFrom = *from, p.validTo = *to;
    timed = true;
    const std::string level = pr["LABEL"];
    p.features.push_back({{"type", "Feature"},
                          {"properties",
                           {{"level", level},
                            {"rank", pr["DN"]},
                            {"label", pr.value("LABEL2", level)},
                            {"stroke", pr.value("stroke", "")},
                            {"fill", pr.value("fill", "")},
                            {"significant", false}}},
                          {"geometry", f["geometry"]}});
  }
  if (!timed) return std::nullopt;
  return p;
}

WeatherProducts::WeatherProducts(Origin& api, tk::Clock& clock, const std::string& dataDir) : clock_(clock) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(dataDir) / "spc";
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code passed in, a missing directory gives no files instead of an exception, and
  // the server runs with an empty catalog and no reports.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  // Directory order is unspecified. Sorting fixes the report ids and product numbers, and decides
  // which file wins where the first one is kept.
  std::sort(files.begin(), files.end());
  int productIndex = 0;
  std::optional<OutlookProduct> geojson;
  std::vector<OutlookProduct> points;
  for (const auto& f : files) {
    const std::string name = f.filename().string(), text = readProductFile(f);
    if (name.rfind("LSR", 0) == 0) {
      // Starting at the current count plus one keeps ids unique across products. The product
      // number groups the reports of one file for reportsNow.
      auto more = readLsrProduct(text, static_cast<int>(reports_.size()) + 1, productIndex++);
      reports_.insert(reports_.end(), more.begin(), more.end());
    } else if (f.extension() == ".geojson") {
      if (!geojson) geojson = readOutlookGeoJson(text);
    } else {
      for (const auto& s : kSections) {
        if (auto p = readPointsProduct(text, s.section)) points.push_back(std::move(*p));
      }
    }
  }
  // The categorical day 1 comes from the GeoJSON when there is one; it outranks the points.
  if (geojson) outlooks_.push_back(*geojson);
  for (auto& p : points) {
    // Day 1 keeps every hazard, day 2 only the categorical outlook, and later days are dropped.
    // The name test below then lets the first product of a name win, which also keeps each route
    // path single.
    if (p.day > 2 || (p.day == 2 && p.hazard != "categorical")) continue;
    if (std::any_of(outlooks_.begin(), outlooks_.end(), [&](const auto& o) { return o.product == p.product; })) continue;
    outlooks_.push_back(std::move(p));
  }
  for (auto& o : outlooks_) {
    o.label = "Day " + std::to_string(o.day) + " " +
              (o.hazard == "categorical" ? std::string("categorical outlook") : o.hazard + " probability");
  }

  api.on("/outlooks", [this](const Request& r) { catalog(r); });
  for (std::size_t i = 0; i < outlooks_.size(); ++i) {
    // The handler keeps an index, not a copy, so outlooks_ must not be reordered or shortened
    // afterwards, and this object must stay in place while the routes can be called.
    api.on("/outlooks/" + outlooks_[i].product + "/geojson", [this, i](const Request& r) { this->product(r, outlooks_[i]); });
  }
  api.on("/lsr/reports", [this](const Request& r) { lsr(r); });
}

// Whole days only, rounded down, so the moved issue time is never ahead of the clock and less than
// a day behind it. Issued July 23 16:30 and read August 2 09:00, the gap is 9 days and 16.5 hours;
// the shift is 9 days and the outlook shows August 1 16:30. For a clock set before the issue time,
// floor goes to the more negative day and the rule still holds.
tk::Duration WeatherProducts::dayShift(const OutlookProduct& p) const {
  const auto days = std::chrono::floor<std::chrono::days>(clock_.now() - p.issued);
  return std::chrono::duration_cast<tk::Duration>(days);
}

// The same shift goes to the issue time and both valid times, so their spacing is kept. An outlook
// can still expire: issued 16:30 and valid to 12:00 the next day, it reads as expired from just
// after 12:00 until 16:30, when the shift grows by a day.
nlohmann::json outlookSummaryJson(const OutlookProduct& p, tk::Duration shift, tk::TimePoint now) {
  return {{"product", p.product},
          {"day", p.day},
          {"hazard", p.hazard},
          {"label", p.label},
          {"issued_at", isoUtc(p.issued + shift)},
          {"empty_label", p.hazard == "categorical" ? "No thunderstorm areas forecast"
                                                    : "Less than 2% " + p.hazard + " probability"},
          {"expired", now > p.validTo + shift},
          {"stale", false},
          {"note", "Recorded outlook, moved to today's date."},
          {"valid_from", isoUtc(p.validFrom + shift)},
          {"valid_to", isoUtc(p.validTo + shift)},
          {"areas", p.features.size()}};
}

// Only the outlook block carries moved times; the features go out as they were read.
nlohmann::json outlookProductJson(const OutlookProduct& p, tk::Duration shift, tk::TimePoint now) {
  return {{"type", "FeatureCollection"}, {"outlook", outlookSummaryJson(p, shift, now)}, {"features", p.features}};
}

// Absent text and an absent magnitude become null rather than "" or 0, so a client can tell "not
// given" from a value. The time is written as it stands, so the caller must pass reports already
// moved by reportsNow.
nlohmann::json lsrRecordJson(const LsrReport& x) {
  auto textOrNull = [](const std::string& s) { return s.empty() ? nlohmann::json() : nlohmann::json(s); };
  return {{"id", x.id},
          {"valid_at", isoUtc(x.recorded)},
          {"event", x.event},
          {"category", x.category},
          {"office", x.office},
          {"lat", x.lat},
          {"lon", x.lon},
          {"city", textOrNull(x.city)},
          {"county", textOrNull(x.county)},
          {"state", textOrNull(x.state)},
          {"source", textOrNull(x.source)},
          {"magnitude", x.magnitude ? nlohmann::json(*x.magnitude) : nlohmann::json()},
          {"magnitude_unit", textOrNull(x.magnitudeUnit)},
          {"magnitude_method", x.method},
          {"magnitude_trace", x.trace},
          {"remarks", textOrNull(x.remarks)}};
}

nlohmann::json WeatherProducts::summary(const OutlookProduct& p) const {
  return outlookSummaryJson(p, dayShift(p), clock_.now());
}

void WeatherProducts::catalog(const Request& r) {
  if (!onlyGet(r)) return;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& o : outlooks_) list.push_back(summary(o));
  replyJson(r, {{"outlooks", list}});
}

void WeatherProducts::product(const Request& r, const OutlookProduct& p) {
  if (!onlyGet(r)) return;
  replyJson(r, outlookProductJson(p, dayShift(p), clock_.now()));
}

// Works on a copy, one shift per product. If a product's newest report is from 23:53 and another
// from 22:23, then at 12:00 they show as 11:50 and 10:20: the spacing within the product survives,
// whatever the recorded dates.
std::vector<LsrReport> WeatherProducts::reportsNow() const {
  std::map<int, tk::TimePoint> newest;
  for (const auto& r : reports_) {
    auto& n = newest[r.product];
    n = std::max(n, r.recorded);
  }
  std::vector<LsrReport> out = reports_;
  const auto now = clock_.now();
  for (auto& r : out) r.recorded += now - std::chrono::minutes(10) - newest[r.product];
  return out;
}

void WeatherProducts::lsr(const Request& r) {
  if (!onlyGet(r)) return;
  auto hours = queryNumber(r, "hours");
  auto box = queryBox(r);
  // A missing "hours" is fine and means 6 below, but one that is present must be a number from 1
  // to 168, a week. Past this check the box is known to be set.
  if ((r.query.count("hours") && (!hours || *hours < 1 || *hours > 168)) || !box) {
    replyJson(r, {{"detail", "bad hours or bbox"}}, 422);
    return;
  }
  const auto since = clock_.now() - std::chrono::duration_cast<tk::Duration>(
                                        std::chrono::duration<double>(hours.value_or(6) * 3600.0));
  auto reports = reportsNow();
  // Newest first; the stable sort leaves reports of the same time in file and id order, so
  // repeated answers do not shuffle.
  std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.recorded > b.recorded; });
  nlohmann::json out = nlohmann::json::array();
  for (const auto& x : reports) {
    if (x.recorded < since || x.recorded > clock_.now() || !box->contains(x.lat, x.lon)) continue;
    out.push_back(lsrRecordJson(x));
  }
  replyJson(r, out);
}

}  // namespace hv::devserver
