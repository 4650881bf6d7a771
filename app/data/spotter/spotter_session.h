#pragma once
// Stand-in until the spotter-service work lands; it keeps these operations. There is no standing,
// no outbox and no beacon timer.
#include <optional>
#include <string>

#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvAuth;
class HvDeviceLocation;

struct HvSpotterStanding {
  std::optional<std::string> handle;
  bool shareLocation = false;
};

class HvSpotterBeacon {
 public:
  explicit HvSpotterBeacon(bool pausesWithApp) : pausesWithApp_(pausesWithApp) {}
  void start() { started_ = true; }
  // Only a beacon made to pause with the application pauses.
  void pause() {
    if (pausesWithApp_) paused_ = true;
  }
  void resume() { paused_ = false; }
  void dispose() { started_ = false; }
  bool pausesWithApp() const { return pausesWithApp_; }
  bool paused() const { return paused_; }

 private:
  bool pausesWithApp_;
  bool started_ = false, paused_ = false;
};

class HvSpotterQueue {
 public:
  tk::Task<int> flush() { co_return 0; }
};

// What the session offers the map's report button: the rights, the profile, the outbox and the
// inbox, read once per opening flow.
struct HvSpotterOffer {
  bool mayOffer = false, mayFileOwn = false, mayRelay = false;
  std::optional<bool> profileComplete;  // none until the standing is known
  int waiting = 0, stuck = 0;
  bool inboxAnswered = false;
  int inboxUnread = 0;
};

class HvSpotterSession {
 public:
  HvSpotterSession(HvAuth&, HvDeviceLocation&, bool pausesWithApp) : beacon_(pausesWithApp) {}
  // A session of given values and no account (tests, until the spotter service lands).
  explicit HvSpotterSession(HvSpotterOffer offer) : beacon_(false), offer_(offer) {}
  const HvSpotterOffer& offer() const { return offer_; }
  void setOffer(HvSpotterOffer offer) {
    offer_ = offer;
    notifier_.notify();
  }
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  tk::Task<void> refresh() { co_return; }
  const std::optional<HvSpotterStanding>& standing() const { return standing_; }
  tk::Task<bool> setShareLocation(bool) { co_return false; }
  HvSpotterBeacon& beacon() { return beacon_; }
  HvSpotterQueue& queue() { return queue_; }
  // Takes the user's position off the spotter map (before signing out): never put there here.
  tk::Task<void> leaveMap() { co_return; }
  // Empties the outbox and the session's account state: there is none here.
  tk::Task<void> forgetAccount() { co_return; }

 private:
  HvSpotterBeacon beacon_;
  HvSpotterQueue queue_;
  std::optional<HvSpotterStanding> standing_;
  HvSpotterOffer offer_;
  tk::Notifier notifier_;
};

}  // namespace hv
