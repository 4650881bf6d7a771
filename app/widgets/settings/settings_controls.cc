/*
 * Makes the controls, boxes and page frame of the classic settings pages as widgets for the caller
 * to pack. A toggle or segment does not change its own value: a tap calls the caller's function,
 * and a new control is made from the new value. lastShown() remembers by key what was shown
 * before, which lets the new control animate from there. HvSegmentedRow sizes its buttons itself:
 * naturalWidth() caches the label widths, the size requests and lines() work from them, and
 * on_size_allocate() places the buttons and picks full or short labels through useShort_.
 */
#include "app/widgets/settings/settings_controls.h"

#include <gtkmm/scrolledwindow.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "app/theme/text.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

using tk::Corners;
using tk::SurfaceLook;

// What each keyed control last showed. The settings pages are drawn again on every change, so a
// control made anew starts where its predecessor stood and moves to its value from there.
std::optional<bool> lastShown(const std::string& key, bool now) {
  // Kept for the life of the process and shared by all callers, so two controls with one key would
  // overwrite each other's state. Each call also records `now`, so it is made once for a drawn
  // control. For a key last recorded as false, a call with true returns false, and the next call
  // with true returns true.
  static std::unordered_map<std::string, bool> shown;
  if (key.empty()) return std::nullopt;
  auto [it, fresh] = shown.try_emplace(key, now);
  if (fresh) return std::nullopt;
  return std::exchange(it->second, now);
}

// Runs `fn` once, when the widget is first mapped (an animation needs its frame clock).
void onFirstMap(Gtk::Widget& w, std::function<void()> fn) {
  // connect() returns the connection only after the handler is made, so the handler reaches it
  // through this shared pointer.
  auto once = std::make_shared<sigc::connection>();
  *once = w.signal_map().connect([once, fn = std::move(fn)] {
    once->disconnect();
    fn();
  });
}

// A keyed box whose selection changed since it was last drawn: it starts in the old look and
// fades to the new one once shown.
void lookFrom(tk::Surface& box, const std::string& key, bool selected, std::function<SurfaceLook(bool)> lookOf) {
  const auto before = lastShown(key, selected);
  if (!before || *before == selected) {
    box.setLook(lookOf(selected));
    return;
  }
  box.setLook(lookOf(*before), false);
  onFirstMap(box, [&box, look = lookOf(selected)] { box.setLook(look); });
}

// The drawn switch: a track and a knob that slide and blend when the value changes.
class HvToggleTrack : public tk::Painted {
 public:
  // position_ is 0 for off, 1 for on and in between during a slide; paint_ derives the knob's
  // place and each colour from it. If the last shown value differs, the track starts there and
  // slides once mapped.
  HvToggleTrack(bool value, double width, double height, std::optional<bool> shownBefore)
      : Glib::ObjectBase("HvToggleTrack"), position_(shownBefore.value_or(value) ? 1 : 0), width_(width),
        height_(height) {
    if (shownBefore && *shownBefore != value) onFirstMap(*this, [this, value] { setValue(value); });
    measure_ = [this](int) { return tk::Size{int(width_), int(height_)}; };
    paint_ = [this](cairo_t* cr, double, double) {
      const double t = position_;
      const Corners pill = Corners::all(height_ / 2);
      tk::fillRounded(cr, 0, 0, width_, height_, pill, tk::lerp(HvColors::text().withOpacity(0.06), HvColors::accentTrack(), t));
      tk::strokeRounded(cr, 0.5, 0.5, width_ - 1, height_ - 1, pill, 1,
                        tk::lerp(HvColors::neutral800(), HvColors::accent600(), t));
      // The knob keeps 3 pixels clear on each side. At 44 by 24 it is 18 wide, and x runs from 3
      // to 23, which leaves 3 on the right.
      const double knob = height_ - 6;
      const double x = 3 + t * (width_ - 6 - knob);
      cairo_new_path(cr);
      cairo_arc(cr, x + knob / 2, height_ / 2, knob / 2, 0, 2 * G_PI);
      tk::setColor(cr, tk::lerp(HvColors::neutral600(), HvColors::accent200(), t));
      cairo_fill(cr);
    };
  }
  void setValue(bool value) {
    // Starting from position_ rather than from the old value lets a change in mid-slide go on from
    // where the knob is: from 0.4 to 1, halfway gives 0.7.
    const double from = position_, to = value ? 1 : 0;
    if (from == to) return;
    tween_.start(*this, 150, tk::Curve::easeOut, [this, from, to](double t) {
      position_ = from + (to - from) * t;
      queue_draw();
    });
  }

 private:
  double position_;
  double width_, height_;
  tk::Tween tween_;
};

// One segment's icon and label, drawn centred and clipped; which label shows is decided by the
// row at layout time, so switching needs a redraw and never another layout.
class SegmentFace : public tk::Painted {
 public:
  // useShort_ is bound by reference to the row's own flag, while face and look are copies. The row
  // must therefore outlive its faces.
  SegmentFace(const HvSegmentFace& face, const HvSegmentedLook& look, const bool& useShort)
      : Glib::ObjectBase("HvSegmentFace"), face_(face), look_(look), useShort_(useShort) {
    // Asks for no space: the row works out each width, and a minimum here would keep it from
    // shrinking a button.
    measure_ = [](int) { return tk::Size{0, 0}; };
    paint_ = [this](cairo_t* cr, double w, double h) { draw(cr, w, h); };
  }

 private:
  void draw(cairo_t* cr, double w, double h) {
    const Color ink = face_.selected ? HvColors::accent200() : HvColors::neutral400();
    const std::string& text = useShort_ && face_.shortLabel ? *face_.shortLabel : face_.label;
    auto* context = get_pango_context()->gobj();
    const auto label = tk::makeTextLayout(context, text, HvText::control().withSize(look_.fontSize * look_.textScale).withColor(ink));
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(label.get(), &lw, &lh);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    tk::setColor(cr, ink);
    if (face_.icon) {
      const auto icon = tk::makeIconLayout(context, *face_.icon, look_.iconSize);
      int iw = 0, ih = 0;
      pango_layout_get_pixel_size(icon.get(), &iw, &ih);
      if (look_.stacked) {
        const double top = (h - (ih + 3 + lh)) / 2;
        cairo_move_to(cr, (w - iw) / 2, top);
        pango_cairo_show_layout(cr, icon.get());
        // A label wider than the segment starts at its left edge, so the clip cuts the end and not
        // the beginning.
        cairo_move_to(cr, std::max(0.0, (w - lw) / 2), top + ih + 3);
        pango_cairo_show_layout(cr, label.get());
      } else {
        // naturalWidth() adds the same gap plus 3, so the two must change together.
        const double content = iw + look_.gap + 3 + lw;
        const double left = std::max(0.0, (w - content) / 2);
        cairo_move_to(cr, left, (h - ih) / 2);
        pango_cairo_show_layout(cr, icon.get());
        cairo_move_to(cr, left + iw + look_.gap + 3, (h - lh) / 2);
        pango_cairo_show_layout(cr, label.get());
      }
    } else {
      cairo_move_to(cr, std::max(0.0, (w - lw) / 2), (h - lh) / 2);
      pango_cairo_show_layout(cr, label.get());
    }
    cairo_restore(cr);
  }

  HvSegmentFace face_;
  HvSegmentedLook look_;
  const bool& useShort_;
};

// The given border and fill count only while selected; unselected, the box is transparent with the
// neutral border.
SurfaceLook boxLook(bool selected, std::optional<Color> border = {}, std::optional<Color> fill = {}) {
  SurfaceLook look;
  look.fill = selected ? fill.value_or(HvColors::accent().withOpacity(0.18)) : tk::kTransparent;
  look.border = selected ? border.value_or(HvColors::accent600()) : HvColors::neutral800();
  look.borderWidth = 1;
  look.corners = Corners::all(4);
  look.hoverTint = HvColors::text().withOpacity(0.06);
  return look;
}

}  // namespace

// Without onChanged the toggle takes no tap and reports itself disabled. A tap passes the opposite
// of the value it was built with and does not move the knob; the knob moves when a new toggle is
// made with the new value.
tk::Surface* hvToggle(const HvToggleArgs& a) {
  auto* track = Gtk::make_managed<HvToggleTrack>(a.value, a.width, a.height, lastShown(a.key, a.value));
  auto* s = Gtk::make_managed<tk::Surface>(track);
  s->setFixedWidth(a.width);
  s->setFixedHeight(a.height);
  if (a.onChanged) s->setOnTap([on = a.onChanged, value = a.value] { on(!value); });
  tk::Semantics sem{.key = a.key, .label = a.label, .role = tk::Role::toggle};
  sem.checked = a.value;
  sem.enabled = bool(a.onChanged);
  tk::setSemantics(*s, sem);
  return s;
}

// Makes one button per face, in order, so that index i means the same in faces_, buttons_ and
// onTap. A row key of "speed" names the buttons speed/0, speed/1 and so on; without a row key they
// have no memory in lastShown() and take their look at once. The semantic label stays the full
// one, whichever is drawn.
HvSegmentedRow::HvSegmentedRow(std::vector<HvSegmentFace> faces, HvSegmentedLook look, std::function<void(int)> onTap)
    : Glib::ObjectBase("HvSegmentedRow"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), faces_(std::move(faces)),
      look_(std::move(look)) {
  tk::setKey(*this, look_.key);
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    auto* face = Gtk::make_managed<SegmentFace>(faces_[i], look_, useShort_);
    auto* b = Gtk::make_managed<tk::Surface>(face);
    lookFrom(*b, look_.key.empty() ? "" : look_.key + "/" + std::to_string(i), faces_[i].selected,
             [](bool selected) { return boxLook(selected); });
    b->setClipChild(true);
    if (look_.enabled && onTap) b->setOnTap([onTap, i] { onTap(int(i)); });
    tk::Semantics sem{.key = look_.key.empty() ? "" : look_.key + "/" + std::to_string(i), .label = faces_[i].label,
                      .role = tk::Role::button};
    sem.selected = faces_[i].selected;
    sem.enabled = look_.enabled;
    tk::setSemantics(*b, sem);
    pack_start(*b, false, false);
    buttons_.push_back(b);
  }
  set_opacity(look_.enabled ? 1.0 : 0.35);
}

const std::string& HvSegmentedRow::labelOf(const HvSegmentFace& f) const {
  return useShort_ && f.shortLabel ? *f.shortLabel : f.label;
}

bool HvSegmentedRow::anyShort() const {
  return std::any_of(faces_.begin(), faces_.end(), [](const HvSegmentFace& f) { return f.shortLabel.has_value(); });
}

// Measures once per label set and keeps the widths in full_ or short_, so faces_ and look_ must
// not change after the first call. A 40 pixel label with padX 10 gives 40 + 20 + 2 = 62; an icon
// of 16 beside it with a gap of 6 adds 25, making 87.
double HvSegmentedRow::naturalWidth(bool shortLabels) const {
  auto& cache = shortLabels ? short_ : full_;
  if (!cache) {
    ++measurements_;
    auto* context = gtk_widget_get_pango_context(const_cast<GtkWidget*>(GTK_WIDGET(gobj())));
    const auto style = HvText::control().withSize(look_.fontSize * look_.textScale);
    std::vector<double> widths;
    for (const auto& f : faces_) {
      const std::string& text = shortLabels && f.shortLabel ? *f.shortLabel : f.label;
      int lw = 0;
      {
        const auto layout = tk::makeTextLayout(context, text, style);
        pango_layout_get_pixel_size(layout.get(), &lw, nullptr);
      }
      const double pad = look_.stacked && f.icon ? 4 : look_.padX;
      double w = lw + 2 * pad + 2;
      if (f.icon && !look_.stacked) w += look_.iconSize + look_.gap + 3;
      if (f.icon && look_.stacked) w = std::max(w, look_.iconSize + 2 * pad + 2);
      widths.push_back(w);
    }
    cache = std::move(widths);
  }
  const double gaps = faces_.empty() ? 0 : double(faces_.size() - 1) * look_.gap;
  return std::accumulate(cache->begin(), cache->end(), gaps);
}

// f must be an element of faces_ itself, since its index is taken from its address; a copy would
// give a meaningless index. The call to naturalWidth() is there to fill the cache.
double HvSegmentedRow::buttonWidth(const HvSegmentFace& f, bool shortLabels) const {
  naturalWidth(shortLabels);
  const auto& cache = shortLabels ? short_ : full_;
  return (*cache)[std::size_t(&f - faces_.data())];
}

// Inside a view that scrolls sideways the width on offer has no end: the control takes its
// natural width there and never shortens.
bool HvSegmentedRow::unbounded() const {
  // The nearest scrolled window decides; those further out are not asked. The scroller of
  // hvSettingsPage() does not scroll sideways, so it leaves a row bounded.
  for (auto* w = get_parent(); w; w = w->get_parent()) {
    if (auto* s = dynamic_cast<const Gtk::ScrolledWindow*>(w)) {
      Gtk::PolicyType h, v;
      s->get_policy(h, v);
      return h != Gtk::POLICY_NEVER && h != Gtk::POLICY_EXTERNAL;
    }
  }
  return false;
}

void HvSegmentedRow::get_preferred_width_vfunc(int& min, int& nat) const {
  nat = int(std::ceil(naturalWidth(false)));
  if (look_.wrap) {
    // With one button on each line, the widest button sets the minimum. full_ was filled by the
    // naturalWidth() call above.
    min = faces_.empty() ? 0 : int(std::ceil(*std::max_element(full_->begin(), full_->end())));
    return;
  }
  const bool canShrink = (look_.expand || anyShort()) && !unbounded();
  // A row that can shrink asks for the gaps and 2 pixels a button: three buttons with a gap of 6
  // give 12 + 6 = 18. Others ask for their natural width.
  min = canShrink ? int(faces_.size() > 0 ? double(faces_.size() - 1) * look_.gap + double(faces_.size()) * 2 : 0) : nat;
}

// Returns how many buttons go on each line. Six buttons of 100 with a gap of 10 in a width of 450
// first make 4 and 2, as four need 430 and five 540. Evened out, per is (6 + 2 - 1) / 2 = 3, three
// need 320, and the result is 3 and 3.
std::vector<std::size_t> HvSegmentedRow::lines(double width) const {
  const std::size_t n = faces_.size();
  if (n == 0) return {};
  naturalWidth(false);
  const std::vector<double>& w = *full_;
  auto fits = [&](std::size_t from, std::size_t count) {
    double sum = double(count - 1) * look_.gap;
    for (std::size_t i = from; i < from + count; ++i) sum += w[i];
    // Half a pixel of slack, so that a rounded width does not push a button to the next line.
    return sum <= width + 0.5;
  };
  // As many on a line as fit, in order.
  std::vector<std::size_t> greedy;
  for (std::size_t from = 0; from < n;) {
    // One button is taken even if it is too wide for the line, or the loop would not move on.
    std::size_t count = 1;
    while (from + count < n && fits(from, count + 1)) ++count;
    greedy.push_back(count);
    from += count;
  }
  // The same lines evened out (six in two lines are three and three), where that fits too.
  const std::size_t per = (n + greedy.size() - 1) / greedy.size();
  std::vector<std::size_t> even;
  for (std::size_t from = 0; from < n; from += per) {
    const std::size_t count = std::min(per, n - from);
    if (!fits(from, count)) return greedy;
    even.push_back(count);
  }
  return even.size() == greedy.size() ? even : greedy;
}

double HvSegmentedRow::linesHeight(std::size_t count) const {
  // An empty row still counts as one line. Three lines of 32 with a gap of 6 take 96 + 12 = 108.
  const double c = double(std::max<std::size_t>(count, 1));
  return c * look_.height + (c - 1) * look_.gap;
}

Gtk::SizeRequestMode HvSegmentedRow::get_request_mode_vfunc() const {
  return look_.wrap ? Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH : Gtk::Box::get_request_mode_vfunc();
}

void HvSegmentedRow::get_preferred_width_for_height_vfunc(int, int& min, int& nat) const {
  get_preferred_width_vfunc(min, nat);
}

void HvSegmentedRow::get_preferred_height_vfunc(int& min, int& nat) const {
  min = nat = int(std::ceil(look_.height));
  // At its least width a wrapping row takes its most lines.
  if (look_.wrap) {
    int wmin = 0, wnat = 0;
    get_preferred_width_vfunc(wmin, wnat);
    min = nat = int(std::ceil(linesHeight(lines(wmin).size())));
  }
}

void HvSegmentedRow::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  if (look_.wrap) {
    min = nat = int(std::ceil(linesHeight(lines(width).size())));
    return;
  }
  get_preferred_height_vfunc(min, nat);
}

// Chooses the widths in one of three ways: wrapped lines at natural width, equal shares with
// expand, or natural widths that fall back to short labels and then to shrinking.
void HvSegmentedRow::on_size_allocate(Gtk::Allocation& a) {
  // The box lays out its own frame first; the buttons are then placed as chosen below.
  Gtk::Box::on_size_allocate(a);
  const double offered = a.get_width();
  const std::size_t n = faces_.size();
  if (n == 0) return;
  if (look_.wrap) {
    std::size_t i = 0;
    double y = a.get_y();
    for (const std::size_t count : lines(offered)) {
      double x = a.get_x();
      for (std::size_t k = 0; k < count; ++k, ++i) {
        const double w = buttonWidth(faces_[i], false);
        // x and y are summed unrounded and rounded only here, so the errors do not add up along
        // the row.
        buttons_[i]->size_allocate(
            Gtk::Allocation(int(std::round(x)), int(std::round(y)), int(std::round(w)), int(std::ceil(look_.height))));
        x += w + look_.gap;
      }
      y += look_.height + look_.gap;
    }
    return;
  }
  const double gaps = double(n - 1) * look_.gap;
  std::vector<double> widths(n);
  bool shortNow = false;
  if (look_.expand) {
    // 320 offered to three buttons with a gap of 10 gives (320 - 20) / 3 = 100 each. With less
    // room than the gaps need, the share is 0.
    const double share = std::max(0.0, (offered - gaps) / double(n));
    std::fill(widths.begin(), widths.end(), share);
    // A share too narrow for a full label would cut it mid-word: the short labels are the
    // control's own shorter words for that.
    if (anyShort() && !unbounded()) {
      shortNow = std::any_of(faces_.begin(), faces_.end(), [&](const HvSegmentFace& f) { return buttonWidth(f, false) > share; });
    }
  } else if (!anyShort() || unbounded() || naturalWidth(false) <= offered) {
    for (std::size_t i = 0; i < n; ++i) widths[i] = buttonWidth(faces_[i], false);
  } else {
    shortNow = true;
    for (std::size_t i = 0; i < n; ++i) widths[i] = buttonWidth(faces_[i], true);
    if (naturalWidth(true) > offered) {
      // Share what there is: a button narrower than an equal share keeps its width, the rest
      // split what is left, and shrink and clip.
      double left = std::max(0.0, offered - gaps);
      // Narrowest first, so that what a narrow button leaves over goes to the wider ones. With 200
      // left and widths 40, 90 and 120 the shares are 66.7, 80 and 80: the first keeps 40, the
      // others get 80 each.
      std::vector<std::size_t> open(n);
      std::iota(open.begin(), open.end(), 0);
      std::sort(open.begin(), open.end(), [&](std::size_t x, std::size_t y) { return widths[x] < widths[y]; });
      for (std::size_t k = 0; k < n; ++k) {
        const double share = left / double(n - k);
        const std::size_t i = open[k];
        widths[i] = std::min(widths[i], share);
        left -= widths[i];
      }
    }
  }
  // The flag changes only which label is drawn, so a redraw is enough and no new layout is asked
  // for from inside an allocation.
  if (shortNow != useShort_) {
    useShort_ = shortNow;
    for (auto* b : buttons_) b->queue_draw();
  }
  double x = a.get_x();
  for (std::size_t i = 0; i < n; ++i) {
    Gtk::Allocation child(int(std::round(x)), a.get_y(), int(std::round(widths[i])), int(std::ceil(look_.height)));
    buttons_[i]->size_allocate(child);
    x += widths[i] + look_.gap;
  }
}

// Without a label the toggle is a square of a.size; with one, only the height is fixed, and the
// width follows the content with 11 pixels of padding on each side.
tk::Surface* hvIconToggle(const HvIconToggleArgs& a) {
  const Color ink = a.selected ? a.selectedColor.value_or(HvColors::accent200()) : HvColors::neutral600();
  Gtk::Widget* content = Gtk::make_managed<tk::IconGlyph>(a.icon, a.iconSize, ink);
  if (!a.label.empty()) {
    auto* r = tk::row(6);
    r->pack_start(*content, false, false);
    r->pack_start(*Gtk::make_managed<tk::Text>(a.label, HvText::control().withSize(14).withColor(ink)), false, false);
    r->set_valign(Gtk::ALIGN_CENTER);
    content = r;
  }
  content->set_halign(Gtk::ALIGN_CENTER);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* s = Gtk::make_managed<tk::Surface>(content);
  lookFrom(*s, a.key, a.selected,
           [border = a.selectedBorder, fill = a.selectedFill](bool selected) { return boxLook(selected, border, fill); });
  s->setFixedHeight(a.size);
  if (a.label.empty()) {
    s->setFixedWidth(a.size);
  } else {
    s->setPadding(tk::Insets::symmetric(11, 0));
  }
  if (a.onTap) s->setOnTap(a.onTap);
  tk::Semantics sem{.key = a.key, .label = a.semanticLabel, .role = tk::Role::toggle};
  sem.checked = a.selected;
  sem.enabled = bool(a.onTap);
  tk::setSemantics(*s, sem);
  return s;
}

// Draws the line between rows as the bottom pixel of each cell but the last, where the group's own
// border already closes the box. An empty list gives an empty bordered box.
Gtk::Widget* hvSettingsGroup(const std::vector<Gtk::Widget*>& children) {
  auto* col = tk::column(0);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i + 1 < children.size()) {
      auto* cell = Gtk::make_managed<tk::Surface>(children[i]);
      cell->setPaintOver([](cairo_t* cr, double w, double h) {
        cairo_rectangle(cr, 0, h - 1, w, 1);
        tk::setColor(cr, HvColors::neutral900());
        cairo_fill(cr);
      });
      col->pack_start(*cell, false, false);
    } else {
      col->pack_start(*children[i], false, false);
    }
  }
  auto* s = Gtk::make_managed<tk::Surface>(col);
  s->setLook({.border = HvColors::neutral900(), .borderWidth = 1, .corners = Corners::all(8)});
  s->setClipChild(true);
  return s;
}

tk::Surface* hvSettingsCard(Gtk::Widget* child, tk::Insets padding, bool quiet, std::optional<Color> borderColor) {
  auto* s = Gtk::make_managed<tk::Surface>(child);
  s->setLook({.fill = quiet ? HvColors::text().withOpacity(0.01) : HvSettingsWash::row(),
              .border = borderColor.value_or(HvColors::neutral900()),
              .borderWidth = 1,
              .corners = Corners::all(8)});
  s->setPadding(padding);
  return s;
}

tk::Surface* hvSettingsWell(Gtk::Widget* child, tk::Insets padding, bool deep) {
  auto* s = Gtk::make_managed<tk::Surface>(child);
  s->setLook({.fill = deep ? HvSettingsWash::wellDeep() : HvSettingsWash::well(),
              .border = HvColors::neutral800(),
              .borderWidth = 1,
              .corners = Corners::all(8)});
  s->setPadding(padding);
  return s;
}

Gtk::Widget* hvSettingsNote(const std::string& text, double maxWidth) {
  auto* t = Gtk::make_managed<tk::Text>(text, HvText::note().withSize(14),
                                        tk::TextOptions{.wrap = true, .maxWidth = int(maxWidth)});
  t->set_halign(Gtk::ALIGN_START);
  return t;
}

Gtk::Widget* hvSettingsHeading(const std::string& title, const std::string& detail, Color color, bool stacked) {
  auto titleStyle = HvText::sectionLabel().withColor(color);
  titleStyle.letterSpacing = 0.9;
  std::string upper = title;
  // toupper() is undefined for negative values other than EOF, and the bytes of a non-ASCII UTF-8
  // letter are negative where char is signed; hence the cast.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  auto* head = Gtk::make_managed<tk::Text>(upper, titleStyle);
  auto* body = Gtk::make_managed<tk::Text>(detail, HvText::note().withSize(14).withLineHeight(1.4),
                                           tk::TextOptions{.wrap = true});
  head->set_halign(Gtk::ALIGN_START);
  body->set_halign(Gtk::ALIGN_START);
  if (stacked) {
    auto* col = tk::column(5);
    col->pack_start(*head, false, false);
    col->pack_start(*body, false, false);
    return col;
  }
  auto* r = tk::row(9);
  r->set_baseline_position(Gtk::BASELINE_POSITION_TOP);
  head->set_valign(Gtk::ALIGN_BASELINE);
  body->set_valign(Gtk::ALIGN_BASELINE);
  r->pack_start(*head, false, false);
  r->pack_start(*body, true, true);
  return r;
}

// The bar is packed outside the scroller, so the leading widget and the title stay in place while
// the body scrolls.
Gtk::Widget* hvSettingsPage(Gtk::Widget* leading, Gtk::Widget* title, Gtk::Widget* body) {
  auto* bar = tk::row(4);
  bar->pack_start(*leading, false, false);
  bar->pack_start(*title, false, false);
  auto* barSurface = Gtk::make_managed<tk::Surface>(bar);
  barSurface->setLook({.fill = HvColors::surface()});
  barSurface->setMinSize(0, 56);
  auto* limit = Gtk::make_managed<tk::Surface>(body);
  limit->setMaxChildWidth(640);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With sideways scrolling off, the body is held to the width on offer and its texts wrap.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*limit);
  auto* page = tk::column(0);
  page->pack_start(*barSurface, false, false);
  page->pack_start(*scroller, true, true);
  auto* ground = Gtk::make_managed<tk::Surface>(page);
  ground->setLook({.fill = HvColors::bg()});
  return ground;
}

}  // namespace hv
