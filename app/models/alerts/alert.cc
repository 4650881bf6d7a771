/*
 * Turns alert features in GeoJSON form into HvAlert values and answers what the rest of the
 * program asks of them: kind, colour, rank, time left, and size on the map. listFromFeatures()
 * hands each item to fromFeature(), which passes properties, geometry and id on to
 * fromProperties(). A text field of the wrong type throws and costs that one alert, while an
 * unreadable time or shape is just left out. The parsed product text and the bounding area are
 * worked out on first request and kept in a shared cache. Colours come from HvSignificance, whose
 * inks a replaceable function supplies.
 */
#include "app/models/alerts/alert.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#include "app/models/warning_text/cap_product.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/unix_time.h"

namespace hv {

using nlohmann::json;

std::string_view singular(AlertKind kind) {
  // Indexed by the numeric value of the kind, as in plural() below, so both tables must follow the
  // order of AlertKind.
  static constexpr std::array<std::string_view, 4> names{"Warning", "Watch", "Advisory", "Statement"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view plural(AlertKind kind) {
  static constexpr std::array<std::string_view, 4> names{"Warnings", "Watches", "Advisories",
                                                         "Statements"};
  return names[static_cast<std::size_t>(kind)];
}

// Results worked out once on demand. A once_flag can be neither copied nor moved, so the cache
// sits behind a shared pointer. The description and the rings should be final before product() or
// bboxArea() is first called, because later changes do not reach a stored result.
struct HvAlert::Cache {
  std::once_flag productOnce;
  std::unique_ptr<CapProduct> product;
  std::once_flag areaOnce;
  double area = 0;
};

HvAlert::HvAlert() : cache_(std::make_shared<Cache>()) {}

namespace {

bool absent(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null();
}

// A missing or null field gives none, but a value of another type throws, which rejects the whole
// alert.
std::optional<std::string> optText(const json& obj, const char* key) {
  if (absent(obj, key)) return std::nullopt;
  const auto& v = obj.at(key);
  if (!v.is_string()) throw AlertFormatError(std::string("\"") + key + "\" is not a text");
  return v.get<std::string>();
}

// More lenient than optText(): a time that is not a string or cannot be parsed counts as missing,
// and the alert is kept.
std::optional<tk::TimePoint> optTime(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return parseIsoTime(it->get_ref<const std::string&>());
}

// Accepts whole and fractional numbers, cutting towards zero, so 12.9 becomes 12. Values beyond
// the 64-bit range stop at its ends instead of overflowing.
std::int64_t truncatedId(const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return INT64_MAX;
    return v.get<std::int64_t>();
  }
  if (!v.is_number_float()) throw AlertFormatError("\"id\" is not a number");
  const double d = std::trunc(v.get<double>());
  // The limits lie just inside the range of int64, about 9.22e18, so the cast below is defined.
  // Written as negations, the tests also catch NaN, for which every comparison is false.
  if (!(d > -9.2e18)) return INT64_MIN;
  if (!(d < 9.2e18)) return INT64_MAX;
  return static_cast<std::int64_t>(d);
}

GeoRing ringOf(const json& pointsValue) {
  GeoRing ring;
  if (!pointsValue.is_array()) return ring;
  for (const auto& p : pointsValue) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
    // GeoJSON puts longitude first, while a ring's point takes latitude first, hence the swap.
    // Malformed points are skipped and the others kept.
    ring.push_back({p[1].get<double>(), p[0].get<double>()});
  }
  return ring;
}

// Takes the outer ring of each polygon and leaves out its holes. Other geometry types, and a
// missing or null geometry, give no rings.
std::vector<GeoRing> ringsOf(const json* geometry) {
  std::vector<GeoRing> rings;
  if (!geometry || !geometry->is_object()) return rings;
  auto coords = geometry->find("coordinates");
  if (coords == geometry->end() || !coords->is_array()) return rings;
  auto type = geometry->find("type");
  const std::string t = type != geometry->end() && type->is_string() ? type->get<std::string>() : "";
  if (t == "Polygon") {
    if (!coords->empty()) rings.push_back(ringOf((*coords)[0]));
  } else if (t == "MultiPolygon") {
    for (const auto& polygon : *coords) {
      if (!polygon.is_array() || polygon.empty()) continue;
      GeoRing ring = ringOf(polygon[0]);
      // Parts with fewer than three points enclose nothing and are dropped. The single polygon
      // above is kept at any length, so readers of the rings must cope with short or empty ones.
      if (ring.size() > 2) rings.push_back(std::move(ring));
    }
  }
  return rings;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before. For 1970-01-01 that gives year 1969, era 4, year 369 of the era and
  // day 306, so 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division rounds towards zero, so negative years are shifted first to land in the era below.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

// Reads the text from left to right with i as the cursor; digits() and take() move it only on a
// match. Whatever is left at the end makes the whole text invalid.
std::optional<tk::TimePoint> parseIsoTime(std::string_view s) {
  // [+-]YYYY[YY]-?MM-?DD([ T]hh(:?mm(:?ss([.,]frac)?)?)?( ?Z| ?(+|-)hh(:?mm)?)?)?
  std::size_t i = 0;
  auto digits = [&](std::size_t n, std::int64_t& out) {
    if (i + n > s.size()) return false;
    out = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const char c = s[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += n;
    return true;
  };
  auto take = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  int sign = 1;
  if (take('-')) sign = -1;
  else take('+');
  std::size_t yearDigits = 0;
  while (i + yearDigits < s.size() && s[i + yearDigits] >= '0' && s[i + yearDigits] <= '9') ++yearDigits;
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  // Six digits or more without separators are ambiguous with YYYYMMDD: a year has 4 or 6 digits.
  if (yearDigits == 8) yearDigits = 4;
  // The run of digits shows how long the year is: 8 means a compact date such as 20240115, whose
  // year is the first 4.
  if (yearDigits != 4 && yearDigits != 6) return std::nullopt;
  if (!digits(yearDigits, year)) return std::nullopt;
  year *= sign;
  take('-');
  if (!digits(2, month)) return std::nullopt;
  take('-');
  if (!digits(2, day)) return std::nullopt;
  bool utc = false;
  std::int64_t offsetMinutes = 0;
  if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) {
    ++i;
    if (!digits(2, hour)) return std::nullopt;
    take(':');
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (!digits(2, minute)) return std::nullopt;
      take(':');
      if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (!digits(2, second)) return std::nullopt;
        if (take('.') || take(',')) {
          std::int64_t scale = 100000;
          std::size_t n = 0;
          while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Each digit counts a tenth of the one before, so ".25" gives 200000 + 50000
            // microseconds. Digits after the sixth are read but dropped, not rounded.
            if (n < 6) micros += (s[i] - '0') * scale, scale /= 10;
            ++i, ++n;
          }
          if (n == 0) return std::nullopt;
        }
      }
    }
    take(' ');
    if (take('Z') || take('z')) {
      utc = true;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      const int offSign = s[i] == '-' ? -1 : 1;
      ++i;
      std::int64_t oh = 0, om = 0;
      if (!digits(2, oh)) return std::nullopt;
      take(':');
      if (i < s.size()) {
        if (!digits(2, om)) return std::nullopt;
      }
      utc = true;
      // The sign covers hours and minutes alike, so -05:30 is -330 minutes. The offset is
      // subtracted below: 12:00-05:00 becomes 17:00 UTC.
      offsetMinutes = offSign * (oh * 60 + om);
    }
  }
  if (i != s.size()) return std::nullopt;
  // The day is checked against 31, not against its month, and hour 24 is let through. Both run
  // over into what follows: 2024-02-31 is read as 2 March, and 24:00 as midnight of the next day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59)
    return std::nullopt;
  std::int64_t epochSeconds = 0;
  if (utc) {
    epochSeconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                   hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  } else {
    // Without a zone, a bare date included, the time is taken as local to this machine. The -1 for
    // daylight saving lets the C library decide whether it applies on that date.
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime returns -1 for failure, but also for the last second before 1970 UTC. That second
    // falls in 1969 or 1970 on a local clock, so in those years the value is accepted.
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
    epochSeconds = t;
  }
  return tk::timeFromUnix(epochSeconds, micros);
}

// Missing or null properties are read as an empty object. The feature's own id goes before one
// inside the properties.
HvAlert HvAlert::fromFeature(const json& feature) {
  if (!feature.is_object()) throw AlertFormatError("feature is not an object");
  static const json empty = json::object();
  const json* props = &empty;
  if (!absent(feature, "properties")) {
    props = &feature.at("properties");
    if (!props->is_object()) throw AlertFormatError("\"properties\" is not an object");
  }
  std::optional<std::int64_t> id;
  if (!absent(feature, "id")) id = truncatedId(feature.at("id"));
  auto geometry = feature.find("geometry");
  return fromProperties(*props, geometry == feature.end() ? nullptr : &*geometry, id);
}

HvAlert HvAlert::fromProperties(const json& p, const json* geometry, std::optional<std::int64_t> id) {
  if (!p.is_object()) throw AlertFormatError("properties are not an object");
  HvAlert a;
  if (id) {
    a.id = *id;
  } else if (!absent(p, "id")) {
    a.id = truncatedId(p.at("id"));
  }
  if (auto v = optText(p, "event")) a.event = *v;
  a.area = optText(p, "area").value_or("");
  a.office = optText(p, "office").value_or("");
  a.rings = ringsOf(geometry);
  a.vtecKey = optText(p, "vtec_key");
  a.capId = optText(p, "cap_id");
  a.phenomena = optText(p, "phenomena");
  a.significance = optText(p, "significance");
  a.severity = optText(p, "severity");
  a.urgency = optText(p, "urgency");
  a.certainty = optText(p, "certainty");
  a.issued = optTime(p, "issued_at");
  a.onset = optTime(p, "onset");
  a.expires = optTime(p, "expires");
  a.ends = optTime(p, "ends");
  a.headline = optText(p, "headline");
  a.description = optText(p, "description");
  a.instruction = optText(p, "instruction");
  a.endedAt = optTime(p, "ended_at");
  return a;
}

// Takes either an object with a "features" list or a bare list; anything else gives an empty
// result. An item that cannot be read is logged with its position and skipped, so the others still
// come through.
std::vector<HvAlert> HvAlert::listFromFeatures(const json& value) {
  std::vector<HvAlert> out;
  const json* list = &value;
  if (value.is_object()) {
    auto it = value.find("features");
    if (it == value.end()) return out;
    list = &*it;
  }
  if (!list->is_array()) return out;
  std::size_t index = 0;
  for (const auto& item : *list) {
    try {
      out.push_back(fromFeature(item));
    } catch (const std::exception& e) {
      tk::log::debug("Alert {} skipped: {}", index, e.what());
    }
    ++index;
  }
  return out;
}

AlertKind HvAlert::kind() const {
  // A missing or unknown code ranks as a statement. The severity plays no part here, though it can
  // still turn the colour red, so kind and colour may differ.
  if (!significance) return AlertKind::statement;
  if (*significance == "W") return AlertKind::warning;
  if (*significance == "A") return AlertKind::watch;
  if (*significance == "Y") return AlertKind::advisory;
  return AlertKind::statement;
}

std::uint32_t HvAlert::color() const { return HvSignificance::of(severity, significance); }

bool HvAlert::expiredAt(tk::TimePoint t) const {
  const auto e = end();
  // The end itself already counts as expired. An alert without an end does not expire.
  return e && !(*e > t);
}

// The share of the time still left, not the share gone by: issued at 12:00 and ending at 13:00, it
// gives 900 / 3600 = 0.25 at 12:45. It is 1 before the issue time, and 0 after the end or when
// either time is missing.
double HvAlert::progressAt(tk::TimePoint t) const {
  const auto e = end();
  if (!issued || !e) return 0;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto total = duration_cast<seconds>(*e - *issued).count();
  if (total <= 0) return 0;
  const auto ahead = duration_cast<seconds>(*e - t).count();
  return std::clamp(static_cast<double>(ahead) / static_cast<double>(total), 0.0, 1.0);
}

// Negative once the end has passed. Zero also stands for an alert without an end, so callers that
// must tell the two apart have to check end() first.
std::chrono::microseconds HvAlert::remainingAt(tk::TimePoint t) const {
  const auto e = end();
  if (!e) return std::chrono::microseconds(0);
  return std::chrono::duration_cast<std::chrono::microseconds>(*e - t);
}

std::string HvAlert::severityLine() const {
  std::string out;
  for (const auto* part : {&severity, &urgency}) {
    if (!*part) continue;
    if (!out.empty()) out += " \u00B7 ";
    out += **part;
  }
  return out.empty() ? "No Data" : out;
}

const CapProduct& HvAlert::product() const {
  // Threads that ask at the same time wait for a single parse. Should the parse throw, the flag
  // stays unset and the next call tries again. The reference holds as long as the cache does.
  std::call_once(cache_->productOnce, [this] {
    cache_->product = std::make_unique<CapProduct>(CapProduct::parse(description));
  });
  return *cache_->product;
}

// Height times width of the box around all rings, in square degrees: latitudes 35 to 36 and
// longitudes -98 to -96 give 2. Good for comparing sizes, not a ground area. Without points it is
// 0.
double HvAlert::bboxArea() const {
  std::call_once(cache_->areaOnce, [this] {
    double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    bool any = false;
    for (const auto& ring : rings) {
      for (const auto& p : ring) {
        // The first point sets all four limits; starting from zero would stretch the box to the
        // equator and the prime meridian.
        if (!any) {
          minLat = maxLat = p.lat;
          minLon = maxLon = p.lon;
          any = true;
        }
        minLat = std::min(minLat, p.lat), maxLat = std::max(maxLat, p.lat);
        minLon = std::min(minLon, p.lon), maxLon = std::max(maxLon, p.lon);
      }
    }
    cache_->area = any ? (maxLat - minLat) * (maxLon - minLon) : 0;
  });
  return cache_->area;
}

// Sorts by kind, then newest first, then by lower id, so that alerts issued at the same moment
// keep a steady order. An alert without an issue time comes last within its kind.
bool rankBefore(const HvAlert& a, const HvAlert& b) {
  if (a.kind() != b.kind()) return a.kind() < b.kind();
  const auto ta = a.issued.value_or(tk::TimePoint::min());
  const auto tb = b.issued.value_or(tk::TimePoint::min());
  if (ta != tb) return ta > tb;
  return a.id < b.id;
}

std::uint32_t HvSignificance::of(const std::optional<std::string>& severity,
                                 const std::optional<std::string>& significance) {
  // A known code settles the colour whatever the severity: "S" stays grey even when Extreme. The
  // severity is consulted when the code is missing or unknown.
  if (significance) {
    if (*significance == "W") return warningRed;
    if (*significance == "A") return watchOrange;
    if (*significance == "Y") return advisoryGreen;
    if (*significance == "S") return statementGrey;
  }
  if (severity && (*severity == "Extreme" || *severity == "Severe")) return warningRed;
  return statementGrey;
}

namespace {
// White text on the four significance colours until the theme installs the palette's inks.
HvSignificanceInks whiteInks() { return {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}; }
// Constant-initialised, so a source installed while other units start up is never overwritten.
constinit HvSignificance::InkSource inkSource = &whiteInks;
}  // namespace

// The source is asked at each call and nothing is stored, so new inks show at the next drawing.
// Setting a null source brings the white inks back.
HvSignificanceInks HvSignificance::inks() { return inkSource(); }
void HvSignificance::setInkSource(InkSource source) { inkSource = source ? source : &whiteInks; }

// Matches on the colour value itself, so the four significance colours must differ from one
// another or the switch will not compile. Any other colour comes back unchanged.
std::uint32_t HvSignificance::inkFor(std::uint32_t colour) {
  switch (colour) {
    case warningRed: return warningInk();
    case watchOrange: return watchInk();
    case advisoryGreen: return advisoryInk();
    case statementGrey: return statementInk();
    default: return colour;
  }
}

}  // namespace hv
