#pragma once
// The page on which a spotter composes and files one report: it owns the report wizard, shows
// its shells in the classic or the refreshed look (wide from 900 by 600), files through the
// spotter service found above it and decides what follows each outcome. In the refreshed look a
// filed or queued report turns the page into the sent page; otherwise the page closes with the
// outcome for its opener to tell.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/data/spotter/spotter_session.h"
#include "app/models/geo.h"
#include "app/models/spotter_wizard/report_mode.h"
#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvApi;
class ShellBackGuard;

class SpotterReportScreen : public Gtk::Box {
 public:
  SpotterReportScreen(std::optional<HvLatLng> start, HvReportMode mode);
  ~SpotterReportScreen() override;

  // Made the first time the page hangs somewhere; none before.
  HvReportWizard* wizard() const { return wizard_.get(); }
  Gtk::Widget* shell() const { return shell_; }
  bool showsSent() const { return stored_.has_value(); }
  // The send action the shells call on the last step.
  void send();
  // The system back action while composing: closes on the first step, else one step back.
  void back();

 private:
  enum class Form { none, phone, wide, refreshPhone, refreshWide, sent };
  void resolve();
  void place();
  tk::Task<void> filing(std::weak_ptr<int> life);
  void handle(HvFileOutcome outcome);
  void close(std::optional<HvFileOutcome> outcome);
  void replaceWith(Gtk::Widget* page);
  void showInbox();
  void say(const std::string& message);
  HvSpotterSession* service() const;

  std::optional<HvLatLng> start_;
  HvReportMode mode_;
  std::unique_ptr<HvReportWizard> wizard_;
  bool refreshed_ = false;
  std::unique_ptr<HvApi> relayApi_;
  std::optional<HvFileOutcome> stored_;
  Form form_ = Form::none;
  Gtk::Widget* shell_ = nullptr;
  std::unique_ptr<ShellBackGuard> backGuard_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  bool closed_ = false;
  tk::SourcePtr relayout_, locate_;
  tk::Subscription themeSub_;
};

// Pushes the report page over `from`'s navigator; `done` gets the outcome it closed with (none:
// closed without filing, or replaced by another page).
void pushSpotterReportScreen(Gtk::Widget& from, std::optional<HvLatLng> start, HvReportMode mode,
                             std::function<void(std::optional<HvFileOutcome>)> done = nullptr);

// The one way the spotter pages open a report: the way in for a user who may not report, the
// profile first when it is not complete, else the report page in the mode the user's rights
// give. `service` none: the one found above `from`. `done` runs when what was shown is closed.
// `start`: the centre of the user's radar view, where the where step's map opens without a fix.
void openSpotterReportWizard(Gtk::Widget& from, HvSpotterSession* service = nullptr,
                             std::function<void()> done = nullptr, std::optional<HvLatLng> start = std::nullopt);

}  // namespace hv
