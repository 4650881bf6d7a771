#pragma once
// What the alerts screen's files share: its plain texts, its scrolling column and the classic
// phone layout's square button.
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>

#include "app/models/icon_glyphs.h"
#include "toolkit/kit/widgets.h"

namespace hv::alerts_screen_detail {

inline constexpr unsigned kWarningGlyph = glyph::warning;
inline constexpr unsigned kPlacesGlyph = glyph::mapPin;

tk::Text* plain(const std::string& text, const tk::TextStyle& style, int maxLines = 0);

Gtk::ScrolledWindow* scroller(Gtk::Widget& child);

// The classic square button of the phone layout.
tk::Surface* squareButton(unsigned glyph, const std::string& tooltip, std::function<void()> onTap, double side,
                          const std::string& key);

}  // namespace hv::alerts_screen_detail
