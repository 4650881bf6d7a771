#pragma once
// What the navigation shell reads of the services around it. The root state provides these
// scopes on its root widget; the shell looks them up from where it stands. Each scope has a
// notifier so views that read it rebuild when it changes. The sign-in, settings and chase scopes
// carry the services themselves; the shell scope carries the root state's actions, which live
// above this library.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/account/auth.h"
#include "app/data/chase/chase_mode.h"
#include "app/data/settings/settings.h"
#include "app/models/settings/settings_values.h"
#include "app/widgets/destination.h"
#include "toolkit/runtime/notifier.h"

namespace Gtk {
class Widget;
}

namespace hv {

enum class HvDrawerSide { left, right };

// The radar console as the navigation sees it: the current destination with its back history,
// the account action and the state of the feeds that can go wrong.
class NavConsole {
 public:
  virtual ~NavConsole() = default;
  virtual HvDestination destination() const = 0;
  virtual void go(HvDestination d) = 0;
  // False when there is no earlier destination.
  virtual bool goBack() = 0;
  virtual bool canGoBack() const = 0;
  virtual void openAccount() = 0;
  // The last request for the alerts in the map's bounds failed.
  virtual bool alertsInBoundsFailed() const = 0;
  struct LightningFeedState {
    bool enabled = false;
    bool answering = true;
    std::string error;  // empty while no poll has failed since it was enabled or last answered
  };
  virtual LightningFeedState lightningFeed() const = 0;
  tk::Notifier& changes() { return changes_; }

 private:
  tk::Notifier changes_;
};

struct HvShellScope {
  std::function<bool(std::string_view route)> canOpen;
  std::function<void()> openNotifications;  // may be empty
  std::function<void(const std::string& route)> pushNamed;
  HvDrawerSide drawerSide = HvDrawerSide::left;
  tk::Notifier changed;
  static HvShellScope* maybeOf(const Gtk::Widget& w);
};

// A scope over a service: its notifier is the service's own, passed on.
template <typename Service>
struct HvServiceScope {
  explicit HvServiceScope(Service& s) : service(s), sub_(s.listen([this] { changed.notify(); })) {}
  HvServiceScope(const HvServiceScope&) = delete;
  HvServiceScope& operator=(const HvServiceScope&) = delete;
  Service& service;
  tk::Notifier changed;

 private:
  tk::Subscription sub_;
};

struct HvAuthScope : HvServiceScope<HvAuth> {
  using HvServiceScope::HvServiceScope;
  static HvAuthScope* maybeOf(const Gtk::Widget& w);
};

struct HvChaseScope : HvServiceScope<HvChaseMode> {
  using HvServiceScope::HvServiceScope;
  static HvChaseScope* maybeOf(const Gtk::Widget& w);
};

class Basemap;
class HvSpotterSession;

struct HvSpotterScope {
  HvSpotterSession* session = nullptr;  // the root state's, for pages that read the outbox
  bool inboxAvailable = false;
  std::optional<int> unread;
  std::function<void()> openInbox;
  // Openers of pages that live above the spotter pages: the report wizard (`done` runs when it
  // closes) and the spotter profile. Either may be empty.
  std::function<void(Gtk::Widget& from, std::function<void()> done)> openReport;
  std::function<void(Gtk::Widget& from)> openProfile;
  // The sheet that explains a report refused for the user's standing (the refusal's reason code;
  // `done` runs when it is closed). May be empty: the report page then leaves the saying to its
  // opener.
  std::function<void(Gtk::Widget& from, const std::string& reason, std::function<void()> done)> showStandingSheet;
  std::shared_ptr<Basemap> basemap;  // under the report's where maps; none: their background only
  tk::Notifier changed;
  static HvSpotterScope* maybeOf(const Gtk::Widget& w);
};

struct HvSettingsScope : HvServiceScope<HvSettings> {
  using HvServiceScope::HvServiceScope;
  static HvSettingsScope* maybeOf(const Gtk::Widget& w);
};

// The lines the navigation shows while live data is not arriving, in order; empty when all is well.
std::vector<std::string> feedTrouble(const NavConsole& console);

// What the navigation shows from the console.
struct NavShown {
  HvDestination destination;
  std::vector<std::string> trouble;
  bool operator==(const NavShown&) const = default;
};
NavShown navShown(const NavConsole& console);
// True only with a shell scope whose map menu puts the drawer on the right.
bool drawerAtEnd(const Gtk::Widget& context);

}  // namespace hv
