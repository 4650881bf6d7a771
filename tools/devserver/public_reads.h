#pragma once
// Made-up public reads of the API: the forecast and sky outlook for a point, the spotter map's
// positions and reports near the storm cells.
#include <functional>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"
#include "tools/devserver/storm_feed.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

// Made-up sunrise and sunset scores of a point for today and the next two days (sky score events).
nlohmann::json skyEventsAt(double lat, double lon, tk::TimePoint now);

class PublicReads {
 public:
  PublicReads(Origin& api, const std::string& photoOrigin, const StormFeed& storms, tk::Clock& clock);
  // Filing a report (POST on the reports' path), served by the spotter service.
  std::function<void(const Request&)> filing;
  // What the spotter service adds to the map: filed reports of the last hours, live positions.
  std::function<nlohmann::json(double hours)> filedReports;
  std::function<nlohmann::json()> livePositions;

 private:
  void forecast(const Request& r);
  void skyOutlook(const Request& r);
  void spotterPositions(const Request& r);
  void spotterReports(const Request& r);

  std::string photo_;
  const StormFeed& storms_;
  tk::Clock& clock_;
};

}  // namespace hv::devserver
