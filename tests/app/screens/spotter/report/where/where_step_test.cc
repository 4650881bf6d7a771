// The classic where step in a real window: its arrangements by size, the amber crosshair and the
// classic marks, the place card's texts, typed coordinates and relays.
#include "app/screens/spotter/report/where/where_step.h"

#include "app/screens/spotter/report/controls/report_controls.h"
#include <gtkmm/scrolledwindow.h>

#include "app/theme/palette.h"
#include "tests/app/screens/spotter/report/where_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {
using testing::kTown;

using testing::giveFix;
using testing::pumpUntil;
using testing::whereOptions;
using testing::WhereWindow;
using namespace std::chrono_literals;

// The same coordinates as the fixture's kTown and kFix. The card's point text is compared digit
// for digit with the first, so a change here has to be carried into that expectation too.
const HvLatLng kWhereTown{35.2226, -97.4395};
const HvLatLng kWhereFix{35.1872, -97.4447};

// One classic where step in its own window. Members are destroyed in reverse order, so the window,
// which owns the managed step, goes first, while the wizard, its clock and the scripted fix it
// refers to are still alive.
struct Classic {
  tk::ManualClock clock{tk::TimePoint{}};
  HvReportWizard wizard;
  testing::ScriptedFix fix;
  WhereStep* view = nullptr;
  std::unique_ptr<WhereWindow> win;

  // `before` runs on the wizard ahead of the step's construction, so the step already finds a
  // relay's observer when it is first built.
  Classic(HvReportWizard::Options o, int width, int height, bool wide,
          std::function<void(HvReportWizard&)> before = {})
      : wizard(clock, std::move(o)) {
    if (before) before(wizard);
    testing::ensureGtk();
    // The locate action keeps the addresses of `fix` and `wizard`, so both must stay in place for
    // as long as the step can call it.
    view = Gtk::make_managed<WhereStep>(wizard, nullptr, wide, WhereMapServices{.locate = fix.locateFor(wizard)});
    win = std::make_unique<WhereWindow>(view, width, height);
    // Nothing may read the camera or pixels before the map is ready. This is an EXPECT because
    // gtest's ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_TRUE(pumpUntil([&] { return view->placer().ready(); }, 20s)) << "the map never drew";
    win->settle();
  }
  tk::map::MapView& map() { return view->map(); }
  // A widget found by key may still be hidden, so finding it is not enough: it has to be visible
  // and mapped as well.
  bool shown(std::string_view key) {
    auto* w = win->find(key);
    return w && w->is_visible() && w->get_mapped();
  }
};

// The palette the classic look is in, for one test.
struct ClassicBrightness {
  const HvPalette* was = HvColors::current;
  // The palette is a global pointer, restored on destruction. Declare this ahead of the Classic in
  // a test, so that the palette outlives the window drawn with it.
  explicit ClassicBrightness(bool dark) { HvColors::current = dark ? &HvPalette::dark() : &HvPalette::light(); }
  ~ClassicBrightness() { HvColors::current = was; }
};

// The same wide flag and width are used twice: 700 px of height shows the entry, 400 px keeps it
// hidden.
TEST(WhereStep, EntryOnlyWhenWideAndTall) {
  {
    Classic c(whereOptions(HvReportMode::self, kWhereTown), 1200, 700, true);
    ASSERT_TRUE(pumpUntil([&] { return c.view->entry() && c.view->entry()->get_mapped(); }));
    EXPECT_EQ(c.win->text("wizard-where-entry-caption"), "Or type the coordinates");
    EXPECT_EQ(c.win->text("wizard-where-entry-help"), "Decimal degrees. Sets the event and moves the map.");
    // A pair in the latitude field is split; both numbers are read before a range is tested.
    c.view->entry()->latitude().set_text("41.5 -93.6");
    // With the longitude field empty, -93.6 can only come from splitting the pair typed in the
    // latitude field.
    c.view->entry()->longitude().set_text("");
    c.view->entry()->submit();
    c.win->settle();
    EXPECT_EQ(c.wizard.eventPoint(), (HvLatLng{41.5, -93.6}));
    EXPECT_NEAR(c.map().camera().center.lat, 41.5, 1e-9);
    // Latitude -91 is out of range while longitude 10 is fine, so the error has to name the
    // latitude, and the point set by the earlier pair has to stay.
    c.view->entry()->latitude().set_text("-91");
    c.view->entry()->longitude().set_text("10");
    c.view->entry()->submit();
    c.win->settle();
    EXPECT_EQ(c.win->text("wizard-where-error"), "Latitude runs from -90 to 90.");
    EXPECT_EQ(c.wizard.eventPoint(), (HvLatLng{41.5, -93.6}));
  }
  {
    Classic c(whereOptions(HvReportMode::relay, kWhereTown), 1200, 400, true);
    EXPECT_TRUE(pumpUntil([&] { return c.view->relayRow(); }));
    c.win->settle();
    // The entry still exists here but is hidden, whereas the button for the user's own location is
    // not built at all for a relay.
    EXPECT_FALSE(c.view->entry()->get_visible());
    EXPECT_TRUE(c.shown("wizard-where-placing-spotter"));
    EXPECT_FALSE(c.win->find("wizard-where-my-location"));
  }
}

TEST(WhereStep, SideArrangementOnShortWideMaps) {
  const struct {
    int width, height;
    // Each of the last two cases changes one dimension of the first: 321 px is too tall for the
    // side arrangement, and 470 px is too narrow for it.
    bool side;
  } cases[] = {{800, 300, true}, {800, 321, false}, {470, 300, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height);
    Classic c(whereOptions(HvReportMode::self, kWhereTown), k.width, k.height, false);
    auto* card = c.win->find("wizard-where-card");
    ASSERT_TRUE(card);
    const int cardWidth = k.side ? 348 : k.width - 24;  // 800 / 2 − 52, or the width less 12 each side
    // The arrangement and the card's new width are awaited together, since the allocation follows
    // in a later layout pass. The expected widths are 348, 776 and 446 px.
    EXPECT_TRUE(pumpUntil([&] { return c.view->sideArrangement() == k.side && card->get_allocated_width() == cardWidth; }))
        << card->get_allocated_width();
    c.win->settle();
    EXPECT_EQ(c.shown("wizard-where-instruction"), !k.side);
    if (k.side) {
      int zx = 0, zy = 0, ox = 0, oy = 0;
      // Both buttons are translated into window coordinates, because positions relative to their
      // own parents could not be compared.
      c.win->find("wizard-where-zoom-in")->translate_coordinates(c.win->window, 0, 0, zx, zy);
      c.win->find("wizard-where-zoom-out")->translate_coordinates(c.win->window, 0, 0, ox, oy);
      EXPECT_EQ(zy, oy);  // the buttons in a row
      EXPECT_LT(zx, ox);
    }
  }
}

// In the side arrangement a place card taller than the map scrolls within it.
TEST(WhereStep, ASideCardTallerThanTheMapScrolls) {
  // A relay with a named observer on a map only 200 px high gives the card more content than fits
  // beside it.
  Classic c(whereOptions(HvReportMode::relay, kTown), 480, 200, false,
            [](HvReportWizard& w) { w.setObserver(HvWalkUpObserver{.name = "Dana"}); });
  ASSERT_TRUE(pumpUntil([&] { return c.view->sideArrangement(); }));
  c.win->settle();
  auto* holder = c.win->find<Gtk::ScrolledWindow>("wizard-where-card-scroll");
  ASSERT_TRUE(holder);
  auto& map = *c.win->find("wizard-where-map");
  int hx = 0, hy = 0, mx = 0, my = 0;
  holder->translate_coordinates(c.win->window, 0, 0, hx, hy);
  map.translate_coordinates(c.win->window, 0, 0, mx, my);
  // The holder must stay between the map's top and bottom edges, even though the card inside it is
  // taller.
  EXPECT_GE(hy, my);
  EXPECT_LE(hy + holder->get_allocated_height(), my + map.get_allocated_height());
  auto* card = c.win->find("wizard-where-card");
  EXPECT_GT(card->get_allocated_height(), map.get_allocated_height() - 24);
  auto adj = holder->get_vadjustment();
  // An adjustment whose upper bound exceeds its page size has something left to scroll to.
  EXPECT_GT(adj->get_upper(), adj->get_page_size());
  // The side formula again, at another width: 240 - 52 = 188 px.
  EXPECT_EQ(card->get_allocated_width(), 480 / 2 - 52);
}

TEST(WhereStep, AmberCrosshairAndTheFixMarkInBothBrightnesses) {
  const struct {
    int width, height;
    bool dark;
  } cases[] = {{400, 800, true}, {400, 800, false}, {1280, 720, true}, {1280, 720, false}};
  for (const auto& k : cases) {
    const bool dark = k.dark;
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height << (dark ? " dark" : " light"));
    ClassicBrightness look(dark);
    Classic c(whereOptions(HvReportMode::self, kWhereTown), k.width, k.height, false);
    // The fix arrives before any drag, so the map goes to it and its dot starts under the
    // crosshair. The drag then carries the dot away, leaving both to be sampled separately.
    giveFix(c.wizard, kWhereFix);
    c.win->settle();
    c.win->drag(c.map(), 0, -200, 2000);
    c.win->settle();
    testing::Snapshot shot(*c.view);
    // The crosshair is at the middle of the map. No offset is added, unlike in the relay test,
    // where a bar above the map shifts it down within the snapshot.
    const int mx = int(c.map().camera().width / 2), my = int(c.map().camera().height / 2);
    EXPECT_TRUE(testing::near(shot.at(mx, my), reportWarningAmber(), 24));
    EXPECT_TRUE(testing::near(shot.at(mx, my - 20), reportWarningAmber(), 40));  // the upper tick
    // The fix mark's dot, carried 200 px up with the map.
    EXPECT_TRUE(testing::near(shot.at(mx, my - 200), HvColors::accent200(), 24));
    // The 8 m is giveFix's default accuracy, so changing that default changes this text.
    EXPECT_EQ(c.win->text("wizard-where-card-status"), "Your GPS fix \u00b18 m \u00b7 bearing worked out for you");
    EXPECT_EQ(c.win->text("wizard-where-card-role"), "event");
    shot.save("classic-where-step-" + std::to_string(k.width) + (dark ? "-dark" : "-light"));
  }
}

TEST(WhereStep, CardWithoutAFixAndItsRetry) {
  Classic c(whereOptions(HvReportMode::self, kWhereTown), 400, 800, false);
  EXPECT_EQ(c.win->text("wizard-where-card-title"), "Where the crosshair is");
  EXPECT_EQ(c.win->text("wizard-where-card-point"), "35.2226, -97.4395");
  EXPECT_EQ(c.win->text("wizard-where-card-status"), "No GPS fix \u00b7 sent as a map pin");
  EXPECT_EQ(c.win->text("wizard-where-instruction"), "No location, so the map starts on your radar view.");
  // The scripted action reads `next` when it is called, so the fix has to be set before the tap.
  c.fix.next = kWhereFix;
  c.win->tap("wizard-where-retry");
  ASSERT_TRUE(pumpUntil([&] { return c.wizard.deviceFix().has_value(); }));
  c.win->settle();
  // The fix came while the map was untouched: it is followed once.
  EXPECT_EQ(c.wizard.eventPoint(), kWhereFix);
  EXPECT_GE(c.map().camera().zoom, 13);
}

TEST(WhereStep, RelayMarkAndToggle) {
  EXPECT_EQ(relayMarkLetters("Al"), "AL");
  EXPECT_EQ(relayMarkLetters("dana"), "DAN");
  EXPECT_EQ(relayMarkLetters("\u00e9lo\u00efse"), "\u00c9LO");
  EXPECT_EQ(relayMarkLetters(""), "");

  Classic c(whereOptions(HvReportMode::relay, kWhereTown), 400, 800, false, [](HvReportWizard& w) {
    w.setObserver(HvWalkUpObserver{.name = "Al"});
  });
  EXPECT_EQ(c.win->text("wizard-where-card-status"), "Place Al too: switch to Placing above");
  c.win->tap("wizard-where-placing-spotter");
  EXPECT_EQ(c.win->text("wizard-where-card-role"), "spotter");
  EXPECT_EQ(c.win->text("wizard-where-card-title"), "Where Al was");
  // Dragging the map 150 px down brings a place further north under the crosshair, and that place
  // becomes the spotter's point while the event stays where it was.
  c.win->drag(c.map(), 0, 150, 2000);
  c.win->settle();
  ASSERT_TRUE(c.wizard.relaySpotterPoint());
  EXPECT_EQ(c.win->text("wizard-where-card-status"), "Spotter position relayed by voice \u00b7 scored as relayed");
  // Back to the event: the spotter's mark, its letters and "said on air", 150 px above the centre.
  c.win->tap("wizard-where-placing-event");
  c.win->settle();
  testing::Snapshot shot(*c.view);
  int ox = 0, oy = 0;  // the map sits under the relay bar
  Glib::wrap(c.map().widget())->translate_coordinates(*c.view, 0, 0, ox, oy);
  const int mx = ox + int(c.map().camera().width / 2), my = oy + int(c.map().camera().height / 2);
  // Sampled 17 px to the right of the mark's centre, to hit the ring and not the letters inside
  // it.
  EXPECT_TRUE(testing::near(shot.at(mx + 17, my - 150), HvColors::accent400(), 40));  // the ring
  shot.save("classic-where-step-relay");
}

}  // namespace
}  // namespace hv
