// Map follow over the real device position and receiver (scripted port layer), and the live map
// places over the real alerts console and saved places against the devserver.
#include <gtest/gtest.h>

#include "app/data/places/saved_locations.h"
#include "app/state/radar/live_map_places.h"
#include "app/state/radar/map_follow.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

const std::string kGga = test::sentence("GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const char* const kWaiting =
    "Waiting for the GPS receiver on /dev/ttyUSB0 to get a fix. It needs a clear view of the sky.";

struct MapFollowTest : ::testing::Test {
  tk::ManualClock clock;
  tk::MemoryPreferenceStore store;
  HvSettings settings{&store, clock};
  test::FakePorts* ports = nullptr;
  std::unique_ptr<HvSerialGps> serial = [this] {
    auto layer = std::make_unique<test::FakePorts>();
    ports = layer.get();
    return std::make_unique<HvSerialGps>(std::move(layer), clock);
  }();
  HvDeviceLocation device{*serial, settings, clock};
  MapFollow follow{device, serial.get()};
  int notices = 0;
  tk::Subscription sub = follow.listen([this] { ++notices; });

  void openPort() {
    bool done = false;
    device.useSerialPort("/dev/ttyUSB0", 4800, [&] { done = true; });
    ASSERT_TRUE(done);
  }
};

TEST_F(MapFollowTest, ARefusalLeavesFollowingOffWithItsNoticeOnce) {
  EXPECT_EQ(run(follow.engage()), HvWatchRefusal::noReceiver);
  EXPECT_FALSE(follow.engaged());
  EXPECT_FALSE(follow.starting());
  EXPECT_EQ(follow.refusal(), HvWatchRefusal::noReceiver);
  EXPECT_EQ(follow.takeNotice(), std::string(message(HvWatchRefusal::noReceiver)));
  EXPECT_FALSE(follow.takeNotice());
  EXPECT_FALSE(follow.refusal());

  // Paused while off: nothing; resumed: nothing either.
  follow.pause();
  EXPECT_FALSE(follow.paused());
  run(follow.resume());
  EXPECT_FALSE(device.watching());
}

TEST_F(MapFollowTest, EngagedItWaitsForAFixAndHearsEachNewReasonOnce) {
  openPort();
  // A second engage while the first is under way returns at once and asks nothing.
  std::optional<tk::Task<std::optional<HvWatchRefusal>>> nested;
  bool askedByNested = true;
  auto once = follow.listen([&] {
    if (!nested) {
      nested.emplace(follow.engage());
      nested->start();
      askedByNested = device.watching();
    }
  });
  EXPECT_EQ(run(follow.engage()), std::nullopt);
  ASSERT_TRUE(nested && nested->done());
  EXPECT_FALSE(askedByNested);
  once.reset();
  EXPECT_TRUE(follow.engaged());
  EXPECT_TRUE(device.watching());
  EXPECT_TRUE(follow.waiting());
  EXPECT_EQ(follow.takeNotice(), kWaiting);

  // The receiver falls silent: a new reason, heard once however often it is reported.
  clock.advance(12s);
  const auto silent = follow.takeNotice();
  ASSERT_TRUE(silent);
  EXPECT_NE(silent->find("stopped sending"), std::string::npos) << *silent;
  clock.advance(12s);
  EXPECT_FALSE(follow.takeNotice());
  test::feed(ports, kGga);
  EXPECT_FALSE(follow.waiting());
  EXPECT_FALSE(follow.takeNotice()) << "a fix is no waiting reason";

  // Paused, the device is not watched; resumed, it is again.
  follow.pause();
  EXPECT_FALSE(device.watching());
  run(follow.resume());
  EXPECT_TRUE(device.watching());
  EXPECT_TRUE(follow.engaged());

  // The receiver stops: the device drops the watch, following ends with its refusal as notice.
  bool stopped = false;
  device.stopSerial([&] { stopped = true; });
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(follow.engaged());
  EXPECT_EQ(follow.takeNotice(), std::string(message(HvWatchRefusal::receiverOff)));

  // A resume refused while engaged turns following off.
  openPort();
  EXPECT_EQ(run(follow.engage()), std::nullopt);
  follow.pause();
  settings.setSerialGpsEnabled(false);
  notices = 0;
  run(follow.resume());
  EXPECT_FALSE(follow.engaged());
  EXPECT_EQ(follow.refusal(), HvWatchRefusal::receiverOff);
  EXPECT_EQ(notices, 1);

  run(follow.toggle());
  run(follow.toggle());
}

TEST(LiveMapPlaces, EachPlaceCarriesItsFirstWarningAndTheDevicePlaceIsLeftOut) {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};
  // Real alerts decide the places: one inside the Omaha tornado warning, one under watches or
  // advisories only, one under nothing.
  const auto all = run(api.alertsInBounds({-125, 24, -66, 50}));
  ASSERT_TRUE(all && !all->empty());
  auto pointIn = [](const HvAlert& a) {
    const auto& r = a.rings.front();
    return HvLatLng{(r[0].lat + r[1].lat + r[2].lat) / 3, (r[0].lon + r[1].lon + r[2].lon) / 3};
  };
  std::optional<HvLatLng> warned, notWarned;
  for (const auto& a : *all) {
    if (!a.hasGeometry() || a.rings.front().size() < 3) continue;
    if (!warned && a.vtecKey == "KOAX.TO.W.0038") warned = pointIn(a);
    if (!notWarned && !a.isWarning()) {
      const auto at = run(api.alertsAt(pointIn(a)));
      if (at && !at->empty() && std::none_of(at->begin(), at->end(), [](const HvAlert& x) { return x.isWarning(); })) {
        notWarned = pointIn(a);
      }
    }
  }
  ASSERT_TRUE(warned && notWarned);

  tk::MemoryPreferenceStore prefs;
  SavedLocations places(nullptr, &prefs);
  places.load();
  auto place = [](std::int64_t id, const char* name, HvLatLng p) {
    SavedLocation s;
    s.id = id;
    s.name = s.displayName = name;
    s.point = p;
    return s;
  };
  run(places.add(place(1, "Calm", {39.5, -116.5})));
  run(places.add(place(2, "Watched", *notWarned)));
  run(places.add(place(3, "Warned", *warned)));
  AlertsConsole alerts(nullptr, places, ds.addresses().api, clock);
  LiveMapPlaces live(alerts, places);
  int notices = 0;
  auto sub = live.listen([&] { ++notices; });
  run(alerts.start());
  EXPECT_GT(notices, 0);

  const auto statuses = live.places();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0].name(), "Calm");
  EXPECT_FALSE(statuses[0].warning);
  EXPECT_FALSE(statuses[1].warning);
  ASSERT_TRUE(statuses[2].warning);
  EXPECT_TRUE(statuses[2].warning->isWarning());
  ASSERT_TRUE(live.warned());
  EXPECT_EQ(live.warned()->name(), "Warned");

  // The device's own place never shows as a pin.
  run(places.add(SavedLocation::device(*warned)));
  for (const auto& s : live.places()) EXPECT_NE(s.place.id, SavedLocation::deviceId);
  live.dispose();
  alerts.dispose();
}

}  // namespace
}  // namespace hv
