#pragma once
// A place's forecast and sunrise and sunset ratings for its detail page: loaded when first shown,
// again every period while shown; the newest load always wins over an older one still in flight,
// and a load that yields nothing keeps what was shown.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/data/api/api.h"
#include "app/models/places/saved_location.h"
#include "app/models/weather/place_forecast.h"
#include "app/models/weather/sky_score.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct PlaceForecastData {
  std::optional<HvPlaceForecast> forecast;
  std::optional<std::vector<HvSkyScore>> sky;
};

class PlaceForecastScope : public Gtk::Box {
 public:
  static constexpr tk::Duration kPeriod = std::chrono::seconds(900);
  using Builder = std::function<Gtk::Widget*(const PlaceForecastData&)>;

  PlaceForecastScope(HvApi& api, SavedLocation place, Builder builder, tk::Duration period = kPeriod,
                     tk::Clock& clock = tk::Clock::system());
  ~PlaceForecastScope() override;

  // Another place or client clears what is shown at once and starts over; the same place (id and
  // point) and client change nothing.
  void show(HvApi& api, SavedLocation place);
  const PlaceForecastData& data() const { return data_; }
  int generation() const { return generation_; }

 protected:
  void on_map() override;
  void on_unmap() override;

 private:
  void start();
  void load();
  void apply(int generation, std::optional<HvPlaceForecast> forecast, std::optional<std::vector<HvSkyScore>> sky);
  void rebuild();

  HvApi* api_;
  SavedLocation place_;
  Builder builder_;
  tk::Duration period_;
  tk::Clock& clock_;
  PlaceForecastData data_;
  int generation_ = 0;
  bool started_ = false;
  tk::Timer timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
