// The shell at run time: look and palette switches, the back action, identity keys and
// accessibility, fonts and glyphs.
#include <atk/atk.h>

#include <gtkmm/label.h>

#include "app/theme/text.h"
#include "app/widgets/hv_rail.h"
#include "app/widgets/shell_chrome.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/kit/fonts.h"

namespace hv {
namespace {

using testing::near;
using testing::ShellWindow;

// The map row is the selected one at the start, so its fill shows the palette's primaryContainer,
// and one pixel of it tells which palette and brightness were drawn. The setInputs calls below all
// act on the same window, and the snapshots read the same spots again.
TEST(ThemeSwitch, LookAndPaletteChangesRepaintOpenControlsWithoutRestart) {
  ShellWindow w({.choice = HvThemeChoice::dark, .paletteName = RefreshPaletteName::halvane});
  w.click("rail/toggle");  // expanded: the state must survive every switch below
  int x = 0, y = 0;
  // Turns the row's top left corner into window coordinates. Only y is used afterwards, and it is
  // measured once, so the later reads rely on the row staying at that height while the palettes
  // change.
  w.byKey("rail/map").translate_coordinates(*w.window, 0, 0, x, y);
  EXPECT_TRUE(near(w.snap().at(200, y + 28),
                   RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark).primaryContainer));

  // Another palette, then light: the same open rail repaints.
  w.root->setInputs({.choice = HvThemeChoice::dark, .paletteName = RefreshPaletteName::sandstone});
  EXPECT_TRUE(near(w.snap().at(200, y + 28),
                   RefreshPalette::standard(RefreshPaletteName::sandstone, HvBrightness::dark).primaryContainer));
  w.root->setInputs({.choice = HvThemeChoice::light, .paletteName = RefreshPaletteName::sandstone});
  const auto& sl = RefreshPalette::standard(RefreshPaletteName::sandstone, HvBrightness::light);
  auto light = w.snap();
  light.save("theme-switch-sandstone-light");
  EXPECT_TRUE(near(light.at(200, y + 28), sl.primaryContainer));
  EXPECT_TRUE(near(light.at(600, 700), sl.surface));
  // Compared by address: current points at a shared palette object, so this shows which classic
  // palette is in force even while the refreshed look is the one on screen.
  EXPECT_EQ(HvColors::current, &HvPalette::light());
  auto* rail = tk::ancestor<RefreshRail>(w.byKey("rail/map"));
  ASSERT_NE(rail, nullptr);
  EXPECT_TRUE(rail->expanded());

  // High contrast changes the refreshed colours only: no classic walk.
  const int walks = w.root->repaintWalks();
  // Theme choice and palette are the same as in the call before, so contrast is the one input that
  // differs and a higher walk count could come from nothing else.
  w.root->setInputs({.choice = HvThemeChoice::light, .paletteName = RefreshPaletteName::sandstone,
                     .contrast = RefreshContrast::high});
  EXPECT_EQ(w.root->repaintWalks(), walks);

  // The classic look takes over in place.
  w.root->setInputs({.choice = HvThemeChoice::light, .classic = true});
  auto classic = w.snap();
  classic.save("theme-switch-classic-light");
  // The two looks key the same destination differently: rail/radarMap in the classic rail,
  // rail/map in the refreshed one. Finding the first and missing the second shows that the old
  // rail has left the tree and is not just covered.
  EXPECT_NE(tk::findByKey(*w.window, "rail/radarMap"), nullptr);
  EXPECT_EQ(tk::findByKey(*w.window, "rail/map"), nullptr);
  EXPECT_TRUE(near(classic.at(600, 700), HvPalette::light().bg));

  // Following the desktop: a change of its scheme switches both looks while the choice is system.
  w.root->setInputs({.choice = HvThemeChoice::system, .classic = true});
  // With the choice at system, the brightness given here decides the palette. Dark and then light
  // are tried, which also leaves the platform at light for the steps below.
  w.root->setPlatformBrightness(HvBrightness::dark);
  EXPECT_EQ(HvColors::current, &HvPalette::dark());
  EXPECT_TRUE(near(w.snap().at(600, 700), HvPalette::dark().bg));
  w.root->setPlatformBrightness(HvBrightness::light);
  EXPECT_EQ(HvColors::current, &HvPalette::light());
  // An explicit choice ignores the desktop.
  w.root->setInputs({.choice = HvThemeChoice::dark, .classic = true});
  // Taken after the switch to dark has done its own repainting. The platform stands at light here,
  // so the dark and light that follow are two real changes, and neither may add a walk.
  const int before = w.root->repaintWalks();
  w.root->setPlatformBrightness(HvBrightness::dark);
  w.root->setPlatformBrightness(HvBrightness::light);
  EXPECT_EQ(w.root->repaintWalks(), before);
  EXPECT_EQ(HvColors::current, &HvPalette::dark());
}

// closeTopmost runs the action of the winning entry but leaves the entry registered, so the test
// removes it each time, as an owner would. With layers 0, 30, 10 and 10 the order is drawer (30),
// pane2 (10, added last), then pane (10). The page entry goes before its turn and its action never
// runs.
TEST(ShellBack, TopmostLayerFirstAndLatestWithinALayer) {
  ShellBack back;
  std::vector<std::string> closed;
  auto a = back.add([&] { closed.push_back("page"); }, 0);
  auto b = back.add([&] { closed.push_back("drawer"); }, 30);
  auto c = back.add([&] { closed.push_back("pane"); }, 10);
  auto d = back.add([&] { closed.push_back("pane2"); }, 10);
  EXPECT_TRUE(back.closeTopmost());
  back.remove(b);
  EXPECT_TRUE(back.closeTopmost());
  back.remove(d);
  back.remove(d);  // not registered any more: nothing changes
  EXPECT_TRUE(back.closeTopmost());
  back.remove(c);
  back.remove(a);
  // An empty registry answers false, which tells the caller that back was not used up.
  EXPECT_FALSE(back.closeTopmost());
  EXPECT_EQ(closed, (std::vector<std::string>{"drawer", "pane2", "pane"}));
}

// One back action is reached in three ways here: Escape, Alt+Left and the mouse's back button.
// Each press closes one layer at most, and the destination changes only once no overlay is
// registered.
TEST(ShellBack, KeysAndMouseBackCloseOverlaysThenGoBack) {
  ShellWindow w({.choice = HvThemeChoice::dark});
  HvScreenFrame* frame = w.root->frame();
  // A pane of the map at layer 10 and the drawer at layer 30.
  int paneClosed = 0;
  bool paneOpen = true;
  auto* anchor = tk::gap(1, 1);
  // The anchor goes into the frame before the guard is made on it, so that the guard registers
  // with this window's back host.
  frame->put(*anchor, {.left = 0.0, .top = 0.0});
  anchor->show();
  // The close action only notes that the pane is shut. The entry stays registered until update is
  // told so below, as a real pane would do on its next build.
  ShellBackGuard pane(*anchor, true, 10, [&] { ++paneClosed; paneOpen = false; });
  openShellDrawer(frame);
  testing::pump();
  ASSERT_TRUE(frame->drawerOpen());
  // Two entries: the pane's guard at 10 and the one the open drawer brings at 30.
  EXPECT_EQ(w.root->backHost()->registry().size(), 2u);

  // The drawer's layer 30 beats the pane's 10, so Escape must leave the pane's counter at 0.
  w.key(GDK_KEY_Escape);
  EXPECT_FALSE(frame->drawerOpen());
  EXPECT_EQ(paneClosed, 0);
  w.key(GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(paneClosed, 1);
  // paneOpen is false by now, so this withdraws the guard. The drawer's entry went when it closed,
  // which leaves the registry empty.
  pane.update(paneOpen, 10, [&] { ++paneClosed; });
  EXPECT_EQ(w.root->backHost()->registry().size(), 0u);

  // Nothing open: back goes to the destination's own handler (the previous destination).
  w.console.go(HvDestination::alerts);
  testing::pump();
  // Button 8 is the back button of a mouse under X. The point lies on the page, away from the
  // rail, so no control there takes the click.
  w.clickAt(600, 400, 8);
  EXPECT_EQ(w.console.destination(), HvDestination::radarMap);
  // At the root with nothing open the action goes through (not taken).
  EXPECT_FALSE(w.root->backHost()->back());
}

TEST(ShellFrame, AClosedDrawerAndItsScrimAreDeletedHoweverItClosesInBothLooks) {
  // Each look gets a window of its own, and the three ways of closing run one after another in
  // that window, so a drawer left over from one round would show up in the next.
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    ShellWindow w({.choice = HvThemeChoice::dark, .classic = classic});
    HvScreenFrame* frame = w.root->frame();
    // Static: a drawer left alive would report its end after this test.
    static tk::testing::DeleteWatch drawer, scrim;
    auto open = [&] {
      openShellDrawer(frame);
      testing::pump();
      ASSERT_TRUE(frame->drawerOpen());
      // Looked up again at each opening, because the drawer and scrim of the round before must be
      // gone and their pointers with them.
      drawer.watch(*tk::ancestor<HvDrawer>(w.byKey("drawer/alerts")));
      scrim.watch(w.byKey("frame/scrim"));
    };
    // By the scrim, by a row of the drawer, by the back key.
    std::vector<std::function<void()>> closes{[&] { w.click("frame/scrim"); }, [&] { w.click("drawer/alerts"); },
                                              [&] { w.key(GDK_KEY_Escape); }};
    for (std::size_t i = 0; i < closes.size(); ++i) {
      SCOPED_TRACE(i);
      open();
      closes[i]();
      testing::pump();
      EXPECT_FALSE(frame->drawerOpen());
      EXPECT_TRUE(drawer.deleted);
      EXPECT_TRUE(scrim.deleted);
      EXPECT_EQ(tk::findByKey(*w.window, "drawer/alerts"), nullptr);
    }
    // The second way clicked the alerts row and so switched the destination. The Escape of the
    // third way closed the drawer and did nothing more; had it also gone back, the destination
    // would no longer be alerts.
    EXPECT_EQ(w.console.destination(), HvDestination::alerts);
  }
}

// A row of the drawer closes it before the destination switches: the new screen never comes up
// under a drawer still open.
TEST(ShellFrame, ADrawerRowClosesTheDrawerBeforeTheDestinationSwitches) {
  ShellWindow w({.choice = HvThemeChoice::dark, .classic = true}, {}, 400, 800);
  HvScreenFrame* frame = w.root->frame();
  openShellDrawer(frame);
  testing::pump();
  ASSERT_TRUE(frame->drawerOpen());
  // Empty until the switch is seen, so a click that never switched fails the ASSERT below and is
  // not mistaken for a closed drawer.
  std::optional<bool> openAtTheSwitch;
  // Samples the drawer inside the change notice itself, since after the click it would be closed
  // in either order. Only the first notice with alerts as destination counts; later ones cannot
  // overwrite the answer.
  auto sub = w.console.changes().listen([&] {
    if (!openAtTheSwitch && w.console.destination() == HvDestination::alerts) openAtTheSwitch = frame->drawerOpen();
  });
  w.click("drawer/alerts");
  ASSERT_TRUE(openAtTheSwitch.has_value());
  EXPECT_FALSE(*openAtTheSwitch);
}

TEST(ShellBack, GuardRegistersWhileActiveAndFollowsItsLayer) {
  ShellWindow w({.choice = HvThemeChoice::dark});
  auto& registry = w.root->backHost()->registry();
  auto* anchor = tk::gap(1, 1);
  w.root->frame()->put(*anchor, {.left = 0.0, .top = 0.0});
  std::string last;
  // Both guards share an anchor and a layer, so nothing but the order of registration decides
  // which of them back reaches.
  ShellBackGuard low(*anchor, true, 10, [&] { last = "low"; });
  ShellBackGuard other(*anchor, true, 10, [&] { last = "other"; });
  registry.closeTopmost();
  EXPECT_EQ(last, "other");
  // Off and on again: the guard comes back as the latest of its layer.
  low.update(false, 10, [&] { last = "low"; });
  // Going inactive gave up the old place. This registration is newer than the one of the other
  // guard, so low now wins although it was made first.
  low.update(true, 10, [&] { last = "low"; });
  registry.closeTopmost();
  EXPECT_EQ(last, "low");
  // A new close action keeps the entry; back runs the new action.
  low.update(true, 10, [&] { last = "low-new"; });
  // Still one entry for each guard: the update swapped the action and did not add a second entry
  // for low.
  EXPECT_EQ(registry.size(), 2u);
  registry.closeTopmost();
  EXPECT_EQ(last, "low-new");
}

TEST(ShellBack, GuardOutlivingItsHostLetsGoQuietly) {
  testing::ensureGtk();
  auto* anchor = tk::gap(1, 1);
  anchor->reference();  // the guard's anchor lives on after the host
  // No window is needed: the host is built straight around the anchor, and the guard below
  // registers with it.
  auto* host = new ShellBackHost(*anchor, [] { return false; }, [] {});
  int closed = 0;
  auto guard = std::make_unique<ShellBackGuard>(*anchor, true, 20, [&] { ++closed; });
  EXPECT_TRUE(guard->registered());
  host->registry().closeTopmost();
  EXPECT_EQ(closed, 1);
  delete host;  // takes its registry along
  guard->update(false, 20, [&] { ++closed; });
  // Asking to be active again, at another layer, must not bring the guard back, since the registry
  // it belonged to went with the host.
  guard->update(true, 30, [&] { ++closed; });
  EXPECT_FALSE(guard->registered());
  // The guard goes first, while the extra reference taken above still keeps its anchor alive.
  guard.reset();
  anchor->unreference();
  // The one close came before the host was deleted; the later updates ran no action.
  EXPECT_EQ(closed, 1);
}

// Changes made while a tk::Rebuild is building are held back and merged: two adds inside the
// builder give no notice during the build and a single one when the main loop next runs. A change
// outside a build is told to listeners before remove returns.
TEST(ShellBack, NoticesDuringABuildArriveOnceAfterIt) {
  ShellBack back;
  int notices = 0;
  auto sub = back.changes().listen([&] { ++notices; });
  // Declared outside the builder so that the entries outlive it; e1 is needed for the removal
  // further down.
  std::shared_ptr<ShellBackEntry> e1, e2;
  testing::ensureGtk();
  auto* build = Gtk::make_managed<tk::Rebuild>([&](tk::Rebuild&) {
    e1 = back.add([] {}, 0);
    e2 = back.add([] {}, 10);
    return tk::gap(0, 0);
  });
  // Runs the builder now, without a window, and returns before the main loop has had a turn. That
  // is why the count is still 0 on the next line.
  build->ensureBuilt();
  EXPECT_EQ(notices, 0);
  testing::pump();
  EXPECT_EQ(notices, 1);
  back.remove(e1);
  EXPECT_EQ(notices, 2);  // outside a build: at once
  // The widget was never put in a container that would delete it, so the test does.
  delete build;
}

// The sign-in state and the settings over memory stores, as the scopes carry them.
struct Scoped {
  // The stores come first because the account and the settings below are built over them, and the
  // scopes over those in turn. Members are destroyed in reverse order, so nothing outlives what it
  // refers to.
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth account{secrets, prefs, tk::Clock::system()};
  HvSettings preferences{&prefs};
  std::shared_ptr<HvShellScope> shell = std::make_shared<HvShellScope>();
  std::shared_ptr<HvAuthScope> auth = std::make_shared<HvAuthScope>(account);
  std::shared_ptr<HvSpotterScope> spotter = std::make_shared<HvSpotterScope>();
  std::shared_ptr<HvSettingsScope> settings = std::make_shared<HvSettingsScope>(preferences);
  std::vector<std::string> pushed;
  int inboxOpened = 0;
  Scoped() {
    // Accepts "/storm-center" and what lies below it, such as "/storm-center/tropical", and
    // refuses other routes. The refusal is what sends the notifications entry to its fallback.
    shell->canOpen = [](std::string_view r) { return r.starts_with("/storm-center"); };
    // The callbacks hold this, so a Scoped must stay where it is and outlive the window using it.
    // The tests declare it before their ShellWindow, which is therefore destroyed first.
    shell->pushNamed = [this](const std::string& r) { pushed.push_back(r); };
    spotter->inboxAvailable = true;
    spotter->unread = 3;
    spotter->openInbox = [this] { ++inboxOpened; };
  }
  // A sign-in stored earlier, read as the start would.
  void signedInEarlier(const char* which) {
    // The stored value is only a placeholder under the given key. The account learns of it in
    // load, so the store has to be finished first; both are run to their end here.
    ASSERT_TRUE(tk::runUntilDone(secrets.store(which, tk::Secret("stored"))).ok());
    tk::runUntilDone(account.load());
  }
  // Hands out the shared scopes themselves, so a sign-in made after the window is open still
  // reaches the widgets.
  ShellScopes scopes() { return {shell, auth, spotter, settings}; }
};

AtkObject* accessible(Gtk::Widget& w) { return gtk_widget_get_accessible(w.gobj()); }
bool hasState(Gtk::Widget& w, AtkStateType s) {
  // ATK returns the state set with a reference of its own, which is dropped after the lookup. The
  // accessible object is only borrowed from the widget and is not released.
  AtkStateSet* set = atk_object_ref_state_set(accessible(w));
  const bool has = atk_state_set_contains_state(set, s);
  g_object_unref(set);
  return has;
}

TEST(ShellEntries, FoundAndClickedByKeyWithTheirAccessibleNamesAndStates) {
  Scoped s;
  ShellWindow w({.choice = HvThemeChoice::dark}, s.scopes());
  // A plain write to the field does not touch the rail on screen. Going narrow and wide again has
  // the rail built anew with the count; setAlertCount further down does it without that detour.
  w.root->alertCount = 1;
  w.root->setWide(false);
  w.root->setWide(true);
  testing::pump();

  Gtk::Widget& map = w.byKey("rail/map");
  EXPECT_EQ(atk_object_get_role(accessible(map)), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(accessible(map)), "Weather Map");
  EXPECT_TRUE(hasState(map, ATK_STATE_SELECTED));
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/alerts"))), "Alerts, 1 warning in effect");
  EXPECT_FALSE(hasState(w.byKey("rail/alerts"), ATK_STATE_SELECTED));
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/reports"))), "Submitted reports, 3 unread");
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/toggle"))), "Expand navigation");
  // A new count reaches the rail on screen, not only one built later.
  w.root->setAlertCount(3);
  testing::pump();
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/alerts"))), "Alerts, 3 warnings in effect");
  w.root->setAlertCount(1);
  testing::pump();

  w.click("rail/alerts");
  EXPECT_EQ(w.console.destination(), HvDestination::alerts);
  EXPECT_TRUE(hasState(w.byKey("rail/alerts"), ATK_STATE_SELECTED));
  // The storm entry goes through pushNamed, the reports entry through the spotter scope's
  // openInbox. So two clicks leave one route in the list and one opened inbox.
  w.click("rail/storm");
  w.click("rail/reports");
  EXPECT_EQ(s.pushed, (std::vector<std::string>{"/storm-center"}));
  EXPECT_EQ(s.inboxOpened, 1);
  // Notifications: no such route and no action in the shell scope, so the settings destination.
  w.click("rail/notifications");
  EXPECT_EQ(w.console.destination(), HvDestination::settings);

  w.click("rail/toggle");
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/toggle"))), "Collapse navigation");
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/account"))),
               "Sign in. Keep your places on every device");
  // Signs in while the window is open, so the row has to follow the account by itself. Only a
  // token is stored and no name, hence the words "Signed in" where a name would stand.
  s.signedInEarlier(authkeys::kRefreshToken);
  testing::pump();
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/account"))), "Account, signed in as Signed in");
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("shell/theme-toggle"))), "Switch to the light theme");
  w.click("shell/theme-toggle");
  EXPECT_EQ(s.preferences.themeChoice(), HvThemeChoice::light);

  // The drawer: sections are offered, "Hurricanes" opens the tropical section after closing.
  openShellDrawer(w.root->frame());
  testing::pump();
  EXPECT_NE(tk::findByKey(*w.window, "drawer/scroll"), nullptr);
  // Every destination is in the drawer, in the rail's order, the alerts with their count.
  {
    std::vector<std::string> order;
    for (auto* row : tk::findAllWithKeyPrefix(*w.window, "drawer/")) order.push_back(tk::semanticsOf(*row)->key);
    // The prefix search also returns other keyed parts, such as drawer/scroll and
    // drawer/hurricane. Comparing the filtered list as a whole catches a destination that is
    // missing, doubled or out of place.
    std::vector<std::string> main;
    for (const auto& k : order) {
      if (k == "drawer/conditions" || k == "drawer/places" || k == "drawer/notifications" || k == "drawer/map" ||
          k == "drawer/alerts" || k == "drawer/lightning" || k == "drawer/settings")
        main.push_back(k);
    }
    EXPECT_EQ(main, (std::vector<std::string>{"drawer/conditions", "drawer/places", "drawer/notifications", "drawer/map",
                                              "drawer/alerts", "drawer/lightning", "drawer/settings"}));
  }
  w.click("drawer/alerts");
  EXPECT_EQ(w.console.destination(), HvDestination::alerts);
  EXPECT_FALSE(w.root->frame()->drawerOpen());
  openShellDrawer(w.root->frame());
  testing::pump();
  w.click("drawer/hurricane");
  EXPECT_FALSE(w.root->frame()->drawerOpen());
  ASSERT_FALSE(s.pushed.empty());
  // The list already holds the route of the earlier storm click, so its last element is the one
  // that shows this click.
  EXPECT_EQ(s.pushed.back(), "/storm-center/tropical");
}

TEST(ShellEntries, ClassicControlsHaveTheirNamesCountsAndStates) {
  Scoped s;
  // Here the sign-in comes before the window is built, and with the access token: the other order
  // and the other key than in the refreshed test.
  s.signedInEarlier(authkeys::kAccessToken);
  ShellWindow w({.choice = HvThemeChoice::dark, .classic = true}, s.scopes());
  w.root->alertCount = 1;
  w.root->setWide(false);
  w.root->setWide(true);
  testing::pump();
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/alerts"))), "Alerts, 1");
  EXPECT_TRUE(hasState(w.byKey("rail/radarMap"), ATK_STATE_SELECTED));
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("rail/account"))), "Account");
  openShellDrawer(w.root->frame());
  testing::pump();
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("drawer/account"))), "Signed in");
  EXPECT_STREQ(atk_object_get_name(accessible(w.byKey("drawer/theme-toggle"))), "Switch to the light theme");
  w.click("drawer/lightning");
  EXPECT_EQ(w.console.destination(), HvDestination::lightning);
  EXPECT_FALSE(w.root->frame()->drawerOpen());
}

TEST(ShellFeeds, TroubleLinesInOrder) {
  HvDestinationHistory c;
  EXPECT_TRUE(feedTrouble(c).empty());
  // Enabled, not answering and without an error text counts as reconnecting.
  c.lightning = {.enabled = true, .answering = false};
  EXPECT_EQ(feedTrouble(c), (std::vector<std::string>{"Lightning is reconnecting"}));
  c.alertsFailed = true;
  // An error text turns the same lightning line from reconnecting into down. The alerts line comes
  // first although its trouble was set later: the order is fixed, not by time.
  c.lightning.error = "timeout";
  EXPECT_EQ(feedTrouble(c), (std::vector<std::string>{"Alerts are not updating", "Lightning is down"}));
  // A feed that is switched off reports nothing, even with its error still set, so the alerts line
  // alone is left.
  c.lightning.enabled = false;
  EXPECT_EQ(feedTrouble(c).size(), 1u);
}

TEST(ShellText, RendersInTheFamiliesOfTheLooks) {
  testing::ensureGtk();
  // Never shown; it lends the Pango context GTK gives its widgets. The raw ctx belongs to the
  // label, which must stay in scope as long as ctx is used.
  Gtk::Label probe;
  PangoContext* ctx = probe.get_pango_context()->gobj();
  EXPECT_EQ(tk::resolvedFamily(ctx, refreshSans(16, 600, 1.25, tk::kBlack)), "IBM Plex Sans");
  EXPECT_EQ(tk::resolvedFamily(ctx, refreshSerif(26, 600, 1.1, tk::kBlack)), "Newsreader");
  EXPECT_EQ(tk::resolvedFamily(ctx, HvText::panelTitle()), "Newsreader");
  EXPECT_EQ(tk::resolvedFamily(ctx, HvText::control()), "IBM Plex Sans");
  tk::TextStyle inter;
  inter.families = {"Inter"};
  EXPECT_EQ(tk::resolvedFamily(ctx, inter), "Inter");
  // The weights come from their own faces, not synthesised.
  tk::TextStyle semibold = refreshSerif(24, 600, 1.15, tk::kBlack);
  const auto l = tk::makeTextLayout(ctx, "Ag", semibold);
  tk::PangoLayoutIterPtr it(pango_layout_get_iter(l.get()));
  // Describes the font Pango really picked for the first run, not the one asked for. A missing
  // face would show here as another weight; 600 is PANGO_WEIGHT_SEMIBOLD.
  tk::PangoFontDescriptionPtr d(pango_font_describe(pango_layout_iter_get_run_readonly(it.get())->item->analysis.font));
  EXPECT_EQ(pango_font_description_get_weight(d.get()), PANGO_WEIGHT_SEMIBOLD);
}

TEST(ShellText, EveryIconFontCodePointOfTheShellHasAGlyph) {
  testing::ensureGtk();
  Gtk::Label probe;
  PangoContext* ctx = probe.get_pango_context()->gobj();
  // These code points are listed by hand, so an icon newly used by the shell has to be added here.
  // Those of the destinations and the weather come from the lookups below.
  std::vector<unsigned> used{0xE138, 0xE13A, 0xE2F0, 0xE308, 0xE3D4, 0xE472, 0xE330, 0xE4C4, 0xE2CE};
  for (auto d : kHvDestinations) used.push_back(iconOf(d));
  // Each name has to be one weatherGlyph knows, as its result is dereferenced at once.
  for (const char* sky : {"clear-day", "clear-night", "partly-cloudy-day", "partly-cloudy-night", "cloudy", "rain",
                          "snow", "thunderstorm"})
    used.push_back(*weatherGlyph(sky));
  for (unsigned cp : used) EXPECT_TRUE(tk::iconFontHasGlyph(ctx, cp)) << std::hex << cp;
  // The counter-check: a lookup that accepted glyphs from a fallback font would find the letter A.
  EXPECT_FALSE(tk::iconFontHasGlyph(ctx, 0x41));  // the icon font has no letters
  // Names match by exact case: "rain" is found above, "Rain" is not.
  EXPECT_FALSE(weatherGlyph("Rain").has_value());
  EXPECT_FALSE(weatherGlyph(std::nullopt).has_value());
}

}  // namespace
}  // namespace hv
