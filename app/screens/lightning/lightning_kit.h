#pragma once
// What the lightning parts' files share: text leaves updated in place, the classic panel frame,
// charts that repaint per snapshot, segment buttons, keyed cell rows and state-following glyphs.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/screens/lightning/lightning_parts.h"
#include "app/theme/palette.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/task.h"

namespace hv::lightning_kit {

using tk::Corners;

inline constexpr Color kGreen{0xFF3FA66A}, kAmber{0xFFE79C3C};

Color warningInk();

tk::Text* text(const std::string& s, tk::TextStyle style, std::string key = {}, tk::TextOptions o = {});

// Sets the text (and colour) only when it differs: a repaint, never a new widget.
void put(tk::Text* t, const std::string& s, std::optional<Color> color = std::nullopt);

// Names a widget for screen readers. Only a change reaches them: a tick that leaves the words as
// they were sets nothing, so a live region is announced when what it says changes.
void speak(Gtk::Widget& w, tk::Semantics s);

std::string upper(const std::string& s);

tk::TextStyle mono14(Color c);

// A framed classic block with an optional title row.
struct Panel {
  tk::Surface* surface = nullptr;
  tk::Text* title = nullptr;
  tk::Text* trailing = nullptr;
  Gtk::Box* body = nullptr;
};
Panel lightningPanel(const std::string& title, bool withTrailing, Color fill);
Color fillStandard();
Color fillQuiet();

// A leaf that paints from the current snapshot and repaints with each one.
tk::Painted* chart(LightningBinder& b, int height, std::function<void(cairo_t*, double, double, const LightningView&)> paint);

void bar(cairo_t* cr, double x, double y, double w, double h, Corners c, Color fill);

// A pulse: opacity from 0.9 to 0.3 and back while on, handed to `apply` on every frame; 0.9 at rest.
class Pulse : public std::enable_shared_from_this<Pulse> {
 public:
  Pulse(Gtk::Widget& w, int ms, std::function<void(double)> apply) : widget_(w), ms_(ms), apply_(std::move(apply)) {}
  void set(bool on) {
    if (on == on_) return;
    on_ = on;
    if (on) {
      run(false);
    } else {
      tween_.stop();
      apply_(0.9);
    }
  }

 private:
  void run(bool back) {
    if (!tk::animationsEnabled()) return;
    tween_.start(widget_, ms_, tk::Curve::easeInOut, [this, back](double t) {
      apply_(back ? 0.3 + 0.6 * t : 0.9 - 0.6 * t);
      if (t >= 1 && on_) {
        tk::post([weak = weak_from_this(), back] {
          if (auto self = weak.lock(); self && self->on_) self->run(!back);
        });
      }
    });
  }
  Gtk::Widget& widget_;
  int ms_;
  std::function<void(double)> apply_;
  bool on_ = false;
  tk::Tween tween_;
};

tk::Surface* segButton(const std::string& label, bool stretch, int height, bool mono, std::function<void()> tap);
void segSelect(tk::Surface* s, bool selected, double radius);

// The rows of a list, kept by cell id and brought up to date in place.
template <class Row>
tk::KeyedBox* keyedRows(LightningBinder& b, int spacing, std::function<Row*(const StormCell&)> make,
                        std::function<void(Row&, const StormCell&, const LightningFrame&)> update) {
  auto* box = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, spacing);
  b.add([box, make, update](const LightningFrame& f) {
    std::vector<tk::KeyedBox::Item> items;
    for (const auto& cell : f.view->cells) {
      // A new row shows its cell at once, as a kept one does.
      items.push_back({std::to_string(cell.id),
                       [make, update, cell, &f]() -> Gtk::Widget* {
                         Row* r = make(cell);
                         update(*r, cell, f);
                         return r;
                       },
                       [update, cell, &f](Gtk::Widget& w) {
                         if (auto* r = dynamic_cast<Row*>(&w)) update(*r, cell, f);
                       }});
    }
    box->update(items);
  });
  return box;
}

Color cellKeyColor(const StormCell& c, int radiusMi);
Color cellTrendColor(CellTrend t);
unsigned trendGlyph(CellTrend t);

tk::Painted* shareBar(double height, std::function<std::pair<int, Color>()> read);

// A glyph whose code point and colour follow the state.
class Glyph : public tk::Painted {
 public:
  Glyph(unsigned cp, double size, Color c) : Glib::ObjectBase("HvLightningGlyph"), cp_(cp), size_(size), color_(c) {
    const int s = static_cast<int>(std::ceil(size));
    setMeasure([s](int) { return tk::Size{s, s}; });
    setPaint([this](cairo_t* cr, double w, double h) {
      auto l = tk::makeIconLayout(get_pango_context()->gobj(), cp_, size_);
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(l.get(), &ink, &logical);
      tk::setColor(cr, color_.withOpacity(color_.alpha() * opacity_));
      cairo_move_to(cr, (w - logical.width) / 2.0, (h - logical.height) / 2.0);
      pango_cairo_show_layout(cr, l.get());
    });
  }
  void set(unsigned cp, Color c) {
    if (cp == cp_ && c == color_) return;
    cp_ = cp, color_ = c;
    queue_draw();
  }
  void setOpacity(double o) {
    opacity_ = o;
    queue_draw();
  }

 private:
  unsigned cp_;
  double size_;
  Color color_;
  double opacity_ = 1;
};

}  // namespace hv::lightning_kit
