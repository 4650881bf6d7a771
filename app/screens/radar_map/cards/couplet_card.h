#pragma once
// One rotation couplet the user picked: its strength, what the numbers mean, the cell it sits in
// and how it trends. One form in both looks, in the map sheet frame.
#include <cstdint>
#include <functional>
#include <optional>

#include "app/data/level2/map_couplets.h"
#include "app/screens/radar_map/cards/themed_card.h"
#include "app/widgets/map/map_sheet.h"

namespace hv {

class CoupletCard : public ThemedCard {
 public:
  // `openCell` only when the storm feed holds the couplet's cell.
  CoupletCard(HvCouplet couplet, HvUnitSystem units, std::function<void()> close,
              std::function<void(std::int64_t)> openCell, std::optional<double> width = std::nullopt);

  // The couplet as the latest scan has it, and what opens its cell now: a scan may have moved
  // it to another cell, or its cell may have left the feed. Made again when the cell it offers
  // changes.
  void setCouplet(HvCouplet couplet, std::function<void(std::int64_t)> openCell);
  const HvCouplet& couplet() const { return couplet_; }

  static std::string strengthWord(CoupletStrength s);
  static std::string eyebrow(const HvCouplet& c);
  static std::string statusLine(const HvCouplet& c, HvUnitSystem units);
  static MapFacts facts(const HvCouplet& c, HvUnitSystem units, const HvTimeZone& zone, bool clock24);
  static const std::map<std::string, std::string>& tips(CoupletStrength s);

 protected:
  Gtk::Widget* build(const RefreshPalette* refreshed) override;

 private:
  HvCouplet couplet_;
  HvUnitSystem units_;
  std::function<void()> close_;
  std::function<void(std::int64_t)> openCell_;
  std::optional<double> width_;
};

}  // namespace hv
