#pragma once
// The spotter session over the devserver's spotter service, a GPS receiver on the given port
// layer and the manual clock: what the session, beacon and report filing tests start from.
#include <gtest/gtest.h>

#include <memory>

#include "app/data/gps/device_location.h"
#include "app/data/gps/serial_gps.h"
#include "app/data/settings/settings.h"
#include "app/data/spotter/spotter_session.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tools/devserver/devserver.h"

namespace hv::testing {

struct SpotterWorld {
  explicit SpotterWorld(std::unique_ptr<HvSerialPorts> ports)
      : layer(ports.get()), serial(std::make_unique<HvSerialGps>(std::move(ports), clock)) {}

  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth{secrets, prefs, clock};
  HvSettings settings{&prefs, clock};
  HvSerialPorts* layer;
  std::unique_ptr<HvSerialGps> serial;
  HvDeviceLocation device{*serial, settings, clock};
  PhotoDir photos;
  tk::MemoryPreferenceStore outboxPrefs;
  std::unique_ptr<HvSpotterSession> session = std::make_unique<HvSpotterSession>(
      auth, device, false, outboxPrefs,
      HvSpotterSession::Options{.api = {.base = ds.addresses().api, .photos = photos.dir},
                                .queue = {.sendLock = photos.dir.parent_path() / "send.lock"},
                                .clock = &clock});

  // Signed in as that devserver account, with its standing read.
  void signIn(int account) {
    auto tokens = ds.signIn().mint(account);
    ASSERT_TRUE(run(secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>()))).ok());
    ASSERT_TRUE(run(secrets.store(authkeys::kRefreshToken, tk::Secret(tokens["refresh_token"].get<std::string>()))).ok());
    ASSERT_TRUE(
        run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + std::chrono::hours(1))))).ok());
    run(auth.load());
    ASSERT_TRUE(pumpUntil([&] { return session->standing() && !session->refreshing() && session->account(); }));
  }
};

// The same with a scripted receiver.
struct SessionWorld : SpotterWorld {
  SessionWorld() : SpotterWorld(std::make_unique<test::FakePorts>()) {}
  test::FakePorts* ports = static_cast<test::FakePorts*>(layer);

  void fixAt(const char* lat) {
    test::feed(ports, test::sentence(std::string("GPGGA,1,") + lat + ",N,09336.000,W,1,08,0.9,300.0,M,-30.0,M,,"));
  }
  // A minute with the receiver at that latitude all along (it drops a fix after 12 s of silence).
  void minuteAt(const char* lat) {
    for (int i = 0; i < 6; ++i) {
      fixAt(lat);
      clock.advance(std::chrono::seconds(10));
    }
    pumpUntil([] { return false; }, std::chrono::milliseconds(20));
  }
};

}  // namespace hv::testing
