#pragma once
// A devserver replaying chosen Level II sets, with its broker and one signed-in account: KLOT's
// 2019 set (VCP 31) before its 2026 set (VCP 35), and Des Moines, unless other sets are given.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/data/level2/level2_fetch.h"
#include "tools/devserver/devserver.h"

namespace hv::testing {

// The devserver's own data folders linked beside a level2/ folder holding only `sets`.
struct Level2DataFolder {
  std::filesystem::path dir;
  explicit Level2DataFolder(const std::vector<std::filesystem::path>& sets) {
    namespace fs = std::filesystem;
    static int made = 0;
    dir = fs::temp_directory_path() / ("hv-level2-data." + std::to_string(getpid()) + "." + std::to_string(++made));
    fs::create_directories(dir / "level2");
    for (const auto& e : fs::directory_iterator(HV_DEVSERVER_DATA)) {
      if (e.path().filename() != "level2") fs::create_directory_symlink(e.path(), dir / e.path().filename());
    }
    for (const auto& set : sets) fs::create_symlink(fs::absolute(set), dir / "level2" / set.filename());
  }
  ~Level2DataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  static std::vector<std::filesystem::path> chicagoAndDesMoines() {
    const std::filesystem::path shared = std::string(HV_SHARED_DATA_DIR) + "/nexrad-level2/chunks";
    const std::filesystem::path own = std::string(HV_DEVSERVER_DATA) + "/level2";
    return {shared / "KLOT-20190617-181704", own / "KLOT-20260328-201457", own / "KDMX20250101_225441_V06"};
  }
};

inline bool pumpFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

struct Level2World {
  Level2DataFolder folder;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock, .dataDir = folder.dir.string(), .broker = true}};

  explicit Level2World(const std::vector<std::filesystem::path>& sets = Level2DataFolder::chicagoAndDesMoines())
      : folder(sets) {}
  ~Level2World() {
    setLevel2TokenSource(nullptr);
    setLevel2LoginSource(nullptr);
  }
  // The replay under way, the broker up and an account signed in to it.
  bool start(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ds.level2Replay().start();
    if (!pumpFor([&] { return ds.level2Replay().ready(); }, limit)) return false;
    const std::string token = ds.signIn().mint(4242)["access_token"];
    setLevel2TokenSource([token]() -> tk::Task<std::optional<std::string>> { co_return token; });
    setLevel2LoginSource(std::make_shared<Level2Credentials>(
        [token]() -> tk::Task<std::optional<std::string>> { co_return token; },
        [](std::string) -> tk::Task<std::optional<int>> { co_return 4242; }));
    return pumpFor([&] { return ds.broker().state() == devserver::Broker::State::running; }, limit) &&
           pumpFor([&] { return ds.broker().passwordsCurrent(); }, limit);
  }
};

}  // namespace hv::testing
