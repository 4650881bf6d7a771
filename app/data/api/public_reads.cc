// The public weather reads of the backend client: alerts, storms, outlooks, storm reports and the
// place search.
#include <glib.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/data/api/api.h"
#include "app/data/api/read_or_none.h"
#include "app/models/json_read.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

namespace hv {

namespace {

using nlohmann::json;

// Keeps four decimals even on whole numbers, so 38 becomes "38.0000", where queryReal gives
// "38.0".
std::string fixed4(double v) { return fmt::format("{:.4f}", v); }

// One comma-joined value in the order west, south, east, north. The box is taken by value, so
// fitting it to the world leaves the caller's box as it was.
std::string bbox4(GeoBounds b) {
  b = boundsWithinWorld(b);
  return fixed4(b.west) + "," + fixed4(b.south) + "," + fixed4(b.east) + "," + fixed4(b.north);
}

// A clamped edge names its limit as a whole number (-180); the others keep their plain form.
std::string edge(double v, double lo, double hi) {
  // With limits -180 and 180, -190.5 gives "-180", but -180 itself is not below the limit and goes
  // through queryReal as "-180.0". NaN fails both comparisons and also reaches queryReal.
  if (v < lo) return fmt::format("{}", static_cast<int>(lo));
  if (v > hi) return fmt::format("{}", static_cast<int>(hi));
  return queryReal(v);
}

// Expects an array: the callers check that first. Elements that are not objects are skipped, but
// an exception from the reader is not caught here. It ends the whole list, so callers run this
// inside readOrNone or readOrError.
template <typename T, typename Read>
std::vector<T> objectsOf(const json& array, Read read) {
  std::vector<T> out;
  for (const auto& e : array) {
    if (!e.is_object()) continue;
    // Chosen at compile time by the reader's return type. A reader giving an optional can drop a
    // single element by returning none, while one giving a plain T has each result kept.
    if constexpr (std::is_same_v<decltype(read(e)), std::optional<T>>) {
      if (auto v = read(e)) out.push_back(std::move(*v));
    } else {
      out.push_back(read(e));
    }
  }
  return out;
}

// Shared by the two box queries. A reply without a "features" array is none, a failure, while an
// empty array gives an empty list, meaning no alerts.
std::optional<std::vector<HvAlert>> featuresOf(const json& answer) {
  auto it = answer.find("features");
  if (it == answer.end() || !it->is_array()) return std::nullopt;
  return readOrNone("Alerts", [&] { return objectsOf<HvAlert>(*it, [](const json& f) { return HvAlert::fromFeature(f); }); });
}

}  // namespace

tk::Task<std::optional<std::vector<HvAlert>>> HvApi::alertsAt(HvLatLng point, tk::CancelToken token) {
  // The reply is a bare array. get() yields only JSON objects, so this has to be a plain read,
  // which also sends no credentials.
  auto pending = plainGet("/alerts/at", {{"lat", queryReal(point.latitude)}, {"lon", queryReal(point.longitude)}}, token);
  auto answer = co_await pending;
  if (!answer || !answer->is_array()) co_return std::nullopt;
  std::vector<HvAlert> out;
  for (const auto& element : *answer) {
    if (!element.is_object()) continue;
    try {
      // The warned area rides along when the backend sends it: the full alert draws it.
      auto geometry = element.find("geometry");
      // The reader gets a pointer into the element, which stays valid for this call. Null means
      // the key is absent; a "geometry" that is JSON null still arrives as a pointer to that null
      // value.
      out.push_back(HvAlert::fromProperties(element, geometry == element.end() ? nullptr : &*geometry));
    } catch (const std::exception& e) {
      // The whole answer fails: a list without the alert would say that it has ended.
      tk::reportFailure("Alerts at a place", std::string("an alert could not be read: ") + e.what());
      co_return std::nullopt;
    }
  }
  co_return out;
}

tk::Task<std::optional<std::vector<HvAlert>>> HvApi::alertsInBounds(GeoBounds b, tk::CancelToken token) {
  auto pending = get("/alerts/in-bounds",
                     {{"west", queryReal(b.west)}, {"south", queryReal(b.south)}, {"east", queryReal(b.east)},
                      {"north", queryReal(b.north)}},
                     token);
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  co_return featuresOf(*answer);
}

tk::Task<std::optional<std::vector<HvAlert>>> HvApi::alertsEndedInBounds(GeoBounds b, tk::CancelToken token) {
  // Each edge is clamped on its own here, whereas alertsInBounds sends the box exactly as given.
  auto pending = get("/alerts/ended-in-bounds",
                     {{"west", edge(b.west, -180, 180)},
                      {"south", edge(b.south, -90, 90)},
                      {"east", edge(b.east, -180, 180)},
                      {"north", edge(b.north, -90, 90)},
                      {"minutes", "70"}},
                     token);
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  co_return featuresOf(*answer);
}

tk::Task<std::optional<HvAlert>> HvApi::alert(std::string id) {
  // An id from a notification must not steer the request (with the user's token) elsewhere.
  const auto segment = pathSegment(id);
  if (!segment) co_return std::nullopt;
  auto pending = get("/alerts/" + *segment);
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  co_return readOrNone("Alert", [&] {
    // Two reply shapes are accepted: a feature with its own "properties", or the bare properties
    // object. The bare one is wrapped below so that a single reader serves both.
    if (answer->contains("properties")) return HvAlert::fromFeature(*answer);
    // The id is copied up to the feature level as whatever JSON type it has, and becomes null when
    // the reply has none.
    json feature = {{"id", answer->value("id", json())}, {"properties", *answer}};
    return HvAlert::fromFeature(feature);
  });
}

tk::Task<std::optional<std::int64_t>> HvApi::activeAlertCount() {
  auto pending = get("/stats/summary");
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  auto alerts = answer->find("alerts");
  if (alerts == answer->end() || !alerts->is_object()) co_return std::nullopt;
  auto active = alerts->find("active");
  // No readOrNone surrounds this method, so the type checks must come before the conversion:
  // get<double> on a string would throw out of the task.
  if (active == alerts->end() || !active->is_number()) co_return std::nullopt;
  // Reading as a double accepts both 12 and 12.0 from the server.
  co_return jsonread::truncated(active->get<double>());
}

tk::Task<std::optional<HvFocus>> HvApi::focus() {
  auto pending = get("/alerts/focus", {{"limit", "25"}, {"strategy", "auto"}});
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  auto f = answer->find("focus");
  // A reply whose "focus" is missing or null gives none, so callers cannot tell it from a failed
  // request.
  if (f == answer->end() || !f->is_object()) co_return std::nullopt;
  co_return readOrNone("Map focus", [&] { return HvFocus::fromJson(*f); });
}

tk::Task<tk::Result<std::optional<HvStormScan>>> HvApi::storms(GeoBounds b, int lead, tk::CancelToken token) {
  auto pending = get("/storms/active/geojson",
                     {{"west", fixed4(b.west)},
                      {"south", fixed4(b.south)},
                      {"east", fixed4(b.east)},
                      {"north", fixed4(b.north)},
                      {"lead", std::to_string(lead)},
                      {"couplet_lead", "20"},
                      {"track_minutes", "60"},
                      {"detail_min_prob_tor", "10"}},
                     token);
  auto answer = co_await pending;
  // A successful Result holding an empty optional means no reply. The error state is left to the
  // reader below, and callers must test both levels.
  if (!answer) co_return std::optional<HvStormScan>{};
  co_return readOrError("Storm scan", [&] { return std::optional(HvStormScan::fromJson(*answer)); });
}

tk::Task<std::optional<std::vector<HvStormHistoryPoint>>> HvApi::stormHistory(std::int64_t stormId,
                                                                               tk::CancelToken token) {
  // The id comes from the feed: one encoded segment, so it can never name another path.
  const auto segment = pathSegment(std::to_string(stormId));
  if (!segment) co_return std::nullopt;
  auto pending = get("/storms/" + *segment + "/track", {{"minutes", "60"}}, token);
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  auto points = answer->find("points");
  // Unlike a failed request, a reply without a "points" array counts as a storm with an empty
  // track.
  if (points == answer->end() || !points->is_array()) co_return std::vector<HvStormHistoryPoint>{};
  co_return readOrNone("Storm track", [&] {
    return objectsOf<HvStormHistoryPoint>(*points, [](const json& p) { return HvStormHistoryPoint::fromJson(p); });
  });
}

tk::Task<tk::Result<std::optional<std::vector<HvOutlookSummary>>>> HvApi::outlooks(tk::CancelToken token) {
  using Catalog = std::optional<std::vector<HvOutlookSummary>>;
  auto pending = get("/outlooks", {}, token);
  auto answer = co_await pending;
  if (!answer) co_return Catalog{};
  auto list = answer->find("outlooks");
  // An answered request without a list is an empty catalog, kept apart from the empty optional
  // above, which means no reply.
  if (list == answer->end() || !list->is_array()) co_return Catalog{std::vector<HvOutlookSummary>{}};
  co_return readOrError("Outlook catalog", [&] {
    return Catalog{objectsOf<HvOutlookSummary>(*list, [](const json& o) { return HvOutlookSummary::fromJson(o); })};
  });
}

tk::Task<tk::Result<std::optional<HvOutlook>>> HvApi::outlook(std::string product, tk::CancelToken token) {
  const auto segment = pathSegment(product);
  // A product that cannot form a path segment is reported like no reply, without sending a
  // request.
  if (!segment) co_return std::optional<HvOutlook>{};
  auto pending = get("/outlooks/" + *segment + "/geojson", {}, token);
  auto answer = co_await pending;
  if (!answer) co_return std::optional<HvOutlook>{};
  co_return readOrError("Outlook", [&] { return std::optional(HvOutlook::fromJson(*answer)); });
}

tk::Task<tk::Result<std::optional<std::vector<HvLsrReport>>>> HvApi::lsrReports(GeoBounds b, int hours,
                                                                                 tk::CancelToken token) {
  using Reports = std::optional<std::vector<HvLsrReport>>;
  auto pending = plainGet("/lsr/reports", {{"hours", std::to_string(hours)}, {"bbox", bbox4(b)}}, token);
  auto answer = co_await pending;
  // A reply that is not an array counts as no reply. Only a failure while reading the elements
  // becomes an error value.
  if (!answer || !answer->is_array()) co_return Reports{};
  co_return readOrError("Storm reports", [&] {
    return Reports{objectsOf<HvLsrReport>(*answer, [](const json& r) { return HvLsrReport::fromJson(r); })};
  });
}

std::size_t searchTextLength(const std::string& s) {
  auto b = std::find_if_not(s.begin(), s.end(), [](char c) { return g_ascii_isspace(c); });
  // base() turns the reverse position into a forward one just past the last character that is not
  // white space.
  auto e = std::find_if_not(s.rbegin(), s.rend(), [](char c) { return g_ascii_isspace(c); }).base();
  // For empty or all-blank text the first search stops at the end and the second at the beginning.
  // Returning here also keeps &*b below from dereferencing the end.
  if (b >= e) return 0;
  // Counts UTF-8 characters within the trimmed bytes: " Köln " gives 4, although the trimmed text
  // takes 5 bytes.
  return std::size_t(g_utf8_strlen(&*b, e - b));
}

tk::Task<std::optional<std::vector<HvLocation>>> HvApi::searchLocations(std::string text, tk::CancelToken token) {
  // Also true for empty text. Blank input is answered with an empty list and no request. The
  // two-character minimum is not enforced here, and the text is sent untrimmed.
  if (std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isspace(c); })) {
    co_return std::vector<HvLocation>{};
  }
  auto pending = get("/locations/search", {{"q", text}, {"limit", "8"}}, token);
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  auto results = answer->find("results");
  // Here a missing "results" array is a failure, so an empty list means blank input or a search
  // that yielded no places.
  if (results == answer->end() || !results->is_array()) co_return std::nullopt;
  co_return readOrNone("Place search", [&] {
    return objectsOf<HvLocation>(*results, [](const json& l) { return HvLocation::fromJson(l); });
  });
}

}  // namespace hv
