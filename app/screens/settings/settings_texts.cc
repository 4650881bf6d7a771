/*
 * Runs the account steps behind the settings buttons and builds small pages that both looks share.
 * accountAction reads the account once and hands back a matching action, so it has to be asked
 * again after the account changes. Signing out passes through hvLeaveMapThenWait first, which
 * gives the spotter map step a limited time. The started coroutines are detached: nobody waits for
 * them, and a failed sign-out shows up only in the log.
 */
#include "app/screens/settings/settings_texts.h"

#include "app/data/account_deleter/account_deleter.h"
#include "app/screens/settings/delete_account_screen.h"
#include "app/screens/settings/sign_in_screen.h"
#include "app/state/settings_console/settings_console.h"
#include "app/widgets/shell_context.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {

// A timeout comes back as an error in `out`, and a throw lands in the catch. Either way the
// coroutine ends normally, so the sign-out that awaits it goes ahead.
tk::Task<void> hvLeaveMapThenWait(std::function<tk::Task<void>()> leave, tk::Clock& clock) {
  try {
    // The cancel token is not handed on to `leave`: running out of time ends the wait here, but
    // the step itself is not told.
    auto leaving = tk::withTimeout(clock, kLeaveMapLimit, tk::CancelToken(),
                                   [leave](tk::CancelToken) -> tk::Task<void> {
                                     auto step = leave();
                                     co_await step;
                                   });
    auto out = co_await leaving;
    if (!out) tk::log::debug("Sign-out: the spotter map step did not finish: {}", out.error().message);
  } catch (const std::exception& e) {
    tk::log::debug("Sign-out: the spotter map step failed: {}", e.what());
  }
}

std::function<void()> accountAction(HvAuth& auth, std::function<tk::Task<void>()> leaveMap, Gtk::Widget& context) {
  if (auth.busy()) return {};
  if (auth.signedIn()) {
    return [&auth, leaveMap] {
      // The lambda captures nothing and takes its values as parameters, because a coroutine copies
      // parameters into its frame while captures would vanish with the temporary lambda.
      [](HvAuth* auth, std::function<tk::Task<void>()> leave) -> tk::Task<void> {
        if (leave) {
          auto leaving = hvLeaveMapThenWait(std::move(leave));
          co_await leaving;
        }
        auto signingOut = auth->signOut();
        auto out = co_await signingOut;
        if (!out) tk::log::debug("Sign-out: the session stays: {}", out.error().message);
      }(&auth, leaveMap).detach("settings: sign out");
    };
  }
  // `context` is held by reference and must still exist when the button is pressed, since hvSignIn
  // finds the look and the navigator through it.
  return [&auth, &context] {
    [](HvAuth* auth, Gtk::Widget* from) -> tk::Task<void> {
      auto signing = hvSignIn(*auth, *from);
      co_await signing;
    }(&auth, &context).detach("settings: sign in");
  };
}

Gtk::Widget* deleteAccountPage(SettingsConsole& console, Gtk::Widget& context) {
  // The deleter's backend client lives as long as the deleter.
  struct Owned {
    HvApi api;
  };
  // The custom deleter below captures this pointer, so the client is released only after `delete
  // d` has finished.
  auto owned = std::make_shared<Owned>();
  HvChaseMode* chase = nullptr;
  if (auto* scope = HvChaseScope::maybeOf(context)) chase = &scope->service;
  // The spotter session outlives the page: the root state never disposes it.
  HvSpotterSession* spotter = nullptr;
  if (auto* scope = HvSpotterScope::maybeOf(context)) spotter = scope->session;
  auto& auth = console.auth();
  auto& places = console.savedPlaces();
  auto deleter = std::shared_ptr<HvAccountDeleter>(
      new HvAccountDeleter(auth, owned->api, [&auth, chase, &places, spotter]() {
        return hvForgetAccountHere(auth, chase, places, spotter);
      }),
      [owned](HvAccountDeleter* d) { delete d; });
  return Gtk::make_managed<DeleteAccountScreen>(std::move(deleter));
}

}  // namespace hv

#include "app/refresh/settings_page.h"
#include "app/widgets/report_problem.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/platform/licenses.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

Gtk::Widget* licencesPage() {
  auto* page = settingsPage({.title = "Open source licences", .eyebrow = "Settings", .sections = [](const RefreshPalette& p) {
                               std::vector<Gtk::Widget*> out;
                               tk::LicenseRegistry::instance().forEach([&](const tk::LicenseEntry& e) {
                                 std::string names;
                                 // Packages "a" and "b" of one entry become the single label "a,
                                 // b".
                                 for (const auto& n : e.packages) names += (names.empty() ? "" : ", ") + n;
                                 out.push_back(settingsSectionLabel(p, names, 22));
                                 out.push_back(refreshNote(p, e.text));
                                 return true;
                               });
                               if (out.empty()) out.push_back(refreshNote(p, "No licences were registered."));
                               return out;
                             }});
  tk::setKey(*page, "settings-licences-page");
  return page;
}

// Call this before the card is first shown, because listening starts in the map handler. Both
// handlers share one subscription, so unmapping drops exactly what mapping set up.
void followTierWhileShown(tk::Rebuild& card) {
  auto sub = std::make_shared<tk::Subscription>();
  card.signal_map().connect([&card, sub] { *sub = Level2TierSession::instance().listen([&card] { card.rebuild(); }); });
  card.signal_unmap().connect([sub] { sub->reset(); });
}

void openProblemReport(Gtk::Widget& from) { openReportProblem(from); }

}  // namespace hv
