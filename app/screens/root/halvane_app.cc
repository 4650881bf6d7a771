#include "app/screens/root/halvane_app.h"

#include <gtkmm/label.h>

#include "toolkit/runtime/log.h"

namespace hv {

// The navigation reads the radar console through the shell's console interface.
class HalvaneApp::Console final : public NavConsole {
 public:
  explicit Console(RadarConsole& radar) : radar_(radar), sub_(radar.listen([this] { changes().notify(); })) {}
  HvDestination destination() const override { return radar_.destination(); }
  void go(HvDestination d) override { radar_.go(d); }
  bool goBack() override { return radar_.goBack(); }
  bool canGoBack() const override { return radar_.canGoBack(); }
  void openAccount() override { radar_.openAccount(); }
  bool alertsInBoundsFailed() const override { return radar_.alertsStale(); }
  LightningFeedState lightningFeed() const override { return {}; }

 private:
  RadarConsole& radar_;
  tk::Subscription sub_;
};

const std::vector<std::string>& HalvaneApp::routeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"/storm-center"};
    for (auto s : {StormSection::hvasa, StormSection::spc, StormSection::tropical, StormSection::winter,
                   StormSection::lsr}) {
      n.push_back(routeOf(s));
    }
    n.push_back("/notifications");
    return n;
  }();
  return names;
}

HalvaneApp::HalvaneApp(HalvaneAppServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(std::make_unique<HalvaneAppState>(std::move(services))) {
  auto& settings = state_->settings();
  console_ = std::make_unique<Console>(state_->radar());
  scopes_.shell = std::make_shared<HvShellScope>();
  scopes_.shell->canOpen = [this](std::string_view r) { return canOpen(r); };
  scopes_.shell->openNotifications = [this] { state_->openNotifications(); };
  scopes_.shell->pushNamed = [this](const std::string& r) { generateRoute(r); };
  scopes_.auth = std::make_shared<HvAuthScope>(state_->auth());
  scopes_.spotter = std::make_shared<HvSpotterScope>();
  scopes_.settings = std::make_shared<HvSettingsScope>(settings);
  // Created before the start, which would otherwise create it when the settings have loaded.
  scopes_.chase = std::make_shared<HvChaseScope>(state_->chase());

  state_->start();
  shell_ = Gtk::make_managed<HvShellRoot>(
      HvLookInputs{settings.themeChoice(), settings.palette(), settings.contrast(), settings.classicLook()}, *console_,
      scopes_);
  overlay_ = Gtk::make_managed<tk::OverlayHost>();
  diagnosticsHost_ = Gtk::make_managed<DiagnosticsHost>(
      DiagnosticsHost::Config{&state_->diagnostics(), &state_->arrivals(), console_.get(), overlay_, nullptr,
                              &shell_->theme()},
      *shell_);
  overlay_->setContent(*diagnosticsHost_);
  pack_start(*overlay_, true, true);
  arrivalHost_ = std::make_unique<AlertArrivalHost>(*overlay_, state_->arrivals(),
                                                    [this](const AlertArrival& a) { state_->openArrival(a); });
  syncScopes();
  settingsSub_ = settings.listen([this] {
    auto& s = state_->settings();
    shell_->setInputs({s.themeChoice(), s.palette(), s.contrast(), s.classicLook()});
  });
  radarSub_ = state_->radar().listen([this] { shell_->alertCount = state_->alerts().warningCount(); });
  menuSub_ = state_->mapMenu().listen([this] { syncScopes(); });
}

HalvaneApp::~HalvaneApp() {
  settingsSub_.reset(), radarSub_.reset(), menuSub_.reset();
  arrivalHost_.reset();
  state_->dispose();
}

void HalvaneApp::syncScopes() {
  scopes_.shell->drawerSide =
      state_->mapMenu().drawerSide() == HvMenuDrawerSide::right ? HvDrawerSide::right : HvDrawerSide::left;
  scopes_.shell->changed.notify();
}

bool HalvaneApp::canOpen(std::string_view route) const {
  for (const auto& n : routeNames()) {
    if (n == route) return true;
  }
  return false;
}

Gtk::Widget* HalvaneApp::generateRoute(const std::string& route) {
  if (!canOpen(route)) {
    tk::log::warning("No route named {}", route);
    return nullptr;
  }
  // The storm center and notifications screens are still to come: their routes show a page
  // that names them.
  auto* page = Gtk::make_managed<Gtk::Label>(route);
  page->set_name(route);
  return page;
}

}  // namespace hv
