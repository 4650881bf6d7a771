// The place search in a real window, against the devserver's gazetteer (and a loopback server
// where a reply must come late or fail), with the pause in typing on a manual clock.
#include "app/screens/radar_map/search/location_search.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "app/screens/radar_map/menu_bar/map_top_bar.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/staged_place_index.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/numeric_locale.h"
#include "tools/devserver/devserver.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/map_view.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::pump;

struct SearchWorld {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  std::unique_ptr<devserver::Devserver> ds;
  std::unique_ptr<HvApi> api;
  Gtk::Window window;
  tk::OverlayHost* overlay = nullptr;
  LocationSearch* search = nullptr;
  std::vector<std::pair<HvLatLng, double>> picks;
  int focused = 0;

  explicit SearchWorld(bool chrome, std::string apiBase = {}, bool classicLook = false) {
    testing::ensureGtk();
    if (apiBase.empty()) {
      ds = std::make_unique<devserver::Devserver>(devserver::Options{.clock = &clock});
      apiBase = ds->addresses().api;
    }
    api = std::make_unique<HvApi>(apiBase, &clock);
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = classicLook},
        [this, chrome](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          overlay = Gtk::make_managed<tk::OverlayHost>(clock);
          auto* column = tk::column(0);
          search = Gtk::make_managed<LocationSearch>(
              LocationSearchArgs{.mapChrome = chrome,
                                 .api = *api,
                                 .clock = clock,
                                 .onPick = [this](HvLatLng p, double z) { picks.emplace_back(p, z); },
                                 .onFocus = [this] { ++focused; }});
          search->set_margin_start(12), search->set_margin_top(12), search->set_margin_end(12);
          column->pack_start(*search, false, false);
          overlay->setContent(*column);
          return overlay;
        });
    window.set_default_size(400, 500);
    window.move(0, 0);
    window.add(*host);
    window.show_all();
    pump();
    window.present();
    search->field().grab_focus();
    pump();
  }
  ~SearchWorld() {
    window.hide();
    pump();
  }
  void type(const std::string& text) {
    search->field().set_text(text);
    pump();
  }
  int searches() {
    if (!ds) return -1;
    int n = 0;
    for (const auto& r : ds->requests()) n += r.path == "/locations/search";
    return n;
  }
  // Only ever waited on for what must come: a loaded machine under the sanitizers took longer
  // than 5 s for the devserver's reply.
  bool until(std::function<bool()> done) { return testing::pumpUntil(done, 60000ms); }
  void settle() { testing::pumpUntil([] { return false; }, 300ms); }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    if (!search->dropDownShown()) return out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (auto* child : c->get_children()) walk(*child);
      }
    };
    walk(*search->dropDown());
    return out;
  }
};

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(LocationSearch, OneRequest220msAfterTheLastKeyAndNoneForOneCharacter) {
  for (bool chrome : {false, true}) {
    SCOPED_TRACE(chrome ? "map chrome" : "classic");
    SearchWorld w(chrome);
    EXPECT_GE(w.focused, 1);
    // One character, with or without a space before it, asks nothing and closes the list.
    for (const char* text : {"a", " a", "a ", "  "}) {
      w.type(text);
      w.clock.advance(1s);
      w.settle();
      EXPECT_EQ(w.searches(), 0) << text;
      EXPECT_FALSE(w.search->dropDownShown());
    }
    // Every key restarts the pause: only the text after the last one is asked for.
    w.type("am");
    w.clock.advance(200ms);
    w.type("ame");
    w.clock.advance(200ms);
    w.type("ames");
    w.clock.advance(219ms);
    w.settle();
    EXPECT_EQ(w.searches(), 0);
    w.clock.advance(1ms);
    ASSERT_TRUE(w.until([&] { return !w.search->results().empty(); }));
    EXPECT_EQ(w.searches(), 1);
    EXPECT_EQ(w.ds->requests().back().query, "q=ames&limit=8");
    EXPECT_TRUE(w.search->dropDownShown());
    EXPECT_TRUE(has(w.shown(), "Ames, IA"));
    EXPECT_TRUE(has(w.shown(), "city"));
    // Back to one character: the list goes at once.
    w.type("a");
    EXPECT_TRUE(w.search->results().empty());
    EXPECT_FALSE(w.search->dropDownShown());
  }
}

TEST(LocationSearch, EnterPicksTheFirstAndAPickNeverSearchesAgain) {
  SearchWorld w(true);
  // Enter with nothing found does nothing.
  w.search->field().activate();
  EXPECT_TRUE(w.picks.empty());
  w.type("omaha, ne");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return !w.search->results().empty(); }));
  const HvLocation first = w.search->results().front();
  w.search->field().activate();
  ASSERT_EQ(w.picks.size(), 1u);
  EXPECT_NEAR(w.picks[0].first.latitude, first.point.latitude, 1e-9);
  EXPECT_EQ(w.picks[0].second, first.zoom);  // a result passes its own zoom
  EXPECT_EQ(w.search->field().get_text(), "Omaha, NE");
  EXPECT_FALSE(w.search->field().is_focus());
  EXPECT_FALSE(w.search->dropDownShown());
  const int before = w.searches();
  w.clock.advance(1s);
  w.settle();
  EXPECT_EQ(w.searches(), before);
  // The clear control empties the field, from its own tap.
  auto* clear = tk::findByKey(*w.search, "location-search/clear");
  ASSERT_NE(clear, nullptr);
  static_cast<tk::Surface*>(clear)->activate();
  pump();
  EXPECT_EQ(w.search->field().get_text(), "");
  EXPECT_EQ(tk::findByKey(*w.search, "location-search/clear"), nullptr);
}

TEST(LocationSearch, OnlyTheLatestRepliesCountAndAFailureKeepsTheResults) {
  testing::StagedPlaceIndex index;
  SearchWorld w(false, index.server.base());
  w.type("om");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return index.held.size() == 1; }));
  w.type("oma");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return !w.search->results().empty(); }));
  EXPECT_EQ(w.search->results().at(0).name, "Omaha Beach");
  index.release();  // the older reply arrives last and counts for nothing
  w.settle();
  ASSERT_EQ(w.search->results().size(), 1u);
  EXPECT_EQ(w.search->results().at(0).name, "Omaha Beach");

  w.type("fail");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return index.asked == 3; }));
  w.settle();
  EXPECT_EQ(w.search->results().at(0).name, "Omaha Beach");

  // A reply that comes once the field has lost the focus is dropped.
  w.type("omah");
  w.window.unset_focus();
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return index.asked == 4; }));
  w.settle();
  EXPECT_EQ(w.search->results().at(0).name, "Omaha Beach");
  EXPECT_FALSE(w.search->dropDownShown());
}

TEST(LocationSearch, NamesAreShownAsPlainText) {
  testing::StagedPlaceIndex index;
  index.names["om"] = "Omaha <b>old</b>";
  SearchWorld w(false, index.server.base());
  w.type("om");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return index.held.size() == 1; }));
  index.release();
  ASSERT_TRUE(w.until([&] { return !w.search->results().empty(); }));
  EXPECT_TRUE(has(w.shown(), "Omaha <b>old</b>"));
}

TEST(LocationSearch, ThePillIs48HighInThePanelColourInBothLooks) {
  for (bool classicLook : {false, true}) {
    SCOPED_TRACE(classicLook ? "classic look" : "refreshed look");
    SearchWorld w(true, {}, classicLook);
    w.window.unset_focus();
    testing::pump();
    EXPECT_EQ(w.search->get_allocated_height(), 48);
    int x = 0, y = 0;
    w.search->translate_coordinates(w.window, 0, 0, x, y);
    auto snap = testing::Snapshot(w.window);
    snap.save(classicLook ? "location_search_pill_classic" : "location_search_pill_refreshed");
    const int mid = x + w.search->get_allocated_width() / 2;
    // Inside the pill, clear of the text and the round ends.
    for (int dy : {2, 24, 45}) EXPECT_TRUE(testing::near(snap.at(mid + 60, y + dy), tk::Color(0xFF0F172A))) << dy;
    // Just outside it, the window behind.
    EXPECT_FALSE(testing::near(snap.at(mid, y + 49), tk::Color(0xFF0F172A)));
    EXPECT_FALSE(testing::near(snap.at(mid, y - 2), tk::Color(0xFF0F172A)));
  }
}

// The field's style sheet carries its colours with a point: under a decimal comma GTK refused it
// and threw out of the theme's signal, leaving the map without its search.
class LocationSearchLocale : public hv::testing::EachNumericLocale {};

TEST_P(LocationSearchLocale, TheFieldIsStyledUnderEveryNumberLocale) {
  for (bool chrome : {true, false}) {
    for (bool classicLook : {false, true}) {
      SCOPED_TRACE(std::string(chrome ? "map chrome, " : "plain, ") + (classicLook ? "classic look" : "refreshed look"));
      tk::log::Capture log;
      SearchWorld w(chrome, {}, classicLook);
      auto& field = w.search->field();
      ASSERT_TRUE(field.get_mapped());
      const auto font = field.get_style_context()->get_font(Gtk::STATE_FLAG_NORMAL);
      EXPECT_NEAR(double(font.get_size()) / PANGO_SCALE * 96 / 72, 15, 0.01);  // points at 96 pixels an inch
      EXPECT_EQ(font.get_family(), "IBM Plex Sans");
      EXPECT_FALSE(log.contains("refused")) << log.text();
    }
  }
}

HV_EACH_NUMERIC_LOCALE(LocationSearchLocale);

// The overlay host lends the drop-down its place, and either can go first: the host torn down
// with the field inside it, or the field taken out of its place (a layout moving it) and the host
// then destroyed before the field. Neither may reach the host once it is gone, and a field out of
// its host shows no list.
TEST(LocationSearch, TheListGoesWithTheHostWhicheverIsDestroyedFirst) {
  for (bool fieldFirst : {false, true}) {
    SCOPED_TRACE(fieldFirst ? "field taken out, then the host destroyed" : "host destroyed");
    SearchWorld w(true);
    w.type("omaha, ne");
    // Another window in front: the field keeps the window's focus but gets no focus events, so
    // nothing but the move itself can tell the list that its host is no longer above it.
    Gtk::Window front;
    if (fieldFirst) {
      front.set_default_size(100, 100);
      front.show_all();
      front.present();
      ASSERT_TRUE(w.until([&] { return !w.window.is_active(); }));
    }
    w.clock.advance(220ms);
    ASSERT_TRUE(w.until([&] { return w.search->dropDownShown(); }));
    Glib::RefPtr<LocationSearch> field;  // kept past the host when asked
    if (fieldFirst) {
      w.search->reference();
      field = Glib::RefPtr<LocationSearch>(w.search);
      w.search->get_parent()->remove(*w.search);
      pump();
      EXPECT_FALSE(w.search->dropDownShown());
    }
    gtk_widget_destroy(GTK_WIDGET(w.overlay->gobj()));
    w.overlay = nullptr;
    pump();
    if (fieldFirst) {
      // The message's timer and a late reply find the field without a host.
      w.clock.advance(LocationSearch::kMessageTime);
      pump();
      field.reset();  // the field goes now, after its old host
    }
    w.search = nullptr;
    pump();
  }
}

// The map's search row (the top bar's slot, with this search as its field) in a 400 x 800
// window: its items in order by the drawer's side, a pick showing the place on the map through
// the console.
TEST(SearchRow, MenuFirstOrLastAndAPickShowsThePlaceOnTheMap) {
  struct Case {
    bool menu, atEnd;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {false, false, {"map-top/search", "map-top/account"}},
      {true, false, {"map-top/menu", "map-top/search", "map-top/account"}},
      {true, true, {"map-top/search", "map-top/account", "map-top/menu"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order.front() + (c.atEnd ? " (menu at end)" : ""));
    tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    devserver::Devserver ds({.clock = &clock});
    tk::MemoryPreferenceStore prefs;
    RadarConsole console(ds.addresses().api, clock, &prefs);
    // The drawer's side is the stored menu's.
    tk::MemoryPreferenceStore menuPrefs;
    if (c.atEnd) menuPrefs.setString(HvMapMenu::kKey, R"({"drawerSide":"right"})");
    HvMapMenu menu(&menuPrefs);
    menu.load();
    testing::ensureGtk();
    tk::map::MapView camera(clock);
    int menus = 0;
    Gtk::Window window;
    Gtk::Widget* row = nullptr;
    const auto slot = searchRowSlot(&menu, [&clock](RadarConsole& console, std::function<void(HvLatLng, double)> onPick) {
      return Gtk::make_managed<LocationSearch>(
          LocationSearchArgs{.mapChrome = true, .api = console.api(), .clock = clock, .onPick = std::move(onPick)});
    });
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark}, [&](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(clock);
          auto* column = tk::column(0);
          row = slot(MapSlotArgs{.console = console,
                                 .camera = camera,
                                 .openList = c.menu ? std::function<void()>([&] { ++menus; }) : nullptr});
          row->set_margin_start(12), row->set_margin_end(12), row->set_margin_top(12);
          column->pack_start(*row, false, false);
          overlay->setContent(*column);
          return overlay;
        });
    window.set_default_size(400, 800);
    window.add(*host);
    window.show_all();
    pump();
    int lastX = -1;
    for (const auto& key : c.order) {
      auto* w = tk::findByKey(window, key);
      ASSERT_NE(w, nullptr) << key;
      int x = 0, y = 0;
      w->translate_coordinates(window, 0, 0, x, y);
      EXPECT_GT(x, lastX) << key;
      lastX = x;
      EXPECT_EQ(w->get_allocated_height(), 48) << key;
    }
    if (!c.menu) {
      EXPECT_EQ(tk::findByKey(window, "map-top/menu"), nullptr);
    }
    // The search starts at the row's left edge without a menu button.
    int sx = 0, sy = 0;
    tk::findByKey(window, "map-top/search")->translate_coordinates(window, 0, 0, sx, sy);
    if (!c.menu || c.atEnd) {
      EXPECT_EQ(sx, 12);
    }
    auto snap = testing::Snapshot(window);
    EXPECT_TRUE(testing::near(snap.at(sx + 100, sy + 3), tk::Color(0xFF0F172A)));

    auto* search = dynamic_cast<LocationSearch*>(static_cast<Gtk::Bin*>(tk::findByKey(window, "map-top/search"))->get_child());
    ASSERT_NE(search, nullptr);
    window.present();
    search->field().grab_focus();
    search->field().set_text("norman, ok");
    pump();
    clock.advance(220ms);
    ASSERT_TRUE(testing::pumpUntil([&] { return !search->results().empty(); }, 60000ms));
    search->field().activate();
    ASSERT_TRUE(console.pendingMove());
    EXPECT_NEAR(console.pendingMove()->center.latitude, 35.2, 0.1);
    EXPECT_EQ(console.pendingMove()->zoom, 11);
    window.hide();
    pump();
  }
}

}  // namespace
}  // namespace hv
