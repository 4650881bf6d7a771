// The outbox with 200 waiting reports in a real preference file: reading them at start (a new
// store over the file, then load until the decoded reports have landed) and one change persisted
// (a report added beside them, the call awaited until the write that holds it is on disk). The
// goal: 20 ms each, with the decoding on the thread pool and the disk work on the store's writer
// thread. Time is until done; CPU is the calling (UI) thread's own share.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/data/account/auth.h"
#include "app/data/spotter/spotter_queue.h"
#include "toolkit/platform/file_preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/task.h"

namespace {

namespace fs = std::filesystem;

// A relayed hail report with everything a stored row can hold.
hv::HvSpotterDraft fullDraft(const std::string& key, tk::TimePoint at) {
  hv::HvSpotterDraft d;
  d.eventType = hv::HvEventType::hail;
  d.occurredAt = at - std::chrono::minutes(10);
  d.queuedAt = at;
  d.submissionKey = key;
  d.magnitudeValue = 1.75;
  d.remarks = "Golf ball hail for five minutes, leaves stripped from the trees on the west side of town.";
  d.eventPoint = hv::HvLatLng{41.6, -93.6};
  d.spotterPoint = hv::HvLatLng{41.59, -93.62};
  d.photoPath = "/home/spotter/.local/share/halvane/spotter/photos/" + key + "-main.jpg";
  d.photoLiveCapture = true;
  d.photoCapturedAt = at - std::chrono::minutes(9);
  d.photoPoint = hv::HvLatLng{41.59, -93.62};
  d.photoAccuracyM = 8;
  for (int i = 0; i < 2; ++i) {
    d.extraPhotos.push_back({"/home/spotter/.local/share/halvane/spotter/photos/" + key + "-" + std::to_string(i) + ".jpg",
                             true, at - std::chrono::minutes(8), hv::HvLatLng{41.59, -93.62}, 8.0, 270.0});
  }
  return d;
}

struct Scratch {
  fs::path root = [] {
    char tmpl[] = "/tmp/hv-outbox-bench-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  fs::path file = root / "prefs.json";
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore authPrefs;
  hv::HvAuth auth{secrets, authPrefs, tk::Clock::system()};
  hv::HvSpotterApi api{{.base = "http://127.0.0.1:9", .photos = root / "spotter" / "photos"}};

  std::unique_ptr<hv::HvSpotterQueue> queue(tk::PreferenceStore& prefs) {
    return std::make_unique<hv::HvSpotterQueue>(api, auth, prefs,
                                                hv::HvSpotterQueue::Options{.sendLock = root / "send.lock"});
  }
  // 200 waiting reports in the file.
  Scratch() {
    fs::create_directories(root / "spotter" / "photos");
    auto prefs = tk::FilePreferenceStore::inFile(file);
    auto q = queue(*prefs);
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 200; ++i) {
      (void)tk::runUntilDone(q->add(fullDraft("k-" + std::to_string(i), now), hv::HvSendFailure::offline));
    }
    q->dispose();
    prefs->flush();
  }
  ~Scratch() { fs::remove_all(root); }
};

// range(0) 1: the preference file read too, on the calling thread; 2: the same read on the
// thread pool, as the application starts (the CPU column shows what the UI thread still pays);
// 0: the outbox's own reading of a store already open (the application opens it once for
// everything).
void BM_LoadOutbox200(benchmark::State& state) {
  Scratch s;
  const bool withFile = state.range(0) != 0;
  for (auto _ : state) {
    if (!withFile) state.PauseTiming();
    auto prefs = state.range(0) == 2 ? tk::runUntilDone(tk::FilePreferenceStore::open(s.file))
                                     : tk::FilePreferenceStore::inFile(s.file);
    auto q = s.queue(*prefs);
    if (!withFile) state.ResumeTiming();
    tk::runUntilDone(q->load());
    state.PauseTiming();
    if (q->waiting().size() != 200) state.SkipWithError("the reports were not all read");
    q->dispose();
    q.reset();
    prefs.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadOutbox200)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_PersistOutbox200(benchmark::State& state) {
  Scratch s;
  auto prefs = tk::FilePreferenceStore::inFile(s.file);
  auto q = s.queue(*prefs);
  tk::runUntilDone(q->load());
  const auto extra = fullDraft("k-extra", std::chrono::system_clock::now());
  for (auto _ : state) {
    // The same key each time: it replaces itself, so 201 stay.
    if (!tk::runUntilDone(q->add(extra, hv::HvSendFailure::offline))) state.SkipWithError("not stored");
  }
  if (q->waiting().size() != 201) state.SkipWithError("the outbox does not hold 201 reports");
  q->dispose();
}
BENCHMARK(BM_PersistOutbox200)->Unit(benchmark::kMillisecond);

}  // namespace
