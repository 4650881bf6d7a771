#pragma once
// The filters above and inside the alerts lists, in both looks: the place chips, the kind
// buttons or chips, and the head of the recently expired section. They read the console and
// call its operations; the console's notice brings them up to date.
#include <functional>

#include "app/models/icon_glyphs.h"
#include "app/state/alerts/alerts_console.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/widgets.h"

namespace hv {

// The device place's id and the location glyph its chip carries.
inline constexpr std::int64_t kDevicePlaceId = -2147483647;
inline constexpr unsigned kLocationGlyph = glyph::crosshair;

// scroll: one sideways-scrolling row; otherwise wrapping runs.
Gtk::Widget* scopeChips(const RefreshPalette& p, bool classic, AlertsConsole& c, bool scroll);
// wrap (refreshed): wrapping runs instead of one scrolling row.
Gtk::Widget* kindFilter(const RefreshPalette& p, bool classic, AlertsConsole& c, bool wrap);
// The head of the recently expired section: one button that opens and closes it, its chevron
// (classic) or caret turning over 140 ms. Kept across updates, so the turn is seen.
class ExpiredHeader : public tk::Surface {
 public:
  ExpiredHeader(const RefreshPalette& p, bool classic, bool open, int count, std::function<void()> toggle,
                double inset = 18);
  void update(bool open, int count);
  bool classic() const { return classic_; }
  // How far the glyph has turned towards open: 0 closed, 1 open.
  double turn() const { return turn_; }

 private:
  void describe(int count);
  bool classic_, open_;
  double turn_, glyphTurn_ = 0.25;  // how far open; the glyph's turn when open (of a full turn)
  tk::Surface* glyph_ = nullptr;
  tk::Text* count_ = nullptr;
  tk::Tween tween_;
};

}  // namespace hv
