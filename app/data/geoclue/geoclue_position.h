#pragma once
// One position fix from GeoClue 2 on the system bus (libgeoclue's proxies): the manager hands out
// a client, the client is told who we are and started, and the first location it reports is the
// fix. The bus address comes from the environment (DBUS_SYSTEM_BUS_ADDRESS), so tests can stand a
// service of their own in for it.
#include <string>

#include "app/data/geoclue/position_source.h"
#include "toolkit/runtime/clock.h"

namespace hv {

class GeoCluePositionSource : public PositionSource {
 public:
  static constexpr const char* kDesktopId = "net.halvane.Halvane";

  explicit GeoCluePositionSource(tk::Clock& clock = tk::Clock::system(), std::string desktopId = kDesktopId);
  tk::Task<PositionFix> currentPosition(std::chrono::milliseconds limit, tk::CancelToken token) override;

 private:
  tk::Task<PositionFix> take(tk::CancelToken token);

  tk::Clock& clock_;
  std::string desktopId_;
};

}  // namespace hv
