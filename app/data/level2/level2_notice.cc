/*
 * Turns outside text about radar chunks into checked values, and those values into broker topics
 * and addresses. A broker message goes through Level2Notice::tryParse, which reads its fields as
 * text, hands them to the small parsers here and gives up at the first required field that fails.
 * Site codes pass through normaliseLevel2Site before they enter a topic or address, and chunk
 * names through isLevel2ChunkName. No state is kept between calls.
 */
#include "app/data/level2/level2_notice.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "toolkit/runtime/unix_time.h"

namespace hv {
namespace {

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// from_chars takes no leading plus, so one is stepped over first. The whole text must be used up:
// "+12" gives 12, while "12a", a lone "+" or a number too big for long long gives none.
std::optional<long long> readInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  long long v = 0;
  const char* first = s.data();
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces so callers can count fields strictly: "a--b" gives three parts, an empty text
// one. The parts are views into s, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (true) {
    const auto at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// Broker fields are read through their text form; a missing one reads "null".
std::string textOf(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "null";
  // A string is taken bare, since dump() would quote it. Other values keep their JSON spelling: 12
  // reads "12", but 12.0 reads "12.0", which readInt refuses.
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

std::optional<Level2Time> parseIsoLocal(const std::string& text) {
  GTimeZone* local = g_time_zone_new_local();
  // The local zone counts only when the text carries no offset of its own.
  GDateTime* dt = g_date_time_new_from_iso8601(text.c_str(), local);
  g_time_zone_unref(local);
  if (!dt) return std::nullopt;
  const auto at = tk::timeFromUnix(g_date_time_to_unix(dt), g_date_time_get_microsecond(dt));
  g_date_time_unref(dt);
  if (!at) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(*at);
}

}  // namespace

char chunkKindCode(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::start: return 'S';
    case ChunkKind::intermediate: return 'I';
    case ChunkKind::end: return 'E';
  }
  return 'I';
}

std::optional<ChunkKind> chunkKindFromCode(std::string_view code) {
  if (code.size() != 1) return std::nullopt;
  switch (code[0]) {
    case 'S': case 's': return ChunkKind::start;
    case 'I': case 'i': return ChunkKind::intermediate;
    case 'E': case 'e': return ChunkKind::end;
    default: return std::nullopt;
  }
}

bool isLevel2Site(std::string_view site) {
  if (site.size() != 4) return false;
  for (char c : site)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::optional<std::string> normaliseLevel2Site(std::string_view site) {
  std::string up(site);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!isLevel2Site(up)) return std::nullopt;
  return up;
}

// For example "12-20240501-183000-3-I". Volume and sequence may have any length above zero, and no
// slash or dot can pass into an address.
bool isLevel2ChunkName(std::string_view name) {
  const auto parts = split(name, '-');
  if (parts.size() != 5) return false;
  return allDigits(parts[0]) && parts[1].size() == 8 && allDigits(parts[1]) && parts[2].size() == 6 &&
         allDigits(parts[2]) && allDigits(parts[3]) && chunkKindFromCode(parts[4]).has_value();
}

std::optional<Level2Time> parseChunkStamp(std::string_view chunk) {
  const auto parts = split(chunk, '-');
  if (parts.size() < 2 || parts[0].size() != 8 || parts[1].size() != 6) return std::nullopt;
  const auto field = [](std::string_view s) -> std::optional<int> {
    if (!allDigits(s)) return std::nullopt;
    // allDigits has refused empty text and signs, and no field exceeds four digits, so readInt has
    // a value that fits an int.
    return static_cast<int>(*readInt(s));
  };
  const auto y = field(parts[0].substr(0, 4)), mo = field(parts[0].substr(4, 2)), d = field(parts[0].substr(6, 2));
  const auto h = field(parts[1].substr(0, 2)), mi = field(parts[1].substr(2, 2)), s = field(parts[1].substr(4, 2));
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  using namespace std::chrono;
  // Months past 12 carry into the next year; days, hours, minutes and seconds carry by adding.
  const int m0 = *mo - 1;
  // Subtracting 11 makes the division round down for month 00: m0 is -1, giving month 12 of the
  // year before. Month 13 gives m0 = 12, so month 1 of the next year.
  const year_month ym = year(*y + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12)) / month(static_cast<unsigned>(((m0 % 12) + 12) % 12 + 1));
  const sys_days first = sys_days(ym / 1);
  const Level2Time at = first + days(*d - 1) + hours(*h) + minutes(*mi) + seconds(*s);
  if (!tk::timeFromUnix(floor<seconds>(at).time_since_epoch().count())) return std::nullopt;
  return at;
}

// The port is written even when the address leaves it out, so both spellings of a default port
// compare equal: https without a port ends in ":443". A scheme with no default listed here then
// gets -1.
std::optional<std::string> originOf(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  int port = g_uri_get_port(uri);
  std::optional<std::string> out;
  if (scheme && host && *host) {
    std::string s = scheme;
    for (char& c : s) c = g_ascii_tolower(c);
    std::string h = host;
    for (char& c : h) c = g_ascii_tolower(c);
    if (port < 0) port = (s == "https" || s == "wss") ? 443 : (s == "http" || s == "ws") ? 80 : -1;
    out = s + "://" + h + ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return out;
}

bool isLoopbackUrl(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost";
}

// originOf has lower-cased the scheme of url, so its case does not matter here; dataBase is tested
// as written and must begin with a lower-case scheme.
bool acceptableChunkUrl(std::string_view url, std::string_view dataBase) {
  const auto origin = originOf(url);
  if (!origin) return false;
  if (origin->starts_with("https://")) return true;
  return origin->starts_with("http://") && isLoopbackUrl(url) && std::string_view(dataBase).starts_with("http://") &&
         isLoopbackUrl(dataBase);
}

std::string Level2Notice::toString() const {
  return site + " v" + std::to_string(volume) + " #" + std::to_string(sequence) + chunkKindCode(kind);
}

// The chunk field has no volume in front, unlike a listing name: "20240501-183000-3-I" puts the
// sequence in parts[2]. A fourth part must exist but is not read, as the kind comes from "type".
// An unreadable volume or bytes stays 0 and an unreadable cached_at stays none, without refusing
// the message.
std::optional<Level2Notice> Level2Notice::tryParse(const nlohmann::json& message, std::string_view dataBase) {
  if (!message.is_object()) return std::nullopt;
  Level2Notice n;
  auto site = normaliseLevel2Site(textOf(message, "site"));
  if (!site) return std::nullopt;
  n.site = *site;
  n.url = textOf(message, "url");
  if (!n.url.starts_with("http") || !acceptableChunkUrl(n.url, dataBase)) return std::nullopt;
  auto kind = chunkKindFromCode(textOf(message, "type"));
  if (!kind) return std::nullopt;
  n.kind = *kind;
  const std::string chunk = textOf(message, "chunk");
  auto stamp = parseChunkStamp(chunk);
  if (!stamp) return std::nullopt;
  n.stamp = *stamp;
  const auto parts = split(chunk, '-');
  if (parts.size() < 4) return std::nullopt;
  auto seq = readInt(parts[2]);
  if (!seq || *seq < 0 || *seq > 1'000'000) return std::nullopt;
  n.sequence = static_cast<int>(*seq);
  if (auto b = message.find("bytes"); b != message.end() && b->is_number()) {
    const double v = b->get<double>();
    // 9e15 is below 2^53, so whole numbers in this range are exact in a double and the cast cannot
    // overflow.
    n.bytes = std::isfinite(v) && std::fabs(v) < 9e15 ? static_cast<long long>(v) : 0;
  }
  if (auto v = readInt(textOf(message, "volume")); v && *v >= INT32_MIN && *v <= INT32_MAX) n.volume = static_cast<int>(*v);
  n.cachedAt = parseIsoLocal(textOf(message, "cached_at"));
  return n;
}

std::optional<std::string> level2TopicFor(std::string_view site) {
  auto s = normaliseLevel2Site(site);
  if (!s) return std::nullopt;
  return "V2/NEXRAD/CHUNK/" + *s + "/+";
}

std::optional<std::string> level2ListingUrl(std::string_view base, std::string_view site) {
  auto s = normaliseLevel2Site(site);
  if (!s) return std::nullopt;
  return level2DirectoryUrl(base) + *s + "/";
}

std::optional<std::string> level2ChunkUrl(std::string_view base, std::string_view site, std::string_view name) {
  auto listing = level2ListingUrl(base, site);
  if (!listing || !isLevel2ChunkName(name)) return std::nullopt;
  return *listing + std::string(name);
}

// Trailing slashes are dropped so that exactly one stands between the base and "nexrad".
std::string level2DirectoryUrl(std::string_view base) {
  std::string b(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + "/nexrad/";
}

}  // namespace hv
