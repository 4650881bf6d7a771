// Every glyph the application names by code point is in the icon font it is drawn with: a code
// point the font lacks is drawn as a box with its hex digits in it. The constants are read from
// the sources themselves, so a glyph added tomorrow is checked too.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/kit/paint.h"
#include "toolkit/runtime/gobject_ptr.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

struct Use {
  std::string where;  // file:line
  unsigned codepoint;
};

// The icon font's code points live in the private use area; other four-digit literals starting
// with E are rare enough that every one in the tree is a glyph. Decimal code points appear where
// a number reads better beside the text that describes it (58592, 58596).
std::vector<Use> glyphUses() {
  const fs::path root(HV_SOURCE_DIR);
  // Hex: 0xE4E0, 0xE55Fu; in text: \ue4e0. Decimal: U+E000 to U+EFFF, as 57344 to 61439.
  static const std::regex hex(R"((?:0x|\\u)([Ee][0-9A-Fa-f]{3})(?![0-9A-Fa-f]))");
  static const std::regex decimal(R"((?:^|[^0-9.\w])(5[7-9][0-9]{3}|6[0-1][0-9]{3})(?![0-9.]))");
  std::vector<Use> out;
  for (const char* dir : {"app", "toolkit", "plugins"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cc" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        const std::string where = fs::relative(entry.path(), root).string() + ":" + std::to_string(n);
        for (std::sregex_iterator it(line.begin(), line.end(), hex), end; it != end; ++it)
          out.push_back({where, unsigned(std::stoul((*it)[1].str(), nullptr, 16))});
        // Decimal code points only where the line speaks of a glyph.
        if (line.find("lyph") == std::string::npos && line.find("icon") == std::string::npos) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), decimal), end; it != end; ++it) {
          const unsigned cp = unsigned(std::stoul((*it)[1].str()));
          if (cp >= 0xE000 && cp <= 0xEFFF) out.push_back({where, cp});
        }
      }
    }
  }
  return out;
}

TEST(IconFontCoverage, EveryNamedGlyphIsInTheIconFont) {
  tk::testing::ensureGtk();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  tk::GObjectPtr<PangoContext> context = tk::GObjectPtr<PangoContext>::adopt(pango_font_map_create_context(map));
  // The check itself must be able to fail: the font is there and answers for a glyph it has.
  ASSERT_TRUE(tk::iconFontHasGlyph(context.get(), 0xE4E0)) << "the icon font is not registered";
  ASSERT_FALSE(tk::iconFontHasGlyph(context.get(), 0xE8EF)) << "a code point the font lacks";

  const auto uses = glyphUses();
  ASSERT_GT(uses.size(), 100u) << "the sources were not read";
  std::map<unsigned, bool> covered;
  std::vector<std::string> missing;
  for (const auto& u : uses) {
    auto [it, fresh] = covered.try_emplace(u.codepoint, false);
    if (fresh) it->second = tk::iconFontHasGlyph(context.get(), u.codepoint);
    if (!it->second) {
      std::ostringstream s;
      s << u.where << ": U+" << std::hex << std::uppercase << u.codepoint;
      missing.push_back(s.str());
    }
  }
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all;
    for (const auto& m : missing) all += "\n  " + m;
    return "glyphs the icon font does not have (drawn as hex boxes):" + all;
  }();
}

// The icon font's own names of its code points, from the stylesheet of the package it came in.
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

// A constant whose line names its glyphs in a comment ("= 0xE3D0;  // play") is the glyph it
// names: a code point that is in the font but is another picture (a command key for "play") is
// caught too.
TEST(IconFontCoverage, NamedConstantsAreTheGlyphsTheirCommentsName) {
  const auto names = iconNames();
  if (names.empty()) GTEST_SKIP() << "the icon font's stylesheet is not beside it";
  const fs::path root(HV_SOURCE_DIR);
  static const std::regex constant(R"(k\w+\s*=\s*0x([Ee][0-9A-Fa-f]{3})u?)");
  static const std::regex comment(R"(//\s*([a-z0-9-]+(?:,\s*[a-z0-9-]+)*)\s*$)");
  int checked = 0;
  for (const char* dir : {"app", "toolkit"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".cc") continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        std::smatch said;
        if (!std::regex_search(line, said, comment)) continue;
        std::vector<std::string> words;
        std::stringstream list(said[1].str());
        for (std::string w; std::getline(list, w, ',');) words.push_back(w.substr(w.find_first_not_of(' ')));
        std::vector<unsigned> points;
        for (std::sregex_iterator it(line.begin(), line.end(), constant), end; it != end; ++it)
          points.push_back(unsigned(std::stoul((*it)[1].str(), nullptr, 16)));
        if (points.empty() || points.size() != words.size()) continue;
        for (std::size_t i = 0; i < points.size(); ++i, ++checked) {
          const auto found = names.find(points[i]);
          EXPECT_TRUE(found != names.end() && found->second.count(words[i]))
              << fs::relative(entry.path(), root).string() << ":" << n << ": U+" << std::hex << std::uppercase
              << points[i] << " is not \"" << words[i] << "\"";
        }
      }
    }
  }
  EXPECT_GE(checked, 20);
}

}  // namespace
}  // namespace hv
