#include "app/screens/settings/settings_texts.h"

#include "app/data/account_deleter/account_deleter.h"
#include "app/screens/settings/delete_account_screen.h"
#include "app/state/settings_console/settings_console.h"
#include "app/widgets/shell_context.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {

tk::Task<void> hvLeaveMapThenWait(std::function<tk::Task<void>()> leave, tk::Clock& clock) {
  try {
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

Gtk::Widget* deleteAccountPage(SettingsConsole& console, Gtk::Widget& context) {
  // The deleter's backend client lives as long as the deleter.
  struct Owned {
    HvApi api;
  };
  auto owned = std::make_shared<Owned>();
  HvChaseMode* chase = nullptr;
  if (auto* scope = HvChaseScope::maybeOf(context)) chase = &scope->service;
  auto& auth = console.auth();
  auto& places = console.savedPlaces();
  auto deleter = std::shared_ptr<HvAccountDeleter>(
      new HvAccountDeleter(auth, owned->api,
                           [&auth, chase, &places]() { return hvForgetAccountHere(auth, chase, places, nullptr); }),
      [owned](HvAccountDeleter* d) { delete d; });
  return Gtk::make_managed<DeleteAccountScreen>(std::move(deleter));
}

}  // namespace hv

#include "app/refresh/settings_page.h"
#include "app/widgets/report_problem.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/platform/licenses.h"

namespace hv {

Gtk::Widget* licencesPage() {
  auto* page = settingsPage({.title = "Open source licences", .eyebrow = "Settings", .sections = [](const RefreshPalette& p) {
                               std::vector<Gtk::Widget*> out;
                               tk::LicenseRegistry::instance().forEach([&](const tk::LicenseEntry& e) {
                                 std::string names;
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

void openProblemReport(Gtk::Widget& from) { showReportProblem(tk::OverlayHost::of(from)); }

}  // namespace hv
