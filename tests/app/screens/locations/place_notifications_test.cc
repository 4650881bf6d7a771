// One place's notification settings in a real window, signed in as 4242 against the in-process
// devserver: the local part for every place, the account groups for an account place.
#include "app/screens/locations/place_notifications.h"

#include "app/screens/locations/locations_screen.h"

#include <gtkmm/window.h>

#include <set>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "app/data/places/places_backend.h"
#include "app/screens/settings/place_sections.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/secure_store.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::run;

// Puts one place's notification controls into GTK widgets, works them as a user would, and
// compares what they show with what the local server received. World wires the stores, account,
// saved places and consoles together over one manual clock. A test picks a place by name, shows
// its body or pushes its page, taps chips found by key and label, then reads semantics, saved
// state and the server's request log. Snack bar time moves when a test advances the clock, whereas
// settle and until run the main loop so that replies and rebuilds can happen. A test therefore
// pumps after a change before it looks at the widgets again.
struct NoSerialPorts : HvSerialPorts {
  // Listing succeeds with nothing in it while opening fails with a message, so the GPS object can
  // be built without hardware and has no port to offer.
  HvSerialResult<std::vector<HvSerialPortChoice>> list() override { return {std::vector<HvSerialPortChoice>{}, {}}; }
  HvSerialResult<std::unique_ptr<HvSerialConnection>> open(const std::string&, int) override {
    return {std::nullopt, "no such port"};
  }
};

// C++ builds these members in the order written, and the later ones are handed references to the
// earlier ones. The clock and server therefore precede the API client, and the stores precede the
// account and the places. Destruction runs in reverse, so the window and its widgets go before the
// consoles they were built from.
struct World {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth{secrets, prefs, clock};
  HvApi api{ds.addresses().api, &clock};
  HvApiPlacesBackend backend{auth, api};
  SavedLocations places{&backend, &prefs};
  HvSettings settings{&prefs, clock};
  HvSerialGps serial{std::make_unique<NoSerialPorts>(), clock};
  HvDeviceLocation device{serial, settings, clock};
  // The preference store is given as a function rather than as a reference, so the lambda holds
  // this and the World must stay where it was built.
  HvDiagnostics diagnostics{{.prefs = [this]() -> tk::PreferenceStore& { return prefs; }, .clock = &clock}};
  // The two consoles are pointers because they can be made only in the constructor body, after the
  // places have been loaded and synced.
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<SettingsConsole> console;
  int chicagoId = 0;
  Gtk::Window win;

  explicit World(bool signedIn = true) {
    if (signedIn) {
      // The account is signed in by writing its tokens to the secret store instead of going
      // through a sign-in screen. The three writes must come before auth.load(), or the load would
      // find no account.
      auto tokens = ds.signIn().mint(4242);
      EXPECT_TRUE(run(secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>()))).ok());
      EXPECT_TRUE(run(secrets.store(authkeys::kRefreshToken, tk::Secret(tokens["refresh_token"].get<std::string>()))).ok());
      // The expiry is an hour ahead on the manual clock, not on the system's, so the token stays
      // current through the few seconds a test advances.
      EXPECT_TRUE(run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + 1h)))).ok());
      run(auth.load());
      // Seeded before the sync further down, which is what brings Chicago into the saved places.
      // Signed out, the list has no Chicago and named("Chicago") would fail.
      chicagoId = ds.placesApi().seedChicago(4242);
    }
    SavedLocation local;
    // A fixed id lets the signed-out tests address Ames as 77 in the settings without looking it
    // up.
    local.id = 77;
    local.name = local.displayName = "Ames";
    local.point = {42.03, -93.62};
    // The list goes into the preferences first because load() reads it from there. With the order
    // swapped, Ames would not be among the places.
    prefs.setString(SavedLocations::kListKey, writePlaceList({local}));
    places.load();
    // Runs after load so that Ames is already in the list and gets linked to the account too; the
    // mute tests assert its remoteId.
    if (signedIn) run(places.syncNow());
    // The alerts console comes first because the settings console is given a reference to it.
    alerts = std::make_unique<AlertsConsole>(nullptr, places, ds.addresses().api, clock);
    console = std::make_unique<SettingsConsole>(
        SettingsConsoleServices{*alerts, auth, device, serial, diagnostics, places, settings, nullptr, clock});
  }
  // The window is hidden and the loop pumped while both consoles are still usable, so pending
  // widget work can finish. The consoles are then disposed in the reverse of the order they were
  // made, since the settings console refers to the alerts console.
  ~World() {
    win.hide();
    testing::pump();
    console->dispose();
    alerts->dispose();
  }
  // Returns a copy, so a later sync or save does not change what the test holds. A miss records a
  // failure without stopping the test, which goes on with a default-built place.
  SavedLocation named(const std::string& name) {
    for (const auto& p : places.items()) {
      if (p.name == name) return p;
    }
    ADD_FAILURE() << "no place " << name;
    return {};
  }
  // Shows the bare body without a navigator. It adds to the window without clearing it, and a GTK
  // window holds one child, so a second call needs win.remove() first.
  void show(const SavedLocation& place, bool classic = false) {
    testing::ensureGtk();
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
                                               [this, place](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                 // The overlay gets the manual clock, which lets a
                                                 // test step through a snack bar's life exactly.
                                                 auto* overlay = Gtk::make_managed<tk::OverlayHost>(clock);
                                                 overlay->setContent(*buildPlaceNotificationsBody(*console, place));
                                                 return overlay;
                                               });
    win.set_default_size(640, 2400);
    win.add(*host);
    win.show_all();
    settle();
  }
  // The condition is never true, so this pumps for the full time. It is the wait to use before
  // checking that something did not happen, where there is no event to wait for.
  void settle(int ms = 150) { testing::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
  template <class P>
  bool until(P p) {
    // Gives up after five seconds and returns false, so callers wrap it in an assertion; it
    // returns as soon as the condition holds.
    return testing::pumpUntil(p, 5000ms);
  }
  Gtk::Widget* byKey(const std::string& k) { return tk::findByKey(win, k); }
  // A missing widget, or one without semantics, gives a text naming the key, so a comparison fails
  // readably instead of dereferencing null.
  std::string label(const std::string& k) {
    auto* w = byKey(k);
    return w && tk::semanticsOf(*w) ? tk::semanticsOf(*w)->label : "<missing " + k + ">";
  }
  // Empty for a missing widget as well as for one without a checked state. Since an empty optional
  // equals neither true nor false, an absent row cannot pass for an unmuted one.
  std::optional<bool> checked(const std::string& k) {
    auto* w = byKey(k);
    return w && tk::semanticsOf(*w) ? tk::semanticsOf(*w)->checked : std::nullopt;
  }
  // A chip of a choice field, by its label.
  tk::Surface* chip(const std::string& field, const std::string& text) {
    auto* f = byKey(field);
    if (!f) return nullptr;
    for (auto* w : tk::findAllWithKeyPrefix(*f, "")) (void)w;
    tk::Surface* found = nullptr;
    // Goes depth first through the field and its descendants without stopping at a match, so if
    // two surfaces shared a label the last one would be returned. The search stays inside the
    // field because labels such as "Full alert" occur in more than one.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* s = dynamic_cast<tk::Surface*>(&w); s && tk::semanticsOf(*s) && tk::semanticsOf(*s)->label == text) found = s;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (auto* child : c->get_children()) walk(*child);
      }
    };
    walk(*f);
    return found;
  }
  bool chipSelected(const std::string& field, const std::string& text) {
    auto* c = chip(field, text);
    // A missing chip also reads as not selected, so a false result alone does not show that the
    // chip exists.
    return c && tk::semanticsOf(*c)->selected.value_or(false);
  }
  // The assertion leaves this helper but not the calling test, which continues with the failure
  // recorded. The lookup has to be made anew for each tap, as settling may replace the widgets.
  void tap(tk::Surface* s) {
    ASSERT_TRUE(s);
    s->activate();
    settle();
  }
  // The page pushed onto a navigator under the window's overlay, as the place detail opens it.
  tk::Navigator* showPage(const SavedLocation& place) {
    testing::ensureGtk();
    tk::Navigator* nav = nullptr;
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark},
                                               [this, &nav](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                 // Kept in the member so that a test can still reach
                                                 // the snack bar once the page has been popped.
                                                 overlay = Gtk::make_managed<tk::OverlayHost>(clock);
                                                 nav = Gtk::make_managed<tk::Navigator>(Gtk::make_managed<Gtk::Box>());
                                                 overlay->setContent(*nav);
                                                 return overlay;
                                               });
    win.set_default_size(640, 2400);
    win.add(*host);
    win.show_all();
    settle();
    // Detached rather than awaited, so the navigator can be returned while the page is open. The
    // wait for the banner then makes sure that the page has been built.
    openPlaceNotificationsPage(*nav, *console, place).detach("test page");
    EXPECT_TRUE(until([&] { return byKey("place-notify-banner") != nullptr; }));
    settle();
    return nav;
  }
  // Counts exact path matches since the server started, whatever the method. Tests that made
  // requests of their own take the count beforehand and compare the difference.
  int asked(const std::string& path) const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  }
  // Reads key-0, key-1 and so on until an index is missing, so a gap would end the list early and
  // a group without lines gives an empty vector.
  std::vector<std::string> lines(const std::string& key) {
    std::vector<std::string> out;
    for (int i = 0; auto* w = byKey(key + "-" + std::to_string(i)); ++i) out.push_back(tk::semanticsOf(*w)->label);
    return out;
  }
  // Set by showPage alone; show() leaves it untouched.
  tk::OverlayHost* overlay = nullptr;
  // Counts PATCH requests to every path, so a before-and-after comparison also catches a save sent
  // to the wrong place.
  int patches() const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.method == "PATCH";
    return n;
  }
};

// Key suffixes of the mute rows. The size is used as well as the names, so adding a row to the
// screen means adding it here.
const std::vector<std::string> kMuteRows{"wind", "heat", "marine", "winter", "fire"};

TEST(PlaceNotifications, AccountPlaceShowsEveryGroupAndSendsWholeSections) {
  World w;
  const auto chicago = w.named("Chicago");
  ASSERT_TRUE(chicago.remoteId);
  w.show(chicago);
  for (const auto& key : kMuteRows) EXPECT_TRUE(w.byKey("place-mute-" + key)) << key;
  // Together with the loop above this makes the set exact: the named rows exist and no further one
  // does.
  EXPECT_EQ(tk::findAllWithKeyPrefix(w.win, "place-mute-").size(), kMuteRows.size());
  const std::string id = std::to_string(chicago.id);
  for (const auto& g : {"sky-", "outlook-", "lightning-", "storm-forecasts-"}) EXPECT_TRUE(w.byKey(g + id)) << g;

  // Stored values as the controls show them: 74 reads as "Good", a 7 % threshold is offered between
  // 5 and 10, 100 km reads 62 mi.
  EXPECT_TRUE(w.chipSelected("sky-score", "Good, 50 and up"));
  EXPECT_TRUE(w.chipSelected("outlook-tornado", "7%"));
  EXPECT_TRUE(w.chipSelected("lightning-range", "62 mi"));
  EXPECT_TRUE(w.chipSelected("storm-tropical", "Full alert"));
  EXPECT_TRUE(w.chipSelected("storm-winter", "Silent"));

  // Off changes the banner's second sentence at once.
  EXPECT_NE(w.label("place-notify-banner").find("reach you as soon as they are issued"), std::string::npos);
  // Tapped without waiting for a server reply, since the level belongs to the local part and the
  // banner has to follow at once.
  w.tap(w.chip("place-notify-level", "Off"));
  EXPECT_NE(w.label("place-notify-banner").find("This place is set to Off"), std::string::npos);

  const std::string path = "/notifications/places/" + std::to_string(*chicago.remoteId);
  // Each change sends the place with the whole changed section.
  w.tap(w.chip("lightning-range", "100 mi"));
  // The tap returns before the request is sure to have arrived, so the test waits for the field to
  // turn up in the server's last change.
  ASSERT_TRUE(w.until([&] { return w.ds.placesApi().lastChange().contains("lightning_radius_km"); }));
  auto sent = w.ds.placesApi().lastChange();
  // The chip is in miles and the service in whole kilometres: 100 × 1.609 is 160.9, sent as 161.
  EXPECT_EQ(sent["lightning_radius_km"], 161);
  EXPECT_EQ(sent["label"], "Chicago");
  // Sections that were not touched stay out of the request, so saving a range cannot overwrite the
  // sunrise settings.
  EXPECT_FALSE(sent.contains("sky"));

  w.tap(w.chip("sky-product", "Both"));
  ASSERT_TRUE(w.until([&] { return w.ds.placesApi().lastChange().contains("sky"); }));
  // Only product differs from what was stored. min_score is still 74 although its chip reads
  // "Good, 50 and up", so the exact stored score is sent back and not the chip's lower bound.
  EXPECT_EQ(w.ds.placesApi().lastChange()["sky"],
            (json{{"sunrise", true}, {"sunset", false}, {"min_score", 74}, {"push", true}, {"email", false}, {"product", "both"}}));

  w.tap(w.chip("outlook-hail", "15%"));
  ASSERT_TRUE(w.until([&] { return w.ds.placesApi().lastChange().contains("outlook"); }));
  const auto outlook = w.ds.placesApi().lastChange()["outlook"];
  EXPECT_EQ(outlook["days"], json::array({1, 2}));
  EXPECT_EQ(outlook["min_level"], "SLGT");
  // The odd 7 % threshold survives a change to the hail one, since the whole section goes out with
  // its other values as they were.
  EXPECT_EQ(outlook["tornado_min"], 7);
  EXPECT_EQ(outlook["hail_min"], 15);

  w.tap(w.chip("storm-winter", "Full alert"));
  ASSERT_TRUE(w.until([&] { return w.ds.placesApi().lastChange().contains("winter_impacts"); }));
  EXPECT_EQ(w.ds.placesApi().lastChange()["winter_impacts"], "alert");

  // The value already stored sends nothing.
  const int before = w.patches();
  w.tap(w.chip("storm-winter", "Full alert"));
  // A request that should not be sent gives nothing to wait for, so the loop gets 300 ms in which
  // one would show up in the count.
  w.settle(300);
  EXPECT_EQ(w.patches(), before);
  EXPECT_FALSE(w.byKey("place-save-failed"));
}

TEST(PlaceNotifications, AFailedSaveFlipsTheControlBackAndShowsTheNoticeForFourSeconds) {
  World w;
  const auto chicago = w.named("Chicago");
  w.show(chicago);
  // Confirms the starting value; without it, finding "Full alert" again later would not prove that
  // anything flipped back.
  ASSERT_TRUE(w.chipSelected("storm-tropical", "Full alert"));
  // The next change is answered with status 500, and changes after it go through again.
  w.ds.placesApi().failChanges(1, 500);
  w.tap(w.chip("storm-tropical", "Silent"));
  // At once the control shows the new value; the refusal puts the old one back with the notice.
  ASSERT_TRUE(w.until([&] { return w.byKey("place-save-failed") != nullptr; }));
  EXPECT_EQ(w.label("place-save-failed"), "Could not save that. Check the connection and try again.");
  ASSERT_TRUE(w.until([&] { return w.chipSelected("storm-tropical", "Full alert"); }));
  // The refused change did reach the server with the new value, so the control went back because
  // of the answer and not because nothing was sent.
  EXPECT_EQ(w.ds.placesApi().lastChange()["tropical"], "silent");
  // show() does not keep its overlay, so it is found upwards from the notice. It is fetched while
  // the notice still exists, because there is nothing to start from afterwards.
  auto* overlay = tk::ancestor<tk::OverlayHost>(*w.byKey("place-save-failed"));
  ASSERT_TRUE(overlay);
  // Steps to either side of the four seconds: at 3.9 s the notice is still up, and at 3.9 + 0.2 =
  // 4.1 s it has gone. The pumping between them does not move this clock.
  w.clock.advance(3900ms);
  w.settle();
  EXPECT_TRUE(overlay->snackBar());
  w.clock.advance(200ms);
  w.settle();
  EXPECT_FALSE(overlay->snackBar());
}

TEST(PlaceNotifications, MutesOfSharedCodesAndPlacesWithoutAnAccountCopy) {
  World w;
  const auto ames = w.named("Ames");
  ASSERT_TRUE(ames.remoteId);  // linked by the sync
  w.show(ames);
  // Looks the row up on every call, since a change of mutes may rebuild the rows and leave an
  // earlier pointer dangling.
  auto row = [&](const std::string& k) { return dynamic_cast<tk::Surface*>(w.byKey("place-mute-" + k)); };
  w.tap(row("wind"));
  w.tap(row("marine"));
  ASSERT_TRUE(w.until([&] { return w.checked("place-mute-marine") == true; }));
  // Marine is muted and then unmuted while wind stays muted. Both rows cover BW, so taking
  // marine's codes out without regard to wind would drop BW as well.
  w.tap(row("marine"));
  ASSERT_TRUE(w.until([&] { return w.checked("place-mute-marine") == false; }));
  // BW stays with "Wind and dust", which still reads muted.
  EXPECT_EQ(w.checked("place-mute-wind"), true);
  const auto& muted = w.settings.mutedAt(ames.id);
  // Checks the stored codes besides the row, as a row could still read muted after losing one of
  // its codes. The set is looked up by the local id, not the account's.
  EXPECT_NE(std::find(muted.begin(), muted.end(), "BW"), muted.end());
}

// A mute the account refuses goes back to the account's own set, and the notice says it was not
// saved, as for the other account settings.
TEST(PlaceNotifications, AFailedMuteGoesBackAndSaysSo) {
  World w;
  const auto ames = w.named("Ames");
  ASSERT_TRUE(ames.remoteId);
  w.show(ames);
  // Compared with false rather than negated, so the row has to exist and be unmuted before the
  // tap.
  ASSERT_EQ(w.checked("place-mute-fire"), false);
  w.ds.placesApi().failChanges(1, 500);
  w.tap(dynamic_cast<tk::Surface*>(w.byKey("place-mute-fire")));
  ASSERT_TRUE(w.until([&] { return w.byKey("place-save-failed") != nullptr; }));
  EXPECT_EQ(w.label("place-save-failed"), "Could not save that. Check the connection and try again.");
  // Waited for separately from the notice, because the two need not appear in the same pass of the
  // loop.
  ASSERT_TRUE(w.until([&] { return w.checked("place-mute-fire") == false; }));
}

TEST(PlaceNotifications, SignedOutAndDevicePlacesShowNoAccountGroups) {
  // Signed out, so no sync runs and Ames keeps no account copy; the second place in the loop is
  // the device's own position, which is not in the saved list at all.
  World w(false);
  for (const auto& place : {w.named("Ames"), SavedLocation::device({41.26, -95.93})}) {
    World* world = &w;
    // Takes out the previous pass's content before the next is added. On the first pass the window
    // is still empty.
    world->win.remove();
    world->show(place);
    EXPECT_TRUE(w.byKey("place-notify-banner"));
    EXPECT_TRUE(w.byKey("place-notify-level"));
    EXPECT_EQ(tk::findAllWithKeyPrefix(w.win, "place-mute-").size(), kMuteRows.size());
    for (const auto& g : {"sky-", "outlook-", "lightning-", "storm-forecasts-"})
      EXPECT_TRUE(tk::findAllWithKeyPrefix(w.win, g).empty()) << g;
  }
}

// The sunrise and sunset group says what the coming sunrises and sunsets score at the place, or
// that they are not offered there; the outlook group what the outlooks say now. Each is asked for
// once while the page stands, in either look.
TEST(PlaceNotifications, TheAccountGroupsShowWhatTheServiceSaysAtThePlace) {
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    // Made anew for each look, so the request counts and stored settings of one pass do not reach
    // the next.
    World w;
    w.ds.placesApi().seed(4242, "Reykjavik", 64.15, -21.94);
    // The constructor's sync ran before Reykjavik was seeded, so a second one is needed before
    // named() can find it.
    run(w.places.syncNow());
    const auto chicago = w.named("Chicago"), abroad = w.named("Reykjavik");
    // What the service answers for Chicago, as the page should list it.
    const auto preview = run(w.places.skyPreview(chicago));
    const auto outlook = run(w.places.outlookAtPlace(chicago));
    // The answers must hold something, or comparing them with the page's lines could pass with
    // both sides empty.
    ASSERT_TRUE(preview && preview->available && !preview->events.empty());
    ASSERT_TRUE(outlook && outlook->available);
    std::vector<std::string> sky;
    for (const auto& e : preview->events) sky.push_back(e.datedSummary());
    const std::string skyPath = "/notifications/sky/places/" + std::to_string(*chicago.remoteId) + "/preview";
    const std::string outlookPath = "/notifications/outlook/places/" + std::to_string(*chicago.remoteId);
    // Taken after the test's own two queries for Chicago, which are in the log too. The page's
    // single request then shows as exactly one more.
    const int skyBefore = w.asked(skyPath), outlookBefore = w.asked(outlookPath);

    w.show(chicago, classic);
    ASSERT_TRUE(w.until([&] { return w.byKey("sky-preview") && w.byKey("outlook-now"); }));
    EXPECT_EQ(w.lines("sky-preview"), sky);
    EXPECT_EQ(w.lines("outlook-now"), outlook->lines());
    EXPECT_FALSE(outlook->lines().empty());
    // Changing a setting shows the group again without asking again.
    w.tap(w.chip("sky-product", "Both"));
    ASSERT_TRUE(w.until([&] { return w.ds.placesApi().lastChange().contains("sky"); }));
    // Gives the rebuilt group time to ask again if it were going to; the counts below would then
    // be two above the start.
    w.settle(300);
    EXPECT_EQ(w.lines("sky-preview"), sky);
    EXPECT_EQ(w.asked(skyPath), skyBefore + 1);
    EXPECT_EQ(w.asked(outlookPath), outlookBefore + 1);

    // Not offered abroad; an outlook that is not offered shows no line at all.
    w.win.remove();
    w.show(abroad, classic);
    const std::string abroadSky = "/notifications/sky/places/" + std::to_string(*abroad.remoteId) + "/preview";
    ASSERT_TRUE(w.until([&] { return w.byKey("sky-preview") != nullptr; }));
    EXPECT_EQ(w.lines("sky-preview"), std::vector<std::string>{"Not offered at this place yet."});
    // Absence of the outlook line means something only once the outlook has been requested, so the
    // request is awaited first and the reply gets 300 ms more.
    ASSERT_TRUE(w.until([&] { return w.asked("/notifications/outlook/places/" + std::to_string(*abroad.remoteId)) == 1; }));
    w.settle(300);
    EXPECT_TRUE(w.byKey("outlook-" + std::to_string(abroad.id)));
    EXPECT_FALSE(w.byKey("outlook-now"));
    // Compared with 1 directly, as the test itself never asked for this place's preview.
    EXPECT_EQ(w.asked(abroadSky), 1);
  }
}

// The classic place card lists the coming sunrises and sunsets one line each, each with its own
// date; in a narrow card a line breaks only after its date, its colon or a comma, so no score
// is parted from its word.
TEST(PlaceNotifications, ClassicSunLinesAreDatedAndBreakOnlyBetweenParts) {
  World w;
  const auto chicago = w.named("Chicago");
  testing::ensureGtk();
  // Made outside the builder and shared with it, so answers already received outlive a rebuild.
  // Created inside, every redraw would start with an empty set of requests.
  auto requests = std::make_shared<PlaceRequests>();
  auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = true},
                                             [&, requests](tk::Rebuild& frame, const HvPalette&) -> Gtk::Widget* {
                                               // Set again on each build so that an answer arriving
                                               // later redraws the frame the section sits in.
                                               requests->redraw = [&frame] { frame.rebuild(); };
                                               return placeSkySection(*w.console, chicago, true, requests);
                                             });
  // Narrow on purpose: the lines have to wrap for their break points to be tested.
  w.win.set_default_size(360, 900);
  w.win.add(*host);
  w.win.show_all();
  const std::string key = "sky-line-" + std::to_string(chicago.id) + "-";
  // Index 1 is the second line, so this waits until at least two have been listed.
  ASSERT_TRUE(w.until([&] { return w.byKey(key + "1") != nullptr; }));
  w.settle();
  std::set<std::string> seen;
  int wrappedLines = 0;
  for (int i = 0; auto* widget = dynamic_cast<tk::Text*>(w.byKey(key + std::to_string(i))); ++i) {
    const std::string& text = widget->text();
    // insert reports false for a text already in the set, which is how two events with the same
    // date and wording would be caught.
    EXPECT_TRUE(seen.insert(text).second) << "repeated: " << text;
    EXPECT_NE(text.find("\u00a0· Sun"), std::string::npos) << text;  // "Thu Dec 17 · Sunrise …"
    // Lays the text out again at the width the widget was given and in its own style, so the
    // breaks examined are those of the card.
    auto layout = tk::makeTextLayout(widget->get_pango_context()->gobj(), text, widget->style(),
                                     {.width = widget->get_allocated_width()});
    for (int l = 1; l < pango_layout_get_line_count(layout.get()); ++l) {
      const int start = pango_layout_get_line_readonly(layout.get(), l)->start_index;
      const std::string before = text.substr(0, std::size_t(start));
      // The third ending is the UTF-8 form of the middle dot and a space. A break in front of the
      // dot is ruled out by the no-break space that precedes it.
      EXPECT_TRUE(before.ends_with(", ") || before.ends_with(": ") || before.ends_with("\xc2\xb7 "))
          << "broken after \"" << before << "\" in " << text;
      ++wrappedLines;
    }
  }
  EXPECT_GE(seen.size(), 2u);
  EXPECT_GT(wrappedLines, 0) << "the card is wide enough for every line: the breaks went untried";
}

// A lightning range or storm forecast change that fails after the page closed is still told, over
// what the window shows then; a sunrise change is told only while its page is on screen.
TEST(PlaceNotifications, AFailedSaveAfterThePageClosedIsStillToldForTheRangeAndForecasts) {
  World w;
  const auto chicago = w.named("Chicago");
  tk::Navigator* nav = w.showPage(chicago);
  ASSERT_TRUE(w.chipSelected("lightning-range", "62 mi"));
  w.ds.placesApi().failChanges(1, 500);
  auto* chip = w.chip("lightning-range", "100 mi");
  ASSERT_TRUE(chip);
  chip->activate();  // the reply is read only once the loop runs, after the page is gone
  ASSERT_TRUE(nav->pop());
  ASSERT_TRUE(w.until([&] { return w.byKey("place-save-failed") != nullptr; }));
  EXPECT_EQ(w.label("place-save-failed"), "Could not save that. Check the connection and try again.");
  // The range is held in kilometres: 100 is the stored value behind the "62 mi" chip, while the
  // tap had asked for 161.
  EXPECT_EQ(w.places.lightningRangeFor(chicago.id).first, 100) << "the range went back";
  // Clears the first notice, since the second half ends by checking that this same key is absent.
  w.overlay->hideSnackBar();
  w.settle();

  nav = nullptr;
  // The old host has to leave the window before showPage adds another; nav pointed into it and is
  // replaced straight after.
  w.win.remove();
  nav = w.showPage(chicago);
  w.ds.placesApi().failChanges(1, 500);
  const int before = w.patches();
  chip = w.chip("sky-product", "Both");
  ASSERT_TRUE(chip);
  chip->activate();
  ASSERT_TRUE(nav->pop());
  // Two signs together show that the refusal was handled: the request arrived, and the product is
  // back from "both" to its stored "colour". Checking for the notice sooner would prove nothing.
  ASSERT_TRUE(w.until([&] { return w.patches() > before && w.places.skyFor(chicago.id)->product == "colour"; }));
  w.settle(300);
  EXPECT_FALSE(w.byKey("place-save-failed"));
}

// The refreshed place detail leads to the page, whose back button names the place.
TEST(PlaceNotifications, OpenedFromThePlaceDetailAndClosedByItsBackButton) {
  // Signed out, Ames is the one saved place, so the detail shows it and the back button carries
  // its name.
  World w(false);
  LocationsConsole places(w.places, {}, w.clock);
  testing::ensureGtk();
  tk::Navigator* nav = nullptr;
  auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark}, [&](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
    auto* overlay = Gtk::make_managed<tk::OverlayHost>(w.clock);
    nav = Gtk::make_managed<tk::Navigator>(Gtk::make_managed<LocationsScreen>(
        LocationsScreenInputs{.places = places, .alerts = *w.alerts, .settings = w.console.get()}));
    overlay->setContent(*nav);
    return overlay;
  });
  w.win.set_default_size(1280, 720);
  w.win.add(*host);
  w.win.show_all();
  ASSERT_TRUE(w.until([&] { return w.byKey("place-notifications") != nullptr; }));
  w.tap(dynamic_cast<tk::Surface*>(w.byKey("place-notifications")));
  ASSERT_TRUE(w.until([&] { return w.byKey("place-notify-banner") != nullptr; }));
  auto* back = w.byKey("place-notify-back");
  ASSERT_TRUE(back);
  // The label is the spoken name from the semantics, so the button need not show this text.
  EXPECT_EQ(tk::semanticsOf(*back)->label, "Back to Ames");
  w.tap(dynamic_cast<tk::Surface*>(back));
  // Leaving is judged by the navigator having nothing left to pop, which holds when the locations
  // screen is again the bottom page.
  EXPECT_TRUE(w.until([&] { return !nav->canPop(); }));
}


// The detail's notification part follows the settings console: the classic look's alert level
// card is made anew, the refreshed row shows the new level.
TEST(PlaceNotifications, TheDetailFollowsThePlacesAlertLevel) {
  for (bool classic : {true, false}) {
    World w(false);
    LocationsConsole places(w.places, {}, w.clock);
    testing::ensureGtk();
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
                                               [&](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                 auto* overlay = Gtk::make_managed<tk::OverlayHost>(w.clock);
                                                 overlay->setContent(*Gtk::make_managed<LocationsScreen>(
                                                     LocationsScreenInputs{.places = places, .alerts = *w.alerts, .settings = w.console.get()}));
                                                 return overlay;
                                               });
    w.win.set_default_size(1280, 720);
    w.win.add(*host);
    w.win.show_all();
    // The two looks present the level under different keys, and the check below makes sure that
    // the other look's part is not built as well.
    const std::string key = classic ? "place-alert-card" : "place-notifications";
    ASSERT_TRUE(w.until([&] { return w.byKey(key) != nullptr; })) << classic;
    EXPECT_EQ(w.byKey(classic ? "place-notifications" : "place-alert-card"), nullptr);
    // Searches inside the notification part alone and finds it again on each call, so the same
    // words elsewhere on the screen do not count and a replaced part is read afresh.
    auto shows = [&](const std::string& text) {
      bool found = false;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& x) {
        if (auto* t = dynamic_cast<tk::Text*>(&x); t && t->text() == text) found = true;
        if (auto* c = dynamic_cast<Gtk::Container*>(&x)) {
          for (auto* child : c->get_children()) walk(*child);
        }
      };
      if (auto* part = w.byKey(key)) walk(*part);
      return found;
    };
    const auto before = w.settings.modeFor(77);
    // Picks a mode that differs from the current one whatever the default is: off becomes advance
    // and anything else becomes off. Setting the same mode again would give the screen nothing to
    // follow.
    const auto after = before == HvLocationMode::off ? HvLocationMode::advance : HvLocationMode::off;
    if (!classic) {
      EXPECT_TRUE(shows(std::string(texts(before).label)));
    }
    // Kept for its address alone and not dereferenced after the change, when the widget may be
    // gone.
    auto* card = w.byKey(key);
    ASSERT_TRUE(w.settings.setMode(77, after));
    w.settle();
    EXPECT_NE(w.byKey(key), card) << classic;
    if (!classic) {
      EXPECT_TRUE(shows(std::string(texts(after).label)));
    }
  }
}

}  // namespace
}  // namespace hv
