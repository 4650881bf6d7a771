// A second process for the platform tests: another instance of the application writing
// preferences, or a secure-store client on a chosen D-Bus session.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "toolkit/platform/file_preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/task.h"

namespace {

// Writes the keys prefix.0 to prefix.(count-1), each holding its own index, and gives up with exit
// code 1 at the first setInt that reports failure. Callers with different prefixes never write the
// same key in a shared file. A count of zero or less writes nothing and returns 0.
int writeMany(const char* file, const std::string& prefix, int count) {
  auto store = tk::FilePreferenceStore::inFile(file);
  for (int i = 0; i < count; ++i) {
    if (!store->setInt(fmt::format("{}.{}", prefix, i), i)) return 1;
  }
  return 0;
}

// Sets "saved", says so on stdout (after awaiting its write when asked to), then keeps the
// writer busy until it is killed.
int setThenKeepWriting(const char* file, bool awaitWrite) {
  auto store = tk::FilePreferenceStore::inFile(file);
  if (!store->setString("saved", "report-1")) return 1;
  // In plain mode the line below is printed as soon as setString has returned true, so whoever
  // reads it knows nothing yet about the file on disk.
  if (awaitWrite && !tk::runUntilDone(store->persisted())) return 1;
  std::printf("set\n");
  // The loop below never ends, so stdio would keep this line in its buffer when stdout is a pipe,
  // and killing the process would lose it.
  std::fflush(stdout);
  for (std::int64_t i = 0;; ++i) {
    store->setInt("counter", i);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int setAll(const std::string& appId) {
  tk::FilePreferenceStore store(appId);
  // The chain stops at the first call that fails. "gone" is set and then removed, so a later dump
  // should not list it, and the empty middle element of "list" should come out as a||c.
  bool ok = store.setBool("flag", true) && store.setInt("count", -7) && store.setDouble("ratio", 2.0) &&
            store.setString("name", "Zoë \"quoted\"") && store.setStringList("list", {"a", "", "c"}) &&
            store.setString("gone", "x") && store.remove("gone");
  std::printf("%s\n", store.file().c_str());
  return ok ? 0 : 1;
}

int dump(const std::string& appId) {
  tk::FilePreferenceStore store(appId);
  for (const auto& key : store.keys()) {
    auto v = *store.get(key);
    // The last else takes whatever type is left, here the string list, so a new alternative in the
    // variant would land there. With %g the value 2.0 prints as "ratio=double:2", and the type
    // name is what tells it from an int.
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, bool>) std::printf("%s=bool:%d\n", key.c_str(), x ? 1 : 0);
          else if constexpr (std::is_same_v<T, std::int64_t>) std::printf("%s=int:%lld\n", key.c_str(), static_cast<long long>(x));
          else if constexpr (std::is_same_v<T, double>) std::printf("%s=double:%g\n", key.c_str(), x);
          else if constexpr (std::is_same_v<T, std::string>) std::printf("%s=string:%s\n", key.c_str(), x.c_str());
          else std::printf("%s=list:%s\n", key.c_str(), fmt::format("{}", fmt::join(x, "|")).c_str());
        },
        v);
  }
  return 0;
}

// Reads a secret and prints the outcome's kind and how long it took.
int secretRead(const std::string& appId, int limitMs) {
  tk::SecureStoreOptions options;
  options.timeLimit = std::chrono::milliseconds(limitMs);
  tk::LibsecretStore store(appId, options);
  const auto start = std::chrono::steady_clock::now();
  auto r = tk::runUntilDone(store.lookup("probe"));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The kind may contain a space, as in "timed out 1500", so a reader has to split at the first
  // digit. A failed lookup still exits with 0, because the outcome travels in this line.
  std::printf("%s %lld\n", r.ok() ? "ok" : tk::toString(r.error().kind), static_cast<long long>(ms.count()));
  if (!r.ok()) std::fprintf(stderr, "%s\n", r.error().describe().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Each command needs its exact argument count; a known command with too few or too many falls
  // through to the usage text and exit code 2.
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "prefs-write-many" && argc == 5) return writeMany(argv[2], argv[3], std::atoi(argv[4]));
  if (cmd == "prefs-set-all" && argc == 3) return setAll(argv[2]);
  if (cmd == "prefs-set-and-keep-writing" && argc == 4) return setThenKeepWriting(argv[2], argv[3] == std::string("await"));
  if (cmd == "prefs-dump" && argc == 3) return dump(argv[2]);
  if (cmd == "secret-read" && argc == 4) return secretRead(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: platform_helper prefs-write-many FILE PREFIX N | prefs-set-all APPID | "
                       "prefs-set-and-keep-writing FILE await|plain | prefs-dump APPID | secret-read APPID LIMIT_MS\n");
  return 2;
}
