// inspect hail-screen PHOTO [--ruler [--distance TEXT] [--cm]] [--classic]: opens the hail
// measuring screen on the photo in an offscreen window, leaves the handles where the screen puts
// them, types the ruler distance when given, presses "Use" and prints, as JSON, the photo's size,
// the handles, the button's label, the refusal and the confirmed measurement (its report JSON).
// Exits 1 when nothing was confirmed.
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>
#include <gtkmm/widget.h>

#include <iostream>

#include <nlohmann/json.hpp>

#include "app/screens/spotter/hail_measure/hail_measure_screen.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/fonts.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// Returns the exit status, so a caller can print the usage and leave in one statement.
int usage() {
  std::cerr << "usage: inspect hail-screen PHOTO [--ruler [--distance TEXT] [--cm]] [--classic]\n";
  return 2;
}

// Drives the real screen from start to finish. No main loop runs: the function pumps the default
// GLib context itself wherever the screen has work pending. Returns 2 for wrong arguments or no
// display, 1 when the screen or photo did not open or nothing was confirmed, and 0 with a
// measurement.
int runHailScreen(const std::vector<std::string>& args) {
  std::string path, distance;
  bool ruler = false, classic = false, cm = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ruler") ruler = true;
    else if (args[i] == "--classic") classic = true;
    else if (args[i] == "--cm") cm = true;
    else if (args[i] == "--distance" && i + 1 < args.size()) distance = args[++i];
    else if (path.empty() && args[i].rfind("--", 0) != 0) path = args[i];
    else return usage();
  }
  // The distance and the unit belong to the ruler, so either one without --ruler is refused rather
  // than ignored.
  if (path.empty() || ((!distance.empty() || cm) && !ruler)) return usage();
  Gtk::Main::init_gtkmm_internals();
  // Unlike gtk_init, this reports a missing display instead of ending the process, which leaves
  // room for the message.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "hail-screen: needs an X display\n";
    return 2;
  }
  tk::registerAppFonts(tk::fontsDir(), kFontFolds);
  tk::setAnimationsEnabled(false);

  Gtk::OffscreenWindow window;
  window.set_default_size(1280, 720);
  window.set_size_request(1280, 720);
  tk::OverlayHost* overlay = nullptr;
  Gtk::Box* base = nullptr;
  const HvLookInputs look{.choice = HvThemeChoice::dark, .classic = classic};
  // The builder hands its widgets out through `overlay` and `base`. It must have run before `base`
  // is dereferenced below.
  auto* host = Gtk::make_managed<HvThemeHost>(look, [&](tk::Rebuild&, const HvPalette&) {
    overlay = Gtk::make_managed<tk::OverlayHost>();
    base = tk::column(0);
    overlay->setContent(*base);
    return overlay;
  });
  window.add(*host);
  window.show_all();
  // Handles what is already pending and stops without waiting for more.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  bool ended = false;
  std::optional<HvHailMeasurement> result;
  const auto kind = ruler ? HvHailMeasureKind::ruler : HvHailMeasureKind::coin;
  // The callback writes to these locals by reference. `ended` is kept apart from `result` because
  // the screen can also finish with no measurement.
  measureHailPhoto(*base, kind, path, [&](std::optional<HvHailMeasurement> m) {
    ended = true;
    result = std::move(m);
  });
  auto* screen = dynamic_cast<HailMeasureScreen*>(tk::findByKey(window, "hv.hail.measure"));
  if (!screen) {
    std::cerr << "hail-screen: the screen did not open\n";
    return 1;
  }
  // Monotonic time counts in microseconds, so the limit is 120 seconds and clock changes do not
  // affect it.
  const gint64 until = g_get_monotonic_time() + 120'000'000;
  while (!screen->loaded() && !screen->failed() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);

  nlohmann::ordered_json out{{"photo", path}, {"look", classic ? "classic" : "refreshed"},
                             {"mode", ruler ? "ruler" : "coin"}};
  // Covers both a failed load and one that ran out of time; the message tells them apart.
  if (!screen->loaded()) {
    out["opened"] = false;
    out["message"] = screen->failed() ? std::string(kHvHailPhotoFailed) : "The photo did not load in time.";
    screen->dismiss();
    std::cout << out.dump(2) << "\n";
    return 1;
  }
  if (ruler) {
    if (cm) {
      if (auto* chip = dynamic_cast<tk::Surface*>(tk::findByKey(window, "hv.hail.measure.unit.cm"))) chip->activate();
    }
    // Without --distance this writes an empty text, so the field is blank rather than left as it
    // was.
    screen->rulerField()->set_text(distance);
  }
  // Lets pending work from the unit and the text finish before the input and state are read.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // The size, handles, label and refusal are read before the press, so they describe what the
  // button acted on. After it, `screen` is used only if the callback has not run.
  const auto& in = screen->input();
  const auto st = screen->state();
  out["opened"] = true;
  out["width"] = in.width;
  out["height"] = in.height;
  auto handles = nlohmann::ordered_json::array();
  for (const auto& h : in.handles) handles.push_back({h.x, h.y});
  out["handles"] = handles;
  out["use"] = hvHailUseLabel(st);
  out["refusal"] = st.refusal ? nlohmann::ordered_json(hvHailRefusalText(*st.refusal, in.kind, st.referencePx)) : nullptr;
  // The button's own action, as a click would run it.
  if (auto* use = dynamic_cast<tk::Surface*>(tk::findByKey(window, "hv.hail.measure.confirm")); use && use->tappable())
    use->activate();
  // Gives a confirmation that arrives through the main context the chance to reach the callback.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // Still open, for instance because the button could not be tapped, so it is closed while the
  // locals its callback refers to exist.
  if (!ended) screen->dismiss();
  out["measurement"] = result ? result->toJson() : nullptr;
  std::cout << out.dump(2) << "\n";
  // A refused measurement still prints its JSON, with a null measurement, and exits 1.
  return result ? 0 : 1;
}

const Registration kHailScreenCommand{{"hail-screen", "PHOTO [--ruler [--distance TEXT] [--cm]] [--classic]", runHailScreen}};

}  // namespace
}  // namespace hv::inspect
