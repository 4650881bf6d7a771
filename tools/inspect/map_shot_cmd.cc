// inspect map-shot: the real radar console against a backend, its map drawn under X with the
// layer controls of the chosen look and saved as PNG; prints the stack (key, opacity) as JSON.
// --tiles: the basemap's tile address template (the basemap is left out without it); tiles are
// cached in a temporary folder removed at the end. --signed-in signs in as the devserver's test
// account through its control address (HV_DEVSERVER_CONTROL), as the application would be.
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/data/api/api.h"
#include "app/data/basemap/basemap_store.h"
#include "app/data/level2/level2_decoder.h"
#include "app/screens/radar_map/panels/application_panes.h"
#include "app/data/level2/level2_fetch.h"
#include "app/data/map_memory/map_memory.h"
#include "app/screens/radar_map/application_map.h"
#include "app/screens/radar_map/console_map.h"
#include "app/screens/radar_map/layer_panes/layer_panes.h"
#include "app/screens/radar_map/layer_panes/map_picker.h"
#include "app/screens/radar_map/layer_panes/site_marks.h"
#include "app/screens/radar_map/layers/layer_bar.h"
#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/layers/refresh_layers_panel.h"
#include "app/screens/radar_map/panels/alert_type_menu.h"
#include "app/screens/radar_map/panels/outlook_menu.h"
#include "app/screens/radar_map/panels/radar_section.h"
#include "app/screens/radar_map/panels/radar_site_dialog.h"
#include "app/screens/radar_map/panels/storm_controls.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/cairo_handles.h"
#include "tools/inspect/command.h"
#include "tools/inspect/map_shot_options.h"

namespace hv::inspect {
namespace {

namespace fs = std::filesystem;

constexpr int kTestAccount = 4242;

int bad(const std::string& why) {
  std::fprintf(stderr, "map-shot: %s\n", why.c_str());
  return 2;
}

// Runs the loop until `done` or `seconds` have passed; false when it ran out.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Until the console has been quiet for a second and a half (at most `seconds`).
void settle(RadarConsole& console, double seconds = 15) {
  int notices = 0, seen = 0;
  auto sub = console.listen([&] { ++notices; });
  gint64 quietSince = g_get_monotonic_time();
  pumpUntil(
      [&] {
        if (notices != seen) seen = notices, quietSince = g_get_monotonic_time();
        return g_get_monotonic_time() - quietSince > 1'500'000 && console.alertsLoaded();
      },
      seconds);
}

// An access token of the devserver's test account, minted on its control origin.
std::optional<std::string> mintAccess(const std::string& control) {
  tk::HttpClient client({.connectLimit = std::chrono::seconds(10), .receiveLimit = std::chrono::seconds(10)});
  auto answer = tk::runUntilDone(
      client.fetch(tk::HttpRequest::post(control + "/tokens/mint?value=" + std::to_string(kTestAccount), nullptr)));
  if (!answer || !answer->ok()) return std::nullopt;
  auto json = answer->json();
  if (!json || !json->contains("access_token") || !(*json)["access_token"].is_string()) return std::nullopt;
  return (*json)["access_token"].get<std::string>();
}

void signIn(RadarConsole& console, const std::string& api, const std::string& token) {
  Level2TokenSource tokens = [token]() -> tk::Task<std::optional<std::string>> { co_return token; };
  setLevel2TokenSource(tokens);
  setLevel2LoginSource(std::make_shared<Level2Credentials>(
      tokens, [api](std::string t) { return HvApi::level2AccountId(api, std::move(t)); }));
  console.level2SignedIn = true;
}


const RadarSite* findSite(const RadarConsole& console, const std::string& id) {
  for (const auto& s : console.catalog().sites) {
    if (g_ascii_strcasecmp(s.id.c_str(), id.c_str()) == 0) return &s;
  }
  return nullptr;
}

// The product of the slug; of the site shape when sites are named, else the first of that slug.
std::optional<RadarProduct> findProduct(const RadarConsole& console, const std::string& slug, bool sites) {
  std::optional<RadarProduct> out;
  for (const auto& p : console.catalog().products) {
    if (p.slug != slug) continue;
    if (!out || (sites && p.isSite() && !out->isSite())) out = p;
  }
  return out;
}

// The radar as asked for; an error line for a product or site the catalog does not know.
std::optional<std::string> chooseRadar(RadarConsole& console, const ShotOptions& o) {
  using Radar = ShotOptions::Radar;
  std::vector<const RadarSite*> sites;
  for (const auto& id : o.sites) {
    const RadarSite* s = findSite(console, id);
    if (!s) return "unknown radar site " + id;
    sites.push_back(s);
  }
  if (o.radar == Radar::off) {
    if (console.radarOn()) console.toggleRadar();
    return std::nullopt;
  }
  if (o.radar == Radar::level2) {
    if (!sites.empty()) console.chooseRadarSite(*sites[0], std::nullopt);
    for (std::size_t i = 1; i < sites.size(); ++i) console.toggleSite(sites[i]->id);
    for (const auto& p : Level2Product::all()) {
      if (p.moment == o.radarName) tk::runUntilDone(console.setLevel2Product(p));
    }
    return std::nullopt;
  }
  if (o.radar == Radar::product) {
    const auto product = findProduct(console, o.radarName, !sites.empty());
    if (!product) return "unknown radar product " + o.radarName;
    console.setProduct(*product);
  } else if (!console.radarOn() && (!sites.empty() || o.replayMinutes)) {
    console.toggleRadar();
  }
  if (!sites.empty()) {
    if (!console.product().isSite()) return "--sites needs a single-site product";
    console.chooseRadarSite(*sites[0], console.product());
    for (std::size_t i = 1; i < sites.size(); ++i) console.toggleSite(sites[i]->id);
  }
  return std::nullopt;
}

// Opens the loop on the frame nearest `minutes` before the newest; false without frames.
bool replay(RadarConsole& console, double minutes) {
  if (!pumpUntil([&] { return console.radarFrames().size() >= 2; }, 15)) return false;
  console.engageLoop();
  const auto frames = console.radarFrames();
  const tk::TimePoint want =
      frames.back().time - std::chrono::duration_cast<tk::Duration>(std::chrono::duration<double, std::ratio<60>>(minutes));
  std::size_t best = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (std::chrono::abs(frames[i].time - want) < std::chrono::abs(frames[best].time - want)) best = i;
  }
  pumpUntil([&] { return console.loop().mounted().size() == frames.size(); }, 10);
  console.loop().seek(static_cast<int>(best));
  return console.replayAt().has_value() || best + 1 == frames.size();
}

// A press and release of the primary button at a point of the window, delivered to the map.
void tapMap(Gtk::Widget& window, tk::map::MapView& view, double x, double y) {
  int mx = 0, my = 0;
  gtk_widget_translate_coordinates(window.gobj(), view.widget(), static_cast<int>(x), static_cast<int>(y), &mx, &my);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view.widget())));
    e->button.send_event = TRUE;
    e->button.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    e->button.x = mx + (x - std::floor(x));
    e->button.y = my + (y - std::floor(y));
    e->button.button = 1;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(view.widget(), e);
    gdk_event_free(e);
  }
}

struct ShotWindow {
  // Declared before the window so it outlives it: tearing the window down moves the panel's
  // frame out of it, and the frame's theme watch then subscribes again into this member.
  tk::Subscription panelLook;
  Gtk::OffscreenWindow window;
  HvThemeHost* host = nullptr;
  MapCanvasStack* stack = nullptr;
  RefreshLayersPanel* panel = nullptr;
};

// The refreshed layers panel over the map's right side, framed as the refreshed wide layout
// frames it; on `key` when given.
void showPanel(ShotWindow& w, RadarConsole& console, tk::map::MapView& view, std::optional<std::string> key) {
  if (w.panel) {
    w.panel->showPane(key);
    return;
  }
  MapSlotArgs args{.console = console, .camera = view};
  args.close = [&w] {
    if (!w.panel) return;
    Gtk::Widget* frame = w.panel->get_parent();
    w.panel = nullptr;
    w.panelLook.reset();
    gtk_container_remove(GTK_CONTAINER(w.stack->gobj()), frame->gobj());
  };
  w.panel = static_cast<RefreshLayersPanel*>(buildLayersPanel(args, LayersPanelArgs{.pane = key}));
  auto* frame = Gtk::make_managed<tk::Surface>(w.panel);
  frame->setClipChild(true);
  w.stack->put(*frame, {.top = 20.0, .right = 20.0, .bottom = 20.0, .width = 420.0});
  auto look = [frame] {
    const RefreshPalette& p = RefreshTheme::of(*frame);
    frame->setLook({.fill = p.surface, .corners = tk::Corners::all(28), .shadows = p.sheetShadow()}, false);
  };
  look();
  followRefreshTheme(*frame, w.panelLook, look);
  frame->show_all();
}

// The map with the controls of the look over an overlay host (where dialogs open): in the
// classic look the layer bar under the map, in the refreshed look the layers panel over it.
void buildWindow(ShotWindow& w, RadarConsole& console, tk::map::MapView& view, const ShotOptions& o) {
  w.window.set_default_size(o.width, o.height);
  w.window.set_size_request(o.width, o.height);
  const HvLookInputs look{.choice = o.dark ? HvThemeChoice::dark : HvThemeChoice::light, .classic = o.classic};
  w.host = Gtk::make_managed<HvThemeHost>(look, [&w, &console, &view, o](tk::Rebuild&, const HvPalette&) {
    auto* overlay = Gtk::make_managed<tk::OverlayHost>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    w.stack = Gtk::make_managed<MapCanvasStack>(view);
    w.panel = nullptr;
    column->pack_start(*w.stack, true, true);
    MapSlotArgs args{.console = console, .camera = view};
    Gtk::Widget* picker = mapPickerSlot()(args);
    w.stack->put(*picker, tk::Position::fill());
    w.stack->set_overlay_pass_through(*picker, true);
    if (o.classic && o.bar) column->pack_start(*buildLayerBar(args), false, false);
    overlay->setContent(*column);
    return overlay;
  });
  provideLayerPanes(*w.host, applicationLayerPanes([&view] { return MapLook::lightOf(view.widget()); }));
  provideLayersHost(*w.host, [&w, &console, &view](std::optional<std::string> key) { showPanel(w, console, view, key); });
  w.window.add(*w.host);
}

int mapShot(const std::vector<std::string>& args) {
  auto parsed = parseShotOptions(args);
  if (auto* why = std::get_if<std::string>(&parsed)) return bad(*why);
  const ShotOptions o = std::get<ShotOptions>(std::move(parsed));
  std::string control;
  if (o.signedIn) {
    const char* c = g_getenv("HV_DEVSERVER_CONTROL");
    if (!c || !*c) return bad("--signed-in needs HV_DEVSERVER_CONTROL, the devserver's control address");
    control = c;
  }
  Gtk::Main::init_gtkmm_internals();
  if (!gtk_init_check(nullptr, nullptr)) return bad("needs an X display");
  tk::registerAppFonts(tk::fontsDir(), kFontFolds);
  tk::setAnimationsEnabled(false);

  tk::MemoryPreferenceStore prefs;
  MapMemory memory(&prefs);
  if (o.layers) memory.saveLayers(*o.layers);
  memory.saveView({o.lat, o.lon}, o.zoom);
  RadarConsole console(o.api, tk::Clock::system(), &prefs);
  if (o.signedIn) {
    const auto token = mintAccess(control);
    if (!token) {
      std::fprintf(stderr, "map-shot: the devserver gave no token for account %d\n", kTestAccount);
      return 1;
    }
    signIn(console, o.api, *token);
  }
  tk::runUntilDone(console.open());
  const bool radarAsked = o.radar != ShotOptions::Radar::unchanged || !o.sites.empty() || o.replayMinutes ||
                          o.open == ShotOptions::Open::site;
  // The site marks and the site dialog read the catalog too. A backend still reading its radar
  // volumes lists a site only once it has read one of its volumes: asked again until every site
  // asked for is in (at most 40 s).
  const gint64 catalogBy = g_get_monotonic_time() + 40'000'000;
  auto sitesMissing = [&] {
    if (console.catalog().sites.empty()) return true;
    return std::any_of(o.sites.begin(), o.sites.end(), [&](const std::string& id) { return !findSite(console, id); });
  };
  tk::runUntilDone(console.loadCatalogNow());
  while (sitesMissing() && g_get_monotonic_time() < catalogBy) {
    g_usleep(200'000);
    tk::runUntilDone(console.loadCatalogNow());
  }

  std::optional<fs::path> cache;
  std::shared_ptr<Basemap> basemap;
  if (!o.tiles.empty()) {
    char dir[] = "/tmp/hv-map-shot-XXXXXX";
    if (!mkdtemp(dir)) return bad("cannot make a tile cache folder");
    cache = fs::path(dir);
    auto store = std::make_shared<BasemapStore>(o.tiles, [root = *cache](std::string&) { return std::optional(root); });
    auto provider = std::make_shared<OfflineFirstTileProvider>(store, o.tiles, tk::map::makeSoupFetch("halvane-inspect"));
    basemap = std::make_shared<Basemap>(provider, [](const std::string& path) { return readFile(HV_MAP_SHOT_ASSETS "/" + path); });
  }
  struct CacheGone {
    std::optional<fs::path>& dir;
    ~CacheGone() {
      std::error_code ec;
      if (dir) fs::remove_all(*dir, ec);
    }
  } cacheGone{cache};

  HvColors::current = o.dark ? &HvPalette::dark() : &HvPalette::light();
  tk::map::MapView view;
  ShotWindow w;
  // The site marks open the site dialog, as in the application.
  ConsoleMapRows rows = applicationMapRows(console);
  rows.factories[MapRowKind::radarSites] = radarSiteRow(console, [&w, &console](const RadarSite& site) {
    if (w.stack) openRadarSiteDialog(*w.stack, console, site);
  });
  buildWindow(w, console, view, o);
  MapLook::set(view.widget(), o.dark ? HvBrightness::dark : HvBrightness::light);
  ConsoleMapOptions options;
  options.center = {o.lat, o.lon};
  options.zoom = o.zoom;
  options.hoverEnabled = false;
  ConsoleMap map(console, view, nullptr, options, std::move(rows), basemap);
  w.window.show_all();
  view.moveTo({o.lat, o.lon}, o.zoom);
  console.start();
  settle(console, radarAsked ? 5 : 15);

  std::string opened = "none";
  auto finish = [&] { console.dispose(); };
  if (radarAsked) {
    if (auto why = chooseRadar(console, o)) {
      finish();
      return bad(*why);
    }
    settle(console);
  }
  // A Level II picture is fetched, decoded and drawn off the main thread: waited for (at most 60 s).
  if (o.radar == ShotOptions::Radar::level2) {
    const bool drawn = pumpUntil(
        [&] {
          const auto images = console.level2Images();
          return !images.empty() && std::all_of(images.begin(), images.end(), [](const auto& i) {
            return i.second && i.second->texture() != nullptr;
          });
        },
        60);
    if (!drawn) {
      std::fprintf(stderr, "map-shot: no Level II picture within a minute\n");
      finish();
      return 1;
    }
    settle(console, 5);
  }
  if (o.replayMinutes) {
    if (!replay(console, *o.replayMinutes)) {
      std::fprintf(stderr, "map-shot: no radar frames to replay (%zu scans of %s)\n", console.scans().size(),
                   console.product().slug.c_str());
      finish();
      return 1;
    }
    settle(console);
  }
  if (o.bar && !o.classic) showPanel(w, console, view, std::nullopt);
  if (o.open == ShotOptions::Open::layers) {
    std::optional<std::string> key;
    if (!o.openKey.empty()) key = o.openKey;
    switch (openLayersDialog(*w.stack, console, key)) {
      case LayersOpened::panel: opened = "panel"; break;
      case LayersOpened::dialog: opened = "dialog"; break;
      case LayersOpened::page: opened = "page"; break;
      case LayersOpened::none: break;
    }
  } else if (o.open == ShotOptions::Open::site) {
    const RadarSite* site = findSite(console, o.openKey);
    if (!site) {
      finish();
      return bad("unknown radar site " + o.openKey);
    }
    if (openRadarSiteDialog(*w.stack, console, *site)) opened = "site";
  }
  pumpUntil([] { return false; }, 0.3);
  if (o.tap) {
    tapMap(*w.host, view, o.tap->first, o.tap->second);
    settle(console, 5);
  }
  view.redraw();
  pumpUntil([] { return false; }, 0.3);

  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, o.width, o.height));
  {
    tk::CairoContext cr(cairo_create(surface.get()));
    gtk_widget_draw(GTK_WIDGET(w.host->gobj()), cr.get());
  }
  if (cairo_surface_write_to_png(surface.get(), o.out.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "map-shot: cannot write %s\n", o.out.c_str());
    finish();
    return 1;
  }

  nlohmann::ordered_json json;
  json["stack"] = nlohmann::ordered_json::array();
  for (const auto& e : view.stack()) json["stack"].push_back({{"key", e.key}, {"opacity", e.opacity}});
  json["rows"] = nlohmann::ordered_json::array();
  for (const auto& r : map.rows()) json["rows"].push_back({{"row", r.row}, {"key", r.key}, {"opacity", r.opacity}});
  json["alerts"] = console.painted().size();
  json["look"] = o.classic ? "classic" : "refreshed";
  nlohmann::ordered_json radar;
  radar["on"] = console.radarOn();
  radar["product"] = console.level2Product() ? "level2:" + console.level2Product()->moment : console.product().slug;
  radar["sites"] = nlohmann::ordered_json::array();
  for (const auto& s : console.drawnSites()) radar["sites"].push_back(s.id);
  json["radar"] = radar;
  if (const auto at = console.replayAt()) {
    json["replay"] = std::chrono::duration_cast<std::chrono::seconds>(at->time_since_epoch()).count();
  } else {
    json["replay"] = nullptr;
  }
  json["signedIn"] = console.level2SignedIn;
  json["opened"] = opened;
  json["pane"] = console.layersSection;
  nlohmann::ordered_json selection;
  selection["alert"] = console.selectedAlert() ? nlohmann::ordered_json(console.selectedAlert()->id) : nullptr;
  selection["storm"] = console.selectedStormId() ? nlohmann::ordered_json(*console.selectedStormId()) : nullptr;
  selection["station"] =
      console.selectedStation() ? nlohmann::ordered_json(console.selectedStation()->stationId) : nullptr;
  selection["picks"] = console.picks().size();
  json["selection"] = selection;
  // Every option is applied; kept so that a reader can tell an older tool that skipped some.
  json["ignored"] = nlohmann::ordered_json::array();
  std::printf("%s\n", json.dump(2).c_str());
  finish();
  return 0;
}

const Registration shotCommand{{"map-shot", kShotUsage, mapShot}};

}  // namespace
}  // namespace hv::inspect
