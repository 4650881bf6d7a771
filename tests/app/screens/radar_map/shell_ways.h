#pragma once
// The ways between destinations in the whole application, taken as a user takes them: the rail
// of a wide shell, or on a narrow one the shown screen's menu button and the drawer it opens.
#include <gtkmm/container.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/widgets/destination.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "toolkit/kit/semantics.h"

namespace hv::testing {

// The button that opens the drawer on the current screen, shown and laid out; none when there is
// no such button.
inline Gtk::Widget* menuButton(Gtk::Widget& root) {
  Gtk::Widget* found = nullptr;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (found || !w.get_mapped()) return;
    if (const auto* s = tk::semanticsOf(w);
        s && s->role == tk::Role::button && (s->label == "Menu" || s->label == "Open menu" || s->label == "Open navigation menu") &&
        tk::testing::laidOut(&w)) {
      found = &w;
      return;
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(root);
  return found;
}

// A click on what shows of a rail's row: a collapsed rail clips its rows to their icons.
inline void clickRailRow(AppWindow& win, Gtk::Widget& row) {
  int x = 0, y = 0;
  const int shown = std::min(row.get_allocated_width(), win.app->shell().rail()->get_allocated_width());
  row.translate_coordinates(win.window, shown / 2, row.get_allocated_height() / 2, x, y);
  clickAt(win.window, x, y);
}

// The rail's or drawer's row (by its key prefix) of a destination, laid out: the classic look
// names its rows by the destination, the refreshed one by its own list of entries.
inline Gtk::Widget* rowOf(AppWindow& win, const std::string& prefix, HvDestination d) {
  std::vector<std::string> names{std::string(nameOf(d))};
  for (int e = 0; e <= int(ShellDestination::settings); ++e)
    if (destinationOf(ShellDestination(e)) == d) names.emplace_back(nameOf(ShellDestination(e)));
  for (const auto& name : names) {
    Gtk::Widget* row = tk::findByKey(win.window, prefix + name);
    if (tk::testing::laidOut(row)) return row;
  }
  return nullptr;
}

// Scrolls the lists the widget stands in until it shows, as a user scrolls a drawer too long for
// a low window.
inline void scrolledTo(Gtk::Widget& w) {
  for (Gtk::Widget* p = w.get_parent(); p; p = p->get_parent()) {
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(p);
    if (!scroll || !scroll->get_child()) continue;
    int x = 0, y = 0;
    w.translate_coordinates(*scroll->get_child(), 0, 0, x, y);
    auto adjustment = scroll->get_vadjustment();
    const double page = adjustment->get_page_size(), top = adjustment->get_value();
    if (y < top || y + w.get_allocated_height() > top + page)
      adjustment->set_value(std::max(0.0, y + w.get_allocated_height() / 2.0 - page / 2));
  }
  tk::testing::pump();
}

// The shown screen's way to the other destinations: the rail when the shell is wide, else the
// screen's own menu button.
inline Gtk::Widget* wayOut(AppWindow& win) {
  auto& shell = win.app->shell();
  if (shell.wide()) {
    HvRail* rail = shell.rail();
    return tk::testing::laidOut(rail) ? rail : nullptr;
  }
  return shell.screen() ? menuButton(*shell.screen()) : nullptr;
}

// Taps what `find` gives until `done` holds, which the tap itself makes true (a destination
// chosen, a drawer opened): again, as a person would, when nothing came of it after `patience`
// ms or the widget left the screen first. On a loaded machine a tap can land in a turn where the
// page under it is being laid out, or in a row built again between press and release. `tap`
// clicks the widget as it stands; scrolling it into view comes first, here.
inline bool tapUntil(AppWindow& win, const std::function<Gtk::Widget*()>& find,
                     const std::function<void(Gtk::Widget&)>& tap, const std::function<bool()>& done,
                     int patience = 5000) {
  for (int taps = 0; taps < 6; ++taps) {
    Gtk::Widget* w = nullptr;
    if (!win.world.until([&] { return done() || (w = find()) != nullptr; }, 30000)) return false;
    if (done()) return true;
    bool gone = false;
    sigc::connection left = w->signal_unmap().connect([&gone] { gone = true; });
    scrolledTo(*w);
    if (!gone) {
      tap(*w);
      win.world.until([&] { return done() || gone; }, patience);
    }
    left.disconnect();
    if (done()) return true;
  }
  return done();
}

// The same for the widget under `key` while it is laid out, tapped at its centre.
inline bool tapUntil(AppWindow& win, const std::string& key, const std::function<bool()>& done, int patience = 5000) {
  return tapUntil(
      win,
      [&] {
        Gtk::Widget* w = tk::findByKey(win.window, key);
        return tk::testing::laidOut(w) ? w : nullptr;
      },
      [&](Gtk::Widget& w) { clickCentre(win.window, w); }, done, patience);
}

// From the shown screen to `to` through the rail or the drawer, as a user goes.
inline ::testing::AssertionResult go(AppWindow& win, HvDestination to) {
  auto& shell = win.app->shell();
  auto& radar = win.app->state().radar();
  const HvDestination from = radar.destination();
  // A warning's dialog that came late (a loaded machine) stands over the window: put aside first,
  // as a person would before going on.
  auto arrivalUp = [&] {
    Gtk::Widget* dismiss = tk::findByKey(win.window, "alert-arrival-dismiss");
    return dismiss && dismiss->get_mapped();
  };
  if (arrivalUp()) win.dismissArrivals();
  if (!win.world.until([&] { return wayOut(win) != nullptr; }, 20000)) {
    return ::testing::AssertionFailure() << "no way off " << nameOf(from) << " (shell "
                                         << (shell.wide() ? "wide" : "narrow") << ")";
  }
  const std::string name(nameOf(to));
  auto arrived = [&] { return radar.destination() == to && shell.screen() && shell.screen()->get_mapped(); };
  if (shell.wide()) {
    if (!tapUntil(
            win, [&] { return rowOf(win, "rail/", to); },
            [&](Gtk::Widget& row) { clickRailRow(win, row); },
            [&] { return radar.destination() == to; }))
      return ::testing::AssertionFailure() << "no rail row for " << name << " took a tap (at " << nameOf(radar.destination())
                                           << (arrivalUp() ? ", a warning's dialog up" : "") << ")";
  } else {
    auto drawerOpen = [&] { return shell.frame() && shell.frame()->drawerOpen(); };
    if (!tapUntil(
            win, [&] { return wayOut(win); }, [&](Gtk::Widget& menu) { clickCentre(win.window, menu); }, drawerOpen))
      return ::testing::AssertionFailure() << "the menu button of " << nameOf(from) << " opened no drawer";
    Gtk::Widget* row = nullptr;
    if (!win.world.until([&] { return (row = rowOf(win, "drawer/", to)) != nullptr; }, 10000)) {
      auto failure = ::testing::AssertionFailure() << "no drawer row for " << name << " from " << nameOf(from) << "; rows:";
      for (auto* row : tk::findAllWithKeyPrefix(win.window, "drawer/"))
        failure << " " << tk::semanticsOf(*row)->key << (row->get_mapped() ? "" : " (unmapped)") << " "
                << row->get_allocated_width() << "x" << row->get_allocated_height();
      return failure;
    }
    if (!tapUntil(
            win, [&] { return drawerOpen() ? rowOf(win, "drawer/", to) : nullptr; },
            [&](Gtk::Widget& row) { clickCentre(win.window, row); },
            [&] { return radar.destination() == to; }))
      return ::testing::AssertionFailure() << "no drawer row for " << name << " took a tap (at "
                                           << nameOf(radar.destination()) << ")";
  }
  // The new screen is built and laid out before it shows, which a loaded machine takes a while to do.
  if (!win.world.until(arrived, 30000))
    return ::testing::AssertionFailure() << "a tap on " << name << " from " << nameOf(from) << " did not get there (at "
                                         << nameOf(radar.destination()) << (arrivalUp() ? ", a warning's dialog up" : "")
                                         << ")";
  return ::testing::AssertionSuccess();
}

// Every destination of the rail, in the order the whole-application tours take them, ending on the map.
inline constexpr HvDestination kEveryDestination[] = {HvDestination::conditions, HvDestination::alerts,
                                                      HvDestination::lightning,  HvDestination::locations,
                                                      HvDestination::settings,   HvDestination::radarMap};

// Goes to `to` as a user goes and waits until its screen is laid out and settled.
inline ::testing::AssertionResult shown(AppWindow& win, HvDestination to) {
  if (auto went = go(win, to); !went) return went;
  if (!win.world.until([&] { return tk::testing::laidOut(win.app->shell().screen()); }, 10000))
    return ::testing::AssertionFailure() << nameOf(to) << " was never laid out";
  win.world.settle();
  return ::testing::AssertionSuccess();
}

}  // namespace hv::testing
