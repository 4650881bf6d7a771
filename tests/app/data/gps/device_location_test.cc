// The device position over the real receiver service (scripted port layer), real settings in a
// memory store, and the manual clock.
#include "app/data/gps/device_location.h"

#include <gtest/gtest.h>

#include "tests/app/data/gps/serial_gps_fake.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::sentence;

// 4807.038 is degrees and minutes run together, 48 + 7.038 / 60 = 48.1173, the latitude expected
// below. The HDOP of 0.9 comes out as an accuracy of 4.5 m. A GGA has no speed or course, so a
// heading needs an RMC as well.
const std::string kFixGga = sentence("GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
// The position and the course of 84.4 stay fixed, so a change in the reported heading can come
// only from the speed.
std::string rmc(const char* knots) {
  return sentence(std::string("GPRMC,2,A,4807.038,N,01131.000,E,") + knots + ",084.4,230394,003.1,W");
}
// Quality 0 with an empty position: the checksum is right, so the receiver counts as talking, but
// no fix comes out of it.
const std::string kNoFixGga = sentence("GPGGA,1,,,,,0,0,,,M,,M,,");

const char* const kWaiting =
    "Waiting for the GPS receiver on /dev/ttyUSB0 to get a fix. It needs a clear view of the sky.";
const char* const kDisconnected =
    "The GPS receiver is disconnected. Choose it again under Settings, Delivery to follow your location.";
const char* const kNoneChosen =
    "No GPS receiver is chosen. Pick its port under Settings, Delivery to follow your location.";

// Members are destroyed in reverse order, so the subscription goes first, then the location, then
// the receiver it refers to, and the settings and clock last. Keep the declarations in that order.
class DeviceLocationTest : public testing::Test {
 protected:
  DeviceLocationTest() {
    auto layer = std::make_unique<test::FakePorts>();
    // The raw pointer is taken before the move, because afterwards the layer belongs to the
    // receiver service. It stays usable as long as `serial` lives.
    ports = layer.get();
    serial = std::make_unique<HvSerialGps>(std::move(layer), clock);
    location = std::make_unique<HvDeviceLocation>(*serial, settings, clock);
    sub = location->listen([this] { ++notices; });
  }
  void feed(const std::string& bytes) { test::feed(ports, bytes); }
  void openPort() {
    // The callback has to run before useSerialPort returns. It reports that the attempt is over,
    // not that the port opened: WaitingReasons calls this with a scripted open error and still
    // expects it.
    bool done = false;
    location->useSerialPort("/dev/ttyUSB0", 4800, [&] { done = true; });
    ASSERT_TRUE(done);
  }

  tk::ManualClock clock;
  tk::MemoryPreferenceStore store;
  HvSettings settings{&store, clock};
  test::FakePorts* ports;
  std::unique_ptr<HvSerialGps> serial;
  std::unique_ptr<HvDeviceLocation> location;
  tk::Subscription sub;
  int notices = 0;
};

TEST_F(DeviceLocationTest, FollowsTheFixWithHeadingOnlyWhenMoving) {
  openPort();
  EXPECT_EQ(location->waitingReason(), kWaiting);

  feed(kFixGga);  // no speed: no heading
  ASSERT_TRUE(location->point());
  EXPECT_NEAR(location->point()->latitude, 48.1173, 1e-9);
  EXPECT_DOUBLE_EQ(*location->accuracyM(), 4.5);
  EXPECT_FALSE(location->headingDeg());
  EXPECT_FALSE(location->waitingReason());

  // 1.94 knots × 0.5144 is 0.998 m/s, just too slow for a heading, although the sentence has a
  // course. 3.5 knots is 1.80 m/s and lets the same course through.
  feed(rmc("1.94"));  // about 1.0 m/s
  EXPECT_FALSE(location->headingDeg());
  feed(rmc("3.5"));  // 1.8 m/s
  EXPECT_DOUBLE_EQ(*location->headingDeg(), 84.4);
  EXPECT_DOUBLE_EQ(*location->accuracyM(), 4.5);  // carried by the receiver's decoder

  // Every chunk while the fix is live is heard, also when nothing changed.
  const int before = notices;
  feed(kNoFixGga);
  feed(kNoFixGga);
  EXPECT_EQ(notices, before + 2);

  // Sharing was switched on by choosing the port; the beacon ignores sharing.
  EXPECT_TRUE(location->available());
  EXPECT_TRUE(location->current());
  EXPECT_TRUE(location->locationPermitted());
  EXPECT_TRUE(location->currentForPublish());
}

TEST_F(DeviceLocationTest, AStaleFixIsForgottenAtTheNextNotice) {
  openPort();
  feed(kFixGga);
  // Talking without a fix once a second keeps the receiver from counting as silent while the fix
  // ages to exactly 30 s, the last moment at which it is live.
  for (int s = 0; s < 30; ++s) {
    clock.advance(1000ms);
    feed(kNoFixGga);
  }
  EXPECT_TRUE(location->point());  // 30 s old: still live
  clock.advance(1ms);              // the receiver's stale check notifies
  EXPECT_FALSE(location->point());
  EXPECT_FALSE(location->locationPermitted());
  EXPECT_FALSE(location->currentForPublish());
  // The port is still open and sent bytes a moment ago, so the reason is the missing fix, not a
  // lost connection or a silent receiver.
  EXPECT_EQ(location->waitingReason(), kWaiting);
}

// One walk through the states, in which each step builds on the one before: nothing chosen, saved
// but not open, failing to open, open without a fix, silent.
TEST_F(DeviceLocationTest, WaitingReasons) {
  EXPECT_EQ(location->waitingReason(), kNoneChosen);
  settings.setSerialGps(4800, "/dev/ttyUSB0");
  EXPECT_EQ(location->waitingReason(), kDisconnected);  // saved, never opened

  ports->openError = "Permission denied";
  openPort();
  EXPECT_EQ(location->waitingReason(), serial->error());
  // The bare "Permission denied" from the port layer reaches the user as advice that names the
  // group to join.
  EXPECT_NE(location->waitingReason()->find("\"dialout\""), std::string::npos);

  ports->openError.reset();
  clock.advance(5000ms);  // the retry opens it
  EXPECT_EQ(location->waitingReason(), kWaiting);
  // No bytes are fed in this test, so 12 s after the port opened the reason turns from waiting for
  // a fix to a silent receiver.
  clock.advance(12000ms);
  EXPECT_EQ(location->waitingReason(),
            "The GPS receiver on /dev/ttyUSB0 has stopped sending anything. Check the cable, or choose it again in "
            "Settings, Delivery.");
}

TEST_F(DeviceLocationTest, SharingOffHidesThePositionButNotFromTheBeacon) {
  // Writing the settings directly leaves sharing off, whereas useSerialPort would switch it on.
  settings.setSerialGps(9600, "/dev/ttyUSB0");
  settings.setSerialGpsEnabled(true);
  bool done = false;
  location->restoreSerial([&] { done = true; });  // opens without touching sharing
  ASSERT_TRUE(done);
  ASSERT_EQ(ports->opens.size(), 1u);
  feed(kFixGga);
  EXPECT_FALSE(settings.locationSharing());
  EXPECT_TRUE(location->point());
  EXPECT_FALSE(location->available());
  EXPECT_FALSE(location->current());
  EXPECT_TRUE(location->currentForPublish());
}

TEST_F(DeviceLocationTest, WatchRefusalsAndStop) {
  EXPECT_EQ(location->watch(), HvWatchRefusal::noReceiver);
  // Saving a port does not enable it, so the refusal moves from no receiver to a receiver that is
  // off.
  settings.setSerialGps(9600, "/dev/ttyUSB0");
  EXPECT_EQ(location->watch(), HvWatchRefusal::receiverOff);
  EXPECT_EQ(message(HvWatchRefusal::receiverOff), kDisconnected);
  EXPECT_FALSE(location->watching());

  openPort();
  feed(kFixGga);
  int before = notices;
  EXPECT_EQ(location->watch(), std::nullopt);
  EXPECT_TRUE(location->watching());
  EXPECT_EQ(notices, before + 1);
  EXPECT_EQ(location->watch(), std::nullopt);  // already watching: nothing heard
  EXPECT_EQ(notices, before + 1);

  bool done = false;
  location->stopSerial([&] { done = true; });
  ASSERT_TRUE(done);
  EXPECT_FALSE(location->watching());
  EXPECT_EQ(location->lastRefusal(), HvWatchRefusal::receiverOff);
  EXPECT_FALSE(location->point());
  EXPECT_FALSE(settings.serialGpsEnabled());
  // Stopping clears only the enabled flag. The port and rate stay saved, which is why the reason
  // is "disconnected" and not "none chosen".
  EXPECT_EQ(settings.serialGpsPort(), "/dev/ttyUSB0");
  EXPECT_EQ(settings.serialGpsBaud(), 4800);
  EXPECT_EQ(serial->state(), HvSerialState::closed);
  EXPECT_EQ(location->waitingReason(), kDisconnected);

  // Stopping while not watching leaves the last refusal as it was.
  location->stopSerial();
  EXPECT_EQ(location->lastRefusal(), HvWatchRefusal::receiverOff);
  // Restoring a receiver that is off opens nothing.
  const auto opens = ports->opens.size();
  location->restoreSerial();
  EXPECT_EQ(ports->opens.size(), opens);

  before = notices;
  // The second call changes nothing, so only the first is heard.
  location->setFastFixes(true);
  location->setFastFixes(true);
  EXPECT_EQ(notices, before + 1);
}

TEST_F(DeviceLocationTest, DetectSavesOnlyAWorkingRate) {
  // The outer optional tells whether the callback ran, the inner one whether a rate was found. An
  // empty inner value is therefore a finished search without success.
  std::optional<std::optional<int>> found;
  location->detectSerialBaud("/dev/ttyUSB0", [&](std::optional<int> r) { found = r; });
  // Nothing is fed, so every rate tried stays silent. Six steps of 2.5 s, 15 s in all, are enough
  // for the search to give up.
  for (int i = 0; i < 6; ++i) clock.advance(2500ms);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_FALSE(settings.serialGpsPort());
  EXPECT_FALSE(settings.locationSharing());
  EXPECT_EQ(location->waitingReason(),
            "No NMEA sentences at any of the usual baud rates. Check that this is the right device.");

  found.reset();
  location->detectSerialBaud("/dev/ttyUSB0", [&](std::optional<int> r) { found = r; });
  // feed() reaches only the last opened connection, which is the rate being tried now. Sentences
  // without a fix are enough to prove a rate.
  feed(kNoFixGga);  // the current rate talks
  clock.advance(2500ms);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(settings.serialGpsPort(), "/dev/ttyUSB0");
  EXPECT_EQ(settings.serialGpsBaud(), **found);
  EXPECT_TRUE(settings.serialGpsEnabled());
  EXPECT_TRUE(settings.locationSharing());
}

TEST_F(DeviceLocationTest, APointIsValidForThirtyMinutesAtMost) {
  openPort();
  feed(kFixGga);
  // While the receiver is followed, its stale check would drop the point after 30 s, long before
  // the limit tested here.
  location->dispose();  // stops following the receiver: the stored point ages on its own
  // The limit is inclusive: at exactly kValidFor the point still stands, and 1 ms later it is gone
  // together with its accuracy.
  clock.advance(std::chrono::duration_cast<tk::Duration>(HvDeviceLocation::kValidFor));
  EXPECT_TRUE(location->point());
  clock.advance(1ms);
  EXPECT_FALSE(location->point());
  EXPECT_FALSE(location->accuracyM());
}

}  // namespace
}  // namespace hv
