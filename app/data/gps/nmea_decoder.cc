/*
 * Cuts the byte stream into lines at line feeds, checks the XOR checksum of a line and turns RMC
 * and GGA sentences into fixes. addBytes hands whole lines to addLine, which splits the payload
 * into fields and passes a finished fix to record. An unfinished line waits in buffer_ for the
 * next chunk, so chunks have to arrive in stream order. RMC and GGA hold different parts of a fix,
 * so addLine fills in the rest from last_, the fix recorded before.
 */
#include "app/data/gps/nmea_decoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace hv {

namespace {

// Every byte is one character of the same code, so the Latin-1 white space counts too.
bool isSpace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number: optional sign, digits with an optional fraction, optional exponent.
// Never "inf" or "nan"; out-of-range values are unreadable.
std::optional<double> parseDecimal(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
  }
  // A lone sign or point has no digits and is refused, while "5." and ".5" both pass.
  if (intDigits + fracDigits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  // Anything left over, as in "12.5M", makes the whole text unreadable rather than giving 12.5.
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading '+'.
  std::string_view body = s.front() == '+' ? s.substr(1) : s;
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> parseInteger(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  std::string_view body = s.front() == '+' ? s.substr(1) : s;
  if (body.empty() || body.front() == '+') return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // The whole text has to be used up, so "8.0" is no integer.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<HvLatLng> readPoint(std::string_view lat, std::string_view latHemi, std::string_view lng,
                                  std::string_view lngHemi) {
  auto la = nmeaCoordinate(lat, latHemi, 'S');
  auto lo = nmeaCoordinate(lng, lngHemi, 'W');
  if (!la || !lo) return std::nullopt;
  if (std::abs(*la) > 90 || std::abs(*lo) > 180) return std::nullopt;
  // Receivers report 0, 0 before they know where they are.
  if (*la == 0 && *lo == 0) return std::nullopt;
  return HvLatLng{*la, *lo};
}

// Only the first fields matter; the count is kept in full.
constexpr std::size_t kKeptFields = 12;

// The views point into the line being decoded, so they hold only while that text is unchanged.
// Fields a sentence lacks stay empty.
struct Fields {
  std::array<std::string_view, kKeptFields> at{};
  std::size_t count = 0;
};

// Empty fields count too: "A,,B" gives three, and an empty payload gives one. Fields past the
// twelfth raise the count without being stored.
void split(std::string_view payload, Fields& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = payload.find(',', start);
    const std::string_view field =
        payload.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (f.count < kKeptFields) f.at[f.count] = field;
    ++f.count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

template <typename T>
std::optional<T> carried(const std::optional<HvNmeaFix>& last, std::optional<T> HvNmeaFix::*member) {
  return last ? (*last).*member : std::nullopt;
}

}  // namespace

std::string HvNmeaFix::toString() const {
  return fmt::format("HvNmeaFix({}, {}, sats: {})", point.latitude, point.longitude,
                     sats ? fmt::to_string(*sats) : std::string("null"));
}

// The two digits before the point are whole minutes and what stands before them is degrees, so one
// rule serves latitude and longitude. "4807.038" splits into 48 and 07.038, giving 48 + 7.038 / 60
// = 48.1173, or -48.1173 if the hemisphere equals `negative`.
std::optional<double> nmeaCoordinate(std::string_view number, std::string_view hemisphere, char negative) {
  if (number.empty()) return std::nullopt;
  const std::size_t dot = number.find('.');
  const std::size_t d = dot == std::string_view::npos ? number.size() : dot;
  // Fewer than three digits before the point leave none for the degrees, and d - 2 could wrap
  // below zero.
  if (d < 3) return std::nullopt;
  auto degrees = parseDecimal(number.substr(0, d - 2));
  auto minutes = parseDecimal(number.substr(d - 2));
  if (!degrees || !minutes) return std::nullopt;
  if (*minutes >= 60) return std::nullopt;
  const double value = *degrees + *minutes / 60;
  return hemisphere.size() == 1 && hemisphere[0] == negative ? -value : value;
}

HvNmeaDecoder::HvNmeaDecoder() { buffer_.reserve(kMaxLine + 1); }

std::vector<HvNmeaFix> HvNmeaDecoder::addBytes(std::span<const std::uint8_t> bytes) {
  std::vector<HvNmeaFix> out;
  addBytes(bytes, out);
  return out;
}

void HvNmeaDecoder::addBytes(std::span<const std::uint8_t> bytes, std::vector<HvNmeaFix>& out) {
  stats_ = stats_.copyWith({.bytes = stats_.bytes + static_cast<std::int64_t>(bytes.size())});
  const std::string_view chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  // Lines are cut straight out of the chunk; only the part before its first line feed is joined
  // with what the buffer already held.
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = chunk.find('\n', start);
    if (lf == std::string_view::npos) break;
    std::optional<HvNmeaFix> fix;
    // start is 0 only for the first line of a chunk, the one line that can continue buffered text.
    if (start == 0 && !buffer_.empty()) {
      buffer_.append(chunk.substr(0, lf));
      // addLine works on views into buffer_, so the buffer may be cleared only afterwards.
      fix = addLine(buffer_);
      buffer_.clear();
      if (buffer_.capacity() > 16 * kMaxLine) buffer_.shrink_to_fit();  // after one oversized line
    } else {
      fix = addLine(chunk.substr(start, lf - start));
    }
    if (fix) out.push_back(*fix);
    start = lf + 1;
  }

  const std::string_view rest = chunk.substr(start);
  if (buffer_.size() + rest.size() > kMaxLine) {
    // Keep the last kKeepTail characters of buffer + rest without building the whole text.
    if (rest.size() >= kKeepTail) {
      buffer_.assign(rest.substr(rest.size() - kKeepTail));
    } else {
      // With 4000 characters buffered and 100 new ones, 28 stay from the buffer to make 128. The
      // erase count cannot wrap: the total is above kMaxLine, so the buffer holds more than is
      // kept.
      const std::size_t fromBuffer = kKeepTail - rest.size();
      buffer_.erase(0, buffer_.size() - fromBuffer);
      buffer_.append(rest);
    }
  } else {
    buffer_.append(rest);
  }
}

std::optional<HvNmeaFix> HvNmeaDecoder::addLine(std::string_view line) {
  line = trim(line);
  // Text before the first '$', such as the tail of a broken line, is skipped.
  const std::size_t dollar = line.find('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  const std::string_view body = line.substr(dollar + 1);
  const std::size_t star = body.rfind('*');
  // A line without a two-character checksum is dropped and counted neither as a sentence nor as
  // rejected.
  if (star == std::string_view::npos || body.size() - star - 1 < 2) return std::nullopt;

  const int hi = hexDigit(body[star + 1]);
  const int lo = hexDigit(body[star + 2]);
  const std::string_view payload = body.substr(0, star);
  unsigned sum = 0;
  for (char c : payload) sum ^= static_cast<unsigned char>(c);
  // The digits are tested before they are combined, since -1 marks a character that is not hex.
  // "4A" gives 4 * 16 + 10 = 74, which must equal the XOR of the characters between '$' and '*'.
  if (hi < 0 || lo < 0 || static_cast<unsigned>(hi * 16 + lo) != sum) {
    stats_ = stats_.copyWith({.checksumRejected = stats_.checksumRejected + 1});
    return std::nullopt;
  }
  // Counted before the type and the position are looked at: baud detection in HvSerialGps takes a
  // rise here as proof of the right rate, even without a fix.
  stats_ = stats_.copyWith({.sentences = stats_.sentences + 1});

  Fields f;
  split(payload, f);
  std::string_view type = f.at[0];
  if (type.size() >= 5) type.remove_prefix(2);  // the talker: GP, GN, GL, GA, ...
  // The highest field read below is number 9, so ten fields are needed, the type included.
  if (f.count < 10) return std::nullopt;

  if (type == "RMC") {
    // Status A marks valid data; with another status the position is not used.
    if (f.at[2] != "A") return std::nullopt;
    auto point = readPoint(f.at[3], f.at[4], f.at[5], f.at[6]);
    if (!point) return std::nullopt;
    // RMC brings position, speed and course; accuracy, satellites and altitude come from the
    // previous fix, however old it is.
    HvNmeaFix fix{*point,
                  carried(last_, &HvNmeaFix::accuracyM),
                  carried(last_, &HvNmeaFix::sats),
                  carried(last_, &HvNmeaFix::altitudeM),
                  parseDecimal(f.at[7]),
                  parseDecimal(f.at[8])};
    return record(fix);
  }
  if (type == "GGA") {
    // Quality 0 means no fix, and an unreadable quality is treated the same way.
    if (parseInteger(f.at[6]).value_or(0) == 0) return std::nullopt;
    auto point = readPoint(f.at[2], f.at[3], f.at[4], f.at[5]);
    if (!point) return std::nullopt;
    std::optional<double> accuracy;
    // An HDOP of 0.9 becomes 4.5 m; an unreadable one leaves the accuracy empty instead of keeping
    // the old value.
    if (auto hdop = parseDecimal(f.at[8])) accuracy = *hdop * 5;
    std::optional<int> sats;
    if (auto n = parseInteger(f.at[7]); n && *n >= INT32_MIN && *n <= INT32_MAX) sats = static_cast<int>(*n);
    HvNmeaFix fix{*point,
                  accuracy,
                  sats,
                  parseDecimal(f.at[9]),
                  carried(last_, &HvNmeaFix::speedKnots),
                  carried(last_, &HvNmeaFix::courseDeg)};
    return record(fix);
  }
  return std::nullopt;
}

// Replaces last_, from which the next sentence carries its missing values, so it runs after the
// new fix has been put together.
std::optional<HvNmeaFix> HvNmeaDecoder::record(const HvNmeaFix& fix) {
  last_ = fix;
  stats_ = stats_.copyWith({.fixes = stats_.fixes + 1});
  return fix;
}

}  // namespace hv
