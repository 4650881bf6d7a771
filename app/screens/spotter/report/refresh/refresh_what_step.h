#pragma once
// The refreshed what step: the event types as choice tiles (most reported, then the rest), a
// search over every type on the wide form, and when it was seen. Holds only the search text and
// whether "Earlier" is chosen; every answer lives in the wizard.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <functional>
#include <memory>

#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class RefreshWhatStep : public Gtk::Box {
 public:
  // `pickTime` opens the time picker for the occurred time (none: the time row does nothing).
  RefreshWhatStep(HvReportWizard& wizard, tk::Insets insets, bool wide, tk::Clock& clock,
                  std::function<void()> pickTime = nullptr);

  bool earlier() const { return earlier_; }
  Gtk::Entry* search() const { return search_; }
  // Expires when the view goes, for answers that arrive later (the time picker's).
  std::weak_ptr<int> life() const { return life_; }

 private:
  void rebuild();
  void takeFirstMatch();

  HvReportWizard& wizard_;
  bool wide_;
  tk::Clock& clock_;
  std::function<void()> pickTime_;
  bool earlier_;
  Gtk::Entry* search_ = nullptr;
  Gtk::Box* body_ = nullptr;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  tk::Subscription wizardSub_, themeSub_;
};

}  // namespace hv
