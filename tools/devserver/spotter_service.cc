#include "tools/devserver/spotter_service.h"

#include <regex>

#include "tools/devserver/product_common.h"
#include "tools/devserver/signing_key.h"
#include "toolkit/runtime/handles.h"

namespace hv::devserver {

namespace {

using json = nlohmann::json;
constexpr std::size_t kPhotoCap = 20u << 20;

void refuse(SoupServerMessage* msg, int status, const char* reason, const std::string& message, json problems = nullptr) {
  json detail{{"reason", reason}, {"message", message}};
  if (!problems.is_null()) detail["problems"] = std::move(problems);
  reply(msg, status, json{{"detail", detail}}.dump());
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// "<key>/photos" under /spotter/reports/: the reference, percent-decoded, when it is one segment.
std::optional<std::string> photoRef(const std::string& path) {
  const std::string prefix = "/spotter/reports/";
  if (path.rfind(prefix, 0) != 0) return std::nullopt;
  std::string rest = path.substr(prefix.size());
  const std::string suffix = "/photos";
  if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  rest.resize(rest.size() - suffix.size());
  if (rest.find('/') != std::string::npos) return std::nullopt;
  char* decoded = g_uri_unescape_string(rest.c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string ref(decoded);
  g_free(decoded);
  if (ref.empty() || ref == "." || ref == "..") return std::nullopt;
  return ref;
}

}  // namespace

SpotterService::SpotterService(Origin& api, Origin& control, AccountState& accounts, tk::Clock& clock)
    : accounts_(accounts), clock_(clock) {
  // 4242: a certified spotter who relays for an organisation.
  spotters_[4242] = {
      {{"type", "spotter"}, {"spotter_current", true}, {"can_file", true}, {"can_relay", true}, {"eoc", false}},
      {{"handle", "test_spotter"}, {"callsign", "KD0TST"}, {"can_submit", true}, {"can_relay", true},
       {"certified", true}, {"profile_complete", true}, {"share_location", true},
       {"orgs", json::array({{{"id", 7}, {"name", "Story County EOC"}, {"can_relay", true}}})}},
      {{"certified", true}, {"credential_no", "HS-4242"}, {"holder_name", "Test Account"}, {"ce_required", 3},
       {"ce_in_window", 3}}};
  // 4343: a spotter whose certification lapsed.
  spotters_[4343] = {{{"type", "spotter"}, {"spotter_current", false}, {"eoc", false}},
                     {{"handle", "lapsed_spotter"}, {"can_submit", false}, {"can_relay", false}, {"certified", false},
                      {"profile_complete", true}, {"share_location", false}, {"orgs", json::array()}},
                     {{"certified", false}, {"credential_no", "HS-4343"}, {"ce_required", 3}, {"ce_in_window", 1}}};

  api.on("/account/type", [this](const Request& r) { accountType(r); });
  api.on("/spotter/me", [this](const Request& r) { me(r); });
  api.onPrefix("/spotter/reports/", [this](const Request& r) { photo(r); });
  api.on("/spotter/position", [this](const Request& r) { position(r); });
  api.on("/spotter/inbox", [this](const Request& r) { inbox(r); });
  api.on("/spotter/profile", [this](const Request& r) { profile(r); });
  api.on("/spotter/event-types/popularity", [](const Request& r) {
    if (onlyGet(r)) replyJson(r, {{"order", {"hail", "tornado", "wind_damage", "flood"}}});
  });
  api.on("/training/certificate", [this](const Request& r) {
    if (!onlyGet(r)) return;
    if (auto a = requireBearer(r, accounts_)) replyJson(r, spotter(*a).certificate);
  });
  api.on("/spotter/me/record", [this](const Request& r) {
    if (!onlyGet(r)) return;
    if (auto a = requireBearer(r, accounts_)) {
      int filed = 0;
      for (const auto& [ref, owner] : byRef_) filed += owner.second == *a;
      replyJson(r, {{"reports_filed", filed}, {"marked_good", 0}, {"flags_upheld", 0}});
    }
  });
  // The test interface: an account's spotter state.
  controlPost(control, "/spotter/account", [this](const std::string& value) {
    auto v = json::parse(value, nullptr, false);
    if (!v.is_object() || !v.contains("account") || !v["account"].is_number_integer()) return false;
    Spotter& s = spotter(v["account"].get<int>());
    for (const char* part : {"account_type", "standing", "certificate"}) {
      if (!v.contains(part)) continue;
      json& target = std::string_view(part) == "account_type" ? s.accountType
                     : std::string_view(part) == "standing" ? s.standing
                                                             : s.certificate;
      target.update(v[part]);
    }
    return true;
  });
}

SpotterService::Spotter& SpotterService::spotter(int account) {
  auto it = spotters_.find(account);
  if (it != spotters_.end()) return it->second;
  return spotters_[account] = {{{"type", "personal"}, {"spotter_current", false}, {"eoc", false}},
                               {{"can_submit", false}, {"certified", false}, {"orgs", json::array()}},
                               {{"certified", false}}};
}

int SpotterService::filings(const std::string& key) const {
  auto it = filings_.find(key);
  return it == filings_.end() ? 0 : it->second;
}

void SpotterService::accountType(const Request& r) {
  if (!onlyGet(r)) return;
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  json out = spotter(*a).accountType;
  out["id"] = *a;
  replyJson(r, out);
}

void SpotterService::me(const Request& r) {
  if (!onlyGet(r)) return;
  if (auto a = requireBearer(r, accounts_)) replyJson(r, spotter(*a).standing);
}

void SpotterService::file(const Request& r) {
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("submission_key") || !body["submission_key"].is_string() ||
      !body.contains("event_type") || !body.contains("occurred_at")) {
    reply(r.msg, 422, R"({"detail":[{"msg":"submission_key, event_type and occurred_at are required"}]})");
    return;
  }
  const std::string key = body["submission_key"];
  ++filings_[key];
  if (auto known = reports_.find(key); known != reports_.end()) {
    replyJson(r, known->second, 200);  // the same record again
    return;
  }
  const Spotter& s = spotter(*a);
  if (body.contains("relay_org_id")) {
    if (s.accountType.value("can_relay", false) != true && s.standing.value("can_relay", false) != true) {
      refuse(r.msg, 403, "eoc_required", "Only an EOC operator can relay reports.");
      return;
    }
  } else if (s.standing.value("can_submit", false) != true || s.standing.value("certified", false) != true) {
    refuse(r.msg, 403, "spotter_required", "Only certified spotters can file reports.");
    return;
  }
  const std::string remarks = body.value("remarks", "");
  static const std::regex kAddress(R"((https?://|www\.)[^\s]+|\b[a-z0-9-]+\.(com|net|org|io)\b)", std::regex::icase);
  std::smatch m;
  if (std::regex_search(remarks, m, kAddress)) {
    // Offsets in UTF-16 units; the remarks here are ASCII up to the match in the tests' cases.
    const auto start = static_cast<int>(m.position(0));
    refuse(r.msg, 422, "remarks_rejected", "The notes were not accepted.",
           json::array({{{"code", "link"}, {"start", start}, {"end", start + static_cast<int>(m.length(0))},
                         {"message", "Links cannot be sent."}}}));
    return;
  }
  const std::string ref = "R" + std::to_string(nextRef_++);
  json record{{"ref", ref}, {"visibility", "public"}};
  reports_[key] = record;
  byRef_[ref] = {key, *a};
  if (loss_ && loss_->second > 0) {
    const Loss how = loss_->first;
    if (--loss_->second == 0) loss_.reset();
    switch (how) {
      case Loss::hang: held_.push_back(later(r)); return;
      case Loss::serverError: reply(r.msg, 502, "<html>bad gateway</html>", "text/html"); return;
      case Loss::close: {
        GIOStream* stream = soup_server_message_steal_connection(r.msg);
        if (stream) {
          g_io_stream_close(stream, nullptr, nullptr);
          g_object_unref(stream);
        }
        return;
      }
    }
  }
  replyJson(r, record, 201);
}

void SpotterService::releaseHeld() {
  for (auto& h : held_) h->reply(201, R"({"ref":"late"})");
  held_.clear();
}

void SpotterService::photo(const Request& r) {
  if (r.method == "POST" && r.path == "/spotter/reports/") return reply(r.msg, 404, "{}");
  auto ref = photoRef(r.path);
  if (!ref) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  auto owner = byRef_.find(*ref);
  if (owner == byRef_.end() || owner->second.second != *a) {
    reply(r.msg, 404, R"({"detail":"No such report."})");
    return;
  }
  if (r.body.size() > kPhotoCap + (64u << 10)) {
    refuse(r.msg, 413, "too_large", "That photo is too large.");
    return;
  }
  if (blockPhotos_ > 0) {
    --blockPhotos_;
    refuse(r.msg, 409, "photo_blocked", "That photo cannot be used.");
    return;
  }
  tk::BytesPtr bytes(g_bytes_new(r.body.data(), r.body.size()));
  SoupMultipart* mp = soup_multipart_new_from_message(soup_server_message_get_request_headers(r.msg), bytes.get());
  if (!mp) {
    reply(r.msg, 400, R"({"detail":"not a multipart form"})");
    return;
  }
  Photo p;
  p.ref = *ref;
  std::string file;
  for (int i = 0; i < soup_multipart_get_length(mp); ++i) {
    SoupMessageHeaders* h = nullptr;
    GBytes* b = nullptr;
    soup_multipart_get_part(mp, i, &h, &b);
    char* disposition = nullptr;
    GHashTable* params = nullptr;
    std::string name;
    if (soup_message_headers_get_content_disposition(h, &disposition, &params) && params) {
      if (const char* n = static_cast<const char*>(g_hash_table_lookup(params, "name"))) name = n;
    }
    g_free(disposition);
    if (params) g_hash_table_destroy(params);
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(b, &n));
    p.parts.push_back(name);
    if (name == "file") {
      file.assign(data ? data : "", n);
    } else {
      p.fields[name] = std::string(data ? data : "", n);
    }
  }
  soup_multipart_free(mp);
  if (p.parts.empty() || p.parts.back() != "file" || p.parts.front() != "live_capture") {
    reply(r.msg, 422, R"({"detail":"live_capture first and file last"})");
    return;
  }
  if (file.size() > kPhotoCap) {
    refuse(r.msg, 413, "too_large", "That photo is too large.");
    return;
  }
  if (file.size() < 3 || file.compare(0, 3, "\xFF\xD8\xFF") != 0) {
    refuse(r.msg, 422, "not_jpeg", "That is not a JPEG photo.");
    return;
  }
  p.size = file.size();
  p.sha256 = hex(sha256(file));
  photos_.push_back(p);
  replyJson(r, {{"ref", "P" + std::to_string(photos_.size())}, {"provenance", p.fields.at("live_capture") == "true" ? "live" : "library"}}, 201);
}

void SpotterService::position(const Request& r) {
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  if (r.method == "DELETE") {
    ++positionDeletes_;
    positions_.erase(*a);
    reply(r.msg, 204, "");
    return;
  }
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  ++positionPosts_;
  if (throttle_ && throttle_->second > 0) {
    const int wait = throttle_->first;
    if (--throttle_->second == 0) throttle_.reset();
    soup_message_headers_replace(soup_server_message_get_response_headers(r.msg), "retry-after",
                                 std::to_string(wait).c_str());
    reply(r.msg, 429, R"({"detail":"Too many positions."})");
    return;
  }
  if (spotter(*a).standing.value("share_location", false) != true) {
    refuse(r.msg, 403, "sharing_off", "Turn on sharing in your profile first.");
    return;
  }
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("lat") || !body["lat"].is_number() || !body.contains("lon") ||
      !body["lon"].is_number()) {
    reply(r.msg, 422, R"({"detail":"lat and lon are required"})");
    return;
  }
  positions_[*a] = {body["lat"].get<double>(), body["lon"].get<double>(), clock_.now()};
  replyJson(r, {{"ok", true}});
}

void SpotterService::inbox(const Request& r) {
  if (!onlyGet(r)) return;
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  if (!inbox_) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  json items = json::array();
  for (const auto& [ref, owner] : byRef_) {
    if (owner.second != *a) continue;
    const json& report = reports_.at(owner.first);
    items.push_back({{"ref", ref}, {"event_type", "hail"}, {"occurred_at", isoUtc(clock_.now())},
                     {"visibility", report.value("visibility", "public")}, {"unread", 0}});
  }
  replyJson(r, {{"items", items}, {"total_unread", 0}});
}

void SpotterService::profile(const Request& r) {
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  Spotter& s = spotter(*a);
  if (r.method == "PUT") {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) {
      reply(r.msg, 422, R"({"detail":"not an object"})");
      return;
    }
    if (body.contains("share_location") && body["share_location"].is_boolean()) {
      s.standing["share_location"] = body["share_location"];
      if (body["share_location"] == false) positions_.erase(*a);
    }
  } else if (r.method != "GET") {
    reply(r.msg, 405, "");
    return;
  }
  replyJson(r, {{"handle", s.standing.value("handle", "")}, {"share_location", s.standing.value("share_location", false)},
                {"editable", true}});
}

json SpotterService::publicReports() const {
  json out = json::array();
  for (const auto& [key, record] : reports_) out.push_back(record);
  return out;
}

json SpotterService::publicPositions() const {
  json out = json::array();
  for (const auto& [account, p] : positions_) {
    out.push_back({{"lat", p.lat}, {"lon", p.lon}, {"last_seen", isoUtc(p.at)}, {"handle", "test_spotter"}});
  }
  return out;
}

}  // namespace hv::devserver
