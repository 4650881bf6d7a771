#pragma once
// The root view: owns the root state, carries the scopes every page reads, the named routes
// pages push, and the navigation shell on the radar console's current destination.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/state/root/root_state.h"
#include "app/widgets/alerts/alert_arrival_host.h"
#include "app/widgets/diagnostics_host.h"
#include "app/widgets/shell_root.h"
#include "toolkit/kit/overlay.h"

namespace hv {

class HalvaneApp : public Gtk::Box {
 public:
  // The route names pages may open, in table order.
  static const std::vector<std::string>& routeNames();

  explicit HalvaneApp(HalvaneAppServices services);
  ~HalvaneApp() override;

  HalvaneAppState& state() { return *state_; }
  HvShellRoot& shell() { return *shell_; }
  // Above every screen: the arrival dialog and other application-wide dialogs.
  tk::OverlayHost& overlay() { return *overlay_; }
  AlertArrivalHost& arrivalHost() { return *arrivalHost_; }
  DiagnosticsHost& diagnosticsHost() { return *diagnosticsHost_; }
  bool canOpen(std::string_view route) const;
  // The page of a named route, or none for an unknown name.
  Gtk::Widget* generateRoute(const std::string& route);

 private:
  class Console;
  void syncScopes();
  std::unique_ptr<HalvaneAppState> state_;
  std::unique_ptr<Console> console_;
  ShellScopes scopes_;
  HvShellRoot* shell_ = nullptr;
  tk::OverlayHost* overlay_ = nullptr;
  DiagnosticsHost* diagnosticsHost_ = nullptr;
  std::unique_ptr<AlertArrivalHost> arrivalHost_;
  tk::Subscription settingsSub_, radarSub_, menuSub_;
};

}  // namespace hv
