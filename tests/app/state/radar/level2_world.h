#pragma once
// A devserver replaying Level II, with its broker and one signed-in account: its own sets (KLOT's
// 2019 volume, VCP 31, before its 2026 one, VCP 35; Des Moines; O'Hare), unless others are given.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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
};

inline bool pumpFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

struct Level2World {
  std::unique_ptr<Level2DataFolder> folder;  // none: the devserver's own data
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock, .dataDir = folder ? folder->dir.string() : "", .broker = true}};

  Level2World() = default;
  explicit Level2World(const std::vector<std::filesystem::path>& sets)
      : folder(std::make_unique<Level2DataFolder>(sets)) {}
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
