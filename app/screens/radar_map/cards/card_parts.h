#pragma once
// What the classic cards share: the card box, the close glyph, the header marker and texts in the
// classic faces; and the colour of a product record.
#include <functional>
#include <optional>
#include <string>

#include "app/models/storms/colour.h"
#include "app/theme/palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

inline tk::Color cardColor(const HvRgba& c) {
  const auto a = static_cast<std::uint32_t>(c.alpha * 255 + 0.5);
  return tk::Color(a << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | std::uint32_t(c.blue));
}

enum class ClassicShadow { md, lg };
// The classic card: surface at 97 %, border, corners 8, a shadow, the given inner margins; the
// card width when given.
tk::Surface* classicCardBox(Gtk::Widget* child, std::optional<double> width, ClassicShadow shadow, tk::Insets pad);
// The classic report cards (storm and spotter reports): a leading mark, a column of lines and a
// close glyph in a card with the medium shadow, keyed.
tk::Surface* classicReportBox(Gtk::Widget* mark, Gtk::Widget* column, std::function<void()> onClose,
                              const std::string& closeLabel, std::optional<double> width, const std::string& key);
// A close glyph in a square of `side` that calls `onClose`; announced by `label`.
tk::Surface* classicCloseGlyph(std::function<void()> onClose, const std::string& label, double side = 22);
// Plain text (never markup) in the classic faces.
tk::Text* classicText(const std::string& text, tk::TextStyle style, int maxLines = 0);
tk::TextStyle classicSerif(double size, int weight = 500);
tk::TextStyle classicSans(double size, int weight = 400, std::optional<tk::Color> color = std::nullopt);
// A rounded square (radius 2) or a circle of `side`, filled, with an optional ring.
tk::Painted* classicMarker(double side, tk::Color fill, bool square, std::optional<tk::Color> ring = std::nullopt,
                           double ringWidth = 1.5);
// Text a desktop user can select and copy (raw observations), plain, never markup, wrapped at
// the width it is given, announced by `label` under `key`.
Gtk::Widget* selectableText(const std::string& text, const tk::TextStyle& style, const std::string& key,
                            const std::string& label);
// A disc of `side` in `fill` holding a glyph of the icon font at `glyphSize` in `ink`.
tk::Painted* classicGlyphDisc(double side, tk::Color fill, unsigned codepoint, double glyphSize, tk::Color ink);

// Half away from zero, as every card rounds.
std::string wholeNumber(double v);

}  // namespace hv
