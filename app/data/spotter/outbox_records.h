#pragma once
// What the outbox keeps besides the reports themselves: where it stores them, how delivery
// attempts went and when the next is due, the refusals the spotter reads, and the lines about
// photos that wait or will not go.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/spotter/spotter_api.h"
#include "app/models/spotter/spotter_draft.h"
#include "toolkit/runtime/clock.h"

namespace hv {

namespace outboxkeys {
inline constexpr const char* kOutbox = "hv.spotter.outbox";
inline constexpr const char* kDelivery = "hv.spotter.outbox.delivery";
inline constexpr const char* kRefused = "hv.spotter.outbox.refused";
inline constexpr const char* kPhotos = "hv.spotter.outbox.photos";
inline constexpr const char* kUnreadable = "hv.spotter.outbox.unreadable";
}  // namespace outboxkeys

inline constexpr int kSpotterServerRetryLimit = 6;

struct HvOutboxDelivery {
  std::int64_t attempts = 0;
  std::int64_t serverErrors = 0;
  std::optional<HvSendFailure> lastFailure;
  std::optional<tk::TimePoint> lastTriedAt, nextTryAt;
  bool noticed = false;

  // After one more failed attempt of that kind at that time.
  HvOutboxDelivery afterFailure(HvSendFailure kind, tk::TimePoint at) const;
  nlohmann::ordered_json toStored() const;
  static HvOutboxDelivery fromStored(const nlohmann::json& value);
};

struct HvOutboxRefusal {
  HvSpotterDraft draft;
  std::string message;
  std::optional<std::string> reason;
  std::vector<HvRemarksProblem> problems;
  tk::TimePoint refusedAt{};
  bool seen = false;

  bool remarksRejected() const { return reason == "remarks_rejected"; }
  bool expired() const { return reason == "outbox_expired"; }
  std::string sentRemarks() const;
  std::string headline() const;
  std::string explanation() const;
  nlohmann::ordered_json toStored() const;
  static std::optional<HvOutboxRefusal> fromStored(const nlohmann::json& value);
};

// What forgetting the outbox could not take off this computer (its write failed): the reports
// still stored, and whether one of them holds a relayed observer's phone number or e-mail.
struct HvOutboxLeft {
  int reports = 0;
  bool observerContacts = false;
  // A mark is kept beside the outbox, so that the next start finishes the forgetting before it
  // reads anything.
  bool clearedAtNextStart = false;
};

// `beingSent`: another running instance is sending it right now.
enum class HvOutboxSend { sent, offline, serverError, signedOut, refused, gone, beingSent };

// The photos of one filed report that have not been attached.
struct HvOutboxPhotos {
  HvSpotterDraft draft;
  int waiting = 0;                   // still to send
  std::vector<std::string> dropped;  // why each photo that will not go was not attached
  HvOutboxDelivery delivery;         // of the uploads that got no answer

  // "2 photos of your hail report from 3:05 PM are waiting to be sent."
  std::string waitingLine() const;
  // "A photo of your hail report from 3:05 PM was not attached. That photo is no longer on this
  // device."
  std::string droppedLine() const;
};

}  // namespace hv
