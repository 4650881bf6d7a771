#pragma once
// The client of the backend's spotter service. Every call ends with a value, never an error,
// for what the network or the server can do: a result (a value, a refusal with a sentence, or a
// failure kind), a position outcome, or a plain value. It holds no token: each authorised call
// takes one from its caller, who asks HvAuth just before.
//
// Every answer below 500 is the service's, read by the call that asked as its row says (a
// redirect is never followed, so it is such an answer too). Filing and the photo uploads are the
// exception that must never lose what the user sent: only a 4xx answer that carries a JSON body
// counts as their refusal; redirects, throttling and time-outs (and a filing's success without
// its record) are server errors, tried again under the same submission key, and a 4xx without
// JSON (a proxy or portal page) counts as not getting through.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/spotter/spotter_draft.h"
#include "app/models/spotter/spotter_profile.h"
#include "app/models/spotter/spotter_records.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

enum class HvSendFailure { offline, serverError, signedOut };
std::string_view sendFailureName(HvSendFailure f);
std::optional<HvSendFailure> sendFailureByName(std::string_view name);

template <class T>
struct HvSpotterResult {
  std::optional<T> value;
  std::optional<std::string> message;
  std::optional<std::string> reason;
  std::vector<HvRemarksProblem> problems;
  std::optional<HvSendFailure> failure;
  bool failed = false;

  static HvSpotterResult ok(T v) {
    HvSpotterResult r;
    r.value = std::move(v);
    return r;
  }
  static HvSpotterResult refused(std::string message, std::optional<std::string> reason = std::nullopt,
                                 std::vector<HvRemarksProblem> problems = {}) {
    HvSpotterResult r;
    r.message = std::move(message);
    r.reason = std::move(reason);
    r.problems = std::move(problems);
    return r;
  }
  static HvSpotterResult unreachable(HvSendFailure f = HvSendFailure::offline) {
    HvSpotterResult r;
    r.failure = f;
    r.failed = true;
    return r;
  }
  bool isRefusal() const { return !failed && !value; }
  bool trainingRequired() const { return reason == "training_required"; }
  bool photoBlocked() const { return reason == "photo_blocked"; }
  bool standingRefused() const { return hvIsStandingReason(reason); }
  bool certificationRefused() const { return hvIsCertificationReason(reason); }
};

enum class HvPositionKind { sent, throttled, refused, unreachable };
struct HvPositionOutcome {
  HvPositionKind kind = HvPositionKind::unreachable;
  std::optional<tk::Duration> wait;    // throttled only
  std::optional<std::string> reason;  // refused only
};

enum class HvPhotoOutcome { none, attached, failed, refused };

// Photo uploads are larger than anything a phone camera makes: beyond this, it is no photo of ours.
inline constexpr std::uint64_t kSpotterPhotoMaxBytes = 20u << 20;

class HvSpotterApi {
 public:
  struct Options {
    std::string base;              // the backend's address; endpoints' api when empty
    std::filesystem::path photos;  // the only folder photos are uploaded from; hvSpotterPhotoDir() when empty
    tk::Clock* clock = nullptr;
  };
  HvSpotterApi() : HvSpotterApi(Options{}) {}
  explicit HvSpotterApi(Options options);

  tk::Task<HvSpotterResult<HvFiledReport>> file(const HvSpotterDraft& draft, std::string token);
  // The main photo without `photo`, else that extra photo. Refused without a request when the
  // reference cannot stand in a path or the photo is not one of ours.
  tk::Task<HvSpotterResult<std::string>> attachPhoto(const HvSpotterDraft& draft, std::string ref, std::string token,
                                                     std::optional<HvDraftPhoto> photo = std::nullopt);
  tk::Task<std::optional<HvSpotterStanding>> standing(std::string token);
  tk::Task<HvSpotterResult<HvAccountType>> accountType(std::string token);
  tk::Task<HvSpotterResult<HvCertificate>> certificate(std::string token);
  tk::Task<HvSpotterResult<HvSpotterRecord>> record(std::string token);
  tk::Task<HvSpotterResult<HvInboxPage>> inbox(std::string token, std::optional<tk::TimePoint> before = std::nullopt,
                                               std::optional<int> limit = std::nullopt);
  tk::Task<std::optional<std::vector<std::string>>> eventTypePopularity();

  // Own reports and the conversations on them. A reference that cannot stand in a path is
  // answered as not found, without a request.
  tk::Task<HvSpotterResult<HvOwnReport>> ownReport(std::string ref, std::string token);
  tk::Task<HvSpotterResult<HvOwnReport>> retractReport(std::string ref, std::string token);
  tk::Task<HvSpotterResult<HvThreadView>> thread(std::string ref, std::string token);
  tk::Task<HvSpotterResult<HvThreadView>> reply(std::string text, std::optional<std::string> photoRef,
                                                std::int64_t questionId, std::string ref, std::string token);
  tk::Task<HvSpotterResult<HvThreadView>> setMuted(std::int64_t messageId, bool muted, std::string ref,
                                                   std::string token);
  tk::Task<bool> markThreadRead(std::string ref, std::string token);
  tk::Task<HvSpotterResult<bool>> flagMessage(std::int64_t messageId, std::string reason,
                                              std::optional<std::string> note, std::string token);
  struct ReplyPhoto {
    std::string path;
    std::optional<tk::TimePoint> capturedAt;
    std::optional<HvLatLng> point;
    std::optional<double> accuracyM;
    bool liveCapture = false;
    std::optional<double> headingDeg;
    std::optional<HvHailMeasurement> measurement;
  };
  // The uploaded photo's reference, for a reply.
  tk::Task<HvSpotterResult<std::string>> uploadReplyPhoto(ReplyPhoto photo, std::string ref, std::string token);

  // The profile and its picture.
  tk::Task<HvSpotterResult<HvSpotterProfile>> profile(std::string token);
  tk::Task<HvSpotterResult<HvSpotterProfile>> saveProfile(const HvSpotterProfile& profile, std::string token);
  tk::Task<HvSpotterResult<HvSpotterProfile>> setShareLocation(bool on, std::string token);
  tk::Task<HvSpotterResult<HvSpotterProfile>> uploadProfilePhoto(std::filesystem::path file, std::string token);
  tk::Task<HvSpotterResult<HvSpotterProfile>> deleteProfilePhoto(std::string token);
  // The service's verdict as it answers it ("callsign", "name_mismatch", ...).
  tk::Task<HvSpotterResult<nlohmann::json>> verifyCallsign(std::string callsign, std::string token);

  // Searches: counties without a token; the directory and an organisation's roster with one.
  tk::Task<HvSpotterResult<std::vector<HvCounty>>> counties(std::string query);
  tk::Task<HvSpotterResult<std::vector<HvDirectoryEntry>>> directory(std::string query, std::string token);
  tk::Task<HvSpotterResult<std::vector<HvRosterEntry>>> roster(std::int64_t orgId, std::string query,
                                                               std::string token);
  tk::Task<HvPositionOutcome> sendPosition(std::string token, double latitude, double longitude);
  tk::Task<bool> clearPosition(std::string token);

  const std::string& base() const { return base_; }
  const std::filesystem::path& photoDir() const { return photos_; }

 private:
  tk::HttpRequest request(tk::HttpMethod method, const std::string& path, const std::optional<std::string>& token) const;
  template <class T, class Read>
  tk::Task<HvSpotterResult<T>> read(std::string path, std::string token, Read reader, std::string fallback,
                                    std::string log = {});
  tk::Task<HvSpotterResult<HvSpotterProfile>> putProfile(std::string body, std::string token);
  // How one call reads its answers.
  template <class T>
  struct Row;
  template <class T>
  tk::Task<HvSpotterResult<T>> call(tk::HttpRequest request, Row<T> row);
  // The photo form to a report, streamed; none when the photo is not one of ours (already refused).
  struct PhotoForm;
  template <class T, class Read>
  tk::Task<HvSpotterResult<T>> upload(PhotoForm form, std::string ref, std::string token, Read read);

  std::string base_;
  std::filesystem::path photos_;
  tk::Clock* clock_ = nullptr;
  std::unique_ptr<tk::HttpClient> http_;
};

// Where the application keeps the photos it prepares: <XDG data>/halvane/spotter/photos.
std::filesystem::path hvSpotterPhotoDir();
// Whether a path names a photo the client may upload: a regular JPEG file of at most 20 MB whose
// canonical path lies inside the photo folder.
bool hvIsOwnSpotterPhoto(const std::filesystem::path& path, const std::filesystem::path& photoDir);

// The main photo, then the first two extra ones, one after another; every result in order.
tk::Task<std::vector<HvSpotterResult<std::string>>> hvAttachAllPhotos(HvSpotterApi& api, HvSpotterDraft draft,
                                                                       std::string ref, std::string token);
HvPhotoOutcome hvPhotoOutcome(const std::vector<HvSpotterResult<std::string>>& results);

}  // namespace hv
