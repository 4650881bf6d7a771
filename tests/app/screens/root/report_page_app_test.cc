// The report page in the whole application as a certified spotter meets it, in both looks at
// 1280×720 over the devserver (its basemap tiles too) with no GPS receiver. The where step: the
// map lies on the application's basemap and answers zoom and drag; the typed coordinates take a
// click and move it; after "Retry" and "Back to my location" (no fix to take) "Next" goes on. The
// photo step: a relayed report's photo chosen in the desktop's file chooser shows on the step.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/screens/radar_map/cards/spotter_report_button.h"
#include "app/screens/spotter/report/photo/report_photo.h"
#include "app/screens/spotter/report/refresh/refresh_where_map.h"
#include "app/screens/spotter/report/where/where_step.h"
#include "app/screens/spotter/report_screen/spotter_report_screen.h"
#include "app/theme/palette.h"
#include "plugins/file_selector_plugin.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/vector_band_layer.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/red_jpeg.h"
#include "toolkit/engine/engine.h"

namespace hv {
namespace {

struct App {
  // The application's own photo picker: the desktop's file chooser (GTK's dialog, no portal).
  tk::engine::PluginRegistry plugins;
  testing::AppWindow win;
  bool classic;

  explicit App(bool classicLook)
      : win(1280, 720, classicLook,
            {.allServices = true, .account = 4242, .fileSelector = [this](GtkWidget* view) {
               g_setenv("GTK_USE_PORTAL", "0", TRUE);
               TkPluginRegistrar registrar{plugins.registrarFor(tk::desktop::FileSelector::kName), view};
               file_selector_plugin_register_with_registrar(&registrar);
               return plugins.get<tk::desktop::FileSelector>(tk::desktop::FileSelector::kName);
             }}),
        classic(classicLook) {}

  Gtk::Widget* key(std::string_view k) { return tk::findByKey(win.window, k); }
  bool placed(const char* k) { return win.placed(k); }
  // The widget whose window is topmost at the middle of `target`: the one a click there goes to.
  Gtk::Widget* topmostAt(Gtk::Widget& target) {
    int x = 0, y = 0;
    target.translate_coordinates(win.window, target.get_allocated_width() / 2, target.get_allocated_height() / 2, x,
                                 y);
    GdkWindow* at = win.window.get_window()->gobj();
    for (bool deeper = true; deeper;) {
      deeper = false;
      // Children come topmost first.
      for (GList* l = gdk_window_peek_children(at); l && !deeper; l = l->next) {
        auto* c = GDK_WINDOW(l->data);
        int cx = 0, cy = 0;
        gdk_window_get_position(c, &cx, &cy);
        if (!gdk_window_is_visible(c) || x < cx || y < cy || x >= cx + gdk_window_get_width(c) ||
            y >= cy + gdk_window_get_height(c))
          continue;
        at = c, x -= cx, y -= cy, deeper = true;
      }
    }
    gpointer owner = nullptr;
    gdk_window_get_user_data(at, &owner);
    return owner && GTK_IS_WIDGET(owner) ? Glib::wrap(GTK_WIDGET(owner)) : nullptr;
  }
  // A control pressed as a tap (or Enter on it) presses it.
  void press(const char* k) {
    ASSERT_TRUE(placed(k)) << k;
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_TRUE(s) << k;
    s->activate();
    win.world.settle(50);
  }
  SpotterReportScreen* screen() { return dynamic_cast<SpotterReportScreen*>(key("spotter-report-screen")); }
  HvReportWizard& wizard() { return *screen()->wizard(); }
  WherePlacer* placer() {
    if (auto* s = dynamic_cast<WhereStep*>(key("wizard-where-step"))) return &s->placer();
    if (auto* m = dynamic_cast<RefreshWhereMap*>(key("wizard-where"))) return &m->placer();
    return nullptr;
  }

  // Signed in, the map's report button and the sheet's choice: the report page open.
  void openReport(const char* choice = "spotter-sheet/File my own report") {
    HvSpotterSession& spotter = win.app->state().spotter();
    ASSERT_TRUE(
        win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000));
    ASSERT_TRUE(win.ready());
    // The report as the map opens it, over its view.
    ASSERT_TRUE(placed("radar-map-screen"));
    SpotterReportButton::openFrom(*key("radar-map-screen"), spotter, HvLatLng{41.6, -93.6});
    ASSERT_TRUE(win.world.until([&] { return key("spotter-sheet") || screen(); }, 30000));
    if (key("spotter-sheet")) press(choice);
    ASSERT_TRUE(win.world.until([&] { return screen() && screen()->wizard(); }, 30000));
  }
  // A type picked: on to the where step by its "Next" buttons, with the map drawn.
  void openWhereStep() {
    ASSERT_NO_FATAL_FAILURE(openReport());
    ASSERT_TRUE(placed("wizard-primary"));
    wizard().setType(HvEventType::other);
    while (wizard().step() != HvReportStep::where) {
      const auto at = wizard().step();
      press("wizard-primary");
      ASSERT_TRUE(win.world.until([&] { return wizard().step() != at; }, 30000)) << "Next stays on " << int(at);
    }
    ASSERT_TRUE(win.world.until([&] { return placer() && placer()->ready(); }, 30000)) << "the map never drew";
  }
  tk::map::MapView& map() { return placer()->map(); }
  // A press, ten moves and a release on the map, as the pointer gives them.
  void drag(double dx, double dy) {
    GtkWidget* w = map().widget();
    guint32 t = 1000;
    auto send = [&](GdkEventType type, double x, double y) {
      GdkEvent* e = gdk_event_new(type);
      GdkWindow* window = gtk_widget_get_window(w);
      if (type == GDK_MOTION_NOTIFY) {
        e->motion.window = GDK_WINDOW(g_object_ref(window));
        e->motion.x = x, e->motion.y = y, e->motion.time = t;
        e->motion.state = GDK_BUTTON1_MASK;
      } else {
        e->button.window = GDK_WINDOW(g_object_ref(window));
        e->button.x = x, e->button.y = y, e->button.time = t, e->button.button = 1;
      }
      gtk_widget_event(w, e);
      gdk_event_free(e);
      t += 60;
    };
    const double x0 = map().camera().width / 2, y0 = map().camera().height / 2;
    send(GDK_BUTTON_PRESS, x0, y0);
    for (int i = 1; i <= 10; ++i) send(GDK_MOTION_NOTIFY, x0 + dx * i / 10, y0 + dy * i / 10);
    t += 500;  // held still before the release: no fling
    send(GDK_BUTTON_RELEASE, x0 + dx, y0 + dy);
    win.world.settle();
  }
};

TEST(ReportPageApp, TheMapDrawsTheBasemapAndAnswersZoomDragAndTypedCoordinates) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    App a(classic);
    ASSERT_NO_FATAL_FAILURE(a.openWhereStep());

    // The application's basemap under the marks: a strip down the map's left edge, clear of the
    // pieces laid over it, is more than the map's ground.
    auto* band = dynamic_cast<tk::map::VectorBandLayer*>(a.map().layerByKey("basemap").get());
    ASSERT_TRUE(band) << "no basemap under the where map";
    ASSERT_TRUE(a.win.world.until([&] { return band->readyTiles() >= 1; }, 30000));
    a.win.world.settle();
    {
      auto shot = a.win.shot();
      shot->save(std::string("report-where-app-") + (classic ? "classic" : "refreshed"));
      const auto& camera = a.map().camera();
      auto [x, y] = testing::onWindow(a.win.window, a.map(), camera.unproject({4, camera.height / 3}));
      int drawn = 0;
      const auto& refreshed = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
      const tk::Color ground = classic ? HvColors::well() : refreshed.mapBackdrop;
      for (int dy = 0; dy < int(camera.height / 3); dy += 4) drawn += !testing::near(shot->at(x, y + dy), ground, 2);
      EXPECT_GT(drawn, 0) << "the map shows only its ground";
    }

    const double zoom = a.map().camera().zoom;
    a.press("wizard-where-zoom-in");
    EXPECT_TRUE(a.win.world.until([&] { return a.map().camera().zoom == zoom + 1; }, 5000)) << a.map().camera().zoom;

    // A drag of the map moves it and places the point at its end.
    const auto before = a.map().camera().center;
    a.drag(120, 80);
    EXPECT_NE(a.map().camera().center.lat, before.lat);
    EXPECT_NEAR(a.wizard().eventPoint()->latitude, a.map().camera().center.lat, 1e-9);

    // A click on either field reaches it (nothing laid over the map covers it); typed
    // coordinates move the map.
    auto* latitude = dynamic_cast<Gtk::Entry*>(a.key("wizard-where-lat"));
    auto* longitude = dynamic_cast<Gtk::Entry*>(a.key("wizard-where-lon"));
    ASSERT_TRUE(latitude && longitude);
    // The warnings of the devserver's world arrive meanwhile; their dialog goes first.
    while (a.key("alert-arrival-dismiss")) a.press("alert-arrival-dismiss");
    for (Gtk::Entry* field : {latitude, longitude}) {
      Gtk::Widget* under = a.topmostAt(*field);
      EXPECT_TRUE(under && (under == field || under->is_ancestor(*field)))
          << (under ? G_OBJECT_TYPE_NAME(under->gobj()) : "nothing");
    }
    // Nor the map's zoom button, nor the main button under the map.
    for (const char* k : {"wizard-where-zoom-in", "wizard-primary"}) {
      Gtk::Widget* under = a.topmostAt(*a.key(k));
      EXPECT_EQ(under, a.key(k)) << k << " is covered by " << (under ? G_OBJECT_TYPE_NAME(under->gobj()) : "nothing");
    }
    latitude->set_text("41.5");
    longitude->set_text("-93.6");
    latitude->activate();
    a.win.world.settle();
    EXPECT_NEAR(a.map().camera().center.lat, 41.5, 1e-9);
    EXPECT_EQ(a.wizard().eventPoint(), (HvLatLng{41.5, -93.6}));
  }
}

TEST(ReportPageApp, NextGoesOnAfterRetryAndBackToMyLocation) {
  for (bool classic : {true, false}) {
    for (const char* asked : {"wizard-where-retry", "wizard-where-my-location"}) {
      SCOPED_TRACE(std::string(classic ? "classic " : "refreshed ") + asked);
      App a(classic);
      ASSERT_NO_FATAL_FAILURE(a.openWhereStep());
      a.press(asked);
      ASSERT_TRUE(a.win.world.until([&] { return !a.wizard().locating(); }, 30000));
      EXPECT_FALSE(a.wizard().deviceFix());  // no receiver here
      // Nothing laid over the map covers the main button, which then moves on.
      while (a.key("alert-arrival-dismiss")) a.press("alert-arrival-dismiss");
      a.win.world.settle();
      EXPECT_EQ(a.topmostAt(*a.key("wizard-primary")), a.key("wizard-primary"));
      a.press("wizard-primary");
      EXPECT_TRUE(a.win.world.until([&] { return a.wizard().step() != HvReportStep::where; }, 10000))
          << "Next stays on the where step";
    }
  }
}

// Every widget under `w`, itself first.
void eachWidget(GtkWidget* w, const std::function<void(GtkWidget*)>& visit) {
  visit(w);
  if (!GTK_IS_CONTAINER(w)) return;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = kids; l; l = l->next) eachWidget(GTK_WIDGET(l->data), visit);
  g_list_free(kids);
}

// The visible file chooser of a test's own display.
GtkFileChooser* openChooser() {
  GtkFileChooser* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_FILE_CHOOSER(l->data);
  g_list_free(tops);
  return found;
}

// A relayed report's photo as the user chooses it: a click on the step's file control, the file
// opened from the desktop's chooser by its row (as a double-click does), and the photo shown on
// the step from the application's own copy, marked as not taken here. No GTK, GLib or ATK
// warning on the way (the program fails on any).
TEST(ReportPageApp, ARelayedPhotoChosenInTheFileChooserShowsOnTheStep) {
  std::string made = (std::filesystem::path(::testing::TempDir()) / "relay-photo-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(made.data()));
  const std::filesystem::path dir = made;
  const std::string picked = (dir / "sent-by-ann.jpg").string();
  std::ofstream(picked, std::ios::binary) << testing::redJpeg(1600, 1200);
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    App a(classic);
    ASSERT_NO_FATAL_FAILURE(a.openReport("spotter-sheet/Relay a report"));
    HvReportWizard& w = a.wizard();
    ASSERT_TRUE(w.relay());
    w.setObserver(HvWalkUpObserver{.name = "Ann Lee", .callsign = "KD0ANN"});
    ASSERT_TRUE(w.setPositionSource(HvSpotterPositionSource::saidOnAir));
    w.setRelaySpotterPoint(HvLatLng{41.6, -93.6});
    w.setType(HvEventType::other);
    w.setEventPoint(HvLatLng{41.6, -93.5});
    ASSERT_TRUE(w.goTo(HvReportStep::photo));
    // A real click: the warnings of the devserver's world go first, their dialog takes the pointer.
    const char* choose = classic ? "wizard-photo-file" : "wizard-photo-add";
    ASSERT_TRUE(a.placed(choose));
    // A warning that arrives just then takes the click: it goes, and the click comes again.
    GtkFileChooser* chooser = nullptr;
    for (int tries = 0; tries < 6 && !chooser; ++tries) {
      a.win.dismissArrivals();
      Gtk::Widget* control = a.key(choose);
      ASSERT_TRUE(control);
      int x = 0, y = 0;
      control->translate_coordinates(a.win.window, control->get_allocated_width() / 2, control->get_allocated_height() / 2, x, y);
      gdk_test_simulate_button(a.win.window.get_window()->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
      gdk_test_simulate_button(a.win.window.get_window()->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
      a.win.world.until([&] { return (chooser = openChooser()) != nullptr; }, 10000);
    }
    ASSERT_TRUE(chooser);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a photo");
    ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, picked.c_str()));
    GtkTreeView* rows = nullptr;
    ASSERT_TRUE(a.win.world.until([&] {
      rows = nullptr;
      eachWidget(GTK_WIDGET(chooser), [&](GtkWidget* c) {
        GtkTreePath* at = nullptr;
        if (!rows && GTK_IS_TREE_VIEW(c) && gtk_widget_get_mapped(c)) gtk_tree_view_get_cursor(GTK_TREE_VIEW(c), &at, nullptr);
        if (at) rows = GTK_TREE_VIEW(c), gtk_tree_path_free(at);
      });
      gchar* f = gtk_file_chooser_get_filename(chooser);
      const bool on = rows && f && picked == f;
      g_free(f);
      return on;
    }, 30000));
    GtkTreePath* at = nullptr;
    gtk_tree_view_get_cursor(rows, &at, nullptr);
    gtk_tree_view_row_activated(rows, at, gtk_tree_view_get_column(rows, 0));
    gtk_tree_path_free(at);

    ASSERT_TRUE(a.win.world.until([&] {
      bool shown = false;
      eachWidget(GTK_WIDGET(a.win.window.gobj()), [&](GtkWidget* c) {
        auto* p = dynamic_cast<ReportPhoto*>(Glib::wrap(c));
        shown = shown || (p && p->shown() == ReportPhoto::Shown::picture);
      });
      return shown;
    }, 30000));
    a.win.world.settle(300);
    ASSERT_TRUE(w.photo());
    EXPECT_NE(w.photo()->path, picked);  // the application's copy, in its photo folder
    EXPECT_EQ(std::filesystem::path(w.photo()->path).parent_path(), a.win.app->state().spotter().photoDir());
    EXPECT_FALSE(w.photo()->liveCapture);
    EXPECT_FALSE(openChooser());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hv
