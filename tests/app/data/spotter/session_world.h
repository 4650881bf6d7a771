#pragma once
// A signed-out spotter session on the devserver's spotter service, with a scripted GPS receiver
// and the manual clock: what the session tests and the report wizard's filing tests start from.
#include <gtest/gtest.h>

#include <memory>

#include "app/data/gps/device_location.h"
#include "app/data/settings/settings.h"
#include "app/data/spotter/spotter_session.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tools/devserver/devserver.h"

namespace hv::testing {

struct SessionWorld {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth{secrets, prefs, clock};
  HvSettings settings{&prefs, clock};
  test::FakePorts* ports = nullptr;
  std::unique_ptr<HvSerialGps> serial = [this] {
    auto layer = std::make_unique<test::FakePorts>();
    ports = layer.get();
    return std::make_unique<HvSerialGps>(std::move(layer), clock);
  }();
  HvDeviceLocation device{*serial, settings, clock};
  PhotoDir photos;
  tk::MemoryPreferenceStore outboxPrefs;
  std::unique_ptr<HvSpotterSession> session = std::make_unique<HvSpotterSession>(
      auth, device, false, outboxPrefs,
      HvSpotterSession::Options{.api = {.base = ds.addresses().api, .photos = photos.dir},
                                .queue = {.sendLock = photos.dir.parent_path() / "send.lock"},
                                .clock = &clock});

  void signIn(int account) {
    auto tokens = ds.signIn().mint(account);
    ASSERT_TRUE(run(secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>()))).ok());
    ASSERT_TRUE(run(secrets.store(authkeys::kRefreshToken, tk::Secret(tokens["refresh_token"].get<std::string>()))).ok());
    ASSERT_TRUE(
        run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + std::chrono::hours(1))))).ok());
    run(auth.load());
    ASSERT_TRUE(pumpUntil([&] { return session->standing() && !session->refreshing() && session->account(); }));
  }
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
