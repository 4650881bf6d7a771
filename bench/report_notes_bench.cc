// A keystroke in the report's notes while twenty words are marked: UI time per keystroke (the
// wizard's check, the marks laid again, the step's in-place update and the redraw), in the
// details step of each look. Typing alternates a letter and its deletion at the end, so the text
// and its twenty marks stay the same. Run under a display
// (scripts/test-display build/bench/report_notes_bench).
#include <benchmark/benchmark.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "app/screens/spotter/report/details_step.h"
#include "app/screens/spotter/report/refresh/notes_field.h"
#include "app/screens/spotter/report/refresh/refresh_details_step.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/kit/semantics.h"

namespace {

using hv::bench::ensureGtk;
using hv::bench::settle;

struct Typing {
  tk::ManualClock clock;
  hv::HvReportWizard wizard{clock, {}};
  Gtk::Window window;
  hv::NotesField* field = nullptr;

  Typing(bool classic, int width, int height) {
    wizard.chooseType(hv::HvEventType::hail);
    std::u16string notes;
    for (int i = 0; i < 20; ++i) notes += u"torando ";
    wizard.setNotes(notes);
    window.set_default_size(width, height);
    auto* host = Gtk::make_managed<hv::HvThemeHost>(
        hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = classic},
        [this, classic](tk::Rebuild&, const hv::HvPalette&) -> Gtk::Widget* {
          if (classic) return Gtk::make_managed<hv::DetailsStep>(wizard, tk::Insets{16, 14, 16, 24});
          return Gtk::make_managed<hv::RefreshDetailsStep>(wizard);
        });
    window.add(*host);
    window.show_all();
    for (int i = 0; i < 20; ++i) settle();
    field = dynamic_cast<hv::NotesField*>(tk::findByKey(window, "wizard-notes-details"));
  }
};

void keystroke(benchmark::State& state, bool classic) {
  const bool wide = state.range(0) != 0;
  if (!ensureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  Typing t(classic, wide ? 1280 : 400, wide ? 720 : 800);
  if (!t.field || t.wizard.spellingHints().size() != 20) {
    state.SkipWithError("the notes field or its twenty marks are missing");
    return;
  }
  auto buffer = t.field->get_buffer();
  buffer->place_cursor(buffer->end());
  bool add = true;
  for (auto _ : state) {
    hv::bench::typeOrTakeBack(buffer, add);
    add = !add;
    t.window.get_window()->process_updates(true);
    settle();
  }
  int marked = 0;
  for (const auto& piece : t.field->pieces()) marked += piece.mark.has_value();
  state.counters["marks"] = marked;
}

void BM_NotesKeystrokeClassic(benchmark::State& state) { keystroke(state, true); }
void BM_NotesKeystrokeRefreshed(benchmark::State& state) { keystroke(state, false); }

// Argument: 1 for a 1280 by 720 window, 0 for 400 by 800.
BENCHMARK(BM_NotesKeystrokeClassic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesKeystrokeRefreshed)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
