/*
 * Answers place searches from one vector sorted in two parts, which lets a prefix be found by
 * binary search. Requests that arrive before the data is loaded are queued; the first of them
 * starts a read on the thread pool, and its completion stores the result and answers the whole
 * queue. Direct callers load synchronously instead, and whichever read is stored first is kept.
 * After that the vector no longer changes, so the pointers handed out by a lookup stay valid as
 * long as the search object lives.
 */
#include "tools/devserver/location_search.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <glib.h>

#include "tools/devserver/product_common.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv::devserver {

namespace {

constexpr std::size_t kMaxQuery = 100;
constexpr std::int64_t kTownIds = 100000;  // above every ZIP code

std::string lower(std::string text) {
  // ASCII-only and independent of the locale, so the bytes of non-ASCII UTF-8 letters pass through
  // unchanged.
  for (auto& ch : text) ch = static_cast<char>(g_ascii_tolower(ch));
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool allDigits(const std::string& text) {
  // Empty text is not a number here, although all_of alone would accept it.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isdigit(c); });
}

struct Row {
  std::string zip, town, state;
  double lat, lon;
};

// Expects five tab-separated cells: ZIP, town, two-letter state, latitude, longitude. Any other
// line yields nothing and is skipped by the caller. The ZIP stays text to keep its leading zeros.
std::optional<Row> readRow(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) f.push_back(cell);
  if (f.size() != 5 || f[0].size() != 5 || !allDigits(f[0]) || f[1].empty() || f[2].size() != 2) return std::nullopt;
  auto lat = parseNumber(f[3]), lon = parseNumber(f[4]);
  if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180) return std::nullopt;
  return Row{f[0], f[1], f[2], *lat, *lon};
}

nlohmann::json toJson(const GazetteerPlace& p) {
  return {{"id", p.id},
          {"kind", p.postcode ? "postcode" : "city"},
          {"name", p.name},
          {"display_name", p.display},
          {"lat", p.lat},
          {"lon", p.lon},
          {"zoom", p.postcode ? 12 : 11},
          {"state", p.state}};
}

}  // namespace

PlaceSearch::PlaceSearch(Origin& api, std::string gazetteer, std::string fallback)
    : gazetteer_(std::move(gazetteer)), fallback_(std::move(fallback)) {
  // The handler holds a bare `this`, so this object must outlive the requests routed to it.
  api.on("/locations/search", [this](const Request& r) { search(r); });
}

const std::vector<GazetteerPlace>& PlaceSearch::places() {
  load();
  return places_;
}

const std::string& PlaceSearch::source() {
  load();
  return source_;
}

Gazetteer readGazetteer(const std::string& gazetteer, const std::string& fallback) {
  Gazetteer out;
  std::ifstream in(gazetteer);
  out.source = gazetteer;
  if (!in) {
    in = std::ifstream(fallback);
    out.source = fallback;
  }
  if (!in) {
    out.source.clear();
    return out;
  }
  // A town is where its ZIP codes are: the mean of their positions.
  struct Town {
    double lat = 0, lon = 0;
    int n = 0;
  };
  // Keyed by town and state together, so towns of the same name in different states are not
  // averaged into one.
  std::map<std::pair<std::string, std::string>, Town> towns;
  std::vector<GazetteerPlace> zips;
  for (std::string line; std::getline(in, line);) {
    auto row = readRow(line);
    if (!row) continue;
    auto& t = towns[{row->town, row->state}];
    t.lat += row->lat;
    t.lon += row->lon;
    ++t.n;
    const auto display = row->zip + ", " + row->town + ", " + row->state;
    // stoll cannot throw, since readRow let through exactly five digits. "00501" gets id 501 while
    // its name keeps the zeros.
    zips.push_back({std::stoll(row->zip), true, row->zip, row->state, display, "", row->lat, row->lon, 1});
  }
  std::int64_t id = kTownIds;
  for (const auto& [where, t] : towns) {
    const auto& [name, state] = where;
    const auto display = name + ", " + state;
    // Two ZIP codes at latitudes 42.0 and 42.2 put the town at 42.1 with a count of 2. The
    // increment comes first, so town ids start at 100001.
    out.places.push_back({++id, false, name, state, display, lower(display), t.lat / t.n, t.lon / t.n, t.n});
  }
  // The map's order, by name with its capitals and then by state, is not the order of the
  // lower-case keys that find searches, so the towns are sorted again.
  std::sort(out.places.begin(), out.places.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  // Names all have five digits, so text order is also numeric order.
  std::sort(zips.begin(), zips.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  out.places.insert(out.places.end(), std::make_move_iterator(zips.begin()), std::make_move_iterator(zips.end()));
  return out;
}

PlaceSearch::~PlaceSearch() { token_.cancel(); }

void PlaceSearch::load() {
  if (loaded_) return;
  auto read = readGazetteer(gazetteer_, fallback_);
  // Set even when neither file opened, so a failed read is not tried again and searches simply
  // find nothing.
  loaded_ = true;
  places_ = std::move(read.places);
  source_ = std::move(read.source);
  if (source_.empty()) g_warning("place search: no gazetteer at %s nor %s", gazetteer_.c_str(), fallback_.c_str());
}

std::vector<const GazetteerPlace*> PlaceSearch::find(std::string query, std::size_t limit) {
  load();
  std::vector<const GazetteerPlace*> out;
  query = lower(trimmed(query));
  if (query.empty() || query.size() > kMaxQuery || limit == 0) return out;
  // The first ZIP code, found by bisection; this relies on towns standing before all ZIP codes.
  const auto towns = std::partition_point(places_.begin(), places_.end(), [](const auto& p) { return !p.postcode; });
  if (allDigits(query)) {
    // ZIP codes, in order.
    auto it = std::lower_bound(towns, places_.end(), query, [](const auto& p, const std::string& q) { return p.name < q; });
    // Names sharing a prefix are adjacent, so the scan stops at the first mismatch. "500" matches
    // "50010"; six digits match nothing.
    for (; it != places_.end() && out.size() < limit && it->name.compare(0, query.size(), query) == 0; ++it) {
      out.push_back(&*it);
    }
    return out;
  }
  auto it = std::lower_bound(places_.begin(), towns, query, [](const auto& p, const std::string& q) { return p.key < q; });
  for (; it != towns && it->key.compare(0, query.size(), query) == 0; ++it) out.push_back(&*it);
  // The town named exactly first, then the larger towns.
  const auto rank = [&](const GazetteerPlace* p) {
    // Exact means the whole key or everything before its comma: "ames" is exact for "ames, ia" but
    // not for "amesbury, ma".
    const bool exact = p->key.size() == query.size() || p->key.compare(0, query.size() + 1, query + ",") == 0;
    // False sorts before true, hence !exact; the negated count puts larger towns first, and the
    // key settles ties.
    return std::tuple(!exact, -p->zips, p->key);
  };
  const auto n = std::min(limit, out.size());
  // All matches have to be collected before ranking, as the best may come late in key order, but
  // only the first n need sorting.
  std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), out.end(),
                    [&](const auto* a, const auto* b) { return rank(a) < rank(b); });
  out.resize(n);
  return out;
}

void PlaceSearch::search(const Request& r) {
  if (!onlyGet(r)) return;
  auto limit = r.query.count("limit") ? queryNumber(r, "limit") : std::optional(8.0);
  // The last test turns away fractions: 2.5 casts to 2 and differs. A missing limit has already
  // become 8.
  if (!limit || *limit < 1 || *limit > 50 || *limit != static_cast<int>(*limit)) {
    replyJson(r, {{"detail", "bad limit"}}, 422);
    return;
  }
  const auto q = r.query.count("q") ? r.query.at("q") : std::string();
  auto reply = later(r);
  if (loaded_) {
    answer(*reply, q, static_cast<std::size_t>(*limit));
    return;
  }
  waiting_.push_back({reply, q, static_cast<std::size_t>(*limit)});
  // A read is already under way, and its completion will answer this request too.
  if (reading_) return;
  reading_ = true;
  // The job works on its own copies of the paths and touches no members; the result is stored only
  // in the completion.
  tk::ThreadPool::shared().submit(
      [gazetteer = gazetteer_, fallback = fallback_] { return readGazetteer(gazetteer, fallback); },
      [this](Gazetteer read) {
        reading_ = false;
        // A direct call may have loaded the data meanwhile; replacing it would invalidate pointers
        // that find already returned.
        if (!loaded_) {
          loaded_ = true;
          places_ = std::move(read.places);
          source_ = std::move(read.source);
        }
        // The queue is emptied before the first answer goes out. loaded_ is true by now, so find
        // does not read the file again.
        for (auto& w : std::exchange(waiting_, {})) answer(*w.reply, w.query, w.limit);
      },
      token_);
}

void PlaceSearch::answer(Later& reply, const std::string& query, std::size_t limit) {
  auto results = nlohmann::json::array();
  for (const auto* p : find(query, limit)) results.push_back(toJson(*p));
  reply.reply(200, nlohmann::json{{"results", results}}.dump());
}

}  // namespace hv::devserver
