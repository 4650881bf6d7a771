/*
 * Replays recorded weather alerts against the devserver's clock and answers the alert routes from
 * them. Files are read into timelines, one per event or CAP id, whose steps keep their recorded
 * times; a shift per timeline maps those onto the clock. No timer runs: advance() plays the steps
 * that have fallen due, so it must run before alerts_ is read. fire() turns a step into a new,
 * changed or ended Alert, and endAlert() closes one. The control routes move a timeline's shift,
 * end its alert, or apply a product sent in the request.
 */
#include "tools/devserver/alert_feed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hv::devserver {

namespace {

using namespace std::chrono_literals;

// The first product of each replayed event is this long before the start, so it is in force.
constexpr auto kLead = std::chrono::minutes(5);
// An ended event plays again this long after its end.
constexpr auto kReplayAfter = std::chrono::hours(1);
// Ended alerts are kept this long for the ended rows.
constexpr auto kKeepEnded = std::chrono::hours(24);
// The scenario event starts this long after the server does, so it is not yet in force at the
// start.
constexpr auto kScenarioStart = std::chrono::seconds(60);
const char* const kScenarioEvent = "KOAX.TO.W.0038";

// Made up: where alerts without a polygon are, by office (README of the data).
struct Anchor {
  // Compared with the office of an alert's content in fire().
  const char* office;
  LatLon point;
};
constexpr Anchor kAnchors[] = {
    {"KOUN", {33.91, -98.49}},   // Wichita Falls, inside the freezing-rain zones
    {"KPSR", {33.25, -112.30}},  // the point the recorded GeoJSON answer was asked for
};

// Null for a code outside the table; eventsOf() then falls back to the product's title.
const char* phenomenonName(const std::string& p) {
  static const std::pair<const char*, const char*> names[] = {
      {"TO", "Tornado"},        {"SV", "Severe Thunderstorm"}, {"FF", "Flash Flood"},   {"FA", "Flood"},
      {"FL", "Flood"},          {"MA", "Special Marine"},      {"SQ", "Snow Squall"},   {"ZR", "Freezing Rain"},
      {"WC", "Wind Chill"},     {"WW", "Winter Weather"},      {"WS", "Winter Storm"},  {"BZ", "Blizzard"},
      {"EH", "Excessive Heat"}, {"HT", "Heat"},                {"HW", "High Wind"},     {"WI", "Wind"},
      {"SM", "Dense Smoke"},    {"FG", "Dense Fog"},           {"SC", "Small Craft"},   {"GL", "Gale"},
      {"FR", "Frost"},          {"FZ", "Freeze"},              {"HZ", "Hard Freeze"},   {"EC", "Extreme Cold"},
  };
  for (const auto& [code, name] : names) {
    if (p == code) return name;
  }
  return nullptr;
}

const char* significanceName(const std::string& s) {
  if (s == "W") return "Warning";
  if (s == "A") return "Watch";
  if (s == "Y") return "Advisory";
  if (s == "S") return "Statement";
  return nullptr;
}

// The rank is the position in "WAYS": W is 0, A 1, Y 2 and S 3. Empty, longer or unknown text
// gives 4. answerFocus() relies on 0 meaning a warning.
int significanceRank(const std::string& s) {
  static const std::string order = "WAYS";
  const auto at = s.size() == 1 ? order.find(s[0]) : std::string::npos;
  return at == std::string::npos ? 4 : static_cast<int>(at);
}

// A number of the query within [lo, hi].
std::optional<double> real(const Request& r, const char* key, double lo, double hi) {
  auto v = queryNumber(r, key);
  // NaN fails both comparisons and is refused like a number out of range.
  return v && *v >= lo && *v <= hi ? v : std::nullopt;
}

void badQuery(const Request& r, const char* what) {
  reply(r.msg, 400, nlohmann::json{{"detail", what}}.dump());
}

// A file that cannot be opened reads as empty text.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns an empty string into JSON null, so that clients see a missing value and not a blank one.
nlohmann::ordered_json textOrNull(const std::string& s) {
  return s.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s);
}

// What a text product says about each operational event it names; test products say nothing.
std::vector<std::pair<std::string, AlertContent>> eventsOf(const TextProduct& product,
                                                           std::vector<bool>& ends) {
  std::vector<std::pair<std::string, AlertContent>> out;
  // Distinct event keys in order of first appearance. An event named by several segments gives one
  // entry in the result.
  std::vector<std::string> keys;
  for (const auto& s : product.segments) {
    for (const auto& v : s.vtec) {
      if (v.klass == 'O' && std::find(keys.begin(), keys.end(), v.key()) == keys.end()) keys.push_back(v.key());
    }
  }
  for (const auto& key : keys) {
    const Segment* chosen = nullptr;
    const Vtec* vtec = nullptr;
    // True while every mention so far ends the event. With CAN in the first segment and CON in the
    // second, CAN is chosen first; CON then replaces it and turns this false, so the event counts
    // as an update with the second segment's text. After that no later segment can replace the
    // choice.
    bool allEnd = true;
    for (const auto& s : product.segments) {
      for (const auto& v : s.vtec) {
        if (v.klass != 'O' || v.key() != key) continue;
        const bool ending = v.action == "CAN" || v.action == "EXP";
        // A segment that keeps the event in force wins over one that ends it for part of the area.
        if (!chosen || (allEnd && !ending)) {
          chosen = &s;
          vtec = &v;
        }
        allEnd = allEnd && ending;
      }
    }
    AlertContent c;
    // Each key was collected from these same segments, so chosen and vtec are set by now.
    const char* phen = phenomenonName(vtec->phenomenon);
    const char* sig = significanceName(vtec->significance);
    // SV with W gives "Severe Thunderstorm Warning".
    c.event = phen && sig ? std::string(phen) + " " + sig : product.title;
    c.area = chosen->area;
    c.office = vtec->office;
    c.vtecKey = key;
    // Made up in the CAP form: a text product carries no CAP id, and clients follow the id to the
    // alert's public record.
    c.capId = std::string(AlertFeed::kTextCapPrefix) + key;
    c.phenomena = vtec->phenomenon;
    c.significance = vtec->significance;
    // Made up from the source tag and the significance; text products carry no such fields.
    c.certainty = chosen->source == "OBSERVED" ? "Observed" : chosen->source == "RADAR INDICATED" ? "Likely" : "Possible";
    // A tornado warning is Extreme and other warnings are Severe; an advisory is Minor, and a
    // watch or anything else is Moderate.
    c.severity = vtec->significance == "W" ? (vtec->phenomenon == "TO" ? "Extreme" : "Severe")
                 : vtec->significance == "Y" ? "Minor"
                                             : "Moderate";
    c.urgency = vtec->significance == "W" ? "Immediate" : "Expected";
    c.headline = chosen->headline.empty() ? product.title : chosen->headline;
    c.description = chosen->text;
    c.instruction = chosen->instruction;
    c.onset = vtec->begin;
    c.expires = vtec->end;
    c.ends = vtec->end;
    // Without a polygon the rings stay empty, which fire() takes as a sign to keep the alert's
    // earlier shape.
    if (!chosen->polygon.empty()) c.rings.push_back(chosen->polygon);
    out.emplace_back(key, std::move(c));
    // Runs parallel to the result: entry i tells whether event i ends. The caller must pass in an
    // empty vector for the indexes to match.
    ends.push_back(allEnd);
  }
  return out;
}

}  // namespace

nlohmann::json Alert::geometry() const {
  // A null geometry is how GeoJSON marks a feature without a shape.
  if (rings.empty()) return nullptr;
  nlohmann::json coords = nlohmann::json::array();
  for (const auto& ring : rings) {
    nlohmann::json r = nlohmann::json::array();
    // GeoJSON puts longitude first, the reverse of LatLon.
    for (const auto& p : ring) r.push_back({p.lon, p.lat});
    coords.push_back(std::move(r));
  }
  return {{"type", "Polygon"}, {"coordinates", std::move(coords)}};
}

nlohmann::json Alert::feature() const {
  return {{"type", "Feature"}, {"id", id}, {"geometry", geometry()}, {"properties", properties}};
}

// An alert known only by its anchor gets a box of zero size; with neither rings nor anchor there
// is none, and the alert is left out of bounds queries.
std::optional<Box> Alert::box() const {
  if (rings.empty()) {
    if (!anchor) return std::nullopt;
    return Box{anchor->lon, anchor->lat, anchor->lon, anchor->lat};
  }
  // Starts inside out, so that the first point sets all four sides.
  Box b{180, 90, -180, -90};
  for (const auto& ring : rings) {
    for (const auto& p : ring) {
      b.west = std::min(b.west, p.lon);
      b.east = std::max(b.east, p.lon);
      b.south = std::min(b.south, p.lat);
      b.north = std::max(b.north, p.lat);
    }
  }
  return b;
}

bool Alert::covers(LatLon p) const {
  if (rings.empty()) return anchor && distanceKm(anchor->lat, anchor->lon, p.lat, p.lon) <= AlertFeed::kAnchorRadiusKm;
  // Even-odd over every ring, so holes are left out.
  bool inside = false;
  for (const auto& ring : rings) {
    // The edge runs from the previous point to this one, beginning with last to first, so a ring
    // works whether or not it repeats its first point. For an empty ring j wraps round, but the
    // body never runs.
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const auto &a = ring[i], &b = ring[j];
      // The first test needs the ends on different sides of the point's latitude, which also keeps
      // the division away from zero. For 41.40, -95.70 in the polygon of addHostile(), the edge at
      // -95.55 lies to the east and flips the result, the edge at -95.80 does not, so the point is
      // inside.
      if ((a.lat > p.lat) != (b.lat > p.lat) && p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon) {
        inside = !inside;
      }
    }
  }
  return inside;
}

AlertFeed::AlertFeed(Origin& api, tk::Clock& clock, const std::string& dataDir, bool scenario) : clock_(clock) {
  load(dataDir);
  const auto now = clock_.now();
  for (auto& t : timelines_) {
    const auto first = scenario && t.key == kScenarioEvent ? now + kScenarioStart : now - kLead;
    // Every loaded timeline has a step, as front() needs, because callers of timelineFor() push
    // one at once. Example: a first step recorded at 18:00 with a start at 12:00 must play at
    // 11:55, so the shift is minus 6 h 5 min and a step recorded at 18:30 plays at 12:25.
    t.shift = std::chrono::duration_cast<tk::Duration>(first - t.steps.front().at);
  }
  addHostile();
  // The handlers hold a pointer to this feed, so it must outlive their use by api.
  api.on("/alerts/at", [this](const Request& r) { answerAt(r); });
  api.on("/alerts/in-bounds", [this](const Request& r) { answerInBounds(r, false); });
  api.on("/alerts/ended-in-bounds", [this](const Request& r) { answerInBounds(r, true); });
  api.on("/alerts/focus", [this](const Request& r) { answerFocus(r); });
  api.on("/stats/summary", [this](const Request& r) { answerSummary(r); });
  api.onPrefix("/alerts/", [this](const Request& r) { answerOne(r); });
}

void AlertFeed::load(const std::string& dataDir) {
  namespace fs = std::filesystem;
  // A missing or unreadable directory sets the error code and ends the walk without an exception;
  // files found before that are still used.
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(fs::path(dataDir) / "alerts", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting fixes the order of the timelines and of steps with
  // equal times.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    const auto ext = f.extension().string();
    if (ext == ".txt") {
      for (const auto& product : splitTransmissions(readFile(f))) addProduct(product);
    } else if (ext == ".xml") {
      for (const auto& cap : readCapAtom(readFile(f))) addCap(cap);
    } else if (ext == ".json" || ext == ".geojson") {
      auto j = nlohmann::json::parse(readFile(f), nullptr, false);
      for (const auto& cap : readAlertsGeoJson(j)) addCap(cap);
    }
  }
  for (auto& t : timelines_) {
    // A stable sort keeps steps with equal times in the order they were read.
    std::stable_sort(t.steps.begin(), t.steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    // Events whose products never end them end when their time runs out.
    const Step& last = t.steps.back();
    if (last.kind == StepKind::update) {
      auto end = last.content.ends ? last.content.ends : last.content.expires;
      // An update at 18:00 with an end of 18:45 expires at 18:45; with no end, or one at or before
      // 18:00, it expires at 19:00. The step is built before the push, which may move the steps
      // and leave last dangling.
      Step expiry{end && *end > last.at ? *end : last.at + kReplayAfter, StepKind::expire, {}};
      t.steps.push_back(std::move(expiry));
    }
  }
}

// The markup alert: one update and its expiry an hour later, waiting at the end of its timeline
// until issue() starts it; it never plays again by itself. Its polygon holds Underwood, IA.
void AlertFeed::addHostile() {
  AlertContent c;
  c.event = HostileTexts::event;
  c.area = HostileTexts::area;
  c.office = "KOAX";
  c.capId = kHostileKey;
  c.phenomena = "SV";
  c.significance = "W";
  c.severity = "Severe";
  c.urgency = "Immediate";
  c.certainty = "Observed";
  c.headline = HostileTexts::headline;
  c.description = HostileTexts::text;
  c.instruction = "Move <b>indoors</b> &amp; away from <a href=\"https://example.invalid/\">windows</a>.";
  // The absolute time does not matter, since issue() shifts the first step to the present; only
  // the hour between the two steps counts.
  const tk::TimePoint start{};
  c.expires = start + kReplayAfter;
  // Points are latitude first, and the ring is closed by repeating its first point.
  c.rings = {{{41.30, -95.80}, {41.30, -95.55}, {41.48, -95.55}, {41.48, -95.80}, {41.30, -95.80}}};
  Timeline t{kHostileKey, {}, {}, 0, std::nullopt, false};
  t.steps.push_back({start, StepKind::update, std::move(c)});
  t.steps.push_back({start + kReplayAfter, StepKind::expire, {}});
  // Standing past the last step is what keeps advance() from playing this timeline.
  t.next = t.steps.size();
  timelines_.push_back(std::move(t));
}

// Adds one step per event, at the product's issue time. Steps may arrive out of order here; load()
// sorts them once all files are read.
void AlertFeed::addProduct(std::string_view raw) {
  const auto product = readTextProduct(raw);
  if (!product) return;
  std::vector<bool> ends;
  auto events = eventsOf(*product, ends);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Fetched anew for each event, because adding a timeline can move the vector and break earlier
    // references.
    auto& t = timelineFor(events[i].first);
    t.steps.push_back({*product->issued, ends[i] ? StepKind::cancel : StepKind::update, std::move(events[i].second)});
  }
}

void AlertFeed::addCap(const CapAlert& cap) {
  // Class T marks a test message. Alerts without any VTEC are kept.
  if (cap.vtec && cap.vtec->klass == 'T') return;
  AlertContent c;
  c.event = cap.event;
  c.area = cap.area;
  c.office = cap.office;
  c.capId = cap.capId;
  if (cap.vtec) {
    c.vtecKey = cap.vtec->key();
    c.phenomena = cap.vtec->phenomenon;
    c.significance = cap.vtec->significance;
  }
  c.severity = cap.severity;
  c.urgency = cap.urgency;
  c.certainty = cap.certainty;
  c.headline = cap.headline;
  c.description = cap.description;
  c.instruction = cap.instruction;
  c.onset = cap.onset;
  c.expires = cap.expires;
  c.ends = cap.ends;
  c.rings = cap.rings;
  // Keyed by CAP id and not by VTEC key, so the alert does not join the timeline of a text product
  // about the same event. Every CAP step is an update; load() adds the expiry.
  timelineFor(cap.capId).steps.push_back({*cap.issued, StepKind::update, std::move(c)});
}

// The reference holds only until another timeline is added.
AlertFeed::Timeline& AlertFeed::timelineFor(const std::string& key) {
  if (auto t = timelineOf(key)) return timelines_[*t];
  timelines_.push_back({key, {}, {}, 0, std::nullopt, true});
  return timelines_.back();
}

std::optional<std::size_t> AlertFeed::timelineOf(const std::string& key) const {
  for (std::size_t i = 0; i < timelines_.size(); ++i) {
    if (timelines_[i].key == key) return i;
  }
  return std::nullopt;
}

// Null when the timeline has no alert or its alert has ended. The pointer stays good while other
// alerts are added, since alerts_ is a std::map.
Alert* AlertFeed::activeOf(std::size_t t) {
  const auto& current = timelines_[t].current;
  if (!current) return nullptr;
  auto it = alerts_.find(*current);
  return it == alerts_.end() || it->second.endedAt ? nullptr : &it->second;
}

void AlertFeed::advance() {
  const auto now = clock_.now();
  // Each round plays the single earliest due step of all timelines, so that after a long gap ids
  // are still given out in time order. On a tie the earlier timeline goes first.
  for (;;) {
    std::optional<std::size_t> due;
    tk::TimePoint dueAt;
    for (std::size_t i = 0; i < timelines_.size(); ++i) {
      const auto& t = timelines_[i];
      if (t.next >= t.steps.size()) continue;
      const auto at = t.steps[t.next].at + t.shift;
      if (at <= now && (!due || at < dueAt)) {
        due = i;
        dueAt = at;
      }
    }
    if (!due) break;
    auto& t = timelines_[*due];
    const Step& step = t.steps[t.next++];
    fire(*due, step, dueAt, t.shift);
    if (step.kind != StepKind::update && t.replays) {
      // An event that ended at 12:00 has its first step again at 13:00. Counting from the due time
      // and not from now keeps the rhythm when several rounds are caught up at once, and each
      // round moves at least an hour ahead, so the loop comes to an end.
      t.shift = std::chrono::duration_cast<tk::Duration>(dueAt + kReplayAfter - t.steps.front().at);
      t.next = 0;
    }
  }
  // No timeline still points at an erased alert, because endAlert() has already cleared its
  // current id.
  std::erase_if(alerts_, [now](const auto& kv) { return kv.second.endedAt && *kv.second.endedAt < now - kKeepEnded; });
}

void AlertFeed::fire(std::size_t t, const Step& step, tk::TimePoint at, tk::Duration shift) {
  const AlertContent& c = step.content;
  if (step.kind != StepKind::update) {
    if (Alert* a = activeOf(t)) {
      // A cancelling product may bring closing text. Expiry steps have empty content, so the last
      // text stays.
      if (!c.headline.empty()) a->properties["headline"] = c.headline;
      if (!c.description.empty()) a->properties["description"] = c.description;
    }
    endAlert(t, at, step.kind == StepKind::expire);
    return;
  }
  Alert* a = activeOf(t);
  // Updates keep the id of the live alert. After an end the next update makes a new alert, so each
  // replay has a new id.
  if (!a) {
    Alert fresh;
    fresh.id = nextId_++;
    fresh.timeline = t;
    fresh.issuedAt = at;
    a = &alerts_.emplace(fresh.id, std::move(fresh)).first->second;
    timelines_[t].current = a->id;
  }
  // Recorded times move by the same shift as the steps: with minus 6 h 5 min, an expiry of 18:45
  // becomes 12:40. A missing time stays null.
  auto shifted = [shift](const std::optional<tk::TimePoint>& v) -> nlohmann::ordered_json {
    if (!v) return nullptr;
    return isoUtc(*v + shift);
  };
  auto& p = a->properties;
  // Must be read before the properties are cleared below. An update without an onset keeps the
  // earlier one, and a first step without one uses the issue time.
  const auto previousOnset = p.contains("onset") ? p["onset"] : nlohmann::ordered_json(isoUtc(a->issuedAt));
  p = nlohmann::ordered_json::object();
  p["id"] = a->id;
  p["event"] = c.event;
  p["area"] = c.area;
  p["office"] = textOrNull(c.office);
  p["vtec_key"] = textOrNull(c.vtecKey);
  p["cap_id"] = textOrNull(c.capId);
  p["phenomena"] = textOrNull(c.phenomena);
  p["significance"] = textOrNull(c.significance);
  p["severity"] = textOrNull(c.severity);
  p["urgency"] = textOrNull(c.urgency);
  p["certainty"] = textOrNull(c.certainty);
  // Stays at the first issue through later updates, while "updated_at" follows each step.
  p["issued_at"] = isoUtc(a->issuedAt);
  p["onset"] = c.onset ? shifted(c.onset) : previousOnset;
  p["expires"] = shifted(c.expires);
  p["ends"] = shifted(c.ends);
  p["headline"] = c.headline;
  p["description"] = c.description;
  p["instruction"] = textOrNull(c.instruction);
  p["updated_at"] = isoUtc(at);
  p["ended_at"] = nullptr;
  // A statement without a polygon keeps the last one.
  if (!c.rings.empty()) a->rings = c.rings;
  // Worked out again on each update, so an alert that gains a polygon loses its anchor.
  a->anchor.reset();
  if (a->rings.empty()) {
    for (const auto& anchor : kAnchors) {
      if (c.office == anchor.office) a->anchor = anchor.point;
    }
  }
}

void AlertFeed::endAlert(std::size_t t, tk::TimePoint at, bool expiry) {
  Alert* a = activeOf(t);
  if (!a) return;
  a->endedAt = at;
  a->properties["ended_at"] = isoUtc(at);
  a->properties["updated_at"] = isoUtc(at);
  // An expiry pulls a later or missing "expires" back to the moment of the end. A cancellation
  // leaves it as announced.
  if (expiry && (a->properties["expires"].is_null() || parseIso(a->properties["expires"].get<std::string>()) > at)) {
    a->properties["expires"] = isoUtc(at);
  }
  // Lets the next update on this timeline start a new alert.
  timelines_[t].current.reset();
}

const std::map<std::int64_t, Alert>& AlertFeed::alerts() {
  advance();
  return alerts_;
}

const Alert* AlertFeed::find(std::int64_t id) {
  advance();
  auto it = alerts_.find(id);
  return it == alerts_.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> AlertFeed::issue(const std::string& key) {
  const auto t = timelineOf(key);
  // Timelines created by apply() have no recorded steps, so there is nothing to issue.
  if (!t || timelines_[*t].steps.empty()) return std::nullopt;
  // Steps already due must play at their old times before the shift changes.
  advance();
  const auto now = clock_.now();
  // Ends a running alert first; otherwise the first step would update it and no new id would be
  // given.
  endAlert(*t, now, false);
  auto& tl = timelines_[*t];
  // Puts the first step exactly at now, so the advance() below fires it. The later steps follow at
  // their recorded distances.
  tl.shift = std::chrono::duration_cast<tk::Duration>(now - tl.steps.front().at);
  tl.next = 0;
  advance();
  return timelines_[*t].current;
}

bool AlertFeed::update(const std::string& key) {
  const auto t = timelineOf(key);
  if (!t) return false;
  advance();
  auto& tl = timelines_[*t];
  // Needs a live alert and a further update; a waiting cancel or expire step is not brought
  // forward.
  if (!activeOf(*t) || tl.next >= tl.steps.size() || tl.steps[tl.next].kind != StepKind::update) return false;
  // The remaining steps all move together: if the next was due at 12:25 and the call comes at
  // 12:10, each plays 15 minutes earlier.
  tl.shift = std::chrono::duration_cast<tk::Duration>(clock_.now() - tl.steps[tl.next].at);
  advance();
  return true;
}

bool AlertFeed::cancel(const std::string& key) {
  const auto t = timelineOf(key);
  if (!t) return false;
  advance();
  // Checked after advance(), which may itself have ended the alert.
  if (!activeOf(*t)) return false;
  const auto now = clock_.now();
  endAlert(*t, now, false);
  auto& tl = timelines_[*t];
  // A replaying event starts over in an hour. Elsewhere an expiry still waiting later finds no
  // live alert and does nothing.
  if (tl.replays && !tl.steps.empty()) {
    tl.shift = std::chrono::duration_cast<tk::Duration>(now + kReplayAfter - tl.steps.front().at);
    tl.next = 0;
  }
  return true;
}

bool AlertFeed::expire(const std::string& key) {
  const auto t = timelineOf(key);
  if (!t) return false;
  advance();
  // Set before cancel(), which ends the alert without touching "expires". When nothing is live,
  // cancel() returns false.
  if (Alert* a = activeOf(*t)) a->properties["expires"] = isoUtc(clock_.now());
  return cancel(key);
}

// Plays each event at once instead of adding it to a timeline's steps. An id is listed once per
// event and product, so the same id can repeat.
std::vector<std::int64_t> AlertFeed::apply(std::string_view productText) {
  advance();
  std::vector<std::int64_t> ids;
  const auto now = clock_.now();
  for (const auto& raw : splitTransmissions(productText)) {
    const auto product = readTextProduct(raw);
    if (!product) continue;
    std::vector<bool> ends;
    auto events = eventsOf(*product, ends);
    for (std::size_t i = 0; i < events.size(); ++i) {
      // The size of the vector stands for not found, and is also the index the new timeline gets.
      std::size_t t = timelineOf(events[i].first).value_or(timelines_.size());
      // Without steps, advance() passes this timeline over, so its alert lasts until a later
      // product or a control call ends it.
      if (t == timelines_.size()) timelines_.push_back({events[i].first, {}, {}, 0, std::nullopt, false});
      // Kept because a cancel clears the current id, and the ended alert's id should still be
      // reported. Cancelling an event with no live alert adds no id.
      const std::optional<std::int64_t> before = timelines_[t].current;
      Step step{*product->issued, ends[i] ? StepKind::cancel : StepKind::update, std::move(events[i].second)};
      // The shift places the product's issue time at now: issued at 18:00 with an end of 18:45 and
      // applied at 12:00, it ends at 12:45.
      fire(t, step, now, std::chrono::duration_cast<tk::Duration>(now - step.at));
      if (auto id = timelines_[t].current.has_value() ? timelines_[t].current : before) ids.push_back(*id);
    }
  }
  return ids;
}

void AlertFeed::answerAt(const Request& r) {
  if (!onlyGet(r)) return;
  const auto lat = real(r, "lat", -90, 90), lon = real(r, "lon", -180, 180);
  if (!lat || !lon) return badQuery(r, "lat and lon are required reals");
  advance();
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [id, a] : alerts_) {
    if (a.endedAt || !a.covers({*lat, *lon})) continue;
    // Works on a copy, so the geometry does not end up in the stored properties. This route
    // answers flat objects, not GeoJSON features.
    nlohmann::json p = a.properties;
    p["geometry"] = a.geometry();
    out.push_back(std::move(p));
  }
  reply(r.msg, 200, out.dump());
}

void AlertFeed::answerInBounds(const Request& r, bool ended) {
  if (!onlyGet(r)) return;
  const auto w = real(r, "west", -180, 180), s = real(r, "south", -90, 90);
  const auto e = real(r, "east", -180, 180), n = real(r, "north", -90, 90);
  if (!w || !s || !e || !n || *s > *n) return badQuery(r, "west, south, east and north are required reals");
  std::int64_t minutes = 70;
  if (ended && r.query.count("minutes")) {
    // The upper limit of 1440 minutes equals the 24 hours of kKeepEnded, so the window never
    // reaches past what advance() keeps.
    const auto m = real(r, "minutes", 1, 1440);
    if (!m || *m != std::floor(*m)) return badQuery(r, "minutes is a whole number from 1 to 1440");
    minutes = static_cast<std::int64_t>(*m);
  }
  advance();
  const auto since = clock_.now() - std::chrono::minutes(minutes);
  // A box across the date line is two boxes.
  std::vector<Box> boxes;
  if (*w <= *e) {
    boxes.push_back({*w, *s, *e, *n});
  } else {
    // West 170 with east -170 becomes 170 to 180 and -180 to -170. An alert that meets both is
    // still listed once, because any_of stops at the first.
    boxes.push_back({*w, *s, 180, *n});
    boxes.push_back({-180, *s, *e, *n});
  }
  nlohmann::json features = nlohmann::json::array();
  for (const auto& [id, a] : alerts_) {
    // The ended list takes alerts that ended within the window, its first instant included; the
    // other list takes only those still in force.
    if (ended ? !(a.endedAt && *a.endedAt >= since) : a.endedAt.has_value()) continue;
    const auto b = a.box();
    if (b && std::any_of(boxes.begin(), boxes.end(), [&b](const Box& q) { return q.meets(*b); })) {
      features.push_back(a.feature());
    }
  }
  reply(r.msg, 200, nlohmann::json{{"type", "FeatureCollection"}, {"features", std::move(features)}}.dump());
}

void AlertFeed::answerOne(const Request& r) {
  // Only "/alerts/<decimal id>"; anything else is unknown here and never looked up.
  const std::string prefix = "/alerts/";
  const std::string rest = r.path.rfind(prefix, 0) == 0 ? r.path.substr(prefix.size()) : std::string();
  // Eighteen digits always fit a signed 64-bit id.
  const auto id = decimalDigits(rest, 18);
  if (!id) return reply(r.msg, 404, R"({"detail":"Not Found"})");
  if (!onlyGet(r)) return;
  const Alert* a = find(*id);
  if (!a) return reply(r.msg, 404, R"({"detail":"Not Found"})");
  reply(r.msg, 200, a->feature().dump());
}

void AlertFeed::answerSummary(const Request& r) {
  if (!onlyGet(r)) return;
  advance();
  // Ended alerts remain in the map for a day, so its size would count too many.
  const auto active = std::count_if(alerts_.begin(), alerts_.end(), [](const auto& kv) { return !kv.second.endedAt; });
  reply(r.msg, 200, nlohmann::json{{"alerts", {{"active", active}}}}.dump());
}

void AlertFeed::answerFocus(const Request& r) {
  if (!onlyGet(r)) return;
  advance();
  nlohmann::json focus = {{"reason", "none"}};
  if (focus_ == FocusMode::radar) {
    // Made up: the replayed Chicago radar and its reach.
    focus = {{"reason", "radar"},
             {"bbox", {-90.0, 40.2, -86.2, 43.0}},
             {"center_lat", 41.6},
             {"center_lon", -88.1}};
  } else if (focus_ == FocusMode::warning) {
    const Alert* best = nullptr;
    auto sig = [](const Alert& a) {
      return significanceRank(a.properties["significance"].is_string() ? a.properties["significance"].get<std::string>()
                                                                       : "");
    };
    for (const auto& [id, a] : alerts_) {
      // The answer is built around a box, so an alert without one cannot be chosen.
      if (a.endedAt || !a.box()) continue;
      // Warnings first, then the latest issued; ties go to the older id.
      if (!best || sig(a) < sig(*best) || (sig(a) == sig(*best) && a.issuedAt > best->issuedAt)) best = &a;
    }
    // Warnings rank first, so any other rank here means that none is in force, and the reason
    // stays "none".
    if (best && sig(*best) == 0) {
      const Box b = *best->box();
      // Degrees on each side. They give an anchor's zero-size box an extent: a point at 33.25,
      // -112.30 becomes 33.00 to 33.50 by -112.55 to -112.05.
      const double pad = 0.25;
      focus = {{"reason", "warning"},
               {"bbox", {b.west - pad, b.south - pad, b.east + pad, b.north + pad}},
               {"center_lat", (b.south + b.north) / 2},
               {"center_lon", (b.west + b.east) / 2},
               {"anchor_event", best->properties["event"]},
               {"anchor_office", best->properties["office"].is_string() ? best->properties["office"] : ""},
               {"anchor_area", best->properties["area"]}};
    }
  }
  reply(r.msg, 200, nlohmann::json{{"focus", std::move(focus)}}.dump());
}

void AlertFeed::controlRoutes(Origin& control) {
  // Registers a handler that answers 405 to anything but POST. The reference to control is used
  // only during this call, while the action is moved into the handler and lives on there.
  auto post = [&control](const char* path, std::function<void(const Request&)> act) {
    control.on(path, [act = std::move(act)](const Request& r) {
      if (r.method != "POST") return reply(r.msg, 405, "");
      act(r);
    });
  };
  // A missing value reads as empty text. This helper and done are copied into the handlers, which
  // run after this function has returned.
  auto value = [](const Request& r) { return r.query.count("value") ? r.query.at("value") : std::string(); };
  auto done = [](const Request& r, bool ok) { reply(r.msg, ok ? 204 : 400, ok ? "" : R"({"detail":"bad value"})"); };
  post("/alerts/issue", [this, value](const Request& r) {
    auto id = issue(value(r));
    if (!id) return reply(r.msg, 400, R"({"detail":"bad value"})");
    reply(r.msg, 200, nlohmann::json{{"id", *id}}.dump());
  });
  post("/alerts/update", [this, value, done](const Request& r) { done(r, update(value(r))); });
  post("/alerts/cancel", [this, value, done](const Request& r) { done(r, cancel(value(r))); });
  post("/alerts/expire", [this, value, done](const Request& r) { done(r, expire(value(r))); });
  post("/alerts/product", [this](const Request& r) {
    // A body without a readable product still answers 200, with an empty list.
    reply(r.msg, 200, nlohmann::json{{"ids", apply(r.body)}}.dump());
  });
  post("/alerts/focus", [this, value, done](const Request& r) {
    static const std::pair<const char*, FocusMode> modes[] = {
        {"radar", FocusMode::radar}, {"warning", FocusMode::warning}, {"none", FocusMode::none}};
    for (const auto& [name, mode] : modes) {
      if (value(r) == name) {
        setFocus(mode);
        return done(r, true);
      }
    }
    // An unknown name is refused and leaves the focus mode as it was.
    done(r, false);
  });
}

}  // namespace hv::devserver
