#pragma once
// The signed update check: a manifest and its detached Ed25519 signature from the download host,
// accepted only when the signature verifies over the exact bytes with the built-in key; a newer
// version is offered to the installation's rollout bucket, or to everyone below the minimum
// supported version. Nothing is downloaded: the offer only names the download page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "toolkit/platform/http_client.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

enum class HvInstallKind { appImage, flatpak, other };
std::string toString(HvInstallKind kind);

using EnvironmentFn = std::function<const char*(const char* name)>;
// FLATPAK_ID (not empty) first, then APPIMAGE (not empty), else other.
HvInstallKind hvDetectInstallKind(const EnvironmentFn& environment);

// Negative, zero or positive as a is older, equal or newer; none when either is not a version.
std::optional<int> hvCompareVersions(std::string_view a, std::string_view b);
bool hvIsVersion(std::string_view text);
// Whether this installation gets this version at this rollout percentage.
bool hvInRollout(std::string_view installId, std::string_view version, int rollout);
// The installation's bucket, 0–99.
int hvRolloutBucket(std::string_view installId, std::string_view version);
bool hvVerifyManifest(std::string_view bytes, std::string_view signature, std::string_view key);
// Standard Base64 with white space around it ignored (the signature file, the built-in key).
std::string hvDecodeBase64(std::string_view text);

struct HvUpdateManifest {
  std::string version;
  std::string downloadPage;
  std::optional<std::string> minimumSupported;
  int rollout = 100;

  static tk::Result<HvUpdateManifest> fromJson(const nlohmann::json& value);
};

inline constexpr const char* kInstallIdKey = "update.install_id";
inline constexpr std::size_t kManifestCap = 64u << 10;
inline constexpr std::size_t kSignatureCap = 1u << 10;

struct HvUpdateCheckerOptions {
  EnvironmentFn environment;              // the process environment when empty
  std::function<tk::PreferenceStore&()> prefs;  // the process's store when empty
  std::optional<std::string> version;     // the application's when unset
  std::optional<std::string> keyBase64;   // the build's key when unset
  std::optional<std::string> manifestUrl;  // on the download host when unset
  tk::Clock* clock = nullptr;
};

class HvUpdateChecker {
 public:
  // None unless this is an AppImage with a usable key, version, store and install id.
  static std::unique_ptr<HvUpdateChecker> create(HvUpdateCheckerOptions options = {});
  ~HvUpdateChecker();

  void start();
  tk::Task<void> check();
  void dispose();

  const std::string& version() const { return version_; }
  const std::string& installId() const { return installId_; }
  const std::optional<HvUpdateManifest>& offered() const { return offered_; }
  bool mandatory() const { return mandatory_; }
  std::optional<tk::TimePoint> lastChecked() const { return lastChecked_; }
  bool failed() const { return failed_; }
  bool checking() const { return checking_; }
  tk::Notifier& changed() { return changed_; }

 private:
  HvUpdateChecker(std::string version, std::string installId, std::string key, std::string manifestUrl, tk::Clock& clock);
  tk::Task<tk::Result<HvUpdateManifest>> fetchAndRead();

  std::string version_, installId_, key_, manifestUrl_;
  tk::Clock& clock_;
  std::unique_ptr<tk::HttpClient> client_;
  tk::Timer timer_;
  bool started_ = false, checking_ = false, disposed_ = false, mandatory_ = false, failed_ = false;
  std::optional<HvUpdateManifest> offered_;
  std::optional<tk::TimePoint> lastChecked_;
  std::vector<tk::Task<void>> running_;
  tk::Notifier changed_;
};

}  // namespace hv
