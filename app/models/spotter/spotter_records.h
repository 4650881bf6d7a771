#pragma once
// What the spotter service answers about the spotter and their own reports: the standing with
// its organisations, the account type, the credential, the track record, a filed report, the
// inbox, and the conversations forecasters open on a report. Read leniently; a key read strictly
// that holds another type makes the whole answer unreadable (the reader gives none).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/spotter/event_type.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// A report reference that may stand as one path segment: not empty, not "." and not "..".
bool hvSafeReportRef(std::string_view ref);

// The address again when it lies on the configured photo origin (same scheme, host and port);
// the origin itself must be https unless it is a loopback address. None otherwise.
std::optional<std::string> hvTrustedPhotoUrl(std::optional<std::string_view> url, std::string_view photoOrigin);

// A retry-after header as whole seconds, at most an hour (a larger wait would only postpone
// work the next minute's check redoes anyway); none when it is not a whole number.
std::optional<int> hvRetryAfterSeconds(const std::optional<std::string>& header);

struct HvSpotterOrg {
  std::int64_t id = 0;
  std::string name;
  bool canRelay = false;
  friend bool operator==(const HvSpotterOrg&, const HvSpotterOrg&) = default;
};

struct HvSpotterStanding {
  std::optional<std::string> handle, callsign;
  bool canSubmit = false, canRelay = false, certified = false, profileComplete = false, shareLocation = false;
  std::vector<HvSpotterOrg> orgs;

  std::vector<HvSpotterOrg> relayOrgs() const;
  bool mayRelay() const { return canRelay && !relayOrgs().empty(); }
  static std::optional<HvSpotterStanding> fromJson(const nlohmann::json& value);
};

struct HvAccountType {
  std::string type = "personal";
  bool spotterCurrent = false;
  std::optional<std::string> meteorologistLabel;
  std::optional<bool> canFile, canRelay;
  bool eoc = false;
  std::optional<std::string> eocOrgName, openEocRequestStatus;
  static HvAccountType fromJson(const nlohmann::json& value);
};

struct HvCertificate {
  bool certified = false;
  std::optional<std::string> credentialNo, holderName;
  std::optional<tk::TimePoint> certifiedOn, certifiedUntil;
  std::optional<std::string> pdfUrl, verifyUrl;
  bool revoked = false;
  std::optional<std::string> level;
  std::int64_t ceRequired = 0, ceInWindow = 0;
  std::optional<tk::TimePoint> ceWindowEnds;

  bool lapsed() const { return credentialNo && !revoked && !certified; }
  std::optional<double> ceProgress() const;
  static HvCertificate fromJson(const nlohmann::json& value);
};

bool hvIsStandingReason(const std::optional<std::string>& reason);
bool hvIsCertificationReason(const std::optional<std::string>& reason);
std::string hvLapsedSentence(const HvCertificate& certificate);
// Why a report was refused for the spotter's standing; none for other reasons.
std::optional<std::string> hvStandingExplanation(const std::optional<std::string>& reason,
                                                 const std::optional<HvCertificate>& certificate);

struct HvSpotterRecord {
  std::int64_t reportsFiled = 0, markedGood = 0, flagsUpheld = 0;
  static HvSpotterRecord fromJson(const nlohmann::json& value);
};

struct HvFiledReport {
  std::string ref;
  std::string visibility = "public";
  std::optional<std::string> visibilityReasonLabel, remarksReview, remarksPublic, remarksRemoved;
  std::vector<std::string> contentFlags;

  bool restricted() const { return visibility != "public"; }
  bool remarksTrimmed() const;
  static std::optional<HvFiledReport> fromJson(const nlohmann::json& value);
};

// Why a report is off the public map, for a restriction's reason code.
std::string hvRestrictionReason(const std::optional<std::string>& code);

struct HvInboxItem {
  std::string ref;
  std::string eventType = "other";
  tk::TimePoint occurredAt{};
  std::string status = "published", visibility = "public";
  std::optional<std::string> visibilityReason, visibilityReasonLabel;
  HvVetSummary vetSummary;
  std::optional<HvForecasterRemark> latestRemark;
  std::int64_t openQuestions = 0, unread = 0;

  bool restricted() const { return visibility == "restricted"; }
  std::string restrictionReason() const;
  static std::optional<HvInboxItem> fromJson(const nlohmann::json& value);
};

struct HvInboxPage {
  std::vector<HvInboxItem> items;
  std::optional<tk::TimePoint> nextBefore;
  std::int64_t totalUnread = 0;
  static HvInboxPage fromJson(const nlohmann::json& value);
};

// One of the spotter's own reports as the backend keeps it, with the forecasters' feedback.
struct HvOwnReport {
  std::string ref;
  std::string eventTypeSlug = "other";
  std::optional<tk::TimePoint> occurredAt;
  std::optional<std::string> remarks, remarksReview, remarksPublic, remarksRemoved;
  std::optional<std::string> visibility, visibilityReason, visibilityReasonLabel, status;
  std::vector<HvForecasterRemark> forecasterRemarks;
  HvVetSummary vetSummary;
  std::optional<double> magnitudeValue;
  std::optional<std::string> magnitudeUnit, magnitudeMethod;
  std::optional<double> bearingDeg, distanceKm;
  bool damageObserved = false;

  std::optional<HvEventType> eventType() const { return eventTypeFromSlug(eventTypeSlug); }
  bool restricted() const { return visibility == "restricted"; }
  bool pulledByForecaster() const { return restricted() && visibilityReason == "forecaster_mark"; }
  bool trimmed() const;
  bool hasForecasterFeedback() const;
  static std::optional<HvOwnReport> fromJson(const nlohmann::json& value);
};

struct HvThreadParticipant {
  std::string label;
  std::string role = "meteorologist";
  bool muted = false;
  std::optional<std::int64_t> messageId;
};

struct HvThreadMessage {
  std::int64_t id = 0;
  std::string kind;  // "question" or "reply"
  std::string authorRole = "meteorologist";
  std::string authorLabel;
  std::string body;
  bool mine = false;
  std::optional<std::string> prompt, questionState;
  std::optional<std::int64_t> inReplyToId;
  std::optional<std::string> photoUrl;
  bool promoted = false;
  std::optional<tk::TimePoint> createdAt;
  bool hidden = false;
};

struct HvThreadView {
  std::string state = "open";
  std::optional<std::string> closedReason;
  std::vector<HvThreadParticipant> participants;
  std::vector<HvThreadMessage> messages;  // timed pairs by time, the rest by id
  std::vector<std::int64_t> answerableQuestionIds;

  bool canReplyTo(const HvThreadMessage& m) const;
  std::vector<HvThreadMessage> answerable() const;
  const HvThreadMessage* byId(std::optional<std::int64_t> id) const;
  const HvThreadParticipant* authorOf(const HvThreadMessage& m) const;
  bool mutedAuthorOf(const HvThreadMessage& m) const;
  static std::optional<HvThreadView> fromJson(const nlohmann::json& value);
};

}  // namespace hv
