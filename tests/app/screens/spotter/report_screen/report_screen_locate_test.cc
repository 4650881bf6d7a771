// The where step's "Retry" and "Back to my location" on the real report page in both looks, over
// the spotter session of the page's scope with a GPS receiver on a pty: pressed while the
// receiver has no fix they leave the point where the map put it; once the receiver has a fix,
// the same press takes it and the map, with the point, moves there.
#include "app/screens/spotter/report/refresh/refresh_where_map.h"
#include "app/screens/spotter/report/where/where_step.h"
#include "app/screens/spotter/report_screen/spotter_report_screen.h"
#include "tests/app/data/gps/serial_gps_pty.h"
#include "tests/app/screens/spotter/report_world.h"
#include "toolkit/kit/semantics.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::pump;
using testing::pumpUntil;
using S = HvReportStep;

const HvLatLng kRadarView{41.6, -93.6};  // where the map opens: the radar view's centre

struct Page : testing::ReportWorld {
  std::unique_ptr<test::PtyReceiver> receiver;

  Page() : ReportWorld(std::make_unique<HvLibSerialPorts>()) {}
  ~Page() {
    win.reset();
    session->dispose();
    serial->dispose();
    pumpUntil([] { return false; }, 300ms);  // the reader threads close their ports
  }
  SpotterReportScreen* screen() { return dynamic_cast<SpotterReportScreen*>(key("spotter-report-screen")); }
  HvReportWizard& wizard() { return *screen()->wizard(); }

  // The report page of an own report over the map's page, on its where step with the map ready
  // (the point placed at the map's centre); the fix asked for at opening found no receiver.
  void openOnWhereStep(const testing::Look& look) {
    signIn();
    show(look, {1280, 720}, [] { return tk::column(0); });
    pushSpotterReportScreen(*nav->top(), kRadarView, HvReportMode::self);
    ASSERT_TRUE(waitFor("wizard-primary"));
    // The page asks for the fix on a low-priority idle, which a loaded machine can hold back past
    // the receiver being plugged in: that late answer would then be a newer fix than the one the
    // map went to. An idle below it runs only once it has.
    bool asked = false;
    const auto after = tk::idle([&] { asked = true; }, G_PRIORITY_LOW + 1);
    ASSERT_TRUE(pumpUntil([&] { return asked; }, testing::kWait));
    ASSERT_TRUE(pumpUntil([&] { return !wizard().locating(); }, testing::kWait));
    auto& w = wizard();
    w.chooseType(HvEventType::other);
    ASSERT_TRUE(w.goTo(S::where)) << int(w.step());
    ASSERT_TRUE(waitFor("wizard-where-retry"));
    ASSERT_TRUE(pumpUntil([&] { return w.eventPoint().has_value(); }, testing::kWait));
    EXPECT_FALSE(w.deviceFix());
  }
  // The receiver plugged in, talking until the device has its position.
  void plugIn() {
    receiver = std::make_unique<test::PtyReceiver>(test::receiverBytes("bu353s4.log"), 4800);
    device.useSerialPort(receiver->name(), 4800);
    ASSERT_TRUE(pumpUntil([&] { return device.current().has_value(); }, 10s))
        << toString(serial->state()) << " " << serial->error().value_or("");
  }
  // The where map of either look; none while the step shows something else.
  tk::map::MapView* map() {
    if (auto* classic = dynamic_cast<WhereStep*>(key("wizard-where-step"))) return &classic->map();
    if (auto* refreshed = dynamic_cast<RefreshWhereMap*>(key("wizard-where"))) return &refreshed->map();
    return nullptr;
  }
};

TEST(ReportScreenLocate, RetryWithoutAFixThenWithOneMovesThePoint) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    SCOPED_TRACE(look->name);
    Page p;
    ASSERT_NO_FATAL_FAILURE(p.openOnWhereStep(*look));
    auto& w = p.wizard();
    const HvLatLng opened = *w.eventPoint();

    // No receiver yet: asked, and nothing to take.
    p.tap("wizard-where-retry");
    ASSERT_TRUE(pumpUntil([&] { return !w.locating(); }, testing::kWait));
    EXPECT_FALSE(w.deviceFix());
    EXPECT_EQ(*w.eventPoint(), opened);
    ASSERT_TRUE(p.waitFor("wizard-where-retry"));

    p.plugIn();
    p.tap("wizard-where-retry");
    ASSERT_TRUE(pumpUntil([&] { return w.deviceFix().has_value(); }, testing::kWait));
    const HvLatLng fix = *w.deviceFix();
    // The receiver goes on talking, so the device may have moved on by a few decimetres since.
    EXPECT_NEAR(fix.latitude, p.device.current()->latitude, 1e-4);
    EXPECT_NEAR(fix.longitude, p.device.current()->longitude, 1e-4);
    // The untouched map follows the fix, and the point with it (the refreshed step then offers a
    // direction and distance from it instead of the map).
    ASSERT_TRUE(pumpUntil([&] { return w.eventPoint() == fix; }, testing::kWait));
    if (look->classic) {
      EXPECT_NEAR(p.map()->camera().center.lat, fix.latitude, 1e-9);
      EXPECT_GE(p.map()->camera().zoom, kWhereFollowZoom);
    } else {
      EXPECT_TRUE(p.waitFor("wizard-where-vector"));
    }
  }
}

TEST(ReportScreenLocate, BackToMyLocationAsksForTheFixAndGoesThere) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    SCOPED_TRACE(look->name);
    Page p;
    ASSERT_NO_FATAL_FAILURE(p.openOnWhereStep(*look));
    auto& w = p.wizard();
    p.plugIn();
    EXPECT_FALSE(w.deviceFix());  // the wizard holds none until it asks
    p.tap("wizard-where-my-location");
    ASSERT_TRUE(pumpUntil([&] { return w.deviceFix().has_value(); }, testing::kWait));
    ASSERT_TRUE(pumpUntil([&] { return w.eventPoint() == w.deviceFix(); }, testing::kWait));
    if (look->classic) {
      EXPECT_NEAR(p.map()->camera().center.lon, w.deviceFix()->longitude, 1e-9);
      EXPECT_GE(p.map()->camera().zoom, kWhereMyLocationZoom);
    }
  }
}

}  // namespace
}  // namespace hv
