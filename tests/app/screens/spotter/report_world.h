/*
 * Builds everything a spotter page needs to run, from clock, server and stores up to a signed-in
 * session, and puts the page in a window. A test makes a world, calls `signIn`, files reports,
 * changes things on the server, then calls `show` and drives the page by widget keys. Server and
 * client share one manual clock, so report ages and token expiry stay fixed however long a test
 * takes. Effects are read back from the widget tree, from pixels, or from the requests the server
 * recorded. Helpers that look at widgets need `show` to have run first.
 */
#pragma once
// The pages about the user's own reports in a real window of either look, over a spotter session
// signed in to the devserver in process, on a manual clock at a fixed afternoon in Chicago.
// Reports are filed through the session; forecasters act through the devserver.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/data/gps/device_location.h"
#include "app/data/gps/serial_gps.h"
#include "app/data/settings/settings.h"
#include "app/screens/spotter/report_thread_screen.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/widgets/shell_context.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/red_jpeg.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/kit/scope.h"
#include "tools/devserver/devserver.h"

namespace hv::testing {

using namespace std::chrono_literals;

struct PageSize {
  int w, h;
};
// Tests pick a size by index: 0 is the wide window, 1 the tall narrow one, so the order matters.
inline constexpr PageSize kPageSizes[] = {{1280, 720}, {400, 800}};
inline constexpr auto kWait = std::chrono::milliseconds(60000);

// Runs in the initializer of the world's first member, so TZ is set before anything else there can
// format a local time. It stays set for the rest of the process. From 15:00, a report 2 h old
// falls at 13:00 the same day and one 26 h old at 13:00 the day before.
inline tk::TimePoint chicagoAfternoon() {
  g_setenv("TZ", "America/Chicago", TRUE);
  return HvTimeZone::named("America/Chicago")->wallTime(2026, 6, 10, 15, 0);
}

// Members are built from top to bottom and later ones hold references to earlier ones, so a new
// member goes below whatever it uses. Callbacks set up in the constructor capture `this`, so a
// world has to stay where it was made.
struct ReportWorld {
  tk::ManualClock clock{chicagoAfternoon()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth{secrets, prefs, clock};
  HvSettings settings{&prefs, clock};
  // Declared before `device`, whose initializer dereferences it; the constructor's initializer
  // list fills it in time.
  std::unique_ptr<HvSerialGps> serial;
  HvDeviceLocation device{*serial, settings, clock};
  PhotoDir photos;
  tk::MemoryPreferenceStore outboxPrefs;
  std::string picked;  // what the photo picker gives, empty: nothing
  std::unique_ptr<HvSpotterSession> session;
  std::shared_ptr<HvSpotterScope> scope = std::make_shared<HvSpotterScope>();
  std::shared_ptr<SpotterPagePhotos> pagePhotos = std::make_shared<SpotterPagePhotos>();
  tk::HttpClient photoHttp;
  // Raised by the scope's callbacks below, so a test can tell that a page asked for the wizard or
  // the profile without either being built.
  int reportsOpened = 0, profilesOpened = 0;
  // Both point at managed widgets that belong to the window: null until `show`, and dangling once
  // `win` is reset.
  tk::Navigator* nav = nullptr;
  tk::OverlayHost* overlay = nullptr;
  std::unique_ptr<ControlWindow> win;
  // When set, what stands around the navigator inside the overlay host (the notice host, say).
  std::function<Gtk::Widget*(tk::Navigator&)> around;

  // `ports`: the serial port layer under the GPS receiver (a scripted one unless given).
  explicit ReportWorld(std::unique_ptr<HvSerialPorts> ports = std::make_unique<test::FakePorts>())
      : serial(std::make_unique<HvSerialGps>(std::move(ports), clock)) {
    // `picked` is read when the picker is called, not here, so a test can set it at any time
    // before the page asks for a photo.
    session = std::make_unique<HvSpotterSession>(
        auth, device, false, outboxPrefs,
        HvSpotterSession::Options{.api = {.base = ds.addresses().api, .photos = photos.dir},
                                  .queue = {.sendLock = photos.dir.parent_path() / "send.lock"},
                                  .clock = &clock,
                                  .pickImage = [this]() -> tk::Task<std::optional<std::string>> {
                                    // No choice is reported as nullopt rather than as an empty
                                    // path.
                                    if (picked.empty()) co_return std::nullopt;
                                    co_return picked;
                                  }});
    scope->session = session.get();
    // Runs `done` at once, as though the wizard had been opened and closed again, which lets a
    // test see what a page does when the user returns.
    scope->openReport = [this](Gtk::Widget&, std::function<void()> done) {
      ++reportsOpened;
      if (done) done();
    };
    scope->openProfile = [this](Gtk::Widget&) { ++profilesOpened; };
    pagePhotos->photos = std::make_shared<SpotterPhotos>(ds.addresses().photo, photoHttp, kSpotterPagePhotoCaps);
  }
  // The body runs before any member is destroyed, so the widgets go while the scope and session
  // they were given still exist.
  ~ReportWorld() { win.reset(); }

  // Signed in with tokens the devserver minted; `settle` waits until the spotter details are read.
  void signIn(int account = 4242, bool settle = true) {
    // Writes the tokens straight to the secure store instead of going through a sign-in page. A
    // failed ASSERT leaves this function but not the calling test.
    auto tokens = ds.signIn().mint(account);
    ASSERT_TRUE(run(secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>()))).ok());
    ASSERT_TRUE(run(secrets.store(authkeys::kRefreshToken, tk::Secret(tokens["refresh_token"].get<std::string>()))).ok());
    // Two hours on the manual clock, so 17:00: the token stays valid unless a test moves the clock
    // that far.
    ASSERT_TRUE(run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + std::chrono::hours(2))))).ok());
    // Has to follow the three writes, since this is what makes `auth` pick them up.
    run(auth.load());
    if (!settle) return;
    // Waits for no refresh in flight as well as for the details, so a test does not start in the
    // middle of one.
    ASSERT_TRUE(pumpUntil([&] { return session->standing() && !session->refreshing() && session->account(); }, kWait));
  }
  // Filed through the session `ago` before now; its reference.
  std::string file(const std::string& key, tk::Duration ago, HvEventType type = HvEventType::hail,
                   std::optional<double> size = std::nullopt) {
    // `key` becomes the submission key, so each report in a test needs its own.
    HvSpotterDraft d;
    d.eventType = type;
    d.occurredAt = clock.now() - ago;
    d.submissionKey = key;
    d.remarks = "Quarter size hail, still falling";
    d.eventPoint = HvLatLng{41.6, -93.6};
    d.magnitudeValue = size;
    // A size counts as measured whenever one is given; without it both magnitude fields say there
    // is none.
    d.magnitudeMeasured = size.has_value();
    auto out = run(session->file(d));
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the caller gets an empty reference.
    EXPECT_TRUE(out.report) << out.message.value_or("");
    return out.report ? out.report->ref : "";
  }
  int requests(const std::string& method, const std::string& path) const {
    int n = 0;
    // Adds 1 for each request whose method and path both match exactly. The total runs from the
    // start of the world, so tests take a count first and compare against it later.
    for (const auto& r : ds.requests()) n += r.method == method && r.path == path;
    return n;
  }
  // The window with a navigator whose first page is `page`.
  void show(const Look& look, PageSize size, std::function<Gtk::Widget*()> page) {
    // The builder sets `overlay` and `nav`, which the push below relies on.
    win = std::make_unique<ControlWindow>(
        look,
        [this, size, page] {
          overlay = Gtk::make_managed<tk::OverlayHost>();
          nav = Gtk::make_managed<tk::Navigator>(tk::column(0));
          overlay->setContent(around ? *around(*nav) : static_cast<Gtk::Widget&>(*nav));
          overlay->set_size_request(size.w, size.h);
          tk::provide(*overlay, scope);
          tk::provide(*overlay, pagePhotos);
          return overlay;
        },
        size.w, size.h, 0, 0);
    // Pushed after the scope and photos are provided on the overlay, so the page has them above it
    // in the tree.
    nav->push(page());
    pump();
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  bool shows(const std::string& text) { return showsText(*win->window, text); }
  bool waitFor(std::string_view k) {
    // Being in the tree is not enough: the widget must be mapped too.
    return pumpUntil([&] { return key(k) != nullptr && key(k)->get_mapped(); }, kWait);
  }
  bool waitForText(const std::string& text) {
    return pumpUntil([&] { return shows(text); }, kWait);
  }
  void tap(std::string_view k) {
    // Waits first, so a tap may directly follow whatever makes the widget appear.
    ASSERT_TRUE(waitFor(k)) << k;
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_TRUE(s) << k;
    // Activates the surface directly, with no pointer event, so a key naming another kind of
    // widget fails the cast above.
    s->activate();
    pump();
  }
  std::string snack() {
    // Gives the first text of the bar, or an empty string when there is no bar or it has no text.
    auto* bar = overlay->snackBar();
    if (!bar) return "";
    auto texts = cardTexts(*bar);
    return texts.empty() ? "" : texts.front();
  }
  void pressF5() {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event drops a reference to its window, so one is taken here to balance it.
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(win->window->gobj()))));
    e->key.keyval = GDK_KEY_F5;
    gtk_widget_event(GTK_WIDGET(win->window->gobj()), e);
    gdk_event_free(e);
    pump();
  }
  void pull() {
    auto* list = dynamic_cast<Gtk::ScrolledWindow*>(tk::ancestor<Gtk::ScrolledWindow>(*key("spotter-pull-content")));
    ASSERT_TRUE(list);
    // Emits the signal GTK sends when a scroll runs past the edge, without scrolling. This
    // exercises the page's answer to the signal, not the way a touchpad leads to it.
    g_signal_emit_by_name(list->gobj(), "edge-overshot", GTK_POS_TOP);
    pump();
  }
  // The colour at that fraction of the widget of that key (the centre by default).
  tk::Color centreOf(std::string_view k, double fx = 0.5, double fy = 0.5) {
    // A widget just built may have no size yet, and its pixels would be read from the wrong place.
    pumpUntil([&] {
      pump();
      return laidOut(key(k));
    }, kWait);
    pump();
    Gtk::Widget* w = key(k);
    EXPECT_TRUE(w) << k;
    // A missing widget is already recorded as a failure; returning a colour lets the test go on
    // without dereferencing null.
    if (!w) return tk::Color(0u);
    auto [x, y] = win->originOf(*w);
    Snapshot shot(*win->window);
    // Fractions count from the widget's top left: 0.5 of a 10 px dot is 5 px in, 0.15 of a 20 px
    // badge is 3 px in.
    return shot.at(x + static_cast<int>(w->get_allocated_width() * fx), y + static_cast<int>(w->get_allocated_height() * fy));
  }
};

}  // namespace hv::testing
