#include "app/models/icon_glyphs.h"
#include "app/widgets/screen_frame.h"
#include "app/widgets/shell_root.h"

#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/scope.h"

namespace hv {

void HvDestinationHistory::go(HvDestination d) {
  if (history_.go(d)) changes().notify();
}

bool HvDestinationHistory::goBack() {
  if (!history_.back()) return false;
  changes().notify();
  return true;
}

HvShellRoot::HvShellRoot(HvLookInputs look, NavConsole& console, ShellScopes scopes, ScreenBuilder screens)
    : HvThemeHost(look, [this](tk::Rebuild& ctx, const HvPalette&) { return buildFrame(ctx); }),
      console_(console), scopes_(std::move(scopes)), screens_(std::move(screens)) {
  if (scopes_.shell) tk::provide(*this, scopes_.shell);
  if (scopes_.auth) tk::provide(*this, scopes_.auth);
  if (scopes_.spotter) tk::provide(*this, scopes_.spotter);
  if (scopes_.settings) tk::provide(*this, scopes_.settings);
  if (scopes_.chase) tk::provide(*this, scopes_.chase);
  body_ = std::make_unique<tk::Rebuild>([this](tk::Rebuild& c) { return buildBody(c); });
  body_->set_hexpand(true);
  navigator_ = std::make_unique<tk::Navigator>(nullptr);
  pagesWatch_ = navigator_->changes().listen([this] { guardPages(); });
  // A screen is made again when the destination changes, not on every notify of the console:
  // the map keeps its camera and sheets while the console ticks.
  destinationWatch_ = console_.changes().listen([this] {
    const HvDestination d = console_.destination();
    if (built_ == d) return;
    // Each screen has a rail of its own, which starts collapsed; the shell keeps one for all.
    if (rail_) rail_->startCollapsed();
    dropScreen();
    body_->rebuild();
  });
}

HvShellRoot::~HvShellRoot() {
  destinationWatch_.reset();
  themeWatch_.reset();
  // The screen goes while the shell above it still stands.
  dropScreen();
  if (body_ && body_->get_parent()) static_cast<Gtk::Container*>(body_->get_parent())->remove(*body_);
  body_.reset();
  pagesWatch_.reset();
  pageGuards_.clear();
  if (navigator_ && navigator_->get_parent()) static_cast<Gtk::Container*>(navigator_->get_parent())->remove(*navigator_);
  navigator_.reset();
}

void HvShellRoot::guardPages() {
  // The back action closes the top page before anything under it: one guard per pushed page.
  const std::size_t pushed = navigator_->depth() > 0 ? navigator_->depth() - 1 : 0;
  // A replaced top page takes its guard with it: the new page gets its own.
  if (!pageGuards_.empty() && pageGuards_.size() == pushed && guardedTop_ != navigator_->top()) pageGuards_.pop_back();
  while (pageGuards_.size() > pushed) pageGuards_.pop_back();
  while (pageGuards_.size() < pushed) {
    pageGuards_.push_back(std::make_unique<ShellBackGuard>(*navigator_->top(), true, kPageBackLayer,
                                                           [this] { navigator_->pop(); }));
  }
  guardedTop_ = navigator_->top();
}

void HvShellRoot::dropScreen() {
  // Destroyed, not only taken out: a screen still referenced elsewhere (an accessible, a
  // pending source) must not live on listening to the services.
  if (screen_) gtk_widget_destroy(GTK_WIDGET(screen_->gobj()));
  screen_ = nullptr;
}

Gtk::Widget* HvShellRoot::buildBody(tk::Rebuild& c) {
  const HvDestination d = console_.destination();
  built_ = d;
  themeWatch_.reset();
  // The map screen follows the look itself; the other screens are built again.
  if (d != HvDestination::radarMap) {
    if (auto* t = RefreshTheme::scopeOf(c)) themeWatch_ = t->changed.listen([this] {
      dropScreen();
      body_->rebuild();
    });
  }
  screen_ = screens_(c, d);
  auto* holder = Gtk::make_managed<Gtk::Box>();
  if (screen_) holder->pack_start(*screen_, true, true);
  return holder;
}

void HvShellRoot::on_size_allocate(Gtk::Allocation& a) {
  HvThemeHost::on_size_allocate(a);
  // The measure every screen in it reads too (screenArea): its own size.
  const bool wide = screenIsWide(*this, a.get_width(), a.get_height());
  if (wide == wide_ || widthPending_) return;
  // Not while GTK lays the window out: the frame changes just after.
  widthPending_ = tk::idle([this] {
    HvShellRoot* self = this;
    self->widthPending_.reset();
    self->setWide(screenIsWide(*self, 0, 0));
  });
}

void HvShellRoot::setWide(bool wide) {
  if (wide == wide_) return;
  wide_ = wide;
  if (frameBuild_) frameBuild_->rebuild();
}

void HvShellRoot::setAlertCount(int n) {
  alertCount = n;
  if (rail_) rail_->setAlertCount(n);
  alertCountChanged_.notify(n);
}

Gtk::Widget* HvShellRoot::buildFrame(tk::Rebuild& ctx) {
  frameBuild_ = &ctx;
  // The body: the current destination's screen, moved over from the previous frame.
  if (auto* parent = body_->get_parent()) static_cast<Gtk::Container*>(parent)->remove(*body_);
  auto* body = body_.get();
  auto* row = tk::row(0);
  rail_ = nullptr;
  if (wide_) {
    rail_ = Gtk::make_managed<HvRail>(console_, [this](HvDestination d) { console_.go(d); }, alertCount);
    row->pack_start(*rail_, false, false);
  }
  row->pack_start(*body, true, true);
  frame_ = Gtk::make_managed<HvScreenFrame>(*row);
  auto drawer = [this](std::function<void()> close) -> Gtk::Widget* {
    auto* d = Gtk::make_managed<HvDrawer>(
        console_,
        [this, close](HvDestination d) {
          close();
          console_.go(d);
        },
        alertCount, close);
    d->followAlertCount(alertCountChanged_);
    return d;
  };
  frame_->setStartDrawer(startDrawer(ctx, drawer));
  frame_->setEndDrawer(endDrawer(ctx, drawer));
  // Every screen carries its own way to the drawer on a narrow window (the map its floating
  // button, the others a menu button in their headers), so nothing floats over their titles.
  // Pages are pushed over the whole frame, rail included; the navigator outlives frames, so a
  // change of look or width keeps the pages open.
  if (auto* parent = navigator_->get_parent()) static_cast<Gtk::Container*>(parent)->remove(*navigator_);
  navigator_->setRoot(frame_);
  // The app frame's background: the classic scaffold colour or the refreshed surface.
  auto* background = Gtk::make_managed<tk::Surface>(navigator_.get());
  // The frame and everything in it take the classic look's toolkit theme (tooltips, scroll bars,
  // selection); refreshed screens lay their own screen theme over it.
  auto* themed = Gtk::make_managed<HvThemeScope>(*background);
  auto paint = [background, &ctx] {
    background->setLook(
        {.fill = RefreshTheme::classicOf(ctx) ? HvThemeScope::of(*background).scaffoldBackground
                                              : RefreshTheme::of(ctx).surface},
        false);
  };
  paint();
  if (auto* t = RefreshTheme::scopeOf(ctx)) background->follow(t->changed, paint);
  back_ = Gtk::make_managed<ShellBackHost>(
      *themed, [this] { return console_.destination() == HvDestination::radarMap && !console_.canGoBack(); },
      [this] { console_.goBack(); });
  return back_;
}

}  // namespace hv
