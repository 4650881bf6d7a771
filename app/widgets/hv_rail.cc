/*
 * Draws the main navigation as a side rail and as a drawer, each in a classic and a refreshed
 * look. Both wrap a Rebuild whose builder picks the look and resets the pointers to the parts of
 * the other one; setters use those pointers to see which look is live. The classic rail keeps its
 * width, label opacity and heading fold as members, which tweens change and buildClassic() applies
 * to new widgets, so a rebuild in mid-motion does not jump. Taps go out through onSelect_ or to
 * the console.
 */
#include "app/widgets/hv_rail.h"

#include <gtkmm/scrolledwindow.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/screen_theme.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/runtime/handles.h"
#include "app/widgets/shell_chrome.h"

namespace hv {

using tk::Corners;
using tk::Surface;

namespace {
constexpr Color kTroubleDot{0xFFE79C3C};

// The copy into a std::string is needed because g_utf8_strup with length -1 reads up to a
// terminating zero, which a string_view need not have. It works on whole UTF-8 characters, not on
// bytes.
std::string upper(std::string_view s) {
  return tk::adoptString(g_utf8_strup(std::string(s).c_str(), -1));
}

tk::TextStyle plex(double size, int weight, Color c, double spacing = 0) {
  TextStyle s;
  s.families = kPlexSans;
  s.size = size;
  s.weight = weight;
  s.color = c;
  s.letterSpacing = spacing;
  return s;
}

// One pixel is the requested size; the horizontal expansion stretches it, so in a column it
// becomes a rule across the full width.
tk::Painted* line(Color c) {
  auto* l = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [c](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, {}, c);
  });
  l->set_hexpand(true);
  return l;
}

tk::Painted* troubleDot() {
  return Gtk::make_managed<tk::Painted>(tk::Size{5, 5}, [](cairo_t* cr, double w, double h) {
    cairo_new_path(cr);
    cairo_arc(cr, w / 2, h / 2, 2.5, 0, 2 * G_PI);
    tk::setColor(cr, kTroubleDot);
    cairo_fill(cr);
  });
}

// A classic row: 2 px marker at the left, the selected fill and the hover tint.
Surface* classicRow(Gtk::Widget* content, bool selected, Color fill, Callback onTap) {
  auto* r = tk::row(0);
  // The marker takes its 2 px in unselected rows too and merely paints nothing, so selecting a row
  // does not shift its content.
  auto* marker = Gtk::make_managed<tk::Painted>(tk::Size{2, 1}, [selected](cairo_t* cr, double w, double h) {
    if (selected) tk::fillRounded(cr, 0, 0, w, h, {}, HvColors::accent());
  });
  r->pack_start(*marker, false, false);
  r->pack_start(*content, true, true);
  auto* row = Gtk::make_managed<Surface>(r);
  row->setLook({.fill = selected ? fill : tk::kTransparent, .hoverTint = HvColors::text().withOpacity(0.06)});
  row->setOnTap(std::move(onTap));
  return row;
}

// A null scope counts as signed out. When signed in, the email wins and signedInNoEmail stands in
// if there is none; the rail and the drawer pass different wording for both fallbacks.
std::string accountLabel(const HvAuthScope* auth, const char* signedInNoEmail, const char* signedOut) {
  if (auth && auth->service.signedIn()) return auth->service.email().value_or(signedInNoEmail);
  return signedOut;
}
}  // namespace

// ---- HvRail ----

HvRail::HvRail(NavConsole& console, SelectFn onSelect, int alertCount)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), console_(console), onSelect_(std::move(onSelect)), alertCount_(alertCount) {
  set_vexpand(true);
  set_hexpand(false);
  // The builder runs again when something it watches changes, so switching the look replaces the
  // content while this box, its count and its expanded state stay.
  look_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& ctx) { return build(ctx); });
  pack_start(*look_, true, true);
}

// At most one of the two pointers is set after a build. The refreshed rail takes the number in
// place, whereas the classic one is rebuilt, because the count widget does not exist at zero.
void HvRail::setAlertCount(int n) {
  if (n == alertCount_) return;
  alertCount_ = n;
  if (refreshed_) refreshed_->setAlertCount(n);
  if (classicContent_) classicContent_->rebuild();
}

void HvRail::setExpanded(bool e) {
  if (e == expanded_) return;
  expanded_ = e;
  // Starting from the current width, not from the resting one, lets a second toggle turn the
  // motion round where it stands.
  const double from = width_, to = e ? kExpanded : kCollapsed;
  // The content takes the expanded width before it opens and gives it back once it has closed.
  if (e) fitContentToWidth();
  widthTween_.start(*this, 200, tk::Curve::easeOut, [this, from, to](double t) {
    width_ = from + (to - from) * t;
    if (classicFrame_) classicFrame_->setFixedWidth(width_);
    if (t >= 1) fitContentToWidth();
  });
  // The refreshed look has no labels or headings here to fade. If the classic look returns later,
  // buildClassic() sets both values from expanded_, as neither tween is running then.
  if (!classicContent_) return;
  const double target = e ? 1 : 0;
  // As with the width, the current values are the starting points: reversed at opacity 0.4 toward
  // 1, the label stands at 0.4 + 0.6 * 0.5 = 0.7 when t is 0.5.
  const double labelFrom = labelOpacity_, foldFrom = headingFold_;
  labelTween_.start(*this, 180, tk::Curve::easeOut, [this, labelFrom, target](double t) {
    labelOpacity_ = labelFrom + (target - labelFrom) * t;
    applyFades();
  });
  foldTween_.start(*this, 200, tk::Curve::easeOut, [this, foldFrom, target](double t) {
    headingFold_ = foldFrom + (target - foldFrom) * t;
    applyFades();
    // Tooltips follow whether labels show: settle them once the motion is over.
    if (t >= 1 && classicContent_) classicContent_->rebuild();
  });
}

void HvRail::startCollapsed() {
  // The width is tested as well because a closing rail already has expanded_ false while it is
  // still wider than kCollapsed.
  if (!expanded_ && !refreshedExpanded_ && width_ <= kCollapsed) return;
  // The tweens stop before the values are set; one still running would overwrite them at its next
  // step.
  widthTween_.stop();
  labelTween_.stop();
  foldTween_.stop();
  expanded_ = refreshedExpanded_ = false;
  width_ = kCollapsed;
  labelOpacity_ = headingFold_ = 0;
  // Rebuilds from the outer level, so both looks pick up the collapsed state: the refreshed rail
  // gets refreshedExpanded_ in its constructor, the classic frame gets width_.
  look_->rebuild();
}

void HvRail::fitContentToWidth() {
  // Laid out at the expanded width while it moves, so nothing reflows; at rest collapsed, as wide
  // as the rail: rows laid out wider would take the clicks meant for the screen beside the rail
  // and tell screen readers they reach into it.
  const bool atRest = !expanded_ && width_ <= kCollapsed;
  // A count beside its faded label would keep the row wider than the collapsed rail.
  for (auto* c : counts_) c->set_visible(!atRest);
  if (classicContent_) classicContent_->set_size_request(atRest ? kCollapsed : kExpanded, -1);
}

// Brings the current opacity and fold to the widgets of the latest classic build. It runs at each
// tween step and at the end of buildClassic(), whose new widgets know nothing of a motion under
// way.
void HvRail::applyFades() {
  for (auto* w : fadingLabels_) w->set_opacity(labelOpacity_);
  for (auto* h : headings_) {
    h->set_opacity(std::min(labelOpacity_, 1.0));
    // Fully open, the fixed height is lifted so the heading can follow its own text size again.
    if (headingFold_ >= 1) {
      h->setFixedHeight(std::nullopt);
    } else {
      int min = 0, nat = 0;
      h->get_child()->get_preferred_height(min, nat);
      // The 12 and 6 repeat the heading's top and bottom padding from buildClassic() and must
      // change with it. With a text 20 high and a fold of 0.5 the height is (20 + 18) * 0.5 = 19.
      h->setFixedHeight((nat + 12 + 6) * headingFold_);
    }
  }
}

Gtk::Widget* HvRail::build(tk::Rebuild& ctx) {
  if (auto* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
  // Cleared before either branch, so that setters do not reach into the look being replaced and
  // can tell from null which one is live.
  classicFrame_ = nullptr;
  classicContent_ = nullptr;
  refreshed_ = nullptr;
  if (shellRefreshed(ctx)) {
    // The refreshed rail reports its expanded state back through the callback; keeping it here
    // lets it survive the next rebuild, which creates a new RefreshRail.
    refreshed_ = Gtk::make_managed<RefreshRail>(console_, onSelect_, alertCount_, refreshedExpanded_,
                                                [this](bool e) { refreshedExpanded_ = e; });
    return Gtk::make_managed<RefreshScreenTheme>(*refreshed_);
  }
  // The content is laid out at the full expanded width, anchored left and clipped, so nothing
  // reflows while the width animates.
  classicContent_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& c) { return buildClassic(c); });
  fitContentToWidth();
  // buildClassic() returns an empty box until both the content and this frame are known, so the
  // two members have to be set before the content is built for real.
  classicFrame_ = Gtk::make_managed<Surface>(classicContent_);
  classicFrame_->setFixedWidth(width_);
  classicFrame_->setKeepChildWidth(true);
  classicFrame_->setClipChild(true);
  classicFrame_->set_vexpand(true);
  // Painted over the children, in the last pixel at the right: for a width of 200 it covers 199 to
  // 200. As a child it would take part in the layout that the clipping shifts.
  classicFrame_->setPaintOver([](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, w - 1, 0, 1, h, {}, HvColors::neutral900());
  });
  return classicFrame_;
}

Gtk::Widget* HvRail::buildClassic(tk::Rebuild& ctx) {
  // A look change also reaches the content that the rail is replacing: it has no frame left, and
  // its rows must not take the place of the new content's in the fade lists.
  if (&ctx != classicContent_ || !classicFrame_) return Gtk::make_managed<Gtk::Box>();
  watchShellInputs(ctx, console_);
  classicFrame_->setLook({.fill = HvColors::railFill()}, false);
  const bool collapsed = !expanded_;
  // The lists hold plain pointers to the previous build's widgets and must be emptied before rows
  // are added, or the fades would work on rows that are gone.
  fadingLabels_.clear();
  headings_.clear();
  counts_.clear();
  // A rebuild can fall into a running motion, for instance when the alert count changes. The
  // half-way value is then kept; at rest it is derived from expanded_.
  if (!labelTween_.running()) labelOpacity_ = collapsed ? 0 : 1;
  if (!foldTween_.running()) headingFold_ = collapsed ? 0 : 1;
  auto* col = tk::column(0);

  // Makes one row for the toggle, a destination or the account. It also registers the row's text
  // and count in the fade lists, so a row built another way would keep its label visible in a
  // collapsed rail.
  auto railRow = [&](unsigned icon, const std::string& label, bool selected, Callback tap, const std::string& count,
                     int height, const std::string& key) {
    const Color ink = selected ? HvColors::accent200() : HvColors::neutral400();
    auto* r = tk::row(0);
    r->pack_start(*tk::gap(17, 0), false, false);
    auto* ic = Gtk::make_managed<tk::IconGlyph>(icon, 19, ink);
    ic->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*ic, false, false);
    r->pack_start(*tk::gap(14, 0), false, false);
    auto* text = tk::row(8);
    text->set_valign(Gtk::ALIGN_CENTER);
    text->pack_start(*Gtk::make_managed<tk::Text>(label, HvText::control().withColor(ink),
                                                  tk::TextOptions{.ellipsize = true}),
                     false, false);
    if (!count.empty()) {
      auto* c = Gtk::make_managed<tk::Text>(count, plex(14, 400, HvColors::neutral600()), tk::TextOptions{.shrink = true});
      c->set_no_show_all(true);  // shown with the labels, not by the content's show_all
      counts_.push_back(c);
      text->pack_start(*c, false, false);
    }
    fadingLabels_.push_back(text);
    r->pack_start(*text, true, true);
    auto* row = classicRow(r, selected, HvColors::accentRow(), std::move(tap));
    row->setFixedHeight(height);
    // The label is faded out when collapsed, so the tooltip takes its place. This is decided at
    // build time, which is why the fold tween rebuilds the content when it ends.
    if (collapsed) hvTooltip(*row, label);
    // The count is joined to the spoken label, as in "Alerts, 3", since it is otherwise a separate
    // text that can be hidden.
    tk::Semantics s{.key = key, .label = count.empty() ? label : label + ", " + count, .role = tk::Role::button};
    s.selected = selected;
    tk::setSemantics(*row, s);
    return row;
  };

  col->pack_start(*railRow(glyph::menu, "Navigation", false, [this] { setExpanded(!expanded_); }, "", 46, "rail/toggle"),
                  false, false);
  auto* list = tk::column(0);
  for (auto g : kHvNavGroups) {
    if (g == HvNavGroup::yours) list->pack_start(*line(HvColors::neutral900()), false, false);
    auto* heading = Gtk::make_managed<tk::Text>(upper(labelOf(g)), plex(14, 600, HvColors::neutral600(), 1.1),
                                                tk::TextOptions{.shrink = true});
    heading->set_valign(Gtk::ALIGN_START);
    // The heading sits in a clipping surface because the fold sets that surface's height below
    // what the text needs; without the clip the text would spill over the rows beneath.
    auto* fold = Gtk::make_managed<Surface>(heading);
    fold->setPadding({19, 12, 0, 6});
    fold->setClipChild(true);
    headings_.push_back(fold);
    list->pack_start(*fold, false, false);
    for (auto d : destinationsOf(g)) {
      // Zero gives an empty string, which railRow() takes as no count widget and no addition to
      // the label.
      const std::string count = d == HvDestination::alerts && alertCount_ >= 1 ? std::to_string(alertCount_) : "";
      list->pack_start(*railRow(iconOf(d), std::string(labelOf(d)), d == console_.destination(),
                                [this, d] { if (onSelect_) onSelect_(d); }, count, 42,
                                "rail/" + std::string(nameOf(d))),
                       false, false);
    }
  }
  auto* sw = Gtk::make_managed<NavScroller>(HvColors::railFill(), HvColors::neutral500());
  // With no horizontal scrolling the list has to fit the width given to it; just the height may
  // exceed the window.
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sw->add(*list);
  col->pack_start(*sw, true, true);

  const auto trouble = feedTrouble(console_);
  if (!trouble.empty()) {
    auto* r = tk::row(10);
    r->pack_start(*tk::gap(24, 0), false, false);
    auto* d = troubleDot();
    d->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*d, false, false);
    // The rail has room for one line, so it shows the first trouble alone. The tooltip of the
    // collapsed rail carries the whole list.
    auto* t = Gtk::make_managed<tk::Text>(trouble.front(), plex(14, 400, HvColors::neutral500()),
                                          tk::TextOptions{.shrink = true});
    // Registered by hand, as this box is not made by railRow(); the dot is left out and stays
    // visible when collapsed.
    fadingLabels_.push_back(t);
    r->pack_start(*t, true, true);
    auto* box = Gtk::make_managed<Surface>(r);
    box->setMinSize(0, 36);
    std::string all;
    // The separator goes before each line but the first: "a" and "b" give "a", a line break, "b",
    // with none at either end.
    for (const auto& l : trouble) all += (all.empty() ? "" : "\n") + l;
    if (collapsed) hvTooltip(*box, all);
    tk::setSemantics(*box, {.key = "rail/trouble", .label = trouble.front()});
    col->pack_start(*box, false, false);
  }

  col->pack_start(*line(HvColors::neutral900()), false, false);
  const auto* auth = HvAuthScope::maybeOf(ctx);
  col->pack_start(*railRow(glyph::userCircle, accountLabel(auth, "Account", "Sign in"), false, [this] { console_.openAccount(); },
                           "", 48, "rail/account"),
                  false, false);

  // New widgets start opaque and at full height, so the current fade state is put on them before
  // they are handed over; the fit then hides the counts if the rail rests collapsed.
  applyFades();
  fitContentToWidth();
  return col;
}

// ---- HvDrawer ----

Gtk::Widget* hvThemeToggle(const Gtk::Widget& ctx) {
  const auto* settings = HvSettingsScope::maybeOf(ctx);
  // Without settings there is nothing to switch. An empty gap instead of null lets the caller pack
  // the result without a check.
  if (!settings) return tk::gap(0, 0);
  // Icon, label and action all derive from this one value, taken at build time, and name the theme
  // the tap leads to: a dark theme shows the sun and switches to light.
  const bool dark = HvColors::current->isDark();
  const std::string label = std::string("Switch to the ") + (dark ? "light" : "dark") + " theme";
  auto* ic = Gtk::make_managed<tk::IconGlyph>(dark ? glyph::sun : glyph::moon, 20, HvColors::neutral400());
  ic->set_halign(Gtk::ALIGN_CENTER);
  ic->set_valign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<Surface>(ic);
  // A radius of 22 is half of the 44 by 44 size set below, which makes the hover tint a circle.
  b->setLook({.corners = Corners::all(22), .hoverTint = HvColors::text().withOpacity(0.06)});
  b->setFixedWidth(44);
  b->setFixedHeight(44);
  b->set_valign(Gtk::ALIGN_CENTER);
  b->setOnTap([&s = settings->service, dark] { s.setThemeChoice(dark ? HvThemeChoice::light : HvThemeChoice::dark); });
  hvTooltip(*b, label);
  tk::setSemantics(*b, {.key = "drawer/theme-toggle", .label = label, .role = tk::Role::button});
  return b;
}

HvDrawer::HvDrawer(NavConsole& console, SelectFn onSelect, int alertCount, Callback close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), console_(console), onSelect_(std::move(onSelect)),
      alertCount_(alertCount), close_(std::move(close)) {
  set_vexpand(true);
  content_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& ctx) { return build(ctx); });
  pack_start(*content_, true, true);
  // The back action closes an open drawer first (layer 30), in both looks.
  guard_ = std::make_unique<ShellBackGuard>(*this, true, 30, [this] { if (close_) close_(); });
}

// Defined where ShellBackGuard is a complete type, which the unique_ptr in guard_ needs to delete
// it.
HvDrawer::~HvDrawer() = default;

void HvDrawer::setAlertCount(int n) {
  if (n == alertCount_) return;
  alertCount_ = n;
  // The refreshed drawer updates in place; the classic one has no handle to its count and rebuilds
  // its content.
  if (refreshed_) refreshed_->setAlertCount(n);
  else content_->rebuild();
}

void HvDrawer::followAlertCount(tk::NotifierOf<int>& counts) {
  // Repeated numbers are harmless: setAlertCount() returns early when the value is unchanged, so
  // they cause no rebuild.
  countSub_ = counts.listen([this](int n) { setAlertCount(n); });
}

Gtk::Widget* HvDrawer::build(tk::Rebuild& ctx) {
  if (auto* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
  refreshed_ = nullptr;
  if (shellRefreshed(ctx)) {
    const HvShellScope* shell = HvShellScope::maybeOf(ctx);
    // Without a shell scope the drawer is taken to be on the left. The close action is handed on,
    // as the refreshed drawer closes itself.
    refreshed_ = Gtk::make_managed<RefreshDrawer>(console_, onSelect_, alertCount_,
                                                  shell ? shell->drawerSide : HvDrawerSide::left, close_);
    return refreshed_;
  }
  watchShellInputs(ctx, console_);
  const auto* auth = HvAuthScope::maybeOf(ctx);
  const bool signedIn = auth && auth->service.signedIn();
  auto* col = tk::column(0);

  // Header: logo and theme toggle, then the account lines; tapping it opens the account.
  auto* header = tk::column(10);
  auto* top = tk::row(0);
  auto* logo = shellLogoOfWidth(128, HvColors::current->isDark());
  tk::setKey(*logo, "drawer/logo");
  top->pack_start(*logo, false, false);
  // An empty gap that expands takes the spare width and pushes the theme toggle to the far edge.
  top->pack_start(*tk::gap(0, 0), true, true);
  top->pack_start(*hvThemeToggle(ctx), false, false);
  header->pack_start(*top, false, false);
  auto* acct = tk::row(10);
  auto* person = Gtk::make_managed<tk::IconGlyph>(glyph::userCircle, 18, signedIn ? HvColors::accent300() : HvColors::neutral500());
  person->set_valign(Gtk::ALIGN_CENTER);
  acct->pack_start(*person, false, false);
  auto* lines = tk::column(2);
  TextStyle first = HvText::rowTitle().withColor(HvColors::neutral300());
  lines->pack_start(*Gtk::make_managed<tk::Text>(accountLabel(auth, "Signed in", "Not signed in"), first,
                                                 tk::TextOptions{.ellipsize = true}),
                    false, false);
  lines->pack_start(*Gtk::make_managed<tk::Text>(signedIn ? "Account and spotter profile" : "Sign in to keep your places",
                                                 plex(14, 400, HvColors::neutral500()), tk::TextOptions{.ellipsize = true}),
                    false, false);
  acct->pack_start(*lines, true, true);
  auto* caret = Gtk::make_managed<tk::IconGlyph>(glyph::caretRight, 12, HvColors::neutral600());
  caret->set_valign(Gtk::ALIGN_CENTER);
  acct->pack_start(*caret, false, false);
  header->pack_start(*acct, false, false);
  auto* headerBox = Gtk::make_managed<Surface>(header);
  headerBox->setPadding({20, 24, 16, 16});
  headerBox->setLook({.hoverTint = HvColors::text().withOpacity(0.06)});
  headerBox->setOnTap([this] {
    // close_ may destroy the drawer and this lambda with it, so the console is taken as a local
    // reference first and no member is touched after the call.
    auto& console = console_;
    if (close_) close_();
    console.openAccount();
  });
  tk::setSemantics(*headerBox, {.key = "drawer/account", .label = accountLabel(auth, "Signed in", "Not signed in"),
                                .role = tk::Role::button});
  col->pack_start(*headerBox, false, false);
  col->pack_start(*line(HvColors::neutral900()), false, false);

  auto* list = tk::column(0);
  bool firstGroup = true;
  for (auto g : kHvNavGroups) {
    auto* heading = Gtk::make_managed<tk::Text>(upper(labelOf(g)), plex(14, 600, HvColors::neutral600(), 1.1));
    heading->set_margin_start(20);
    // The first heading needs less space because it follows the rule under the header; later ones
    // are set off from the rows above by 18.
    heading->set_margin_top(firstGroup ? 8 : 18);
    heading->set_margin_bottom(6);
    list->pack_start(*heading, false, false);
    firstGroup = false;
    for (auto d : destinationsOf(g)) {
      const bool selected = d == console_.destination();
      const Color ink = selected ? HvColors::accent200() : HvColors::neutral400();
      auto* r = tk::row(14);
      r->pack_start(*tk::gap(16, 0), false, false);
      auto* ic = Gtk::make_managed<tk::IconGlyph>(iconOf(d), 17, ink);
      ic->set_valign(Gtk::ALIGN_CENTER);
      r->pack_start(*ic, false, false);
      TextStyle label = HvText::rowTitle().withColor(selected ? HvColors::accent200() : HvColors::neutral300());
      auto* t = Gtk::make_managed<tk::Text>(std::string(labelOf(d)), label);
      t->set_valign(Gtk::ALIGN_CENTER);
      r->pack_start(*t, false, false);
      const std::string count = d == HvDestination::alerts && alertCount_ > 0 ? std::to_string(alertCount_) : "";
      if (!count.empty()) {
        auto* c = Gtk::make_managed<tk::Text>(count, plex(14, 400, HvColors::neutral600()));
        c->set_valign(Gtk::ALIGN_CENTER);
        r->pack_start(*c, false, false);
      }
      // Unlike the header, a destination row does not call close_; closing the drawer after a
      // choice is left to the receiver of onSelect_.
      auto* row = classicRow(r, selected, HvColors::accentRowSoft(), [this, d] { if (onSelect_) onSelect_(d); });
      // A minimum, where the rail fixes its row heights: the drawer does not animate, so a larger
      // text may make its row taller.
      row->setMinSize(0, 44);
      tk::Semantics s{.key = "drawer/" + std::string(nameOf(d)),
                      .label = count.empty() ? std::string(labelOf(d)) : std::string(labelOf(d)) + ", " + count,
                      .role = tk::Role::button};
      s.selected = selected;
      tk::setSemantics(*row, s);
      list->pack_start(*row, false, false);
    }
  }
  auto* sw = Gtk::make_managed<NavScroller>(HvColors::surface(), HvColors::neutral500());
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sw->add(*list);
  col->pack_start(*sw, true, true);

  const auto trouble = feedTrouble(console_);
  if (!trouble.empty()) {
    col->pack_start(*line(HvColors::neutral900()), false, false);
    auto* block = tk::column(6);
    // Every trouble line gets its own wrapping row here, while the rail shows the first and keeps
    // the rest for its tooltip.
    for (const auto& l : trouble) {
      auto* r = tk::row(10);
      auto* d = troubleDot();
      d->set_valign(Gtk::ALIGN_CENTER);
      r->pack_start(*d, false, false);
      r->pack_start(*Gtk::make_managed<tk::Text>(l, plex(14, 400, HvColors::neutral500()), tk::TextOptions{.wrap = true}),
                    true, true);
      block->pack_start(*r, false, false);
    }
    auto* blockBox = Gtk::make_managed<Surface>(block);
    blockBox->setPadding(tk::Insets::symmetric(20, 12));
    col->pack_start(*blockBox, false, false);
  }

  auto* drawer = Gtk::make_managed<Surface>(col);
  drawer->setLook({.fill = HvColors::surface()}, false);
  // The fixed width goes on the outermost surface, so long labels and trouble lines are cut or
  // wrapped inside it.
  drawer->setFixedWidth(kClassicWidth);
  drawer->set_vexpand(true);
  return drawer;
}

}  // namespace hv
