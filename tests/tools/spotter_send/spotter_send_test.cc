// The outbox in a process that dies: spotter-send, the application's own filing and outbox code,
// runs as a child against the devserver and is killed at each stage of a filing and its photo
// uploads, or runs out of disk; started again and flushed, every report reaches the server once
// and the server keeps every photo once, one whose answer was lost included.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/spotter/spotter_queue.h"
#include "app/models/spotter/spotter_draft.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/spotter_service.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::pumpUntil;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Child {
  GPid pid = 0;
  int out = -1;
  int status = -1;
  std::string output;
  bool exited() {
    if (status != -1) return true;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) != pid) return false;
    status = st;
    return true;
  }
  bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  json result() const { return json::parse(output, nullptr, false); }
};

// How the child's disk is full, set before it starts.
enum class FullDisk { no, smallFileSizeLimit, noSpaceOnWrite, noSpaceOnSync };
FullDisk gFullDisk = FullDisk::no;
rlim_t gFileSizeLimit = 0;

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// A seccomp filter that answers ENOSPC where a full disk does: a write of file data (not the
// standard streams, not the event loop's 8-byte wake-ups; sockets send with send, not write),
// or the sync that had to find room for data a write took into the cache.
bool failWithNoSpace(bool onWrite) {
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr std::uint32_t kData = SECCOMP_RET_ERRNO | (ENOSPC & SECCOMP_RET_DATA);
  constexpr std::uint32_t kArg0 = offsetof(seccomp_data, args[0]);  // the low half on little-endian
  constexpr std::uint32_t kArg2 = offsetof(seccomp_data, args[2]);
  std::vector<sock_filter> f = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (onWrite) {
    f.insert(f.end(), {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg0),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, kData),
    });
  } else {
    f.insert(f.end(), {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, kData),
    });
  }
  const sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#else
  (void)onWrite;
  return false;
#endif
}

// In the child before it runs: the full disk of the full-disk cases. A write past a small file
// size limit fails with EFBIG rather than ending the process.
void fillDisk(gpointer) {
  switch (gFullDisk) {
    case FullDisk::no: return;
    case FullDisk::smallFileSizeLimit: {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{gFileSizeLimit, gFileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &lim);
      return;
    }
    case FullDisk::noSpaceOnWrite:
    case FullDisk::noSpaceOnSync:
      // The child must not run on a disk that is not full.
      if (!failWithNoSpace(gFullDisk == FullDisk::noSpaceOnWrite)) _exit(121);
      return;
  }
}

struct Store {
  devserver::Devserver ds;
  fs::path root = [] {
    char tmpl[] = "/tmp/hv-spotter-send-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  fs::path prefs = root / "prefs.json";
  fs::path photos = root / "spotter" / "photos";
  std::string token;
  std::string api;

  Store() {
    fs::create_directories(photos);
    token = ds.signIn().mint(4242)["access_token"].get<std::string>();
    api = ds.addresses().api;
  }
  ~Store() { fs::remove_all(root); }

  // A hail report with a main and an extra photo, both the application's own copies.
  fs::path draft(const std::string& key, bool withPhotos = true) {
    HvSpotterDraft d;
    d.eventType = HvEventType::hail;
    d.occurredAt = std::chrono::system_clock::now() - 5min;
    d.submissionKey = key;
    d.remarks = "Quarter size hail";
    d.eventPoint = HvLatLng{41.6, -93.6};
    if (withPhotos) {
      d.photoPath = jpeg(key + "-main.jpg", 'm');
      d.photoLiveCapture = true;
      d.extraPhotos.push_back(HvDraftPhoto{.path = jpeg(key + "-extra.jpg", 'x'), .liveCapture = true});
    }
    const fs::path file = root / (key + ".json");
    std::ofstream(file) << d.toStored().dump();
    return file;
  }
  std::string jpeg(const std::string& name, char fill) const {
    const auto p = photos / name;
    std::ofstream out(p, std::ios::binary);
    out << "\xFF\xD8\xFF\xE0" << name << std::string(2000, fill);
    return p.string();
  }

  Child start(std::vector<std::string> args, const std::string& kill = {}, const std::string& base = {}) {
    std::vector<std::string> argv = {std::string(HV_BINARY_DIR) + "/tools/spotter-send", "--prefs", prefs.string(),
                                     "--photos", photos.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v(*e);
      if (v.rfind("HV_API_BASE=", 0) != 0 && v.rfind("HV_SPOTTER_", 0) != 0) env.push_back(v);
    }
    env.push_back("HV_API_BASE=" + (base.empty() ? api : base));
    env.push_back("HV_SPOTTER_TOKEN=" + token);
    if (!kill.empty()) env.push_back("HV_SPOTTER_SEND_KILL=" + kill);
    auto cv = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    auto a = cv(argv);
    auto e = cv(env);
    Child c;
    GError* error = nullptr;
    const bool ok = g_spawn_async_with_pipes(nullptr, a.data(), e.data(), G_SPAWN_DO_NOT_REAP_CHILD, fillDisk,
                                             nullptr, &c.pid, nullptr, &c.out, nullptr, &error);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
    return c;
  }
  // Runs the child to its end while the devserver answers it.
  Child finish(Child c) {
    EXPECT_TRUE(pumpUntil([&] { return c.exited(); }, 60s));
    char buf[4096];
    for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) c.output.append(buf, static_cast<std::size_t>(n));
    close(c.out);
    return c;
  }
  Child run(std::vector<std::string> args, const std::string& kill = {}, const std::string& base = {}) {
    return finish(start(std::move(args), kill, base));
  }

  // Time passes: a filing that was in flight when its process died is an ordinary waiting
  // report once it is older than a running filing can be.
  void age() {
    if (!fs::exists(prefs)) return;
    json doc = json::parse(slurp(prefs));
    if (!doc.contains(outboxkeys::kOutbox)) return;
    json rows = json::parse(doc[outboxkeys::kOutbox].get<std::string>());
    for (auto& r : rows) {
      if (r.contains("in_flight_since")) r["in_flight_since"] = "2000-01-01T00:00:00.000Z";
    }
    doc[outboxkeys::kOutbox] = rows.dump();
    std::ofstream(prefs) << doc.dump();
  }
  json stored(const char* key) {
    if (!fs::exists(prefs)) return json::array();
    json doc = json::parse(slurp(prefs), nullptr, false);
    if (!doc.is_object() || !doc.contains(key)) return json::array();
    return json::parse(doc[key].get<std::string>(), nullptr, false);
  }
  // How often the server kept each photo (by its content).
  std::map<std::string, int> photoCopies() {
    std::map<std::string, int> n;
    for (const auto& p : ds.spotter().photos()) ++n[p.sha256];
    return n;
  }
  int maxCopies() {
    int m = 0;
    for (const auto& [sha, n] : photoCopies()) m = std::max(m, n);
    return m;
  }
};

// A port nothing listens on: the backend cannot be reached.
std::string unreachable() { return "http://127.0.0.1:9"; }

TEST(SpotterSend, KilledAtEachStageOfAFilingAndItsUploadsEachReportGoesOnce) {
  // Writes of a filing with two photos: 1 the report kept before its request, 2 the report
  // filed and its uploads recorded, 3 and 4 after each upload's answer. In flush mode the
  // report waits already: 1 filed and uploads recorded, 2 and 3 after each upload.
  struct Case {
    const char* name;
    bool flushMode;
    const char* kill;       // the child's own moment, or none
    bool hangFiling;        // the server stores the filing and never answers: killed then
    bool hangPhoto;         // the server stores the main photo and never answers: killed then
    bool reachesServer;     // the filing reached the server before the kill
    bool kept;              // the report is kept in the end
    bool mainSentTwice;     // the main photo's upload reached the server again after the restart
  };
  const Case cases[] = {
      {"before the report is kept", false, "write:1", false, false, false, false, false},
      {"kept, before its request", false, "written:1", false, false, false, true, false},
      {"stored by the server, no answer", false, nullptr, true, false, true, true, false},
      {"answered, before it is recorded", false, "write:2", false, false, true, true, false},
      {"filed and uploads recorded", false, "written:2", false, false, true, true, false},
      // The photo's answer never reached the process: it goes again, and the server answers
      // with the photo it kept instead of keeping a second.
      {"a photo stored by the server, no answer", false, nullptr, false, true, true, true, true},
      {"a photo answered, before it is recorded", false, "write:3", false, false, true, true, true},
      {"a photo answered and recorded", false, "written:3", false, false, true, true, false},
      {"flush: filed, before it is recorded", true, "write:1", false, false, true, true, false},
      {"flush: filed and uploads recorded", true, "written:1", false, false, true, true, false},
      {"flush: a photo stored by the server, no answer", true, nullptr, false, true, true, true, true},
      {"flush: a photo answered and recorded", true, "written:2", false, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    const std::string key = "k-stage";
    const fs::path draft = s.draft(key);
    if (c.flushMode) {
      // Waiting in the outbox: the first try found no server.
      const Child first = s.run({"--draft", draft.string()}, {}, unreachable());
      ASSERT_EQ(first.result()["outcome"], "saved") << first.output;
    }
    const std::vector<std::string> args =
        c.flushMode ? std::vector<std::string>{"--flush"} : std::vector<std::string>{"--draft", draft.string()};
    if (c.hangFiling || c.hangPhoto) {
      // The devserver numbers its reports from R1.
      if (c.hangFiling) s.ds.spotter().loseFilingAnswers(devserver::SpotterService::Loss::hang);
      if (c.hangPhoto) s.ds.faults().set("/spotter/reports/R1/photos", {.lose = devserver::Fault::Loss::hang});
      Child child = s.start(args);
      ASSERT_TRUE(pumpUntil(
          [&] { return c.hangFiling ? s.ds.spotter().filings(key) == 1 : s.ds.spotter().photos().size() == 1; }, 60s));
      kill(child.pid, SIGKILL);
      child = s.finish(std::move(child));
      EXPECT_TRUE(child.killed());
      s.ds.spotter().releaseHeld();
      s.ds.faults().clear();
    } else {
      const Child child = s.run(args, c.kill);
      ASSERT_TRUE(child.killed()) << child.output;
    }
    EXPECT_EQ(s.ds.spotter().reports().count(key), c.reachesServer ? 1u : 0u);

    s.age();
    const Child again = s.run({"--flush"});
    ASSERT_EQ(again.status, 0) << again.output;
    const json r = again.result();
    // Each report the process had kept reaches the server once; one it never kept is gone
    // with it (the wizard that made it died too).
    EXPECT_EQ(s.ds.spotter().reports().count(key), c.kept ? 1u : 0u);
    EXPECT_EQ(r["waiting"], 0) << again.output;
    EXPECT_EQ(r["photos_left"], 0) << again.output;
    EXPECT_TRUE(s.stored(outboxkeys::kOutbox).empty());
    EXPECT_TRUE(s.stored(outboxkeys::kPhotos).empty());
    if (c.kept) {
      // Both photos kept, each once.
      ASSERT_EQ(s.photoCopies().size(), 2u);
      EXPECT_EQ(s.maxCopies(), 1);
      EXPECT_EQ(s.ds.spotter().photos().size(), 2u);
      EXPECT_EQ(s.ds.spotter().photoUploads(), c.mainSentTwice ? 3 : 2);
    } else {
      EXPECT_TRUE(s.ds.spotter().photos().empty());
    }
  }
}

TEST(SpotterSend, KilledWhileAddingAFailedFilingTheReportStillGoesOnce) {
  // The filing fails (no server): 1 the report kept before its request, 2 the waiting report.
  for (const char* kill : {"write:2", "written:2"}) {
    SCOPED_TRACE(kill);
    Store s;
    const fs::path draft = s.draft("k-add", false);
    const Child child = s.run({"--draft", draft.string()}, kill, unreachable());
    ASSERT_TRUE(child.killed()) << child.output;
    ASSERT_EQ(s.stored(outboxkeys::kOutbox).size(), 1u);
    s.age();
    const Child again = s.run({"--flush"});
    EXPECT_EQ(again.result()["filed"], 1) << again.output;
    EXPECT_EQ(s.ds.spotter().filings("k-add"), 1);
    EXPECT_TRUE(s.stored(outboxkeys::kOutbox).empty());
  }
}

TEST(SpotterSend, KilledAtSeededMomentsOfAddingAndFlushingEachReportAndPhotoGoesOnce) {
  for (const unsigned seed : {3u, 17u, 42u, 101u, 2026u}) {
    std::mt19937 random(seed);
    Store s;
    const std::vector<std::string> keys = {"k-1", "k-2", "k-3"};
    // One filing that finds no server dies at a moment of its two writes: 1 the report kept
    // before its request, 2 the waiting report. Killed before the first, it was never kept.
    const std::size_t victim = random() % keys.size();
    const bool addAfter = random() % 2 == 1;
    const int addWrite = 1 + static_cast<int>(random() % 2);
    const std::string addKill = (addAfter ? "written:" : "write:") + std::to_string(addWrite);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + keys[victim] + " killed at " + addKill);
    std::set<std::string> kept;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const fs::path draft = s.draft(keys[i]);
      if (i == victim) {
        ASSERT_TRUE(s.run({"--draft", draft.string()}, addKill, unreachable()).killed());
        if (addAfter || addWrite > 1) kept.insert(keys[i]);
      } else {
        ASSERT_EQ(s.run({"--draft", draft.string()}, {}, unreachable()).result()["outcome"], "saved");
        kept.insert(keys[i]);
      }
    }
    s.age();
    // The flush dies at a moment of its writes: per report one as it is filed, one per photo.
    const int flushWrite = 1 + static_cast<int>(random() % (kept.size() * 3));
    const std::string flushKill = (random() % 2 == 1 ? "written:" : "write:") + std::to_string(flushWrite);
    SCOPED_TRACE("flush killed at " + flushKill);
    const Child dying = s.run({"--flush"}, flushKill);
    ASSERT_TRUE(dying.killed()) << dying.output;

    s.age();
    const Child last = s.run({"--flush"});
    ASSERT_EQ(last.status, 0) << last.output;
    EXPECT_EQ(last.result()["waiting"], 0) << last.output;
    EXPECT_EQ(last.result()["photos_left"], 0) << last.output;
    for (const auto& k : keys) EXPECT_EQ(s.ds.spotter().reports().count(k), kept.count(k)) << k;
    EXPECT_EQ(s.ds.spotter().reports().size(), kept.size());
    EXPECT_EQ(s.photoCopies().size(), kept.size() * 2);
    EXPECT_EQ(s.maxCopies(), 1);
  }
}

TEST(SpotterSend, TwoProcessesFlushingOneStoreSendEachReportAndPhotoOnce) {
  Store s;
  const std::vector<std::string> keys = {"k-a", "k-b", "k-c", "k-d"};
  for (const auto& k : keys) {
    const Child c = s.run({"--draft", s.draft(k).string()}, {}, unreachable());
    ASSERT_EQ(c.result()["outcome"], "saved") << c.output;
  }
  // A photo upload left over from an earlier filing waits too.
  const Child killed = s.run({"--draft", s.draft("k-e").string()}, "written:2");
  ASSERT_TRUE(killed.killed());
  ASSERT_EQ(s.stored(outboxkeys::kOutbox).size(), keys.size());

  // One of them dies once it has filed a report and recorded it (when it gets to file one).
  Child one = s.start({"--flush"}, "written:1");
  Child two = s.start({"--flush"});
  one = s.finish(std::move(one));
  two = s.finish(std::move(two));
  ASSERT_TRUE(one.status == 0 || one.killed());
  ASSERT_EQ(two.status, 0);
  // Either may have found the other sending and left a report to it; a last flush sends
  // whatever is left.
  const Child last = s.run({"--flush"});
  EXPECT_EQ(last.result()["waiting"], 0) << last.output;
  EXPECT_EQ(last.result()["photos_left"], 0) << last.output;
  for (const auto& k : keys) EXPECT_EQ(s.ds.spotter().filings(k), 1) << k;
  EXPECT_EQ(s.ds.spotter().filings("k-e"), 1);
  EXPECT_EQ(s.photoCopies().size(), 10u);
  EXPECT_EQ(s.maxCopies(), 1);
}

TEST(SpotterSend, OnAFullDiskNothingIsCalledSavedAndTheFileStaysWhole) {
  // Reached, the report is filed; unreached, it is "not_saved" with its sentence.
  const std::pair<const char*, FullDisk> disks[] = {
      {"small file size limit", FullDisk::smallFileSizeLimit},
      {"no space on write", FullDisk::noSpaceOnWrite},
      {"no space on sync", FullDisk::noSpaceOnSync},
  };
  for (const auto& [how, disk] : disks) {
    for (const bool reachable : {true, false}) {
      SCOPED_TRACE(std::string(how) + (reachable ? ", server reached" : ", server not reached"));
      Store s;
      // A store that holds a waiting report already, written before the disk filled.
      const Child first = s.run({"--draft", s.draft("k-before", false).string()}, {}, unreachable());
      ASSERT_EQ(first.result()["outcome"], "saved");
      const std::string before = slurp(s.prefs);
      gFullDisk = disk;
      gFileSizeLimit = before.size() + 64;
      const Child c = s.run({"--draft", s.draft("k-full", false).string()}, {}, reachable ? s.api : unreachable());
      gFullDisk = FullDisk::no;
      ASSERT_EQ(c.status, 0) << c.output;
      const json r = c.result();
      ASSERT_TRUE(r.is_object()) << c.output;
      EXPECT_NE(r["outcome"], "saved");
      if (reachable) {
        EXPECT_EQ(r["outcome"], "filed");
        EXPECT_EQ(s.ds.spotter().filings("k-full"), 1);
      } else {
        EXPECT_EQ(r["reason"], "not_saved");
        EXPECT_EQ(r["message"],
                  "Your report could not be saved on this computer, so it was not sent. Free some disk space and "
                  "send it again.");
      }
      EXPECT_EQ(slurp(s.prefs), before);
      // Nothing half-written was left beside it either.
      for (const auto& e : fs::directory_iterator(s.root)) {
        EXPECT_NE(e.path().filename().string().rfind(".prefs.json.", 0), 0u) << e.path();
      }
    }
  }
}

}  // namespace
}  // namespace hv
