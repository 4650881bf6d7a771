/*
 * Builds the pieces of a settings screen from a palette and plain values: a page frame with a
 * header above a scrolling column, and the rows, switches, cards and text lines that go into it.
 * Navigation and toggle rows share one layout for disc and titles and one tappable surface. A tap
 * on a switch does not change the widget; it reports the wanted value through a callback, and the
 * new state shows once the page builds the row again. Scroll offsets outlive a page: they sit in a
 * map that pages with a scroll key read and write.
 */
#include "app/refresh/settings_kit.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <map>
#include <memory>

#include "app/models/icon_glyphs.h"

namespace hv {

using tk::Corners;
using tk::Insets;
using tk::Surface;
using tk::Text;

namespace {
Text* text(const std::string& s, tk::TextStyle st, bool wrap = true) {
  return Gtk::make_managed<Text>(s, std::move(st), tk::TextOptions{.wrap = wrap});
}
// No wider than `maxWidth`, centred in what is given.
Gtk::Widget* limited(Gtk::Widget* w, double maxWidth) {
  auto* s = Gtk::make_managed<Surface>(w);
  s->setMaxChildWidth(maxWidth);
  return s;
}
// Navigation and toggle rows both end here, so they share hover, splash and a height of at least
// 64. A title alone, about 21 px of text plus 8 of padding, would fall well short of that as a
// target.
Surface* tapRow(Gtk::Widget* content, const RefreshPalette& p, Callback onTap) {
  auto* row = Gtk::make_managed<Surface>(content);
  row->setLook({.corners = Corners::all(24), .hoverTint = p.onSurface.withOpacity(0.06),
                .splash = p.onSurface.withOpacity(0.12)});
  row->setPadding(Insets::all(4));
  row->setMinSize(0, 64);
  row->setOnTap(std::move(onTap));
  return row;
}
// The start of a settings row: the leading disc and 14 gap (when given), then the title over the
// subtitle, filling the width.
Gtk::Box* leadAndTitles(const RefreshPalette& p, Gtk::Widget* lead, const std::string& title,
                        const std::string& subtitle, double subtitleLineHeight) {
  auto* r = tk::row(0);
  // Without a lead neither disc nor gap is added, so the titles begin at the row's own edge.
  if (lead) {
    lead->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*lead, false, false);
    r->pack_start(*tk::gap(14, 0), false, false);
  }
  auto* mid = tk::column(0);
  mid->set_valign(Gtk::ALIGN_CENTER);
  mid->pack_start(*text(title, refreshSans(16, 500, 1.3, p.onSurface)), false, false);
  // An empty subtitle adds no line and no 3 px gap, which keeps a lone title vertically centred
  // against the disc.
  if (!subtitle.empty()) {
    mid->pack_start(*tk::gap(0, 3), false, false);
    mid->pack_start(*text(subtitle, refreshSans(13, 400, subtitleLineHeight, p.onSurfaceMuted)), false, false);
  }
  r->pack_start(*mid, true, true);
  return r;
}

// The last offset of each keyed list. A new list with a known key starts there once its content
// is tall enough to hold it; the person's own scrolling ends that wait.
std::map<std::string, double>& scrollOffsets() {
  // Held in memory until the program ends. A page built later with the same key finds here what
  // the earlier one wrote.
  static std::map<std::string, double> offsets;
  return offsets;
}
// Ties a list to its stored offset with two handlers on the vertical adjustment: one moves the
// list towards the old offset as the content grows, the other stores each new position. They share
// `pending`, the offset still waited for, and while it is set nothing is stored.
void rememberScroll(Gtk::ScrolledWindow& sw, const std::string& key) {
  tk::setKey(sw, key);
  struct State {
    std::optional<double> pending;
    bool shown = false;  // offsets only count while the list is on screen, not while it is torn down
  };
  // Shared because the handlers connected below run long after this call has returned.
  auto st = std::make_shared<State>();
  // An offset of 0 needs no wait, since a new list already starts at the top.
  if (auto it = scrollOffsets().find(key); it != scrollOffsets().end() && it->second > 0) st->pending = it->second;
  sw.signal_map().connect([st] { st->shown = true; });
  sw.signal_unmap().connect([st] { st->shown = false; });
  auto adj = sw.get_vadjustment();
  // Runs when the bounds change, as when the content is laid out or grows. The slot holds a plain
  // pointer because a counted one, kept by the adjustment's own signal, would stop the adjustment
  // from ever being freed.
  adj->signal_changed().connect([adj = adj.get(), st] {
    if (!st->pending) return;
    const double room = std::max(0.0, adj->get_upper() - adj->get_page_size());
    const double target = *st->pending;
    // Moves as far as the content allows for now. This fires the value handler below, so `pending`
    // must still be set here; cleared earlier, a half-way position would be stored over the real
    // one.
    adj->set_value(std::min(target, room));
    if (room >= target) st->pending.reset();
  });
  adj->signal_value_changed().connect([adj = adj.get(), st, key] {
    if (!st->shown) return;
    const double room = std::max(0.0, adj->get_upper() - adj->get_page_size());
    // A value other than the one the restore would set means the person scrolled, and the wait
    // ends. Example: 500 is stored and the page is 600 high. With content of 800 the room is 200,
    // the list goes to 200, which equals min(500, 200), and 500 stays stored. With content of 1300
    // the room is 700, the list goes to 500 and the wait is over.
    if (st->pending && adj->get_value() != std::min(*st->pending, room)) st->pending.reset();
    if (!st->pending) scrollOffsets()[key] = adj->get_value();
  });
}
}  // namespace

// The header is packed outside the scrolled window, so it stays in place while the sections move.
// Both get the same width limit, which keeps their columns in line.
Gtk::Widget* settingsPageBody(const RefreshPalette& p, const SettingsPageArgs& a) {
  auto* col = tk::column(0);
  col->pack_start(*limited(refreshHeader(p, {.title = a.title, .eyebrow = a.eyebrow, .leading = a.leading,
                                             .showBack = a.showBack, .canPop = a.canPop, .trailing = a.trailing,
                                             .minTop = 52}),
                           a.maxWidth),
                  false, false);
  auto* sections = tk::column(0);
  // Sections follow each other with no spacing, so any distance between them has to come from the
  // sections themselves, such as the `top` of a section label.
  for (auto* s : a.sections) sections->pack_start(*s, false, false);
  auto* padded = Gtk::make_managed<Surface>(sections);
  padded->setPadding({20, 4, 20, 40});
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The limit sits inside the scrolled window, not around it, so the window itself spans the page
  // and the wheel also works beside the column.
  sw->add(*limited(padded, a.maxWidth));
  if (!a.scrollKey.empty()) rememberScroll(*sw, a.scrollKey);
  col->pack_start(*sw, true, true);
  auto* page = Gtk::make_managed<Surface>(col);
  page->setLook({.fill = p.surface}, false);
  return page;
}

// `top` is the space above the label, which sets it apart from the section before; the 6 below
// keeps it close to its own rows.
Gtk::Widget* settingsSectionLabel(const RefreshPalette& p, const std::string& s, double top) {
  auto* e = refreshEyebrow(p, s);
  tk::setSemantics(*e, {.label = s, .role = tk::Role::heading});
  auto* box = Gtk::make_managed<Surface>(e);
  box->setPadding({4, top, 4, 6});
  return box;
}

Gtk::Widget* settingsIconDisc(const RefreshPalette& p, unsigned icon, std::optional<Color> fill,
                              std::optional<Color> ink, double size) {
  // Without a fill `size` has no effect: the glyph is 22 in a box of 28, muted unless an ink is
  // given.
  if (!fill) return Gtk::make_managed<tk::IconGlyph>(icon, 22, ink.value_or(p.onSurfaceMuted), 28);
  // The glyph takes half the disc, so the default of 40 gives a glyph of 20.
  auto* g = Gtk::make_managed<tk::IconGlyph>(icon, size / 2, ink.value_or(p.onPrimaryContainer));
  g->set_halign(Gtk::ALIGN_CENTER);
  g->set_valign(Gtk::ALIGN_CENTER);
  auto* disc = Gtk::make_managed<Surface>(g);
  disc->setLook({.fill = *fill, .corners = Corners::stadium()});
  disc->setFixedWidth(size);
  disc->setFixedHeight(size);
  // Centred so that a row taller than the disc does not stretch its slot.
  disc->set_valign(Gtk::ALIGN_CENTER);
  return disc;
}

// Passes both fill and ink, so no palette colour is used and the disc looks the same in every
// theme. In the pale form a colour channel of 0 becomes 255 × 0.82, about 209, and a glyph
// lightness of 0.5 becomes 0.35.
Gtk::Widget* settingsAlertDisc(const RefreshPalette& p, Color color, bool filled, double size, unsigned icon) {
  if (filled) return settingsIconDisc(p, icon, color, tk::kWhite, size);
  return settingsIconDisc(p, icon, tk::alphaBlend(color.withOpacity(0.18), tk::kWhite),
                          tk::scaleLightness(color, 0.7), size);
}

tk::Surface* settingsNavRow(const RefreshPalette& p, const SettingsNavRowArgs& a) {
  // A ready-made disc wins over an icon; with neither, the row has no lead at all.
  Gtk::Box* r = leadAndTitles(p, a.disc ? a.disc : a.icon ? settingsIconDisc(p, *a.icon) : nullptr, a.title,
                              a.subtitle, 1.25);
  if (!a.value.empty()) {
    r->pack_start(*tk::gap(12, 0), false, false);
    // The value wraps at 120 px, so a long one grows downwards and leaves the width to the title.
    auto* v = Gtk::make_managed<Text>(a.value, refreshSans(14, 500, 1.3, p.onSurfaceMuted),
                                      tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_RIGHT, .maxWidth = 120});
    v->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*v, false, false);
  }
  if (a.trailing) {
    r->pack_start(*tk::gap(10, 0), false, false);
    r->pack_start(*a.trailing, false, false);
  }
  // The caret promises that a tap leads somewhere, so a row without a callback has none even when
  // `chevron` is true.
  if (a.chevron && a.onTap) {
    r->pack_start(*tk::gap(8, 0), false, false);
    auto* c = Gtk::make_managed<tk::IconGlyph>(glyph::caretRight, 18, p.onSurfaceMuted);
    c->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*c, false, false);
  }
  auto* row = tapRow(r, p, a.onTap);
  // The row is read out as one phrase made of its filled parts, for example "Units, Used on all
  // pages, Metric". Anything shown by `trailing` is not in it.
  std::string label = a.title;
  if (!a.subtitle.empty()) label += ", " + a.subtitle;
  if (!a.value.empty()) label += ", " + a.value;
  tk::Semantics s{.key = a.key, .label = label};
  // Without a callback the row is plain information and must not be announced as a button.
  if (a.onTap) s.role = tk::Role::button;
  tk::setSemantics(*row, s);
  return row;
}

tk::Surface* settingsToggleRow(const RefreshPalette& p, const SettingsToggleRowArgs& a) {
  // A lock overrides the callback: a locked row gets no tap handler even when `onChanged` is set.
  const bool enabled = a.onChanged && !a.locked;
  Gtk::Box* r = leadAndTitles(p, a.icon ? settingsIconDisc(p, *a.icon) : nullptr, a.title, a.subtitle, 1.3);
  r->pack_start(*tk::gap(14, 0), false, false);
  if (a.locked) {
    auto* lock = Gtk::make_managed<tk::IconGlyph>(glyph::lock, 18, p.onSurfaceMuted);
    lock->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*lock, false, false);
    r->pack_start(*tk::gap(8, 0), false, false);
  }
  // The track's key is derived from the row's, and an empty key stays empty so that unnamed rows
  // do not all end up as "/track".
  auto* track = refreshSwitchTrack(p, a.value, a.key.empty() ? a.key : a.key + "/track");
  track->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*track, false, false);
  Callback tap;
  // Sends the opposite of the value the row was built with. Until the page rebuilds the row, a
  // second tap sends that same value again.
  if (enabled) tap = [f = a.onChanged, v = a.value] { f(!v); };
  auto* row = tapRow(r, p, tap);
  // A locked row keeps full opacity because the lock glyph already explains it; a row that merely
  // lacks a callback is dimmed.
  row->set_opacity(enabled || a.locked ? 1.0 : 0.38);
  tk::Semantics s{.key = a.key, .label = a.semanticLabel.empty() ? a.title : a.semanticLabel, .hint = a.subtitle,
                  .role = tk::Role::toggle, .enabled = enabled};
  s.checked = a.value;
  tk::setSemantics(*row, s);
  return row;
}

Gtk::Widget* settingsChoiceFrame(const RefreshPalette& p, const std::string& label, const std::string& note,
                                 Gtk::Widget* chips, bool enabled) {
  auto* col = tk::column(0);
  col->pack_start(*text(label, refreshSans(16, 500, 1.3, p.onSurface)), false, false);
  if (!note.empty()) {
    col->pack_start(*tk::gap(0, 3), false, false);
    col->pack_start(*text(note, refreshSans(13, 400, 1.35, p.onSurfaceMuted)), false, false);
  }
  col->pack_start(*tk::gap(0, 6), false, false);
  // Changes only the look. Whether the chips respond is settled earlier, by the callback
  // `settingsChoiceField` hands to the chip group.
  chips->set_opacity(enabled ? 1.0 : 0.38);
  col->pack_start(*chips, false, false);
  auto* box = Gtk::make_managed<Surface>(col);
  box->setPadding({4, 0, 4, 0});
  return box;
}

tk::Surface* settingsBanner(const RefreshPalette& p, unsigned icon, const std::string& title, const std::string& body,
                            std::optional<Color> iconColor, Gtk::Widget* action) {
  auto* r = tk::row(14);
  auto* g = Gtk::make_managed<tk::IconGlyph>(icon, 24, iconColor.value_or(p.onPrimaryContainer));
  // Keeps the glyph beside the title when the body wraps over several lines.
  g->set_valign(Gtk::ALIGN_START);
  r->pack_start(*g, false, false);
  auto* col = tk::column(0);
  col->pack_start(*text(title, refreshSans(16, 600, 1.3, p.onPrimaryContainer)), false, false);
  col->pack_start(*tk::gap(0, 4), false, false);
  col->pack_start(*text(body, refreshSans(14, 400, 1.4, p.onPrimaryContainer)), false, false);
  if (action) {
    col->pack_start(*tk::gap(0, 12), false, false);
    col->pack_start(*action, false, false);
  }
  r->pack_start(*col, true, true);
  auto* card = Gtk::make_managed<Surface>(r);
  card->setLook({.fill = p.primaryContainer, .corners = Corners::all(24)});
  card->setPadding(Insets::symmetric(18, 16));
  // Title and body are joined into one label for the whole card; an action button is not mentioned
  // in it.
  tk::setSemantics(*card, {.label = title + ". " + body});
  return card;
}

// The tappable part is the inner surface with the texts and the track. The status line lies below
// it on the card, so a tap there does not switch anything.
tk::Surface* settingsHeroSwitch(const RefreshPalette& p, const std::string& title, const std::string& body, bool value,
                                std::function<void(bool)> onChanged, const std::string& status,
                                const std::string& key) {
  auto* top = tk::row(14);
  auto* texts = tk::column(4);
  texts->pack_start(*text(title, refreshSerif(22, 600, 1.2, p.onPrimaryContainer)), false, false);
  texts->pack_start(*text(body, refreshSans(14, 400, 1.35, p.onPrimaryContainer)), false, false);
  top->pack_start(*texts, true, true);
  auto* track = refreshSwitchTrack(p, value);
  track->set_valign(Gtk::ALIGN_CENTER);
  track->set_opacity(onChanged ? 1.0 : 0.38);
  top->pack_start(*track, false, false);
  auto* tapArea = Gtk::make_managed<Surface>(top);
  tapArea->setLook({.corners = Corners::all(16)});
  // As in the toggle row, the value is fixed at build time and the card must be built again to
  // show the change. Without a callback no handler is set and the track is dimmed.
  if (onChanged) tapArea->setOnTap([onChanged, value] { onChanged(!value); });
  auto* col = tk::column(0);
  col->pack_start(*tapArea, false, false);
  if (!status.empty()) {
    col->pack_start(*tk::gap(0, 12), false, false);
    col->pack_start(*text(status, refreshSans(14, 600, 1.35, p.onPrimaryContainer)), false, false);
  }
  auto* card = Gtk::make_managed<Surface>(col);
  card->setLook({.fill = p.primaryContainer, .corners = Corners::all(28)});
  card->setPadding(Insets::symmetric(20, 18));
  tk::Semantics s{.key = key, .label = title, .hint = body, .role = tk::Role::toggle, .enabled = bool(onChanged)};
  s.checked = value;
  // The toggle role belongs to the surface that takes the tap, not to the card around it.
  tk::setSemantics(*tapArea, s);
  return card;
}

Gtk::Widget* settingsCheckLine(const RefreshPalette& p, const std::string& s, unsigned icon) {
  auto* r = tk::row(12);
  auto* g = Gtk::make_managed<tk::IconGlyph>(icon, 20, p.onSurfaceMuted);
  g->set_valign(Gtk::ALIGN_START);
  r->pack_start(*g, false, false);
  r->pack_start(*text(s, refreshSans(15, 400, 1.35, p.onSurface)), true, true);
  r->set_margin_start(4);
  r->set_margin_end(4);
  return r;
}

Gtk::Widget* settingsValueLine(const RefreshPalette& p, const std::string& label, const std::string& value) {
  auto* r = tk::row(12);
  r->pack_start(*text(label, refreshSans(15, 400, 1.45, p.onSurface)), true, true);
  // The value keeps the width it asks for and the label takes the rest, so a long label wraps
  // before it can push the value away.
  auto* v = Gtk::make_managed<Text>(value, refreshSans(15, 400, 1.45, p.onSurface),
                                    tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_RIGHT});
  v->set_valign(Gtk::ALIGN_START);
  r->pack_start(*v, false, false);
  auto* box = Gtk::make_managed<Surface>(r);
  tk::setSemantics(*box, {.label = label + ", " + value});
  return box;
}

Gtk::Widget* settingsFigure(const RefreshPalette& p, const std::string& value, const std::string& caption) {
  auto* col = tk::column(3);
  // Wrapping is off so that a number and its unit stay on one line; the caption may wrap.
  col->pack_start(*text(value, refreshSerif(26, 600, 1.15, p.onSurface), false), false, false);
  col->pack_start(*text(caption, refreshSans(13, 400, 1.35, p.onSurfaceMuted)), false, false);
  auto* box = Gtk::make_managed<Surface>(col);
  box->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*box, {.label = value + ", " + caption});
  return box;
}

}  // namespace hv
