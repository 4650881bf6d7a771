#pragma once
// Small pieces the product rows share: query numbers and boxes read strictly, instants written
// as the backend writes them, a seeded generator for made-up values, and the bearer check.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

struct Box {
  double west = -180, south = -90, east = 180, north = 90;
  bool contains(double lat, double lon) const { return lat >= south && lat <= north && lon >= west && lon <= east; }
  bool meets(const Box& o) const { return west <= o.east && o.west <= east && south <= o.north && o.south <= north; }
};

// A finite decimal number, nothing else ("1e400", "nan", "1x" and "" give none).
std::optional<double> parseNumber(const std::string& text);
std::optional<double> queryNumber(const Request& r, const char* key);
// "35.40N 97.12W" or "34.703 N 72.242 W": two unsigned degrees, each with the letter after it.
struct HemispherePair {
  double lat = 0, lon = 0;
  char ns = 0, ew = 0;
};
std::optional<HemispherePair> readHemispherePair(std::string_view text);
// "W,S,E,N" with west below east and south below north.
std::optional<Box> parseBox(const std::string& text);
// The box of `bbox`, or of `west`, `south`, `east`, `north`; the whole world when none is given,
// none when what is given does not read.
std::optional<Box> queryBox(const Request& r);

// ISO 8601 in UTC with seconds ("2025-01-01T12:00:00Z").
std::string isoUtc(tk::TimePoint t);
// A UTC calendar time.
tk::TimePoint utcTime(int year, int month, int day, int hour, int minute, int second = 0);

// Only decimal digits, 1 to `maxDigits` of them (at most 18).
std::optional<std::int64_t> decimalDigits(std::string_view text, std::size_t maxDigits);

// The local time line of a product or segment: "459 PM CDT Fri Apr 26 2024".
struct NwsIssuance {
  tk::TimePoint at;        // in UTC
  int hoursBehindUtc = 0;  // of the zone the product writes its times in (CDT: 5)
};
std::optional<NwsIssuance> readIssuanceLine(const std::string& line);
std::int64_t epochMs(tk::TimePoint t);

// Deterministic for one seed, so a flash or reading is the same on every request.
class Seeded {
 public:
  explicit Seeded(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  std::uint64_t next();
  double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

// Great-circle helpers on a sphere, enough for made-up motion and distances.
double distanceKm(double lat1, double lon1, double lat2, double lon2);
void moveBy(double& lat, double& lon, double bearingDeg, double km);

void replyJson(const Request& r, const nlohmann::json& j, int status = 200);
// Only GET; answers 405 itself otherwise.
bool onlyGet(const Request& r);
// The account of a live bearer token; answers 401 itself when there is none.
std::optional<int> requireBearer(const Request& r, const AccountState& accounts);

// A control row: POST with its argument as `value`; 204 when `act` takes it, 400 otherwise.
void controlPost(Origin& control, const char* path, std::function<bool(const std::string& value)> act);

}  // namespace hv::devserver
