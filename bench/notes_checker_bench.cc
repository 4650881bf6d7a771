// The notes checker runs on every keystroke in the notes editor: the checks and the spelling
// hints together on a full 280-character note should stay under half a millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "app/models/spotter_notes/notes_checker.h"

namespace {

// Notes of 280 user-perceived characters built by repeating a piece, cut by the checker's own rule.
std::u16string notesOf(std::string_view piece) {
  std::string text;
  while (hv::hvGraphemeCount(hv::hvUtf16(text)) < hv::kHvNotesLimit) text += piece;
  return hv::hvCutToGraphemes(hv::hvUtf16(text), hv::kHvNotesLimit);
}

void check(benchmark::State& state, std::string_view piece) {
  const std::u16string notes = notesOf(piece);
  const std::set<std::u16string> kept{u"torando"};
  for (auto _ : state) {
    auto problems = hv::checkNotes(notes);
    auto hints = hv::suggestSpelling(notes, kept);
    benchmark::DoNotOptimize(problems);
    benchmark::DoNotOptimize(hints);
  }
}

// Words the warning, test and link patterns start on, misspellings and an address near-miss.
BENCHMARK_CAPTURE(check, mixed,
                  "We need a torando warning, this is a test report. See www.x.com or a.b@c.de 405-555-0100. ");
BENCHMARK_CAPTURE(check, all_caps, "TORNADO ON THE GROUND NEAR NORMAN MOVING NE AT 30 MPH. ");
BENCHMARK_CAPTURE(check, digits, "1.75 405 555 0100 3.555-0100 12345678901 (405)555-0101 ");
BENCHMARK_CAPTURE(check, emoji, "\U0001F32A\U0001F1FA\U0001F1F8 hail \U0001F468\u200D\U0001F469\u200D\U0001F467 ");
// Long runs the e-mail and link patterns could backtrack over.
BENCHMARK_CAPTURE(check, one_long_word, "a.b+c-d_e.");

}  // namespace
