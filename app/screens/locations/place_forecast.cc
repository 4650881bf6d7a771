/*
 * Shows a widget built from a place's forecast and sky ratings, and reloads both on a timer while
 * the box is mapped. Each load takes a new generation number, and its answer is applied only while
 * that number is still current. Unmapping or switching place raises the number too, which makes
 * pending answers stale without having to cancel them.
 */
#include "app/screens/locations/place_forecast.h"

#include "toolkit/runtime/task.h"

namespace hv {

PlaceForecastScope::PlaceForecastScope(HvApi& api, SavedLocation place, Builder builder, tk::Duration period, tk::Clock& clock)
    : Glib::ObjectBase("HvPlaceForecastScope"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), api_(&api), place_(std::move(place)),
      builder_(std::move(builder)), period_(period), clock_(clock) {
  rebuild();
}

PlaceForecastScope::~PlaceForecastScope() { *alive_ = false; }

void PlaceForecastScope::show(HvApi& api, SavedLocation place) {
  if (&api == api_ && place.id == place_.id && place.point == place_.point) return;
  api_ = &api;
  place_ = std::move(place);
  timer_.cancel();
  data_ = {};
  ++generation_;  // whatever is in flight belongs to the old place
  rebuild();
  // While unmapped nothing is loaded here; on_map starts the loading when the box is next shown.
  if (started_) start();
}

void PlaceForecastScope::on_map() {
  Gtk::Box::on_map();
  if (!started_) {
    started_ = true;
    start();
  }
}

void PlaceForecastScope::on_unmap() {
  // Off screen: no more loads, and answers still on their way are dropped.
  timer_.cancel();
  started_ = false;
  ++generation_;
  Gtk::Box::on_unmap();
}

void PlaceForecastScope::start() {
  load();
  timer_ = clock_.every(period_, [this] { load(); });
}

void PlaceForecastScope::load() {
  const int generation = ++generation_;
  // The lambda captures nothing: a coroutine copies its parameters into its own frame, but
  // captures would be gone with this temporary. The shared flag outlives the box, so self is
  // touched only after it reads true.
  [](PlaceForecastScope* self, std::shared_ptr<bool> alive, int generation, HvApi* api, HvLatLng point) -> tk::Task<void> {
    // Both at once; applied together.
    auto forecast = api->placeForecast(point);
    auto sky = api->skyOutlook(point);
    forecast.start();
    sky.start();
    auto f = co_await forecast;
    auto s = co_await sky;
    if (*alive) self->apply(generation, std::move(f), std::move(s));
  }(this, alive_, generation, api_, place_.point)
                                                   .detach("loading a place's forecast");
}

void PlaceForecastScope::apply(int generation, std::optional<HvPlaceForecast> forecast,
                               std::optional<std::vector<HvSkyScore>> sky) {
  if (generation != generation_) return;
  // The halves fall back separately: a new forecast without ratings replaces the forecast and
  // keeps the old ratings.
  data_ = PlaceForecastData{forecast ? std::move(forecast) : std::move(data_.forecast), sky ? std::move(sky) : std::move(data_.sky)};
  rebuild();
}

void PlaceForecastScope::rebuild() {
  for (auto* c : get_children()) {
    remove(*c);
    delete c;
  }
  if (auto* w = builder_ ? builder_(data_) : nullptr) {
    pack_start(*w, true, true);
    w->show_all();
  }
}

}  // namespace hv
