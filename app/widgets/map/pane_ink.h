#pragma once
// The colours and type of the map's layer panes, legends and panel menus in either look. Made
// fresh at every build of a pane and never kept, so a change of look or palette shows at the
// next rebuild; in the classic look each token reads the classic palette at the moment it is
// asked.
#include <gtkmm/widget.h>

#include <optional>
#include <string>

#include "app/theme/refresh_palette.h"
#include "app/theme/text.h"

namespace hv {

class PaneInk {
 public:
  // The look of the nearest theme above `w`.
  static PaneInk of(const Gtk::Widget& w);
  // The classic look (no palette) or the refreshed look with `palette`.
  explicit PaneInk(std::optional<RefreshPalette> palette = std::nullopt) : palette_(std::move(palette)) {}

  bool classic() const { return !palette_; }
  const std::optional<RefreshPalette>& palette() const { return palette_; }

  Color text() const;
  Color n200() const;
  Color n300() const;
  Color n400() const;
  Color n500() const;
  Color n600() const;
  Color n700() const;
  Color n800() const;
  Color accent() const;
  Color accent200() const;
  Color accent600() const;
  Color accentOn() const;
  Color accentRow() const;
  Color menuFill() const;
  Color panel() const;

  TextStyle note() const;
  TextStyle sectionLabel() const;
  // Font families of headings and of running text.
  std::string heading() const;
  std::string body() const;

 private:
  template <typename Pick>
  Color pick(Color classicColour, Pick fromPalette) const {
    return palette_ ? fromPalette(*palette_) : classicColour;
  }
  std::optional<RefreshPalette> palette_;
};

}  // namespace hv
