#pragma once
// The navigation controls every screen builds: HvRail for wide layouts and HvDrawer for narrow
// ones. In the classic look they draw themselves; in the refreshed look they hand over to
// RefreshRail and RefreshDrawer with the same inputs.
#include <gtkmm/box.h>

#include <vector>

#include "app/widgets/refresh_rail.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class HvRail : public Gtk::Box {
 public:
  HvRail(NavConsole& console, SelectFn onSelect, int alertCount = 0);
  void setAlertCount(int n);
  // The classic rail's expanded flag (the refreshed rail keeps its own).
  bool expanded() const { return expanded_; }
  void setExpanded(bool e);
  // As a newly made rail: collapsed at once, in both looks. A screen's rail is made with it.
  void startCollapsed();
  static constexpr int kCollapsed = 58, kExpanded = 208;

 private:
  Gtk::Widget* build(tk::Rebuild& ctx);
  Gtk::Widget* buildClassic(tk::Rebuild& ctx);
  NavConsole& console_;
  SelectFn onSelect_;
  int alertCount_;
  bool expanded_ = false;
  bool refreshedExpanded_ = false;
  double width_ = kCollapsed;
  tk::Tween widthTween_;
  // Labels fade (180 ms) and group headings fade and fold away (200 ms) with `expanded_`; the
  // widgets they act on belong to the current build of the classic content.
  double labelOpacity_ = 0;
  double headingFold_ = 0;  // 0 = folded away, 1 = full height
  tk::Tween labelTween_, foldTween_;
  std::vector<Gtk::Widget*> fadingLabels_;
  std::vector<tk::Surface*> headings_;
  std::vector<Gtk::Widget*> counts_;
  void applyFades();
  void fitContentToWidth();
  tk::Surface* classicFrame_ = nullptr;
  RefreshRail* refreshed_ = nullptr;
  tk::Rebuild* look_ = nullptr;
  tk::Rebuild* classicContent_ = nullptr;
};

class HvDrawer : public Gtk::Box {
 public:
  // `close` closes the drawer; screens pass an onSelect that closes it and then goes.
  HvDrawer(NavConsole& console, SelectFn onSelect, int alertCount, Callback close);
  ~HvDrawer() override;
  static constexpr int kClassicWidth = 286;
  // An open drawer's badge moves with the warnings.
  void setAlertCount(int n);
  void followAlertCount(tk::NotifierOf<int>& counts);

 private:
  Gtk::Widget* build(tk::Rebuild& ctx);
  NavConsole& console_;
  SelectFn onSelect_;
  int alertCount_;
  Callback close_;
  tk::Rebuild* content_ = nullptr;
  RefreshDrawer* refreshed_ = nullptr;
  tk::Subscription countSub_;
  std::unique_ptr<class ShellBackGuard> guard_;
};

// The classic drawer header's theme toggle; nothing without a settings scope.
Gtk::Widget* hvThemeToggle(const Gtk::Widget& ctx);

}  // namespace hv
