// The application's entry point, called by the engine on the UI thread.
#include <gtkmm/main.h>
#include <gtkmm/widget.h>

#include "app/data/alert_sound/alert_sound.h"
#include "app/data/basemap/basemap.h"
#include "app/data/diagnostics/error_reporting.h"
#include "app/data/endpoints/email.h"
#include "app/data/endpoints/website.h"
#include "app/data/gps/serial_gps_ports.h"
#include "app/data/settings/settings.h"
#include "app/data/settings/shared_preferences.h"
#include "app/desktop/desktop_shell.h"
#include "app/desktop/quit_paths.h"
#include "app/screens/settings/update_row.h"
#include "app/screens/root/halvane_app.h"
#include "app/state/root/start_up.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/engine/engine.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/platform/desktop/url_launcher.h"
#include "toolkit/platform/desktop/wake_lock.h"
#include "toolkit/platform/file_preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

// What lives as long as the process: the services made before the root view.
struct Process {
  std::unique_ptr<tk::FilePreferenceStore> prefs;
  std::unique_ptr<HvDesktopShell> shell;
  std::unique_ptr<HvSerialGps> serial;
  std::unique_ptr<HvDiagnostics> diagnostics;
  tk::Subscription sentryUser;
  std::shared_ptr<tk::SecureStore> secrets;
  tk::desktop::DBusWakeLock wakeLock;
  tk::desktop::AppLifecycle lifecycle;
  std::unique_ptr<QuitPaths> quitPaths;
  HvStartBeside beside;
};

// The id the runner registered the application under.
std::string applicationId() {
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  if (id == nullptr) id = g_get_prgname();
  return id != nullptr ? id : "application";
}

Process& process() {
  static Process p;
  return p;
}

tk::Task<void> startUp(tk::engine::Host& host) {
  auto step = [](int n, const char* what) { tk::log::debug("Entry step {}: {}", n, what); };
  auto& p = process();

  step(1, "initialise the toolkit binding");
  // A gtkmm library loaded by a plain-GTK host must set up gtkmm's wrappers itself.
  Gtk::Main::init_gtkmm_internals();
  // Every service and every instance shares the one store in the application's data folder. Its
  // file is read on the thread pool: the loop goes on meanwhile, and nothing below needs it
  // before it is installed.
  {
    auto opening = tk::FilePreferenceStore::open(tk::FilePreferenceStore::fileOf(applicationId()));
    p.prefs = co_await std::move(opening);
  }
  hvInstallSharedPreferences(p.prefs.get());
  tk::registerAppFonts(tk::fontsDir(), kFontFolds);
  setShellAssetDir(host.assetDir());
  HvAlertSound::setAssets(tk::Assets(host.assetDir()));
  Basemap::setBrightnessSource([] { return HvColors::palette().isDark() ? Brightness::Dark : Brightness::Light; });

  step(2, "start error reporting");
  {
    // Named, not a temporary in the co_await: GCC 12 destroys a default argument's temporary in
    // a co_await expression twice.
    HvSentryOptions options;
    tk::Task<bool> starting = hvStartSentry(std::move(options));
    co_await std::move(starting);
  }

  step(3, "edge-to-edge system UI");  // nothing to ask of a desktop

  step(4, "create the desktop shell");
  auto& plugins = host.plugins();
  p.shell = HvDesktopShell::create(plugins.get<tk::desktop::WindowManager>(tk::desktop::WindowManager::kName),
                                   plugins.get<tk::desktop::DesktopNotifier>(tk::desktop::DesktopNotifier::kName),
                                   &p.lifecycle, plugins.get<tk::desktop::Tray>(tk::desktop::Tray::kName));
  if (!p.shell) tk::log::warning("No window manager plugin: running without the desktop shell");

  if (auto launcher = plugins.get<tk::desktop::UrlLauncher>(tk::desktop::UrlLauncher::kName)) {
    hvInstallBrowserOpener(hvLauncherOpener(launcher));
    hvInstallMailOpener([launcher](const std::string& mailto) { return launcher->open(mailto).ok(); });
  }

  step(5, "create the serial GPS receiver");
  p.serial = std::make_unique<HvSerialGps>(std::make_unique<HvLibSerialPorts>());

  step(6, "declare that the application handles back");  // the shell's back host does

  step(7, "register the licence texts");
  tk::LicenseRegistry::instance().addCollector(hvLicenseCollector(std::make_shared<tk::Assets>(host.assetDir())));

  step(8, "create the diagnostics service");
  p.diagnostics = std::make_unique<HvDiagnostics>();
  p.sentryUser = hvBindSentryUser(*p.diagnostics);

  step(9, "run the root view");
  // The settings hand the Level II GPU choice to the tier whenever they publish.
  HvSettings::level2GpuSink = [](Level2GpuSetting g) { Level2TierSession::instance().setSetting(g); };
  if (auto storage = plugins.get<tk::SecureStoragePlugin>("secure_storage")) p.secrets = storage->store();
  if (!p.secrets) p.secrets = std::make_shared<tk::LibsecretStore>("net.halvane.Halvane");
  HalvaneAppServices services{p.shell.get(), *p.serial, *p.diagnostics, *p.secrets, hvSharedPreferences(),
                              tk::Clock::system(), &p.lifecycle, Basemap::tiles(), {}, &p.wakeLock};
  services.fileSelector = plugins.get<tk::desktop::FileSelector>(tk::desktop::FileSelector::kName);
  auto* root = Gtk::make_managed<HalvaneApp>(std::move(services));
  if (p.shell && p.shell->updateChecker()) root->setUpdateSource(hvUpdateSourceOf(*p.shell->updateChecker()));
  root->show_all();
  host.setRoot(GTK_WIDGET(root->gobj()));
  p.quitPaths = std::make_unique<QuitPaths>(host.toplevel(), [toplevel = host.toplevel()] {
    if (process().shell) {
      process().shell->quit();
    } else if (toplevel != nullptr) {
      gtk_widget_destroy(toplevel);
    }
  });

  step(10, "check the region");
  step(11, "start the GPU probe");
  p.beside = startBesideRootView(*p.diagnostics, [shader = host.assetDir() / "shaders/level2_probe.frag"] {
    return GpuProbe::ensure({shader, &hvSharedPreferences()});
  });
}

}  // namespace

int run(tk::engine::Host& host) {
  startUp(host).detach("start-up");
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
