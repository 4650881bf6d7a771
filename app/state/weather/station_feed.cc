#include "app/state/weather/station_feed.h"

#include <cmath>

namespace hv {

void StationFeed::setEnabled(bool on) { switchTo(on); }

tk::Task<void> StationFeed::load(GeoBounds bounds, double zoom) {
  if (!enabled_ || disposed_) co_return;
  if (std::fabs(bounds.east - bounds.west) > kWidestDegrees || std::fabs(bounds.north - bounds.south) > kWidestDegrees) {
    cancelLoad();
    tooWide_ = true;
    stations_.clear();
    notify();
    co_return;
  }
  tooWide_ = false;
  auto alive = alive_;
  const tk::CancelToken token = freshLoad();
  // Below zoom 8 the land layer shows airfields only: the full network would crowd the map.
  const bool airfields = !reportsSea_ && zoom < 8;
  auto pending = api_.stations(bounds, token, reportsSea_ ? "minimal" : "full", kLimit,
                               airfields ? std::optional<std::string>("metar") : std::nullopt, reportsSea_);
  auto answer = co_await pending;
  if (!*alive || disposed_ || token.cancelled()) co_return;
  load_.reset();
  // A rejected reply keeps the list and flags and says nothing.
  if (!answer) co_return;
  if (!*answer) {
    failed_ = true;
    notify();
    co_return;
  }
  auto& page = **answer;
  failed_ = false;
  airfieldsOnly_ = airfields;
  stations_ = std::move(page.stations);
  unit_ = page.unit;
  unitLabel_ = page.label;
  speedUnit_ = page.windSpeedUnit;
  notify();
}

}  // namespace hv
