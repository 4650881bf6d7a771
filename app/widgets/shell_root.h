#pragma once
// The navigation shell as a whole: the theme host around a frame with the rail (wide windows)
// or the drawer (narrow ones), the back registry, and the current destination's screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/back_history.h"
#include "app/theme/theme_host.h"
#include "app/widgets/hv_rail.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/runtime/handles.h"

namespace hv {

// A navigation console of its own, with the back history's rules and nothing else of the radar
// console's: for screens shown without one.
class HvDestinationHistory : public NavConsole {
 public:
  explicit HvDestinationHistory(HvDestination start = HvDestination::radarMap) : history_(start) {}
  HvDestination destination() const override { return history_.current(); }
  void go(HvDestination d) override;
  bool goBack() override;
  bool canGoBack() const override { return history_.canGoBack(); }
  void openAccount() override { ++accountOpened; }
  bool alertsInBoundsFailed() const override { return alertsFailed; }
  LightningFeedState lightningFeed() const override { return lightning; }
  void changed() { changes().notify(); }

  int accountOpened = 0;
  bool alertsFailed = false;
  LightningFeedState lightning;

 private:
  HvBackHistory history_;
};

struct ShellScopes {
  std::shared_ptr<HvShellScope> shell;      // null = no shell scope
  std::shared_ptr<HvAuthScope> auth;
  std::shared_ptr<HvSpotterScope> spotter;
  std::shared_ptr<HvSettingsScope> settings;
  std::shared_ptr<HvChaseScope> chase;
};

class HvShellRoot : public HvThemeHost {
 public:
  // The screen of a destination: every destination has one.
  using ScreenBuilder = std::function<Gtk::Widget*(tk::Rebuild& ctx, HvDestination d)>;
  HvShellRoot(HvLookInputs look, NavConsole& console, ShellScopes scopes, ScreenBuilder screens);
  ~HvShellRoot() override;

  HvRail* rail() const { return rail_; }
  HvScreenFrame* frame() const { return frame_; }
  ShellBackHost* backHost() const { return back_; }
  // Pages pushed over the whole shell (rail and screen); the screen stays under them.
  tk::Navigator& navigator() { return *navigator_; }
  // Above the map's sheets and the drawer: the back action closes the top page first.
  static constexpr int kPageBackLayer = 40;
  int alertCount = 0;
  // The rail shown and an open drawer take a new count at once; those built later read `alertCount`.
  void setAlertCount(int n);
  // Wide windows show the rail; narrow ones a button that opens the drawer. The shell follows
  // its own size (900 × 600 and up is wide) once it is laid out: the area its screens are given
  // (screenArea), from which they choose their own forms.
  void setWide(bool wide);
  bool wide() const { return wide_; }
  // The current destination's screen (it survives a change of width class).
  Gtk::Widget* screen() const { return screen_; }

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  Gtk::Widget* buildFrame(tk::Rebuild& ctx);
  Gtk::Widget* buildBody(tk::Rebuild& ctx);
  void dropScreen();
  void guardPages();
  NavConsole& console_;
  ShellScopes scopes_;
  ScreenBuilder screens_;
  bool wide_ = true;
  HvRail* rail_ = nullptr;
  HvScreenFrame* frame_ = nullptr;
  ShellBackHost* back_ = nullptr;
  tk::Rebuild* frameBuild_ = nullptr;
  // Owned here, not by the frame: a new frame (rail or drawer) takes the same screen.
  std::unique_ptr<tk::Rebuild> body_;
  std::optional<HvDestination> built_;
  Gtk::Widget* screen_ = nullptr;
  std::unique_ptr<tk::Navigator> navigator_;
  std::vector<std::unique_ptr<ShellBackGuard>> pageGuards_;
  Gtk::Widget* guardedTop_ = nullptr;  // the page the last guard hangs on
  tk::Subscription destinationWatch_, themeWatch_, pagesWatch_;
  tk::NotifierOf<int> alertCountChanged_;
  tk::SourcePtr widthPending_;
};

}  // namespace hv
