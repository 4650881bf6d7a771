#pragma once
// The lightning destination: the dashboard around one watched place in one of four layouts
// (classic or refreshed, desktop or phone). It keeps the lightning console started while shown;
// every notice of the console takes one snapshot and brings the shown layout up to date in place.
// A new layout is made only when the look, the size class or the watched place changes.

#include <functional>
#include <memory>
#include <string>

#include "app/screens/lightning/lightning_parts.h"
#include "app/state/lightning/lightning_console.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct LightningScreenInputs {
  LightningConsole& console;
  std::function<void()> onAdd;   // opens the add-place dialog
  std::function<void()> onMenu;  // opens the shell's drawer (phone layouts)
};

class LightningScreen : public HvSizedScreen {
 public:
  explicit LightningScreen(LightningScreenInputs in);
  ~LightningScreen() override;

  // Wide iff at least 900 by 600; anything else (a size that is no number) is narrow. The screen
  // measures the shell's frame when it stands in one (the rail beside it counts), else itself.
  static bool wideFor(double width, double height);
  bool classic() const { return classic_; }
  // How many layouts were made, and how many in-place updates ran.
  int layouts() const { return layouts_; }
  int updates() const { return updates_; }
  std::shared_ptr<const LightningView> view() const { return view_; }

 private:
  void relayout() override;
  void update();
  std::string layoutKey() const;
  Gtk::Widget* buildClassicDesktop();
  Gtk::Widget* buildClassicPhone();
  Gtk::Widget* buildRefreshed(bool desktop);

  LightningScreenInputs in_;
  bool classic_ = true;
  int layouts_ = 0, updates_ = 0;
  std::string shownKey_;
  std::shared_ptr<const LightningView> view_;
  std::unique_ptr<LightningBinder> binder_;
  tk::Subscription consoleSub_, themeSub_;
  sigc::connection textSizeWatch_;
};

// The builder the shell calls for the lightning destination.
Gtk::Widget* buildLightningScreen(LightningScreenInputs in);

}  // namespace hv
