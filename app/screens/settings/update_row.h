#pragma once
// The about section's row on application updates, in both looks: the running version or the
// offered one, how the last check went; a tap opens the download page or checks again.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

// What the row reads of the update checker.
struct HvUpdateRowState {
  std::string version;
  std::optional<std::string> offeredVersion, downloadPage;
  bool checked = false;  // a check has finished
  bool failed = false;   // the last one failed
};

// The update checker as the row sees it (the checker lives in the desktop shell, above the screens).
struct HvUpdateSource {
  std::function<HvUpdateRowState()> state;
  std::function<void()> check;  // starts a check; does nothing while one runs
  // Told after every change of the checker (a check started or finished); empty: never.
  std::function<tk::Subscription(std::function<void()>)> listen;
};

// For the desktop shell's checker, or anything with its reading members and check().
template <class Checker>
HvUpdateSource hvUpdateSourceOf(Checker& checker) {
  return {[&checker] {
            HvUpdateRowState s{.version = checker.version(), .checked = checker.lastChecked().has_value(),
                               .failed = checker.failed()};
            if (const auto& offer = checker.offered()) {
              s.offeredVersion = offer->version;
              s.downloadPage = offer->downloadPage;
            }
            return s;
          },
          [&checker] {
            [](Checker* c) -> tk::Task<void> {
              auto checking = c->check();
              co_await checking;
            }(&checker).detach("update row: check");
          },
          [&checker](std::function<void()> fn) { return checker.changed().listen(std::move(fn)); }};
}

// (title, subtitle).
std::pair<std::string, std::string> hvUpdateRowText(const HvUpdateRowState& state);

tk::Surface* hvUpdateRow(const RefreshPalette& p, const HvUpdateSource& source);
tk::Surface* hvUpdateRowClassic(const HvUpdateSource& source, bool compact);

}  // namespace hv
