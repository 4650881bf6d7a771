#pragma once
// Files a test case writes, in places of its own: ctest runs cases side by side as separate
// processes, and a fixed name under the build or temporary folder would be shared between them
// (one case taking or removing what another just wrote).
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace hv::testing {

// A new folder under the temporary folder, removed with all it holds when this goes.
class ScratchDir {
 public:
  explicit ScratchDir(const char* stem = "hv-test") { make(stem); }

  // For a death test in the "threadsafe" style, whose child runs the test again from its start in
  // a new process: the parent's folder is handed down in the environment, so that the child writes
  // where the parent looks; the parent alone removes it.
  struct SharedWithDeathTestChild {};
  explicit ScratchDir(SharedWithDeathTestChild, const char* stem = "hv-test") {
    if (const char* given = g_getenv(kHandedDown); given != nullptr && *given != '\0') {
      path_ = given;
      owned_ = false;
      return;
    }
    make(stem);
    g_setenv(kHandedDown, path_.c_str(), TRUE);
    handedDown_ = true;
  }

  ~ScratchDir() {
    if (handedDown_) g_unsetenv(kHandedDown);
    if (!owned_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  static constexpr const char* kHandedDown = "HV_TEST_SCRATCH_FOR_CHILD";

  void make(const char* stem) {
    GError* error = nullptr;
    gchar* made = g_dir_make_tmp((std::string(stem) + "-XXXXXX").c_str(), &error);
    if (made == nullptr) {
      ADD_FAILURE() << "cannot make a scratch folder: " << (error != nullptr ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    path_ = made;
    g_free(made);
  }

  std::filesystem::path path_;
  bool owned_ = true;
  bool handedDown_ = false;
};

// Where the running case leaves pictures for a person to look at after the run: a folder under
// the build folder named after the case, so that no two cases write the same file and the
// pictures outlive the case.
inline std::filesystem::path caseOutputDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-case";
  std::replace(name.begin(), name.end(), '/', '_');
  std::filesystem::path dir(HV_BINARY_DIR);
  dir /= "test-output";
  dir /= name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace hv::testing
