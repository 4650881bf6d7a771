// The application's entry point, called by the engine on the UI thread.
#include <gtkmm.h>

#include "app/data/basemap/basemap.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/shell_chrome.h"
#include "app/widgets/shell_root.h"
#include "toolkit/engine/engine.h"
#include "toolkit/kit/fonts.h"

namespace hv {

int run(tk::engine::Host& host) {
  // A gtkmm library loaded by a plain-GTK host must set up gtkmm's wrappers itself.
  Gtk::Main::init_gtkmm_internals();
  tk::registerAppFonts(tk::fontsDir(), kFontFolds);
  setShellAssetDir(host.assetDir());
  Basemap::setBrightnessSource([] { return HvColors::palette().isDark() ? Brightness::Dark : Brightness::Light; });
  // Until the root state exists, the shell runs on its own destination history.
  static HvDestinationHistory console;
  auto* root = Gtk::make_managed<HvShellRoot>(HvLookInputs{}, console, ShellScopes{});
  root->show_all();
  host.setRoot(GTK_WIDGET(root->gobj()));
  return 0;
}

}  // namespace hv

extern "C" __attribute__((visibility("default"))) int tk_application_main(tk::engine::Host* host) {
  try {
    return hv::run(*host);
  } catch (const std::exception& e) {
    g_critical("Start-up failed: %s", e.what());
    return 1;
  }
}
