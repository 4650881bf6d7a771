#pragma once
// Stand-in until the settings-screens work lands the settings console; it keeps these
// operations. It only remembers the section asked for.
#include <optional>

#include "toolkit/runtime/notifier.h"

namespace hv {

enum class HvSettingsSection { account, alerts, delivery, units, data };

class SettingsConsole {
 public:
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  void open(HvSettingsSection section) {
    section_ = section;
    notifier_.notify();
  }
  const std::optional<HvSettingsSection>& section() const { return section_; }
  // Whether the desktop handed it an update checker.
  bool hasUpdates = false;
  void dispose() {}

 private:
  std::optional<HvSettingsSection> section_;
  tk::Notifier notifier_;
};

}  // namespace hv
