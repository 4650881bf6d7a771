#include "app/refresh/refresh_sheet.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/adaptors/track_obj.h>

#include "app/refresh/screen_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/runtime/abandoned.h"
#include "toolkit/runtime/finalized.h"
#include "toolkit/runtime/log.h"

namespace hv {

void followHostHeight(tk::OverlayHost& host, Gtk::ScrolledWindow& scroller, int reserve) {
  auto cap = [&scroller, reserve](int height) {
    const int h = std::max(1, height - reserve);
    if (scroller.get_max_content_height() != h) scroller.set_max_content_height(h);
  };
  cap(host.get_allocated_height());
  // After the host's layout, not inside it: the new cap lays the sheet out again.
  host.signal_size_allocate().connect(sigc::track_obj(
      [&scroller, &host, cap](Gtk::Allocation&) {
        Glib::signal_idle().connect_once(sigc::track_obj([&host, cap] { cap(host.get_allocated_height()); }, scroller, host));
      },
      scroller));
}

bool closeRefreshSheet(Gtk::Widget& inside, std::any value) {
  tk::OverlayHost* host = tk::OverlayHost::of(inside);
  return host && host->closeContaining(inside, std::move(value));
}

RefreshSheetOpening::RefreshSheetOpening(Gtk::Widget& context, const SheetBuilder& builder)
    : state_(std::make_shared<State>()) {
  tk::OverlayHost* host = tk::OverlayHost::of(context);
  if (!host) {
    tk::log::warning("sheet: no overlay host above the caller");
    state_->closed = true;
    return;
  }
  // A fresh theme scope with the caller's palette and look, since the overlay layer is not
  // under the caller's screen.
  auto theme = std::make_shared<RefreshTheme>();
  theme->palette = RefreshTheme::of(context);
  theme->classic = RefreshTheme::classicOf(context);
  const Color scrim = theme->palette.scrim;

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  // The sheet may take the full height of the layer it lives in, no more, as the window changes.
  followHostHeight(*host, *scroller, 0);
  tk::provide(*scroller, theme);
  if (Gtk::Widget* content = builder(*scroller)) {
    auto* screen = Gtk::make_managed<RefreshScreenTheme>(*content);
    scroller->add(*screen);
  }
  scroller->show_all();

  // The result reaches the waiter from the main loop, after the sheet is gone: never from inside
  // the close call of whoever closed it.
  std::weak_ptr<State> weak = state_;
  host->showSheet(scroller, {.scrim = scrim}, [weak](std::any result) {
    auto s = weak.lock();
    if (!s) return;
    s->closed = true;
    // The back action may be what closed the sheet: its guard goes once that call is over.
    if (ShellBackGuard* guard = s->back.release())
      tk::post([gone = std::shared_ptr<ShellBackGuard>(guard)] {});
    s->result = std::move(result);
    if (s->waiter)
      tk::post([s] {
        if (auto w = std::exchange(s->waiter, {})) w.resume();
      });
  });
  if (state_->closed) return;
  state_->back = std::make_unique<ShellBackGuard>(*scroller, true, 40, [weak, scroller] {
    if (auto s = weak.lock(); s && !s->closed) closeRefreshSheet(*scroller, {});
  });
  // A closed sheet answers before its layer is disposed; one disposed unanswered went with its
  // host, and whoever awaits it would wait for good.
  tk::onFinalized(G_OBJECT(scroller->gobj()), [weak] {
    tk::post([weak] {
      auto s = weak.lock();
      if (!s || s->closed) return;
      s->closed = s->gone = true;
      if (auto h = std::exchange(s->waiter, {})) h.resume();
    });
  });
}

std::any RefreshSheetOpening::await_resume() {
  if (state_->gone) throw tk::Abandoned("the sheet went with its window");
  return std::move(state_->result);
}

RefreshSheetOpening::~RefreshSheetOpening() {
  state_->waiter = {};
  state_->back.reset();
}

}  // namespace hv
