// The console list and the alert detail in the four map layouts, over a console that reads the
// in-process devserver on a manual clock: the view over Independence, KS at zoom 8 in both looks
// at 1280×720 and 400×800, with screenshots sampled where the colour is the behaviour.
#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include "app/models/alerts/alert_texts.h"
#include "app/screens/radar_map/console_list/alert_detail.h"
#include "app/screens/radar_map/console_list/console_list.h"
#include "app/screens/radar_map/console_map.h"
#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/platform/preference_store.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using testing::pump;

constexpr HvLatLng kIndependence{37.2242, -95.7083};

struct DevserverMap {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  RadarConsole console{ds.addresses().api, clock, &prefs};
  std::unique_ptr<Gtk::Window> window;
  RadarMapScreen* screen = nullptr;
  std::shared_ptr<ConsoleMap> map;
  int hazardTypesOpened = 0;

  DevserverMap(int w, int h, bool classic) {
    testing::ensureGtk();
    tk::setAnimationsEnabled(false);
    MapLayoutParts parts;
    parts.clock = &clock;
    parts.slots.consoleList = consoleListSlot({.openHazardTypes = [this] { ++hazardTypesOpened; }});
    parts.slots.alertDetail = alertDetailSlot();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(w, h);
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic}, [this, parts](tk::Rebuild&, const HvPalette&) {
          screen = Gtk::make_managed<RadarMapScreen>(console, nullptr, mapLayouts(parts), clock);
          map = std::make_shared<ConsoleMap>(console, screen->camera(), nullptr,
                                             ConsoleMapOptions{.center = kIndependence, .zoom = 8});
          screen->holdCanvas(map);
          // Under a navigator, as the shell's pages are: the full alert opens as a page over it.
          return Gtk::make_managed<tk::Navigator>(
              Gtk::make_managed<ShellBackHost>(*screen, [] { return true; }, [] {}));
        });
    window->add(*host);
    window->show_all();
    for (int i = 0; i < 200 && (window->get_allocated_width() != w || window->get_allocated_height() != h); ++i) pump();
    settle();
  }
  ~DevserverMap() {
    window->hide();
    pump();
    console.dispose();
    tk::setAnimationsEnabled(true);
  }
  void settle() {
    for (int i = 0; i < 12; ++i) pump();
  }
  // The view over Independence at zoom 8 and the console's refresh of what is in it.
  bool load() {
    screen->camera().moveTo({kIndependence.latitude, kIndependence.longitude}, 8);
    settle();
    console.onCameraChanged(screen->camera().camera());
    auto t = console.refresh();
    t.start();
    if (!testing::pumpUntil([&] { return t.done(); })) return false;
    settle();
    return console.alertsLoaded();
  }
  Gtk::Widget* byKey(std::string_view key) { return tk::findByKey(*window, key); }
  Gdk::Rectangle rect(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*window, 0, 0, x, y);
    return {x, y, w.get_allocated_width(), w.get_allocated_height()};
  }
  std::vector<std::string> texts(Gtk::Widget& root) {
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
      if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l->get_text());
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* ch : c->get_children()) walk(*ch);
    };
    walk(root);
    return out;
  }
  // The window's point of a place on the map.
  std::pair<int, int> onMap(double lat, double lon) {
    const auto s = screen->camera().camera().project({lat, lon});
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(screen->camera().widget(), GTK_WIDGET(window->gobj()), int(s.x), int(s.y), &x, &y);
    return {x, y};
  }
  void cross(Gtk::Widget& w, bool in) {
    GdkEvent* e = gdk_event_new(in ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
    e->crossing.window = GDK_WINDOW(g_object_ref(w.get_window()->gobj()));
    e->crossing.detail = GDK_NOTIFY_ANCESTOR;
    gtk_widget_event(w.gobj(), e);
    gdk_event_free(e);
    settle();
  }
  void click(Gtk::Widget& w) {
    const auto r = rect(w);
    window->present();
    pump();
    auto gdkw = window->get_window();
    const int x = r.get_x() + r.get_width() / 2, y = r.get_y() + std::min(r.get_height() / 2, 20);
    gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    settle();
  }
};

bool containsText(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

TEST(ConsoleListOnDevserver, IndependenceListsTheWichitaFloodWarningFirst) {
  struct Case {
    int w, h;
    bool classic;
    const char* name;
  } cases[] = {{1280, 720, false, "map-list-refreshed-1280x720"},
               {1280, 720, true, "map-list-classic-1280x720"},
               {400, 800, false, "map-list-refreshed-400x800"},
               {400, 800, true, "map-list-classic-400x800"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevserverMap win(c.w, c.h, c.classic);
    ASSERT_TRUE(win.load());
    ASSERT_FALSE(win.console.ranked().empty());
    const HvAlert lead = win.console.ranked().front();
    // The recorded national index holds one alert for Montgomery County: Wichita's Flood Warning.
    EXPECT_EQ(lead.event, "Flood Warning");
    EXPECT_NE(lead.area.find("Montgomery"), std::string::npos) << lead.area;
    // The refreshed phone keeps its list sheet closed until asked, as the alert pill does.
    if (auto* refreshed = dynamic_cast<RefreshMapLayout*>(win.screen->layout()); refreshed && c.w < 900) {
      refreshed->openList();
      win.settle();
    }
    const std::string rowKey = "map-alert-row-" + std::to_string(lead.id);
    Gtk::Widget* row = win.byKey(rowKey);
    ASSERT_NE(row, nullptr);
    // It is the first row of the list.
    const auto rows = tk::findAllWithKeyPrefix(*win.window, "map-alert-row-");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), row);
    EXPECT_TRUE(containsText(win.texts(*row), "Flood Warning"));

    const bool wide = c.w >= 900;
    if (wide) {
      // Hovering its row outlines its polygon on the map.
      ASSERT_FALSE(lead.rings.empty());
      const auto& ring = lead.rings.front();
      const auto [ax, ay] = win.onMap(ring[0].lat, ring[0].lon);
      const auto [bx, by] = win.onMap(ring[1].lat, ring[1].lon);
      const int mx = (ax + bx) / 2, my = (ay + by) / 2;
      win.console.hoverAlert(std::nullopt);
      win.settle();
      const auto before = testing::Snapshot(*win.window);
      win.cross(*row, true);
      EXPECT_EQ(win.console.hoveredAlertId(), lead.id);
      const auto hovered = testing::Snapshot(*win.window);
      hovered.save(std::string(c.name) + "-hover");
      int changed = 0;
      for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) changed += before.at(mx + dx, my + dy) != hovered.at(mx + dx, my + dy);
      EXPECT_GT(changed, 0) << "the polygon's edge at " << mx << "," << my << " kept its colour";
      win.cross(*row, false);

      // "Hazard types" opens the alert-type pane.
      win.click(*win.byKey("map-hazard-types"));
      EXPECT_EQ(win.hazardTypesOpened, 1);
      // Choosing the row opens its detail in the 380-wide panel.
      win.click(*row);
    } else {
      // The phone's list sits in its sheet: the row's tap is the console's open.
      win.console.openAlert(lead);
    }
    win.settle();
    ASSERT_TRUE(win.console.detailOpen());
    Gtk::Widget* detail = win.byKey("map-alert-detail/" + std::to_string(lead.id));
    ASSERT_NE(detail, nullptr);
    if (wide) {
      EXPECT_EQ(detail->get_allocated_width(), 380);
    }
    const auto shot = testing::Snapshot(*win.window);
    shot.save(c.name);
    const auto detailTexts = win.texts(*detail);
    EXPECT_TRUE(containsText(detailTexts, "Flood Warning"));
    if (c.classic || wide) {
      // Its product, block by block or as the raw text behind its head.
      EXPECT_TRUE(containsText(detailTexts, "local law enforcement reported")) << detailTexts.size();
    } else {
      // The phone sheet: what to do or, without an instruction, what is happening, from the
      // product; then the way to the whole of it.
      auto lead_text = alertsInstruction(lead);
      if (!lead_text) lead_text = alertsWhatsHappening(lead);
      ASSERT_TRUE(lead_text);
      EXPECT_TRUE(containsText(detailTexts, lead_text->substr(0, 48))) << *lead_text;
      EXPECT_TRUE(containsText(detailTexts, "In effect"));
      EXPECT_FALSE(win.byKey("alerts-show-on-map")) << "the full alert is not open yet";
      auto* nav = tk::Navigator::of(*detail);
      ASSERT_NE(nav, nullptr);
      auto* viewFull = dynamic_cast<tk::Surface*>(win.byKey("alerts-view-full"));
      ASSERT_NE(viewFull, nullptr);
      viewFull->activate();
      win.settle();
      ASSERT_EQ(nav->depth(), 2u);
      // The full alert covers the map with its product block by block.
      const auto pageTexts = win.texts(*nav->top());
      EXPECT_TRUE(containsText(pageTexts, "Flood Warning"));
      EXPECT_TRUE(containsText(pageTexts, "local law enforcement reported")) << pageTexts.size();
      const auto page = testing::Snapshot(*win.window);
      page.save(std::string(c.name) + "-full");
      const Color surface = RefreshTheme::of(*detail).surface;
      EXPECT_TRUE(testing::near(page.at(c.w - 4, c.h / 2), Color::fromArgb(255, surface.r(), surface.g(), surface.b()), 12))
          << "the page stands over the map";
      dynamic_cast<tk::Surface*>(win.byKey("alerts-full-back"))->activate();
      for (int i = 0; i < 50 && nav->depth() > 1; ++i) win.settle();
      EXPECT_EQ(nav->depth(), 1u);
      EXPECT_TRUE(win.console.detailOpen()) << "back from the page leaves the sheet open";
    }
    const auto r = win.rect(*detail);
    // The detail stands on its look's surface, not on the map.
    const Color surface = c.classic ? HvColors::panel() : RefreshTheme::of(*detail).surface;
    EXPECT_TRUE(testing::near(shot.at(r.get_x() + r.get_width() - 6, r.get_y() + r.get_height() - 30),
                              Color::fromArgb(255, surface.r(), surface.g(), surface.b()), 12));
  }
}

}  // namespace
}  // namespace hv
