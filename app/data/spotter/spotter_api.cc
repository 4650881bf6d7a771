/*
 * Sends the spotter requests and sorts each answer into a value, a refusal with words for the
 * spotter, or unreachable, which means the service gave no verdict. Requests start in request(),
 * which sets the address, token and limits, and go out through one shared HTTP client. Filing and
 * photo uploads read the status themselves and pass doubtful answers through lostAnswer(), because
 * a report must not be given up on an answer the service did not give. Most other calls hand
 * call() a Row that says how to read their answers. Report references are checked before they
 * become part of a path, and photos before they are streamed from disk.
 */
#include "app/data/spotter/spotter_api.h"

#include <gio/gio.h>
#include <glib.h>

#include <fstream>
#include <system_error>

#include "app/data/account/refused_token.h"
#include "app/data/endpoints/endpoints.h"
#include "app/models/spotter/record_read.h"
#include "toolkit/platform/directories.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/secure_random.h"

namespace hv {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Set on each request by request(), beside the connect and receive limits the constructor gives
// the client.
constexpr auto kSendLimit = 45s;

// The id names the data directory that holds the photos, so it has to be the same on each start.
// Without a default GApplication the program name is used, so calling this before the application
// is registered as default can lead to another directory.
std::string applicationId() {
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  if (id == nullptr) id = g_get_prgname();
  return id != nullptr ? id : "application";
}

// With no reserved characters allowed through, a slash is escaped too and the reference stays one
// path segment: "a/b" becomes "a%2Fb".
std::string escapeSegment(const std::string& ref) {
  return tk::adoptString(g_uri_escape_string(ref.c_str(), nullptr, FALSE));
}

// A body that cannot be parsed becomes JSON null instead of throwing, so the is_object() and
// is_array() checks of the callers turn it down.
json bodyOf(const tk::HttpResponse& r) {
  auto doc = json::parse(r.body, nullptr, false);
  return doc.is_discarded() ? json() : doc;
}

// Asked apart from bodyOf(), which gives null both for broken text and for a body that really is
// the JSON value null.
bool isJson(const tk::HttpResponse& r) { return !json::parse(r.body, nullptr, false).is_discarded(); }

// The error text comes in three shapes: "detail" as plain text, as an object with "message", or as
// a list of which only the first entry's "msg" is used. Given {"detail":[{"msg":"Too
// long"},{"msg":"Bad time"}]} the result is "Too long".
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

// The machine-readable cause, found only when "detail" is an object. "reason" is preferred and
// "code" is the second choice.
std::optional<std::string> reasonOf(const json& body) {
  if (!body.is_object() || !body.contains("detail") || !body["detail"].is_object()) return std::nullopt;
  const json& d = body["detail"];
  if (d.contains("reason") && d["reason"].is_string()) return d["reason"].get<std::string>();
  if (d.contains("code") && d["code"].is_string()) return d["code"].get<std::string>();
  return std::nullopt;
}

// Entries that HvRemarksProblem cannot read are skipped, so the list may be shorter than the one
// sent. Anything but a list under detail.problems gives an empty one.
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

// Turns an answer into a refusal, with the service's own words where detailOf() finds some and
// `fallback` otherwise. The problems are read only on request, which file() makes.
template <class T>
HvSpotterResult<T> refusal(const tk::HttpResponse& r, const std::string& fallback, bool withProblems = false) {
  const json body = bodyOf(r);
  return HvSpotterResult<T>::refused(detailOf(body).value_or(fallback), reasonOf(body),
                                     withProblems ? problemsOf(body) : std::vector<HvRemarksProblem>{});
}

// Shortest text that reads back to the same number, a whole real keeping ".0".
std::string numberText(double v) { return json(v).dump(); }

// The same string has to go into the body and into the content type header, so callers make it
// once and pass it on.
std::string boundary() {
  return "----halvane-" + tk::secureRandomHex(12).value_or("5f0c7a1e9b2d4c6e8a0f1b3d");
}

// Text parts in order, then one file part streamed from disk.
std::shared_ptr<tk::HttpStreamBody> multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                                              const std::string& path, std::uint64_t fileSize, const char* fileName,
                                              const char* type, const std::string& b) {
  // The values are written between the part headers as they are, without escaping. `fileSize` is
  // handed to the stream ahead of the content, so callers measure the file just before.
  auto body = std::make_shared<tk::HttpStreamBody>();
  std::string head;
  for (const auto& [name, value] : fields) {
    head += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  head += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
          "\"\r\nContent-Type: " + type + "\r\n\r\n";
  // The line break in front of the closing boundary belongs to the boundary, not to the picture.
  // The two dashes after it mark the end of the form.
  body->text(std::move(head)).file(path, fileSize).text("\r\n--" + b + "--\r\n");
  return body;
}

// Filing and photo uploads must never drop what the service did not refuse: a redirect, a
// throttle or time-out is a server error (tried again on the back-off) and a 4xx page without
// JSON (a proxy's or a portal's) did not get through. None: the answer is the service's own.
std::optional<HvSendFailure> lostAnswer(const tk::HttpResponse& r) {
  // Callers deal with 401 and with 500 and above first; here a 500 page without JSON would count
  // as offline. A 302 or a 429 gives serverError whatever its body, a 404 with an HTML page gives
  // offline, and a 404 with JSON gives none, which leaves it to be treated as a refusal.
  const int s = r.status;
  if (s < 200 || (s >= 300 && s < 400) || s == 408 || s == 425 || s == 429) return HvSendFailure::serverError;
  if (s >= 400 && !isJson(r)) return HvSendFailure::offline;
  return std::nullopt;
}

// For log lines: the status if an answer came, otherwise the transport's error message.
std::string failureText(const tk::Result<tk::HttpResponse>& r) {
  return r ? "status " + std::to_string(r->status) : r.error().message;
}

// Used where a 404 means the service does not offer the feature, which is different from a missing
// report or conversation.
template <class T>
HvSpotterResult<T> notAvailable() {
  return HvSpotterResult<T>::refused("This is not available yet.", "not_available");
}

// Only the value is escaped, so `name` must be plain. A value such as "a&b" becomes "a%26b" and
// cannot start another parameter.
std::string query(const std::string& name, const std::string& value) {
  return name + "=" + tk::adoptString(g_uri_escape_string(value.c_str(), nullptr, FALSE));
}

// Text made up only of what trimmed() removes counts as blank, so a search box holding spaces is
// treated as empty.
bool blank(const std::string& s) { return recordread::trimmed(s).empty(); }

}  // namespace

// What goes along with one photo, whether it comes from a draft or from a reply. attachPhoto() and
// uploadReplyPhoto() fill it and upload() sends it; `path` names the file to stream and is not a
// form field.
struct HvSpotterApi::PhotoForm {
  std::string path;
  bool liveCapture = false;
  std::optional<tk::TimePoint> capturedAt;
  std::optional<HvLatLng> point;
  std::optional<double> accuracyM, headingDeg;
  std::optional<std::string> measurement;

  std::vector<std::pair<std::string, std::string>> fields() const {
    // live_capture is sent in both cases. The other fields are left out when unknown rather than
    // sent empty.
    std::vector<std::pair<std::string, std::string>> out{{"live_capture", liveCapture ? "true" : "false"}};
    if (capturedAt) out.emplace_back("captured_at", formatSpotterTime(*capturedAt));
    // Latitude and longitude come from one point, so the form has both or neither.
    if (point) {
      out.emplace_back("capture_lat", numberText(point->latitude));
      out.emplace_back("capture_lon", numberText(point->longitude));
    }
    if (accuracyM) out.emplace_back("capture_accuracy_m", numberText(*accuracyM));
    if (liveCapture && headingDeg) {
      // Brings headings from -360 upwards into the range from 0 to just under 360: -90 becomes
      // 270, 360 becomes 0 and 370 becomes 10. Photos that were not taken live send no heading,
      // even if one is set.
      out.emplace_back("capture_heading_deg", numberText(std::fmod(*headingDeg + 360.0, 360.0)));
    }
    if (measurement) out.emplace_back("measurement", *measurement);
    return out;
  }
};

// How call() reads the answers of one endpoint. `success` is asked first and `listed` only when it
// gives none; whatever neither claims becomes a refusal worded by `fallback`.
template <class T>
struct HvSpotterApi::Row {
  std::string fallback;
  std::string log;  // the debug line's prefix; empty writes none
  // Must check the status itself, because call() passes it any answer below 500.
  std::function<std::optional<T>(const tk::HttpResponse&, const json& body)> success;
  // The statuses the call names, read before anything else.
  std::function<std::optional<HvSpotterResult<T>>(const tk::HttpResponse&)> listed;
};

// The shared path for calls whose failure costs nothing but a new try. Unlike file() and upload()
// it does not name the kind of failure in an unreachable result.
template <class T>
tk::Task<HvSpotterResult<T>> HvSpotterApi::call(tk::HttpRequest req, Row<T> row) {
  using R = HvSpotterResult<T>;
  auto sending = http_->send(std::move(req));
  auto r = co_await std::move(sending);
  // No answer and a 5xx are settled before the body is looked at, so `success` and `listed` never
  // see them.
  if (!r || r->status >= 500) {
    if (!row.log.empty()) tk::log::debug("{}{}", row.log, failureText(r));
    co_return R::unreachable();
  }
  const json body = bodyOf(*r);
  if (auto v = row.success(*r, body)) co_return R::ok(std::move(*v));
  // `listed` may be empty, as in putProfile(), and calling an empty std::function would throw.
  if (row.listed) {
    if (auto l = row.listed(*r)) co_return std::move(*l);
  }
  // This also catches redirects, a 401 that `listed` does not name, and a 200 whose body `success`
  // could not read.
  co_return refusal<T>(*r, row.fallback);
}

// The names are read back by sendFailureByName(), so changing one makes text written earlier
// unreadable. The last return is reached only by a value outside the enum.
std::string_view sendFailureName(HvSendFailure f) {
  switch (f) {
    case HvSendFailure::offline: return "offline";
    case HvSendFailure::serverError: return "serverError";
    case HvSendFailure::signedOut: return "signedOut";
  }
  return "offline";
}

// Goes through sendFailureName() so the two directions cannot drift apart. A new kind has to be
// added to this list as well, or its name would read back as none.
std::optional<HvSendFailure> sendFailureByName(std::string_view name) {
  for (auto f : {HvSendFailure::offline, HvSendFailure::serverError, HvSendFailure::signedOut}) {
    if (sendFailureName(f) == name) return f;
  }
  return std::nullopt;
}

std::filesystem::path hvSpotterPhotoDir() {
  return tk::Directories::forApp(applicationId()).data / "spotter" / "photos";
}

// True only for a JPEG that really lies below the photo directory and is within the size limit.
// Any file system error counts as no, including a missing file or directory.
bool hvIsOwnSpotterPhoto(const std::filesystem::path& path, const std::filesystem::path& photoDir) {
  std::error_code ec;
  const auto dir = std::filesystem::canonical(photoDir, ec);
  if (ec) return false;
  // Resolving both paths removes ".." and follows symbolic links, so a link inside the directory
  // that leads elsewhere is judged by its target.
  const auto real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  // Compared component by component, not as text: with the directory /data/photos, the file
  // /data/photos2/a.jpg differs at "photos2", while a text prefix would match. If nothing remains
  // after the directory, the path is the directory itself.
  auto [d, r] = std::mismatch(dir.begin(), dir.end(), real.begin(), real.end());
  if (d != dir.end() || r == real.end()) return false;
  const auto status = std::filesystem::status(real, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(real, ec);
  // The three bytes read below have to exist, so anything shorter is turned down here.
  if (ec || size < 3 || size > kSpotterPhotoMaxBytes) return false;
  std::ifstream in(real, std::ios::binary);
  unsigned char magic[3] = {};
  in.read(reinterpret_cast<char*>(magic), 3);
  // A JPEG starts with these bytes, and upload() labels the file image/jpeg whatever its name
  // says.
  return in && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}

// Empty options fall back to the app's own address, photo directory and system clock. A clock
// passed in is not owned and must outlive this object.
HvSpotterApi::HvSpotterApi(Options options) {
  base_ = options.base.empty() ? endpoints::address(endpoints::Service::api) : options.base;
  // Paths start with a slash, so one at the end of the base would be doubled.
  if (!base_.empty() && base_.back() == '/') base_.pop_back();
  photos_ = options.photos.empty() ? hvSpotterPhotoDir() : options.photos;
  clock_ = options.clock ? options.clock : &tk::Clock::system();
  tk::HttpClientOptions http;
  http.connectLimit = 10s;
  http.receiveLimit = 30s;
  http.clock = options.clock;
  http_ = std::make_unique<tk::HttpClient>(http);
  // The requests in this class all go through this client, so the interceptor applies to each of
  // them, including those without a token.
  http_->addInterceptor(std::make_shared<HvRenewRefusedToken>());
}

// The common start of a request. `path` must begin with a slash and have its variable parts
// escaped already. Without a token no authorization header is added, which is how the popularity
// and county calls are sent.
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

// Files one report. Only an answer below 500 that the service itself wrote, other than a 401, can
// end in a refusal; everything doubtful is unreachable with a kind, so the caller can keep the
// report and try again. `draft` is a reference that the coroutine does not copy, so it must stay
// alive at least until the request is built.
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
  // Checked before the refusal at the end, since a 401 with a JSON body would otherwise count as
  // the service turning the report down.
  if (s == 401) co_return R::unreachable(HvSendFailure::signedOut);
  if (s >= 200 && s < 300) {
    // Taken, or maybe taken: without its record the same key is filed again, which the server
    // answers with the report it already has.
    if (s == 200 || s == 201) {
      // A 200 or 201 counts as filed only if the record can be read from it.
      if (auto filed = HvFiledReport::fromJson(bodyOf(*r))) co_return R::ok(std::move(*filed));
    }
    co_return R::unreachable(HvSendFailure::serverError);
  }
  // Past this point the answer is a 4xx with JSON, so it is the service's own verdict.
  if (auto lost = lostAnswer(*r)) co_return R::unreachable(*lost);
  // The only call that asks for the remark problems, so that the spotter can be shown what to
  // change.
  co_return refusal<HvFiledReport>(*r, "The server would not take that report.", true);
}

// Sends one photo with its form fields, and `read` picks the value out of a 200 or 201 body. The
// checks at the top refuse without sending anything.
template <class T, class Read>
tk::Task<HvSpotterResult<T>> HvSpotterApi::upload(PhotoForm form, std::string ref, std::string token, Read read) {
  using R = HvSpotterResult<T>;
  // The reference becomes part of the address, so it is checked before anything else is done with
  // it.
  if (!hvSafeReportRef(ref)) co_return R::refused("That photo could not be attached.");
  // Checked again on each attempt, because a photo can disappear while it waits to be sent.
  if (!hvIsOwnSpotterPhoto(form.path, photos_)) co_return R::refused("That photo is no longer on this device.");
  std::error_code ec;
  // The size is needed before streaming starts, and the file may have gone since the check above,
  // so an error here has the same meaning.
  const auto size = std::filesystem::file_size(form.path, ec);
  if (ec) co_return R::refused("That photo is no longer on this device.");

  const std::string b = boundary();
  auto req = request(tk::HttpMethod::Post, "/spotter/reports/" + escapeSegment(ref) + "/photos", token);
  req.stream = multipart(form.fields(), form.path, size, "photo.jpg", "image/jpeg", b);
  req.contentType = "multipart/form-data; boundary=" + b;
  auto sending = http_->send(std::move(req));
  auto r = co_await std::move(sending);
  if (!r) co_return R::unreachable(HvSendFailure::offline);
  if (r->status >= 500) co_return R::unreachable(HvSendFailure::serverError);
  // As in file(), signed out is something to try again later, not a refusal of the photo.
  if (r->status == 401) co_return R::unreachable(HvSendFailure::signedOut);
  const json body = bodyOf(*r);
  if (r->status == 200 || r->status == 201) {
    if (std::optional<T> v = read(body)) co_return R::ok(std::move(*v));
  }
  if (auto lost = lostAnswer(*r)) co_return R::unreachable(*lost);
  co_return refusal<T>(*r, "That photo could not be attached.");
}

// Attaches `photo` if given, otherwise the draft's main photo. The value is the provenance the
// service reports. `draft` is held by reference and must outlive the building of the form.
tk::Task<HvSpotterResult<std::string>> HvSpotterApi::attachPhoto(const HvSpotterDraft& draft, std::string ref,
                                                                 std::string token, std::optional<HvDraftPhoto> photo) {
  PhotoForm f;
  if (photo) {
    // An entry without a path of its own stands for the draft's main photo file, with the entry's
    // details.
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
    // The hail measurement goes only with the main photo, and only when the draft has one that can
    // be sent.
    if (const HvHailMeasurement* m = draft.sendableMeasurement()) f.measurement = m->toUploadJson().dump();
  }
  // Caught here so that a missing path gets its own message instead of the one for a photo that
  // has left the device.
  if (f.path.empty()) co_return HvSpotterResult<std::string>::refused("No photo to send.");
  auto uploading = upload<std::string>(std::move(f), std::move(ref), std::move(token), [](const json& body) {
    if (!body.is_object()) return std::optional<std::string>();
    auto p = body.find("provenance");
    // An object without a provenance text still means the photo was taken, so it counts as
    // attached with "unknown".
    return std::optional<std::string>(p != body.end() && p->is_string() ? p->get<std::string>() : "unknown");
  });
  co_return co_await std::move(uploading);
}

// Uploads a picture for a reply. The value is the "ref" from the answer, which reply() can then
// pass on as photo_ref, so the upload has to finish before the reply is sent.
tk::Task<HvSpotterResult<std::string>> HvSpotterApi::uploadReplyPhoto(ReplyPhoto photo, std::string ref,
                                                                      std::string token) {
  PhotoForm f;
  f.path = photo.path;
  f.liveCapture = photo.liveCapture;
  f.capturedAt = photo.capturedAt;
  f.point = photo.point;
  f.accuracyM = photo.accuracyM;
  f.headingDeg = photo.headingDeg;
  if (photo.measurement) f.measurement = photo.measurement->toUploadJson().dump();
  auto uploading = upload<std::string>(std::move(f), std::move(ref), std::move(token), [](const json& body) {
    return recordread::textOrNone(body, "ref");
  });
  co_return co_await std::move(uploading);
}

// None covers no answer, signed out and an unreadable body alike, so callers cannot tell these
// apart. Only a missing answer or a 5xx is logged.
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

// A GET whose answer is one JSON object, run through call(). A 401 becomes unreachable rather than
// a refusal, and a 404 means the feature is not available yet.
template <class T, class Read>
tk::Task<HvSpotterResult<T>> HvSpotterApi::read(std::string path, std::string token, Read reader,
                                                std::string fallback, std::string log) {
  // The log prefix is built from the path unless the caller gives one. `reader` is captured by
  // reference, which holds because it lives in this coroutine's frame until the awaited call has
  // finished.
  Row<T> row{std::move(fallback), log.empty() ? "spotter read " + path + " failed: " : std::move(log),
             [&reader](const tk::HttpResponse& r, const json& body) -> std::optional<T> {
               if (r.status == 200 && body.is_object()) return reader(body);
               return std::nullopt;
             },
             [](const tk::HttpResponse& r) -> std::optional<HvSpotterResult<T>> {
               if (r.status == 401) return HvSpotterResult<T>::unreachable();
               if (r.status == 404) return notAvailable<T>();
               return std::nullopt;
             }};
  auto calling = call<T>(request(tk::HttpMethod::Get, path, token), std::move(row));
  co_return co_await std::move(calling);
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

// Reads a page of the inbox; `before` and `limit` are left out of the address when not given. It
// passes its own log prefix, since the one read() builds would carry the query string.
tk::Task<HvSpotterResult<HvInboxPage>> HvSpotterApi::inbox(std::string token, std::optional<tk::TimePoint> before,
                                                           std::optional<int> limit) {
  std::vector<std::string> params;
  if (before) params.push_back(query("before", formatSpotterTime(*before)));
  if (limit) params.push_back(query("limit", std::to_string(*limit)));
  std::string path = "/spotter/inbox";
  // The first parameter follows "?" and later ones "&", so a limit of 20 alone gives "?limit=20".
  for (std::size_t i = 0; i < params.size(); ++i) path += (i == 0 ? "?" : "&") + params[i];
  auto reading = read<HvInboxPage>(std::move(path), std::move(token), HvInboxPage::fromJson,
                                   "Your reports could not be read.", "spotter inbox failed: ");
  co_return co_await std::move(reading);
}

// Sent without a token. None means the order could not be fetched, while an empty list means the
// service sent one without any usable names.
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
    // Entries that are not text are skipped without giving up the rest of the order.
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  co_return out;
}

namespace {

// An own report's answer: what not-found and the success read mean for it.
template <class T>
std::function<std::optional<HvSpotterResult<T>>(const tk::HttpResponse&)> listedFor(const char* notFound,
                                                                                    std::optional<std::string> reason) {
  // `notFound` is kept as a pointer, so it has to be a string constant. `reason` is copied into
  // the function.
  return [notFound, reason](const tk::HttpResponse& r) -> std::optional<HvSpotterResult<T>> {
    if (r.status == 401) return HvSpotterResult<T>::unreachable();
    if (r.status == 404) return HvSpotterResult<T>::refused(notFound, reason);
    return std::nullopt;
  };
}

// Any status other than 200 gives none, which sends call() on to its `listed` answers.
template <class T>
std::optional<T> readIf200(const tk::HttpResponse& r, const json& body) {
  if (r.status != 200) return std::nullopt;
  return jsonread::readable<T>([&body] { return T::fromJson(body); });
}

// Lists read strictly as a whole: a mistyped strict key anywhere makes the answer unreadable.
template <class T>
std::optional<std::vector<T>> readList(const tk::HttpResponse& r, const json& body) {
  if (r.status != 200 || !body.is_array()) return std::nullopt;
  // The whole loop runs inside one readable() call, not one per entry, so a mistyped key cannot
  // quietly shorten the list.
  return jsonread::readable<std::vector<T>>([&body] {
    std::vector<T> out;
    for (const auto& e : body) {
      // Entries that are no objects, or that fromJson() answers with none, are left out and the
      // others kept.
      if (!e.is_object()) continue;
      if (auto v = T::fromJson(e)) out.push_back(std::move(*v));
    }
    return std::optional<std::vector<T>>(std::move(out));
  });
}

// Shown both for a 404 and for a reference that fails the check before sending, so the two look
// the same to the spotter.
constexpr const char* kReportGone = "That report could not be found. It may have been withdrawn.";
constexpr const char* kNoThread = "There is no conversation on this report.";

}  // namespace

tk::Task<HvSpotterResult<HvOwnReport>> HvSpotterApi::ownReport(std::string ref, std::string token) {
  using R = HvSpotterResult<HvOwnReport>;
  if (!hvSafeReportRef(ref)) co_return R::refused(kReportGone);
  auto calling = call<HvOwnReport>(request(tk::HttpMethod::Get, "/spotter/reports/" + escapeSegment(ref), token),
                                   {"That report could not be read.", "spotter report read failed: ",
                                    readIf200<HvOwnReport>, listedFor<HvOwnReport>(kReportGone, std::nullopt)});
  co_return co_await std::move(calling);
}

// The answer to a retraction is the report again, read just as ownReport() reads it, so the caller
// can replace its copy.
tk::Task<HvSpotterResult<HvOwnReport>> HvSpotterApi::retractReport(std::string ref, std::string token) {
  using R = HvSpotterResult<HvOwnReport>;
  if (!hvSafeReportRef(ref)) co_return R::refused(kReportGone);
  auto req = request(tk::HttpMethod::Post, "/spotter/reports/" + escapeSegment(ref) + "/retract", token);
  req.json(json{{"reason", "Retracted by the spotter in the app."}});
  auto calling = call<HvOwnReport>(std::move(req), {"That report could not be retracted.", "spotter retract failed: ",
                                                    readIf200<HvOwnReport>,
                                                    listedFor<HvOwnReport>(kReportGone, std::nullopt)});
  co_return co_await std::move(calling);
}

// The reason "no_thread" is set both for a bad reference and for a 404, so callers can tell a
// missing conversation from other refusals without comparing texts.
tk::Task<HvSpotterResult<HvThreadView>> HvSpotterApi::thread(std::string ref, std::string token) {
  using R = HvSpotterResult<HvThreadView>;
  if (!hvSafeReportRef(ref)) co_return R::refused(kNoThread, "no_thread");
  auto calling = call<HvThreadView>(
      request(tk::HttpMethod::Get, "/spotter/reports/" + escapeSegment(ref) + "/thread", token),
      {"The conversation could not be read.", "spotter thread failed: ", readIf200<HvThreadView>,
       listedFor<HvThreadView>(kNoThread, "no_thread")});
  co_return co_await std::move(calling);
}

// Answers one question of the conversation and gets the whole thread view back.
tk::Task<HvSpotterResult<HvThreadView>> HvSpotterApi::reply(std::string text, std::optional<std::string> photoRef,
                                                            std::int64_t questionId, std::string ref,
                                                            std::string token) {
  using R = HvSpotterResult<HvThreadView>;
  if (!hvSafeReportRef(ref)) co_return R::refused(kNoThread, "no_thread");
  auto req = request(tk::HttpMethod::Post, "/spotter/reports/" + escapeSegment(ref) + "/thread/replies", token);
  json body{{"question_id", questionId}, {"body", text}};
  // The key is left out without a photo, not sent as null.
  if (photoRef) body["photo_ref"] = *photoRef;
  req.json(body);
  auto calling = call<HvThreadView>(std::move(req), {"That reply could not be sent.", "spotter thread replies failed: ",
                                                     readIf200<HvThreadView>,
                                                     listedFor<HvThreadView>(kNoThread, "no_thread")});
  co_return co_await std::move(calling);
}

// Muting and unmuting differ only in the last path segment and the words on failure; both return
// the updated thread view.
tk::Task<HvSpotterResult<HvThreadView>> HvSpotterApi::setMuted(std::int64_t messageId, bool muted, std::string ref,
                                                               std::string token) {
  using R = HvSpotterResult<HvThreadView>;
  if (!hvSafeReportRef(ref)) co_return R::refused(kNoThread, "no_thread");
  const std::string action = muted ? "mute" : "unmute";
  auto req = request(tk::HttpMethod::Post, "/spotter/reports/" + escapeSegment(ref) + "/thread/" + action, token);
  req.json(json{{"message_id", messageId}});
  auto calling = call<HvThreadView>(
      std::move(req), {muted ? "That could not be muted." : "That could not be unmuted.",
                       "spotter thread " + action + " failed: ", readIf200<HvThreadView>,
                       listedFor<HvThreadView>(kNoThread, "no_thread")});
  co_return co_await std::move(calling);
}

// Only says whether the service took it. False also covers a bad reference, which is not sent at
// all.
tk::Task<bool> HvSpotterApi::markThreadRead(std::string ref, std::string token) {
  if (!hvSafeReportRef(ref)) co_return false;
  auto sending =
      http_->send(request(tk::HttpMethod::Post, "/spotter/reports/" + escapeSegment(ref) + "/thread/read", token));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) {
    tk::log::debug("spotter thread read failed: {}", failureText(r));
    co_return false;
  }
  co_return r->status == 200 || r->status == 204;
}

// Reports one message by its number, so there is no report reference to check. A note of nothing
// but spaces is left out, and any other is trimmed.
tk::Task<HvSpotterResult<bool>> HvSpotterApi::flagMessage(std::int64_t messageId, std::string reason,
                                                          std::optional<std::string> note, std::string token) {
  auto req = request(tk::HttpMethod::Post, "/threads/messages/" + std::to_string(messageId) + "/flag", token);
  json body{{"reason", reason}};
  if (note && !blank(*note)) body["note"] = recordread::trimmed(*note);
  req.json(body);
  auto calling = call<bool>(std::move(req), {"That could not be reported.", "spotter message flag failed: ",
                                             [](const tk::HttpResponse& r, const json&) -> std::optional<bool> {
                                               // The body is not read, since a 204 has none.
                                               if (r.status == 200 || r.status == 204) return true;
                                               return std::nullopt;
                                             },
                                             [](const tk::HttpResponse& r) -> std::optional<HvSpotterResult<bool>> {
                                               if (r.status == 401) return HvSpotterResult<bool>::unreachable();
                                               if (r.status == 404) return notAvailable<bool>();
                                               return std::nullopt;
                                             }});
  co_return co_await std::move(calling);
}

// `listed` has an answer for each status that reaches it: a 403 is a refusal, anything else
// unreachable, a 200 with an unreadable profile included. The fallback in the Row is therefore not
// reached.
tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterApi::profile(std::string token) {
  using R = HvSpotterResult<HvSpotterProfile>;
  auto calling = call<HvSpotterProfile>(
      request(tk::HttpMethod::Get, "/spotter/profile", token),
      {"This account cannot have a spotter profile yet.", "spotter profile failed: ", readIf200<HvSpotterProfile>,
       [](const tk::HttpResponse& r) -> std::optional<R> {
         if (r.status == 403) return refusal<HvSpotterProfile>(r, "This account cannot have a spotter profile yet.");
         return R::unreachable();
       }});
  co_return co_await std::move(calling);
}

// Shared by saveProfile() and setShareLocation(); `body` is finished JSON text. With no `listed`,
// a 401 ends as a refusal with the fallback text, and the empty log prefix means a failure is not
// logged.
tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterApi::putProfile(std::string body, std::string token) {
  auto req = request(tk::HttpMethod::Put, "/spotter/profile", token);
  req.body = std::move(body);
  req.contentType = "application/json";
  auto calling =
      call<HvSpotterProfile>(std::move(req), {"That could not be saved.", "", readIf200<HvSpotterProfile>, {}});
  co_return co_await std::move(calling);
}

tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterApi::saveProfile(const HvSpotterProfile& profile,
                                                                      std::string token) {
  auto saving = putProfile(profile.toPatch().dump(), std::move(token));
  co_return co_await std::move(saving);
}

// Sends the one key only, so a switch can be saved without the rest of the profile at hand.
tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterApi::setShareLocation(bool on, std::string token) {
  auto saving = putProfile(json{{"share_location", on}}.dump(), std::move(token));
  co_return co_await std::move(saving);
}

namespace {

// A picture answer: the profile, or a refusal that says when the picture itself was blocked.
std::function<std::optional<HvSpotterResult<HvSpotterProfile>>(const tk::HttpResponse&)> pictureListed(
    const char* fallback) {
  // `fallback` is kept as a pointer and has to be a string constant.
  return [fallback](const tk::HttpResponse& r) -> std::optional<HvSpotterResult<HvSpotterProfile>> {
    if (r.status == 401) return HvSpotterResult<HvSpotterProfile>::unreachable();
    if (r.status == 409) {
      auto refused = refusal<HvSpotterProfile>(r, fallback);
      // A 409 gets this reason only when the service gave none, so callers can rely on one being
      // set.
      if (!refused.reason) refused.reason = "photo_blocked";
      return refused;
    }
    return std::nullopt;
  };
}

}  // namespace

// Unlike upload(), this takes a picture from outside the photo directory, so it asks only for a
// regular file within the size limit. The answer is the profile with the change in it.
tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterApi::uploadProfilePhoto(std::filesystem::path file,
                                                                              std::string token) {
  using R = HvSpotterResult<HvSpotterProfile>;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) {
    co_return R::refused("That picture is no longer on this device.");
  }
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) co_return R::refused("That picture is no longer on this device.");
  if (size > kSpotterPhotoMaxBytes) co_return R::refused("That picture could not be used.");
  std::string ext = file.extension().string();
  // Lowered so that "Storm.PNG" is recognised as well. The ASCII function gives the same result in
  // each locale.
  for (char& c : ext) c = g_ascii_tolower(c);
  // The name sent is a fixed one, so the spotter's own file name does not leave the device.
  // Extensions other than .png and .webp are sent as JPEG.
  const char* name = ext == ".png" ? "photo.png" : ext == ".webp" ? "photo.webp" : "photo.jpg";
  const char* type = ext == ".png" ? "image/png" : ext == ".webp" ? "image/webp" : "image/jpeg";
  const std::string b = boundary();
  auto req = request(tk::HttpMethod::Put, "/spotter/profile/photo", token);
  req.stream = multipart({}, file.string(), size, name, type, b);
  req.contentType = "multipart/form-data; boundary=" + b;
  auto calling = call<HvSpotterProfile>(
      std::move(req), {"That picture could not be used.", "spotter profile photo failed: ", readIf200<HvSpotterProfile>,
                       pictureListed("That picture could not be used.")});
  co_return co_await std::move(calling);
}

// Shares pictureListed() with the upload, so a 409 here also carries a reason.
tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterApi::deleteProfilePhoto(std::string token) {
  auto calling = call<HvSpotterProfile>(
      request(tk::HttpMethod::Delete, "/spotter/profile/photo", token),
      {"That picture could not be removed.", "spotter profile photo removal failed: ", readIf200<HvSpotterProfile>,
       pictureListed("That picture could not be removed.")});
  co_return co_await std::move(calling);
}

// The callsign is trimmed and put in capitals before sending, so " n0call " goes out as "N0CALL".
// The answer's object is handed on unread.
tk::Task<HvSpotterResult<json>> HvSpotterApi::verifyCallsign(std::string callsign, std::string token) {
  std::string code = recordread::trimmed(callsign);
  for (char& c : code) c = g_ascii_toupper(c);
  auto req = request(tk::HttpMethod::Post, "/spotter/callsign/verify", token);
  req.json(json{{"callsign", code}});
  auto calling = call<json>(std::move(req), {"That callsign could not be verified.", "",
                                             [](const tk::HttpResponse& r, const json& body) -> std::optional<json> {
                                               if (r.status == 200 && body.is_object()) return body;
                                               return std::nullopt;
                                             },
                                             {}});
  co_return co_await std::move(calling);
}

// A blank search is answered with an empty list and no request. It needs no token, so it also
// works while signed out.
tk::Task<HvSpotterResult<std::vector<HvCounty>>> HvSpotterApi::counties(std::string q) {
  using R = HvSpotterResult<std::vector<HvCounty>>;
  const std::string trimmedQuery = recordread::trimmed(q);
  if (trimmedQuery.empty()) co_return R::ok({});
  auto calling = call<std::vector<HvCounty>>(
      request(tk::HttpMethod::Get, "/spotters/counties?" + query("q", trimmedQuery), std::nullopt),
      {"The county search is not available right now.", "county search failed: ",
       [](const tk::HttpResponse& r, const json& body) -> std::optional<std::vector<HvCounty>> {
         if (r.status != 200 || !body.is_array()) return std::nullopt;
         return jsonread::readable<std::vector<HvCounty>>([&body] { return HvCounty::listFromJson(body); });
       },
       {}});
  co_return co_await std::move(calling);
}

// Unlike counties(), a blank search is still sent, only without the q parameter.
tk::Task<HvSpotterResult<std::vector<HvDirectoryEntry>>> HvSpotterApi::directory(std::string q, std::string token) {
  using R = HvSpotterResult<std::vector<HvDirectoryEntry>>;
  std::string path = "/spotter/directory";
  if (!blank(q)) path += "?" + query("q", recordread::trimmed(q));
  auto calling = call<std::vector<HvDirectoryEntry>>(
      request(tk::HttpMethod::Get, path, token),
      {"The spotter directory could not be searched.", "spotter directory failed: ", readList<HvDirectoryEntry>,
       [](const tk::HttpResponse& r) -> std::optional<R> {
         if (r.status == 401) return R::unreachable();
         return std::nullopt;
       }});
  co_return co_await std::move(calling);
}

// Works like directory() within one organisation; orgId is a number and needs no escaping.
tk::Task<HvSpotterResult<std::vector<HvRosterEntry>>> HvSpotterApi::roster(std::int64_t orgId, std::string q,
                                                                           std::string token) {
  using R = HvSpotterResult<std::vector<HvRosterEntry>>;
  std::string path = "/spotter/orgs/" + std::to_string(orgId) + "/roster";
  if (!blank(q)) path += "?" + query("q", recordread::trimmed(q));
  auto calling = call<std::vector<HvRosterEntry>>(
      request(tk::HttpMethod::Get, path, token),
      {"That roster could not be read.", "spotter roster failed: ", readList<HvRosterEntry>,
       [](const tk::HttpResponse& r) -> std::optional<R> {
         if (r.status == 401) return R::unreachable();
         return std::nullopt;
       }});
  co_return co_await std::move(calling);
}

// A missing answer, a 5xx and a 401 all give the default outcome, which carries neither a wait nor
// a reason.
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
    // Without a usable retry-after header the wait is 30 seconds, so a throttled outcome has a
    // wait in either case.
    const int wait = hvRetryAfterSeconds(r->header("retry-after")).value_or(30);
    co_return HvPositionOutcome{HvPositionKind::throttled, tk::Duration(std::chrono::seconds(wait)), std::nullopt};
  }
  if (r->status == 401) co_return HvPositionOutcome{};
  // Other statuses are refusals. The reason is empty unless the body's "detail" is an object that
  // names one.
  co_return HvPositionOutcome{HvPositionKind::refused, std::nullopt, reasonOf(bodyOf(*r))};
}

// True only if the service confirmed the removal. On false the position may still be stored there.
tk::Task<bool> HvSpotterApi::clearPosition(std::string token) {
  auto sending = http_->send(request(tk::HttpMethod::Delete, "/spotter/position", token));
  auto r = co_await std::move(sending);
  if (!r || r->status >= 500) {
    tk::log::debug("spotter position clear failed: {}", failureText(r));
    co_return false;
  }
  co_return r->status == 200 || r->status == 204;
}

// Sends the main photo and then the extras, one after another; a failure does not stop the next.
// `draft` is taken by value because attachPhoto() holds a reference to it across each wait.
tk::Task<std::vector<HvSpotterResult<std::string>>> hvAttachAllPhotos(HvSpotterApi& api, HvSpotterDraft draft,
                                                                       std::string ref, std::string token) {
  std::vector<HvSpotterResult<std::string>> out;
  if (draft.photoPath) {
    auto main = api.attachPhoto(draft, ref, token);
    out.push_back(co_await std::move(main));
  }
  // At most two extras are sent: with five in the draft, the last three are passed over. Without a
  // main photo the first result belongs to the first extra.
  const std::size_t extras = std::min<std::size_t>(draft.extraPhotos.size(), 2);
  for (std::size_t i = 0; i < extras; ++i) {
    auto extra = api.attachPhoto(draft, ref, token, draft.extraPhotos[i]);
    out.push_back(co_await std::move(extra));
  }
  co_return out;
}

// Boils the results down to the one that matters most. A failed upload outranks a refused one, as
// it may still succeed later: attached, refused and failed together give failed, attached and
// refused give refused.
HvPhotoOutcome hvPhotoOutcome(const std::vector<HvSpotterResult<std::string>>& results) {
  // Has to come first, because all_of() is true for an empty list and would report attached.
  if (results.empty()) return HvPhotoOutcome::none;
  if (std::all_of(results.begin(), results.end(), [](const auto& r) { return r.value.has_value(); })) {
    return HvPhotoOutcome::attached;
  }
  if (std::any_of(results.begin(), results.end(), [](const auto& r) { return r.failed; })) return HvPhotoOutcome::failed;
  return HvPhotoOutcome::refused;
}

}  // namespace hv
