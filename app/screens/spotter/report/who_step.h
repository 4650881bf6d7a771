#pragma once
// The classic who step of a relayed report: who saw it (a roster member, a directory spotter or
// a walk-up observer) and how their position is known. The card that shows a picked observer is
// shared with the wide shell's summary panel.
#include <optional>
#include <string>

#include "app/screens/spotter/report/refresh/who_step_base.h"
#include "toolkit/kit/widgets.h"

namespace tk {
class KeyedBox;
}

namespace hv {

// A card of the observer's facts: name or handle, callsign, where a callback number comes from,
// team. Never an e-mail address, never a roster or directory number.
class ReportObserverCard : public tk::Surface {
 public:
  ReportObserverCard(const HvRelayObserver& observer, std::optional<std::string> orgName,
                     std::optional<std::string> heading = std::nullopt);
};

class WhoStep : public WhoStepBase, public ReportInsetsHolder {
 public:
  // observerCard: the phone layout shows the picked observer under the results (the wide
  // layout's summary panel shows it instead). Keys: "wizard-who-search", "wizard-who-toggle",
  // "wizard-who-hit-roster-<user id>", "wizard-who-hit-directory-<user id>",
  // "wizard-who-walkup-name|callsign|phone|email", "wizard-who-walkup-note", "wizard-who-error",
  // "wizard-who-source-said-on-air|unknown|aprs", "wizard-who-no-org", "wizard-who-observer-card".
  explicit WhoStep(HvReportWizard& wizard, tk::Insets insets = {16, 14, 16, 24}, bool observerCard = false,
                   tk::Duration searchDelay = std::chrono::milliseconds(250));

 protected:
  Gtk::Widget* build() override;
  void refresh() override;

 private:
  bool observerCard_;
  tk::KeyedBox* block_ = nullptr;
  tk::KeyedBox* results_ = nullptr;
  tk::KeyedBox* note_ = nullptr;
  tk::KeyedBox* toggle_ = nullptr;
  tk::KeyedBox* sources_ = nullptr;
};

// The identity key of a position source's chip: "said-on-air", "unknown", "aprs".
std::string whoSourceSlug(HvSpotterPositionSource source);

}  // namespace hv
