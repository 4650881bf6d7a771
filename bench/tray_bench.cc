// One tray update as the user sees it change: the badge drawn and encoded, written on the thread
// pool, the tooltip and the menu rebuilt, handed to a tray that keeps nothing.
#include <benchmark/benchmark.h>

#include "app/desktop/tray.h"
#include "app/theme/text.h"
#include "tests/app/desktop/tray_inputs.h"
#include "toolkit/kit/fonts.h"

namespace {

struct NullTray : tk::desktop::Tray {
  using R = tk::desktop::TrayResult;
  R setIcon(const std::string&) override { return R::ok; }
  R setTooltip(const std::string&) override { return R::ok; }
  R setTitle(const std::string&) override { return R::ok; }
  R setMenu(std::vector<tk::desktop::TrayMenuItem>) override { return R::ok; }
  R popUpContextMenu() override { return R::unsupported; }
  void setVisible(bool) override {}
  void remove() override {}
  void setEventHandler(std::function<void(tk::desktop::TrayEvent)>) override {}
  bool reachable() const override { return true; }
  void setReachabilityHandler(std::function<void(bool)>) override {}
};

void BM_TrayBadge(benchmark::State& state) {
  tk::registerAppFonts(tk::fontsDir(), hv::kFontFolds);
  const char* texts[] = {"72°F", "-100.5 °F"};
  for (auto _ : state) benchmark::DoNotOptimize(hv::TrayGlyph::paint(hv::TrayGlyph::forAlert(nullptr), texts[state.range(0)]));
}
BENCHMARK(BM_TrayBadge)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TrayUpdate(benchmark::State& state) {
  tk::registerAppFonts(tk::fontsDir(), hv::kFontFolds);
  NullTray tray;
  hv::test::TrayInputs in;
  in.savePlaces({hv::test::place(1, "Norman", {35.2, -97.4})});
  hv::HvTray t(tray, in.places, in.alerts, in.conditions, {});
  t.start();
  while (t.drawing()) g_main_context_iteration(nullptr, TRUE);
  int i = 0;
  for (auto _ : state) {
    // A new temperature each time, so every round draws and writes.
    hv::HvConditions reading;
    reading.temperature = 60 + (i++ % 30);
    reading.sky = "Sunny";
    reading.windSpeed = 5;
    reading.unitLabels = {{"temperature", "°F"}, {"wind_speed", "mph"}};
    in.conditions.putReading(1, reading);
    // The badge file is written on the thread pool: the round ends when the tray shows it.
    while (t.drawing()) g_main_context_iteration(nullptr, TRUE);
  }
}
BENCHMARK(BM_TrayUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
