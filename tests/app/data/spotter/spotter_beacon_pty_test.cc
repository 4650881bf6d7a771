// The position beacon fed by a real receiver log through a pty: the sentences of a GPS puck's
// capture, placed at chosen points, reach the beacon through the serial service's real reader
// thread and are published to the devserver's spotter service. The manual clock decides when
// the beacon's minutes pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/app/data/gps/serial_gps_pty.h"
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/worked.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::run;
using namespace std::chrono_literals;

// The log's sentences with every position field set to `lat` (ddmm.mmmm, south) at the log's
// own longitude, their checksums made again.
std::string placedAt(const std::string& lat) {
  std::istringstream in(test::receiverBytes("bu353s4.log"));
  std::string out, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool gga = line.rfind("$GPGGA,", 0) == 0, rmc = line.rfind("$GPRMC,", 0) == 0;
    const auto star = line.find('*');
    if ((gga || rmc) && star != std::string::npos) {
      std::vector<std::string> f;
      std::stringstream fields(line.substr(1, star - 1));
      for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
      const std::size_t at = gga ? 2 : 3;
      if (f.size() > at + 3 && !f[at].empty()) {
        f[at] = lat;
        f[at + 1] = "S";
        f[at + 2] = "17518.8938";
        f[at + 3] = "E";
      }
      std::string body;
      for (std::size_t i = 0; i < f.size(); ++i) body += (i ? "," : "") + f[i];
      unsigned sum = 0;
      for (unsigned char c : body) sum ^= c;
      char cs[4];
      std::snprintf(cs, sizeof cs, "%02X", sum);
      line = "$" + body + "*" + cs;
    }
    out += line + "\n";
  }
  return out;
}

double latitudeOf(const std::string& lat) {
  return -(std::stod(lat.substr(0, 2)) + std::stod(lat.substr(2)) / 60.0);
}

struct World : testing::SpotterWorld {
  World() : SpotterWorld(std::make_unique<HvLibSerialPorts>()) {}
  std::unique_ptr<test::PtyReceiver> receiver;

  ~World() {
    session->dispose();
    serial->dispose();
    pumpUntil([] { return false; }, 300ms);  // the reader threads close their ports
  }
  // The receiver, plugged in at that latitude, has a fix there.
  void at(const std::string& lat) {
    auto next = std::make_unique<test::PtyReceiver>(placedAt(lat), 4800);
    device.useSerialPort(next->name(), 4800);
    const double want = latitudeOf(lat);
    ASSERT_TRUE(pumpUntil([&] { return serial->fix() && std::abs(serial->fix()->point.latitude - want) < 1e-7; }, 10s))
        << toString(serial->state()) << " " << serial->error().value_or("");
    receiver = std::move(next);
  }
  // A minute in steps shorter than the receiver's silence, each with a fix that came after it.
  void minute() {
    for (int i = 0; i < 6; ++i) {
      clock.advance(10s);
      ASSERT_TRUE(pumpUntil([&] { return serial->lastFixAt() && *serial->lastFixAt() >= clock.now(); }, 10s));
    }
  }
  int positionRequests(const char* method) const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == "/spotter/position" && r.method == method;
    return n;
  }
};

// North of 37°47' S a minute of latitude is 1849.9 m: 0.0542' is 100.3 m, 0.0537' 99.3 m.
constexpr const char* kStart = "3747.0000";
constexpr const char* kMetres100 = "3746.9458";
constexpr const char* kMetres99More = "3746.8921";  // 99 m beyond kMetres100

TEST(SpotterBeaconPty, ARealReceiverMovesThePositionAndLeavingOrSigningOutTakesItOff) {
  World w;
  w.at(kStart);
  w.signIn(4242);
  auto& beacon = w.session->beacon();
  auto& spotter = w.ds.spotter();
  beacon.start();
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 1 && beacon.published(); }));
  EXPECT_NEAR(spotter.positions().at(4242).lat, latitudeOf(kStart), 1e-6);

  // 100 m north a minute later: published.
  w.at(kMetres100);
  w.minute();
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 2; }));
  EXPECT_NEAR(spotter.positions().at(4242).lat, latitudeOf(kMetres100), 1e-6);

  // 99 m further for nine minutes: nothing; at ten the publication is stale and goes again.
  w.at(kMetres99More);
  for (int i = 0; i < 9; ++i) w.minute();
  pumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(spotter.positionPosts(), 2);
  w.minute();
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 3; }));
  EXPECT_NEAR(spotter.positions().at(4242).lat, latitudeOf(kMetres99More), 1e-6);

  // Sharing off: one DELETE, then nothing while the receiver keeps talking.
  ASSERT_FALSE(run(w.session->setShareLocation(false)).failed);
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionDeletes() == 1 && !beacon.withdrawing(); }));
  EXPECT_TRUE(spotter.positions().empty());
  w.minute();
  w.minute();
  EXPECT_EQ(spotter.positionPosts(), 3);
  EXPECT_EQ(spotter.positionDeletes(), 1);

  // Sharing on again with the publication slow to land; signing out meanwhile (the map left
  // first, as the account button does) ends with the position withdrawn.
  w.ds.faults().set("/spotter/position", {.delayMs = 5000});
  ASSERT_FALSE(run(w.session->setShareLocation(true)).failed);
  ASSERT_TRUE(pumpUntil([&] { return w.positionRequests("POST") == 4; }));
  auto signingOut = [](World* w) -> tk::Task<void> {
    auto leaving = w->session->leaveMap();
    co_await std::move(leaving);
    auto out = w->auth.signOut();
    const auto signedOut = co_await std::move(out);
    EXPECT_TRUE(testing::worked(signedOut));
  }(&w);
  signingOut.start();
  pumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(signingOut.done());
  EXPECT_TRUE(w.auth.signedIn());
  w.clock.advance(5s);  // the publication lands
  ASSERT_TRUE(pumpUntil([&] { return signingOut.done(); }));
  EXPECT_EQ(spotter.positionPosts(), 4);
  EXPECT_EQ(spotter.positionDeletes(), 2);
  EXPECT_TRUE(spotter.positions().empty());
  EXPECT_EQ(w.ds.requests().back().method, "DELETE");
  EXPECT_FALSE(w.auth.signedIn());
  EXPECT_FALSE(beacon.published());
}

}  // namespace
}  // namespace hv
