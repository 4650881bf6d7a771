/*
 * Draws the settings in one of four layouts, classic or refreshed and narrow or wide, and redraws
 * the whole tree when something it shows changes. Listeners, theme changes and width changes all
 * end in schedule(), which queues one idle build(). That build picks the layout first, then the
 * section from the console, then has one of four methods make the content. Taps change the
 * console, not the widgets, and the next build shows the result. What must outlast a tree, such as
 * the scroll offset, the saved mark's opacity and the section's view state, is kept in the
 * screen's members.
 */
#include "app/screens/settings/settings_screen.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/screen_theme.h"
#include "app/refresh/settings_kit.h"
#include "app/screens/settings/appearance_screen.h"
#include "app/screens/settings/chase_mode_screen.h"
#include "app/screens/settings/sign_in_screen.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/screen_frame.h"
#include "app/widgets/settings/settings_controls.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/shell_back.h"

namespace hv {

namespace {

// The order of the rows in both classic layouts. The refreshed menu doesn't read this list:
// refreshMenu() places its rows by hand under headings, so a new section has to be added there
// too, and to the switches on the section in this file.
constexpr HvSettingsSection kAll[] = {HvSettingsSection::account, HvSettingsSection::alerts,
                                      HvSettingsSection::delivery, HvSettingsSection::units,
                                      HvSettingsSection::data};

// Widest the body may grow in the classic desktop pane, by section. The value after the switch
// covers a number outside the enum.
double classicBodyWidth(HvSettingsSection s) {
  switch (s) {
    case HvSettingsSection::account: return 620;
    case HvSettingsSection::alerts: return 780;
    case HvSettingsSection::delivery: return 700;
    case HvSettingsSection::units: return 620;
    case HvSettingsSection::data: return 700;
  }
  return 700;
}

// One line is cut with an ellipsis and doesn't wrap; any other maxLines turns wrapping on. A
// subtitle asked for with 2 therefore runs over two lines before it is cut.
tk::Text* line(const std::string& s, tk::TextStyle st, int maxLines = 1) {
  return Gtk::make_managed<tk::Text>(
      s, std::move(st), tk::TextOptions{.maxLines = maxLines, .ellipsize = true, .wrap = maxLines != 1, .shrink = true});
}

// A classic scrolling list that comes back to where it was when it is built again for the same
// section (the console redraws the page on every change it hears of).
Gtk::ScrolledWindow* classicScroller(Gtk::Widget* content, double& offset, bool restore) {
  // `offset` is held by reference and written on each scroll, so it must outlive the scroller;
  // both callers pass a member of the screen.
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sw->add(*content);
  auto adj = sw->get_vadjustment();
  // Holds the offset still to be restored. A new scroller has no content height yet, so the
  // position can't be set right away and waits for the adjustment to learn its range. The pointer
  // is shared because both handlers below read it and one clears it.
  auto pending = std::make_shared<std::optional<double>>();
  if (restore && offset > 0) *pending = offset;
  adj->signal_changed().connect([a = adj.get(), pending] {
    if (!*pending) return;
    // With 400 pending, a page of 600 and an upper of 700, the room is 100: the list goes to 100
    // and 400 stays pending. When upper grows to 1200 the room is 600, the list goes to 400 and
    // the restore is done.
    const double room = std::max(0.0, a->get_upper() - a->get_page_size());
    a->set_value(std::min(**pending, room));
    if (room >= **pending) pending->reset();
  });
  adj->signal_value_changed().connect([a = adj.get(), pending, &offset] {
    // Moves made while a restore is pending are not recorded; otherwise the clamped position, 100
    // in the case above, would overwrite the 400 that is still wanted.
    if (!*pending) offset = a->get_value();
  });
  // Another section's list starts at the top, so the position left by the former one is dropped.
  if (!restore) offset = 0;
  return sw;
}

}  // namespace

// Page titles of the refreshed look only; the classic layouts take theirs from texts(). The empty
// string is reached only by a value outside the enum.
std::string_view refreshTitle(HvSettingsSection section) {
  switch (section) {
    case HvSettingsSection::account: return "Account";
    case HvSettingsSection::alerts: return "Alert types";
    case HvSettingsSection::delivery: return "Location and tracking";
    case HvSettingsSection::units: return "Units and display";
    case HvSettingsSection::data: return "About Halvane";
  }
  return "";
}

// The stable name used inside widget keys and scroll keys, as in "settings-row-alerts" or
// "settings-page-units". It isn't shown to the user, and changing one changes the keys built from
// it.
std::string_view sectionName(HvSettingsSection section) {
  switch (section) {
    case HvSettingsSection::account: return "account";
    case HvSettingsSection::alerts: return "alerts";
    case HvSettingsSection::delivery: return "delivery";
    case HvSettingsSection::units: return "units";
    case HvSettingsSection::data: return "data";
  }
  return "";
}

unsigned sectionIcon(HvSettingsSection section) {
  switch (section) {
    case HvSettingsSection::account: return glyph::userCircle;
    case HvSettingsSection::alerts: return glyph::warning;
    case HvSettingsSection::delivery: return glyph::broadcast;
    case HvSettingsSection::units: return glyph::ruler;
    case HvSettingsSection::data: return glyph::info;
  }
  return glyph::info;
}

// The parts are moved into parts_ before the body runs, so the body must test parts_ and not the
// emptied parameter. The widget has no parent yet and nothing is drawn here; each listener only
// asks for a build.
SettingsScreen::SettingsScreen(SettingsConsole& console, NavConsole& nav, SettingsScreenParts parts)
    : Glib::ObjectBase("HvSettingsScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), console_(console), nav_(nav),
      parts_(std::move(parts)) {
  tk::setKey(*this, "settings-screen");
  consoleSub_ = console_.listen([this] { schedule(); });
  // Two things may be absent: the update source itself, and the listen function within it. The
  // second test keeps an empty function from being called.
  if (parts_.updates && parts_.updates->listen) updatesSub_ = parts_.updates->listen([this] { schedule(); });
  if (parts_.listenSpotter) spotterSub_ = parts_.listenSpotter([this] { schedule(); });
  // The chase scope is looked up inside the callback and not directly in the constructor, where
  // the screen has no ancestors to search. Each run looks it up again, so chaseSub_ follows the
  // scope found last.
  followRefreshTheme(*this, themeSub_, [this] {
    if (auto* chase = HvChaseScope::maybeOf(*this)) {
      chaseSub_ = chase->changed.listen([this] { schedule(); });
    }
    schedule();
  });
}

SettingsScreen::~SettingsScreen() {
  *alive_ = false;
  // The fade's step writes to this screen and to its mark, so it is stopped before either goes.
  // The alive flag was cleared first, which turns a late redraw answer into a no-op.
  savedFade_.stop();
  back_.reset();
}

// The section on view, which differs from the console's when none is open: the wide layouts always
// have a pane to fill and fall back to alerts, while the narrow ones return nothing and show the
// root list. It reads layout_, so build() must set that first.
std::optional<HvSettingsSection> SettingsScreen::shown() const {
  if (console_.section()) return console_.section();
  if (layout_ == SettingsLayout::classicDesktop || layout_ == SettingsLayout::refreshWide) return HvSettingsSection::alerts;
  return std::nullopt;
}

void SettingsScreen::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  const bool wide = screenIsWide(*this, a.get_width(), a.get_height());
  // sized_ makes the first allocation count as a change even if it matches the initial wide_.
  // After that only crossing the wide limit asks for a build, so dragging a window edge within one
  // layout doesn't redraw.
  if (!sized_ || wide != wide_) {
    sized_ = true;
    wide_ = wide;
    schedule();
  }
}

// Never while GTK is laying the screen out: the new layout goes in just after.
void SettingsScreen::schedule() {
  // Requests that come before the idle runs are merged: three changes in one go give one build.
  // The delay also means that a tapped row, whose handler changes the console, isn't deleted by a
  // build while that handler is still running.
  if (pending_) return;
  pending_ = tk::idle([this] {
    // Cleared before building, so that a request made during build() queues another one and isn't
    // swallowed by the test above.
    pending_.reset();
    build();
  });
}

// Without a parent there is no theme to look up, so nothing is built. The order below matters:
// layout_ feeds shown(), shown() decides whether view_ is kept, and the content methods then read
// all three.
void SettingsScreen::build() {
  if (!get_parent()) return;
  const bool classic = RefreshTheme::classicOf(*this);
  layout_ = classic ? (wide_ ? SettingsLayout::classicDesktop : SettingsLayout::classicPhone)
                    : (wide_ ? SettingsLayout::refreshWide : SettingsLayout::refreshPhone);
  const auto section = shown();
  // view_ belongs to one section. Redraws of the same section keep it, and a change starts a fresh
  // one. The fallback counts as well: going from the narrow root list to a wide layout changes the
  // section from none to alerts.
  if (section != viewFor_) {
    view_ = {};
    viewFor_ = section;
  }
  // Answers may arrive after the screen has gone.
  view_.placeRequests->redraw = [this, alive = alive_] {
    // The closure has its own copy of the alive pointer, so it can read the flag after the screen
    // is destroyed and leave `this` untouched. It is set again on each build because a fresh view_
    // has not been given it yet.
    if (*alive) schedule();
  };
  ++builds_;

  // Only a narrow layout with a section open takes the back gesture, back to the root.
  const bool takesBack = !wide_ && console_.section().has_value();
  // The guard is made on the first build and then kept, with only its state updated. In a wide
  // layout, or on the root list, takesBack is false and the gesture is left to others.
  if (!back_) {
    back_ = std::make_unique<ShellBackGuard>(*this, takesBack, 0, [this] { console_.back(); });
  } else {
    back_->update(takesBack, 0, [this] { console_.back(); });
  }

  savedFade_.stop();  // it acts on the mark of the tree about to go
  Gtk::Widget* content = nullptr;
  switch (layout_) {
    case SettingsLayout::classicPhone: content = classicPhone(); break;
    case SettingsLayout::classicDesktop: content = classicDesktop(); break;
    case SettingsLayout::refreshPhone: content = refreshPhone(); break;
    case SettingsLayout::refreshWide: content = refreshWide(); break;
  }
  auto* ground = Gtk::make_managed<tk::Surface>(content);
  // The ground is filled here because the content methods paint only their own rows and panes.
  // Only the refreshed look is wrapped in RefreshScreenTheme below.
  ground->setLook({.fill = classic ? HvColors::bg() : RefreshTheme::of(*this).surface}, false);
  Gtk::Widget* page = ground;
  if (!classic) page = Gtk::make_managed<RefreshScreenTheme>(*ground);
  // The old tree goes only once the new one is complete. get_children() returns a list of its own,
  // so removing from the box while looping over it doesn't disturb the loop.
  for (auto* c : get_children()) remove(*c), delete c;
  pack_start(*page, true, true);
  show_all();
}

void SettingsScreen::openMenu() { openShellDrawer(tk::ancestor<HvScreenFrame>(*this)); }

// The body gets view_ by way of this screen, so what the user has under way in a section survives
// the redraw that replaces its widgets.
Gtk::Widget* SettingsScreen::classicBody(HvSettingsSection section, bool compact) {
  return hvSettingsBody(section, console_, compact, parts_, view_, *this);
}

Gtk::Widget* SettingsScreen::refreshBody(HvSettingsSection section) {
  return hvRefreshSettingsBody(section, console_, parts_, view_, *this);
}

// The check and the text, shown while the console's saved flag is set; it keeps its place.
Gtk::Widget* SettingsScreen::savedFlash(const std::string& text) {
  const Color ok = HvColors::palette().ok;
  auto* r = tk::row(5);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::checkCircle, 14, ok), false, false);
  r->pack_start(*Gtk::make_managed<tk::Text>(text, HvText::note().withColor(ok)), false, false);
  r->set_valign(Gtk::ALIGN_CENTER);
  fadeSaved(*r);
  // Opacity alone leaves the label readable by assistive tools, so it is emptied while the mark is
  // invisible.
  tk::setSemantics(*r, {.key = "settings-saved", .label = console_.saved() ? text : ""});
  return r;
}

void SettingsScreen::fadeSaved(Gtk::Widget& mark) {
  // Each build makes a new mark, so the opacity reached is kept in savedOpacity_ and the new mark
  // goes on from there. If a redraw stops a fade-in at 0.4, the next one runs from 0.4 to 1.0, and
  // is at 0.4 + 0.6 × 0.5 = 0.7 when t is 0.5.
  const double from = savedOpacity_, to = console_.saved() ? 1.0 : 0.0;
  mark.set_opacity(from);
  // A redraw with the mark already fully shown or hidden starts no fade.
  if (from == to) return;
  // The step holds a reference to the mark, which is why build() stops the fade before deleting
  // the tree. There is one savedFade_ for the screen, so a layout may hold only one saved mark.
  savedFade_.start(mark, 150, tk::Curve::easeOut, [this, &mark, from, to](double t) {
    savedOpacity_ = from + (to - from) * t;
    mark.set_opacity(savedOpacity_);
  });
}

Gtk::Widget* SettingsScreen::savedChip() {
  const auto& p = RefreshTheme::of(*this);
  auto* chip = refreshStatusChip(p, "Saved", RefreshStatusTone::tonal, glyph::checkCircle);
  chip->set_valign(Gtk::ALIGN_CENTER);
  fadeSaved(*chip);
  // A polite live region while shown, read out as it appears; left out for screen readers while
  // it is only a place kept in the header.
  const bool saved = console_.saved();
  tk::setSemantics(*chip, {.key = "settings-saved", .label = saved ? "Saved" : "",
                           .role = saved ? tk::Role::liveRegion : tk::Role::hidden});
  if (saved) {
    // Redraws make a new chip while the flag is still set, so chipAnnounced_ limits the
    // announcement to the first of them. It falls back to false on a build with the flag clear,
    // and the next save is then announced again.
    if (!chipAnnounced_) tk::announce(*chip, "Saved");
  } else {
    tk::hideFromScreenReaders(*chip);
  }
  chipAnnounced_ = saved;
  return chip;
}

// A square 32 × 32 button with its label as tooltip.
static tk::Surface* squareButton(unsigned icon, const std::string& label, std::function<void()> onTap,
                                 const std::string& key) {
  auto* g = Gtk::make_managed<tk::IconGlyph>(icon, 18, HvColors::text(), 32);
  auto* b = Gtk::make_managed<tk::Surface>(g);
  b->setLook({.fill = HvColors::controlFill(), .border = HvColors::border(), .borderWidth = 1,
              .corners = tk::Corners::all(8), .hoverTint = HvColors::text().withOpacity(0.06)});
  b->setFixedWidth(32);
  b->setFixedHeight(32);
  b->setTooltip(label);
  b->setOnTap(std::move(onTap));
  // Kept at the top, so it stays level with the title when the subtitle beside it takes two lines.
  b->set_valign(Gtk::ALIGN_START);
  tk::setSemantics(*b, {.key = key, .label = label, .role = tk::Role::button});
  return b;
}

Gtk::Widget* SettingsScreen::classicPhone() {
  // The console's own section is used here and not shown(): in the narrow layout no section means
  // the root list, with a menu button in place of the back button.
  const auto section = console_.section();
  auto* header = tk::row(12);
  if (section) {
    header->pack_start(*squareButton(glyph::caretLeft, "Back to settings", [this] { console_.back(); }, "settings-back"), false,
                       false);
  } else {
    header->pack_start(*squareButton(glyph::menu, "Menu", [this] { openMenu(); }, "settings-menu"), false, false);
  }
  auto* titles = tk::column(2);
  const std::string title = section ? std::string(texts(*section).title) : "Settings";
  auto* t = line(title, HvText::panelTitle());
  tk::setSemantics(*t, {.key = "settings-title", .label = title, .role = tk::Role::heading});
  titles->pack_start(*t, false, false);
  const std::string subtitle = section ? std::string(console_.subtitleOf(*section)) : console_.rootSubtitle();
  if (!subtitle.empty()) {
    auto* s = line(subtitle, HvText::note(), 2);
    tk::setKey(*s, "settings-subtitle");
    titles->pack_start(*s, false, false);
  }
  header->pack_start(*titles, true, true);
  header->pack_start(*savedFlash("Saved"), false, false);
  auto* headerBox = Gtk::make_managed<tk::Surface>(header);
  headerBox->setPadding({14, 12, 14, 10});

  Gtk::Widget* list = nullptr;
  if (section) {
    list = classicBody(*section, true);
  } else {
    std::vector<Gtk::Widget*> rows;
    for (auto s : kAll) {
      auto* r = tk::row(11);
      r->pack_start(*Gtk::make_managed<tk::IconGlyph>(sectionIcon(s), 18, HvColors::accent300()), false, false);
      auto* mid = tk::column(2);
      mid->pack_start(*line(std::string(texts(s).title), HvText::rowTitle()), false, false);
      mid->pack_start(*line(std::string(console_.noteOf(s)), HvText::note()), false, false);
      r->pack_start(*mid, true, true);
      // A section without a meta text gets no widget for it, so no empty gap is left before the
      // caret.
      if (auto meta = console_.meta(s); !meta.empty()) {
        r->pack_start(*Gtk::make_managed<tk::Text>(meta, HvText::rowMeta()), false, false);
      }
      r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::caretRight, 14, HvColors::neutral600()), false, false);
      auto* row = Gtk::make_managed<tk::Surface>(r);
      row->setPadding(tk::Insets::symmetric(13, 13));
      row->setLook({.hoverTint = HvColors::text().withOpacity(0.04)});
      row->setOnTap([this, s] { console_.open(s); });
      tk::setSemantics(*row, {.key = "settings-row-" + std::string(sectionName(s)), .label = std::string(texts(s).title),
                              .role = tk::Role::button});
      rows.push_back(row);
    }
    list = hvSettingsGroup(rows);
  }
  auto* padded = Gtk::make_managed<tk::Surface>(list);
  padded->setPadding({14, 4, 14, 26});
  // Compared before classicScrollFor_ is overwritten, or it would always match. An empty section
  // stands for the root list, so that list keeps its place across redraws too. classicDesktop()
  // shares both members, so an open section keeps its offset when the width changes the layout.
  const bool sameList = classicScrollFor_ == section;
  classicScrollFor_ = section;
  auto* sw = classicScroller(padded, classicScroll_, sameList);
  auto* col = tk::column(0);
  col->pack_start(*headerBox, false, false);
  col->pack_start(*sw, true, true);
  if (!section) tk::setKey(*col, "settings-root");
  return col;
}

Gtk::Widget* SettingsScreen::classicDesktop() {
  // shown() always has a value in this layout because of its fallback to alerts, so it can be
  // dereferenced without a test.
  const auto section = *shown();
  auto* listCol = tk::column(0);
  auto* head = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>("Settings", HvText::panelTitle()));
  head->setPadding({16, 14, 16, 0});
  // The same minimum height as the pane's header, so the two headers line up across the divider.
  head->setMinSize(0, 52);
  listCol->pack_start(*head, false, false);
  for (auto s : kAll) {
    // The row is compared with the section on view, so alerts is marked as selected even when the
    // console has no section open.
    const bool on = s == section;
    const Color ink = on ? HvColors::accent300() : HvColors::text();
    auto* r = tk::row(10);
    r->pack_start(*Gtk::make_managed<tk::IconGlyph>(sectionIcon(s), 16, on ? ink : HvColors::neutral500()), false,
                  false);
    r->pack_start(*line(std::string(texts(s).shortLabel), HvText::rowTitle().withColor(ink)), true, true);
    if (auto meta = console_.meta(s); !meta.empty()) {
      r->pack_start(*Gtk::make_managed<tk::Text>(meta, HvText::rowMeta()), false, false);
    }
    r->set_valign(Gtk::ALIGN_CENTER);
    auto* row = Gtk::make_managed<tk::Surface>(r);
    row->setLook({.fill = on ? HvColors::accentRow() : tk::kTransparent, .corners = tk::Corners::all(8),
                  .hoverTint = HvColors::text().withOpacity(0.04)});
    row->setPadding(tk::Insets::symmetric(12, 0));
    row->setFixedHeight(40);
    row->set_margin_start(8);
    row->set_margin_end(8);
    row->setOnTap([this, s] { console_.open(s); });
    tk::setSemantics(*row, {.key = "settings-row-" + std::string(sectionName(s)), .label = std::string(texts(s).shortLabel),
                            .role = tk::Role::button, .selected = on});
    listCol->pack_start(*row, false, false);
  }
  auto* list = Gtk::make_managed<tk::Surface>(listCol);
  list->setFixedWidth(232);
  // Draws the divider inside the list's own width, over its right edge: at a width of 232 it fills
  // x from 231 to 232. No separate widget is needed, and the pane begins right after it.
  list->setPaintOver([](cairo_t* cr, double w, double h) {
    cairo_rectangle(cr, w - 1, 0, 1, h);
    tk::setColor(cr, HvColors::border());
    cairo_fill(cr);
  });
  tk::setKey(*list, "settings-list");

  // The pane: its header over the body.
  auto* paneHead = tk::row(12);
  auto* titles = tk::column(2);
  titles->pack_start(*line(std::string(texts(section).title), HvText::panelTitle()), false, false);
  if (auto sub = console_.subtitleOf(section); !sub.empty()) {
    titles->pack_start(*line(std::string(sub), HvText::note()), false, false);
  }
  titles->set_valign(Gtk::ALIGN_CENTER);
  paneHead->pack_start(*titles, true, true);
  paneHead->pack_start(*savedFlash("Saved to this device"), false, false);
  auto* paneHeadBox = Gtk::make_managed<tk::Surface>(paneHead);
  paneHeadBox->setPadding({22, 10, 22, 10});
  paneHeadBox->setMinSize(0, 52);
  auto* body = Gtk::make_managed<tk::Surface>(classicBody(section, false));
  // Caps the body so that its rows don't stretch across a wide window; the pane itself still takes
  // all the room left by the list.
  body->setMaxChildWidth(classicBodyWidth(section));
  body->setPadding({22, 6, 22, 28});
  const bool sameList = classicScrollFor_ == section;
  classicScrollFor_ = section;
  auto* pane = tk::column(0);
  pane->pack_start(*paneHeadBox, false, false);
  pane->pack_start(*classicScroller(body, classicScroll_, sameList), true, true);

  auto* row = tk::row(0);
  row->pack_start(*list, false, false);
  row->pack_start(*pane, true, true);
  return row;
}

Gtk::Widget* SettingsScreen::refreshPhone() {
  const auto& p = RefreshTheme::of(*this);
  const auto section = console_.section();
  if (!section) {
    // The root page: the menu with nothing selected, so its section rows carry chevrons. showBack
    // is off because the leading slot already holds the menu button.
    auto* page = settingsPageBody(p, {.title = "Settings",
                                      .leading = refreshIconButton(p, {.icon = glyph::menu, .tooltip = "Open menu",
                                                                       .onPressed = [this] { openMenu(); },
                                                                       .key = "settings-menu"}),
                                      .showBack = false,
                                      .trailing = savedChip(),
                                      .sections = {refreshMenu(std::nullopt)},
                                      .scrollKey = "settings-root"});
    tk::setKey(*page, "settings-root");
    return page;
  }
  // An open section replaces the menu with its own page. The back button only changes the console,
  // as the back gesture does, and the following build returns to the root page.
  auto* back = refreshBackButton(p, [this] { console_.back(); }, "Back to settings");
  tk::setKey(*back, "settings-back");
  auto* page = settingsPageBody(p, {.title = std::string(refreshTitle(*section)),
                                    .eyebrow = "Settings",
                                    .leading = back,
                                    .showBack = false,
                                    .trailing = savedChip(),
                                    .sections = {refreshBody(*section)},
                                    .scrollKey = "settings-" + std::string(sectionName(*section))});
  tk::setKey(*page, "settings-page-" + std::string(sectionName(*section)));
  return page;
}

Gtk::Widget* SettingsScreen::refreshWide() {
  const auto& p = RefreshTheme::of(*this);
  // Has a value for the same reason as in classicDesktop(): the wide layouts fall back to alerts.
  const auto section = *shown();
  // The menu column is fixed at 380 and the divider at 1, so in a screen 1300 wide the detail pane
  // gets 919, and its page is given a maximum width of 720. Only the detail page carries the saved
  // chip, as there may be only one.
  auto* menu = settingsPageBody(p, {.title = "Settings", .showBack = false, .sections = {refreshMenu(section)},
                                    .maxWidth = 380, .scrollKey = "settings-menu-wide"});
  auto* menuBox = Gtk::make_managed<tk::Surface>(menu);
  menuBox->setFixedWidth(380);
  auto* divider = Gtk::make_managed<tk::Surface>();
  divider->setLook({.fill = p.outlineVariant});
  divider->setFixedWidth(1);
  auto* detail = settingsPageBody(p, {.title = std::string(refreshTitle(section)),
                                      .eyebrow = "Settings",
                                      .showBack = false,
                                      .trailing = savedChip(),
                                      .sections = {refreshBody(section)},
                                      .maxWidth = 720,
                                      .scrollKey = "settings-" + std::string(sectionName(section))});
  tk::setKey(*detail, "settings-page-" + std::string(sectionName(section)));
  auto* row = tk::row(0);
  row->pack_start(*menuBox, false, false);
  row->pack_start(*divider, false, false);
  row->pack_start(*detail, true, true);
  return row;
}

// An empty `selected` means that the menu is the whole page: section rows get a chevron and none
// is highlighted. With a value, the menu stands beside the open section, so the chevrons go and
// that row is filled.
Gtk::Widget* SettingsScreen::refreshMenu(std::optional<HvSettingsSection> selected) {
  const auto& p = RefreshTheme::of(*this);
  auto& auth = console_.auth();
  auto* col = tk::column(0);
  bool first = true;
  auto heading = [&](const std::string& s) {
    // The first heading sits 4 from the top and later ones 22 from the row above. The flag lets a
    // heading that depends on a condition, such as chase mode, come and go without the spacing
    // being set by hand.
    col->pack_start(*settingsSectionLabel(p, s, first ? 4 : 22), false, false);
    first = false;
  };
  auto sectionRow = [&](HvSettingsSection s, std::string title, std::string subtitle, std::string value) {
    const bool on = selected && *selected == s;
    auto* row = settingsNavRow(p, {.title = std::move(title),
                                   .icon = sectionIcon(s),
                                   .subtitle = std::move(subtitle),
                                   .value = std::move(value),
                                   .onTap = [this, s] { console_.open(s); },
                                   .chevron = !selected,
                                   .key = "settings-row-" + std::string(sectionName(s))});
    if (on) {
      row->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(24)});
      // The row's semantics are copied and only `selected` is changed, because setting a fresh
      // value would lose the key and label the row was built with. This relies on settingsNavRow
      // having set them.
      auto sem = *tk::semanticsOf(*row);
      sem.selected = true;
      tk::setSemantics(*row, sem);
    }
    col->pack_start(*row, false, false);
  };

  heading("Account");
  if (auth.signedIn()) {
    // A signed-in account with no email on hand is shown as "Account".
    sectionRow(HvSettingsSection::account, auth.email().value_or("Account"),
               "Spotter profile, report outbox, delete account", "");
  } else {
    sectionRow(HvSettingsSection::account, "Sign in", "Create an account or sign in", "");
  }
  heading("Notifications");
  col->pack_start(*settingsNavRow(p, {.title = "Notification controls",
                                      .icon = glyph::bell,
                                      .subtitle = "Choose which alerts you receive, and how loud",
                                      .onTap =
                                          [this] {
                                            // Pushed pages are closed before the shell changes
                                            // destination, so that none of them is left lying over
                                            // the places.
                                            auto showPlaces = [this] {
                                              if (auto* nav = tk::Navigator::of(*this)) {
                                                while (nav->canPop()) nav->pop();
                                              }
                                              nav_.go(HvDestination::locations);
                                            };
                                            if (parts_.openNotifications) {
                                              parts_.openNotifications(*this, console_, showPlaces);
                                            } else if (auto* nav = tk::Navigator::of(*this)) {
                                              nav->push(settingsTitledBox("Notification controls",
                                                                          "Notification settings open here.", false));
                                            }
                                          },
                                      .key = "settings-row-notifications"}),
                  false, false);
  sectionRow(HvSettingsSection::alerts, "Alert types", "On or off, watches, critical and tone for each type",
             console_.meta(HvSettingsSection::alerts));
  // The heading and the row appear only where a chase scope is in reach. Its On or Off is read at
  // build time, and chaseSub_ brings a new build when it changes.
  if (auto* chase = HvChaseScope::maybeOf(*this)) {
    heading("Chase mode");
    col->pack_start(*settingsNavRow(p, {.title = "Chase mode",
                                        .icon = glyph::car,
                                        .subtitle = "One-tap preset for storm chasing",
                                        .value = chase->service.active() ? "On" : "Off",
                                        .onTap =
                                            [this] {
                                              if (auto* nav = tk::Navigator::of(*this)) {
                                                nav->push(chaseModeScreen([this](Gtk::Widget& from) {
                                                  // The sign-in runs on its own after the tap returns.
                                                  // auth and from are passed as parameters and not
                                                  // captured: the lambda is a temporary that ends with
                                                  // this statement, and captures would end with it,
                                                  // while parameters are kept in the coroutine's
                                                  // frame.
                                                  [](HvAuth& auth, Gtk::Widget* from) -> tk::Task<void> {
                                                    auto signing = hvSignIn(auth, *from);
                                                    co_await signing;
                                                  }(console_.auth(), &from)
                                                                                                     .detach("chase: sign in");
                                                }));
                                              }
                                            },
                                        .key = "settings-row-chase"}),
                    false, false);
  }
  heading("Appearance");
  col->pack_start(*settingsNavRow(p, {.title = "Theme and contrast",
                                      .icon = glyph::palette,
                                      .subtitle = "Colors, light and dark, contrast",
                                      .value = std::string(label(console_.settings().palette())),
                                      .onTap =
                                          [this] {
                                            if (auto* nav = tk::Navigator::of(*this)) {
                                              nav->push(Gtk::make_managed<AppearanceScreen>(console_.settings()));
                                            }
                                          },
                                      .key = "settings-row-appearance"}),
                  false, false);
  heading("Location");
  // This row takes its subtitle from the console's note, unlike the other section rows, whose
  // subtitles are fixed texts.
  sectionRow(HvSettingsSection::delivery, "Location and tracking", std::string(console_.noteOf(HvSettingsSection::delivery)),
             console_.meta(HvSettingsSection::delivery));
  heading("Units and display");
  sectionRow(HvSettingsSection::units, "Units and display", "Measurements, clock and radar rendering",
             console_.meta(HvSettingsSection::units));
  heading("About and support");
  sectionRow(HvSettingsSection::data, "About Halvane", "Sources, map credits, privacy and problem reports", "");
  return col;
}

// The screen is a managed widget, so the container it is added to takes charge of its lifetime.
// Nothing is drawn until it has a parent and an idle build has run.
Gtk::Widget* buildSettingsScreen(SettingsConsole& console, NavConsole& nav, SettingsScreenParts parts) {
  return Gtk::make_managed<SettingsScreen>(console, nav, std::move(parts));
}

}  // namespace hv
