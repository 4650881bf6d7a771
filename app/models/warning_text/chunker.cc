/*
 * Turns hard-wrapped product text into typed chunks in one pass over its lines. chunkText holds at
 * most one open chunk: a line closes it, replaces it, extends it or is dropped, and flush moves a
 * finished chunk to the output unless it is empty or boilerplate. The noise tests run before the
 * table test, and that one before isBreak, so a line that fits several is taken by the first. A
 * last pass rejoins paragraphs that a blank or dropped line had cut in two.
 */
#include "app/models/warning_text/chunker.h"

#include <array>
#include <memory>

#include "app/models/warning_text/blocks.h"
#include "app/models/warning_text/clean.h"
#include "app/models/warning_text/text.h"

namespace hv::wt {

// The name is matched lazily and stops at the first ellipsis: ".TONIGHT...Clear...cold" gives
// TONIGHT and "Clear...cold".
const Pattern& periodPattern() {
  static const Pattern p(R"(^\.([A-Z][A-Z0-9 .'-]{0,40}?)\.\.\.[ \t]*(.*)$)", kDotAll);
  return p;
}

const Pattern& labelPattern() {
  static const Pattern p("^([A-Za-z][A-Za-z0-9 /'\u2019.-]{0,63}?)\\.\\.\\.[ \\t]*(.*)$", kDotAll);
  return p;
}

namespace {

const std::vector<std::unique_ptr<Pattern>>& noise() {
  // Pattern can be neither copied nor moved, so the list holds pointers.
  static const std::vector<std::unique_ptr<Pattern>> all = [] {
    std::vector<std::unique_ptr<Pattern>> v;
    for (auto [src, flags] : std::initializer_list<std::pair<const char*, unsigned>>{
             {R"(^\$\$$)", kPlain},
             {R"(^&&$)", kPlain},
             {R"(^-{3,}$)", kPlain},
             {R"(^[A-Z]{2}$)", kPlain},
             // UGC line with its expiry; zone lists may span several states.
             {R"(^[A-Z]{2}[CZ]\d{3}(?:[->]\d{3}|-[A-Z]{2}[CZ]\d{3})*-\d{6}-?$)", kPlain},
             {R"(^(?:[A-Za-z][A-Za-z .'/-]* [A-Z]{2}-)+$)", kPlain},
             {R"(^\d{3,4} (?:AM|PM) [A-Z]{2,4} \w{3} \w{3} ?\d{1,2} \d{4}$)", kAnyCase},
             {R"(^National Weather Service .+$)", kAnyCase},
             {R"(^NWS (?:STORM PREDICTION CENTER|[A-Z][A-Za-z ]+)$)", kPlain},
             {R"(^The National Weather Service in .+ has issued an?$)", kAnyCase},
             {"^(?:URGENT|BULLETIN)\\s*[-\u2013]\\s*.{0,50}$", kAnyCase},
             {R"(^(?:[A-Z][a-z]+ ){1,3}(?:Statement|Message|Bulletin|Advisory|Warning|Watch|Outlook)$)", kPlain},
             {R"(^LAT\.\.\.LON\b)", kPlain},
             {R"(^TIME\.\.\.MOT\.\.\.LOC\b)", kPlain},
             {R"(^\d{3,5}(?:\s+\d{3,5})+$)", kPlain},
             // Event codes (P-VTEC and H-VTEC lines) of later segments: machine data, not text.
             {R"(^/[A-Z0-9]{1,5}\.[A-Z0-9.]*\d{6}T\d{4}Z[A-Z0-9.-]*/$)", kPlain},
         }) {
      v.push_back(std::make_unique<Pattern>(src, flags));
    }
    return v;
  }();
  return all;
}

bool isNoise(std::string_view f) {
  for (const auto& p : noise())
    if (p->test(f)) return true;
  return false;
}

bool isHeaderNoise(std::string_view f) {
  // WMO heading, also with its amendment or correction suffix (RRA, CCA, AAA).
  static const Pattern wmo(R"(^[A-Z]{4}\d{2} [A-Z]{4} \d{6}(?: [A-Z]{3})?$)");
  // Fits any short word in capitals, WIND for example, so it is usable only at the top of a
  // product; chunkText asks for it on the first four non-empty lines.
  static const Pattern pil(R"(^[A-Z]{3,6}\d?$)");
  return wmo.test(f) || pil.test(f);
}

bool isBoilerplate(std::string_view text) {
  static const std::array<Pattern, 4> all{
      Pattern(R"(^Coastal Waters Forecast for\b)", kAnyCase),
      Pattern(R"(^Wind forecasts reflect the predominant speed)", kAnyCase),
      Pattern(R"(^Sea forecasts represent an average of the highest)", kAnyCase),
      Pattern(R"(^Time of high total tides are approximate)", kAnyCase),
  };
  for (const auto& p : all)
    if (p.test(text)) return true;
  return false;
}

bool endsSentence(std::string_view f) {
  // A trailing ellipsis passes too, as it ends in a dot; chunkText tracks that case apart in
  // prevEllipsis.
  return !f.empty() && (f.back() == '.' || f.back() == ':' || f.back() == '!' || f.back() == '?');
}

bool startsLowerLetter(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }

}  // namespace

// The match holds views into the line, so the line must outlive it. An unlisted label in capitals
// is refused even when loose, while "Some Locations...text" passes with 2 capitals in 13 letters.
std::optional<Match> labelOf(std::string_view line, bool loose) {
  auto m = labelPattern().find(line);
  if (!m) return std::nullopt;
  const auto label = trim(m->group(1));
  if (isKnownLabel(upper(label))) return m;
  if (loose && upperRatio(label) < 0.85 && !label.empty() && label[0] >= 'A' && label[0] <= 'Z') return m;
  return std::nullopt;
}

bool isBreak(std::string_view line, bool labelMayStart) {
  static const Pattern dash(R"(^-\s)");
  return startsWith(line, "*") || dash.test(line) || periodPattern().test(line) ||
         startsWith(line, "...") || labelOf(line, labelMayStart).has_value();
}

std::vector<Chunk> chunkText(std::string_view input) {
  static const Pattern columnHeading(R"(^[A-Z][A-Z .'/-]*\S(?:\s{3,}[A-Z][A-Z .'/-]*\S)+$)");
  static const Pattern wideGap(R"(\s{3,})");
  static const Pattern loneDot(R"(^\.(?=\s{2,}\S))");
  static const Pattern tableRule(R"(^[\s|+-]{8,}$)");
  static const Pattern fourDashes(R"(-{4,})");
  static const Pattern spacedColumns(R"(\S {2,}\S)");
  static const Pattern dash(R"(^-\s)");
  static const Pattern bulletLead(R"(^\*\s*)");
  static const Pattern dashLead(R"(^-\s*)");

  std::string text = replaceAllLiteral(input, "\r", "");
  {
    // Detects double-spaced text, where each line break would otherwise end a paragraph. With 10
    // text lines and 9 empty ones, 9 >= 8 holds and each pair of line feeds becomes one.
    std::size_t blank = 0, other = 0;
    for (auto line : splitLiteral(text, "\n")) (trim(line).empty() ? blank : other)++;
    if (other > 3 && static_cast<double>(blank) >= 0.8 * static_cast<double>(other))
      text = replaceAllLiteral(text, "\n\n", "\n");
  }

  std::vector<Chunk> out;
  std::optional<Chunk> current;
  bool prevSentence = false, prevEllipsis = false, prevHeading = false;
  int seen = 0, skipped = 0;

  // Closes the open chunk. A "!" chunk keeps an empty text and no rows, so it disappears here.
  // Boilerplate is tested on the joined text, because its opening words may be wrapped over two
  // lines.
  auto flush = [&] {
    if (!current) return;
    std::string t(trim(current->text));
    if ((!t.empty() || !current->rows.empty()) && !isBoilerplate(t)) {
      out.push_back({current->kind, std::move(t), std::move(current->rows)});
    }
    current.reset();
  };

  for (auto rawLine : splitLiteral(text, "\n")) {
    std::string line = loneDot.replaceFirst(trimEnd(rawLine), " ");
    bool heading = false;
    if (columnHeading.test(trim(line))) {
      // "WIND   SEAS" becomes "WIND, SEAS". This has to come before the table test, which would
      // take a heading with two or more wide gaps for a table row.
      line = wideGap.replaceAll(trim(line), ", ");
      heading = true;
    }
    const std::string f(trim(line));
    // Reads the flags of the previous line, so it must stay above the two lines that update them.
    // Inside a paragraph an unlisted label may start a chunk only after a finished sentence.
    const bool labelMayStart = !current || (prevSentence && !prevEllipsis);
    prevEllipsis = endsWith(f, "...");
    prevSentence = endsSentence(f);
    if (f.empty()) {
      flush();
    } else {
      if (isNoise(f) || (seen < 4 && isHeaderNoise(f))) {
        flush();
      } else if ((tableRule.test(line) && fourDashes.test(line)) || spacedColumns.findAll(line).size() > 1) {
        // Taken from line and not from f, so that leading blanks stay and the columns keep their
        // places.
        std::string row(trimEnd(line));
        if (current && current->kind == "|") {
          current->rows.push_back(std::move(row));
        } else {
          flush();
          current = Chunk{"|", "", {std::move(row)}};
        }
      } else {
        if (current && current->kind == "|") flush();
        if (isBreak(f, labelMayStart)) {
          flush();
          if (startsWith(f, "*")) {
            current = Chunk{"*", bulletLead.replaceFirst(f, ""), {}};
          } else if (dash.test(f)) {
            current = Chunk{"-", dashLead.replaceFirst(f, ""), {}};
          } else if (periodPattern().test(f)) {
            current = Chunk{".", f, {}};
          } else if (startsWith(f, "...")) {
            // A headline closed on its own line is dropped at once; an open one starts a "!" chunk
            // that swallows the lines after it. Skipping three characters keeps the opening dots
            // of a bare "..." from counting as the closing ones.
            if (!endsWith(std::string_view(f).substr(3), "...")) current = Chunk{"!", "", {}};
            skipped = 0;
          } else {
            current = Chunk{"", f, {}};
          }
        } else if (current && current->kind == "!") {
          ++skipped;
          // The fifth swallowed line ends the skipping even without closing dots, so an unclosed
          // headline cannot eat the rest of the product.
          if (endsWith(f, "...") || skipped > 4) current.reset();
        } else if (!current) {
          current = Chunk{"", f, {}};
        } else {
          current->text += prevHeading ? ", " : " ";
          current->text += f;
        }
      }
      ++seen;
    }
    prevHeading = heading;
  }
  flush();

  std::vector<Chunk> merged;
  for (auto& c : out) {
    // "hail up to" and a later plain chunk "quarter size" become one text again. The test looks at
    // the text as already extended, so several pieces can join in turn.
    if (c.kind.empty() && !merged.empty() && merged.back().kind != "|" && startsLowerLetter(c.text) &&
        !endsSentence(merged.back().text)) {
      merged.back().text += ' ';
      merged.back().text += c.text;
    } else {
      merged.push_back(std::move(c));
    }
  }
  return merged;
}

}  // namespace hv::wt
