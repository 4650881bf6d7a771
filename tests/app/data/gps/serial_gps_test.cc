// The receiver service's state machine over a scripted port layer and the manual clock. The real
// libserialport path over a pty is in serial_gps_pty_test.cc.
#include "app/data/gps/serial_gps.h"

#include <gtest/gtest.h>

#include "tests/app/data/gps/serial_gps_fake.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::FakePorts;
using test::sentence;

// 4807.038,N reads as 48 degrees 7.038 minutes, so 48 + 7.038 / 60 = 48.1173, the latitude
// SilenceAndStaleness checks.
const std::string kFix = sentence("GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
// Position fields empty and fix quality 0: it counts as a valid sentence and as traffic, but gives
// no position and does not renew an old one.
const std::string kNoFix = sentence("GPGGA,1,,,,,0,0,,,M,,M,,");

class SerialGpsTest : public testing::Test {
 protected:
  // The raw pointer is taken before the move because the service then owns the layer; `ports` is
  // usable only while `gps` lives.
  SerialGpsTest() {
    auto layer = std::make_unique<FakePorts>();
    ports = layer.get();
    gps = std::make_unique<HvSerialGps>(std::move(layer), clock);
    sub = gps->listen([this] { ++notices; });
  }
  // Hands the bytes straight to the chunk handler of the last opened connection, so their effect
  // can be checked as soon as it returns. The port must be open with its handlers attached; the
  // ASSERT ends only this helper, not the calling test.
  void feed(const std::string& bytes) {
    ASSERT_TRUE(ports->last && ports->last->handlers.chunk);
    ports->last->handlers.chunk(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Requires the completion callback to run before use() returns, whether the open worked or
  // failed, so a test can check the state on its next line.
  void useNow(const std::string& port, std::optional<int> baud = std::nullopt) {
    bool done = false;
    gps->use(port, baud, [&] { done = true; });
    ASSERT_TRUE(done);
  }

  // Members are destroyed in reverse order: the subscription goes first, then the service, and the
  // clock that the service's timers run on goes last. Keep `clock` above `gps`.
  tk::ManualClock clock;
  FakePorts* ports;
  std::unique_ptr<HvSerialGps> gps;
  int notices = 0;
  tk::Subscription sub;
};

TEST_F(SerialGpsTest, OpenFailuresAreExplainedAndRetriedEveryFiveSeconds) {
  // The two "no such" texts differ in case and ending yet give the same sentence, so the match
  // ignores case and needs only part of the text. An error that fits no known cause is quoted
  // after "Could not read".
  struct Case {
    std::string error, sentence;
  } cases[] = {
      {"Permission denied",
       "No permission to open /dev/ttyUSB0. On Linux your account usually has to be in the \"dialout\" group "
       "before it can read a USB serial device."},
      {"No such file or directory", "/dev/ttyUSB0 is not there any more. Is the receiver still plugged in?"},
      {"NO SUCH device", "/dev/ttyUSB0 is not there any more. Is the receiver still plugged in?"},
      {"Device not found", "/dev/ttyUSB0 is not there any more. Is the receiver still plugged in?"},
      {"Input/output error", "Could not read /dev/ttyUSB0: Input/output error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(explainSerialError(c.error, "/dev/ttyUSB0"), c.sentence);
  }

  ports->openError = "Permission denied";
  useNow("/dev/ttyUSB0", 4800);
  EXPECT_EQ(gps->state(), HvSerialState::failed);
  EXPECT_EQ(gps->error(), cases[0].sentence);
  ASSERT_EQ(ports->opens.size(), 1u);
  clock.advance(4999ms);
  EXPECT_EQ(ports->opens.size(), 1u);
  clock.advance(1ms);
  EXPECT_EQ(ports->opens.size(), 2u);
  clock.advance(5000ms);
  EXPECT_EQ(ports->opens.size(), 3u);
  EXPECT_EQ(ports->opens.back(), (std::pair<std::string, int>{"/dev/ttyUSB0", 4800}));

  // The device comes back: the next retry opens it and the retries stop.
  ports->openError.reset();
  clock.advance(5000ms);
  EXPECT_EQ(gps->state(), HvSerialState::searching);
  EXPECT_FALSE(gps->error());
  clock.advance(60000ms);
  // One first open, two failed retries and one that worked make 4; a minute without another open
  // shows that success ended the retries.
  EXPECT_EQ(ports->opens.size(), 4u);
}

TEST_F(SerialGpsTest, UseReopensOnlyWhenSomethingChanged) {
  useNow("/dev/ttyUSB0");
  EXPECT_EQ(gps->baud(), 9600);
  useNow("/dev/ttyUSB0", 9600);
  EXPECT_EQ(ports->opens.size(), 1u);  // same port and rate while open: nothing
  useNow("/dev/ttyUSB0", 4800);
  EXPECT_EQ(ports->opens.size(), 2u);

  // After a failure, the same port and rate reopen at once and the pending retry is dropped.
  ports->openError = "Input/output error";
  useNow("/dev/ttyUSB1", 4800);
  EXPECT_EQ(gps->state(), HvSerialState::failed);
  ports->openError.reset();
  clock.advance(2000ms);
  useNow("/dev/ttyUSB1", 4800);
  EXPECT_EQ(ports->opens.size(), 4u);
  EXPECT_EQ(gps->state(), HvSerialState::searching);
  // The dropped retry would have come 3000 ms into this step and made a fifth open.
  clock.advance(10000ms);
  EXPECT_EQ(ports->opens.size(), 4u);
}

// An error and a plain end both put the service in the failed state and start the same 5 s retry;
// only the sentence differs, as an end brings no system text to quote.
TEST_F(SerialGpsTest, StreamErrorAndEndFailThenReopen) {
  useNow("/dev/ttyUSB0");
  auto* first = ports->last;
  first->handlers.error("Input/output error");
  EXPECT_EQ(gps->state(), HvSerialState::failed);
  EXPECT_EQ(gps->error(), "Could not read /dev/ttyUSB0: Input/output error");
  EXPECT_TRUE(first->closed);
  EXPECT_FALSE(first->handlers.end);  // unsubscribed: its end no longer counts
  clock.advance(5000ms);
  ASSERT_EQ(ports->opens.size(), 2u);
  EXPECT_EQ(gps->state(), HvSerialState::searching);

  ports->last->handlers.end();
  EXPECT_EQ(gps->state(), HvSerialState::failed);
  EXPECT_EQ(gps->error(), "The receiver on /dev/ttyUSB0 stopped responding.");
  clock.advance(5000ms);
  EXPECT_EQ(ports->opens.size(), 3u);
}

TEST_F(SerialGpsTest, SilenceAndStaleness) {
  useNow("/dev/ttyUSB0");
  feed(kFix);
  EXPECT_EQ(gps->state(), HvSerialState::fixed);
  ASSERT_TRUE(gps->fix());
  EXPECT_NEAR(gps->fix()->point.latitude, 48.1173, 1e-9);

  // Twelve seconds without a byte: silent, state unchanged; the next byte clears it.
  clock.advance(11999ms);
  EXPECT_FALSE(gps->silent());
  clock.advance(1ms);
  EXPECT_TRUE(gps->silent());
  EXPECT_EQ(gps->state(), HvSerialState::fixed);
  feed(kNoFix);
  EXPECT_FALSE(gps->silent());

  // Sentences without a fix for 30 s: the fix is live up to exactly 30 s, then state searching.
  for (int s = 12; s < 30; ++s) {
    // 12 s have passed since kFix, so 18 steps reach 30 s exactly. Feeding at each step prevents
    // silence, and since kNoFix carries no position the age still counts from kFix.
    clock.advance(1000ms);
    feed(kNoFix);
  }
  EXPECT_EQ(gps->state(), HvSerialState::fixed);
  EXPECT_TRUE(gps->fix());
  const int before = notices;
  // No byte arrives here: the timer alone must drop the fix and notify, or a view would keep
  // showing an old position.
  clock.advance(1ms);
  EXPECT_FALSE(gps->fix());
  EXPECT_EQ(gps->state(), HvSerialState::searching);
  EXPECT_GT(notices, before);

  // Bytes that never form a sentence leave it searching; the counters show bytes only.
  gps->close();
  useNow("/dev/ttyUSB0");
  feed(std::string(3000, '\xF3'));
  EXPECT_EQ(gps->state(), HvSerialState::searching);
  EXPECT_EQ(gps->stats().bytes, 3000);
  EXPECT_EQ(gps->stats().sentences, 0);
}

TEST_F(SerialGpsTest, CloseKeepsPortAndRate) {
  useNow("/dev/ttyUSB0", 38400);
  feed(kFix);
  bool done = false;
  gps->close([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(gps->state(), HvSerialState::closed);
  EXPECT_EQ(gps->port(), "/dev/ttyUSB0");
  EXPECT_EQ(gps->baud(), 38400);
  EXPECT_FALSE(gps->fix());
  EXPECT_EQ(gps->stats().bytes, 0);
  // No timer may outlive the close: a leftover retry or silence check would act on a port that is
  // meant to stay closed.
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(SerialGpsTest, DetectBaudOnASilentDeviceTriesEveryRate) {
  // The outer optional tells whether the callback ran, the inner one whether a rate was found.
  std::optional<std::optional<int>> result;
  gps->detectBaud("/dev/ttyUSB0", [&](std::optional<int> r) { result = r; });
  // Each rate gets 2500 ms, so six rates end after 15 s, when the callback reports no rate.
  for (int i = 0; i < 6; ++i) clock.advance(2500ms);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  std::vector<int> tried;
  for (auto& [name, baud] : ports->opens) tried.push_back(baud);
  EXPECT_EQ(tried, (std::vector<int>{9600, 4800, 19200, 38400, 57600, 115200}));
  EXPECT_EQ(gps->state(), HvSerialState::failed);
  EXPECT_EQ(gps->error(), "No NMEA sentences at any of the usual baud rates. Check that this is the right device.");
  clock.advance(60000ms);
  // Unlike a failed open, a detection that finds nothing arms no retry, so a minute later the
  // count is still the six tries.
  EXPECT_EQ(ports->opens.size(), 6u);  // no retry
}

TEST_F(SerialGpsTest, DetectBaudKeepsTheRateThatTalks) {
  std::optional<std::optional<int>> result;
  gps->detectBaud("/dev/ttyUSB0", [&](std::optional<int> r) { result = r; });
  clock.advance(2500ms);  // 9600: nothing readable
  ASSERT_EQ(ports->opens.size(), 2u);
  feed(kNoFix);  // 4800: a valid sentence, even without a fix
  clock.advance(2500ms);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 4800);
  EXPECT_EQ(gps->baud(), 4800);
  EXPECT_EQ(gps->state(), HvSerialState::searching);
  EXPECT_FALSE(ports->last->closed);
}

// A rescan that finds the same ports, or fails again, is no news: views rescan when drawn.
TEST_F(SerialGpsTest, ScanSortsUsbFirstLogsFailuresAndSpeaksOnlyOfChanges) {
  ports->listed = {
      {"/dev/ttyS0", "ttyS0", std::nullopt, std::nullopt, false},
      {"/dev/ttyUSB1", "ttyUSB1", "Acme Corp.", "USB-Serial Controller", true},
      {"/dev/ttyACM0", "ttyACM0", "Acme Ltd", "Acme GNSS receiver", true},
      {"/dev/rfcomm0", "", std::nullopt, std::nullopt, false},
  };
  gps->scan();
  std::vector<std::string> names;
  for (auto& p : gps->ports()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1", "/dev/rfcomm0", "/dev/ttyS0"}));
  EXPECT_EQ(notices, 1);
  gps->scan();
  EXPECT_EQ(notices, 1);

  tk::log::Capture log;
  ports->listError = "could not open /sys/class/tty";
  gps->scan();
  EXPECT_TRUE(gps->ports().empty());
  EXPECT_TRUE(log.contains("Could not list serial ports: could not open /sys/class/tty"));
  // The failure empties a list of four, which is a change and gives a notice; the second failure
  // leaves it empty and stays quiet.
  EXPECT_EQ(notices, 2);
  gps->scan();
  EXPECT_EQ(notices, 2);
}

TEST(SerialPortLabel, NamesThePortForAPerson) {
  // The label joins maker and product, but a product that already names its maker stands alone,
  // and a web address after a dash is dropped. Without either, the second field is used, then the
  // device name.
  struct Case {
    HvSerialPortChoice port;
    std::string label;
  } cases[] = {
      {{"/dev/ttyUSB0", "x", "Acme Corp.", "USB-Serial Controller", true}, "Acme Corp. USB-Serial Controller"},
      {{"/dev/ttyUSB0", "x", "Acme Ltd", "Acme GNSS receiver", true}, "Acme GNSS receiver"},
      {{"/dev/ttyUSB0", "x", "u-blox AG - www.u-blox.com", "u-blox 7 - GPS/GNSS Receiver", true},
       "u-blox 7 - GPS/GNSS Receiver"},
      {{"/dev/ttyUSB0", "x", "TI", "TI USB bridge", true}, "TI TI USB bridge"},  // two letters never count
      {{"/dev/ttyUSB0", "x", "Prolific Technology Inc. - www.prolific.com.tw", "USB-Serial", true},
       "Prolific Technology Inc. USB-Serial"},
      {{"/dev/ttyUSB0", "x", "Maker \xE2\x80\x93 https://www.maker.example/x", std::nullopt, true}, "Maker"},
      {{"/dev/ttyUSB0", "x", "  Spaced\t  Out  ", std::nullopt, true}, "Spaced Out"},
      {{"/dev/ttyUSB0", "FT232R USB UART", std::nullopt, std::nullopt, true}, "FT232R USB UART"},
      {{"/dev/ttyS0", "/dev/ttyS0", std::nullopt, std::nullopt, false}, "/dev/ttyS0"},
      {{"/dev/ttyS0", "", std::nullopt, std::nullopt, false}, "/dev/ttyS0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.port.label(), c.label);
  // The comparison ignores case and the comma, so "GLOBALSAT," matches "GlobalSat".
  EXPECT_TRUE(serialLabelSaysWho("GlobalSat GPS", "GLOBALSAT, Inc."));
  EXPECT_FALSE(serialLabelSaysWho("GPS", "Acme"));
}

TEST_F(SerialGpsTest, NothingNotifiesAfterDispose) {
  useNow("/dev/ttyUSB0");
  auto* c = ports->last;
  gps->dispose();
  EXPECT_TRUE(c->closed);
  const int before = notices;
  clock.advance(60000ms);
  gps->use("/dev/ttyUSB1");
  EXPECT_EQ(notices, before);
  std::optional<std::optional<int>> result;
  // After dispose detectBaud still answers, at once and with no rate, so a caller waiting for the
  // result is not left hanging.
  gps->detectBaud("/dev/ttyUSB1", [&](std::optional<int> r) { result = r; });
  EXPECT_TRUE(result && !*result);
}

}  // namespace
}  // namespace hv
