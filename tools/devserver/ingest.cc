#include "tools/devserver/ingest.h"

#include <nlohmann/json.hpp>

namespace hv::devserver {

namespace {

// The sentry_key of an X-Sentry-Auth header ("Sentry sentry_key=…, sentry_version=7").
std::string keyOf(const char* header) {
  if (header == nullptr) return {};
  const std::string h(header);
  const auto at = h.find("sentry_key=");
  if (at == std::string::npos) return {};
  const auto start = at + 11;
  return h.substr(start, h.find_first_of(", ", start) - start);
}

}  // namespace

Ingest::Ingest(Origin& ingest, Origin& control, std::string key, std::string project)
    : key_(std::move(key)), project_(std::move(project)) {
  ingest.on("/api/" + project_ + "/envelope/", [this](const Request& r) {
    if (r.method != "POST") return reply(r.msg, 405, "");
    std::string key = keyOf(soup_message_headers_get_one(soup_server_message_get_request_headers(r.msg), "X-Sentry-Auth"));
    if (key.empty() && r.query.count("sentry_key")) key = r.query.at("sentry_key");
    if (key != key_) {
      ++refused_;
      return reply(r.msg, 403, R"({"detail":"bad sentry key"})");
    }
    envelopes_.push_back(r.body);
    const auto header = nlohmann::json::parse(r.body.substr(0, r.body.find('\n')), nullptr, false);
    nlohmann::json answer = {{"id", header.is_object() && header.contains("event_id") ? header["event_id"] : nullptr}};
    reply(r.msg, 200, answer.dump());
  });
  control.on("/ingest/envelopes", [this](const Request& r) {
    reply(r.msg, 200, nlohmann::json(envelopes_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

}  // namespace hv::devserver
