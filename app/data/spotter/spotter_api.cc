#include "app/data/spotter/spotter_api.h"

#include <gio/gio.h>
#include <glib.h>

#include <fstream>
#include <system_error>

#include "app/data/endpoints/endpoints.h"
#include "toolkit/platform/directories.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/secure_random.h"

namespace hv {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kSendLimit = 45s;

std::string applicationId() {
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  if (id == nullptr) id = g_get_prgname();
  return id != nullptr ? id : "application";
}

std::string escapeSegment(const std::string& ref) {
  return tk::adoptString(g_uri_escape_string(ref.c_str(), nullptr, FALSE));
}

json bodyOf(const tk::HttpResponse& r) {
  auto doc = json::parse(r.body, nullptr, false);
  return doc.is_discarded() ? json() : doc;
}

bool isJson(const tk::HttpResponse& r) { return !json::parse(r.body, nullptr, false).is_discarded(); }

std::optional<std::string> detailOf(const json& body) {
  if (!body.is_object() || !body.contains("detail")) return std::nullopt;
  const json& d = body["detail"];
  if (d.is_string()) return d.get<std::string>();
  if (d.is_object() && d.contains("message") && d["message"].is_string()) return d["message"].get<std::string>();
  if (d.is_array() && !d.empty() && d[0].is_object() && d[0].contains("msg") && d[0]["msg"].is_string()) {
    return d[0]["msg"].get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> reasonOf(const json& body) {
  if (!body.is_object() || !body.contains("detail") || !body["detail"].is_object()) return std::nullopt;
  const json& d = body["detail"];
  if (d.contains("reason") && d["reason"].is_string()) return d["reason"].get<std::string>();
  if (d.contains("code") && d["code"].is_string()) return d["code"].get<std::string>();
  return std::nullopt;
}

std::vector<HvRemarksProblem> problemsOf(const json& body) {
  std::vector<HvRemarksProblem> out;
  if (!body.is_object() || !body.contains("detail") || !body["detail"].is_object()) return out;
  const json& d = body["detail"];
  if (!d.contains("problems") || !d["problems"].is_array()) return out;
  for (const auto& p : d["problems"]) {
    if (auto problem = HvRemarksProblem::fromJson(p)) out.push_back(std::move(*problem));
  }
  return out;
}

template <class T>
HvSpotterResult<T> refusal(const tk::HttpResponse& r, const std::string& fallback, bool withProblems = false) {
  const json body = bodyOf(r);
  return HvSpotterResult<T>::refused(detailOf(body).value_or(fallback), reasonOf(body),
                                     withProblems ? problemsOf(body) : std::vector<HvRemarksProblem>{});
}

// Shortest text that reads back to the same number, a whole real keeping ".0".
std::string numberText(double v) { return json(v).dump(); }

std::string boundary() {
  return "----halvane-" + tk::secureRandomHex(12).value_or("5f0c7a1e9b2d4c6e8a0f1b3d");
}

struct PhotoForm {
  std::string path;
  bool liveCapture = false;
  std::optional<tk::TimePoint> capturedAt;
  std::optional<HvLatLng> point;
  std::optional<double> accuracyM, headingDeg;
  std::optional<std::string> measurement;
};

std::shared_ptr<tk::HttpStreamBody> multipart(const PhotoForm& f, std::uint64_t fileSize, const std::string& b) {
  auto body = std::make_shared<tk::HttpStreamBody>();
  std::string head;
  auto part = [&head, &b](const char* name, const std::string& value) {
    head += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  part("live_capture", f.liveCapture ? "true" : "false");
  if (f.capturedAt) part("captured_at", formatSpotterTime(*f.capturedAt));
  if (f.point) {
    part("capture_lat", numberText(f.point->latitude));
    part("capture_lon", numberText(f.point->longitude));
  }
  if (f.accuracyM) part("capture_accuracy_m", numberText(*f.accuracyM));
  if (f.liveCapture && f.headingDeg) part("capture_heading_deg", numberText(std::fmod(*f.headingDeg + 360.0, 360.0)));
  if (f.measurement) part("measurement", *f.measurement);
  head += "--" + b +
          "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
  body->text(std::move(head)).file(f.path, fileSize).text("\r\n--" + b + "--\r\n");
  return body;
}

}  // namespace

std::string_view sendFailureName(HvSendFailure f) {
  switch (f) {
    case HvSendFailure::offline: return "offline";
    case HvSendFailure::serverError: return "serverError";
    case HvSendFailure::signedOut: return "signedOut";
  }
  return "offline";
}

std::optional<HvSendFailure> sendFailureByName(std::string_view name) {
  for (auto f : {HvSendFailure::offline, HvSendFailure::serverError, HvSendFailure::signedOut}) {
    if (sendFailureName(f) == name) return f;
  }
  return std::nullopt;
}

std::filesystem::path hvSpotterPhotoDir() {
  return tk::Directories::forApp(applicationId()).data / "spotter" / "photos";
}

bool hvIsOwnSpotterPhoto(const std::filesystem::path& path, const std::filesystem::path& photoDir) {
  std::error_code ec;
  const auto dir = std::filesystem::canonical(photoDir, ec);
  if (ec) return false;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  auto [d, r] = std::mismatch(dir.begin(), dir.end(), real.begin(), real.end());
  if (d != dir.end() || r == real.end()) return false;
  const auto status = std::filesystem::status(real, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(real, ec);
  if (ec || size < 3 || size > kSpotterPhotoMaxBytes) return false;
  std::ifstream in(real, std::ios::binary);
  unsigned char magic[3] = {};
  in.read(reinterpret_cast<char*>(magic), 3);
  return in && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}

HvSpotterApi::HvSpotterApi(Options options) {
  base_ = options.base.empty() ? endpoints::address(endpoints::Service::api) : options.base;
  if (!base_.empty() && base_.back() == '/') base_.pop_back();
  photos_ = options.photos.empty() ? hvSpotterPhotoDir() : options.photos;
  clock_ = options.clock ? options.clock : &tk::Clock::system();
  tk::HttpClientOptions http;
  http.connectLimit = 10s;
  http.receiveLimit = 30s;
  http.clock = options.clock;
  http_ = std::make_unique<tk::HttpClient>(http);
}

tk::HttpRequest HvSpotterApi::request(tk::HttpMethod method, const std::string& path,
                                      const std::optional<std::string>& token) const {
  tk::HttpRequest r;
  r.method = method;
  r.url = base_ + path;
  r.followRedirects = false;  // a redirect could carry the token elsewhere or turn a filing into a GET
  r.sendLimit = kSendLimit;
  r.header("accept", "application/json");
  if (token) r.header("authorization", "Bearer " + *token);
  return r;
}

tk::Task<HvSpotterResult<HvFiledReport>> HvSpotterApi::file(const HvSpotterDraft& draft, std::string token) {
  using R = HvSpotterResult<HvFiledReport>;
  auto req = request(tk::HttpMethod::Post, "/spotter/reports", token);
  // Written as built: the filing's keys go in their own order.
  req.body = draft.toJson(clock_->now()).dump();
  req.contentType = "application/json";
  auto sending = http_->send(std::move(req));
  auto r = co_await std::move(sending);
  if (!r) co_return R::unreachable(HvSendFailure::offline);
  const int s = r->status;
  if (s >= 500) co_return R::unreachable(HvSendFailure::serverError);
  if (s == 401) co_return R::unreachable(HvSendFailure::signedOut);
  if (s >= 200 && s < 300) {
    // Taken, or maybe taken: without its record the same key is filed again, which the server
    // answers with the report it already has.
    if (s == 200 || s == 201) {
      if (auto filed = HvFiledReport::fromJson(bodyOf(*r))) co_return R::ok(std::move(*filed));
    }
    co_return R::unreachable(HvSendFailure::serverError);
  }
  if ((s >= 300 && s < 400) || s == 408 || s == 425 || s == 429 || s < 200) {
    co_return R::unreachable(HvSendFailure::serverError);
  }
  if (!isJson(*r)) co_return R::unreachable(HvSendFailure::offline);
  co_return refusal<HvFiledReport>(*r, "The server would not take that report.", true);
}

tk::Task<HvSpotterResult<std::string>> HvSpotterApi::attachPhoto(const HvSpotterDraft& draft, std::string ref,
                                                                 std::string token, std::optional<HvDraftPhoto> photo) {
  using R = HvSpotterResult<std::string>;
  PhotoForm f;
  if (photo) {
    f.path = photo->path.empty() ? draft.photoPath.value_or("") : photo->path;
    f.liveCapture = photo->liveCapture;
    f.capturedAt = photo->capturedAt;
    f.point = photo->point;
    f.accuracyM = photo->accuracyM;
    f.headingDeg = photo->liveCapture ? photo->headingDeg : std::nullopt;
  } else {
    f.path = draft.photoPath.value_or("");
    f.liveCapture = draft.photoLiveCapture;
    f.capturedAt = draft.photoCapturedAt;
    f.point = draft.photoPoint;
    f.accuracyM = draft.photoAccuracyM;
    f.headingDeg = draft.photoHeadingDeg;
    if (const HvHailMeasurement* m = draft.sendableMeasurement()) f.measurement = m->toUploadJson().dump();
  }
  if (f.path.empty()) co_return R::refused("No photo to send.");
  if (!hvSafeReportRef(ref)) co_return R::refused("That photo could not be attached.");
  if (!hvIsOwnSpotterPhoto(f.path, photos_)) co_return R::refused("That photo is no longer on this device.");
  std::error_code ec;
  const auto size = std::filesystem::file_size(f.path, ec);
  if (ec) co_return R::refused("That photo is no longer on this device.");

  const std::string b = boundary();
  auto req = request(tk::HttpMethod::Post, "/spotter/reports/" + escapeSegment(ref) + "/photos", token);
  req.stream = multipart(f, size, b);
  req.contentType = "multipart/form-data; boundary=" + b;
  auto sending = http_->send(std::move(req));
  auto r = co_await std::move(sending);
  if (!r) co_return R::unreachable(HvSendFailure::offline);
  if (r->status >= 500) co_return R::unreachable(HvSendFailure::serverError);
  if (r->status == 401) co_return R::unreachable(HvSendFailure::signedOut);
  const json body = bodyOf(*r);
  if ((r->status == 200 || r->status == 201) && body.is_object()) {
    auto p = body.find("provenance");
    co_return R::ok(p != body.end() && p->is_string() ? p->get<std::string>() : "unknown");
  }
  co_return refusal<std::string>(*r, "That photo could not be attached.");
}

tk::Task<std::optional<HvSpotterStanding>> HvSpotterApi::standing(std::string token) {
  auto sending = http_->send(request(tk::HttpMethod::Get, "/spotter/me", token));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) {
    tk::log::debug("spotter standing failed: {}", r ? "status " + std::to_string(r->status) : r.error().message);
    co_return std::nullopt;
  }
  const json body = bodyOf(*r);
  if (r->status != 200 || !body.is_object()) co_return std::nullopt;
  co_return HvSpotterStanding::fromJson(body);
}

template <class T, class Read>
tk::Task<HvSpotterResult<T>> HvSpotterApi::read(std::string path, std::string token, Read reader,
                                                std::string fallback) {
  using R = HvSpotterResult<T>;
  auto sending = http_->send(request(tk::HttpMethod::Get, path, token));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) {
    tk::log::debug("spotter read {} failed: {}", path, r ? "status " + std::to_string(r->status) : r.error().message);
    co_return R::unreachable();
  }
  const json body = bodyOf(*r);
  if (r->status == 200 && body.is_object()) co_return R::ok(reader(body));
  if (r->status == 401) co_return R::unreachable();
  if (r->status == 404) co_return R::refused("This is not available yet.", "not_available");
  co_return refusal<T>(*r, fallback);
}

tk::Task<HvSpotterResult<HvAccountType>> HvSpotterApi::accountType(std::string token) {
  auto reading = read<HvAccountType>("/account/type", std::move(token), HvAccountType::fromJson,
                                     "Your account could not be read.");
  co_return co_await std::move(reading);
}

tk::Task<HvSpotterResult<HvCertificate>> HvSpotterApi::certificate(std::string token) {
  auto reading = read<HvCertificate>("/training/certificate", std::move(token), HvCertificate::fromJson,
                                     "Your credential could not be read.");
  co_return co_await std::move(reading);
}

tk::Task<HvSpotterResult<HvSpotterRecord>> HvSpotterApi::record(std::string token) {
  auto reading = read<HvSpotterRecord>("/spotter/me/record", std::move(token), HvSpotterRecord::fromJson,
                                       "Your record could not be read.");
  co_return co_await std::move(reading);
}

tk::Task<HvSpotterResult<HvInboxPage>> HvSpotterApi::inbox(std::string token, std::optional<tk::TimePoint> before,
                                                           std::optional<int> limit) {
  using R = HvSpotterResult<HvInboxPage>;
  std::string path = "/spotter/inbox";
  char sep = '?';
  if (before) {
    path += sep + std::string("before=") + escapeSegment(formatSpotterTime(*before));
    sep = '&';
  }
  if (limit) path += sep + std::string("limit=") + std::to_string(*limit);
  auto sending = http_->send(request(tk::HttpMethod::Get, path, token));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) {
    tk::log::debug("spotter inbox failed: {}", r ? "status " + std::to_string(r->status) : r.error().message);
    co_return R::unreachable();
  }
  const json body = bodyOf(*r);
  if (r->status == 200 && body.is_object()) co_return R::ok(HvInboxPage::fromJson(body));
  if (r->status == 401) co_return R::unreachable();
  if (r->status == 404) co_return R::refused("This is not available yet.", "not_available");
  co_return refusal<HvInboxPage>(*r, "Your reports could not be read.");
}

tk::Task<std::optional<std::vector<std::string>>> HvSpotterApi::eventTypePopularity() {
  auto sending = http_->send(request(tk::HttpMethod::Get, "/spotter/event-types/popularity", std::nullopt));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) {
    tk::log::debug("spotter type popularity failed: {}", r ? "status " + std::to_string(r->status) : r.error().message);
    co_return std::nullopt;
  }
  const json body = bodyOf(*r);
  if (r->status != 200 || !body.is_object() || !body.contains("order") || !body["order"].is_array()) {
    co_return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& e : body["order"]) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  co_return out;
}

tk::Task<HvSpotterResult<json>> HvSpotterApi::setShareLocation(bool on, std::string token) {
  using R = HvSpotterResult<json>;
  auto req = request(tk::HttpMethod::Put, "/spotter/profile", token);
  req.json(json{{"share_location", on}});
  auto sending = http_->send(std::move(req));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) co_return R::unreachable();
  json body = bodyOf(*r);
  if (r->status == 200 && body.is_object()) co_return R::ok(std::move(body));
  co_return refusal<json>(*r, "That could not be saved.");
}

tk::Task<HvPositionOutcome> HvSpotterApi::sendPosition(std::string token, double latitude, double longitude) {
  auto req = request(tk::HttpMethod::Post, "/spotter/position", token);
  req.json(json{{"lat", latitude}, {"lon", longitude}});
  auto sending = http_->send(std::move(req));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) {
    tk::log::debug("spotter position failed: {}", r ? "status " + std::to_string(r->status) : r.error().message);
    co_return HvPositionOutcome{};
  }
  if (r->status == 200) co_return HvPositionOutcome{HvPositionKind::sent, std::nullopt, std::nullopt};
  if (r->status == 429) {
    const int wait = hvRetryAfterSeconds(r->header("retry-after")).value_or(30);
    co_return HvPositionOutcome{HvPositionKind::throttled, tk::Duration(std::chrono::seconds(wait)), std::nullopt};
  }
  if (r->status == 401) co_return HvPositionOutcome{};
  co_return HvPositionOutcome{HvPositionKind::refused, std::nullopt, reasonOf(bodyOf(*r))};
}

tk::Task<bool> HvSpotterApi::clearPosition(std::string token) {
  auto sending = http_->send(request(tk::HttpMethod::Delete, "/spotter/position", token));
  auto r = co_await std::move(sending);
  if (!r) {
    tk::log::debug("spotter position clear failed: {}", r.error().message);
    co_return false;
  }
  co_return r->status == 200 || r->status == 204;
}

tk::Task<std::vector<HvSpotterResult<std::string>>> hvAttachAllPhotos(HvSpotterApi& api, HvSpotterDraft draft,
                                                                       std::string ref, std::string token) {
  std::vector<HvSpotterResult<std::string>> out;
  if (draft.photoPath) {
    auto main = api.attachPhoto(draft, ref, token);
    out.push_back(co_await std::move(main));
  }
  const std::size_t extras = std::min<std::size_t>(draft.extraPhotos.size(), 2);
  for (std::size_t i = 0; i < extras; ++i) {
    auto extra = api.attachPhoto(draft, ref, token, draft.extraPhotos[i]);
    out.push_back(co_await std::move(extra));
  }
  co_return out;
}

HvPhotoOutcome hvPhotoOutcome(const std::vector<HvSpotterResult<std::string>>& results) {
  if (results.empty()) return HvPhotoOutcome::none;
  if (std::all_of(results.begin(), results.end(), [](const auto& r) { return r.value.has_value(); })) {
    return HvPhotoOutcome::attached;
  }
  if (std::any_of(results.begin(), results.end(), [](const auto& r) { return r.failed; })) return HvPhotoOutcome::failed;
  return HvPhotoOutcome::refused;
}

}  // namespace hv
