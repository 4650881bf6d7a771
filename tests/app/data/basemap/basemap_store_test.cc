/*
 * Checks the disk cache for map tiles through real files in a temporary folder. A store turns its
 * URL template into a folder name and keeps each tile at zoom/column/row below it. The `...Now`
 * calls work on the spot, while `write` and `trim` report through a callback that the tests wait
 * for by pumping the main loop. Other tests cover a root that cannot be had, two processes writing
 * the same tile, and trimming, which works on the folder shared by all templates and goes by file
 * age.
 */
#include "app/data/basemap/basemap_store.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "tests/support/pump_until.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

class StoreDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/basemap-store-XXXXXX";
    root = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root); }
  // The function captures the fixture, so a store made with it must not outlive the test.
  BasemapStore::Root rootFn() {
    return [this](std::string&) { return std::optional<fs::path>(root); };
  }
  // Takes the flag by reference, because the completion callback sets the caller's own variable
  // while the loop is pumped.
  static void spin(bool& done) {
    // The store works on a thread of its own: the limit only bounds a failure.
    EXPECT_TRUE(testing::pumpUntil([&] { return done; }, std::chrono::seconds(60)));
  }
  // Trimming goes by modification time, so the age is set explicitly. The stream is a temporary
  // that closes at the end of its statement; setting the time afterwards keeps the final flush
  // from replacing it.
  void makeFile(const fs::path& p, std::size_t size, int ageSeconds) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }
  fs::path root;
};

TEST_F(StoreDir, TilesLiveUnderTheTemplatesFolderAndReadBack) {
  const std::string tmpl = "https://tiles.example.net/halvane-basemap/{z}/{x}/{y}.mvt";
  EXPECT_EQ(BasemapStore::folderName(tmpl), "e85cee96b8d2");  // same on every machine and run
  BasemapStore store(tmpl, rootFn());
  EXPECT_FALSE(store.hasNow(13, 2101, 3044));
  tk::log::Capture log;
  EXPECT_FALSE(store.readNow(13, 2101, 3044));
  EXPECT_EQ(log.text(), "");  // a missing tile is not worth a log line
  bool done = false;
  // Two seconds of slack allow for file times that are coarser than the clock or lag slightly
  // behind it.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
  store.write(13, 2101, 3044, "tile bytes", [&] { done = true; });
  spin(done);
  ASSERT_TRUE(done);
  EXPECT_TRUE(fs::is_regular_file(root / "basemap/e85cee96b8d2/13/2101/3044.mvt"));
  auto t = store.readNow(13, 2101, 3044);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->bytes, "tile bytes");
  EXPECT_GE(t->written, before);
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(StoreDir, UnavailableRootMeansNoCacheAndNoError) {
  tk::log::Capture log;
  BasemapStore store("t/{z}/{x}/{y}", [](std::string& err) {
    err = "no home";
    return std::optional<fs::path>();
  });
  EXPECT_FALSE(store.directory());
  EXPECT_FALSE(store.hasNow(1, 0, 0));
  EXPECT_FALSE(store.readNow(1, 0, 0));
  bool done = false;
  store.write(1, 0, 0, "x", [&] { done = true; });
  // Without a folder there is no work to hand to a thread, so the callback has already run when
  // `write` returns. Callers waiting for it are not left hanging.
  EXPECT_TRUE(done);
  EXPECT_TRUE(log.contains("Basemap store unavailable: no home"));
}

TEST_F(StoreDir, TwoProcessesWritingOneTileNeverTearIt) {
  const std::string tmpl = "https://t/{z}/{x}/{y}.mvt";
  // The parent works out the path itself and reads the raw file, so the check does not lean on the
  // store's own reading.
  const fs::path tile = root / "basemap" / BasemapStore::folderName(tmpl) / "9/130/190.mvt";
  // Each writer stores a large tile of its own letter, again and again, at the same time.
  const std::size_t size = 2 << 20;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      BasemapStore store(tmpl, rootFn());
      const std::string bytes(size, k == 0 ? 'A' : 'B');
      for (int i = 0; i < 40; ++i) store.writeNow(9, 130, 190, bytes);
      // `_exit` skips the exit handlers and buffered output that the child copied from the parent,
      // so the test program's own ending is not run twice.
      _exit(0);
    }
  }
  int reads = 0;
  auto check = [&] {
    std::ifstream in(tile, std::ios::binary);
    // Before the first write is complete there is no file, which is allowed and not counted as a
    // read.
    if (!in) return;
    std::string got((std::istreambuf_iterator<char>(in)), {});
    ++reads;
    // The size is checked first, so `got[0]` below is safe to read. A short file fails here, and a
    // full-sized mix of A and B fails on the next line.
    ASSERT_EQ(got.size(), size);
    ASSERT_TRUE(got.find_first_not_of(got[0]) == std::string::npos) << "a torn tile";
  };
  for (;;) {
    check();
    int status = 0;
    for (auto& kid : kids) {
      // With `WNOHANG` a result of 0 means the child is still running. A finished one is set to 0
      // and skipped afterwards, as `waitpid(0, ...)` would mean any child in the process group.
      if (kid && waitpid(kid, &status, WNOHANG) != 0) kid = 0;
    }
    if (!kids[0] && !kids[1]) break;
  }
  check();
  // The check after the loop gives one read by itself, so more than one means that the file was
  // also read while the writers were at work.
  EXPECT_GT(reads, 1);
  // Each finished write must have renamed or removed its temporary file, even with two writers on
  // the same tile.
  for (auto& e : fs::recursive_directory_iterator(root)) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST_F(StoreDir, TrimDeletesOldestFirstDownToTheCapAcrossSources) {
  const fs::path base = root / "basemap";
  // Two tile sources, and a left-over temporary file that counts like a tile.
  makeFile(base / "aaaaaaaaaaaa/5/1/1.mvt", 400, 500);    // oldest
  makeFile(base / "bbbbbbbbbbbb/5/1/1.mvt", 300, 400);
  makeFile(base / "aaaaaaaaaaaa/5/1/2.mvt.1.ff.part", 200, 300);
  makeFile(base / "bbbbbbbbbbbb/6/2/2.mvt", 100, 10);     // newest
  // Exactly at the cap: nothing goes.
  BasemapStore::trimFolder(base, 1000);
  EXPECT_TRUE(fs::exists(base / "aaaaaaaaaaaa/5/1/1.mvt"));
  // One byte less allowed: the oldest goes, and only it (600 ≤ 999).
  BasemapStore::trimFolder(base, 999);
  EXPECT_FALSE(fs::exists(base / "aaaaaaaaaaaa/5/1/1.mvt"));
  EXPECT_TRUE(fs::exists(base / "bbbbbbbbbbbb/5/1/1.mvt"));
  // Down to 150: the next two oldest (the .part included) go, the newest stays.
  BasemapStore store("x", rootFn(), 150);
  bool done = false;
  // From 600 bytes, dropping the 300 leaves 300, still over 150; dropping the 200 leaves 100,
  // which fits, so the newest is kept.
  store.trim([&] { done = true; });
  spin(done);
  ASSERT_TRUE(done);
  EXPECT_FALSE(fs::exists(base / "bbbbbbbbbbbb/5/1/1.mvt"));
  EXPECT_FALSE(fs::exists(base / "aaaaaaaaaaaa/5/1/2.mvt.1.ff.part"));
  EXPECT_TRUE(fs::exists(base / "bbbbbbbbbbbb/6/2/2.mvt"));
}

TEST_F(StoreDir, TrimDoesNotFollowLinksOutOfTheCache) {
  const fs::path outside = root / "precious";
  // Older and larger than the cached tile, this file would be the first to go if the link were
  // followed.
  makeFile(outside / "keep.bin", 5000, 9999);
  fs::create_directories(root / "basemap");
  fs::create_directory_symlink(outside, root / "basemap" / "link");
  makeFile(root / "basemap/cccccccccccc/1/0/0.mvt", 10, 5);
  // A cap of 0 asks for every cached file to go, so the file behind the link survives only because
  // the walk does not enter the link.
  BasemapStore::trimFolder(root / "basemap", 0);
  EXPECT_TRUE(fs::exists(outside / "keep.bin"));
  EXPECT_FALSE(fs::exists(root / "basemap/cccccccccccc/1/0/0.mvt"));
}

}  // namespace
}  // namespace hv
