/*
 * Registers anonymous devices over PUT and lists them on the control origin. A request passes the
 * path checks in the constructor's handler, then the secret and body checks in put(), and only
 * then changes devices_, so a refused request leaves the map as it was. The map is held in memory,
 * keyed by device id, and claim() writes to it directly.
 */
#include "tools/devserver/devices.h"

#include <glib.h>

#include <algorithm>

namespace hv::devserver {

namespace {

constexpr std::string_view kPrefix = "/notifications/anonymous/devices/";
constexpr std::string_view kPosition = "/position";

using nlohmann::json;

// What is wrong with a registration body, or nothing.
std::optional<std::string> bodyFault(const json& b) {
  // A body that does not parse arrives here as a discarded value, which is not an object, so it
  // ends at this check too.
  if (!b.is_object()) return "body must be a JSON object";
  if (!b.contains("fcm_token") || !b["fcm_token"].is_string() || b["fcm_token"].get<std::string>().empty())
    return "fcm_token: a non-empty string is required";
  if (!b.contains("platform") || b["platform"] != "android") return "platform: must be \"android\"";
  if (!b.contains("enabled") || b["enabled"] != true) return "enabled: must be true";
  if (!b.contains("prefs") || !b["prefs"].is_object()) return "prefs: an object is required";
  return std::nullopt;
}

}  // namespace

bool isDeviceId(std::string_view id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](char c) { return g_ascii_isalnum(c) || c == '-'; });
}

AnonymousDevices::AnonymousDevices(Origin& api, Origin& control, Handler positions) {
  api.onPrefix(std::string(kPrefix), [this, positions = std::move(positions)](const Request& r) {
    const std::string_view rest = std::string_view(r.path).substr(kPrefix.size());
    // Tested before the id, because the slash in "ab-1/position" would fail isDeviceId and answer
    // 404.
    if (rest.ends_with(kPosition)) return positions(r);
    if (!isDeviceId(rest)) return reply(r.msg, 404, R"({"detail":"Not Found"})");
    if (r.method != "PUT") return reply(r.msg, 405, "");
    put(r, std::string(rest));
  });
  control.on("/devices/anonymous", [this](const Request& r) {
    json out = json::object();
    for (const auto& [id, d] : devices_) {
      out[id] = {{"fcm_token", d.pushToken}, {"prefs", d.prefs}, {"registrations", d.registrations}};
    }
    reply(r.msg, 200, out.dump());
  });
}

// The pointer goes into the map, so a later put() or claim() for the same id shows through it.
const AnonymousDevice* AnonymousDevices::device(const std::string& id) const {
  auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : &it->second;
}

// A new id starts with registrations at 0, so the first valid PUT with this secret still answers
// 201, and one with another secret 403.
void AnonymousDevices::claim(const std::string& id, const std::string& secret) { devices_[id].secret = secret; }

void AnonymousDevices::put(const Request& r, const std::string& id) {
  const char* header = soup_message_headers_get_one(soup_server_message_get_request_headers(r.msg), "x-device-secret");
  const std::string secret = header ? header : "";
  auto known = devices_.find(id);
  // An id not in the map yet accepts any non-empty secret and is bound to it below.
  if (secret.empty() || (known != devices_.end() && known->second.secret != secret)) {
    return reply(r.msg, 403, R"({"detail":"unknown device secret"})");
  }
  const json body = json::parse(r.body, nullptr, false);
  if (auto fault = bodyFault(body)) return reply(r.msg, 422, json{{"detail", *fault}}.dump());
  // Has to be worked out before the count goes up below.
  const bool first = known == devices_.end() || known->second.registrations == 0;
  AnonymousDevice& d = devices_[id];
  d.secret = secret;
  d.pushToken = body["fcm_token"];
  d.prefs = body["prefs"];
  ++d.registrations;
  reply(r.msg, first ? 201 : 200, json{{"device_id", id}}.dump());
}

}  // namespace hv::devserver
