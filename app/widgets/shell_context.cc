/*
 * Looks up the shell's scopes from a widget and reduces the console's state to what the navigation
 * shows.
 */
#include "app/widgets/shell_context.h"

#include "toolkit/kit/scope.h"

namespace hv {

HvShellScope* HvShellScope::maybeOf(const Gtk::Widget& w) { return tk::lookup<HvShellScope>(w); }
HvAuthScope* HvAuthScope::maybeOf(const Gtk::Widget& w) { return tk::lookup<HvAuthScope>(w); }
HvSpotterScope* HvSpotterScope::maybeOf(const Gtk::Widget& w) { return tk::lookup<HvSpotterScope>(w); }
HvSettingsScope* HvSettingsScope::maybeOf(const Gtk::Widget& w) { return tk::lookup<HvSettingsScope>(w); }
HvChaseScope* HvChaseScope::maybeOf(const Gtk::Widget& w) { return tk::lookup<HvChaseScope>(w); }

std::vector<std::string> feedTrouble(const NavConsole& console) {
  std::vector<std::string> lines;
  if (console.alertsInBoundsFailed()) lines.emplace_back("Alerts are not updating");
  const auto lightning = console.lightningFeed();
  // A disabled feed adds no line. An enabled one that is not answering counts as reconnecting
  // until an error is recorded, then as down.
  if (lightning.enabled && !lightning.answering)
    lines.emplace_back(lightning.error.empty() ? "Lightning is reconnecting" : "Lightning is down");
  return lines;
}

// A snapshot that compares by value, so two of them tell whether anything shown has changed.
NavShown navShown(const NavConsole& console) { return {console.destination(), feedTrouble(console)}; }

bool drawerAtEnd(const Gtk::Widget& context) {
  const HvShellScope* shell = HvShellScope::maybeOf(context);
  // Without a shell scope the drawer counts as being on the left.
  return shell && shell->drawerSide == HvDrawerSide::right;
}

}  // namespace hv
