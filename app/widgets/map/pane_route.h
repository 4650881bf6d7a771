#pragma once
// What shows a layer's pane (the classic layers dialog or page, the refreshed layers panel) says
// how to close it, so that a link inside the pane can leave for another screen cleanly.
#include <functional>
#include <memory>

#include "toolkit/kit/scope.h"

namespace hv {

struct PaneRoute {
  std::function<void()> close;
};

inline void providePaneRoute(Gtk::Widget& host, std::function<void()> close) {
  tk::provide(host, std::make_shared<PaneRoute>(PaneRoute{std::move(close)}));
}

// Closes whatever shows the pane that `w` stands in; nothing outside one.
inline void closePaneRoute(const Gtk::Widget& w) {
  const PaneRoute* route = tk::lookup<PaneRoute>(w);
  if (!route || !route->close) return;
  // Closing takes the route, and this value with it, away.
  auto close = route->close;
  close();
}

}  // namespace hv
