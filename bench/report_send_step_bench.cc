// A keystroke in the notes of the classic send step on the wide shell: the wizard checks the
// notes, and the send step, rail, footer and summary panel bring themselves up to date and are laid
// out and drawn. The notes carry about 20 marked findings.
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/report_shells.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"

namespace {

using hv::bench::ensureGtk;
using hv::bench::settle;

void BM_SendStepKeystroke(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  tk::ManualClock clock;
  hv::HvReportWizard wizard(clock, {.startPoint = hv::HvLatLng{41.6, -93.6}});
  wizard.chooseType(hv::HvEventType::treeDown);
  wizard.toggleChip("damage", "Whole tree");
  wizard.setEventPoint(hv::HvLatLng{41.62, -93.58});
  std::u16string notes;
  for (int i = 0; i < 20; ++i) {
    const std::string line = "Oak down by teh barn " + std::to_string(i) + ", see cam" + std::to_string(i) + ".net. ";
    notes += std::u16string(line.begin(), line.end());
  }
  wizard.setNotes(notes);
  wizard.goTo(hv::HvReportStep::send);
  Gtk::Window window;
  window.set_default_size(1280, 720);
  auto* host = Gtk::make_managed<hv::HvThemeHost>(
      hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = true},
      [&](tk::Rebuild&, const hv::HvPalette&) -> Gtk::Widget* {
        return Gtk::make_managed<hv::ReportWideShell>(hv::ReportShellArgs{.wizard = wizard, .send = [] {}, .cancel = [] {}});
      });
  window.add(*host);
  window.show_all();
  settle();
  int i = 0;
  for (auto _ : state) {
    wizard.setNotes(notes + ((++i % 2) ? u"x" : u""));
    // Layout and drawing happen on the next frame: wait for it.
    window.queue_draw();
    settle();
    gdk_display_sync(gdk_display_get_default());
    settle();
  }
  // Findings and spelling hints are both marked in the editor.
  state.counters["marks"] = static_cast<double>(wizard.notesProblems().size() + wizard.spellingHints().size());
}
BENCHMARK(BM_SendStepKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
