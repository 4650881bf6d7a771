#pragma once
// The theme host turns the look settings into both looks at once: it publishes the classic
// palette in HvColors::current and hands the refreshed palette and the classic flag down the
// tree as RefreshTheme. Views that depend on the theme rebuild from its notifier; a change of the
// classic palette also repaints everything below the host.
#include <gio/gio.h>
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/models/settings/settings_values.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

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

// Calls `onChange` once the widget hangs somewhere new and whenever the RefreshTheme above it
// changes, for as long as `watch` is kept.
void followRefreshTheme(Gtk::Widget& w, tk::Subscription& watch, std::function<void()> onChange);

struct HvLookInputs {
  HvThemeChoice choice = HvThemeChoice::system;
  RefreshPaletteName paletteName = RefreshPaletteName::halvane;
  RefreshContrast contrast = RefreshContrast::standard;
  bool classic = false;
};

// The desktop's preferred colour scheme: the settings portal's when it states one, else GTK's
// prefer-dark setting or a theme name ending in "-dark". Never waits on D-Bus: GTK's answer is
// there at once, the portal's arrives later on the main context, and a change of GTK's settings
// asks the portal again. Destroying the watch cancels its calls; nothing is told after.
class DesktopBrightnessWatch {
 public:
  explicit DesktopBrightnessWatch(std::function<void(HvBrightness)> onChange);
  ~DesktopBrightnessWatch();
  DesktopBrightnessWatch(const DesktopBrightnessWatch&) = delete;
  DesktopBrightnessWatch& operator=(const DesktopBrightnessWatch&) = delete;

  HvBrightness current() const { return current_; }
  static HvBrightness fromGtkSettings();

 private:
  tk::Task<> connectPortal();
  tk::Task<> readPortal();
  void askPortal();
  void publish();
  static void onPortalSignal(GDBusProxy*, gchar*, gchar* signal, GVariant* params, gpointer self);

  std::function<void(HvBrightness)> onChange_;
  HvBrightness current_;
  std::optional<HvBrightness> portal_;  // what the portal states, when it states a preference
  tk::CancelToken token_;
  tk::GObjectPtr<GDBusProxy> proxy_;
  gulong portalSignal_ = 0;
  std::vector<sigc::connection> gtkSignals_;
  bool askAgain_ = false;
  tk::Task<> connecting_;
  tk::Task<> reading_;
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
  std::unique_ptr<DesktopBrightnessWatch> desktop_;
};

}  // namespace hv
