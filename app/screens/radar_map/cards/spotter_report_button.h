#pragma once
// The map's way into filing a spotter report: a bar button with the outbox or inbox count, and
// the opening flow that picks the wizard, the mode sheet, the profile or the way in from the
// user's rights, then tells what became of the report.
#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/data/spotter/spotter_session.h"
#include "app/models/geo.h"
#include "app/models/spotter_wizard/report_mode.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/theme/palette.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class SpotterPick { self, relay, outbox, inbox, become };

inline constexpr std::uint32_t kReportAccent = 0xFFF0AA28;
inline constexpr std::uint32_t kReportBadgeStuck = 0xFFF04A46;
inline constexpr std::uint32_t kReportBadgeWaiting = 0xFFE79C3C;

// Whether a report flow runs, for every way into it.
struct SpotterFlowState {
  bool busy = false;
  std::uint64_t generation = 0;
};
std::shared_ptr<SpotterFlowState> spotterFlowState();

class SpotterReportButton : public Gtk::Box {
 public:
  // No session: nothing is shown.
  SpotterReportButton(HvSpotterSession* session, HvLatLng start, bool compact = false);
  ~SpotterReportButton() override;

  static bool offeredIn(const HvSpotterSession* session) { return session && session->offer().mayOffer; }
  // The opening flow at that point, without a button (the menu bar's report entry). Nothing
  // happens while a flow runs, whichever way it was entered.
  static void openFrom(Gtk::Widget& from, HvSpotterSession& session, HvLatLng point);
  static void openSpotterOutbox(Gtk::Widget& from, std::function<void()> done = nullptr) {
    hv::openSpotterOutbox(from, std::move(done));
  }
  // The message for a filing outcome.
  static std::string say(const HvFileOutcome& outcome);
  // What the button shows and announces.
  static std::optional<int> badge(const HvSpotterOffer& o);
  static Color badgeColor(const HvSpotterOffer& o);
  static std::string spokenLabel(const HvSpotterOffer& o);

  // A report flow runs (from this button or any other way in).
  bool opening() const { return flows_->busy; }
  void tap();

 private:
  void rebuild();
  HvSpotterSession* session_;
  HvLatLng start_;
  bool compact_;
  tk::Subscription sub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<SpotterFlowState> flows_;  // shared by every way into the flow
  Gtk::Widget* shown_ = nullptr;
};

// The mode sheet's options for these rights, in order: (title, subtitle, key, pick).
struct SpotterModeOption {
  std::string title, subtitle, key;
  SpotterPick pick;
  bool alertGlyph = false;
};
std::vector<SpotterModeOption> spotterModeOptions(const HvSpotterOffer& o);

}  // namespace hv
