// The glyph table draws what it says: each row's code point is the icon font's glyph of the name the
// row gives (a code point the font has but for another picture, a pie chart where a check is meant,
// fails), the font has it (a code point it lacks is drawn as a box with its hex digits), and no code
// elsewhere names a glyph by its code point, so every glyph drawn is one of the rows checked here.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/models/icon_glyphs.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/kit/paint.h"
#include "toolkit/runtime/gobject_ptr.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// The icon font's own names of its code points, from the stylesheet of the package it came in (the
// font file itself names its glyphs only by code point).
std::map<unsigned, std::set<std::string>> iconNames() {
  std::map<unsigned, std::set<std::string>> out;
  std::ifstream in(tk::fontsDir().parent_path() / "node_modules/@phosphor-icons/web/src/regular/style.css");
  std::stringstream css;
  css << in.rdbuf();
  const std::string text = css.str();
  static const std::regex rule(R"re(\.ph-([a-z0-9-]+):before\s*\{\s*content:\s*"\\([0-9a-f]+)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), rule), end; it != end; ++it)
    out[unsigned(std::stoul((*it)[2].str(), nullptr, 16))].insert((*it)[1].str());
  return out;
}

// Code points written as numbers in a line of code. The icon font's code points live in the private
// use area; other four-digit hex literals starting with E are rare enough that every one is a glyph.
// A decimal one (58134) is a glyph when the font draws that code point or the line speaks of a
// glyph or an icon; a serial speed (57600) in a list of plain numbers beside ones outside that
// area is a quantity, as is a count the font has no glyph for (60000 ms).
std::vector<unsigned> codePointsIn(const std::string& line, const std::set<unsigned>& fontGlyphs) {
  static const std::regex hex(R"((?:0x|\\u)([Ee][0-9A-Fa-f]{3})(?![0-9A-Fa-f]))");
  static const std::regex decimal(R"((?:^|[^0-9.\w])(5[7-9][0-9]{3}|6[0-1][0-9]{3})(?![0-9.]))");
  static const std::regex numberList(R"(\{\s*\d+(?:\s*,\s*\d+)+\s*\})");
  std::vector<unsigned> out;
  for (std::sregex_iterator it(line.begin(), line.end(), hex), end; it != end; ++it)
    out.push_back(unsigned(std::stoul((*it)[1].str(), nullptr, 16)));
  const bool speaksOfGlyphs = line.find("lyph") != std::string::npos || line.find("icon") != std::string::npos;
  auto inArea = [](unsigned long n) { return n >= 0xE000 && n <= 0xEFFF; };
  std::vector<std::pair<std::size_t, std::size_t>> lists;
  static const std::regex number(R"(\d+)");
  for (std::sregex_iterator it(line.begin(), line.end(), numberList), end; it != end; ++it) {
    const std::string list = it->str();
    bool quantities = false;
    for (std::sregex_iterator n(list.begin(), list.end(), number); n != end; ++n) quantities |= !inArea(std::stoul(n->str()));
    if (quantities) lists.emplace_back(it->position(), it->position() + it->length());
  }
  for (std::sregex_iterator it(line.begin(), line.end(), decimal), end; it != end; ++it) {
    const unsigned cp = unsigned(std::stoul((*it)[1].str()));
    const std::size_t at = std::size_t(it->position(1));
    const bool listed = std::any_of(lists.begin(), lists.end(), [&](const auto& l) { return at > l.first && at < l.second; });
    if (!inArea(cp) || listed) continue;
    if (fontGlyphs.count(cp) || speaksOfGlyphs) out.push_back(cp);
  }
  return out;
}

TEST(IconFontCoverage, EveryRowOfTheGlyphTableIsTheFontsGlyphOfThatName) {
  tk::testing::ensureGtk();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  tk::GObjectPtr<PangoContext> context = tk::GObjectPtr<PangoContext>::adopt(pango_font_map_create_context(map));
  // The check itself must be able to fail: the font is there and answers for a glyph it has.
  ASSERT_TRUE(tk::iconFontHasGlyph(context.get(), glyph::warning)) << "the icon font is not registered";
  ASSERT_FALSE(tk::iconFontHasGlyph(context.get(), 0xE8EF)) << "a code point the font lacks";
  const auto names = iconNames();
  ASSERT_GT(names.size(), 1000u) << "the icon font's stylesheet is not beside it";

  std::set<std::string_view> seen;
  for (const auto& row : kIconGlyphs) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(seen.insert(row.name).second) << "named twice";
    const auto found = names.find(row.codepoint);
    EXPECT_TRUE(found != names.end() && found->second.count(std::string(row.font)))
        << "U+" << std::hex << std::uppercase << row.codepoint << " is "
        << (found == names.end() ? std::string("no glyph of the font") : "\"" + *found->second.begin() + "\"")
        << ", not \"" << row.font << "\"";
    EXPECT_TRUE(tk::iconFontHasGlyph(context.get(), row.codepoint)) << "not in the font";
  }
}

TEST(IconFontCoverage, CodeNamesGlyphsOnlyThroughTheTable) {
  // The reader finds what it looks for: every row of the table, and the forms a stray glyph takes.
  const fs::path root(HV_SOURCE_DIR);
  const fs::path table = root / "app/models/icon_glyphs.h";
  std::set<unsigned> fontGlyphs;
  for (const auto& [cp, name] : iconNames()) fontGlyphs.insert(cp);
  ASSERT_GT(fontGlyphs.size(), 1000u) << "the icon font's stylesheet is not beside it";
  auto found = [&](const std::string& line) { return codePointsIn(line, fontGlyphs); };
  std::ifstream tableIn(table);
  std::size_t inTable = 0;
  for (std::string line; std::getline(tableIn, line);) inTable += found(line).size();
  EXPECT_EQ(inTable, std::size(kIconGlyphs));
  EXPECT_EQ(found("constexpr unsigned kCheckIcon = 0xE15A, kWarnIcon = 0xe6f8u;").size(), 2u);
  EXPECT_EQ(found("  .icon = flipped ? 57486u : 57406u,").size(), 2u);
  EXPECT_EQ(found("constexpr unsigned kMapPin = 58134;"), (std::vector<unsigned>{0xE316}));
  EXPECT_EQ(found("  draw({.cp = 57658, .size = 11});"), (std::vector<unsigned>{0xE13A}));
  EXPECT_TRUE(found("static constexpr int kBauds[] = {4800, 9600, 57600};").empty());
  EXPECT_EQ(found("constexpr unsigned kArrows[] = {57486, 57406};").size(), 2u);
  EXPECT_TRUE(found("  static constexpr std::size_t kHistoryCap = 60000;").empty());

  std::vector<std::string> bare;
  int files = 0;
  for (const char* dir : {"app", "toolkit", "plugins"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cc" && ext != ".h") || entry.path() == table) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        for (const unsigned cp : found(line)) {
          std::ostringstream s;
          s << fs::relative(entry.path(), root).string() << ":" << n << ": U+" << std::hex << std::uppercase << cp;
          bare.push_back(s.str());
        }
      }
    }
  }
  ASSERT_GT(files, 500) << "the sources were not read";
  EXPECT_TRUE(bare.empty()) << [&] {
    std::string all;
    for (const auto& b : bare) all += "\n  " + b;
    return "glyphs named by code point instead of through app/models/icon_glyphs.h:" + all;
  }();
}

}  // namespace
}  // namespace hv
