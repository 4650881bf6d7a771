// Directories, assets, fonts and processes.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "tests/toolkit/platform/test_support.h"
#include "toolkit/platform/assets.h"
#include "toolkit/platform/directories.h"
#include "toolkit/platform/fonts.h"
#include "toolkit/platform/process.h"

namespace {

using tk::test::ScratchDir;

TEST(Directories, FourSeparateDirectoriesNamedByTheAppId) {
  auto d = tk::Directories::forApp("org.example.Dirs");
  // A set drops duplicates, so a size of 4 means no two of the four paths are equal.
  std::set<std::string> all{d.config, d.data, d.cache, d.temporary};
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(d.config, std::filesystem::path(g_get_user_config_dir()) / "org.example.Dirs");
  EXPECT_EQ(d.data, std::filesystem::path(g_get_user_data_dir()) / "org.example.Dirs");
  EXPECT_EQ(d.cache, std::filesystem::path(g_get_user_cache_dir()) / "org.example.Dirs");
  // The temporary path only has to contain the id in its last component, so the rest of that name
  // is left open.
  EXPECT_NE(d.temporary.filename().string().find("org.example.Dirs"), std::string::npos);
  // Joined as it stands, this id would give a path whose parent ends in "..". Equality with the
  // data folder therefore needs the id reduced to a single component directly below it.
  EXPECT_EQ(tk::Directories::forApp("../evil").data.parent_path(), std::filesystem::path(g_get_user_data_dir()));
}

TEST(Directories, PrivateDirectoryRefusesALinkPlantedInItsPlace) {
  ScratchDir dir;
  const auto made = dir.path() / "a" / "b";
  ASSERT_TRUE(tk::Directories::ensurePrivate(made).ok());
  // The mask drops the set-id and sticky bits, so the comparison covers just the nine permission
  // bits: 0700, nothing for group or others.
  EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(made, dir.path() / "link");
  // The link's target has just passed the same call, so the refusal comes from the link itself and
  // not from the mode or owner of what it points to.
  auto r = tk::Directories::ensurePrivate(dir.path() / "link");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::Refused);
}

TEST(Assets, FindsFilesInsideTheAssetFolderOnly) {
  ScratchDir root;
  std::filesystem::create_directories(root.path() / "assets" / "img");
  tk::test::writeText(root.path() / "assets" / "img" / "logo.svg", "<svg/>");
  tk::test::writeText(root.path() / "secret.txt", "outside");
  tk::Assets assets(root.path() / "assets");
  EXPECT_TRUE(assets.find("img/logo.svg"));
  EXPECT_EQ(*assets.read("img/logo.svg"), "<svg/>");
  // Both paths to secret.txt name a file that exists, so they fail for leaving the folder and not
  // for being absent. "img" exists inside it but is a directory, and the empty name would mean the
  // folder itself.
  for (const char* bad : {"../secret.txt", "img/../../secret.txt", "/etc/hostname", "", "img", "missing.png"}) {
    EXPECT_FALSE(assets.find(bad)) << bad;
  }
  // The file holds 6 bytes and the limit is 3. The read must fail as a whole instead of returning
  // the first 3 bytes.
  auto big = assets.read("img/logo.svg", 3);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().kind, tk::ErrorKind::Invalid);
}

// fontconfig keeps its configuration until FcFini: release it so leak checks see only ours.
class Fonts : public ::testing::Test {
 protected:
  // Runs after each test, also when an ASSERT has left the body early. The next fontconfig call
  // loads the configuration afresh, so fonts registered by one test are gone in the next.
  void TearDown() override { FcFini(); }
};

TEST_F(Fonts, EveryFontFileOfTheFolderIsRegistered) {
  ScratchDir dir;
  // The copy gets another name, so the search below by full path cannot match the original file.
  std::filesystem::copy_file(tk::fontsDir() / "Phosphor.ttf", dir.path() / "Icons.ttf");
  tk::test::writeText(dir.path() / "notes.txt", "not a font");
  auto added = tk::registerFonts(dir.path());
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(*added, 1);
  // Fonts added by the program are kept in the application set, apart from the system's. The set
  // belongs to the configuration and must not be freed here.
  FcFontSet* app = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
  ASSERT_NE(app, nullptr);
  bool found = false;
  for (int i = 0; i < app->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(app->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
        std::string(reinterpret_cast<char*>(file)) == (dir.path() / "Icons.ttf").string()) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(tk::registerFonts(dir.path() / "missing").ok());
}

// The fonts that setup installed: each family of the application resolves to itself.
TEST_F(Fonts, InstalledFamiliesResolveAfterRegistration) {
  auto added = tk::registerFonts(tk::fontsDir());
  ASSERT_TRUE(added.ok()) << added.error().describe() << " (run scripts/fonts)";
  EXPECT_GT(*added, 10);
  for (const char* family : {"IBM Plex Sans", "Newsreader", "Inter", "Space Grotesk", "Phosphor"}) {
    FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // Matching expects a pattern that has been through both substitutions, first the
    // configuration's rules and then the defaults.
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, want, &result);
    FcChar8* got = nullptr;
    ASSERT_TRUE(match && FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch) << family;
    // A match alone proves little, because fontconfig returns the nearest font when a family is
    // absent. The name must be compared, and before the pattern that owns the string is destroyed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got)), family);
    FcPatternDestroy(match);
    FcPatternDestroy(want);
  }
}

TEST(Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  ScratchDir dir;
  // A shell would split this at the spaces and the semicolon and run the substitutions. Passed on
  // unchanged it is one argument, so touch creates one file with exactly this name.
  const std::string tricky = (dir.path() / "a b; touch injected $(id) `id`").string();
  auto p = tk::startProcess({"touch", tricky});
  ASSERT_TRUE(p.ok()) << p.error().describe();
  auto status = tk::runUntilDone(p->wait());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(std::filesystem::exists(tricky));
  EXPECT_FALSE(std::filesystem::exists("injected"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "injected"));

  // A non-zero exit is an ordinary result: the wait succeeds and its value is 1.
  auto failing = tk::startProcess({"false"});
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(*tk::runUntilDone(failing->wait()), 1);
}

TEST(Process, RefusesAnEmptyArgumentVectorAndReportsAMissingProgram) {
  auto empty = tk::startProcess({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().kind, tk::ErrorKind::Invalid);
  EXPECT_EQ(tk::startProcess({""}).error().kind, tk::ErrorKind::Invalid);
  auto missing = tk::startProcess({"/nonexistent/program"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, tk::ErrorKind::Io);

  auto sleeper = tk::startProcess({"sleep", "30"});
  ASSERT_TRUE(sleeper.ok());
  // The signal ends the sleep long before its 30 seconds. A killed process has no exit code of its
  // own, so the wait gives an error instead of a status.
  sleeper->kill();
  auto killed = tk::runUntilDone(sleeper->wait());
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error().kind, tk::ErrorKind::Io);
}

}  // namespace
