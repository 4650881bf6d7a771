// A receiver on a pty, opened through libserialport by its /dev/pts name: the bytes travel
// through the real reader thread to the main loop. Service timers run on the manual clock, so
// the test decides when 2.5 s of listening or 5 s before a retry have passed.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/data/gps/serial_gps.h"
#include "tests/app/data/gps/serial_gps_pty.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// Runs the main loop (where the reader's chunks arrive) until `done` holds, for at most `limit`.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pumpFor(std::chrono::milliseconds d) {
  pumpUntil([] { return false; }, d);
}

class SerialGpsPty : public testing::Test {
 protected:
  ~SerialGpsPty() override {
    gps.dispose();
    pumpFor(300ms);  // let the reader threads close their ports
  }
  tk::ManualClock clock;
  HvSerialGps gps{std::make_unique<HvLibSerialPorts>(), clock};
};

TEST_F(SerialGpsPty, BaudDetectionFindsA4800ReceiverAndItReportsFixes) {
  test::PtyReceiver receiver(test::receiverBytes("bu353s4.log"), 4800);
  std::optional<std::optional<int>> found;
  gps.detectBaud(receiver.name(), [&](std::optional<int> rate) { found = rate; });

  // First the current rate, 9600: bytes arrive but never a sentence.
  ASSERT_TRUE(pumpUntil([&] { return gps.state() == HvSerialState::searching && gps.stats().bytes > 100; }))
      << toString(gps.state()) << " " << gps.error().value_or("");
  EXPECT_EQ(gps.baud(), 9600);
  EXPECT_EQ(gps.stats().sentences, 0);
  clock.advance(2500ms);

  // Then 4800: sentences and fixes.
  ASSERT_TRUE(pumpUntil([&] { return gps.baud() == 4800 && gps.fix().has_value(); }))
      << toString(gps.state()) << " " << gps.error().value_or("");
  EXPECT_FALSE(found);
  clock.advance(2500ms);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, 4800);
  EXPECT_EQ(gps.state(), HvSerialState::fixed);
  EXPECT_EQ(gps.port(), receiver.name());
  EXPECT_EQ(gps.stats().checksumRejected, 0);
  // Hamilton, New Zealand.
  EXPECT_NEAR(gps.fix()->point.latitude, -37.78, 0.01);
  EXPECT_NEAR(gps.fix()->point.longitude, 175.31, 0.01);
}

TEST_F(SerialGpsPty, SilenceThenUnplugFailsAndRetriesEveryFiveSeconds) {
  test::PtyReceiver receiver(test::receiverBytes("telit-he910.log"), 9600);
  gps.use(receiver.name());
  ASSERT_TRUE(pumpUntil([&] { return gps.stats().sentences > 3; })) << gps.error().value_or("");
  EXPECT_EQ(gps.state(), HvSerialState::searching);  // the log starts without a fix

  // A receiver that stops talking for 12 s is silent; talking again clears it.
  receiver.pause(true);
  pumpFor(200ms);
  clock.advance(12000ms);
  EXPECT_TRUE(gps.silent());
  EXPECT_EQ(gps.state(), HvSerialState::searching);
  receiver.pause(false);
  ASSERT_TRUE(pumpUntil([&] { return !gps.silent(); }));

  // Unplugged: the read fails with the system's reason, the port is released.
  const std::string name = receiver.name();
  receiver.unplug();
  ASSERT_TRUE(pumpUntil([&] { return gps.state() == HvSerialState::failed; }));
  EXPECT_EQ(gps.error(), "Could not read " + name + ": Input/output error");

  // Reopening is tried 5 s later, and every 5 s while the device stays gone.
  clock.advance(4999ms);
  EXPECT_EQ(gps.error(), "Could not read " + name + ": Input/output error");
  clock.advance(1ms);
  EXPECT_EQ(gps.state(), HvSerialState::failed);
  EXPECT_EQ(gps.error(), name + " is not there any more. Is the receiver still plugged in?");
  int attempts = 0;
  auto sub = gps.listen([&] {
    if (gps.state() == HvSerialState::opening) ++attempts;
  });
  clock.advance(5000ms);
  clock.advance(5000ms);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(gps.state(), HvSerialState::failed);
}

// The real listing path (whatever ports this machine has): notified once, every port named and
// labelled, likely receivers first and names in order within each group.
TEST_F(SerialGpsPty, ListingRealPortsGivesLabelledChoices) {
  int notices = 0;
  auto sub = gps.listen([&] { ++notices; });
  gps.scan();
  EXPECT_EQ(notices, 1);
  const auto& ports = gps.ports();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_TRUE(ports[i].name.starts_with("/dev/")) << ports[i].name;
    EXPECT_FALSE(ports[i].label().empty());
    if (i > 0 && ports[i - 1].likelyGps() == ports[i].likelyGps()) {
      EXPECT_LT(ports[i - 1].name, ports[i].name);
    }
    if (i > 0) {
      EXPECT_FALSE(!ports[i - 1].likelyGps() && ports[i].likelyGps());
    }
  }
}

}  // namespace
}  // namespace hv
