/*
 * Reads a wind grid from a JSON list of records and turns wind speeds into colours, bands and
 * labels. There are two ways in: fromVelocityJson walks a decoded document, while parseWindGrid
 * streams the text through WindSax. Both gather one Record for parameter number 2 (u) and one for
 * 3 (v), and assemble checks the pair before moving the data into the grid. For drawing, windStops
 * supplies a colour ramp, windRampAt interpolates in it, and windBandColorsFor samples it once per
 * band. windBandOf and the band colours share kEdges, so a band index fits its colour.
 */
#include "app/models/obs_field/wind_grid.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "app/models/json_read.h"

namespace hv {

namespace {

using nlohmann::json;

// What the reader keeps of one record: the header members it reads, each as it came, and the
// data list as floats. Types are judged only when the member is used, as a decoded reader would.
struct Member {
  enum Kind { absent, number, text, other } kind = absent;
  double num = 0;
  std::string str;
};

enum Key { kParameter, kNx, kNy, kLo1, kLa1, kLa2, kDx, kDy, kRefTime, kKeys };
// Must stay in the order of Key, whose values index both this table and the header array.
constexpr const char* kKeyNames[kKeys] = {"parameterNumber", "nx", "ny", "lo1", "la1", "la2", "dx", "dy", "refTime"};

int keyOf(std::string_view name) {
  for (int k = 0; k < kKeys; ++k) {
    if (name == kKeyNames[k]) return k;
  }
  return -1;
}

struct Record {
  std::array<Member, kKeys> header;
  bool dataIsList = false;
  std::size_t dataCount = 0;  // elements seen; only the first kMaxNodes are kept
  std::vector<float> data;

  // Absent gives none and a wrong type throws, but only on use, so a bad member in a record that
  // is never used does no harm.
  std::optional<double> number(Key k) const {
    const Member& m = header[k];
    if (m.kind == Member::absent) return std::nullopt;
    if (m.kind != Member::number) jsonread::wrongType(kKeyNames[k], "a number");
    return m.num;
  }
  std::optional<std::int64_t> integer(Key k) const {
    auto v = number(k);
    if (!v) return std::nullopt;
    return jsonread::truncated(*v);
  }
  void addValue(bool isNumber, double v) {
    // Counting goes on after storing stops: memory stays bounded, yet assemble can still tell that
    // the list was too long.
    if (++dataCount <= std::size_t(WindGrid::kMaxNodes)) {
      // A non-number keeps its place as NaN, so the elements after it stay at their own grid
      // nodes.
      data.push_back(isNumber ? static_cast<float>(v) : std::numeric_limits<float>::quiet_NaN());
    }
  }
};

Member memberOf(const json& v) {
  // A JSON null counts as absent, so it leads to none rather than to a type error.
  if (v.is_null()) return {};
  if (v.is_number()) return {Member::number, v.get<double>(), {}};
  if (v.is_string()) return {Member::text, 0, v.get<std::string>()};
  return {Member::other, 0, {}};
}

// Both records found: the grid, or none.
std::optional<WindGrid> assemble(Record& u, Record& v) {
  auto nx = u.integer(kNx), ny = u.integer(kNy);
  auto lo1 = u.number(kLo1), la1 = u.number(kLa1), dx = u.number(kDx), dy = u.number(kDy), la2 = u.number(kLa2);
  if (u.header[kRefTime].kind != Member::absent) {
    // The reference time is checked but not kept in the grid.
    if (u.header[kRefTime].kind != Member::text) jsonread::wrongType("refTime", "a text");
    (void)jsonread::instant(u.header[kRefTime].str);
  }
  if (!nx || !ny || !lo1 || !la1 || !dx || !dy) return std::nullopt;
  // Written as a negated comparison so that a NaN step is refused as well.
  if (*nx <= 1 || *ny <= 1 || !(*dx > 0) || !(*dy > 0)) return std::nullopt;
  // Sizes come from outside: checked in 64 bits before they size anything.
  if (*nx > WindGrid::kMaxNodes || *ny > WindGrid::kMaxNodes || *nx * *ny > WindGrid::kMaxNodes) return std::nullopt;
  // Both components are read with the same node index, so they must agree in size and origin.
  if (v.integer(kNx) != nx || v.integer(kNy) != ny || v.number(kLo1) != lo1 || v.number(kLa1) != la1) {
    return std::nullopt;
  }
  // The product is at most kMaxNodes here, so neither the cast nor the narrowing to int below can
  // lose anything.
  const auto count = static_cast<std::size_t>(*nx * *ny);
  // Since count is within the cap, equal counts also prove that no element was cut off in
  // addValue.
  if (!u.dataIsList || !v.dataIsList || u.dataCount != count || v.dataCount != count) return std::nullopt;
  WindGrid g;
  g.nx = static_cast<int>(*nx);
  g.ny = static_cast<int>(*ny);
  g.lo1 = *lo1;
  g.la1 = *la1;
  g.dx = *dx;
  // Rows run northward only when the file says its last row lies north of the first.
  g.dy = la2 && *la1 < *la2 ? *dy : -*dy;
  // Takes the lists out of the records instead of copying them, which is why the records come in
  // as non-const references.
  g.u = std::move(u.data);
  g.v = std::move(v.data);
  return g;
}

// Reads the file as it streams: only the members above are kept, and the data lists go straight
// into floats, never into a document.
class WindSax : public nlohmann::json_sax<json> {
 public:
  std::optional<Record> u, v;
  bool topIsList = false;
  // Held back until the whole text is parsed, so that text broken further on gives none instead of
  // throwing.
  std::optional<HvFormatError> typeError;

  bool null() override { return scalar(Member{}, false, 0); }
  bool boolean(bool) override { return scalar({Member::other, 0, {}}, false, 0); }
  // The number is passed twice: as a header member and as a data element. The current place
  // decides which one is used.
  bool number_integer(number_integer_t n) override { return scalar({Member::number, double(n), {}}, true, double(n)); }
  bool number_unsigned(number_unsigned_t n) override {
    return scalar({Member::number, double(n), {}}, true, double(n));
  }
  bool number_float(number_float_t n, const string_t&) override { return scalar({Member::number, n, {}}, true, n); }
  bool string(string_t& s) override { return scalar({Member::text, 0, s}, false, 0); }
  bool binary(binary_t&) override { return scalar({Member::other, 0, {}}, false, 0); }

  bool start_object(std::size_t) override {
    open(true);
    return true;
  }
  bool key(string_t& k) override {
    // One string is enough without a stack: inside an object each value is preceded by its own
    // key, so a name left over from a nested object is never used.
    key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    open(false);
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Where the reader is: 0 the top, 1 a record, 2 inside its header or data.
  enum class At { top, records, record, header, data, ignored };

  // A value at the current place: in a header, a member; in a data list, an element; a list or
  // object inside a data list counts as one element that is not a number.
  bool scalar(Member m, bool isNumber, double v) {
    const At at = here();
    if (at == At::header) {
      if (int k = keyOf(key_); k >= 0) record_.header[k] = std::move(m);
    } else if (at == At::data) {
      record_.addValue(isNumber, v);
    } else if (at == At::record) {
      // "header" or "data" that is not an object or list.
      if (key_ == "header") headerIsObject_ = false;
      // A repeated "data" that is no list overrides an earlier list, as the last duplicate wins in
      // a decoded document.
      if (key_ == "data") record_.dataIsList = false;
    }
    return true;
  }

  void open(bool object) {
    const At at = here();
    At next = At::ignored;
    if (at == At::top) {
      // With an object at the top everything below is ignored, and parseWindGrid returns none.
      topIsList = !object;
      next = object ? At::ignored : At::records;
    } else if (at == At::records) {
      if (object) {
        // Clears what the previous record left, including one whose contents were moved into u or
        // v.
        record_ = Record{};
        headerIsObject_ = false;
        next = At::record;
      }
    } else if (at == At::record) {
      if (key_ == "header") {
        headerIsObject_ = object;
        if (object) {
          // A second "header" in the same record replaces the first entirely instead of mixing
          // with it.
          record_.header = {};
          next = At::header;
        }
      } else if (key_ == "data") {
        record_.dataIsList = !object;
        if (!object) {
          record_.data.clear();
          record_.dataCount = 0;
          next = At::data;
        }
      }
    } else if (at == At::header) {
      // The member exists but is neither number nor text, so using it throws; its contents are
      // ignored.
      if (int k = keyOf(key_); k >= 0) record_.header[k] = {Member::other, 0, {}};
    } else if (at == At::data) {
      record_.addValue(false, 0);
    }
    // Every opening pushes exactly one place, even an ignored one, so that close pops the matching
    // entry.
    stack_.push_back(next);
  }

  bool close() {
    const At closing = stack_.back();
    stack_.pop_back();
    // A record without a header object is passed over, as fromVelocityJson does.
    if (closing == At::record && headerIsObject_) finishRecord();
    return true;
  }

  void finishRecord() {
    try {
      auto p = record_.integer(kParameter);
      // An absent parameter number equals neither value, so the record is dropped. If several
      // records match, the last one is kept.
      if (p == 2) u = std::move(record_);
      if (p == 3) v = std::move(record_);
    } catch (const HvFormatError& e) {
      // Only the first error is kept, which is the one fromVelocityJson would have met first.
      if (!typeError) typeError = e;
    }
  }

  At here() const { return stack_.empty() ? At::top : stack_.back(); }

  std::vector<At> stack_;
  std::string key_;
  Record record_;
  bool headerIsObject_ = false;
};

std::uint32_t opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// Band k runs from edge k up to, but not including, edge k + 1. The edges must ascend.
constexpr std::array<double, kWindBands + 1> kEdges = {0, 0.5, 1, 1.75, 2.5, 3.75, 5, 6.5, 8, 10, 12, 14, 16, 18, 20};

}  // namespace

std::optional<WindGrid> WindGrid::fromVelocityJson(const json& value) {
  if (!value.is_array()) return std::nullopt;
  const json *uElement = nullptr, *vElement = nullptr;
  for (const auto& e : value) {
    if (!e.is_object()) continue;
    auto h = e.find("header");
    if (h == e.end() || !h->is_object()) continue;
    auto p = jsonread::integer(*h, "parameterNumber");
    if (p == 2) uElement = &e;
    if (p == 3) vElement = &e;
  }
  if (!uElement || !vElement) return std::nullopt;
  auto recordOf = [](const json& e) {
    Record r;
    for (int k = 0; k < kKeys; ++k) {
      if (auto m = e["header"].find(kKeyNames[k]); m != e["header"].end()) r.header[k] = memberOf(*m);
    }
    auto data = e.find("data");
    r.dataIsList = data != e.end() && data->is_array();
    if (r.dataIsList) {
      // Reserves no more than addValue will keep, however long the list is.
      r.data.reserve(std::min<std::size_t>(data->size(), std::size_t(WindGrid::kMaxNodes)));
      for (const auto& d : *data) r.addValue(d.is_number(), d.is_number() ? d.get<double>() : 0);
    }
    return r;
  };
  Record u = recordOf(*uElement), v = recordOf(*vElement);
  return assemble(u, v);
}

std::optional<WindGrid> parseWindGrid(std::string_view text) {
  WindSax sax;
  if (!json::sax_parse(text.begin(), text.end(), &sax)) return std::nullopt;
  // Comes after the parse check, so a type error counts only in text that is valid JSON
  // throughout.
  if (sax.typeError) throw *sax.typeError;
  if (!sax.topIsList || !sax.u || !sax.v) return std::nullopt;
  return assemble(*sax.u, *sax.v);
}

// The stops ascend by speed, as windRampAt needs. The lists are built on first use and live until
// the program ends, so the reference may be kept.
const std::vector<WindStop>& windStops(bool light) {
  static const std::vector<WindStop> dark = {
      {0, opaque(0x8A9CB0)},  {1, opaque(0xB0C2D2)},  {2.5, opaque(0xD6E2EC)}, {5, opaque(0xFCFCFC)},
      {8, opaque(0xFFE896)},  {12, opaque(0xFFB860)}, {16, opaque(0xFF8454)},  {20, opaque(0xF45C5C)}};
  static const std::vector<WindStop> lightMap = {
      {0, opaque(0x6E7A8C)},  {1, opaque(0x4C5A70)},  {2.5, opaque(0x2C3A56)}, {5, opaque(0x141A38)},
      {8, opaque(0x602678)},  {12, opaque(0xA0244C)}, {16, opaque(0xC41E28)},  {20, opaque(0xAA1414)}};
  return light ? lightMap : dark;
}

int windBandOf(double speed) {
  // NaN falls in the last band, matching windRampAt, which gives it the last colour.
  if (std::isnan(speed)) return kWindBands - 1;
  int band = 0;
  for (std::size_t i = 1; i + 1 < kEdges.size(); ++i) {
    // Counts the inner edges reached: speed 1 passes 0.5 and 1 and lands in band 2. The outer
    // edges are left out, so a negative speed stays in band 0 and 25 in the last band.
    if (kEdges[i] <= speed) ++band;
  }
  return band;
}

std::uint32_t windRampAt(const std::vector<WindStop>& stops, double speed) {
  if (stops.empty()) throw std::invalid_argument("a wind ramp needs at least one stop");
  if (std::isnan(speed)) return stops.back().second;
  if (speed <= stops.front().first) return stops.front().second;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // Finds the first stop at or above the speed; the one before it is the lower neighbour.
    if (stops[i].first < speed) continue;
    const auto& [s0, c0] = stops[i - 1];
    const auto& [s1, c1] = stops[i];
    const double span = s1 - s0;
    // On the dark ramp 6.5 lies halfway between the stops 5 and 8, so t is 0.5 and blue, going
    // from 252 to 150, becomes 201.
    const double t = span == 0 ? 1 : (speed - s0) / span;
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
      const double a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
      // With t between 0 and 1 the result stays within the two channel values, so the shift cannot
      // spill into the neighbouring channel.
      out |= static_cast<std::uint32_t>(std::round(a + (b - a) * t)) << shift;
    }
    return out;
  }
  return stops.back().second;
}

const std::array<std::uint32_t, kWindBands>& windBandColorsFor(bool light) {
  auto make = [](bool l) {
    std::array<std::uint32_t, kWindBands> out{};
    // Each band takes the colour at its middle: the first, from 0 to 0.5, is sampled at 0.25.
    for (int k = 0; k < kWindBands; ++k) out[k] = windRampAt(windStops(l), (kEdges[k] + kEdges[k + 1]) / 2);
    return out;
  };
  static const auto dark = make(false), lightMap = make(true);
  return light ? lightMap : dark;
}

std::string windSpeedLabel(std::string_view unit, double speed) {
  // 3.24 gives "3.2m/s" and 12.6 gives "13m/s"; the other units are always whole numbers.
  if (unit == "m/s") return fmt::format("{:.{}f}m/s", speed, std::fabs(speed) < 10 ? 1 : 0);
  return roundedText(speed) + std::string(unit);
}

std::string roundedText(double value) {
  const double r = std::round(value);
  // Converting a value outside the range of long long is undefined, so huge and non-finite values
  // are formatted as floating point. The limit 9e18 lies just under the largest long long.
  if (!std::isfinite(r) || std::fabs(r) > 9e18) return fmt::format("{:.0f}", r);
  // Going through an integer also drops the sign of a negative zero: -0.4 gives "0", not "-0".
  return fmt::format("{}", static_cast<long long>(r));
}

}  // namespace hv
