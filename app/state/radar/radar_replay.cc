// Replay: while the loop shows an older scan, the replay time reaches the satellite feed, the
// lightning history and the ended alerts are loaded, and the transport says what follows.
#include "app/models/radar/replay.h"
#include "app/state/radar/radar_console.h"

namespace hv {

// No value stands for "live": radar off, loop closed, or loop at its newest scan. syncReplayClock
// and replayNote both rely on that reading, so a time is given only for an older scan.
std::optional<tk::TimePoint> RadarConsole::replayAt() const {
  if (!radarOn_ || !loop_.isOpen()) return std::nullopt;
  const RadarLoopStatus s = loop_.status();
  if (s.atNewest) return std::nullopt;
  return s.frameTime;
}

void RadarConsole::syncReplayClock() {
  if (disposed_) return;
  const auto at = replayAt();
  if (at == replayAt_) return;
  // True only on the step from live to replay. Moving from one older scan to another hands the new
  // time to the satellite feed but loads nothing again.
  const bool starts = !replayAt_ && at;
  replayAt_ = at;
  satellite_.setReplayAt(at);
  if (starts) {
    detach(lightningFeed_.loadHistory(), "lightning history");
    loadEnded();
  } else if (!at) {
    // Back to live, a load still under way is cancelled as well, or its answer would refill the
    // list cleared here.
    if (endedToken_) endedToken_->cancel();
    endedToken_.reset();
    endedAlerts_.clear();
    ++endedGeneration_;
    endedLoaded_ = false;
  }
}

// Without view bounds nothing is asked, and while endedLoaded_ is false replayNote says that ended
// alerts are not shown.
void RadarConsole::loadEnded() {
  if (!viewBounds_) return;
  if (endedToken_) endedToken_->cancel();
  const tk::CancelToken token;
  endedToken_ = token;
  detach(
      [](RadarConsole* self, std::shared_ptr<bool> alive, GeoBounds box, tk::CancelToken token) -> tk::Task<void> {
        auto ask = self->api_.alertsEndedInBounds(box, token);
        auto ended = co_await ask;
        // `alive` is tested first, since `self` may be gone after the wait. A failed answer leaves
        // the list and endedLoaded_ as they were.
        if (!*alive || self->disposed_ || token.cancelled() || !ended) co_return;
        self->endedAlerts_ = std::move(*ended);
        ++self->endedGeneration_;
        self->endedLoaded_ = true;
        self->notifyListeners();
      }(this, alive_, boundsAcrossDateLine(*viewBounds_), token),
      "ended alerts");
}

std::optional<std::string> lightningReplaySentence(const LightningFeed& feed, tk::TimePoint at) {
  if (!feed.enabled()) return std::nullopt;
  const auto heard = feed.heardSince();
  // Flashes heard since before the window shown at `at` opened: nothing is missing.
  if (!heard || *heard <= at - feed.ttl()) return std::nullopt;
  // Where the history covers the view the flashes start where it starts; elsewhere only since
  // switching on.
  return "Lightning starts " + utcClock(*heard) + (feed.historyCoversView() ? "." : ", when the layer came on.");
}

std::optional<std::string> RadarConsole::replayNote() const {
  const auto at = replayAt();
  if (!at) return std::nullopt;
  // The trailing underscore is needed, as plain `not` is an operator in C++.
  std::vector<std::string> replays, not_;
  auto add = [](std::vector<std::string>& list, bool on, const char* name) {
    if (on) list.emplace_back(name);
  };
  add(replays, storms_.enabled(), "cells");
  add(replays, lightningFeed_.enabled(), "lightning");
  add(replays, lsr_.enabled(), "storm reports");
  add(replays, spotterReports_.enabled(), "spotter reports");
  add(replays, polygonsOn_, "alerts");
  add(replays, satellite_.enabled(), "satellite");
  add(not_, temperatureOn(), "temperature");
  add(not_, rainfallOn(), "rainfall");
  add(not_, gustOn(), "gusts");
  add(not_, pressureOn(), "pressure");
  add(not_, windOn(), "wind");
  add(not_, stations_.enabled(), "stations");
  add(not_, buoys_.enabled(), "buoys");
  add(not_, spotterPositions_.enabled(), "spotter positions");
  std::vector<std::string> sentences;
  if (!replays.empty()) {
    std::string first = joinedList(replays) + " replay with the radar.";
    // std::toupper is undefined for negative values, hence the cast through unsigned char.
    first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
    sentences.push_back(std::move(first));
  }
  if (!not_.empty()) sentences.push_back("Not replayed: " + joinedList(not_) + ".");
  if (auto lightning = lightningReplaySentence(lightningFeed_, *at)) sentences.push_back(std::move(*lightning));
  if (polygonsOn_ && !endedLoaded_) sentences.push_back("Ended alerts are not shown.");
  if (sentences.empty()) return std::nullopt;
  std::string note;
  for (const auto& s : sentences) note += (note.empty() ? "" : " ") + s;
  return note;
}

}  // namespace hv
