/*
 * Builds the refreshed navigation as a rail and a drawer that share their rows, badges and
 * scroller. Each keeps one Rebuild child whose build function reads the console, the theme and the
 * scopes afresh, and watchShellInputs registers the changes that run it again. A tap goes through
 * pick: a main destination is handed to the owner's callback, any other entry opens through the
 * shell or spotter scope. Rows are made anew at each build, so what must last longer, such as the
 * expanded state or the previous selection, lives in the rail itself.
 */
#include "app/widgets/refresh_rail.h"

#include <gtkmm/adjustment.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "app/models/icon_glyphs.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/stack.h"

namespace hv {

using tk::Corners;
using tk::Surface;

namespace {
constexpr Color kRailTroubleDot{0xFFE79C3C};

tk::Painted* dot(double d, Color c, int boxW, int boxH) {
  return Gtk::make_managed<tk::Painted>(tk::Size{boxW, boxH}, [d, c](cairo_t* cr, double w, double h) {
    // Starts from an empty path: with a current point left over, cairo_arc would draw a line from
    // it to the start of the circle.
    cairo_new_path(cr);
    cairo_arc(cr, w / 2, h / 2, d / 2, 0, 2 * G_PI);
    tk::setColor(cr, c);
    cairo_fill(cr);
  });
}

// The separator goes in only once there is text before it, so a single line stays bare and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines, const std::string& sep) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : sep) + l;
  return out;
}

// The badge of an entry (as a view for the full layout, as paint for the compact one) and its
// spoken text.
struct Meta {
  // At most one of badge and overhang is set, by the layout asked for. An entry with nothing to
  // report leaves both unset and the text empty.
  Gtk::Widget* badge = nullptr;
  std::optional<ShellDrawerRowArgs::Overhang> overhang;
  std::string text;
};
// Picks the count for an entry: warnings for alerts, unread reports for the inbox. Counts below 1
// fall through to the empty Meta at the end, so a zero badge is not drawn. The small flag decides
// between the painted overhang and a badge widget, and must match the layout of the row that
// receives it.
Meta meta(const Gtk::Widget& ctx, const RefreshPalette& p, ShellDestination entry, int alertCount, bool small) {
  if (entry == ShellDestination::alerts && alertCount >= 1) {
    Meta m{.text = alertCount == 1 ? "1 warning in effect" : std::to_string(alertCount) + " warnings in effect"};
    if (small) m.overhang = ShellDrawerRowArgs::Overhang{alertCount, kWarningBadgeFill, tk::kWhite};
    else m.badge = warningCountBadge(alertCount, false);
    return m;
  }
  if (entry == ShellDestination::reports) {
    const HvSpotterScope* s = HvSpotterScope::maybeOf(ctx);
    // A missing spotter scope and an unset unread count both read as 0, which means no badge.
    const int unread = s && s->unread ? *s->unread : 0;
    if (unread >= 1) {
      Meta m{.text = std::to_string(unread) + " unread"};
      if (small) m.overhang = ShellDrawerRowArgs::Overhang{unread, p.primary, p.onPrimary};
      else m.badge = shellCountBadge(p, unread, false);
      return m;
    }
  }
  return {};
}

tk::Surface* troubleLine(const RefreshPalette& p, const std::string& text) {
  auto* r = tk::row(10);
  // The 8-pixel dot stands in a box 18 high, about one line of the text beside it (13 × 1.35 =
  // 17.55). With the box aligned to the start, the dot stays level with the first line when the
  // text wraps.
  auto* d = dot(8, kRailTroubleDot, 8, 18);
  d->set_valign(Gtk::ALIGN_START);
  r->pack_start(*d, false, false);
  r->pack_start(*Gtk::make_managed<tk::Text>(text, refreshSans(13, 400, 1.35, p.onSurfaceMuted),
                                             tk::TextOptions{.wrap = true}),
                true, true);
  auto* s = Gtk::make_managed<Surface>(r);
  s->setPadding({16, 6, 16, 0});
  return s;
}

tk::Surface* accountRow(const RefreshPalette& p, const Gtk::Widget& ctx, Callback onTap) {
  const HvAuthScope* auth = HvAuthScope::maybeOf(ctx);
  // Without an auth scope the row reads as signed out and offers to sign in.
  const bool signedIn = auth && auth->service.signedIn();
  const std::string title = signedIn ? auth->service.email().value_or("Signed in") : "Sign in";
  const std::string subtitle = signedIn ? "Account and spotter profile" : "Keep your places on every device";
  const Color ink = p.onPrimaryContainer;
  auto* r = tk::row(0);
  auto* g = shellGlyph(ShellIcon::user, 24, ink);
  g->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*g, false, false);
  r->pack_start(*tk::gap(16, 0), false, false);
  auto* col = tk::column(0);
  col->set_valign(Gtk::ALIGN_CENTER);
  col->pack_start(*Gtk::make_managed<tk::Text>(title, refreshSans(15, 600, 1.3, ink), tk::TextOptions{.ellipsize = true}),
                  false, false);
  col->pack_start(*Gtk::make_managed<tk::Text>(subtitle, refreshSans(13, 400, 1.35, ink), tk::TextOptions{.wrap = true}),
                  false, false);
  r->pack_start(*col, true, true);
  auto* caret = Gtk::make_managed<tk::IconGlyph>(glyph::caretRight, 14, ink);
  caret->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*caret, false, false);
  auto* row = Gtk::make_managed<Surface>(r);
  row->setLook({.fill = p.primaryContainer, .corners = Corners::all(24), .hoverTint = ink.withOpacity(0.08),
                .splash = ink.withOpacity(0.12)});
  row->setPadding(tk::Insets::symmetric(16, 10));
  row->setMinSize(0, 60);
  row->setOnTap(std::move(onTap));
  tk::setSemantics(*row, {.key = "rail/account",
                          .label = signedIn ? "Account, signed in as " + title : "Sign in. " + subtitle,
                          .role = tk::Role::button});
  return row;
}

Gtk::ScrolledWindow* scroller(Gtk::Widget& content, const RefreshPalette& p) {
  auto* sw = Gtk::make_managed<NavScroller>(p.surface, p.onSurfaceMuted);
  // The external policy shows no horizontal bar and also keeps the content's minimum width from
  // being forced on the window. The rail needs this: on expanding, the wide content is built at
  // once while the width is still growing from 88.
  sw->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
  sw->add(content);
  sw->set_vexpand(true);
  return sw;
}
}  // namespace

NavScroller::NavScroller(Color ground, Color ink) : ground_(ground), ink_(ink) {
  set_shadow_type(Gtk::SHADOW_NONE);
  auto adj = get_vadjustment();
  // The cues depend on the scroll position and on the list's extent, so both signals ask for a
  // redraw: value_changed when the user scrolls, changed when the content or the visible height
  // alters.
  adj->signal_value_changed().connect(sigc::mem_fun(*this, &Gtk::Widget::queue_draw));
  adj->signal_changed().connect(sigc::mem_fun(*this, &Gtk::Widget::queue_draw));
}

bool NavScroller::moreAbove() const {
  auto adj = get_vadjustment();
  // Half a pixel of slack keeps a fractional offset at the very top from showing a cue with
  // nothing behind it.
  return adj->get_value() > adj->get_lower() + 0.5;
}

bool NavScroller::moreBelow() const {
  auto adj = get_vadjustment();
  // The last reachable offset is upper minus page size. With 900 of content in a page of 600 that
  // is 300: at 299.6 the list counts as at its end, at 299 the cue still shows.
  return adj->get_value() < adj->get_upper() - adj->get_page_size() - 0.5;
}

bool NavScroller::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The list is drawn first, so that the fades and chevrons lie over the rows.
  Gtk::ScrolledWindow::on_draw(cr);
  const double w = get_allocated_width(), h = get_allocated_height();
  cairo_t* c = cr->cobj();
  // An edge beyond which entries lie fades into the ground, with a chevron pointing on: the
  // overlay scroll bar shows only while the pointer moves, and a row cut at the edge alone reads
  // as the end of the list.
  auto edge = [&](bool bottom) {
    // Short lists shrink both measures so that the two cues do not overlap. At a height of 40 each
    // band is 20, meeting in the middle, with a solid part of 10; from 80 up the full 40 and 16
    // apply.
    const double solid = std::min(kCueSolid, h / 4), band = std::min(kCueBand, h / 2);
    const double edgeY = bottom ? h : 0, innerY = bottom ? h - band : band;
    // The gradient runs from the inner side of the band to the edge, whichever edge it is, so the
    // same stops serve top and bottom.
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, innerY, 0, edgeY);
    auto stop = [&](double at, double opacity) {
      cairo_pattern_add_color_stop_rgba(fade, at, ground_.r() / 255.0, ground_.g() / 255.0, ground_.b() / 255.0,
                                        opacity * ground_.alpha());
    };
    stop(0, 0);
    // With the full sizes this stop is at 1 - 16/40 = 0.6: the ground fades in over the inner 24
    // pixels and is at full strength for the last 16, where the chevron needs a plain background.
    stop(1 - solid / band, 1);
    stop(1, 1);
    cairo_rectangle(c, 0, bottom ? h - band : 0, w, band);
    cairo_set_source(c, fade);
    cairo_fill(c);
    cairo_pattern_destroy(fade);
    // dir mirrors the chevron. At the bottom the arms start 3 above the centre and the tip is 3
    // below it, pointing down; at the top the signs turn and it points up.
    const double y = bottom ? h - solid / 2 : solid / 2, dir = bottom ? 1 : -1;
    tk::setColor(c, ink_);
    cairo_set_line_width(c, 2);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(c, w / 2 - 6, y - 3 * dir);
    cairo_line_to(c, w / 2, y + 3 * dir);
    cairo_line_to(c, w / 2 + 6, y - 3 * dir);
    cairo_stroke(c);
  };
  if (moreAbove()) edge(false);
  if (moreBelow()) edge(true);
  return true;
}

bool shellRefreshed(const Gtk::Widget& context) { return !RefreshTheme::classicOf(context); }

// Makes one navigation entry for the rail and the drawer. The compact form centres the glyph and
// moves the label to a tooltip, while the full form shows the label and an optional badge widget.
// Each form reads only its own badge field, but badgeText is spoken in both, as in "Alerts, 2
// unread" for a row labelled "Alerts".
tk::Surface* shellDrawerRow(const RefreshPalette& p, const ShellDrawerRowArgs& a) {
  const Color ink = a.selected ? p.onPrimaryContainer : p.onSurface;
  const Color fill = a.selected ? p.primaryContainer : tk::kTransparent;
  auto* glyph = shellGlyph(a.icon, 24, ink);
  Surface* row = nullptr;
  if (a.compact) {
    glyph->set_halign(Gtk::ALIGN_CENTER);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    row = Gtk::make_managed<Surface>(glyph);
    row->setMinSize(0, 56);
    hvTooltip(*row, a.label);
    if (a.compactBadge) {
      // Its top 8 above the glyph's top, its right edge 14 beyond the glyph's right edge.
      auto* r = row;
      // The arguments are gone by the time this paints, so the badge is copied; the row pointer is
      // good because the row owns the painter. In the collapsed rail a row is 88 - 2 × 12 = 64
      // wide, and at 56 high the badge's right edge falls at (64 + 24) / 2 + 14 = 58 and its top
      // at (56 - 24) / 2 - 8 = 8.
      row->setPaintOver([r, b = *a.compactBadge](cairo_t* cr, double w, double h) {
        paintCountBadge(cr, r->get_pango_context()->gobj(), (w + 24) / 2 + 14, (h - 24) / 2 - 8, b.count, true,
                        b.fill, b.ink);
      });
    }
  } else {
    auto* r = tk::row(0);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*glyph, false, false);
    r->pack_start(*tk::gap(16, 0), false, false);
    auto* label = Gtk::make_managed<tk::Text>(a.label, refreshSans(16, a.selected ? 600 : 500, 1.25, ink),
                                              tk::TextOptions{.ellipsize = true});
    label->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*label, true, true);
    if (a.badge) {
      r->pack_start(*tk::gap(8, 0), false, false);
      r->pack_start(*a.badge, false, false);
    }
    row = Gtk::make_managed<Surface>(r);
    row->setPadding(tk::Insets::symmetric(16, 8));
    row->setMinSize(0, 56);
  }
  const tk::SurfaceLook look{.fill = fill, .corners = Corners::stadium(), .hoverTint = ink.withOpacity(0.06),
                         .splash = ink.withOpacity(0.12)};
  // A row with no earlier state, or with the same state as before, takes its final look directly,
  // so rebuilds for other reasons do not replay the change.
  if (a.wasSelected && *a.wasSelected != a.selected) {
    // A new row from the old fill: the change runs once it is on screen.
    tk::SurfaceLook before = look;
    before.fill = *a.wasSelected ? p.primaryContainer : tk::kTransparent;
    row->setLook(before, false);
    // The handler has to disconnect itself, yet its connection exists only after connect returns.
    // The shared pointer lets the lambda hold a place that is filled in afterwards. Without the
    // disconnect, every later map of the row would run it again.
    auto once = std::make_shared<sigc::connection>();
    *once = row->signal_map().connect([row, look, once] {
      once->disconnect();
      row->setLook(look);
    });
  } else {
    row->setLook(look);
  }
  row->setClipChild(false);
  row->setOnTap(a.onTap);
  tk::Semantics s{.key = a.key,
                  .label = a.badgeText.empty() ? a.label : a.label + ", " + a.badgeText,
                  .role = tk::Role::button};
  s.selected = a.selected;
  tk::setSemantics(*row, s);
  return row;
}

// Decides whether an entry is listed. Routes count as closed when there is no shell scope or it
// has no canOpen callback, which hides the storm center and its sections. The inbox depends on the
// spotter scope instead, and an entry that matches none of the tests is always listed.
bool shellOffered(const Gtk::Widget& ctx, ShellDestination entry) {
  const HvShellScope* shell = HvShellScope::maybeOf(ctx);
  auto canOpen = [shell](const std::string& route) { return shell && shell->canOpen && shell->canOpen(route); };
  if (entry == ShellDestination::storm) return canOpen("/storm-center");
  if (auto section = sectionOf(entry)) return canOpen(routeOf(*section));
  if (entry == ShellDestination::reports) {
    const HvSpotterScope* s = HvSpotterScope::maybeOf(ctx);
    return s && s->inboxAvailable;
  }
  return true;
}

void shellOpenSide(const Gtk::Widget& ctx, ShellDestination entry, NavConsole& console) {
  HvShellScope* shell = HvShellScope::maybeOf(ctx);
  auto push = [shell](const std::string& route) {
    if (shell && shell->pushNamed) shell->pushNamed(route);
  };
  switch (entry) {
    case ShellDestination::notifications:
      // Notifications try three ways in turn: the page's route if it can be opened, then the
      // shell's own openNotifications, and finally the settings destination. The last one makes
      // the entry lead somewhere even without a shell scope.
      if (shell && shell->canOpen && shell->canOpen("/notifications")) {
        push("/notifications");
      } else if (!shell || !shell->openNotifications) {
        console.go(HvDestination::settings);
      } else {
        shell->openNotifications();
      }
      return;
    case ShellDestination::reports:
      if (auto* s = HvSpotterScope::maybeOf(ctx); s && s->openInbox) s->openInbox();
      return;
    case ShellDestination::storm:
      push("/storm-center");
      return;
    default:
      if (auto section = sectionOf(entry)) push(routeOf(*section));
      return;
  }
}

void watchShellInputs(tk::Rebuild& ctx, NavConsole& console) {
  // The console speaks of every change of the radar (each Level II chunk, each poll); the
  // navigation shows only the destination and the feeds' trouble from it.
  ctx.watch(console.changes(), [&console, shown = navShown(console)] { return navShown(console) != shown; });
  if (auto* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
  if (auto* s = HvShellScope::maybeOf(ctx)) ctx.watch(s->changed);
  if (auto* s = HvAuthScope::maybeOf(ctx)) ctx.watch(s->changed);
  if (auto* s = HvSpotterScope::maybeOf(ctx)) ctx.watch(s->changed);
  if (auto* s = HvSettingsScope::maybeOf(ctx)) ctx.watch(s->changed);
}

// ---- Rail ----

RefreshRail::RefreshRail(NavConsole& console, SelectFn onSelect, int alertCount, bool expanded,
                         std::function<void(bool)> onExpandedChanged)
    : Glib::ObjectBase("HvRefreshRail"), console_(console), onSelect_(std::move(onSelect)), alertCount_(alertCount), expanded_(expanded),
      width_(expanded ? kExpanded : kCollapsed), onExpandedChanged_(std::move(onExpandedChanged)) {
  // The starting width is set outright; only setExpanded animates it.
  setFixedWidth(width_);
  setClipChild(true);
  set_hexpand(false);
  set_vexpand(true);
  content_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& ctx) { return build(ctx); });
  add(*content_);
}

void RefreshRail::setAlertCount(int n) {
  // An unchanged count returns early, which spares making all the rows again.
  if (n == alertCount_) return;
  alertCount_ = n;
  content_->rebuild();
}

void RefreshRail::setExpanded(bool e) {
  if (e == expanded_) return;
  expanded_ = e;
  // The tween starts from the width of the moment, not from the constant. If the rail is collapsed
  // again halfway through expanding, at 88 + 192 × 0.5 = 184, it shrinks from 184 without a jump.
  const double from = width_, to = e ? kExpanded : kCollapsed;
  widthTween_.start(*this, 200, tk::Curve::easeOut, [this, from, to](double t) {
    width_ = from + (to - from) * t;
    setFixedWidth(width_);
  });
  // The content switches layout at once while the width still moves, and the rail's clip hides
  // what does not fit yet. The owner is told last, with expanded_ already updated, so a call back
  // with the same value ends at the guard above.
  content_->rebuild();
  if (onExpandedChanged_) onExpandedChanged_(e);
}

void RefreshRail::pick(Gtk::Widget& ctx, ShellDestination entry) {
  if (auto d = destinationOf(entry)) {
    if (onSelect_) onSelect_(*d);
  } else {
    shellOpenSide(ctx, entry, console_);
  }
}

// Builds the whole rail from the current state. The inputs are watched first, and the selection is
// recorded only after the last entry row has been made.
Gtk::Widget* RefreshRail::build(tk::Rebuild& ctx) {
  watchShellInputs(ctx, console_);
  const RefreshPalette& p = RefreshTheme::of(ctx);
  setLook({.fill = p.surface}, false);
  const bool collapsed = !expanded_;
  auto* col = tk::column(0);

  // Header: the toggle, and when expanded the logo and the theme toggle.
  auto* header = tk::row(0);
  const std::string toggleLabel = expanded_ ? "Collapse navigation" : "Expand navigation";
  header->pack_start(*refreshIconButton(p, {.icon = glyph::menu, .tooltip = toggleLabel,
                                            .onPressed = [this] { setExpanded(!expanded_); },
                                            .diameter = 48, .iconSize = 22, .key = "rail/toggle"}),
                     false, false);
  if (expanded_) {
    header->pack_start(*tk::gap(12, 0), false, false);
    header->pack_start(*shellLogo(48, p.isDark()), true, true);
    const auto* settings = HvSettingsScope::maybeOf(ctx);
    header->pack_start(*shellThemeToggle(p, settings ? &settings->service : nullptr), false, false);
  }
  col->pack_start(*header, false, false);
  col->pack_start(*tk::gap(0, 16), false, false);

  // Account.
  Callback account = [this] { console_.openAccount(); };
  if (expanded_) {
    col->pack_start(*accountRow(p, ctx, account), false, false);
  } else {
    col->pack_start(*shellDrawerRow(p, {.label = "Account", .icon = ShellIcon::user, .onTap = account,
                                        .compact = true, .key = "rail/account"}),
                    false, false);
  }
  col->pack_start(*tk::gap(0, 12), false, false);

  auto entryRow = [&](ShellDestination e) {
    // Collapsed rows are compact, so the same flag asks for the overhang that such a row can
    // paint.
    const Meta m = meta(ctx, p, e, alertCount_, collapsed);
    const auto dest = destinationOf(e);
    std::optional<bool> wasSelected;
    // Going from map to places, the map row gets wasSelected true with selected false and empties,
    // while the places row does the reverse and fills. On the first build nothing is recorded yet,
    // so no row animates.
    if (selectedBefore_) wasSelected = dest && *dest == *selectedBefore_;
    auto* row = shellDrawerRow(p, {.label = std::string(labelOf(e)), .icon = iconOf(e),
                                   .onTap = [this, e] { pick(*content_, e); },
                                   .selected = dest && *dest == console_.destination(),
                                   .wasSelected = wasSelected,
                                   .badge = m.badge, .compactBadge = m.overhang, .badgeText = m.text,
                                   .compact = collapsed,
                                   .key = "rail/" + std::string(nameOf(e))});
    row->set_margin_bottom(4);
    col->pack_start(*row, false, false);
  };
  using D = ShellDestination;
  for (auto e : {D::conditions, D::places, D::notifications, D::map, D::storm, D::alerts, D::lightning})
    if (shellOffered(ctx, e)) entryRow(e);
  if (shellOffered(ctx, D::reports)) {
    if (expanded_) {
      auto* eyebrow = refreshEyebrow(p, "Spotter Zone");
      eyebrow->set_margin_start(16);
      eyebrow->set_margin_top(16);
      eyebrow->set_margin_end(16);
      eyebrow->set_margin_bottom(6);
      col->pack_start(*eyebrow, false, false);
    } else {
      col->pack_start(*tk::gap(0, 12), false, false);
    }
    entryRow(D::reports);
  }
  col->pack_start(*tk::gap(0, 12), false, false);
  entryRow(D::settings);
  // This has to follow the settings row. Recorded any earlier, the rows made after it would
  // compare the new selection with itself and skip their change.
  selectedBefore_ = console_.destination();

  const auto trouble = feedTrouble(console_);
  if (expanded_) {
    for (const auto& line : trouble) col->pack_start(*troubleLine(p, line), false, false);
  } else if (!trouble.empty()) {
    // The collapsed rail has no room for text, so all the trouble lines share one dot: its tooltip
    // puts them on separate lines, its spoken label runs them together as sentences.
    auto* box = Gtk::make_managed<Surface>(dot(8, kRailTroubleDot, 8, 8));
    box->get_child()->set_halign(Gtk::ALIGN_CENTER);
    box->get_child()->set_valign(Gtk::ALIGN_CENTER);
    box->setMinSize(0, 44);
    hvTooltip(*box, joined(trouble, "\n"));
    tk::setSemantics(*box, {.key = "rail/trouble", .label = joined(trouble, ". ")});
    col->pack_start(*box, false, false);
  }

  auto* padded = Gtk::make_managed<Surface>(col);
  padded->setPadding(tk::Insets::symmetric(12, 16));
  return scroller(*padded, p);
}

// ---- Drawer ----

RefreshDrawer::RefreshDrawer(NavConsole& console, SelectFn onSelect, int alertCount, HvDrawerSide side,
                             Callback close, double sideInset, double topInset, double bottomInset)
    : Glib::ObjectBase("HvRefreshDrawer"), console_(console), onSelect_(std::move(onSelect)), alertCount_(alertCount), side_(side),
      close_(std::move(close)), sideInset_(sideInset), topInset_(topInset), bottomInset_(bottomInset) {
  // The side inset is added to the width and again to the padding of that side, so the rows keep
  // 304 - 24 = 280 whatever the inset.
  setFixedWidth(kWidth + sideInset_);
  setClipChild(true);
  set_vexpand(true);
  content_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& ctx) { return build(ctx); });
  add(*content_);
}

void RefreshDrawer::setAlertCount(int n) {
  alertCount_ = n;
  content_->rebuild();
}

void RefreshDrawer::pick(Gtk::Widget& ctx, ShellDestination entry) {
  if (auto d = destinationOf(entry)) {
    if (onSelect_) onSelect_(*d);  // the screen's callback closes the drawer
    return;
  }
  // Closing may destroy this drawer and the context, so everything needed afterwards is taken into
  // locals first. After close_ no member may be touched, which is also why this repeats the steps
  // of shellOpenSide without passing it the context.
  NavConsole& console = console_;
  HvShellScope* shell = HvShellScope::maybeOf(ctx);
  HvSpotterScope* spotter = HvSpotterScope::maybeOf(ctx);
  if (close_) close_();
  // The drawer may be gone now: open the entry with what was read before closing.
  switch (entry) {
    case ShellDestination::notifications:
      if (shell && shell->canOpen && shell->canOpen("/notifications")) {
        if (shell->pushNamed) shell->pushNamed("/notifications");
      } else if (!shell || !shell->openNotifications) {
        console.go(HvDestination::settings);
      } else {
        shell->openNotifications();
      }
      break;
    case ShellDestination::reports:
      if (spotter && spotter->openInbox) spotter->openInbox();
      break;
    default: {
      const auto section = sectionOf(entry);
      // An entry without a section of its own opens the storm center's main page.
      const std::string route = section ? routeOf(*section) : "/storm-center";
      if (shell && shell->pushNamed) shell->pushNamed(route);
    }
  }
}

Gtk::Widget* RefreshDrawer::build(tk::Rebuild& ctx) {
  watchShellInputs(ctx, console_);
  const RefreshPalette& p = RefreshTheme::of(ctx);
  const bool left = side_ == HvDrawerSide::left;
  // The side against the window's edge stays square and the free side is rounded by 32.
  setLook({.fill = p.surface, .corners = left ? Corners{0, 32, 32, 0} : Corners{32, 0, 0, 32}}, false);
  auto* col = tk::column(0);
  // The gap goes in before each widget, so the first one has to skip it to sit at the top.
  auto add = [&](Gtk::Widget* w, bool first = false) {
    if (!first) col->pack_start(*tk::gap(0, 4), false, false);
    col->pack_start(*w, false, false);
  };
  auto* logo = shellLogo(72, p.isDark());
  logo->set_margin_start(16);
  logo->set_margin_end(16);
  logo->set_margin_bottom(24);
  add(logo, true);
  auto entryRow = [&](ShellDestination e) {
    // Drawer rows always use the full layout, so the count comes as a badge widget and no overhang
    // is passed on.
    const Meta m = meta(ctx, p, e, alertCount_, false);
    const auto dest = destinationOf(e);
    return shellDrawerRow(p, {.label = std::string(labelOf(e)), .icon = iconOf(e),
                              .onTap = [this, e] { pick(*content_, e); },
                              .selected = dest && *dest == console_.destination(),
                              .badge = m.badge, .badgeText = m.text, .compact = false,
                              .key = "drawer/" + std::string(nameOf(e))});
  };
  using D = ShellDestination;
  // Every destination is reached from here on a narrow window, the alerts and lightning too: no
  // other control of the narrow layouts leads to them.
  for (auto e : {D::conditions, D::places, D::notifications, D::map, D::alerts, D::lightning})
    if (shellOffered(ctx, e)) add(entryRow(e));
  // The heading is itself a button for the storm center. The sections below are checked one by
  // one, so they can be listed even when the heading is not.
  if (shellOffered(ctx, D::storm)) {
    auto* eyebrow = refreshEyebrow(p, "Storm Center");
    eyebrow->set_valign(Gtk::ALIGN_CENTER);
    auto* heading = Gtk::make_managed<Surface>(eyebrow);
    heading->setPadding(tk::Insets::symmetric(16, 0));
    heading->setMinSize(0, 44);
    heading->setLook({.corners = Corners::all(22), .hoverTint = p.onSurface.withOpacity(0.06),
                      .splash = p.onSurface.withOpacity(0.12)});
    heading->setOnTap([this] { pick(*content_, D::storm); });
    heading->set_margin_top(12);
    tk::setSemantics(*heading, {.key = "drawer/storm", .label = "Storm Center", .role = tk::Role::headingButton});
    add(heading);
  }
  for (auto e : {D::hvasa, D::spc, D::hurricane, D::winter, D::lsr})
    if (shellOffered(ctx, e)) add(entryRow(e));
  if (shellOffered(ctx, D::reports)) {
    auto* eyebrow = refreshEyebrow(p, "Spotter Zone");
    tk::setSemantics(*eyebrow, {.label = "Spotter Zone", .role = tk::Role::heading});
    eyebrow->set_margin_start(16);
    eyebrow->set_margin_top(20);
    eyebrow->set_margin_end(16);
    eyebrow->set_margin_bottom(6);
    add(eyebrow);
    add(entryRow(D::reports));
  }
  col->pack_start(*tk::gap(0, 4), false, false);
  col->pack_start(*tk::gap(0, 0), true, true);  // pushes settings to the bottom when there is room
  col->pack_start(*entryRow(D::settings), false, false);
  // The bottom inset is part of the scrolled content, since the padding below leaves its bottom at
  // 0. Scrolled to the end, the settings row then stands 32 clear of the inset.
  col->pack_start(*tk::gap(0, int(bottomInset_ + 32)), false, false);

  auto* padded = Gtk::make_managed<Surface>(col);
  const double edge = 12 + sideInset_;
  // The top keeps at least 48: an inset of 20 gives max(48, 36) = 48, an inset of 40 gives 56.
  padded->setPadding({left ? edge : 12, std::max(48.0, topInset_ + 16), left ? 12 : edge, 0});
  auto* sw = scroller(*padded, p);
  tk::setSemantics(*sw, {.key = "drawer/scroll", .label = "Main navigation", .role = tk::Role::scrollArea});
  return sw;
}

}  // namespace hv
