/*
 * Widget helpers for the lightning screen: text leaves, framed panels, charts, segment buttons,
 * share bars and the colours a storm cell gets. Widgets are made once and then changed in place: a
 * chart registers a callback with the binder that stores the frame's snapshot and queues a redraw,
 * and its painter reads that snapshot afterwards. put compares before it writes, so it can run on
 * every frame, and segSelect uses it to recolour a button's label.
 */
#include "app/screens/lightning/lightning_kit.h"

#include <algorithm>

#include "app/screens/lightning/proximity_plot.h"
#include "app/theme/text.h"
#include "toolkit/kit/widgets.h"

namespace hv::lightning_kit {

using namespace lightning_glyph;
using tk::Insets;

Color warningInk() { return HvColors::palette().warningInk; }

tk::Text* text(const std::string& s, tk::TextStyle style, std::string key, tk::TextOptions o) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setKey(*t, std::move(key));
  return t;
}

void put(tk::Text* t, const std::string& s, std::optional<Color> color) {
  // Works on a copy of the current style, so size and font stay as they are and a call without a
  // colour keeps the old one.
  tk::TextStyle style = t->style();
  if (color) style.color = *color;
  if (t->text() == s && style.color == t->style().color) return;
  t->set(s, style);
}

void speak(Gtk::Widget& w, tk::Semantics s) {
  // The hint is not compared, so a change in the hint alone is not passed on.
  if (const tk::Semantics* now = tk::semanticsOf(w); now && now->key == s.key && now->label == s.label &&
                                                     now->role == s.role && now->selected == s.selected &&
                                                     now->checked == s.checked) {
    return;
  }
  tk::setSemantics(w, std::move(s));
}

std::string upper(const std::string& s) {
  std::string out = s;
  for (char& ch : out) {
    // Only ASCII letters change. The bytes of a multi-byte UTF-8 character fall outside a to z and
    // pass through whole.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

tk::TextStyle mono14(Color c) { return HvText::mono({.size = 14, .color = c}); }

Panel lightningPanel(const std::string& title, bool withTrailing, Color fill) {
  Panel p;
  auto* col = tk::column(10);
  if (!title.empty()) {
    auto* head = tk::row(8);
    p.title = text(upper(title), HvText::sectionLabel());
    head->pack_start(*p.title, true, true);
    if (withTrailing) {
      p.trailing = text("", mono14(HvColors::neutral500()));
      p.trailing->set_halign(Gtk::ALIGN_END);
      head->pack_end(*p.trailing, false, false);
    }
    col->pack_start(*head, false, false);
  }
  p.body = tk::column(0);
  col->pack_start(*p.body, true, true);
  p.surface = Gtk::make_managed<tk::Surface>(col);
  p.surface->setLook({.fill = fill, .border = HvColors::neutral900(), .borderWidth = 1, .corners = Corners::all(8)});
  p.surface->setPadding(Insets::all(14));
  return p;
}
Color fillStandard() { return HvColors::surface().withOpacity(0.7); }
Color fillQuiet() { return HvColors::surface().withOpacity(0.55); }

tk::Painted* chart(LightningBinder& b, int height, std::function<void(cairo_t*, double, double, const LightningView&)> paint) {
  // A slot shared by the painter and the binder callback. It holds null until the first frame, and
  // until then nothing is painted.
  auto view = std::make_shared<std::shared_ptr<const LightningView>>();
  auto* leaf = Gtk::make_managed<tk::Painted>(tk::Size{60, height}, [view, paint](cairo_t* cr, double w, double h) {
    if (*view) paint(cr, w, h, **view);
  });
  leaf->setMinWidth(60);
  b.add([view, leaf](const LightningFrame& f) {
    *view = f.view;
    leaf->queue_draw();
  });
  return leaf;
}

void bar(cairo_t* cr, double x, double y, double w, double h, Corners c, Color fill) { tk::fillRounded(cr, x, y, w, h, c, fill); }

tk::Surface* segButton(const std::string& label, bool stretch, int height, bool mono, std::function<void()> tap) {
  auto* t = text(label, mono ? HvText::mono({.size = 14}) : HvText::control().withSize(14));
  t->set_halign(Gtk::ALIGN_CENTER);
  t->set_valign(Gtk::ALIGN_CENTER);
  auto* s = Gtk::make_managed<tk::Surface>(t);
  s->setMinSize(0, height);
  // A stretched button gets its width from its row, so only the others need side padding.
  s->setPadding(Insets::symmetric(stretch ? 0 : 10, 0));
  s->setOnTap(std::move(tap));
  return s;
}
void segSelect(tk::Surface* s, bool selected, double radius) {
  s->setLook({.fill = selected ? HvColors::accent().withOpacity(0.16) : tk::kTransparent,
              .border = selected ? HvColors::accent600() : HvColors::neutral900(),
              .borderWidth = 1,
              .corners = Corners::all(radius),
              .hoverTint = HvColors::text().withOpacity(0.06)},
             false);
  if (auto* t = dynamic_cast<tk::Text*>(s->get_child())) put(t, t->text(), selected ? HvColors::accent200() : HvColors::neutral500());
  // Starts from the semantics the button already has, so the key and label given by its maker
  // survive; only role and selected are overwritten.
  auto sem = tk::semanticsOf(*s) ? *tk::semanticsOf(*s) : tk::Semantics{};
  sem.role = tk::Role::button;
  sem.selected = selected;
  tk::setSemantics(*s, sem);
}

// A cell exactly on the radius counts as inside.
Color cellKeyColor(const StormCell& c, int radiusMi) { return c.miles <= radiusMi ? kAlarmRed : HvColors::accent400(); }
Color cellTrendColor(CellTrend t) {
  return t == CellTrend::up ? warningInk() : t == CellTrend::flat ? HvColors::neutral600() : HvColors::okBright();
}
unsigned trendGlyph(CellTrend t) { return t == CellTrend::up ? kUp : t == CellTrend::flat ? kFlat : kDown; }

tk::Painted* shareBar(double height, std::function<std::pair<int, Color>()> read) {
  auto* leaf = Gtk::make_managed<tk::Painted>(tk::Size{40, static_cast<int>(height)}, [read, height](cairo_t* cr, double w, double) {
    // The value is fetched at paint time, so whoever changes it must also queue a redraw.
    const auto [share, colour] = read();
    const Corners c = Corners::all(height / 2);
    bar(cr, 0, 0, w, height, c, HvColors::neutral900());
    // A share of 37 on a bar 200 wide fills 74; values outside 0 to 100 are cut to the ends.
    const double f = std::clamp(share / 100.0, 0.0, 1.0);
    if (f > 0) bar(cr, 0, 0, w * f, height, c, colour);
  });
  leaf->setMinWidth(20);
  return leaf;
}

}  // namespace hv::lightning_kit
