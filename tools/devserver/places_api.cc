/*
 * Answers place requests from JSON objects held in memory, one list per account. The constructor
 * registers the fixed routes and seeds one account; a place made later, by request or by seeding,
 * gets its own routes through the same helper. A handler takes the account from the bearer token,
 * looks the id up in that account's list, then reads, changes or removes the stored object. Staged
 * refusals are set from outside and used up by the creations or changes that follow. Outlook
 * answers come from testing the place's point against the served products' polygons.
 */
#include "tools/devserver/places_api.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "tools/devserver/devices.h"
#include "tools/devserver/product_common.h"
#include "tools/devserver/public_reads.h"

namespace hv::devserver {

namespace {

using nlohmann::json;

// One point inside each real tornado-warning polygon of the alert data, so the seeded account
// watches places that a replayed warning covers.
// TOROAX_0 (Omaha office): LAT...LON 4100 9578 4105 9585 4151 9568 4150 9541.
constexpr double kOmahaWarningLat = 41.265, kOmahaWarningLon = -95.68;
// TORE_TOR (Des Moines office): LAT...LON 4206 9336 4224 9336 4229 9279 4195 9278.
constexpr double kDesMoinesWarningLat = 42.135, kDesMoinesWarningLon = -93.07;
constexpr int kSeededAccount = 4242;

// A box around the contiguous United States, where the sky scores and outlooks are offered.
bool inLower48(double lat, double lon) { return lat >= 24 && lat <= 50 && lon >= -125 && lon <= -66; }

json placeObject(int id, const std::string& label, double lat, double lon, const std::string& displayName) {
  return {{"id", id},
          {"label", label},
          {"lat", lat},
          {"lon", lon},
          {"display_name", displayName},
          {"muted_phenomena", json::array()},
          {"sms_enabled", false},
          {"sms_significances", json::array()},
          {"sky", json::object()},
          {"outlook", json::object()},
          {"tropical", "off"},
          {"winter_impacts", "off"},
          {"lightning_radius_km", nullptr}};
}

// Ray casting on [lon, lat] rings; a point on an edge may fall either way.
bool inRing(double lat, double lon, const json& ring) {
  // A closed ring repeats its first point at the end, so even a triangle has four entries;
  // anything shorter contains nothing.
  if (!ring.is_array() || ring.size() < 4) return false;
  bool inside = false;
  // j trails i and starts at the last point, so the edge that joins the end to the start is tested
  // too.
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const auto& a = ring[i];
    const auto& b = ring[j];
    if (!a.is_array() || !b.is_array() || a.size() < 2 || b.size() < 2) return false;
    const double x1 = a[0], y1 = a[1], x2 = b[0], y2 = b[1];
    // An edge counts when exactly one end lies above lat, which skips horizontal edges and keeps
    // y2 - y1 from being zero. The rest asks whether the crossing lies east of the point: from
    // [-96, 41] to [-95, 42] at lat 41.5 it is at -95.5, so lon -95.7 flips inside and lon -95.2
    // does not.
    if ((y1 > lat) != (y2 > lat) && lon < (x2 - x1) * (lat - y1) / (y2 - y1) + x1) inside = !inside;
  }
  return inside;
}

// The first ring is the exterior and the others are holes: a point in a hole is outside the
// polygon.
bool inPolygon(double lat, double lon, const json& rings) {
  if (!rings.is_array() || rings.empty() || !inRing(lat, lon, rings[0])) return false;
  for (std::size_t i = 1; i < rings.size(); ++i) {
    if (inRing(lat, lon, rings[i])) return false;
  }
  return true;
}

bool inGeometry(double lat, double lon, const json& geometry) {
  if (!geometry.is_object()) return false;
  const auto type = geometry.value("type", "");
  const auto& coords = geometry.value("coordinates", json::array());
  if (type == "Polygon") return inPolygon(lat, lon, coords);
  if (type != "MultiPolygon") return false;
  return std::any_of(coords.begin(), coords.end(), [&](const json& p) { return inPolygon(lat, lon, p); });
}

// The product at a point: the highest-ranked area around it, and whether a hatched area is.
// Probability levels are percentages ("5%"), as the products carry them.
json outlookAt(const OutlookProduct& product, double lat, double lon) {
  json level = nullptr;
  // Below zero, so that an area of rank 0, which is also what a missing rank reads as, can still
  // set the level.
  int rank = -1;
  bool significant = false;
  for (const auto& f : product.features) {
    const auto& pr = f.value("properties", json::object());
    if (!inGeometry(lat, lon, f.value("geometry", json()))) continue;
    // A hatched area only sets the flag and never competes for the level, whatever its rank.
    if (pr.value("significant", false)) {
      significant = true;
      continue;
    }
    const int r = pr.value("rank", 0);
    // Of areas with equal rank the first one stays. An area without a text level is passed over
    // before it can raise the rank.
    if (r <= rank || !pr.contains("level") || !pr["level"].is_string()) continue;
    rank = r;
    level = pr["level"];
  }
  // Hatching is reported only together with a level: inside a "5%" area and a hatched one the
  // answer is "5%" and true, inside the hatched one alone it is null and false.
  return {{"product", product.product},
          {"day", product.day},
          {"hazard", product.hazard},
          {"level", level},
          {"significant", significant && !level.is_null()}};
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

PlacesApi::PlacesApi(Origin& api, AccountState& accounts, tk::Clock& clock)
    : api_(api), accounts_(accounts), clock_(clock) {
  // The handlers capture this, so the object must outlive the routes it registers.
  api_.onPrefix("/notifications/devices/", [this](const Request& r) { devicePosition(r, false); });
  api_.on("/notifications/places", [this](const Request& r) {
    if (r.method == "GET") {
      list(r);
    } else if (r.method == "POST") {
      create(r);
    } else {
      reply(r.msg, 405, "");
    }
  });
  // Ids count up from 5001, so these three places get 5001, 5002 and 5003 in this order;
  // reordering them changes which id belongs to which place.
  seed(kSeededAccount, "Chicago", 41.8781, -87.6298);
  seed(kSeededAccount, "Omaha tornado warning", kOmahaWarningLat, kOmahaWarningLon);
  seed(kSeededAccount, "Des Moines tornado warning", kDesMoinesWarningLat, kDesMoinesWarningLon);
}


std::vector<json> PlacesApi::places(int account) const {
  auto it = byAccount_.find(account);
  return it == byAccount_.end() ? std::vector<json>{} : it->second;
}

// Unlike create, this does not look for duplicates, and the label also serves as the display name.
int PlacesApi::seed(int account, const std::string& label, double lat, double lon) {
  const int id = nextId_++;
  byAccount_[account].push_back(placeObject(id, label, lat, lon, label));
  routesFor(id);
  return id;
}

// -- Places screens.
int PlacesApi::seedChicago(int account) {
  json* place = nullptr;
  for (auto& p : byAccount_[account]) {
    if (p["label"] == "Chicago") place = &p;
  }
  // Seeding appends to the vector and may move its elements, so the pointer is looked up
  // afterwards by the new id.
  if (!place) place = find(account, seed(account, "Chicago", 41.8781, -87.6298));
  (*place)["sky"] = {{"sunrise", true}, {"sunset", false}, {"min_score", 74}, {"push", true}, {"email", false}, {"product", "colour"}};
  (*place)["outlook"] = {{"days", json::array({1, 2})}, {"min_level", "SLGT"}, {"tornado_min", 7}, {"hail_min", nullptr},
                         {"wind_min", nullptr}, {"push", true}, {"email", false}};
  (*place)["lightning_radius_km"] = 100;
  (*place)["tropical"] = "alert";
  (*place)["winter_impacts"] = "silent";
  return (*place)["id"].get<int>();
}

// The routes of the id stay registered, and a later request to them gets 404 because find no
// longer sees the place. Ids are not handed out again, so an old route cannot reach a newer place.
void PlacesApi::drop(int account, int id) {
  std::erase_if(byAccount_[account], [&](const json& p) { return p["id"] == id; });
}

// Must run once for each new id, or the place is listed but cannot be changed or previewed. The
// account is not captured: each request brings its own, so another account's token gets 404 for
// this id.
void PlacesApi::routesFor(int id) {
  const std::string n = std::to_string(id);
  api_.on("/notifications/places/" + n, [this, id](const Request& r) { one(r, id); });
  api_.on("/notifications/sky/places/" + n + "/preview", [this, id](const Request& r) { preview(r, id); });
  api_.on("/notifications/outlook/places/" + n, [this, id](const Request& r) { outlook(r, id); });
}

// The pointer leads into the account's vector and is good only until a place is added to or
// removed from that account.
json* PlacesApi::find(int account, int id) {
  for (auto& p : byAccount_[account]) {
    if (p["id"] == id) return &p;
  }
  return nullptr;
}

void PlacesApi::list(const Request& r) {
  auto account = requireBearer(r, accounts_);
  if (!account) return;
  json answer{{"places", places(*account)},
              {"life_safety",
               // The application's built-in set.
               {{"phenomena", json::array({"TO", "SV", "FF", "EW", "HU", "SS", "TS", "SQ", "DS"})},
                {"events", json::array()},
                {"significance", "W"},
                {"emergencies", true},
                {"reason", "Life-safety warnings are always on"}}}};
  reply(r.msg, 200, answer.dump());
}

void PlacesApi::create(const Request& r) {
  auto account = requireBearer(r, accounts_);
  if (!account) return;
  // Staged failures come before the body is read, so even a malformed request uses one up, and
  // nothing is stored.
  if (failCreateCount_ > 0) {
    --failCreateCount_;
    // A staged 201 says the place was made but cannot be read.
    reply(r.msg, failCreateStatus_, failCreateStatus_ == 201 ? R"({"id":"staged"})" : R"({"detail":"Staged failure"})");
    return;
  }
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and ends
  // in the 422 below.
  auto body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("label") || !body["label"].is_string() || !body.contains("lat") ||
      !body["lat"].is_number() || !body.contains("lon") || !body["lon"].is_number()) {
    reply(r.msg, 422, R"({"detail":"A place needs a label and a position."})");
    return;
  }
  const std::string label = body["label"];
  const double lat = body["lat"], lon = body["lon"];
  for (const auto& p : byAccount_[*account]) {
    // A duplicate has the same label in any letter case and lies within 1e-6 degrees on both axes,
    // about 0.1 m. "omaha" at 41.2650005 clashes with "Omaha" at 41.265 when the longitudes match;
    // the same label in another city does not.
    if (lower(p["label"]) == lower(label) && std::abs(double(p["lat"]) - lat) < 1e-6 &&
        std::abs(double(p["lon"]) - lon) < 1e-6) {
      reply(r.msg, 409, json{{"detail", "You already have " + label + " on your account."}}.dump());
      return;
    }
  }
  const int id = nextId_++;
  auto place = placeObject(id, label, lat, lon, body.value("display_name", label));
  byAccount_[*account].push_back(place);
  routesFor(id);
  reply(r.msg, 201, place.dump());
}

void PlacesApi::one(const Request& r, int id) {
  auto account = requireBearer(r, accounts_);
  if (!account) return;
  json* place = find(*account, id);
  if (!place) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  if (r.method == "DELETE") {
    // This erases the element that place points to, so place must not be used after it.
    drop(*account, id);
    reply(r.msg, 204, "");
    return;
  }
  if (r.method != "PATCH") {
    reply(r.msg, 405, "");
    return;
  }
  auto body = json::parse(r.body, nullptr, false);
  if (!body.is_object()) {
    reply(r.msg, 422, R"({"detail":"Not JSON"})");
    return;
  }
  // Recorded before the staged refusals, so lastChange also shows a change that was refused.
  lastChange_ = body;
  // Pausing the message keeps its refusal from going out until a later change is stored and
  // unpauses it. The exchange resets the status, so one call of holdNextChange holds one change; a
  // hold also goes ahead of the counted failures below.
  if (holdStatus_ != 0) {
    held_ = r.msg;
    soup_server_message_pause(r.msg);
    reply(r.msg, std::exchange(holdStatus_, 0), R"({"detail":"Refused"})");
    return;
  }
  if (failCount_ > 0) {
    --failCount_;
    reply(r.msg, failStatus_, R"({"detail":"Refused"})");
    return;
  }
  // Top-level keys are replaced whole, not merged: a body of {"sky": {"push": false}} leaves a sky
  // group with push alone. A client must send the complete group.
  for (const auto& [k, v] : body.items()) (*place)[k] = v;
  reply(r.msg, 200, place->dump());
  // Released after the new change has been stored and answered, which makes the refusal the late
  // one. Clearing the pointer keeps the message from being unpaused twice.
  if (held_) soup_server_message_unpause(std::exchange(held_, nullptr));
}

void PlacesApi::preview(const Request& r, int id) {
  auto account = requireBearer(r, accounts_);
  if (!account) return;
  if (!find(*account, id)) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  const json& place = *find(*account, id);
  const double lat = place["lat"], lon = place["lon"];
  // A place outside the box still gets 200, with available false and no events, so that it differs
  // from an unknown id.
  const bool offered = inLower48(lat, lon);
  reply(r.msg, 200,
        json{{"available", offered}, {"events", offered ? skyEventsAt(lat, lon, clock_.now()) : json::array()}}.dump());
}

void PlacesApi::outlook(const Request& r, int id) {
  auto account = requireBearer(r, accounts_);
  if (!account) return;
  if (!find(*account, id)) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  const json& place = *find(*account, id);
  json products = json::array();
  // The convective outlooks cover the contiguous United States only.
  if (outlooks_ && inLower48(place["lat"], place["lon"])) {
    // Each product adds an entry even where no area covers the point, with a null level. So
    // available says that outlooks are offered here, not that there is a risk.
    for (const auto& o : *outlooks_) products.push_back(outlookAt(o, place["lat"], place["lon"]));
  }
  reply(r.msg, 200, json{{"available", !products.empty()}, {"products", products}}.dump());
}

void PlacesApi::devicePosition(const Request& r, bool anonymous) {
  // ".../devices/<id>/position": the id is one segment of letters, digits and dashes, nothing else.
  const std::string prefix = anonymous ? "/notifications/anonymous/devices/" : "/notifications/devices/";
  const std::string suffix = "/position";
  // The path must start with the prefix chosen by the flag, as only its length is cut off.
  // "/notifications/devices/ab-1/position" leaves "ab-1/position", and taking off the 9 characters
  // of the suffix gives "ab-1".
  const std::string rest = r.path.substr(prefix.size());
  const bool shaped = rest.size() > suffix.size() && rest.ends_with(suffix);
  const std::string deviceId = shaped ? rest.substr(0, rest.size() - suffix.size()) : std::string();
  if (!isDeviceId(deviceId)) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  if (!anonymous && !requireBearer(r, accounts_)) return;
  // A body that does not parse is kept as a discarded value and still answered with 200, so a
  // reader of positions must check it.
  positions_.push_back({deviceId, anonymous, json::parse(r.body, nullptr, false)});
  reply(r.msg, 200, "{}");
}

}  // namespace hv::devserver
