#include "toolkit/platform/file_preference_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/toolkit/platform/test_support.h"
#include "toolkit/runtime/log.h"

namespace {

using tk::test::ScratchDir;

TEST(FilePreferenceStore, SurvivesARestartWithTypesIntact) {
  ScratchDir home;
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.path().string()}};
  auto wrote = tk::test::runHelper({"prefs-set-all", "org.example.Prefs"}, env);
  ASSERT_EQ(wrote.status, 0);
  EXPECT_EQ(wrote.out, (home.path() / "org.example.Prefs" / "preferences.json").string() + "\n");

  // A new process of the same application reads back every value with its type.
  auto read = tk::test::runHelper({"prefs-dump", "org.example.Prefs"}, env);
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(read.out,
            "count=int:-7\n"
            "flag=bool:1\n"
            "list=list:a||c\n"
            "name=string:Zoë \"quoted\"\n"
            "ratio=double:2\n");
}

TEST(FilePreferenceStore, TypedReadsOfAnotherTypeAnswerNothing) {
  ScratchDir dir;
  auto store = tk::FilePreferenceStore::inFile(dir.path() / "p.json");
  ASSERT_TRUE(store->setDouble("d", 3.0));
  ASSERT_TRUE(store->setInt("i", 3));
  EXPECT_FALSE(store->setDouble("nan", std::nan("")));
  EXPECT_FALSE(store->setString("bytes", "\xff\xfe"));  // not text: refused, the file stays valid
  ASSERT_TRUE(store->flush());
  auto again = tk::FilePreferenceStore::inFile(dir.path() / "p.json");
  EXPECT_EQ(again->getDouble("d"), 3.0);
  EXPECT_FALSE(again->getInt("d"));
  EXPECT_EQ(again->getInt("i"), 3);
  EXPECT_FALSE(again->getDouble("i"));
  EXPECT_FALSE(again->contains("nan"));
  EXPECT_FALSE(again->contains("bytes"));
}

TEST(FilePreferenceStore, TwoProcessesWritingDifferentKeysKeepBoth) {
  ScratchDir dir;
  const auto file = (dir.path() / "shared.json").string();
  // This instance loaded the file before the others wrote: its own write must not drop theirs.
  auto mine = tk::FilePreferenceStore::inFile(file);
  ASSERT_TRUE(mine->setString("mine.before", "x"));
  auto* a = tk::test::startHelper({"prefs-write-many", file, "a", "60"});
  auto* b = tk::test::startHelper({"prefs-write-many", file, "b", "60"});
  EXPECT_EQ(tk::test::finish(a).status, 0);
  EXPECT_EQ(tk::test::finish(b).status, 0);
  ASSERT_TRUE(mine->setString("mine.after", "y"));
  ASSERT_TRUE(mine->flush());

  auto doc = nlohmann::json::parse(tk::test::readText(file));
  EXPECT_EQ(doc.size(), 122u);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(doc.value("a." + std::to_string(i), -1), i);
    EXPECT_EQ(doc.value("b." + std::to_string(i), -1), i);
  }
  // The write also brought the other instances' keys into this one.
  EXPECT_EQ(mine->getInt("b.59"), 59);
  ASSERT_TRUE(mine->remove("a.0"));
  ASSERT_TRUE(mine->flush());
  EXPECT_FALSE(tk::FilePreferenceStore::inFile(file)->contains("a.0"));
  EXPECT_TRUE(tk::FilePreferenceStore::inFile(file)->contains("a.1"));
}

TEST(FilePreferenceStore, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  for (const std::string garbage : {"{\"half\": ", "[1, 2]", "\xff\xfe not text"}) {
    ScratchDir dir;
    const auto file = dir.path() / "p.json";
    tk::test::writeText(file, garbage);
    tk::log::Capture capture;
    auto store = tk::FilePreferenceStore::inFile(file);
    EXPECT_TRUE(store->keys().empty());
    EXPECT_TRUE(capture.contains("kept aside")) << capture.text();

    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind("p.json.unreadable-", 0) == 0) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(tk::test::readText(aside[0]), garbage);  // untouched
    ASSERT_TRUE(store->setBool("fresh", true));
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(tk::FilePreferenceStore::inFile(file)->getBool("fresh"), true);
    EXPECT_EQ(tk::test::readText(aside[0]), garbage);
  }
}

TEST(FilePreferenceStore, ValuesOfOtherTypesAreSkippedButKeptInTheFile) {
  ScratchDir dir;
  const auto file = dir.path() / "p.json";
  tk::test::writeText(file, R"({"obj": {"x": 1}, "mixed": ["a", 1], "nothing": null, "ok": "yes"})");
  auto store = tk::FilePreferenceStore::inFile(file);
  EXPECT_EQ(store->keys(), std::vector<std::string>{"ok"});
  ASSERT_TRUE(store->setString("new", "v"));
  ASSERT_TRUE(store->flush());
  auto doc = nlohmann::json::parse(tk::test::readText(file));
  EXPECT_EQ(doc["obj"]["x"], 1);
  EXPECT_EQ(doc["mixed"].size(), 2u);
  EXPECT_TRUE(doc.contains("nothing"));
  // No temporary files are left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2);  // the file and its lock file
}

// What a killed instance leaves: the file parses and holds what was set; never a torn file.
TEST(FilePreferenceStore, AKilledInstanceLeavesItsWrittenValueInAWholeFile) {
  for (const std::string mode : {"await", "plain"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    const auto file = dir.path() / "p.json";
    GSubprocess* helper = tk::test::startHelper({"prefs-set-and-keep-writing", file.string(), mode});
    ASSERT_NE(helper, nullptr);
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(helper));
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    EXPECT_STREQ(line, "set");
    g_free(line);
    g_object_unref(out);

    // An awaited write is on disk already; a plain one is due within a second.
    auto shows = [&](const char* key, bool wait) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        auto doc = nlohmann::json::parse(tk::test::readText(file), nullptr, false);
        if (!doc.is_discarded() && doc.contains(key)) return true;
        if (!wait || std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    };
    ASSERT_TRUE(shows("saved", mode == "plain")) << tk::test::readText(file);
    // Kill it once its writer is busy with later values.
    ASSERT_TRUE(shows("counter", true)) << tk::test::readText(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_subprocess_force_exit(helper);
    g_subprocess_wait(helper, nullptr, nullptr);
    EXPECT_TRUE(g_subprocess_get_if_signaled(helper));
    g_object_unref(helper);

    auto last = nlohmann::json::parse(tk::test::readText(file), nullptr, false);
    ASSERT_FALSE(last.is_discarded()) << tk::test::readText(file);
    EXPECT_EQ(last.value("saved", ""), "report-1");
    EXPECT_TRUE(last["counter"].is_number_integer());
  }
}

TEST(FilePreferenceStore, UpdateMergesWithWhatAnotherInstanceStored) {
  ScratchDir dir;
  const auto file = dir.path() / "p.json";
  auto mine = tk::FilePreferenceStore::inFile(file);
  auto other = tk::FilePreferenceStore::inFile(file);
  ASSERT_TRUE(other->setStringList("places", {"Norman"}));
  ASSERT_TRUE(other->flush());

  auto add = [](std::string place) {
    return [place](std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
      auto list = now ? std::get<std::vector<std::string>>(*now) : std::vector<std::string>{};
      list.push_back(place);
      return list;
    };
  };
  ASSERT_TRUE(mine->update("places", add("Moore")));
  ASSERT_TRUE(mine->update("places", add("Tulsa")));
  // At once, over what this instance had seen; on the writer, over what the file holds.
  EXPECT_EQ(mine->getStringList("places"), (std::vector<std::string>{"Moore", "Tulsa"}));
  ASSERT_TRUE(mine->flush());
  const std::vector<std::string> merged{"Norman", "Moore", "Tulsa"};
  EXPECT_EQ(mine->getStringList("places"), merged);
  EXPECT_EQ(tk::FilePreferenceStore::inFile(file)->getStringList("places"), merged);

  // A set replaces what updates were pending; an update after it applies on top.
  ASSERT_TRUE(other->update("places", add("Enid")));
  ASSERT_TRUE(other->setStringList("places", {"Ada"}));
  ASSERT_TRUE(other->update("places", add("Lawton")));
  ASSERT_TRUE(other->flush());
  EXPECT_EQ(tk::FilePreferenceStore::inFile(file)->getStringList("places"), (std::vector<std::string>{"Ada", "Lawton"}));

  // A merge that cannot read what another instance stored (it throws) leaves that value, and
  // the writer goes on.
  ASSERT_TRUE(other->setString("places", "not a list"));
  ASSERT_TRUE(other->flush());
  ASSERT_TRUE(mine->update("places", add("Enid")));
  ASSERT_TRUE(mine->setBool("after", true));
  ASSERT_TRUE(mine->flush());
  auto again = tk::FilePreferenceStore::inFile(file);
  EXPECT_EQ(again->getString("places"), "not a list");
  EXPECT_EQ(again->getBool("after"), true);
}

// A writer skips parsing the file when it holds what that writer last wrote, and reuses the
// answers its updates gave on the caller's thread: neither may hide another instance's write.
TEST(FilePreferenceStore, RepeatedWritesStillMergeWhatAnotherInstanceWroteBetween) {
  ScratchDir dir;
  const auto file = dir.path() / "p.json";
  auto add = [](std::string place) {
    return [place](std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
      auto list = now ? std::get<std::vector<std::string>>(*now) : std::vector<std::string>{};
      list.push_back(place);
      return list;
    };
  };
  auto mine = tk::FilePreferenceStore::inFile(file);
  auto other = tk::FilePreferenceStore::inFile(file);
  ASSERT_TRUE(mine->setInt("a", 1));
  ASSERT_TRUE(mine->update("places", add("Norman")));
  ASSERT_TRUE(mine->flush());

  // The same value's length: the file's size does not change, only its bytes.
  ASSERT_TRUE(other->setInt("a", 7));
  ASSERT_TRUE(other->update("places", add("Moore")));
  ASSERT_TRUE(other->flush());
  const auto theirs = tk::test::readText(file);

  // What this instance ran its update on ("Norman") is no longer in the file.
  ASSERT_TRUE(mine->update("places", add("Tulsa")));
  ASSERT_TRUE(mine->setBool("mine", true));
  ASSERT_TRUE(mine->flush());
  EXPECT_EQ(mine->getInt("a"), 7);
  EXPECT_EQ(mine->getStringList("places"), (std::vector<std::string>{"Norman", "Moore", "Tulsa"}));

  // Two updates in a row over a file nobody else touched: the second runs on the first's answer.
  ASSERT_TRUE(mine->update("places", add("Enid")));
  ASSERT_TRUE(mine->update("places", add("Ada")));
  ASSERT_TRUE(mine->flush());
  auto again = tk::FilePreferenceStore::inFile(file);
  EXPECT_EQ(again->getInt("a"), 7);
  EXPECT_EQ(again->getBool("mine"), true);
  EXPECT_EQ(again->getStringList("places"), (std::vector<std::string>{"Norman", "Moore", "Tulsa", "Enid", "Ada"}));
  EXPECT_NE(tk::test::readText(file), theirs);
}

TEST(FilePreferenceStore, AwaitedWriteAnswersWhetherItReachedTheDisk) {
  ScratchDir dir;
  {
    auto store = tk::FilePreferenceStore::inFile(dir.path() / "p.json");
    EXPECT_TRUE(tk::runUntilDone(store->persisted()));  // nothing pending
    ASSERT_TRUE(store->setString("report", "hail 2in"));
    EXPECT_TRUE(tk::runUntilDone(store->persisted()));
    EXPECT_EQ(tk::FilePreferenceStore::inFile(dir.path() / "p.json")->getString("report"), "hail 2in");
  }
  // A directory that cannot be made (its parent is a file): the value stays readable in memory,
  // the awaited write and flush() answer false.
  tk::test::writeText(dir.path() / "blocker", "");
  auto store = tk::FilePreferenceStore::inFile(dir.path() / "blocker" / "p.json");
  ASSERT_TRUE(store->setString("report", "hail 2in"));
  EXPECT_EQ(store->getString("report"), "hail 2in");
  EXPECT_FALSE(tk::runUntilDone(store->persisted()));
  EXPECT_FALSE(store->flush());
}

// The start-up read runs on the thread pool. Here the file is a pipe that nobody writes yet: a
// read on the calling thread would hold it until the guard gives up and feeds the pipe.
TEST(FilePreferenceStore, OpenReadsTheFileOffTheCallingThread) {
  ScratchDir dir;
  const auto file = dir.path() / "p.json";
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  std::mutex mutex;
  std::condition_variable wake;
  bool returned = false, rescued = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (wake.wait_for(lock, std::chrono::seconds(60), [&] { return returned; })) return;
    rescued = true;
    lock.unlock();
    tk::test::writeText(file, "{}");
  });

  std::unique_ptr<tk::FilePreferenceStore> store;
  bool done = false;
  [](std::filesystem::path file, std::unique_ptr<tk::FilePreferenceStore>* out, bool* done) -> tk::Task<void> {
    auto opening = tk::FilePreferenceStore::open(file);
    *out = co_await std::move(opening);
    *done = true;
  }(file, &store, &done).detach("open");
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  wake.notify_all();
  guard.join();
  ASSERT_FALSE(rescued) << "the read held the calling thread";
  EXPECT_FALSE(done);

  tk::test::writeText(file, R"({"report": "hail 2in"})");
  while (!done) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getString("report"), "hail 2in");
}

}  // namespace
