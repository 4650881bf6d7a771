#pragma once
// The latest observation of one weather station or buoy: name, network, age and readings, and
// the raw observation text when the service sends one. Both looks.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/weather/station.h"
#include "app/screens/radar_map/cards/themed_card.h"

namespace hv {

class StationCard : public ThemedCard {
 public:
  StationCard(HvStation station, std::string unitLabel, std::string unit, std::function<void()> close,
              std::optional<double> width = std::nullopt, std::optional<std::string> speedUnit = std::nullopt);

  // The readings present, in their fixed order: long labels (refreshed) or short (classic).
  static std::vector<std::pair<std::string, std::string>> rows(const HvStation& s, const std::string& unitLabel,
                                                               const std::optional<std::string>& speedUnit, bool longLabels);
  static std::string wind(const HvStation& s, const std::optional<std::string>& speedUnit);
  static bool marine(const HvStation& s) { return s.waterTemperature || s.waveHeight; }
  // Water temperature for a marine station that reports one, else the air temperature.
  static std::optional<double> markerValue(const HvStation& s);
  static std::string title(const HvStation& s);
  static std::string eyebrow(const HvStation& s);
  static std::string classicMeta(const HvStation& s);

 protected:
  Gtk::Widget* build(const RefreshPalette* refreshed) override;

 private:
  HvStation station_;
  std::string unitLabel_, unit_;
  std::function<void()> close_;
  std::optional<double> width_;
  std::optional<std::string> speedUnit_;
};

}  // namespace hv
