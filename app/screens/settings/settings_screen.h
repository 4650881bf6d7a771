#pragma once
// The settings destination: the list of sections and one section at a time, in four layouts
// chosen by the look and the space given to it (wide from 900 × 600). Which section is open and
// whether a change was just saved live in the settings console; the screen follows it.
#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <set>

#include "app/widgets/screen_frame.h"
#include "app/models/alerts/alert_types.h"
#include "app/screens/settings/place_sections.h"
#include "app/screens/settings/refresh_alert_types.h"
#include "app/screens/settings/settings_parts.h"
#include "app/state/settings_console/settings_console.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/animation.h"
#include "toolkit/runtime/task.h"

namespace hv {

class ShellBackGuard;

enum class SettingsLayout { classicPhone, classicDesktop, refreshPhone, refreshWide };

// What a page keeps between the redraws of one showing of a section.
struct SettingsViewState {
  std::set<HvAlertGroup> openGroups = firstOpenAlertGroups();
  std::shared_ptr<PlaceRequests> placeRequests = std::make_shared<PlaceRequests>();
};

class SettingsScreen : public Gtk::Box {
 public:
  SettingsScreen(SettingsConsole& console, NavConsole& nav, SettingsScreenParts parts = {});
  ~SettingsScreen() override;

  static bool isWide(int width, int height) { return isWideWindow(width, height); }
  SettingsLayout layout() const { return layout_; }
  // The section whose body is shown: the open one, or alert types in the wide layouts.
  std::optional<HvSettingsSection> shown() const;
  int builds() const { return builds_; }
  // Draws the page again (after a change the console does not hear of).
  void redraw() { schedule(); }

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  void build();
  void schedule();
  Gtk::Widget* classicPhone();
  Gtk::Widget* classicDesktop();
  Gtk::Widget* refreshPhone();
  Gtk::Widget* refreshWide();
  Gtk::Widget* refreshMenu(std::optional<HvSettingsSection> selected);
  Gtk::Widget* classicBody(HvSettingsSection section, bool compact);
  Gtk::Widget* refreshBody(HvSettingsSection section);
  Gtk::Widget* savedFlash(const std::string& text);
  Gtk::Widget* savedChip();
  void fadeSaved(Gtk::Widget& mark);
  void openMenu();

  SettingsConsole& console_;
  NavConsole& nav_;
  SettingsScreenParts parts_;
  SettingsViewState view_;
  std::optional<HvSettingsSection> viewFor_;
  bool wide_ = false;
  bool sized_ = false;
  SettingsLayout layout_ = SettingsLayout::classicPhone;
  int builds_ = 0;
  double classicScroll_ = 0;
  std::optional<HvSettingsSection> classicScrollFor_;
  std::unique_ptr<ShellBackGuard> back_;
  // The saved mark fades in and out over 150 ms, across the redraws that show it.
  double savedOpacity_ = 0;
  bool chipAnnounced_ = false;  // the saved chip was last read out as shown
  tk::Tween savedFade_;
  tk::SourcePtr pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription consoleSub_, themeSub_, chaseSub_, updatesSub_, spotterSub_;
};

// The settings destination as the shell shows it.
Gtk::Widget* buildSettingsScreen(SettingsConsole& console, NavConsole& nav, SettingsScreenParts parts = {});

// Section bodies of the two looks. `state` is the page's memory for the shown section.
Gtk::Widget* hvSettingsBody(HvSettingsSection section, SettingsConsole& console, bool compact,
                            const SettingsScreenParts& parts, SettingsViewState& state, Gtk::Widget& context);
Gtk::Widget* hvRefreshSettingsBody(HvSettingsSection section, SettingsConsole& console,
                                   const SettingsScreenParts& parts, SettingsViewState& state,
                                   Gtk::Widget& context);

// The refreshed titles of the sections ("Alert types", "About Halvane", ...).
std::string_view refreshTitle(HvSettingsSection section);
unsigned sectionIcon(HvSettingsSection section);
// "account", "alerts", "delivery", "units", "data": the rows' keys end in it.
std::string_view sectionName(HvSettingsSection section);

}  // namespace hv
