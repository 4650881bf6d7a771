/*
 * Builds the classic detail pane's pieces from an alert: its facts, the hazard rows, a titled
 * section, the folding raw text and the map button. The facts come from productMetaRows and go
 * either into a plain column or into FactRuns, which works out the width of a fact afresh at each
 * measure and allocation from the width the window has then. RawProductText keeps the text, the
 * open flag and the chevron's turn; its constructor, setText and setOpen all end in rebuild, which
 * decides whether head and box are visible.
 */
#include "app/widgets/alerts/alert_product_detail.h"

#include <glib.h>
#include <gtkmm/window.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "app/models/alerts/alert_texts.h"
#include "app/models/icon_glyphs.h"
#include "app/models/warning_text/cap_product.h"
#include "app/theme/text.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/wrap.h"
#include "toolkit/runtime/task.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

// g_utf8_strup returns newly allocated memory that the caller must free, so the result is handed
// to adoptString. Case is mapped by Unicode rules, so the byte length may change.
std::string upper(const std::string& s) { return tk::adoptString(g_utf8_strup(s.c_str(), -1)); }

tk::TextStyle factLabel() {
  auto s = HvText::rowMeta().withSize(11).withColor(HvColors::neutral500());
  s.letterSpacing = 0.9;
  return s;
}

// The label is drawn in capitals but keyed and spoken as it was given. The key holds the label
// alone, so two facts with the same label share one.
Gtk::Widget* fact(const std::string& label, const std::string& value) {
  auto* col = tk::column(3);
  auto* l = Gtk::make_managed<tk::Text>(upper(label), factLabel());
  l->set_halign(Gtk::ALIGN_START);
  col->pack_start(*l, false, false);
  auto style = HvText::rowArea().withColor(HvColors::neutral200());
  style.tabular = true;
  col->pack_start(*Gtk::make_managed<tk::Text>(value, style, tk::TextOptions{.wrap = true}), false, false);
  tk::setSemantics(*col, {.key = "product-fact/" + label, .label = label + ": " + value});
  return col;
}

// The facts in runs of `columns`, each as wide as the window's width now gives (not the width it
// had when the pane was built, which a resize leaves behind) and never wider than the place the
// runs are given.
class FactRuns : public tk::ChildList {
 public:
  static constexpr int kGap = 14, kRunGap = 11;

  // At least one column, because columns_ is a divisor in factWidth. The window width given here
  // is only a fallback for the time when no screen area can be found.
  FactRuns(int columns, int windowWidth)
      : Glib::ObjectBase("HvProductFactRuns"), columns_(std::max(1, columns)), builtFor_(windowWidth) {}
  // The window can outlive this widget and the handler captures `this`, so the connection has to
  // end here.
  ~FactRuns() override { windowSized_.disconnect(); }

 protected:
  // The minimum gives every column the room of the widest minimum among the visible facts. The
  // natural width follows the window: at 460 wide with 2 columns a fact gets 200, so the natural
  // width is 2 * 200 + 14 = 414, unless the minimum is larger.
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    int widest = 0;
    for (auto* c : children_) {
      int cm = 0, cn = 0;
      if (c->get_visible()) c->get_preferred_width(cm, cn);
      widest = std::max(widest, cm);
    }
    const int gaps = kGap * (columns_ - 1);
    min = widest * columns_ + gaps;
    nat = std::max(min, productFactWidth(windowWidth(), columns_) * columns_ + gaps);
  }
  // Measured by the same layout that on_size_allocate runs, so the height asked for is the height
  // the runs fill at that width.
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override {
    min = nat = layout(width, nullptr);
  }
  void on_size_allocate(Gtk::Allocation& a) override {
    set_allocation(a);
    layout(a.get_width(), &a);
  }
  // Runs when the widget enters, leaves or changes its window. The old connection is dropped
  // first, so at most one window is listened to; outside a window the cast gives null and nothing
  // is connected.
  void on_hierarchy_changed(Gtk::Widget* previous) override {
    tk::ChildList::on_hierarchy_changed(previous);
    windowSized_.disconnect();
    // Measured again once the window's width settles at a new value.
    if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) {
      windowSized_ = top->signal_size_allocate().connect([this](Gtk::Allocation& a) {
        if (a.get_width() == measuredFor_) return;
        measuredFor_ = a.get_width();
        // A resize queued in the middle of an allocation can be lost, so it waits for idle. While
        // one is pending, further width changes add no second one.
        if (!remeasure_) remeasure_ = tk::idle([this] {
          // Cleared first, so that the next change of width can schedule another pass.
          remeasure_.reset();
          queue_resize();
        });
      });
    }
  }

 private:
  // The width of the screens' area, never of a header bar's window around it.
  int windowWidth() const {
    if (const auto area = screenArea(*this)) return area->width;
    return builtFor_;
  }
  // The smaller of the window's share and the room really given. For a window of 800 and 3 columns
  // the share is 246; in a place 700 wide the room is (700 - 28) / 3 = 224, so 224 is used. Never
  // below 1, even where the gaps alone exceed the width.
  int factWidth(int width) const {
    const int room = (width - kGap * (columns_ - 1)) / columns_;
    return std::max(1, std::min(productFactWidth(windowWidth(), columns_), room));
  }
  // Lays the facts out in a width; returns the height. With `place`, allocates them.
  int layout(int width, const Gtk::Allocation* place) const {
    const int w = factWidth(width);
    int y = 0, shown = 0;
    std::vector<Gtk::Widget*> run;
    // Closes one run: its height is the tallest natural height in it, and each fact of the run is
    // allocated that height. It does nothing for an empty run, so the last call is harmless when
    // the facts fill their runs exactly.
    auto flush = [&] {
      if (run.empty()) return;
      int h = 0;
      for (auto* c : run) {
        int cm = 0, cn = 0;
        c->get_preferred_height_for_width(w, cm, cn);
        h = std::max(h, cn);
      }
      if (place) {
        int x = 0;
        for (auto* c : run) {
          // x and y count from the top left of the facts, so the place's own origin is added.
          Gtk::Allocation at(place->get_x() + x, place->get_y() + y, w, h);
          c->size_allocate(at);
          x += w + kGap;
        }
      }
      y += h + kRunGap;
      run.clear();
    };
    for (auto* c : children_) {
      if (!c->get_visible()) continue;
      run.push_back(c);
      ++shown;
      if (int(run.size()) == columns_) flush();
    }
    // The last run may hold fewer facts than there are columns.
    flush();
    // Every run added a gap below itself, and the last one is taken off again. Two runs of 40 and
    // 30 leave y at 92, and 81 is returned. With no visible fact the height is 0.
    return shown ? y - kRunGap : 0;
  }

  int columns_, builtFor_;
  // The window width last seen by the handler. It starts at 0, so the first allocation seen asks
  // for a new measure.
  int measuredFor_ = 0;
  sigc::connection windowSized_;
  tk::SourcePtr remeasure_;
};

}  // namespace

// Integer division drops the rest: 800 wide in 3 columns is 740 / 3 = 246. A column count below 1
// is taken as 1.
int productFactWidth(int windowWidth, int columns) { return (windowWidth - 60) / std::max(1, columns); }

Gtk::Widget* productMeta(const HvAlert& alert, const std::optional<std::string>& watchedFor, tk::TimePoint now,
                         int columns, int windowWidth) {
  const auto rows = productMetaRows(alert, now, watchedFor);
  if (columns <= 1) {
    auto* col = tk::column(12);
    for (const auto& [label, value] : rows) col->pack_start(*fact(label, value), false, false);
    return col;
  }
  auto* runs = Gtk::make_managed<FactRuns>(columns, windowWidth);
  for (const auto& [label, value] : rows) runs->append(*fact(label, value));
  tk::setKey(*runs, "product-meta");
  return runs;
}

Gtk::Widget* hazardTriplet(const HvAlert& alert, int labelWidth) {
  const CapProduct& product = alert.product();
  // Pointers into the alert's product, which the caller's alert keeps alive while the rows are
  // built.
  const std::pair<const char*, const std::optional<std::string>*> pairs[] = {
      {"Hazard", &product.hazard}, {"Source", &product.source}, {"Impact", &product.impact}};
  auto* col = tk::column(11);
  int n = 0;
  for (const auto& [label, value] : pairs) {
    // Tests whether the optional holds anything; a value that is present but empty still gets its
    // row.
    if (!*value) continue;
    ++n;
    auto* r = tk::row(10);
    auto* l = Gtk::make_managed<tk::Text>(upper(label), factLabel());
    // A common minimum width for the labels, so that the values start at the same place.
    l->set_size_request(labelWidth, -1);
    r->pack_start(*l, false, false);
    r->pack_start(*Gtk::make_managed<tk::Text>(**value, HvText::rowArea().withColor(HvColors::neutral200()),
                                               tk::TextOptions{.wrap = true}),
                  true, true);
    tk::setKey(*r, std::string("hazard-triplet/") + label);
    col->pack_start(*r, false, false);
  }
  return n ? col : nullptr;
}

Gtk::Widget* productSection(const std::string& title, const std::string& text) {
  auto* col = tk::column(7);
  auto* t = Gtk::make_managed<tk::Text>(upper(title), HvText::sectionLabel());
  t->set_halign(Gtk::ALIGN_START);
  col->pack_start(*t, false, false);
  col->pack_start(*Gtk::make_managed<tk::Text>(text, HvText::body(), tk::TextOptions{.wrap = true}), false, false);
  return col;
}

// Only breaks that touch are merged: "a\n\n\nb" becomes "a\nb", while a line holding a space
// stays. After a run the index steps back by one because the loop adds it again.
std::string RawProductText::shown(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      std::size_t j = i;
      while (j < raw.size() && raw[j] == '\n') ++j;
      out += '\n';
      i = j - 1;
    } else {
      out += raw[i];
    }
  }
  return out;
}

RawProductText::RawProductText(const std::string& raw, bool open)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10), open_(open), turn_(open ? 1 : 0) {
  auto* r = tk::row(8);
  chevron_ = Gtk::make_managed<tk::Painted>();
  chevron_->setMeasure([](int) { return tk::Size{14, 14}; });
  // Turns about the centre of the 14 by 14 box. turn_ runs from 0 to 1 and stands for a quarter
  // turn, so the caret points right when closed and down when open.
  chevron_->setPaint([this](cairo_t* cr, double w, double h) {
    cairo_translate(cr, w / 2, h / 2);
    cairo_rotate(cr, turn_ * M_PI / 2);
    const auto layout = tk::makeIconLayout(chevron_->get_pango_context()->gobj(), glyph::caretRight, 12);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
    tk::setColor(cr, HvColors::neutral500());
    cairo_move_to(cr, -logical.width / 2.0, -logical.height / 2.0);
    pango_cairo_show_layout(cr, layout.get());
  });
  chevron_->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*chevron_, false, false);
  r->pack_start(*Gtk::make_managed<tk::Text>("RAW PRODUCT TEXT", HvText::sectionLabel().withColor(HvColors::neutral500())),
                false, false);
  head_ = Gtk::make_managed<tk::Surface>(r);
  head_->setOnTap([this] { setOpen(!open_); });
  describeHead();
  pack_start(*head_, false, false);

  text_ = Gtk::make_managed<Gtk::Label>();
  text_->set_selectable(true);
  text_->set_xalign(0);
  text_->set_line_wrap(true);
  text_->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // These attributes cover the whole text by default, whatever its length, so they also hold for
  // each text set later.
  Pango::AttrList attrs;
  auto font = Pango::Attribute::create_attr_font_desc(Pango::FontDescription("Menlo, SF Mono, Consolas, monospace 10.5"));
  attrs.insert(font);
  auto lineHeight = Pango::Attribute(pango_attr_line_height_new(1.7));
  attrs.insert(lineHeight);
  // The product's own words: a long token broken at the edge gets no hyphen it does not have.
  auto noHyphens = Pango::Attribute(pango_attr_insert_hyphens_new(FALSE));
  attrs.insert(noHyphens);
  text_->set_attributes(attrs);
  Gdk::RGBA ink;
  const Color c = HvColors::neutral300();
  ink.set_rgba(c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, 1);
  text_->override_color(ink);
  // The box keeps out of show_all, which therefore never reaches the text inside it.
  text_->show();
  auto* box = Gtk::make_managed<tk::Surface>(text_);
  box->setLook({.fill = HvColors::well().withOpacity(0.7), .border = HvColors::border(), .borderWidth = 1,
                .corners = tk::Corners::all(8)},
               false);
  box->setPadding(tk::Insets::all(14));
  tk::setKey(*box, "raw-product-text/box");
  box->set_no_show_all(true);
  box_ = box;
  pack_start(*box, false, false);
  // Comes last, because it ends in rebuild, which needs both head_ and box_.
  setText(raw);
}

void RawProductText::setText(const std::string& raw) {
  raw_ = raw;
  text_->set_text(shown(raw));  // plain text: a product may hold anything
  rebuild();
}

void RawProductText::describeHead() {
  tk::Semantics sem{.key = "raw-product-text/head", .label = "Raw product text", .role = tk::Role::button};
  sem.expanded = open_;
  tk::setSemantics(*head_, std::move(sem));
}

// Starts from the present turn_, not from an end position, so a tap during the movement turns the
// chevron back from where it stands, say from 0.6 to 0. The box itself appears or goes at once.
void RawProductText::setOpen(bool open) {
  if (open_ == open) return;
  open_ = open;
  describeHead();
  const double from = turn_, to = open ? 1 : 0;
  tween_.start(*chevron_, 140, tk::Curve::easeOut, [this, from, to](double t) {
    turn_ = from + (to - from) * t;
    chevron_->queue_draw();
  });
  rebuild();
}

void RawProductText::rebuild() {
  // Text of nothing but white space hides head and box alike, yet open_ is left as it is. The head
  // is also kept out of show_all then, or a parent's show_all would bring it back.
  const bool blank = raw_.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
  head_->set_visible(!blank);
  head_->set_no_show_all(blank);
  box_->set_visible(!blank && open_);
}

tk::Surface* showOnMapButton(std::function<void()> onPressed, bool fullWidth) {
  auto* r = tk::row(8);
  r->set_halign(Gtk::ALIGN_CENTER);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::map, 16, HvColors::onAccent()), false, false);
  r->pack_start(*Gtk::make_managed<tk::Text>("Show on map", HvText::control().withColor(HvColors::onAccent())), false, false);
  auto* b = Gtk::make_managed<tk::Surface>(r);
  b->setLook({.fill = HvColors::accent(), .corners = tk::Corners::all(10), .hoverTint = tk::kWhite.withOpacity(0.08)}, false);
  b->setPadding(tk::Insets::symmetric(18, 12));
  if (onPressed) b->setOnTap(std::move(onPressed));
  // Without this the button fills the width its parent gives it.
  if (!fullWidth) b->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*b, {.key = "show-on-map", .label = "Show on map", .role = tk::Role::button});
  return b;
}

}  // namespace hv
