/*
 * Builds the app's backend requests and turns the answers into app types. Calls that carry an
 * explicit token or a device secret are built by bearer() or anonymous() and sent by send();
 * forecast, weather, station and spotter reads go through get() or plainGet(). These helpers build
 * addresses with url() and run under a child of closed_, so close() cancels what they have in
 * flight. Failures come back as none, false, 0 or an error result, depending on the method.
 */
#include "app/data/api/api.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/data/account/refused_token.h"
#include "app/data/api/read_or_none.h"
#include "app/data/endpoints/endpoints.h"
#include "app/data/settings/life_safety.h"
#include "app/data/settings/settings.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

HvTokenHook& tokenHook() {
  static HvTokenHook hook;
  return hook;
}

// With no extra characters allowed and UTF-8 not allowed, GLib escapes all but letters, digits and
// "-._~". "a b/c" becomes "a%20b%2Fc", so a value cannot add a path step or a query member.
std::string percentEncode(std::string_view s) {
  return tk::adoptString(g_uri_escape_string(std::string(s).c_str(), nullptr, FALSE));
}

std::string idSegment(std::int64_t id) { return std::to_string(id); }

// An answer that is not JSON, or is JSON of another shape such as an array, counts as none, so
// callers can look up members without checking the type.
std::optional<nlohmann::json> jsonObjectOf(const tk::HttpResponse& r) {
  auto j = r.json();
  if (!j || !j->is_object()) return std::nullopt;
  return std::move(j.value());
}

}  // namespace

// Escaping leaves dots unchanged, and "." and ".." mean steps within a path, so both are refused
// here along with empty text.
std::optional<std::string> pathSegment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  return percentEncode(text);
}

void setHvCurrentToken(HvTokenHook hook) { tokenHook() = std::move(hook); }

// Answers none while no hook is installed, and get() then sends its request without an
// authorization header.
std::optional<std::string> hvCurrentToken() {
  const auto& hook = tokenHook();
  if (!hook) return std::nullopt;
  return hook();
}

// Keeps a whole number recognisable as a real: 40 becomes "40.0", while 40.5 and 1e+20 stay as
// formatted. The finite check keeps "inf" and "nan" from gaining a ".0".
std::string queryReal(double v) {
  std::string s = fmt::format("{}", v);
  if (std::isfinite(v) && s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string HvApi::defaultBaseAddress() { return endpoints::address(endpoints::Service::api); }

// A null clock selects the system clock for clock_, while the HTTP client options receive the
// pointer as given.
HvApi::HvApi(std::string baseAddress, tk::Clock* clock)
    : base_(std::move(baseAddress)), clock_(clock ? *clock : tk::Clock::system()), client_([clock] {
        tk::HttpClientOptions o;
        o.connectLimit = std::chrono::seconds(10);
        o.receiveLimit = std::chrono::seconds(20);
        o.clock = clock;
        return o;
      }()) {
  // Paths begin with a slash, so one at the end of the base would be doubled. This has to come
  // before the interceptor is built, because url() reads base_ and the deletion address is
  // compared with request addresses as exact text.
  if (!base_.empty() && base_.back() == '/') base_.pop_back();
  // A deletion answered 401 signs in again in the browser, which proves more than a refresh.
  client_.addInterceptor(std::make_shared<HvRenewRefusedToken>(
      [deletion = url("/auth/me/delete")](const tk::HttpRequest& r) { return r.url == deletion; }));
}

void HvApi::close() { closed_.cancel(); }

// Escapes names and values but appends the path as it is, so callers must encode the variable
// parts of a path themselves. Path "/a" with x=1 and y=2 gives "/a?x=1&y=2" after the base, and an
// empty query adds no question mark.
std::string HvApi::url(const std::string& path, const Query& query) const {
  std::string out = base_ + path;
  char sep = '?';
  for (const auto& [k, v] : query) {
    out += sep;
    out += percentEncode(k);
    out += '=';
    out += percentEncode(v);
    sep = '&';
  }
  return out;
}

// Sends the current token when there is one, and otherwise asks without it. A failed fetch and an
// answer that is not a JSON object both end as none, so the caller cannot tell them apart.
tk::Task<std::optional<nlohmann::json>> HvApi::get(std::string path, Query query, tk::CancelToken token) {
  auto request = tk::HttpRequest::get(url(path, query));
  request.header("accept", "application/json");
  if (auto bearerToken = hvCurrentToken()) request.header("authorization", "Bearer " + *bearerToken);
  // Two things can cancel the request: close(), through the parent token, and the caller's token,
  // through the callback below.
  tk::CancelToken linked = closed_.child();
  auto link = token.onCancel([linked] { linked.cancel(); });
  auto pending = client_.fetch(std::move(request), linked);
  auto result = co_await pending;
  if (!result) co_return std::nullopt;
  co_return jsonObjectOf(*result);
}

// Differs from get() in three ways: it sends no authorization, it passes the fetch error on, and
// it accepts JSON of any shape.
tk::Task<tk::Result<nlohmann::json>> HvApi::plainGet(std::string path, Query query, tk::CancelToken token) {
  auto request = tk::HttpRequest::get(url(path, query));
  request.header("accept", "application/json");
  tk::CancelToken linked = closed_.child();
  auto link = token.onCancel([linked] { linked.cancel(); });
  auto pending = client_.fetch(std::move(request), linked);
  auto result = co_await pending;
  if (!result) co_return result.error();
  auto j = result->json();
  if (j) co_return std::move(j.value());
  // A body that is not JSON is handed on as a JSON string, so callers that need an array must
  // check for one.
  co_return nlohmann::json(result->body);
}

tk::HttpRequest HvApi::bearer(tk::HttpMethod method, const std::string& path, const std::string& token) const {
  tk::HttpRequest r;
  r.method = method;
  r.url = url(path);
  r.header("authorization", "Bearer " + token);
  r.header("accept", "application/json");
  return r;
}

// The id is not put into the request here; callers place it, percent-encoded, in the path. The
// secret travels in a header, which keeps it out of the address.
tk::HttpRequest HvApi::anonymous(tk::HttpMethod method, const std::string& path, const std::string& id,
                                 const std::string& secret) const {
  tk::HttpRequest r;
  r.method = method;
  r.url = url(path);
  (void)id;
  r.header("x-device-secret", secret);
  r.header("x-requested-with", "halvane");
  r.header("accept", "application/json");
  return r;
}

// Turns a status of 500 or more into an error unless everyStatus is set. A 404 therefore reaches
// the caller as a response to judge, while a 503 arrives like a failed connection. There is no
// caller token here, so close() is what cancels these requests.
tk::Task<tk::Result<tk::HttpResponse>> HvApi::send(tk::HttpRequest request, bool everyStatus) {
  tk::CancelToken token = closed_.child();
  auto pending = client_.send(std::move(request), token);
  auto result = co_await pending;
  if (!result) co_return result.error();
  if (!everyStatus && result->status >= 500) {
    co_return tk::makeError(tk::ErrorKind::Status, fmt::format("server answered {}", result->status), result->status);
  }
  co_return std::move(result.value());
}

tk::Task<std::optional<HvPlacesPage>> HvApi::fetchPlaces(std::string token) {
  auto pending = send(bearer(tk::HttpMethod::Get, "/notifications/places", token));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Fetching places failed: {}", r.error().describe());
    co_return std::nullopt;
  }
  if (r->status != 200) co_return std::nullopt;
  auto object = jsonObjectOf(*r);
  if (!object) co_return std::nullopt;
  // Runs before the page is parsed, so this part of the answer is taken up even when the places
  // turn out unreadable.
  HvLifeSafety::adoptJson(*object, nullptr);
  auto page = HvPlacesPage::fromJson(*object);
  if (!page) tk::log::debug("Fetching places failed: the answer is unreadable");
  co_return page;
}

tk::Task<HvPlaceWrite> HvApi::createPlace(std::string token, std::string displayName, std::string label, double lat,
                                          double lon) {
  auto request = bearer(tk::HttpMethod::Post, "/notifications/places", token);
  nlohmann::ordered_json body;
  body["label"] = label;
  body["lat"] = lat;
  body["lon"] = lon;
  body["display_name"] = displayName;
  request.body = body.dump();  // members in this order
  request.contentType = "application/json";
  auto pending = send(std::move(request));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Saving a place failed: {}", r.error().describe());
    co_return HvPlaceWrite::offline();
  }
  auto object = jsonObjectOf(*r);
  if (r->status == 201) {
    // A missing or non-object body becomes an empty object, so it takes the same route as a place
    // that cannot be parsed.
    auto place = HvRemotePlace::fromJson(object.value_or(nlohmann::json::object()));
    if (!place) {
      tk::log::debug("Saving a place failed: the answer is unreadable");
      co_return HvPlaceWrite::offline();
    }
    co_return HvPlaceWrite::saved(std::move(*place));
  }
  // Answers that say nothing about the place itself (an expired token, throttling, a time-out
  // on the way) must not make the caller drop the place: they are treated as "try again later".
  if (r->status == 401 || r->status == 403 || r->status == 408 || r->status == 429) {
    tk::log::debug("Saving a place failed: answered {}", r->status);
    co_return HvPlaceWrite::offline();
  }
  // What is left is an answer below 500 about the place itself, for example a 422. The server's
  // own "detail" is shown if it is a string, otherwise this sentence is. Statuses from 500 up were
  // already turned into offline through the error from send().
  std::string detail = "Could not save that place.";
  if (object) {
    if (auto it = object->find("detail"); it != object->end() && it->is_string()) detail = it->get<std::string>();
  }
  co_return HvPlaceWrite::refused(std::move(detail));
}

tk::Task<bool> HvApi::deletePlace(std::string token, std::int64_t id) {
  auto pending = send(bearer(tk::HttpMethod::Delete, "/notifications/places/" + idSegment(id), token));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Forgetting a place failed: {}", r.error().describe());
    co_return false;
  }
  // Both statuses mean done, since a deletion may be answered with or without a body. Others, 404
  // included, answer false.
  co_return r->status == 200 || r->status == 204;
}

// Shared by the methods that change one group of a place's settings. It sends the place's label
// and coordinates along with the section, and sectionName is used just for the log.
tk::Task<bool> HvApi::updatePlace(std::string token, nlohmann::ordered_json section, HvRemotePlace place,
                                  std::string sectionName) {
  auto request = bearer(tk::HttpMethod::Patch, "/notifications/places/" + idSegment(place.id), token);
  nlohmann::ordered_json body;
  body["label"] = place.label;
  body["lat"] = place.point.latitude;
  body["lon"] = place.point.longitude;
  // Optional members are sent only when the place carries them, so an unknown value is left out of
  // the body and not written as null.
  if (place.displayName) body["display_name"] = *place.displayName;
  if (place.smsEnabled) body["sms_enabled"] = *place.smsEnabled;
  if (place.smsSignificances) body["sms_significances"] = *place.smsSignificances;
  // Copied last, so a section member replaces one of the same name set above.
  for (const auto& [k, v] : section.items()) body[k] = v;
  request.body = body.dump();
  request.contentType = "application/json";
  auto pending = send(std::move(request));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Saving {} failed: {}", sectionName, r.error().describe());
    co_return false;
  }
  co_return r->status == 200;
}

tk::Task<bool> HvApi::updatePlaceMutes(std::string token, std::vector<std::string> codes, HvRemotePlace place) {
  // The codes are filtered through the current life-safety rules before sending, so what goes out
  // may be shorter than what the caller passed.
  const auto kept = HvLifeSafety::current()->withoutLocked(codes);
  nlohmann::ordered_json section;
  // Set explicitly so that an empty list goes out as [] and can clear earlier mutes; without this
  // line the member would be missing.
  section["muted_phenomena"] = nlohmann::json::array();
  for (auto code : kept) {
    // ASCII upper-casing does not depend on the user's locale, so "tor.w" becomes "TOR.W" in any
    // language setting.
    for (auto& c : code) c = static_cast<char>(g_ascii_toupper(c));
    section["muted_phenomena"].push_back(code);
  }
  auto t = updatePlace(std::move(token), std::move(section), std::move(place), "place mutes");
  co_return co_await t;
}

tk::Task<bool> HvApi::updatePlaceSky(std::string token, HvRemotePlace place, HvSkyPrefs prefs) {
  nlohmann::ordered_json section;
  section["sky"] = prefs.toJson();
  auto t = updatePlace(std::move(token), std::move(section), std::move(place), "sunrise and sunset settings");
  co_return co_await t;
}

tk::Task<bool> HvApi::updatePlaceOutlook(std::string token, HvOutlookPrefs prefs, HvRemotePlace place) {
  nlohmann::ordered_json section;
  section["outlook"] = prefs.toJson();
  auto t = updatePlace(std::move(token), std::move(section), std::move(place), "outlook settings");
  co_return co_await t;
}

tk::Task<bool> HvApi::updatePlaceLightningRange(std::string token, std::optional<int> km, HvRemotePlace place) {
  nlohmann::ordered_json section;
  // No range is sent as an explicit null. Leaving the member out would not tell the backend that
  // the value was cleared.
  section["lightning_radius_km"] = km ? nlohmann::ordered_json(*km) : nlohmann::ordered_json(nullptr);
  auto t = updatePlace(std::move(token), std::move(section), std::move(place), "lightning range");
  co_return co_await t;
}

tk::Task<bool> HvApi::updatePlaceStormCenter(std::string token, HvRemotePlace place, std::optional<std::string> tropical,
                                             std::optional<std::string> winterImpacts) {
  // Holds just the settings that were passed, so changing one does not send a value for the other.
  // With neither, the request carries the place's own members alone.
  nlohmann::ordered_json section = nlohmann::ordered_json::object();
  if (tropical) section["tropical"] = *tropical;
  if (winterImpacts) section["winter_impacts"] = *winterImpacts;
  auto t = updatePlace(std::move(token), std::move(section), std::move(place), "Storm Center settings");
  co_return co_await t;
}

tk::Task<std::optional<HvSkyPreview>> HvApi::skyPreview(std::string token, std::int64_t id) {
  auto pending = send(bearer(tk::HttpMethod::Get, "/notifications/sky/places/" + idSegment(id) + "/preview", token));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Fetching a sky preview failed: {}", r.error().describe());
    co_return std::nullopt;
  }
  // Another status is reduced to none before parsing, so an error body is not read as a preview.
  auto object = r->status == 200 ? jsonObjectOf(*r) : std::nullopt;
  if (!object) co_return std::nullopt;
  co_return HvSkyPreview::fromJson(*object);
}

tk::Task<std::optional<HvOutlookPlaceNow>> HvApi::outlookAtPlace(std::string token, std::int64_t id) {
  auto pending = send(bearer(tk::HttpMethod::Get, "/notifications/outlook/places/" + idSegment(id), token));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Fetching the outlook at a place failed: {}", r.error().describe());
    co_return std::nullopt;
  }
  auto object = r->status == 200 ? jsonObjectOf(*r) : std::nullopt;
  if (!object) co_return std::nullopt;
  co_return HvOutlookPlaceNow::fromJson(*object);
}

tk::Task<std::optional<HvPlaceForecast>> HvApi::placeForecast(HvLatLng point) {
  // Coordinates go through queryReal, so latitude 40 is sent as "40.0". The units are read from
  // the settings at the time of the call.
  auto pending = get("/forecast", {{"lat", queryReal(point.latitude)},
                                   {"lon", queryReal(point.longitude)},
                                   {"units", std::string(queryValue(HvSettings::displayUnits))}});
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  co_return HvPlaceForecast::fromJson(*answer);
}

// None means no usable answer, while an empty list means the backend answered and has no events to
// show.
tk::Task<std::optional<std::vector<HvSkyScore>>> HvApi::skyOutlook(HvLatLng point) {
  auto pending = get("/sky/outlook", {{"lat", queryReal(point.latitude)}, {"lon", queryReal(point.longitude)}});
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  co_return readOrNone("Sky outlook", [&] {
    std::vector<HvSkyScore> events;
    // The default for a missing member is null, which differs from false, so only an explicit
    // false ends here. An answer without "available" is still searched for events.
    if (answer->value("available", nlohmann::json()) == nlohmann::json(false)) return events;
    auto it = answer->find("events");
    if (it == answer->end() || !it->is_array()) return events;
    for (const auto& e : *it) {
      // Entries that are not objects are skipped, so one odd row does not cost the others.
      if (e.is_object()) events.push_back(HvSkyScore::parse(e));
    }
    return events;
  });
}

// Answers the raw status so the caller can tell the outcomes apart. 0 stands for no usable
// response, which includes statuses of 500 and more because send() turns those into errors.
tk::Task<int> HvApi::registerAnonymousDevice(std::string deviceId, std::string deviceSecret, std::string pushToken,
                                             nlohmann::json prefs) {
  auto request = anonymous(tk::HttpMethod::Put, "/notifications/anonymous/devices/" + percentEncode(deviceId),
                           deviceId, deviceSecret);
  nlohmann::ordered_json body;
  body["fcm_token"] = pushToken;
  body["platform"] = "android";
  body["enabled"] = true;
  body["prefs"] = prefs;
  request.body = body.dump();
  request.contentType = "application/json";
  auto pending = send(std::move(request));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Anonymous device registration failed: {}", r.error().describe());
    co_return 0;
  }
  co_return r->status;
}

// The shared tail of both position reports: they differ in how the request is authorised and in
// the log prefix. The prefix is kept as a bare pointer across the wait, so it must outlive the
// call, as the string literals passed below do.
tk::Task<bool> HvApi::postPosition(tk::HttpRequest request, std::optional<HvMotion> motion, double accuracy, double lat,
                                   double lon, const char* failure) {
  nlohmann::ordered_json body;
  body["lat"] = lat;
  body["lon"] = lon;
  body["accuracy_m"] = accuracy;
  if (motion) {
    const auto members = motion->toJson();  // items() only views: keep the object alive
    // Motion members are spread over the top level of the body, beside lat and lon, and not
    // nested. Without motion they are absent.
    for (const auto& [k, v] : members.items()) body[k] = v;
  }
  request.body = body.dump();
  request.contentType = "application/json";
  auto pending = send(std::move(request));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("{}{}", failure, r.error().describe());
    co_return false;
  }
  co_return r->status == 200;
}

tk::Task<bool> HvApi::reportAnonymousPosition(std::string deviceId, std::string deviceSecret,
                                              std::optional<HvMotion> motion, double accuracy, double lat, double lon) {
  auto request = anonymous(tk::HttpMethod::Post,
                           "/notifications/anonymous/devices/" + percentEncode(deviceId) + "/position", deviceId,
                           deviceSecret);
  auto t = postPosition(std::move(request), std::move(motion), accuracy, lat, lon, "Anonymous position report failed: ");
  co_return co_await t;
}

tk::Task<bool> HvApi::reportPosition(std::string token, std::string deviceId, std::optional<HvMotion> motion,
                                     double accuracy, double lat, double lon) {
  auto request = bearer(tk::HttpMethod::Post, "/notifications/devices/" + percentEncode(deviceId) + "/position", token);
  auto t = postPosition(std::move(request), std::move(motion), accuracy, lat, lon, "Position report failed: ");
  co_return co_await t;
}

tk::Task<std::optional<int>> HvApi::level2AccountId(std::string base, std::string token) {
  // A temporary client for the other base address. It lives in this coroutine's frame, so it
  // outlasts the request awaited below.
  HvApi api(std::move(base));
  auto ask = api.accountId(std::move(token));
  const auto id = co_await ask;
  co_return id ? std::optional<int>(static_cast<int>(*id)) : std::nullopt;
}

tk::Task<std::optional<std::int64_t>> HvApi::accountId(std::string token) {
  auto pending = send(bearer(tk::HttpMethod::Get, "/account/type", token));
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Reading the account id failed: {}", r.error().describe());
    co_return std::nullopt;
  }
  if (r->status != 200) co_return std::nullopt;
  auto object = jsonObjectOf(*r);
  if (!object) co_return std::nullopt;
  auto it = object->find("id");
  // The id must be a JSON integer: 12 is accepted, while "12" and 12.0 are not. Together with the
  // check for values below 1, this means a returned id is positive.
  if (it == object->end() || !it->is_number_integer()) co_return std::nullopt;
  const std::int64_t id = it->get<std::int64_t>();
  if (id < 1) co_return std::nullopt;
  co_return id;
}

tk::Task<HvAccountDeletion> HvApi::deleteAccount(std::string token) {
  auto request = bearer(tk::HttpMethod::Post, "/auth/me/delete", token);
  request.body = R"({"confirm":"DELETE"})";
  request.contentType = "application/json";
  // Asks for every status, so an answer of 500 or more reaches fromResponse with its body and
  // headers and is not reported as offline. Offline is left for requests that got no response.
  auto pending = send(std::move(request), true);
  auto r = co_await pending;
  if (!r) {
    tk::log::debug("Deleting the account failed: {}", r.error().describe());
    co_return HvAccountDeletion{HvAccountDeletionKind::offline, std::nullopt, std::nullopt};
  }
  auto body = r->json();
  // Points into body, which stays alive in this frame until fromResponse returns. It is null when
  // the answer is not JSON.
  const nlohmann::json* bodyPtr = body ? &body.value() : nullptr;
  const auto retry = r->header("retry-after");
  co_return HvAccountDeletion::fromResponse(r->status, bodyPtr,
                                            retry ? std::optional<std::string_view>(*retry) : std::nullopt);
}


// Lightning, spotters on the map, stations and current conditions.

namespace {

// Writes west, south, east, north with a fixed number of decimals. With 3, a box from -97.5, 35 to
// -97, 35.25 becomes "-97.500,35.000,-97.000,35.250".
std::string bboxText(GeoBounds b, int decimals) {
  return fmt::format("{:.{}f},{:.{}f},{:.{}f},{:.{}f}", b.west, decimals, b.south, decimals, b.east, decimals, b.north,
                     decimals);
}

// Limits each edge separately, so a view that reaches past the date line is cut there and not
// wrapped: west -190 becomes -180.
GeoBounds clampedToEarth(GeoBounds b) {
  return {std::clamp(b.west, -180.0, 180.0), std::clamp(b.south, -90.0, 90.0), std::clamp(b.east, -180.0, 180.0),
          std::clamp(b.north, -90.0, 90.0)};
}

}  // namespace

tk::Task<std::optional<FlashHistory>> HvApi::recentFlashes(GeoBounds box, int minutes) {
  // Read from the text: a full reply is tens of thousands of rows, and a document of them would cost
  // most of the read.
  auto pending = rawGet("/lightning/flashes",
                        {{"bbox", bboxText(box, 3)}, {"minutes", std::to_string(minutes)}, {"limit", "30000"}}, {},
                        tk::HttpClientOptions{}.maxBodyBytes, true);
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  // The time is read after the answer has arrived, so the wait for the reply is not counted as
  // part of the history.
  co_return FlashHistory::fromText(answer->body, clock_.now());
}

tk::Task<tk::Result<std::optional<HvConditions>>> HvApi::conditionsAt(HvLatLng point, tk::CancelToken token) {
  auto pending = get("/weather",
                     {{"lat", queryReal(point.latitude)},
                      {"lon", queryReal(point.longitude)},
                      {"hours", "1"},
                      {"days", "1"},
                      {"units", std::string(queryValue(HvSettings::displayUnits))}},
                     token);
  auto answer = co_await pending;
  // No answer is a success that holds nothing, which keeps it apart from an error made while
  // reading an answer that did arrive.
  if (!answer) co_return std::optional<HvConditions>{};
  co_return readOrError("Current conditions", [&] { return HvConditions::fromWeather(*answer); });
}

tk::Task<tk::Result<std::optional<HvStationsPage>>> HvApi::stations(GeoBounds box, tk::CancelToken token,
                                                                   std::string detail, int limit,
                                                                   std::optional<std::string> sources,
                                                                   bool reportsSea) {
  Query query{{"bbox", bboxText(box, 4)},
              {"units", std::string(queryValue(HvSettings::displayUnits))},
              {"limit", std::to_string(limit)},
              {"detail", detail}};
  // Optional filters are added only when asked for; reports_sea is left out and not sent as false.
  if (sources) query.emplace_back("sources", *sources);
  if (reportsSea) query.emplace_back("reports_sea", "true");
  auto pending = get("/stations", std::move(query), token);
  auto answer = co_await pending;
  if (!answer) co_return std::optional<HvStationsPage>{};
  co_return readOrError("Stations", [&] { return std::optional(HvStationsPage::fromJson(*answer)); });
}

tk::Task<tk::Result<std::optional<std::vector<HvSpotterReport>>>> HvApi::spotterReports(GeoBounds box,
                                                                                       tk::CancelToken token) {
  auto pending = plainGet("/spotter/reports", {{"hours", "2"}, {"bbox", bboxText(clampedToEarth(box), 4)}}, token);
  auto answer = co_await pending;
  // A failed request and an answer that is not an array, such as the string plainGet makes of
  // plain text, both end as a success holding nothing.
  if (!answer || !answer->is_array()) co_return std::optional<std::vector<HvSpotterReport>>{};
  co_return readOrError("Spotter reports", [&] {
    std::vector<HvSpotterReport> out;
    for (const auto& e : *answer) {
      if (!e.is_object()) continue;
      // A report that cannot be parsed is dropped and the rest are kept, so the list may be
      // shorter than the answer.
      if (auto r = HvSpotterReport::fromJson(e)) out.push_back(std::move(*r));
    }
    return std::optional(std::move(out));
  });
}

// Unlike spotterReports, this has no error result: a failed request and an answer that is not an
// array both end as none.
tk::Task<std::optional<std::vector<HvSpotterPosition>>> HvApi::spotterPositions(GeoBounds box, tk::CancelToken token) {
  auto pending = plainGet("/spotter/positions", {{"bbox", bboxText(clampedToEarth(box), 4)}}, token);
  auto answer = co_await pending;
  if (!answer || !answer->is_array()) co_return std::nullopt;
  // Looked up once for the whole list and given to each row's parser.
  const std::string photoOrigin = endpoints::address(endpoints::Service::photo);
  std::vector<HvSpotterPosition> out;
  for (const auto& e : *answer) {
    if (auto p = HvSpotterPosition::fromJson(e, photoOrigin)) out.push_back(std::move(*p));
  }
  co_return out;
}

}  // namespace hv
