/*
 * Keeps the last good directory reply as two tables, short id to identifier and identifier to last
 * chunk time, and answers questions about sites from them. load() limits how often the service is
 * asked, fetches the reply and passes it to absorb(), which replaces the tables together and
 * reports whether a site's sending state changed. Until a first reply is absorbed, carries() and
 * sending() answer true for any site, so nothing is ruled out for lack of data.
 */
#include "app/data/level2/level2_sites.h"

#include <array>
#include <cctype>
#include <set>

#include "app/data/level2/level2_fetch.h"
#include "app/data/level2/level2_listing.h"
#include "toolkit/runtime/unix_time.h"

namespace hv {
namespace {

using namespace std::chrono;

constexpr auto kReloadAfter = seconds(120);
// Measured against the newest chunk time in the directory, not the clock, so a stall of the whole
// service silences no site. With the newest at 18:30:00, a site last heard at 18:20:00 is silent
// and one at 18:20:01 is still sending.
constexpr auto kSilentAfter = seconds(600);

// Radars outside the contiguous states, whose identifiers do not begin with K.
const std::map<std::string, std::string>& fixedIdentifiers() {
  static const std::map<std::string, std::string> table = {
      {"ABC", "PABC"}, {"AKC", "PAKC"}, {"HMO", "PHMO"}, {"ACG", "PACG"}, {"APD", "PAPD"},
      {"HWA", "PHWA"}, {"AEC", "PAEC"}, {"GUA", "PGUA"}, {"JUA", "TJUA"}, {"AHG", "PAHG"},
      {"HKI", "PHKI"}, {"KJK", "RKJK"}, {"AIH", "PAIH"}, {"HKM", "PHKM"}, {"KSG", "RKSG"}};
  return table;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Fails when the field runs past the end of the text. Callers ask for at most four digits, so out
// cannot overflow.
bool digits(std::string_view s, std::size_t from, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::optional<Level2Time> parseDirectoryTime(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // "Ddd, DD Mon YYYY HH:MM:SS GMT"
  if (text.size() != 29) return std::nullopt;
  // The weekday is checked for shape only, not against the date.
  if (!isWordChar(text[0]) || !isWordChar(text[1]) || !isWordChar(text[2])) return std::nullopt;
  if (text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
      text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = 0;
  for (std::size_t i = 0; i < months.size(); ++i)
    if (text.substr(8, 3) == months[i]) month = static_cast<int>(i) + 1;
  int day, y, h, mi, s;
  if (month == 0 || !digits(text, 5, 2, day) || !digits(text, 12, 4, y) || !digits(text, 17, 2, h) ||
      !digits(text, 20, 2, mi) || !digits(text, 23, 2, s))
    return std::nullopt;
  const year_month_day ymd{year(y), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(static_cast<unsigned>(day))};
  // Unlike parseChunkStamp, nothing carries over from a bad date: 31 Feb gives none. Second 60 is
  // let through for leap seconds, and 23:59:60 becomes midnight of the next day by adding.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const Level2Time at = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
  if (!tk::timeFromUnix(floor<seconds>(at).time_since_epoch().count())) return std::nullopt;
  return at;
}

Level2Sites::Level2Sites(std::string dataBase, tk::Clock& clock)
    : base_(std::move(dataBase)),
      clock_(clock),
      client_(std::make_unique<tk::HttpClient>(level2ListingClientOptions(clock))) {}

Level2Sites::~Level2Sites() { *alive_ = false; }

tk::Task<bool> Level2Sites::load() {
  if (loading_) co_return false;
  if (loaded_ && loadedAt_ && clock_.now() - *loadedAt_ < kReloadAfter) co_return false;
  loading_ = true;
  // The object may be destroyed while this coroutine waits. Its alive_ then goes with it and the
  // weak pointer expires, so this must be tested after each co_await before any member is touched.
  std::weak_ptr<bool> alive = alive_;
  auto headerTask = level2AuthHeaders();
  const tk::Headers headers = co_await headerTask;
  if (alive.expired()) co_return false;
  tk::HttpRequest request = tk::HttpRequest::get(level2DirectoryUrl(base_));
  for (const auto& [name, value] : headers) request.header(name, value);
  auto sent = client_->fetch(std::move(request));
  tk::Result<tk::HttpResponse> r = co_await sent;
  if (alive.expired()) co_return false;
  loading_ = false;
  // loadedAt_ is left alone here, so a failed fetch does not hold back the next call.
  if (!r) co_return false;
  nlohmann::json reply = nlohmann::json::array();
  if (!r->body.empty()) {
    auto json = r->json();
    if (!json) co_return false;
    reply = std::move(*json);
  }
  co_return absorb(reply, clock_.now());
}

bool Level2Sites::absorb(const nlohmann::json& reply, tk::TimePoint now) {
  // Set before the reply is judged: once a directory is known, even an unusable reply starts a new
  // 120 s wait.
  loadedAt_ = now;
  if (!reply.is_array()) return false;
  std::map<std::string, bool> before;
  // Must run before the tables are replaced, because sending() reads them.
  for (const auto& [site, at] : lastChunks_) before[site] = sending(site);
  std::map<std::string, std::string> byShort;
  std::map<std::string, Level2Time> chunks;
  std::optional<Level2Time> newest;
  for (const auto& entry : reply) {
    if (!entry.is_object()) continue;
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string() || type->get<std::string>() != "directory") continue;
    auto nameIt = entry.find("name");
    if (nameIt == entry.end()) continue;
    const std::string name = upper(nameIt->is_string() ? nameIt->get<std::string>() : nameIt->dump());
    if (name.size() != 4) continue;
    byShort[name.substr(1)] = name;
    if (auto mtime = entry.find("mtime"); mtime != entry.end() && mtime->is_string()) {
      if (auto t = parseDirectoryTime(mtime->get<std::string>())) {
        chunks[name] = *t;
        if (!newest || *t > *newest) newest = *t;
      }
    }
  }
  // A reply without a single usable site, such as an empty body, keeps the old tables.
  if (byShort.empty()) return false;
  const bool first = !loaded_;
  icaoByShortId_ = std::move(byShort);
  lastChunks_ = std::move(chunks);
  newest_ = newest;
  loaded_ = true;
  if (first) return true;
  std::set<std::string> keys;
  for (const auto& [site, _] : before) keys.insert(site);
  for (const auto& [site, _] : lastChunks_) keys.insert(site);
  for (const auto& site : keys) {
    auto it = before.find(site);
    // A site new to the time table counts as having been sending, so it is reported only if it
    // arrives already silent. A site that left the directory now gives false and is reported if it
    // was sending.
    const bool was = it == before.end() ? true : it->second;
    if (sending(site) != was) return true;
  }
  return false;
}

bool Level2Sites::carries(std::string_view site) const {
  if (!loaded_) return true;
  const std::string s = upper(site);
  // Only the last three letters are compared, so the first letter of a four-letter site does not
  // matter here.
  if (s.size() == 4) return icaoByShortId_.count(s.substr(1)) > 0;
  return icaoByShortId_.count(s) > 0;
}

// The directory's own identifier wins, then the fixed table, then a K in front: "TLX" gives "KTLX"
// and "HMO" gives "PHMO" even before any load. Four characters are returned upper-cased without a
// lookup.
std::optional<std::string> Level2Sites::icaoFor(std::string_view site) const {
  const std::string s = upper(site);
  if (s.size() == 4) return s;
  if (s.size() != 3) return std::nullopt;
  if (auto it = icaoByShortId_.find(s); it != icaoByShortId_.end()) return it->second;
  if (auto it = fixedIdentifiers().find(s); it != fixedIdentifiers().end()) return it->second;
  return "K" + s;
}

std::optional<Level2Time> Level2Sites::lastChunk(std::string_view site) const {
  if (!loaded_) return std::nullopt;
  auto icao = icaoFor(site);
  if (!icao) return std::nullopt;
  auto it = lastChunks_.find(*icao);
  if (it == lastChunks_.end()) return std::nullopt;
  return it->second;
}

bool Level2Sites::sending(std::string_view site) const {
  if (!loaded_) return true;
  if (!carries(site)) return false;
  // A carried site without a readable time counts as sending.
  auto last = lastChunk(site);
  if (last && newest_ && *newest_ - *last >= kSilentAfter) return false;
  return true;
}

}  // namespace hv
