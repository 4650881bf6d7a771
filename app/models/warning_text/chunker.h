#pragma once
// First pass over plain warning-product text: hard-wrapped lines become chunks (paragraphs,
// bullets, dash items, forecast periods, tables) with their lines joined, and what a reader does
// not need (headers, codes, time stamps, markers, coordinates, headlines) is dropped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/warning_text/pattern.h"

namespace hv::wt {

struct Chunk {
  // "" plain, "*" bullet, "-" dash item, "." forecast period, "|" table ("!" never leaves).
  std::string kind;
  std::string text;
  std::vector<std::string> rows;  // tables only
};

std::vector<Chunk> chunkText(std::string_view text);

// ".TONIGHT...text": group 1 the period name, group 2 the rest.
const Pattern& periodPattern();
// "LABEL...value": group 1 the label, group 2 the value.
const Pattern& labelPattern();

// The label match of a line when its label counts as one: a known label always, an unlisted
// mixed-case one starting with a capital only when loose.
std::optional<Match> labelOf(std::string_view line, bool loose = true);
// Whether a trimmed line starts a new chunk.
bool isBreak(std::string_view line, bool labelMayStart);

}  // namespace hv::wt
