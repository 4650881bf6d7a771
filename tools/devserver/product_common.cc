/*
 * Turns request and product text into checked values, and holds the time, random, distance and
 * reply helpers that go with them. The readers return an empty optional on bad input instead of
 * throwing, so a caller can choose its own error answer. Box reading rests on the strict number
 * reader, and the issuance line on the UTC calendar conversion. The request guards send the error
 * reply themselves, so a handler must stop without replying again when one of them fails.
 */
#include "tools/devserver/product_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <vector>

#include "toolkit/runtime/number_text.h"

namespace hv::devserver {

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  const auto v = tk::readNumber(text);
  // A NaN has to stop here: every comparison with it is false, so it would pass the edge order
  // checks of the boxes.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The helper eats the text from the front, so latitude must be read before longitude. Letters are
// returned as found and not applied as a sign: 97.12W gives lon 97.12 with ew 'W', and the caller
// has to negate it.
std::optional<HemispherePair> readHemispherePair(std::string_view text) {
  HemispherePair out;
  auto degrees = [&text](double& into, char& letter) {
    const auto n = tk::readNumberPrefix(text);
    if (!n) return false;
    text.remove_prefix(n->used);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return false;
    into = n->value;
    letter = text.front();
    text.remove_prefix(1);
    return true;
  };
  if (!degrees(out.lat, out.ns) || !degrees(out.lon, out.ew)) return std::nullopt;
  return out;
}

std::optional<double> queryNumber(const Request& r, const char* key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? std::nullopt : parseNumber(it->second);
}

std::optional<Box> parseBox(const std::string& text) {
  std::vector<double> v;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    auto n = parseNumber(part);
    if (!n) return std::nullopt;
    v.push_back(*n);
  }
  // Equal edges are refused, and so is a box across the antimeridian: "170,-10,-170,10" fails
  // because 170 is not below -170.
  if (v.size() != 4 || v[0] >= v[2] || v[1] >= v[3]) return std::nullopt;
  return Box{v[0], v[1], v[2], v[3]};
}

std::optional<Box> queryBox(const Request& r) {
  if (auto it = r.query.find("bbox"); it != r.query.end()) return parseBox(it->second);
  const char* keys[] = {"west", "south", "east", "north"};
  int given = 0;
  // Keys are counted apart from their values, because queryNumber gives the same empty result for
  // a missing key and an unreadable one. No key at all means the whole world; one to three keys
  // are an error.
  for (const char* k : keys) given += r.query.count(k) ? 1 : 0;
  if (given == 0) return Box{};
  if (given != 4) return std::nullopt;
  auto w = queryNumber(r, "west"), s = queryNumber(r, "south"), e = queryNumber(r, "east"), n = queryNumber(r, "north");
  if (!w || !s || !e || !n || *w >= *e || *s >= *n) return std::nullopt;
  return Box{*w, *s, *e, *n};
}

std::string isoUtc(tk::TimePoint t) {
  // Rounds down to the whole second, also before 1970, so a fraction never moves the time forward.
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

tk::TimePoint utcTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm takes the fields as UTC whatever the machine's own zone, and carries days past the
  // month's end: April 31 becomes May 1.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::optional<std::int64_t> decimalDigits(std::string_view text, std::size_t maxDigits) {
  // 18 digits fit a signed 64-bit integer whatever they are, while 19 may not, so the loop needs
  // no overflow check.
  if (text.empty() || text.size() > std::min<std::size_t>(maxDigits, 18)) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<NwsIssuance> readIssuanceLine(const std::string& line) {
  // Compiled once, on the first call. The weekday must be three letters but is not captured, so it
  // is not compared with the date.
  static const std::regex re(R"(^([0-9]{1,4}) (AM|PM) ([A-Z]{3,4}) [A-Z]{3} ([A-Z]{3}) ([0-9]{1,2}) ([0-9]{4})$)",
                             std::regex::icase);
  std::smatch m;
  if (!std::regex_match(line, m, re)) return std::nullopt;
  auto upper = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Hours to add to local time to reach UTC; CHST is negative because it runs ahead of UTC.
  static const std::pair<const char*, int> zones[] = {{"UTC", 0},  {"GMT", 0},  {"EDT", 4},   {"EST", 5},
                                                     {"CDT", 5},  {"CST", 6},  {"MDT", 6},   {"MST", 7},
                                                     {"PDT", 7},  {"PST", 8},  {"AKDT", 8},  {"AKST", 9},
                                                     {"HST", 10}, {"CHST", -10}, {"AST", 4}};
  const std::string zone = upper(m[3]);
  std::optional<int> behind;
  for (const auto& [name, h] : zones) {
    if (zone == name) behind = h;
  }
  static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::string mon = upper(m[4]);
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (mon == months[i]) month = i + 1;
  }
  const int hhmm = std::stoi(m[1]);
  const int minute = hhmm % 100;
  if (!behind || !month || hhmm / 100 > 12 || minute > 59) return std::nullopt;
  // The remainder turns hour 12 into 0 before PM adds 12, so 1200 AM is hour 0 and 1200 PM hour
  // 12. "459 PM CDT" gives 16:59, and the 5 hours added below make it 21:59 UTC.
  const int hour = hhmm / 100 % 12 + (upper(m[2]) == "PM" ? 12 : 0);
  return NwsIssuance{utcTime(std::stoi(m[6]), month, std::stoi(m[5]), hour, minute) + std::chrono::hours(*behind),
                     *behind};
}

std::int64_t epochMs(tk::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The state moves by a fixed odd step and the rest only mixes a copy of it. Changing a constant or
// the number of calls changes the made-up values that follow.
std::uint64_t Seeded::next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {
constexpr double kEarthKm = 6371.0;
constexpr double kRad = M_PI / 180.0;
}  // namespace

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double dlat = (lat2 - lat1) * kRad, dlon = (lon2 - lon1) * kRad;
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // Haversine distance; one degree of latitude comes to about 111.19 km. Rounding can push the
  // root just above 1 for opposite points, where asin would give NaN, hence the min.
  return 2 * kEarthKm * std::asin(std::min(1.0, std::sqrt(a)));
}

// The bearing runs clockwise from north. Both inputs are copied to radians before either is
// overwritten. The longitude is not wrapped: 111.19 km east from 179.5 on the equator gives about
// 180.5.
void moveBy(double& lat, double& lon, double bearingDeg, double km) {
  const double d = km / kEarthKm, b = bearingDeg * kRad, p1 = lat * kRad, l1 = lon * kRad;
  const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
  const double l2 = l1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
  lat = p2 / kRad;
  lon = l2 / kRad;
}

void replyJson(const Request& r, const nlohmann::json& j, int status) { reply(r.msg, status, j.dump()); }

bool onlyGet(const Request& r) {
  if (r.method == "GET") return true;
  reply(r.msg, 405, R"({"detail":"Method Not Allowed"})");
  return false;
}

std::optional<int> requireBearer(const Request& r, const AccountState& accounts) {
  // A request without a bearer and one whose token has no account get the same 401.
  std::optional<int> account = r.bearer ? accounts.accountOfAccess(*r.bearer) : std::nullopt;
  if (!account) reply(r.msg, 401, R"({"detail":"Not authenticated"})");
  return account;
}

void controlPost(Origin& control, const char* path, std::function<bool(const std::string& value)> act) {
  control.on(path, [act = std::move(act)](const Request& r) {
    auto it = r.query.find("value");
    if (r.method != "POST") {
      reply(r.msg, 405, "");
    } else if (it == r.query.end() || !act(it->second)) {
      reply(r.msg, 400, R"({"detail":"bad value"})");
    } else {
      reply(r.msg, 204, "");
    }
  });
}

}  // namespace hv::devserver
