#pragma once
// The spotter side's one service: the signed-in user's standing and what it allows, filing
// reports (the ones that cannot be filed go to the outbox), the inbox's unread count, the
// account type, the credential and the event types' popularity order. It owns the web client,
// the outbox and the position beacon.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/spotter/spotter_api.h"
#include "app/data/spotter/spotter_beacon.h"
#include "app/data/spotter/spotter_queue.h"
#include "app/models/geo.h"
#include "app/models/spotter/spotter_draft.h"
#include "app/models/spotter/spotter_records.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvAuth;
class HvDeviceLocation;

struct HvFileOutcome {
  std::optional<std::string> reason;
  std::vector<HvRemarksProblem> problems;
  std::optional<HvFiledReport> report;
  std::optional<std::string> message;
  HvPhotoOutcome photos = HvPhotoOutcome::none;
  bool queued = false;
  std::optional<HvSendFailure> failure;

  bool refused() const { return !report && !queued; }
  bool standingRefused() const { return refused() && hvIsStandingReason(reason); }
  bool remarksRejected() const { return refused() && reason == "remarks_rejected"; }
};

struct HvSpotterFix {
  std::optional<HvLatLng> point;
  std::optional<double> accuracyM;
};

// What the map's report button reads of the session, once per opening flow.
struct HvSpotterOffer {
  bool mayOffer = false, mayFileOwn = false, mayRelay = false;
  std::optional<bool> profileComplete;  // none until the standing is known
  int waiting = 0, stuck = 0;
  bool inboxAnswered = false;
  int inboxUnread = 0;
};

class HvSpotterSession {
 public:
  struct Options {
    HvSpotterApi::Options api;
    HvSpotterQueue::Options queue;
    tk::Clock* clock = nullptr;
    // Picks one image file (a file chooser on the desktop); none when cancelled.
    std::function<tk::Task<std::optional<std::string>>()> pickImage;
  };
  HvSpotterSession(HvAuth& auth, HvDeviceLocation& device, bool pausesWithApp, tk::PreferenceStore& prefs,
                   Options options);
  // A session of given rights and no account, for views that only read what it offers;
  // setOffer() changes the rights and notifies.
  explicit HvSpotterSession(HvSpotterOffer offer);
  void setOffer(HvSpotterOffer offer) {
    fixedOffer_ = offer;
    notify();
  }
  ~HvSpotterSession();
  HvSpotterSession(const HvSpotterSession&) = delete;
  HvSpotterSession& operator=(const HvSpotterSession&) = delete;

  tk::Task<void> refresh();
  tk::Task<void> loadAccount();
  tk::Task<void> loadTypeOrder();
  tk::Task<void> refreshInbox();
  tk::Task<HvSpotterResult<HvInboxPage>> inbox(std::optional<tk::TimePoint> before = std::nullopt);
  tk::Task<HvSpotterResult<HvAccountType>> accountType();
  tk::Task<HvSpotterResult<HvCertificate>> certificate();
  tk::Task<HvFileOutcome> file(HvSpotterDraft draft);
  HvSpotterFix fix() const;
  tk::Task<std::optional<HvSpotterPhoto>> pickSent();
  // The profile object the server answers.
  tk::Task<HvSpotterResult<HvSpotterProfile>> setShareLocation(bool on);
  tk::Task<HvSpotterResult<HvSpotterProfile>> profile();
  // A save can change what the standing says (handle, sharing), so it is read again after one.
  tk::Task<HvSpotterResult<HvSpotterProfile>> saveProfile(HvSpotterProfile profile);

  // Own reports and the conversations forecasters open on them, with the current token; each
  // answers its sign-in sentence without a request when there is none.
  tk::Task<HvSpotterResult<HvOwnReport>> ownReport(std::string ref);
  tk::Task<HvSpotterResult<HvOwnReport>> retractReport(std::string ref);
  tk::Task<HvSpotterResult<HvThreadView>> thread(std::string ref);
  tk::Task<void> markThreadRead(std::string ref);
  tk::Task<HvSpotterResult<HvThreadView>> replyToQuestion(std::string ref, std::string text,
                                                          std::optional<std::string> photoRef,
                                                          std::int64_t questionId);
  tk::Task<HvSpotterResult<std::string>> uploadReplyPhoto(std::string ref, HvSpotterPhoto photo,
                                                          std::optional<double> headingDeg = std::nullopt,
                                                          std::optional<HvHailMeasurement> measurement = std::nullopt);
  tk::Task<HvSpotterResult<HvThreadView>> setMuted(std::string ref, std::int64_t messageId, bool muted);
  tk::Task<HvSpotterResult<bool>> flagMessage(std::int64_t messageId, std::optional<std::string> note,
                                              std::string reason);
  // The people a relayed report can name.
  tk::Task<HvSpotterResult<std::vector<HvDirectoryEntry>>> directory(std::string query);
  tk::Task<HvSpotterResult<std::vector<HvRosterEntry>>> roster(std::int64_t orgId, std::string query);
  // Clears the account's state here and empties the outbox; false when the outbox could not be
  // cleared on this computer.
  tk::Task<bool> forgetAccount();
  // Takes the user's position off the spotter map (before signing out).
  tk::Task<void> leaveMap() { co_await beacon_->leaveMap(); }
  // A pending request to show one of the user's reports; without its thread the notice host shows
  // the report alone in a dialog.
  void requestReport(std::string ref, bool openThread = true);
  std::optional<std::string> takeReportRequest();
  void dispose();

  bool mayFileOwn() const;
  bool mayRelay() const;
  bool mayStartReport() const { return mayFileOwn() || mayRelay(); }
  bool signedIn() const;
  bool mayOffer() const;
  HvSpotterOffer offer() const;

  const std::optional<HvSpotterStanding>& standing() const { return standing_; }
  // Goes up each time the standing is read or forgotten.
  std::uint64_t standingSerial() const { return standingSerial_; }
  const std::optional<HvAccountType>& account() const { return account_; }
  const std::optional<HvCertificate>& credential() const { return credential_; }
  const std::optional<std::vector<HvEventType>>& typeOrder() const { return typeOrder_; }
  bool refreshing() const { return refreshing_; }
  bool inboxAvailable() const { return inboxAvailable_; }
  std::optional<std::int64_t> unreadCount() const { return unreadCount_; }
  const std::optional<std::string>& reportRequest() const { return reportRequest_; }
  bool reportRequestOpensThread() const { return reportRequestOpensThread_; }

  HvSpotterApi& api() { return *api_; }
  // The folder the picked photos are copied into: the only one report photos are shown from.
  std::filesystem::path photoDir() const { return api_ ? api_->photoDir() : hvSpotterPhotoDir(); }
  // The desktop's image picker (none where there is no desktop), for pages with pictures of their own.
  const std::function<tk::Task<std::optional<std::string>>()>& imagePicker() const { return options_.pickImage; }
  HvSpotterBeacon& beacon() { return *beacon_; }
  HvSpotterQueue& queue() { return *queue_; }
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

 private:
  void onAuth();
  void notify() { notifier_.notify(); }
  void startTask(tk::Task<void> task);
  tk::Task<std::optional<std::string>> token();
  // The call with the current token, or the refusal sentence without a request when there is none.
  template <class T, class Call>
  tk::Task<HvSpotterResult<T>> withToken(const char* refusal, Call call);

  HvAuth* auth_ = nullptr;
  HvDeviceLocation* device_ = nullptr;
  tk::Clock* clock_ = nullptr;
  Options options_;
  std::unique_ptr<HvSpotterApi> api_;
  std::unique_ptr<HvSpotterQueue> queue_;
  std::unique_ptr<HvSpotterBeacon> beacon_;
  std::optional<HvSpotterOffer> fixedOffer_;

  std::optional<HvSpotterStanding> standing_;
  std::uint64_t standingSerial_ = 0;
  bool refreshing_ = false;
  std::optional<HvAccountType> account_;
  std::optional<HvCertificate> credential_;
  std::optional<std::string> reportRequest_;
  bool reportRequestOpensThread_ = false;
  // What an inbox reading says of the unread count and whether the inbox is offered.
  void takeInboxCount(const HvSpotterResult<HvInboxPage>& r);
  bool inboxAvailable_ = false;
  std::optional<std::int64_t> unreadCount_;
  std::optional<std::vector<HvEventType>> typeOrder_;
  std::optional<tk::Completion> typeOrderLoad_;
  std::optional<tk::TimePoint> typeOrderTriedAt_;

  tk::Subscription authSub_, queueSub_, beaconSub_;
  tk::Notifier notifier_;
  std::vector<tk::Task<void>> tasks_;
};

}  // namespace hv
