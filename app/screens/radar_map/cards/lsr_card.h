#pragma once
// One official local storm report: what happened and how strong, where, when, who reported it
// and which office issued it, with its remarks. Both looks.
#include <functional>
#include <optional>

#include "app/models/storms/lsr_report.h"
#include "app/screens/radar_map/cards/themed_card.h"
#include "app/widgets/map/map_sheet.h"
#include "toolkit/runtime/clock.h"

namespace hv {

class LsrCard : public ThemedCard {
 public:
  // Times on the 24-hour clock or not; none: as the settings publish it.
  LsrCard(HvLsrReport report, std::function<void()> close, std::optional<double> width = std::nullopt,
          tk::Clock& clock = tk::Clock::system(), std::optional<bool> clock24 = std::nullopt,
          HvTimeZone zone = HvTimeZone::local());

  static std::string eyebrow(const HvLsrReport& r);
  // "Trace, Estimated", "Measured"; none without a value or the trace flag.
  static std::optional<std::string> magnitude(const HvLsrReport& r);
  static MapFacts facts(const HvLsrReport& r, tk::TimePoint now, bool clock24, const HvTimeZone& zone);

 protected:
  Gtk::Widget* build(const RefreshPalette* refreshed) override;

 private:
  HvLsrReport report_;
  std::function<void()> close_;
  std::optional<double> width_;
  tk::Clock& clock_;
  bool clock24_;
  HvTimeZone zone_;
};

}  // namespace hv
