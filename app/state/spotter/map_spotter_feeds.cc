/*
 * Fetches spotter reports and shared positions for a map view and holds the last answer for
 * drawing. A load takes a fresh cancel token from the base, waits for the API, then checks that it
 * still counts before it touches the lists and notifies. Switching a feed off empties it, so
 * nothing old shows when it comes back on.
 */
#include "app/state/spotter/map_spotter_feeds.h"

#include <fmt/format.h>

namespace hv {

namespace {

template <typename T>
std::vector<T> firstOf(const std::vector<T>& all, std::size_t n) {
  if (all.size() <= n) return all;
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

void SpotterReportFeed::setEnabled(bool on) {
  switchTo(on, [this] { reports_.clear(); });
}

tk::Task<void> SpotterReportFeed::load(GeoBounds bounds) {
  if (!enabled_ || disposed_) co_return;
  auto alive = alive_;
  const tk::CancelToken token = freshLoad();
  auto pending = api_.spotterReports(bounds, token);
  auto answer = co_await pending;
  // The shared flag is tested first because the feed may be gone after the wait, and then no
  // member may be read.
  if (!*alive || disposed_ || token.cancelled() || !enabled_) co_return;
  load_.reset();
  // A rejected reply keeps the list and says nothing; no reply keeps the list too.
  if (!answer) co_return;
  if (*answer) reports_ = std::move(**answer);
  notify();
}

std::vector<HvSpotterReport> SpotterReportFeed::drawn() const { return firstOf(reports_, kDrawn); }

// The pointer aims into reports_, so it holds only until the next load or switch-off changes the
// list.
const HvSpotterReport* SpotterReportFeed::byRef(const std::optional<std::string>& ref) const {
  if (!ref) return nullptr;
  for (const auto& r : reports_) {
    if (r.ref == *ref) return &r;
  }
  return nullptr;
}

void SpotterPositionFeed::setEnabled(bool on) {
  switchTo(on, [this] {
    positions_.clear();
    unreachable_ = false;
  });
}

tk::Task<void> SpotterPositionFeed::load(GeoBounds bounds) {
  if (!enabled_ || disposed_) co_return;
  auto alive = alive_;
  const tk::CancelToken token = freshLoad();
  auto pending = api_.spotterPositions(bounds, token);
  auto positions = co_await pending;
  if (!*alive || disposed_ || token.cancelled() || !enabled_) co_return;
  load_.reset();
  // Unlike the reports, positions are dropped when the request fails, and note() then reports the
  // failure.
  unreachable_ = !positions;
  if (positions) {
    positions_ = std::move(*positions);
  } else {
    positions_.clear();
  }
  notify();
}

std::vector<HvSpotterPosition> SpotterPositionFeed::drawn() const { return firstOf(positions_, kDrawn); }

std::string SpotterPositionFeed::note() const {
  if (unreachable_) return "Spotter positions unreachable. Retrying on the next refresh.";
  if (positions_.empty()) return "No spotters sharing a position in view. Sharing is opt-in.";
  const auto n = positions_.size();
  return fmt::format("{} spotter{} sharing a position in view, updated in the last 30 min.", n, n == 1 ? "" : "s");
}

}  // namespace hv
