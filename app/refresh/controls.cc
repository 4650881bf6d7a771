/*
 * Builds buttons, chips, cards, rows, headers and sheets as managed GTK widgets that the caller
 * places in a container, coloured from the palette passed in. The control helper gives tappable
 * surfaces their shared feel, and each builder then adds its padding, minimum size and semantics.
 * Selection and switch values are fixed when a widget is built, so a change is shown by building
 * it again. The switch track is the one piece with memory between builds: it registers under a
 * key, so that a replacement can slide on from where the old knob stood.
 */
#include "app/refresh/controls.h"

#include <glib.h>

#include <cmath>
#include <map>
#include <memory>

#include "app/models/icon_glyphs.h"
#include "app/theme/hv_theme.h"
#include "app/refresh/screen_theme.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/wrap.h"
#include "toolkit/runtime/handles.h"

namespace hv {

using tk::Corners;
using tk::Insets;
using tk::Surface;
using tk::SurfaceLook;
using tk::Text;

tk::TextStyle refreshSans(double size, int weight, double lineHeight, Color color, double spacing) {
  tk::TextStyle s;
  s.families = {"IBM Plex Sans", "Roboto", "sans-serif"};
  s.size = size;
  s.weight = weight;
  s.lineHeight = lineHeight;
  s.color = color;
  s.letterSpacing = spacing;
  return s;
}

tk::TextStyle refreshSerif(double size, int weight, double lineHeight, Color color) {
  // Only the families differ from the sans style, so a change to the shared fields in refreshSans
  // reaches both.
  auto s = refreshSans(size, weight, lineHeight, color);
  s.families = {"Newsreader", "IBM Plex Sans", "serif"};
  return s;
}

namespace {

// A tappable surface with the kit's shared conventions: the fill animates over 200 ms, a hover
// tint and a press splash in the ink colour, dimmed and deaf without a callback.
Surface* control(Gtk::Widget* child, SurfaceLook look, Color ink, Callback onTap, bool dim = true) {
  auto* s = Gtk::make_managed<Surface>(child);
  // look is a copy, and these two fields overwrite whatever the caller put in them; the rest of
  // the look passes through.
  look.hoverTint = ink.withOpacity(0.08);
  look.splash = ink.withOpacity(0.12);
  s->setLook(look);
  s->setPressScale(0.98);
  // Cards and list rows pass false here, since they are often plain content without a tap and must
  // not look faded.
  s->setDimWhenDisabled(dim);
  s->setOnTap(std::move(onTap));
  return s;
}

Gtk::Widget* icon(unsigned codepoint, double size, Color ink) {
  return Gtk::make_managed<tk::IconGlyph>(codepoint, size, ink);
}

// Two children side by side with a gap, sharing the width in a fixed ratio whatever their
// natural widths; as tall as the taller of them at its share.
class FlexPair : public Gtk::Box {
 public:
  FlexPair(Gtk::Widget& first, Gtk::Widget& second, int gap, int firstParts, int secondParts)
      : Glib::ObjectBase("HvFlexPair"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), first_(first), second_(second),
        gap_(gap), parts_{firstParts, secondParts} {
    // Packing makes the box the parent of both children, which keeps the two references valid
    // while they stay in it. The pack flags do not decide the layout, because the size methods
    // below replace the box's own.
    pack_start(first, false, false);
    pack_start(second, false, false);
  }

 protected:
  // Wrapped text grows taller as its share narrows, so the height has to be asked for a given
  // width.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    int m1 = 0, n1 = 0, m2 = 0, n2 = 0;
    first_.get_preferred_width(m1, n1);
    second_.get_preferred_width(m2, n2);
    min = m1 + m2 + gap_;
    nat = n1 + n2 + gap_;
  }
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override {
    // Uses the same split as the allocation, so each child is measured at the width it will really
    // get.
    const auto [w1, w2] = shares(width);
    int m1 = 0, n1 = 0, m2 = 0, n2 = 0;
    first_.get_preferred_height_for_width(w1, m1, n1);
    second_.get_preferred_height_for_width(w2, m2, n2);
    min = std::max(m1, m2);
    nat = std::max(n1, n2);
  }
  void get_preferred_height_vfunc(int& min, int& nat) const override {
    int m = 0, n = 0;
    // With no width to go by, the height is the one needed at the natural width.
    get_preferred_width_vfunc(m, n);
    get_preferred_height_for_width_vfunc(n, min, nat);
  }
  // The children only: the box's own CSS node is never allocated here.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    propagate_draw(first_, cr);
    propagate_draw(second_, cr);
    return false;
  }
  void on_size_allocate(Gtk::Allocation& a) override {
    // The base handler is not called, so the box must record its own allocation here, and its
    // usual layout never competes with the ratio.
    set_allocation(a);
    const auto [w1, w2] = shares(a.get_width());
    place(first_, a.get_x(), w1, a);
    // The second child is set from the right edge, so the space between the two is exactly the gap
    // whenever the width can hold it.
    place(second_, a.get_x() + a.get_width() - w2, w2, a);
  }

 private:
  std::pair<int, int> shares(int width) const {
    // A width of 212 with a gap of 12 and parts 3 to 2 leaves 200, split into 120 and 80. A width
    // below the gap leaves nothing for either child.
    const double free = std::max(0, width - gap_);
    const int w1 = int(std::lround(free * parts_[0] / (parts_[0] + parts_[1])));
    // The second share is the remainder rather than a second rounding, so the two add up to the
    // free width: 101 at 3 to 2 gives 61 and 40.
    return {w1, std::max(0, int(free) - w1)};
  }
  static void place(Gtk::Widget& w, int x, int width, const Gtk::Allocation& a) {
    int min = 0, nat = 0;
    w.get_preferred_height_for_width(width, min, nat);
    // The natural height is capped by the row. ALIGN_FILL ignores it and takes the full height,
    // ALIGN_CENTER splits the spare space, and other alignments sit at the top: 20 px centred in
    // 60 starts 20 px down.
    const int h = std::min(a.get_height(), nat);
    const int y = w.get_valign() == Gtk::ALIGN_CENTER ? a.get_y() + (a.get_height() - h) / 2 : a.get_y();
    Gtk::Allocation c(x, w.get_valign() == Gtk::ALIGN_FILL ? a.get_y() : y, width,
                      w.get_valign() == Gtk::ALIGN_FILL ? a.get_height() : h);
    w.size_allocate(c);
  }
  Gtk::Widget& first_;
  Gtk::Widget& second_;
  int gap_;
  int parts_[2];
};

tk::Semantics button(std::string label, bool enabled, std::string key = {}) {
  tk::Semantics s;
  s.role = tk::Role::button;
  s.label = std::move(label);
  s.enabled = enabled;
  s.key = std::move(key);
  return s;
}

}  // namespace

RefreshButtonMetrics metricsOf(RefreshButtonSize s) {
  switch (s) {
    case RefreshButtonSize::large: return {56, 24, 16};
    case RefreshButtonSize::regular: return {52, 22, 15};
    case RefreshButtonSize::medium: return {48, 20, 15};
    case RefreshButtonSize::small: return {44, 18, 14};
  }
  // Reached only for a value outside the enum, which then gets the large metrics. Leaving out a
  // default case lets the compiler warn when a new size is not handled.
  return {56, 24, 16};
}

RefreshButtonSize defaultSizeOf(RefreshButtonVariant v) {
  switch (v) {
    case RefreshButtonVariant::primary:
    case RefreshButtonVariant::secondary: return RefreshButtonSize::large;
    case RefreshButtonVariant::outline:
    case RefreshButtonVariant::text: return RefreshButtonSize::medium;
    // Both onPrimary variants land here.
    default: return RefreshButtonSize::small;
  }
}

tk::Surface* refreshButton(const RefreshPalette& p, const RefreshButtonArgs& a) {
  // These are the values a variant keeps unless its case changes them: secondary, outline and text
  // all draw with the onPrimaryContainer ink, and only outline has a border.
  Color fill = tk::kTransparent, ink = p.onPrimaryContainer, border = tk::kTransparent;
  double borderWidth = 0;
  switch (a.variant) {
    case RefreshButtonVariant::primary: fill = p.primary; ink = p.onPrimary; break;
    case RefreshButtonVariant::secondary: fill = p.primaryContainer; break;
    case RefreshButtonVariant::outline: border = p.outline; borderWidth = 1.5; break;
    case RefreshButtonVariant::text: break;
    case RefreshButtonVariant::onPrimary: fill = p.onPrimary; ink = p.primary; break;
    case RefreshButtonVariant::onPrimaryTonal: fill = p.onPrimary.withOpacity(0.16); ink = p.onPrimary; break;
  }
  // An explicit size wins over the variant's own. An outline button without one is medium, with a
  // minimum size of 48 and a label of 15.
  const auto m = metricsOf(a.size.value_or(defaultSizeOf(a.variant)));
  auto* content = tk::row(8);
  content->set_halign(Gtk::ALIGN_CENTER);
  content->set_valign(Gtk::ALIGN_CENTER);
  if (a.icon) content->pack_start(*icon(*a.icon, 20, ink), false, false);
  auto* label = Gtk::make_managed<Text>(a.label, refreshSans(m.labelSize, 600, 1.2, ink),
                                        tk::TextOptions{.ellipsize = true, .shrink = true});
  // The label may shrink and ellipsize, so in a narrow button the text gives way and the icon
  // keeps its size.
  content->pack_start(*label, false, true);
  auto* b = control(content,
                    {.fill = fill, .border = border, .borderWidth = borderWidth,
                     .corners = Corners::stadium(), .shadows = a.raised ? p.buttonShadow() : tk::Shadows{}},
                    ink, a.onPressed);
  b->setPadding(Insets::symmetric(m.padding, 8));
  // The minimum applies to both directions, so a very short label still leaves a target as wide as
  // it is tall.
  b->setMinSize(int(m.minSize), int(m.minSize));
  if (a.expand) b->set_hexpand(true);
  else b->set_halign(Gtk::ALIGN_START);
  // The spoken label falls back to the visible one, and a button without a callback is announced
  // as disabled.
  tk::setSemantics(*b, button(a.semanticsLabel.empty() ? a.label : a.semanticsLabel, bool(a.onPressed), a.key));
  return b;
}

tk::Surface* refreshIconButton(const RefreshPalette& p, const RefreshIconButtonArgs& a) {
  const Color fill = a.filled ? p.primary : p.primaryContainer;
  const Color ink = a.filled ? p.onPrimary : p.onPrimaryContainer;
  // A glyph widget from the caller replaces the icon and keeps its own colour; ink then serves
  // only the tint and the splash.
  Gtk::Widget* g = a.glyph ? a.glyph : icon(a.icon, a.iconSize, ink);
  g->set_halign(Gtk::ALIGN_CENTER);
  g->set_valign(Gtk::ALIGN_CENTER);
  auto* b = control(g, {.fill = fill, .corners = Corners::stadium()}, ink, a.onPressed);
  // Rounded once and used for both sides, so the stadium corners always give a true circle.
  const int d = int(std::lround(a.diameter));
  b->setFixedWidth(d);
  b->setFixedHeight(d);
  b->set_halign(Gtk::ALIGN_CENTER);
  b->set_valign(Gtk::ALIGN_CENTER);
  hvTooltip(*b, a.tooltip);
  // There is no visible text, so the tooltip doubles as the spoken label.
  tk::setSemantics(*b, button(a.tooltip, bool(a.onPressed), a.key));
  return b;
}

tk::Surface* refreshBackButton(const RefreshPalette& p, Callback onPressed, const std::string& label) {
  // onPressed is copied rather than moved, because the test below still needs it.
  auto* b = refreshIconButton(p, {.icon = glyph::caretLeft, .tooltip = label, .onPressed = onPressed, .iconSize = 22});
  if (!onPressed) {
    // Pops the route the button sits on when there is one to pop. The action lives inside the
    // button, so the button outlives every call of it.
    b->setOnTap([b] {
      // The navigator is looked up at tap time, as the button has no place in a widget tree while
      // it is being built. Without a navigator the tap does nothing.
      if (auto* nav = tk::Navigator::of(*b)) nav->pop();
    });
    // The icon button was built without a callback and so described itself as disabled; now that
    // it has an action, the semantics are set again as enabled.
    tk::setSemantics(*b, button(label, true));
  }
  return b;
}

tk::Surface* refreshFilterChip(const RefreshPalette& p, const std::string& label, bool selected, Callback onTap,
                               std::optional<unsigned> glyph, bool large) {
  const Color fill = selected ? p.primary : p.primaryContainer;
  const Color ink = selected ? p.onPrimary : p.onPrimaryContainer;
  auto* content = tk::row(6);
  content->set_halign(Gtk::ALIGN_CENTER);
  content->set_valign(Gtk::ALIGN_CENTER);
  if (glyph) content->pack_start(*icon(*glyph, 16, ink), false, false);
  content->pack_start(*Gtk::make_managed<Text>(label, refreshSans(large ? 14 : 13, 600, 1.2, ink),
                                               tk::TextOptions{.ellipsize = true, .shrink = true}),
                      false, true);
  // The chip itself takes the hover tint, the ripple and the focus ring, so they keep its shape.
  auto* chip = control(content, {.fill = fill, .corners = Corners::stadium()}, ink, onTap);
  // The usual chip is at least 40 high and the large one 44, both below the 48 of the band that
  // surrounds them.
  chip->setPadding(Insets::symmetric(large ? 20 : 16, 6));
  chip->setMinSize(48, large ? 44 : 40);
  chip->set_valign(Gtk::ALIGN_CENTER);
  // The tap band, at least 48 high around it, passes a tap beside the chip on to it; it draws
  // nothing and is no focus stop of its own.
  auto* band = Gtk::make_managed<Surface>(chip);
  band->setMinSize(0, 48);
  if (onTap) {
    // The chip is the band's child, so the plain pointer is good for as long as this callback can
    // run.
    band->setOnTap([chip] { chip->activate(); });
    // Keeping the band's event window below the child lets a press on the chip reach the chip
    // itself, and only presses beside it reach the band.
    band->set_above_child(false);
    band->set_can_focus(false);
  }
  // The semantics go on the band because that is the widget callers receive. A caller that changes
  // the returned surface changes the band, not the coloured chip inside it.
  tk::Semantics s = button(label, bool(onTap));
  s.selected = selected;
  tk::setSemantics(*band, s);
  return band;
}

tk::Surface* refreshOpeningChip(const RefreshPalette& p, const std::string& label,
                                std::function<void(Gtk::Widget& chip)> open, std::optional<unsigned> icon) {
  // The action is the chip's own from the start (one given afterwards would leave the chip drawn
  // faded, as if it could not be pressed); the chip it opens from is known once it is made.
  auto self = std::make_shared<Gtk::Widget*>(nullptr);
  // The callback shares a slot that is filled on the next line, before any tap can arrive. The
  // slot holds a plain pointer, so the chip does not keep itself alive through its own callback.
  // What open receives is the outer band.
  auto* chip = refreshFilterChip(p, label, false, [self, open = std::move(open)] { open(**self); }, icon);
  *self = chip;
  return chip;
}

Gtk::Widget* refreshChipWrap(std::vector<Gtk::Widget*> chips, double gap) {
  // The same gap is used between chips and between lines.
  auto* wrap = Gtk::make_managed<tk::Wrap>(gap, gap);
  for (auto* c : chips) wrap->append(*c);
  return wrap;
}

tk::Surface* refreshStatusChip(const RefreshPalette& p, const std::string& label, RefreshStatusTone tone,
                               std::optional<unsigned> glyph) {
  // The starting values are the filled look; the tonal and outlined tones replace them below.
  Color fill = p.primary, ink = p.onPrimary, border = tk::kTransparent;
  double bw = 0;
  if (tone == RefreshStatusTone::tonal) {
    fill = p.primaryContainer;
    ink = p.onPrimaryContainer;
  } else if (tone == RefreshStatusTone::outlined) {
    fill = p.card;
    ink = p.onPrimaryContainer;
    border = p.primary;
    bw = 1.5;
  }
  auto* content = tk::row(6);
  content->set_valign(Gtk::ALIGN_CENTER);
  if (glyph) content->pack_start(*icon(*glyph, 14, ink), false, false);
  // Only a tonal chip without a glyph gets the lighter weight.
  const int weight = tone == RefreshStatusTone::tonal && !glyph ? 500 : 600;
  content->pack_start(*Gtk::make_managed<Text>(label, refreshSans(12, weight, 1.2, ink),
                                               tk::TextOptions{.ellipsize = true, .shrink = true}),
                      false, true);
  // A plain surface instead of control, because a status chip only informs: it takes no tap, tint
  // or splash.
  auto* chip = Gtk::make_managed<Surface>(content);
  chip->setLook({.fill = fill, .border = border, .borderWidth = bw, .corners = Corners::stadium()});
  // The side with the glyph is padded by 8 instead of 10.
  chip->setPadding({glyph ? 8.0 : 10.0, 3, 10, 3});
  chip->setMinSize(0, 26);
  chip->set_halign(Gtk::ALIGN_START);
  return chip;
}

Color inkOf(const RefreshPalette& p, RefreshCardTone tone) {
  switch (tone) {
    case RefreshCardTone::container: return p.onPrimaryContainer;
    case RefreshCardTone::primary: return p.onPrimary;
    // Outlined and emphasis cards are both filled with the card colour, so they share the
    // onSurface ink. A new tone with another fill needs its own case here as well as in
    // refreshCard.
    default: return p.onSurface;
  }
}

tk::Surface* refreshCard(const RefreshPalette& p, const RefreshCardArgs& a) {
  SurfaceLook look{.corners = Corners::all(a.radius)};
  switch (a.tone) {
    case RefreshCardTone::container: look.fill = p.primaryContainer; break;
    case RefreshCardTone::primary: look.fill = p.primary; break;
    case RefreshCardTone::outlined: look.fill = p.card; look.border = p.outlineVariant; look.borderWidth = 1; break;
    case RefreshCardTone::emphasis: look.fill = p.card; look.border = p.primary; look.borderWidth = 2; break;
  }
  const Color ink = inkOf(p, a.tone);
  // The last argument turns off dimming, so a card without a tap shows at full strength.
  auto* card = control(a.child, look, ink, a.onTap, false);
  // Passes on the ink chosen for this tone together with a body style in the same colour, so that
  // content can match the card's fill.
  provideDefaultStyle(*card, {p, refreshSans(15, 400, 1.45, ink), ink});
  card->setPadding(a.padding);
  card->setClipChild(true);
  // Only a tappable card is described as a button; for a plain one semanticsLabel is not used.
  if (a.onTap) tk::setSemantics(*card, button(a.semanticsLabel, true));
  return card;
}

tk::Surface* refreshStatTile(const RefreshPalette& p, const std::string& value, const std::string& label) {
  auto* col = tk::column(2);
  col->pack_start(*Gtk::make_managed<Text>(value, refreshSerif(24, 600, 1.15, p.onSurface)), false, false);
  col->pack_start(*Gtk::make_managed<Text>(label, refreshSans(12, 400, 1.3, p.onSurfaceMuted)), false, false);
  // Only the words keep to their size: the tile takes the width its row gives it.
  col->set_halign(Gtk::ALIGN_START);
  auto* tile = Gtk::make_managed<Surface>(col);
  tile->setLook({.fill = p.card, .border = p.outlineVariant, .borderWidth = 1, .corners = Corners::all(20)});
  tile->setPadding(Insets::all(12));
  // One label covers both texts, so a value of 12 over the word days reads as "12 days".
  tk::setSemantics(*tile, {.label = value + " " + label});
  return tile;
}

tk::Text* refreshEyebrow(const RefreshPalette& p, const std::string& text, std::optional<Color> color,
                         tk::TextOptions options) {
  // g_utf8_strup returns a newly allocated string that has to be freed, which is why it goes
  // through adoptString. It works on whole UTF-8 characters, and the result can be longer than the
  // input, as ß becomes SS.
  const std::string upper = tk::adoptString(g_utf8_strup(text.c_str(), -1));
  auto* t = Gtk::make_managed<Text>(upper, refreshSans(13, 600, 1.25, color.value_or(p.onSurfaceMuted), 0.52), options);
  tk::setSemantics(*t, {.label = text});  // read as given, not upper-cased
  return t;
}

Gtk::Widget* refreshSectionHeading(const RefreshPalette& p, const std::string& text, double spaceBelow) {
  auto* e = refreshEyebrow(p, text);
  // The eyebrow has already set a label of its own; this sets it again with the heading role
  // added.
  tk::setSemantics(*e, {.label = text, .role = tk::Role::heading});
  // The margin is a whole number of pixels, so a fraction is cut off: 12.5 becomes 12.
  e->set_margin_bottom(int(spaceBelow));
  return e;
}

tk::Text* refreshNote(const RefreshPalette& p, const std::string& text) {
  return Gtk::make_managed<Text>(text, refreshSans(13, 400, 1.4, p.onSurfaceMuted), tk::TextOptions{.wrap = true});
}

Gtk::Widget* refreshHeader(const RefreshPalette& p, const RefreshHeaderArgs& a) {
  Gtk::Widget* leading = a.leading;
  // A leading widget from the caller wins. Otherwise the back button appears only when it is
  // wanted and there is a route to pop.
  if (!leading && a.showBack && a.canPop) leading = refreshBackButton(p);
  auto* r = tk::row(0);
  if (leading) {
    r->pack_start(*leading, false, false);
    r->pack_start(*tk::gap(8, 0), false, false);
  }
  auto* col = tk::column(0);
  col->set_valign(Gtk::ALIGN_CENTER);
  // The eyebrow and its gap are added together, so a header without one has no stray space above
  // the title.
  if (!a.eyebrow.empty()) {
    col->pack_start(*refreshEyebrow(p, a.eyebrow), false, false);
    col->pack_start(*tk::gap(0, 2), false, false);
  }
  auto* title = Gtk::make_managed<Text>(a.title, refreshSerif(26, 600, 1.1, p.onSurface), tk::TextOptions{.wrap = true});
  tk::setSemantics(*title, {.label = a.title, .role = tk::Role::heading});
  col->pack_start(*title, false, false);
  // The title column takes all spare width, which pushes the trailing widget to the far end and
  // gives the title room before it wraps.
  r->pack_start(*col, true, true);
  if (a.trailing) {
    r->pack_start(*tk::gap(8, 0), false, false);
    r->pack_start(*a.trailing, false, false);
  }
  auto* box = Gtk::make_managed<Surface>(r);
  // The side padding is smaller beside a leading widget. The top is the larger of minTop and the
  // inset plus 8: with a minTop of 20, an inset of 24 gives 32 and an inset of 0 gives 20.
  box->setPadding({leading ? 12.0 : 20.0, std::max(a.minTop, a.topInset + 8), 12, 8});
  return box;
}

tk::Surface* refreshListRow(const RefreshPalette& p, const RefreshListRowArgs& a, bool inGroup) {
  auto* r = tk::row(0);
  if (a.leading) {
    // This changes the alignment of the widget the caller passed in, as the code for the trailing
    // one does below.
    a.leading->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*a.leading, false, false);
    r->pack_start(*tk::gap(14, 0), false, false);
  }
  auto* col = tk::column(0);
  col->set_valign(Gtk::ALIGN_CENTER);
  // One choice governs title and subtitle alike: cut both short on one line, or let both wrap.
  const auto lines = a.oneLine ? tk::TextOptions{.ellipsize = true, .shrink = true} : tk::TextOptions{.wrap = true};
  col->pack_start(*Gtk::make_managed<Text>(a.title, refreshSans(15, 500, 1.3, p.onPrimaryContainer), lines), false, false);
  if (!a.subtitle.empty()) {
    col->pack_start(*tk::gap(0, 2), false, false);
    col->pack_start(*Gtk::make_managed<Text>(a.subtitle, refreshSans(13, 400, 1.35, p.onSurfaceMuted), lines), false, false);
  }
  if (a.meta.empty()) {
    r->pack_start(*col, true, true);
  } else {
    auto* meta = Gtk::make_managed<Text>(a.meta, refreshSans(14, 400, 1.3, p.onSurfaceMuted),
                                         tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_RIGHT});
    meta->set_valign(Gtk::ALIGN_CENTER);
    // The fixed 3 to 2 split stops a long meta text from squeezing the title. With 332 px to
    // share, the gap leaves 320, so the title column gets 192 and the meta text wraps within 128.
    r->pack_start(*Gtk::make_managed<FlexPair>(*col, *meta, 12, 3, 2), true, true);
  }
  if (a.trailing) {
    r->pack_start(*tk::gap(12, 0), false, false);
    a.trailing->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*a.trailing, false, false);
  }
  // Rows in a group have square corners because the group clips them to its own rounded outline.
  // Dimming is off, so a row that only shows information keeps its full colour.
  auto* row = control(r, {.fill = p.primaryContainer, .corners = Corners::all(inGroup ? 0 : 24)},
                      p.onPrimaryContainer, a.onTap, false);
  row->setPadding(Insets::symmetric(16, 10));
  row->setMinSize(0, 60);
  // Joins the parts that are present, so the title Units, the subtitle Wind speed and the meta m/s
  // read as "Units, Wind speed, m/s".
  std::string label = a.title;
  if (!a.subtitle.empty()) label += ", " + a.subtitle;
  if (!a.meta.empty()) label += ", " + a.meta;
  tk::Semantics s{.label = label};
  // A row without a tap keeps the default role, so it is not announced as something to press.
  if (a.onTap) s.role = tk::Role::button;
  tk::setSemantics(*row, s);
  return row;
}

Gtk::Widget* refreshListGroup(const RefreshPalette& p, const std::vector<RefreshListRowArgs>& rows) {
  auto* col = tk::column(2);
  for (const auto& r : rows) col->pack_start(*refreshListRow(p, r, true), false, false);
  auto* group = Gtk::make_managed<Surface>(col);
  // The group has no fill of its own, so the 2 px between rows shows what lies behind it. Clipping
  // at a radius of 24 rounds the outer corners of the first and last rows.
  group->setLook({.corners = Corners::all(24)});
  group->setClipChild(true);
  return group;
}

tk::Surface* refreshActionRow(const RefreshPalette& p, const RefreshActionRowArgs& a) {
  const Color fill = a.prominent ? p.primary : p.primaryContainer;
  const Color ink = a.prominent ? p.onPrimary : p.onPrimaryContainer;
  // The muted colour is meant for light fills such as the container; on the primary fill the
  // subtitle uses a slightly faded onPrimary instead.
  const Color sub = a.prominent ? p.onPrimary.withOpacity(0.85) : p.onSurfaceMuted;
  auto* r = tk::row(0);
  auto* ic = icon(a.icon, a.iconSize, ink);
  ic->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*ic, false, false);
  r->pack_start(*tk::gap(14, 0), false, false);
  auto* col = tk::column(2);
  col->set_valign(Gtk::ALIGN_CENTER);
  col->pack_start(*Gtk::make_managed<Text>(a.title, refreshSans(16, 600, 1.3, ink), tk::TextOptions{.wrap = true}),
                  false, false);
  if (!a.subtitle.empty())
    col->pack_start(*Gtk::make_managed<Text>(a.subtitle, refreshSans(13, 400, 1.35, sub), tk::TextOptions{.wrap = true}),
                    false, false);
  r->pack_start(*col, true, true);
  if (a.trailing) {
    r->pack_start(*tk::gap(12, 0), false, false);
    r->pack_start(*a.trailing, false, false);
  }
  // Dimming stays on here, unlike in refreshListRow: an action row without a callback is an action
  // that cannot be used now, and it looks so.
  auto* row = control(r, {.fill = fill, .corners = Corners::all(24)}, ink, a.onTap);
  row->setPadding(Insets::symmetric(16, 14));
  row->setMinSize(0, 72);
  tk::setSemantics(*row, button(a.subtitle.empty() ? a.title : a.title + ", " + a.subtitle, bool(a.onTap)));
  return row;
}

tk::Painted* refreshStepProgress(const RefreshPalette& p, int step, int count) {
  // The palette is copied into the closure, since painting happens after this function has
  // returned. The requested width is 0, and hexpand lets the bar take what its parent has.
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{0, 4}, [p, step, count](cairo_t* cr, double w, double) {
    // Guards the division below; a count of zero or less draws nothing.
    if (count <= 0) return;
    // Takes the gaps of 6 off first: 132 px for 3 steps gives bars of 40 at 0, 46 and 92. With
    // step at 2 the first two are filled, and a step beyond the count fills them all.
    const double each = (w - 6.0 * (count - 1)) / count;
    for (int i = 0; i < count; ++i)
      tk::fillRounded(cr, i * (each + 6), 0, each, 4, Corners::all(2), i < step ? p.primary : p.primaryContainer);
  });
  bar->set_hexpand(true);
  return bar;
}

namespace {
// Tracks alive under a key, and where the last one of each key stood when it went.
std::map<std::string, RefreshSwitchTrack*>& liveTracks() {
  // The map holds plain pointers that own nothing. Each keyed track removes itself when destroyed,
  // unless a successor has replaced its entry, so no entry outlives its widget. There is no lock,
  // as GTK widgets belong to the main thread.
  static std::map<std::string, RefreshSwitchTrack*> m;
  return m;
}
// position is the knob's place from 0 (off) to 1 (on), and atUs is monotonic time, which a change
// of the wall clock does not disturb.
struct Departed {
  double position;
  gint64 atUs;
};
std::map<std::string, Departed>& departedTracks() {
  static std::map<std::string, Departed> m;
  return m;
}
// Long enough to span one rebuild, short enough that reopening a screen does not animate.
constexpr gint64 kCarryOverUs = 250'000;
}  // namespace

RefreshSwitchTrack::RefreshSwitchTrack(const RefreshPalette& p, bool value, std::string key)
    : Glib::ObjectBase("HvRefreshSwitchTrack"), palette_(p), value_(value), position_(value ? 1 : 0),
      key_(std::move(key)) {
  measure_ = [](int) { return tk::Size{52, 32}; };
  paint_ = [this](cairo_t* cr, double, double) {
    const double t = position_;
    tk::fillRounded(cr, 0, 0, 52, 32, Corners::stadium(), tk::lerp(palette_.trackOff, palette_.primary, t));
    // The knob has a radius of 12 and a margin of 4, so its centre runs from x = 16 when off to x
    // = 36 when on.
    const double cx = 4 + 12 + t * (52 - 8 - 24);
    // Without a fresh path, cairo would join any current point left on the context to the start of
    // the arc with a line.
    cairo_new_path(cr);
    cairo_arc(cr, cx, 16, 12, 0, 2 * G_PI);
    tk::setColor(cr, tk::lerp(palette_.knob(false), palette_.knob(true), t));
    cairo_fill(cr);
  };
  // A track without a key takes no part in the carry-over and simply starts at its value.
  if (key_.empty()) return;
  std::optional<double> before;
  // A rebuild may create the new track before the old one is destroyed, or after. The first case
  // finds the old track still live, the second finds the record its destructor left.
  if (auto live = liveTracks().find(key_); live != liveTracks().end()) {
    before = live->second->position_;
  } else if (auto gone = departedTracks().find(key_); gone != departedTracks().end()) {
    if (g_get_monotonic_time() - gone->second.atUs < kCarryOverUs) before = gone->second.position;
    // The record is spent whether or not it was recent enough, so it cannot start a slide twice.
    departedTracks().erase(gone);
  }
  // Taking over the entry also tells the old track's destructor that it has been succeeded.
  liveTracks()[key_] = this;
  // If the old knob stood at 0 and the new value is on, the track slides from 0 to 1. An old track
  // caught midway at 0.4 is continued from 0.4, and equal positions need no animation.
  if (before && *before != position_) slideTo(value_, *before);
}

RefreshSwitchTrack::~RefreshSwitchTrack() {
  // The tween's callback uses this object, so it is stopped before anything else is torn down.
  tween_.stop();
  if (key_.empty()) return;
  auto live = liveTracks().find(key_);
  if (live == liveTracks().end() || live->second != this) return;  // a successor took the key
  liveTracks().erase(live);
  const gint64 now = g_get_monotonic_time();
  auto& departed = departedTracks();
  // Records are normally erased when a track with the same key returns. Those whose key never
  // comes back are cleared here, once more than 64 have gathered and only if they are too old to
  // be used.
  if (departed.size() > 64) std::erase_if(departed, [now](const auto& d) { return now - d.second.atUs >= kCarryOverUs; });
  departed[key_] = {position_, now};
}

void RefreshSwitchTrack::setValue(bool value) {
  // Setting the same value again leaves a running slide undisturbed.
  if (value == value_) return;
  // Starts from the knob's present place, so a reversal in the middle of a slide turns back
  // without a jump.
  slideTo(value, position_);
}

void RefreshSwitchTrack::slideTo(bool value, double from) {
  value_ = value;
  const double to = value ? 1 : 0;
  // Set before the tween starts, so a paint ahead of its first tick already shows the starting
  // point and not the end.
  position_ = from;
  tween_.start(*this, 150, tk::Curve::easeOut, [this, from, to](double t) {
    position_ = from + (to - from) * t;
    queue_draw();
  });
}

RefreshSwitchTrack* refreshSwitchTrack(const RefreshPalette& p, bool value, const std::string& key) {
  return Gtk::make_managed<RefreshSwitchTrack>(p, value, key);
}

tk::Surface* refreshSwitch(const RefreshPalette& p, bool value, std::function<void(bool)> onChanged,
                           const std::string& label, const std::string& key) {
  // The suffix sets the track's key apart from the switch's own: alerts becomes alerts/track. An
  // empty key stays empty, because a bare suffix would make all unkeyed switches share one record.
  auto* track = refreshSwitchTrack(p, value, key.empty() ? key : key + "/track");
  track->set_halign(Gtk::ALIGN_CENTER);
  track->set_valign(Gtk::ALIGN_CENTER);
  auto* s = control(track, {.corners = Corners::stadium(), .splashRadius = 30}, p.primary,
                    onChanged ? Callback([onChanged, value] { onChanged(!value); }) : Callback());
  s->setFixedWidth(52);
  // The tap area is 48 high around a track of 32.
  s->setFixedHeight(48);
  tk::Semantics sem{.key = key, .label = label, .role = tk::Role::toggle};
  sem.checked = value;
  tk::setSemantics(*s, sem);
  return s;
}

tk::Surface* refreshSwitchRow(const RefreshPalette& p, const std::string& title, const std::string& subtitle,
                              bool value, std::function<void(bool)> onChanged, const std::string& key) {
  auto* r = tk::row(14);
  auto* col = tk::column(2);
  col->set_valign(Gtk::ALIGN_CENTER);
  col->pack_start(*Gtk::make_managed<Text>(title, refreshSans(16, 600, 1.3, p.onPrimaryContainer),
                                           tk::TextOptions{.wrap = true}),
                  false, false);
  if (!subtitle.empty())
    col->pack_start(*Gtk::make_managed<Text>(subtitle, refreshSans(13, 400, 1.35, p.onSurfaceMuted),
                                             tk::TextOptions{.wrap = true}),
                    false, false);
  r->pack_start(*col, true, true);
  // The track only shows the state here; the tap belongs to the whole row. It uses the same key
  // suffix as refreshSwitch, so a switch and a switch row on screen together need different keys.
  auto* track = refreshSwitchTrack(p, value, key.empty() ? key : key + "/track");
  track->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*track, false, false);
  auto* row = control(r, {.fill = p.primaryContainer, .corners = Corners::all(24)}, p.onPrimaryContainer,
                      onChanged ? Callback([onChanged, value] { onChanged(!value); }) : Callback());
  row->setPadding(Insets::symmetric(16, 14));
  row->setMinSize(0, 72);
  // The subtitle is given as a hint, which keeps the label down to the title.
  tk::Semantics sem{.key = key, .label = title, .hint = subtitle, .role = tk::Role::toggle, .enabled = bool(onChanged)};
  sem.checked = value;
  tk::setSemantics(*row, sem);
  return row;
}

tk::Painted* refreshGrabHandle(const RefreshPalette& p) {
  auto* h = Gtk::make_managed<tk::Painted>(tk::Size{36, 4}, [p](cairo_t* cr, double, double) {
    tk::fillRounded(cr, 0, 0, 36, 4, Corners::all(2), p.outline);
  });
  h->set_halign(Gtk::ALIGN_CENTER);
  return h;
}

Gtk::Widget* refreshSheet(const RefreshPalette& p, const std::string& title, const std::vector<Gtk::Widget*>& children,
                          const std::string& eyebrow, double spacing) {
  // The spacing loses any fraction. It separates the handle, the heading and each child, while the
  // heading is a column of its own so that the eyebrow stays 4 px from the title whatever the
  // spacing is.
  auto* col = tk::column(int(spacing));
  col->pack_start(*refreshGrabHandle(p), false, false);
  auto* heading = tk::column(0);
  if (!eyebrow.empty()) {
    heading->pack_start(*refreshEyebrow(p, eyebrow), false, false);
    heading->pack_start(*tk::gap(0, 4), false, false);
  }
  auto* t = Gtk::make_managed<Text>(title, refreshSerif(24, 600, 1.15, p.onSurface), tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.label = title, .role = tk::Role::heading});
  heading->pack_start(*t, false, false);
  col->pack_start(*heading, false, false);
  // Children keep the order of the vector and their natural height; none of them stretches to fill
  // the sheet.
  for (auto* c : children) col->pack_start(*c, false, false);
  auto* sheet = Gtk::make_managed<Surface>(col);
  sheet->setLook({.fill = p.surface, .corners = {28, 28, 0, 0}});
  sheet->setPadding({20, 12, 20, 32});
  return sheet;
}

}  // namespace hv
