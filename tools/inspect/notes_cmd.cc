// inspect notes TEXT [KEPT...]: runs the spotter notes checker over TEXT and prints, as JSON, the
// problems with their UTF-16 spans and what each fix leaves, the spelling hints (KEPT words are
// never hinted) with each applied, the sentence spans and the grapheme count.
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/models/spotter_notes/notes_checker.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

using nlohmann::ordered_json;

ordered_json span(std::u16string_view notes, int start, int end) {
  return {{"start", start},
          {"end", end},
          {"text", hvUtf8(notes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))}};
}

int runNotes(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << "usage: inspect notes TEXT [KEPT...]\n";
    return 2;
  }
  const std::u16string notes = hvUtf16(args[0]);
  std::set<std::u16string> kept;
  for (std::size_t i = 1; i < args.size(); ++i) kept.insert(hvUtf16(args[i]));

  ordered_json problems = ordered_json::array();
  for (const auto& p : checkNotes(notes)) {
    ordered_json j = {{"code", notesProblemCodeName(p.code)}};
    j.update(span(notes, p.start, p.end));
    j["message"] = p.message;
    j["fix_label"] = p.fixLabel();
    j["fixed"] = hvUtf8(removeNotesProblem(notes, p));
    problems.push_back(std::move(j));
  }
  ordered_json hints = ordered_json::array();
  for (const auto& h : suggestSpelling(notes, kept)) {
    ordered_json j = span(notes, h.start, h.end);
    j["replacement"] = hvUtf8(h.replacement);
    j["applied"] = hvUtf8(applySpelling(notes, h));
    hints.push_back(std::move(j));
  }
  ordered_json sentences = ordered_json::array();
  for (const auto& s : hvSentences(notes)) sentences.push_back(span(notes, s.start, s.end));

  std::cout << ordered_json{{"notes", args[0]},
                            {"utf16_length", notes.size()},
                            {"graphemes", hvGraphemeCount(notes)},
                            {"problems", problems},
                            {"hints", hints},
                            {"sentences", sentences},
                            {"sentence_case", hvUtf8(hvSentenceCase(notes))}}
                   .dump(2)
            << "\n";
  return 0;
}

const Registration kNotesCommand{{"notes", "TEXT [KEPT...]", runNotes}};

}  // namespace
}  // namespace hv::inspect
