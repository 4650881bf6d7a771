#pragma once
// The theme host turns the look settings into both looks at once: it publishes the classic
// palette in HvColors::current and hands the refreshed palette and the classic flag down the
// tree as RefreshTheme. Views that depend on the theme rebuild from its notifier; a change of the
// classic palette also repaints everything below the host.
#include <gtkmm/box.h>

#include <functional>

#include "app/models/settings/settings_values.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct RefreshTheme {
  RefreshPalette palette = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  bool classic = false;
  // Told when the palette (name, brightness or contrast) or the classic flag changes.
  tk::Notifier changed;

  // The nearest theme above the widget, or harbor light / not classic outside any host.
  static const RefreshPalette& of(const Gtk::Widget& w);
  static bool classicOf(const Gtk::Widget& w);
  // The theme object itself (null outside any host), for watching it.
  static RefreshTheme* scopeOf(const Gtk::Widget& w);
};

struct HvLookInputs {
  HvThemeChoice choice = HvThemeChoice::system;
  RefreshPaletteName paletteName = RefreshPaletteName::halvane;
  RefreshContrast contrast = RefreshContrast::standard;
  bool classic = false;
};

class HvThemeHost : public Gtk::Box {
 public:
  using Builder = std::function<Gtk::Widget*(tk::Rebuild& context, const HvPalette& palette)>;
  HvThemeHost(HvLookInputs inputs, Builder builder);
  ~HvThemeHost() override;

  // New settings: applied at once, without a restart.
  void setInputs(HvLookInputs inputs);
  // The desktop's colour scheme (only followed while the choice is system).
  void setPlatformBrightness(HvBrightness b);
  HvBrightness platformBrightness() const { return platform_; }
  const HvLookInputs& inputs() const { return inputs_; }
  RefreshTheme& theme() { return *theme_; }
  int repaintWalks() const { return walks_; }

  static const HvPalette& resolve(HvThemeChoice choice, HvBrightness platform);

 private:
  void apply();
  HvLookInputs inputs_;
  HvBrightness platform_;
  std::shared_ptr<RefreshTheme> theme_;
  tk::Rebuild* frame_ = nullptr;
  bool builtOnce_ = false;
  int walks_ = 0;
  std::function<void()> stopWatching_;
};

// The desktop's preferred colour scheme: the settings portal when it answers, else GTK's
// prefer-dark setting or a theme name ending in "-dark". Calls back on changes.
HvBrightness desktopBrightness();
std::function<void()> watchDesktopBrightness(std::function<void(HvBrightness)> onChange);

}  // namespace hv
