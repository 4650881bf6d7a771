/*
 * Lays out the storm pages: a head with back button and titles that stays put, above a body that
 * scrolls, plus a message card and a tappable hub row. Everything is built once from the
 * arguments, and nothing here updates it later. Texts made by the shared helper carry their own
 * accessible label, while keys are set by the function that places them.
 */
#include "app/refresh/storm_page.h"

#include <gtkmm/scrolledwindow.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kCaret = glyph::caretRight;

tk::Text* plain(const std::string& text, const tk::TextStyle& style) {
  auto* t = Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.label = text});
  return t;
}

}  // namespace

Gtk::Widget* stormPage(const RefreshPalette& p, const StormPageArgs& a) {
  auto* head = tk::column(4);
  auto* backRow = tk::row(0);
  // The row around the button lets it keep its own width; packed straight into the column it would
  // be stretched across the page.
  backRow->pack_start(*refreshBackButton(p), false, false);
  head->pack_start(*backRow, false, false);
  auto* title = Gtk::make_managed<tk::Text>(a.title, refreshSerif(28, 600, 1.15, p.onSurface), tk::TextOptions{.wrap = true});
  tk::setSemantics(*title, {.key = "storm-page-title", .label = a.title, .role = tk::Role::heading});
  auto* titles = tk::column(4);
  titles->pack_start(*title, false, false);
  // Only an absent subtitle is skipped. One that is present but empty still gets its text and the
  // 4 px gap.
  if (a.subtitle) {
    auto* sub = plain(*a.subtitle, refreshSans(15, 400, 1.4, p.onSurfaceMuted));
    tk::setKey(*sub, "storm-page-subtitle");
    titles->pack_start(*sub, false, false);
  }
  auto* titleBox = Gtk::make_managed<tk::Surface>(titles);
  titleBox->setPadding({8, 4, 8, 8});
  head->pack_start(*titleBox, false, false);
  if (a.headerExtra) head->pack_start(*a.headerExtra, false, false);
  auto* headBox = Gtk::make_managed<tk::Surface>(head);
  // The 12 here and the 8 of the title box add up to 20, the side padding of the body below.
  headBox->setPadding({12, 20, 12, 4});
  // The title stands 8 px inside the head, so the head is that much wider on each side: titles
  // and body start on one line at every width.
  headBox->setMaxChildWidth(a.contentWidth + 16);

  // The gap loses its fraction here: 16.5 becomes 16.
  auto* body = tk::column(static_cast<int>(a.gap));
  for (auto* c : a.children) body->pack_start(*c, false, false);
  auto* padded = Gtk::make_managed<tk::Surface>(body);
  padded->setPadding({20, 8, 20, 40});
  padded->setMaxChildWidth(a.contentWidth);
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sw->add(*padded);

  auto* col = tk::column(0);
  col->pack_start(*headBox, false, false);
  // The scrolled window takes all the height the head leaves, so long content scrolls there
  // instead of making the page taller.
  col->pack_start(*sw, true, true);
  auto* page = Gtk::make_managed<tk::Surface>(col);
  page->setLook({.fill = p.surface}, false);
  page->set_hexpand(true);
  page->set_vexpand(true);
  return page;
}

tk::Surface* stormInfoCard(const RefreshPalette& p, const std::string& title, const std::string& body,
                           const std::vector<Gtk::Widget*>& extras) {
  // The ink must come from the same tone as the card made at the end, or the text may not stand
  // out from its fill.
  const Color ink = inkOf(p, RefreshCardTone::container);
  auto* col = tk::column(6);
  auto* t = Gtk::make_managed<tk::Text>(title, refreshSans(17, 600, 1.3, ink), tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.key = "storm-info-title", .label = title, .role = tk::Role::heading});
  col->pack_start(*t, false, false);
  auto* b = plain(body, refreshSans(14, 400, 1.4, ink.withOpacity(0.8)));
  tk::setKey(*b, "storm-info-body");
  col->pack_start(*b, false, false);
  for (auto* e : extras) col->pack_start(*e, false, false);
  return refreshCard(p, {.child = col, .tone = RefreshCardTone::container, .radius = 24});
}

tk::Surface* stormHubRow(const RefreshPalette& p, const StormHubRowArgs& a) {
  // One colour serves both glyph and status, so the two always change together when a row becomes
  // active.
  const Color strong = a.active ? p.onSurface : p.onSurfaceMuted;
  auto* r = tk::row(16);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(a.icon, 26, strong);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*glyph, false, false);
  auto* texts = tk::column(2);
  texts->pack_start(*plain(a.title, refreshSans(17, 600, 1.3, p.onSurface)), false, false);
  // Status is optional and, when absent, leaves title and source as the two lines. Its key is
  // built from the row's, so "radar" gives "radar-status"; a row without a key leaves the status
  // without one.
  if (a.status) {
    auto* s = plain(*a.status, refreshSans(14, a.active ? 700 : 400, 1.35, strong));
    if (!a.key.empty()) tk::setKey(*s, a.key + "-status");
    texts->pack_start(*s, false, false);
  }
  texts->pack_start(*plain(a.source, refreshSans(13, 400, 1.35, p.onSurfaceMuted)), false, false);
  r->pack_start(*texts, true, true);
  auto* caret = Gtk::make_managed<tk::IconGlyph>(kCaret, 22, p.onSurfaceMuted);
  caret->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*caret, false, false);

  auto* row = Gtk::make_managed<tk::Surface>(r);
  row->setLook({.corners = tk::Corners::all(20), .hoverTint = p.onSurface.withOpacity(0.06),
                .splash = p.onSurface.withOpacity(0.12)});
  row->setPadding(tk::Insets::symmetric(16, 14));
  row->setOnTap(a.onTap);
  // Parts are joined with full stops so that they are read as separate sentences, for example
  // "Radar. On. Weather service".
  std::string label = a.title;
  if (a.status) label += ". " + *a.status;
  label += ". " + a.source;
  tk::setSemantics(*row, {.key = a.key, .label = label, .role = tk::Role::button});
  return row;
}

}  // namespace hv
