#include "toolkit/platform/file_preference_store.h"

#include <gtest/gtest.h>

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

  auto doc = nlohmann::json::parse(tk::test::readText(file));
  EXPECT_EQ(doc.size(), 122u);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(doc.value("a." + std::to_string(i), -1), i);
    EXPECT_EQ(doc.value("b." + std::to_string(i), -1), i);
  }
  // The write also brought the other instances' keys into this one.
  EXPECT_EQ(mine->getInt("b.59"), 59);
  ASSERT_TRUE(mine->remove("a.0"));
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
  auto doc = nlohmann::json::parse(tk::test::readText(file));
  EXPECT_EQ(doc["obj"]["x"], 1);
  EXPECT_EQ(doc["mixed"].size(), 2u);
  EXPECT_TRUE(doc.contains("nothing"));
  // No temporary files are left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2);  // the file and its lock file
}

}  // namespace
