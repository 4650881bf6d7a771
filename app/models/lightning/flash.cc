/*
 * Turns flash endpoint replies into lists of flashes, and handles boxes that cross the date line.
 * A reply can come as a parsed document or as raw text; both routes reduce each row to cells and
 * share one row reader and one rule for the start time, so a change to either rule reaches both.
 * Raw text is first tried with a quick scanner that feeds parser events to a collector. If the
 * scanner gives up, the collector is replaced with a fresh one and the JSON library walks the same
 * text from the beginning.
 */
#include "app/models/lightning/flash.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "app/models/local_time.h"

namespace hv {

namespace {

// The ends of the dot scale in joules, 2 fJ and 2000 fJ; energies beyond them are clamped.
constexpr double kSmallEnergy = 2e-15, kLargeEnergy = 2e-12;

}  // namespace

// The guard keeps zero, negative and non-finite energies away from the logarithm. Between the two
// ends, each factor of ten adds 5 px: 2e-15 gives 11, 2e-14 gives 16, 2e-12 gives 26.
double HvFlash::sizePx() const {
  if (!energy || !std::isfinite(*energy) || *energy <= 0) return 14;
  static const double lo = std::log10(kSmallEnergy), hi = std::log10(kLargeEnergy);
  const double t = std::clamp((std::log10(*energy) - lo) / (hi - lo), 0.0, 1.0);
  return 11 + 15 * t;
}

// Four fixed decimals are what keyOf relies on to drop the decimal point. Two flashes in the same
// millisecond whose coordinates round alike get the same id.
std::string HvFlash::idOf(long long ms, double lat, double lon) { return fmt::format("{}:{:.4f}:{:.4f}", ms, lat, lon); }

// Splits at the first two colons and reads each part as a scaled integer: "1000:35.5000:-97.2500"
// gives 1000, 355000 and -972500. If a colon is missing, the remaining parts stay 0.
FlashKey HvFlash::keyOf(std::string_view id) {
  FlashKey key;
  std::int64_t* parts[] = {&key.ms, &key.lat4, &key.lon4};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? id.find(':', start) : id.size();
    if (end == std::string_view::npos) break;
    const std::string_view part = id.substr(start, end - start);
    const bool negative = !part.empty() && part.front() == '-';
    // Unsigned, so an absurd coordinate wraps instead of overflowing.
    std::uint64_t value = 0;
    // Sign and decimal point are skipped here; the sign was noted above and is applied after the
    // digits.
    for (char c : part) {
      if (c >= '0' && c <= '9') value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *parts[i] = static_cast<std::int64_t>(negative ? 0 - value : value);
    // An integer cannot hold minus zero, so part i sets bit i instead: "-0.0000" sets 2 as
    // latitude and 4 as longitude. Without this, two different ids would share a key.
    if (negative && value == 0) key.negativeZero |= static_cast<std::uint8_t>(1u << i);
    start = end + 1;
  }
  return key;
}

// The key is read back from the id text instead of being computed from the doubles, so both carry
// the same rounding.
HvFlash HvFlash::at(long long ms, HvLatLng position, std::optional<double> energy) {
  HvFlash f;
  f.id = idOf(ms, position.latitude, position.longitude);
  f.key = keyOf(f.id);
  f.position = position;
  f.time = tk::TimePoint(std::chrono::milliseconds(ms));
  f.heardTime = f.time;
  f.energy = energy;
  return f;
}

namespace {

// One value of a row as both readers see it.
struct RowCell {
  // An integer cell also has number set and fills both whole and real; a fractional one fills only
  // real. Everything else, null and nested containers included, keeps the defaults.
  bool number = false, integer = false;
  long long whole = 0;
  double real = 0;
};

// The flash of a row, appended; a row that cannot be read is skipped.
void appendRow(std::vector<HvFlash>& out, const RowCell* cells, std::size_t count) {
  // count is the row's full length and may exceed the four cells stored. Cells at or past count
  // must not be read, since the text reader leaves values of an earlier row there.
  if (count < 3 || !cells[0].number || !cells[1].number || !cells[2].number) return;
  const double msReal = cells[0].real;
  // A millisecond count far outside any calendar cannot be an instant, nor one the clock can hold.
  static const double kLimit = std::min(
      1e15, static_cast<double>(
                std::chrono::duration_cast<std::chrono::milliseconds>(tk::TimePoint::duration::max()).count()));
  // Checked before the cast and the conversion to clock time below, both of which need a value in
  // range. It uses the real value, so it covers integers too.
  if (!std::isfinite(msReal) || std::fabs(msReal) > kLimit) return;
  // Integers keep their exact value; a fractional count such as 1500.9 is cut to 1500.
  const long long ms = cells[0].integer ? cells[0].whole : static_cast<long long>(msReal);
  std::optional<double> energy;
  // A missing or unusable energy costs only the energy; the flash is still kept.
  if (count > 3 && cells[3].number && std::isfinite(cells[3].real)) energy = cells[3].real;
  out.push_back(HvFlash::at(ms, {cells[1].real, cells[2].real}, energy));
}

// Picks the start by precedence: a truncated reply counts from its first readable flash, which is
// taken as the oldest; otherwise the reply's own start is used if it parses; otherwise 70 minutes
// before now. A truncated reply with no readable rows falls through to the later choices.
void settleSince(FlashHistory& out, bool truncated, const std::string* since, tk::TimePoint now) {
  if (truncated && !out.flashes.empty()) {
    out.since = out.flashes.front().time;
    return;
  }
  if (since) {
    if (auto t = parseIso8601(*since)) {
      out.since = *t;
      return;
    }
  }
  out.since = now - std::chrono::seconds(4200);
}

// The library counts unsigned values as integers as well, so whole can wrap for a huge one. The
// range check in appendRow looks at real and drops such a row if it is the time.
RowCell cellOf(const nlohmann::json& v) {
  RowCell c;
  c.number = v.is_number();
  c.integer = v.is_number_integer();
  if (c.integer) c.whole = v.get<long long>();
  if (c.number) c.real = v.get<double>();
  return c;
}

// Reads the reply as the parser walks it. The top object's members are taken as a document would
// keep them: the last of a repeated name wins. Anything else is only walked, so the parser still
// refuses exactly what a document parse refuses.
class ReplyWalk {
 public:
  using json = nlohmann::json;

  // The walk fills only the flashes; the start time in here is not valid until settleSince has
  // run.
  FlashHistory out;
  bool truncated = false;
  std::optional<std::string> since;

  bool null() { return value({}); }
  // value() must run first, because it resets the flag for a repeated name. With true followed by
  // a second "truncated" of 5, the result is false.
  bool boolean(bool b) {
    if (!value({})) return false;
    if (depth_ == 1 && member_ == Member::truncated) truncated = b;
    return true;
  }
  bool number_integer(json::number_integer_t v) { return value({true, true, v, static_cast<double>(v)}); }
  bool number_unsigned(json::number_unsigned_t v) {
    return value({true, true, static_cast<long long>(v), static_cast<double>(v)});
  }
  bool number_float(json::number_float_t v, const json::string_t&) { return value({true, false, 0, v}); }
  // The text may be moved out, so whoever feeds events must refill its buffer before using it
  // again.
  bool string(json::string_t& s) {
    if (!value({})) return false;
    if (depth_ == 1 && member_ == Member::since) since = std::move(s);
    return true;
  }
  bool binary(json::binary_t&) { return value({}); }
  // The outermost object skips value(), which refuses everything at depth 0.
  bool start_object(std::size_t) {
    if (depth_ > 0 && !value({})) return false;
    ++depth_;
    return true;
  }
  // Names inside nested objects are ignored, so a "since" deeper down cannot pass for the reply's
  // own.
  bool key(json::string_t& k) {
    if (depth_ == 1) {
      member_ = k == "flashes" ? Member::flashes
                : k == "truncated" ? Member::truncated
                : k == "since"     ? Member::since
                                   : Member::other;
    }
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  // The depth tested is the one before this array opens: 1 is the flash list itself, 2 inside that
  // list is a row. Arrays nested within a row open at depth 3 and count only as one unusable cell.
  bool start_array(std::size_t) {
    if (!value({})) return false;
    if (depth_ == 1 && member_ == Member::flashes) {
      inFlashes_ = true;
    } else if (depth_ == 2 && inFlashes_) {
      inRow_ = true;
      count_ = 0;
    }
    ++depth_;
    return true;
  }
  // After the decrement, depth 2 means a row has just closed, so it can be appended. An array
  // nested in a row ends at depth 3 and leaves the row open.
  bool end_array() {
    --depth_;
    if (depth_ == 2 && inRow_) {
      inRow_ = false;
      appendRow(out.flashes, cells_, count_);
    } else if (depth_ == 1) {
      inFlashes_ = false;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Member { other, truncated, since, flashes };

  // Every value, a container's start included, before the depth changes. A top value that is no
  // object ends the walk.
  bool value(RowCell cell) {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      // A repeated name replaces what the earlier one gave.
      if (member_ == Member::truncated) truncated = false;
      if (member_ == Member::since) since.reset();
      if (member_ == Member::flashes) out.flashes.clear();
    } else if (depth_ == 3 && inRow_) {
      // Extra columns are counted but not stored: a row of six leaves count_ at 6 with four cells
      // filled.
      if (count_ < std::size(cells_)) cells_[count_] = cell;
      ++count_;
    }
    return true;
  }

  // The number of containers now open; 1 means directly inside the top object.
  int depth_ = 0;
  Member member_ = Member::other;
  bool inFlashes_ = false, inRow_ = false;
  RowCell cells_[4];
  std::size_t count_ = 0;
};

// A quick walk of the common reply: plain ASCII strings without escapes, numbers that convert
// exactly, no stray bytes. It feeds the same events the parser would; on anything else, well
// formed or not, it gives up and the parser walks the text instead, so what is refused and how
// anything unusual reads stay the parser's.
class QuickWalk {
 public:
  // Keeps pointers into the text and a reference to the sink, so both must outlive the walk.
  QuickWalk(std::string_view text, ReplyWalk& sink) : p_(text.data()), end_(text.data() + text.size()), sink_(sink) {}

  // Returns true only when the whole text was one object. The outer loop reads one value per turn;
  // the inner loop closes finished containers and moves to the next value. On false the sink may
  // already hold part of the reply and must be discarded.
  bool run() {
    skipSpace();
    if (p_ == end_ || *p_ != '{') return false;
    // The containers open: 'o' for an object, 'a' for an array.
    std::vector<char> open;
    std::string text;
    for (;;) {
      // A value.
      bool first = false;
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
        case '[': {
          const bool object = *p_ == '{';
          ++p_;
          // The maximum size stands for an unknown length, as the library's own parser reports for
          // JSON text.
          if (!(object ? sink_.start_object(std::size_t(-1)) : sink_.start_array(std::size_t(-1)))) return false;
          open.push_back(object ? 'o' : 'a');
          first = true;
          break;
        }
        case '"':
          if (!readString(text) || !sink_.string(text)) return false;
          break;
        case 't':
          if (!literal("true") || !sink_.boolean(true)) return false;
          break;
        case 'f':
          if (!literal("false") || !sink_.boolean(false)) return false;
          break;
        case 'n':
          if (!literal("null") || !sink_.null()) return false;
          break;
        default:
          if (!readNumber()) return false;
      }
      // What follows it: closings, then a comma and the next member or element.
      for (;;) {
        skipSpace();
        // Once the outermost object has closed, only white space may remain.
        if (open.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const bool object = open.back() == 'o';
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          if (!(object ? sink_.end_object() : sink_.end_array())) return false;
          open.pop_back();
          // The closed container is itself an element of its parent, so a comma is needed before
          // the next one.
          first = false;
          continue;
        }
        // Only the first entry goes without a comma. After a comma the loop goes on to a value or
        // name, so "[1,]" is given up at the bracket.
        if (!first) {
          if (*p_ != ',') return false;
          ++p_;
          skipSpace();
        }
        if (object) {
          if (!readString(text) || !sink_.key(text)) return false;
          skipSpace();
          if (p_ == end_ || *p_ != ':') return false;
          ++p_;
          skipSpace();
        }
        break;
      }
    }
  }

 private:
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  // Leaves the position after the closing quote. With escapes excluded, the bytes between the
  // quotes are the value and can be copied unchanged.
  bool readString(std::string& out) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = ++p_;
    while (p_ != end_ && *p_ != '"') {
      const auto c = static_cast<unsigned char>(*p_);
      if (c < 0x20 || c > 0x7f || c == '\\') return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out.assign(start, p_);
    ++p_;
    return true;
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  // Follows the JSON number grammar. A leading zero stands alone, so "012" reads as 0 and the walk
  // then gives up at the 1, where a comma or closing is due.
  bool readNumber() {
    const char* start = p_;
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    const char* integerEnd = p_;
    bool real = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
      real = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
      real = true;
    }
    if (!real) {
      // Counts too long to be sure of leave to the parser, which widens them as it must.
      const std::size_t digits = static_cast<std::size_t>(integerEnd - start) - (negative ? 1 : 0);
      // Eighteen digits stay below 10^18, which fits a signed 64-bit value, so the loop below
      // cannot overflow.
      if (digits > 18) return false;
      std::int64_t v = 0;
      for (const char* q = negative ? start + 1 : start; q != integerEnd; ++q) v = v * 10 + (*q - '0');
      return negative ? sink_.number_integer(-v) : sink_.number_unsigned(static_cast<std::uint64_t>(v));
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(start, p_, v);
    // Results out of range, such as 1e400, go to the parser too.
    if (ec != std::errc() || end != p_ || !std::isfinite(v)) return false;
    std::string unused;
    return sink_.number_float(v, unused);
  }

  const char* p_;
  const char* end_;
  ReplyWalk& sink_;
};

}  // namespace

// Unlike the text route, a reply that is not an object still gives a history, empty and starting
// 70 minutes before now.
FlashHistory FlashHistory::fromJson(const nlohmann::json& reply, tk::TimePoint now) {
  FlashHistory out;
  const bool truncated = reply.is_object() && reply.value("truncated", nlohmann::json()).is_boolean() &&
                         reply["truncated"].get<bool>();
  const std::string* since = nullptr;
  if (reply.is_object()) {
    auto rows = reply.find("flashes");
    if (rows != reply.end() && rows->is_array()) {
      out.flashes.reserve(rows->size());
      for (const auto& row : *rows) {
        if (!row.is_array()) continue;
        RowCell cells[4];
        const std::size_t count = row.size();
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 4); ++i) cells[i] = cellOf(row[i]);
        appendRow(out.flashes, cells, count);
      }
    }
    auto s = reply.find("since");
    if (s != reply.end() && s->is_string()) since = s->get_ptr<const std::string*>();
  }
  settleSince(out, truncated, since, now);
  return out;
}

std::optional<FlashHistory> FlashHistory::fromText(std::string_view text, tk::TimePoint now) {
  ReplyWalk walk;
  if (!QuickWalk(text, walk).run()) {
    // Drops whatever the quick walk delivered before giving up; otherwise its flashes and open
    // depth would mix with the parser's.
    walk = ReplyWalk();
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &walk)) return std::nullopt;
  }
  settleSince(walk.out, walk.truncated, walk.since ? &*walk.since : nullptr, now);
  return std::move(walk.out);
}

// A box less than 360° wide cannot pass both edges, so at most one of the later tests applies.
// West 170 to east 190 becomes 170 to 180 and -180 to -170.
std::vector<GeoBounds> sidesOfDateLine(GeoBounds box) {
  // Wider than the world: asking the whole band once is enough.
  if (box.east - box.west >= 360) return {{-180, box.south, 180, box.north}};
  if (box.east > 180) return {{box.west, box.south, 180, box.north}, {-180, box.south, box.east - 360, box.north}};
  if (box.west < -180) return {{box.west + 360, box.south, 180, box.north}, {-180, box.south, box.east, box.north}};
  return {box};
}

FlashHistory joinSides(std::vector<FlashHistory> sides) {
  if (sides.empty()) return {};
  FlashHistory out = std::move(sides.front());
  for (std::size_t i = 1; i < sides.size(); ++i) {
    // Before the later start one side may lack flashes, so the joined list can only claim
    // completeness from there.
    out.since = std::max(out.since, sides[i].since);
    out.flashes.insert(out.flashes.end(), std::make_move_iterator(sides[i].flashes.begin()),
                       std::make_move_iterator(sides[i].flashes.end()));
  }
  if (sides.size() > 1) {
    // Each side has its own time order, so the joined list is sorted again; flashes of equal time
    // keep the order of their sides.
    std::stable_sort(out.flashes.begin(), out.flashes.end(), [](const HvFlash& a, const HvFlash& b) { return a.time < b.time; });
  }
  return out;
}

}  // namespace hv
