// A keystroke in the notes of the send step, on the wide shell of each look: the key goes into the
// notes field, the wizard checks the notes, and the send step with its marks, the rail, footer and
// summary panel (the review rows in the refreshed look) bring themselves up to date and are laid
// out and drawn. The notes carry 20 marks: ten links and ten misspellings, within the 280-character
// budget (longer notes are cut to it and would carry fewer).
#include <benchmark/benchmark.h>
#include <gtkmm/textview.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>

#include "app/models/spotter_notes/notes_checker.h"
#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/refresh_report_shell.h"
#include "app/screens/spotter/report/report_shells.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/kit/semantics.h"

namespace {

using hv::bench::ensureGtk;
using hv::bench::settle;

void frame(Gtk::Window& window) {
  // Layout and drawing happen on the next frame: wait for it.
  window.queue_draw();
  settle();
  gdk_display_sync(gdk_display_get_default());
  settle();
}

// range(0): 1 for the classic look, 0 for the refreshed one.
void BM_SendStepKeystroke(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  const bool classic = state.range(0) != 0;
  tk::ManualClock clock;
  hv::HvReportWizard wizard(clock, {.startPoint = hv::HvLatLng{41.6, -93.6}, .whereFirst = !classic});
  wizard.chooseType(hv::HvEventType::treeDown);
  wizard.toggleChip("damage", "Whole tree");
  wizard.setEventPoint(hv::HvLatLng{41.62, -93.58});
  std::string notes;
  for (int i = 0; i < 10; ++i) notes += "hial c" + std::to_string(i) + ".net ";
  wizard.setNotes(hv::hvUtf16(notes));
  wizard.goTo(hv::HvReportStep::send);
  Gtk::Window window;
  window.set_default_size(1280, 720);
  auto* host = Gtk::make_managed<hv::HvThemeHost>(
      hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = classic},
      [&](tk::Rebuild&, const hv::HvPalette&) -> Gtk::Widget* {
        hv::ReportShellArgs args{.wizard = wizard, .send = [] {}, .cancel = [] {}};
        if (classic) return Gtk::make_managed<hv::ReportWideShell>(args);
        return Gtk::make_managed<hv::RefreshReportShell>(args, true);
      });
  window.add(*host);
  window.show_all();
  settle();
  auto* field = dynamic_cast<Gtk::TextView*>(tk::findByKey(window, "wizard-notes-send"));
  if (!field) return state.SkipWithError("no notes field on the send step");
  auto buffer = field->get_buffer();
  buffer->place_cursor(buffer->end());
  frame(window);
  const double marks = static_cast<double>(wizard.notesProblems().size() + wizard.spellingHints().size());
  int i = 0;
  double updateMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A key typed, then taken back, at the end of the notes.
    hv::bench::typeOrTakeBack(buffer, ++i % 2 != 0);
    updateMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    frame(window);
  }
  // The widgets brought up to date, before layout and drawing.
  state.counters["update_ms"] = benchmark::Counter(updateMs, benchmark::Counter::kAvgIterations);
  // Findings and spelling hints are both marked in the editor.
  state.counters["marks"] = marks;
  state.counters["marks_after"] =
      static_cast<double>(wizard.notesProblems().size() + wizard.spellingHints().size());
}
BENCHMARK(BM_SendStepKeystroke)->ArgName("classic")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
