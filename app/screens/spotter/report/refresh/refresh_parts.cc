/*
 * Builds the small widgets that the refreshed wizard's pages are put together from, each from a
 * palette and a struct or list of values. Everything is worked out once at construction, so a
 * changed value means building the part again or setting its texts from outside. The returned
 * widgets are Gtk-managed and belong to the container they are packed into. Keys tie the parts to
 * later lookups: the stepper names its pill from its own key, and the announcer finds the pill by
 * that name and speaks the label stored there.
 */
#include "app/screens/spotter/report/refresh/refresh_parts.h"

#include <cmath>

#include "app/models/icon_glyphs.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kMinusIcon = glyph::minus, kPlusIcon = glyph::plus, kWarningIcon = glyph::warning;

tk::Text* wrapped(const std::string& s, tk::TextStyle style, PangoAlignment align = PANGO_ALIGN_LEFT) {
  return Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true, .align = align});
}

}  // namespace

Color refreshAlertRed(const RefreshPalette& p) { return p.isDark() ? Color(0xFFF04A46) : Color(0xFFD32A2D); }

// The colour and the selected state are copied into the paint function, so a mark never changes
// after it is made; a new state needs a new mark.
RefreshRadio::RefreshRadio(bool selected, Color color, double size)
    : Glib::ObjectBase("HvRefreshRadio"),
      tk::Painted({int(size), int(size)},
                  [selected, color](cairo_t* cr, double w, double h) {
                    // The ring's path runs 1 inside the edge because half of the line width of 2
                    // falls outside it. At the default size of 20, r is 10, the path has radius 9
                    // and the ink covers 8 to 10, so nothing is cut off. The dot then has radius
                    // 5.
                    const double r = std::min(w, h) / 2;
                    cairo_set_line_width(cr, 2);
                    tk::setColor(cr, color);
                    cairo_arc(cr, w / 2, h / 2, r - 1, 0, 2 * M_PI);
                    cairo_stroke(cr);
                    if (selected) {
                      cairo_arc(cr, w / 2, h / 2, r / 2, 0, 2 * M_PI);
                      cairo_fill(cr);
                    }
                  }),
      selected_(selected) {}

RefreshChoiceTile::RefreshChoiceTile(const RefreshPalette& p, const RefreshChoiceTileArgs& a)
    : Glib::ObjectBase("HvRefreshChoiceTile") {
  // One ink serves the label, the second line, the radio mark and the splash, so all of them
  // follow the fill chosen by the same flag further down.
  const Color ink = a.selected ? p.onPrimary : p.onPrimaryContainer;
  const PangoAlignment align = a.centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT;
  auto* texts = tk::column(2);
  texts->pack_start(*wrapped(a.label, refreshSans(15, 600, 1.3, ink), align), false, false);
  if (a.second)
    texts->pack_start(*wrapped(*a.second, refreshSans(13, 400, 1.3, ink.withOpacity(0.85)), align), false, false);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* line = tk::row(10);
  if (a.radio) {
    auto* mark = Gtk::make_managed<RefreshRadio>(a.selected, ink);
    mark->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*mark, false, false);
  }
  // A left-aligned tile lets the texts take the spare width. A centred one must not, or the line
  // would fill the tile and centring it would have no effect on a radio mark beside the texts.
  line->pack_start(*texts, !a.centred, true);
  if (a.centred) line->set_halign(Gtk::ALIGN_CENTER);
  add(*line);
  // Selection wins over the error, so a tile with both flags set has no border and
  // showsErrorBorder() returns false.
  errorBorder_ = a.error && !a.selected;
  setLook({.fill = a.selected ? p.primary : p.primaryContainer,
           .border = errorBorder_ ? refreshAlertRed(p) : tk::kTransparent,
           .borderWidth = errorBorder_ ? 2.0 : 0.0,
           .corners = tk::Corners::all(18),
           .splash = ink.withOpacity(0.12)},
          false);
  setPadding(tk::Insets::symmetric(16, 10));
  setMinSize(0, int(a.minHeight));
  // Always opaque: a tile without an action is still a choice to read.
  setDimWhenDisabled(false);
  // An empty callback is not installed, which leaves the tile without a tap action while its label
  // and selected state are still exposed below.
  if (a.onTap) setOnTap(a.onTap);
  tk::setSemantics(*this, {.key = a.key, .label = a.label, .role = tk::Role::button, .selected = a.selected});
}

RefreshGrid::RefreshGrid(int columns, const std::vector<Gtk::Widget*>& children, int gap)
    : Glib::ObjectBase("HvRefreshGrid") {
  // At least one column, since the count is a divisor below. The children must not be null: each
  // is dereferenced as it is attached.
  columns = std::max(columns, 1);
  set_column_homogeneous(true);
  set_column_spacing(gap);
  set_row_spacing(gap);
  const int n = int(children.size());
  // Division rounded up: 5 children in 2 columns give (5 + 1) / 2 = 3 rows, and no children give 0
  // rows.
  rows_ = (n + columns - 1) / columns;
  for (int i = 0; i < rows_ * columns; ++i) {
    // Fillers keep the columns in being. A single child in a grid of 3 would otherwise be alone in
    // the only column and stretch over the full width. With 5 children in 2 columns, index 5 gets
    // the empty box.
    Gtk::Widget* cell = i < n ? children[i] : Gtk::make_managed<Gtk::Box>();
    cell->set_hexpand(true);
    cell->set_valign(Gtk::ALIGN_FILL);
    attach(*cell, i % columns, i / columns);
  }
}

Gtk::Box* refreshGroup(const RefreshPalette& p, const RefreshGroupArgs& a) {
  auto* group = tk::column(10);
  auto* head = tk::row(8);
  auto* title = refreshSectionHeading(p, a.title);
  head->pack_start(*title, true, true);
  // The title is packed to take the spare width, which pushes the aside to the far end; aligning
  // the text to the start keeps it at the left of that space. The cast is needed because the
  // heading comes back as a more general widget type.
  if (auto* t = dynamic_cast<tk::Text*>(title)) t->set_halign(Gtk::ALIGN_START);
  if (a.aside) {
    auto* aside = Gtk::make_managed<tk::Text>(*a.aside, refreshSans(13, 400, 1.25, p.onSurfaceMuted));
    aside->set_valign(Gtk::ALIGN_END);
    head->pack_end(*aside, false, false);
  }
  group->pack_start(*head, false, false);
  if (a.child) {
    a.child->set_hexpand(true);
    group->pack_start(*a.child, false, true);
  }
  if (a.note) group->pack_start(*refreshNote(p, *a.note), false, false);
  if (!a.key.empty()) tk::setKey(*group, a.key);
  return group;
}

Gtk::Box* refreshStepper(const RefreshPalette& p, const RefreshStepperArgs& a) {
  auto* r = tk::row(12);
  // Without a stepper key the parts get no key either, rather than a bare "-minus" or "-value"
  // that several steppers on one page would share.
  auto key = [&](const char* suffix) { return a.key.empty() ? std::string() : a.key + suffix; };
  r->pack_start(*refreshIconButton(p, {.icon = kMinusIcon, .tooltip = a.decreaseLabel, .onPressed = a.onDecrease,
                                       .key = key("-minus")}),
                false, false);
  auto* inner = tk::row(6);
  inner->set_halign(Gtk::ALIGN_CENTER);
  // A field replaces the value only on screen. The pill's label below is still made from a.value
  // and a.unit, so a caller that passes a field has to fill in a.value as well, or the spoken
  // value is wrong.
  if (a.field) {
    inner->pack_start(*a.field, false, false);
  } else {
    auto* v = Gtk::make_managed<tk::Text>(a.value, refreshSerif(24, 500, 1.1, p.onPrimaryContainer));
    v->set_valign(Gtk::ALIGN_BASELINE);
    inner->pack_start(*v, false, false);
  }
  if (!a.unit.empty()) {
    auto* u = Gtk::make_managed<tk::Text>(a.unit, refreshSans(14, 400, 1.2, p.onSurfaceMuted));
    u->set_valign(Gtk::ALIGN_CENTER);
    inner->pack_start(*u, false, false);
  }
  inner->set_valign(Gtk::ALIGN_CENTER);
  auto* pill = Gtk::make_managed<tk::Surface>(inner);
  pill->setLook({.fill = p.primaryContainer, .corners = tk::Corners::stadium()}, false);
  pill->setPadding(tk::Insets::symmetric(16, 6));
  pill->setMinSize(0, 48);
  // A live region, so a new value is announced.
  tk::setSemantics(*pill, {.key = key("-value"), .label = a.unit.empty() ? a.value : a.value + " " + a.unit,
                           .hint = a.hint, .role = tk::Role::liveRegion});
  r->pack_start(*pill, true, true);
  r->pack_start(*refreshIconButton(p, {.icon = kPlusIcon, .tooltip = a.increaseLabel, .onPressed = a.onIncrease,
                                       .key = key("-plus")}),
                false, false);
  if (!a.key.empty()) tk::setKey(*r, a.key);
  return r;
}

// Speaks the label the pill holds at the time of the call, for example "3 in" for value "3" and
// unit "in", so the pill must already carry the new value. Does nothing when no pill has the key
// or the pill has no semantics.
void refreshAnnounceStepper(Gtk::Widget& root, const std::string& key) {
  auto* pill = tk::findByKey(root, key + "-value");
  if (const auto* s = pill ? tk::semanticsOf(*pill) : nullptr) tk::announce(*pill, s->label);
}

tk::Surface* refreshInfoCard(const RefreshPalette& p, const std::string& title,
                             const std::vector<std::string>& paragraphs, const std::string& key) {
  auto* col = tk::column(10);
  auto* head = refreshEyebrow(p, title, p.onPrimaryContainer);
  // The heading's spoken label is the title as it was passed in, independent of how the eyebrow
  // style draws it.
  tk::setSemantics(*head, {.label = title, .role = tk::Role::heading});
  col->pack_start(*head, false, false);
  for (const auto& para : paragraphs) col->pack_start(*wrapped(para, refreshSans(14, 400, 1.45, p.onPrimaryContainer)), false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::container, .radius = 24});
  if (!key.empty()) tk::setKey(*card, key);
  return card;
}

tk::Surface* refreshIconNote(const RefreshPalette& p, unsigned icon, const std::string& text, const std::string& key) {
  auto* r = tk::row(12);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, 20, p.onPrimaryContainer);
  glyph->set_valign(Gtk::ALIGN_START);
  // The icon is given no role, as the text beside it carries the message.
  tk::setSemantics(*glyph, {.role = tk::Role::none});
  r->pack_start(*glyph, false, false);
  r->pack_start(*wrapped(text, refreshSans(14, 400, 1.45, p.onPrimaryContainer)), true, true);
  auto* card = refreshCard(p, {.child = r, .tone = RefreshCardTone::container, .radius = 20,
                               .padding = tk::Insets::symmetric(16, 14)});
  if (!key.empty()) tk::setKey(*card, key);
  return card;
}

tk::Surface* refreshAlertCard(const RefreshPalette& p, const RefreshAlertCardArgs& a) {
  const Color red = refreshAlertRed(p);
  auto* col = tk::column(8);
  auto* head = tk::row(10);
  auto* icon = Gtk::make_managed<tk::IconGlyph>(kWarningIcon, 20, red);
  head->pack_start(*icon, false, false);
  auto* title = wrapped(a.title, refreshSans(16, 600, 1.3, p.onSurface));
  tk::setSemantics(*title, {.label = a.title, .role = tk::Role::heading});
  head->pack_start(*title, true, true);
  col->pack_start(*head, false, false);
  col->pack_start(*wrapped(a.body, refreshSans(14, 400, 1.45, p.onSurface)), false, false);
  if (a.actionLabel) {
    // The chip is drawn in its selected look to stand out as the card's action; it holds no state.
    // Its key is derived from the card's, so a card without a key leaves the chip without one too.
    auto* chip = refreshFilterChip(p, *a.actionLabel, true, a.onAction);
    if (!a.key.empty()) tk::setKey(*chip, a.key + "-action");
    chip->set_halign(Gtk::ALIGN_START);
    col->pack_start(*chip, false, false);
  }
  auto* card = Gtk::make_managed<tk::Surface>(col);
  card->setLook({.fill = p.surface, .border = red, .borderWidth = 1.5, .corners = tk::Corners::all(20)}, false);
  card->setPadding(tk::Insets::all(16));
  tk::setSemantics(*card, {.key = a.key, .label = a.title, .role = tk::Role::group});
  return card;
}

}  // namespace hv
