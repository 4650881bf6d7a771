// inspect update MANIFEST SIG --key B64 [--install-id ID --running V]: what the update check makes
// of a manifest and its signature file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/desktop/update_checker.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// The exit code follows the signature alone: 0 when it verifies, 1 when not, even if the JSON
// shows a manifest error.
int runUpdate(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string key, installId, running;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Taking the value moves the loop's index on, so it is not read again as a file name. A flag
    // in last place gives an empty string, which for --key leads to the usage text.
    auto value = [&]() { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (args[i] == "--key") key = value();
    else if (args[i] == "--install-id") installId = value();
    else if (args[i] == "--running") running = value();
    else files.push_back(args[i]);
  }
  if (files.size() != 2 || key.empty()) {
    std::fprintf(stderr, "usage: inspect update MANIFEST SIG --key B64 [--install-id ID --running V]\n");
    return 2;
  }
  auto manifest = readFile(files[0]), sig = readFile(files[1]);
  if (!manifest || !sig) {
    std::fprintf(stderr, "cannot read %s\n", (!manifest ? files[0] : files[1]).c_str());
    return 1;
  }
  nlohmann::json out;
  // The sizes are compared first, so a file over its cap is reported as not verified without its
  // signature being decoded.
  out["verified"] = manifest->size() <= kManifestCap && sig->size() <= kSignatureCap &&
                    hvVerifyManifest(*manifest, hvDecodeBase64(*sig), hvDecodeBase64(key));
  // The manifest is read whatever the signature gave, so its fields can be inspected either way.
  // "verified" enters again in the offer below.
  const auto json = nlohmann::json::parse(*manifest, nullptr, false);
  auto m = json.is_discarded() ? tk::Result<HvUpdateManifest>(tk::makeError(tk::ErrorKind::Invalid, "manifest is not JSON"))
                               : HvUpdateManifest::fromJson(json);
  if (!m) {
    out["manifest"] = {{"error", m.error().message}};
  } else {
    out["manifest"] = {{"version", m->version}, {"download_page", m->downloadPage}, {"rollout", m->rollout},
                       {"minimum_supported", m->minimumSupported ? nlohmann::json(*m->minimumSupported) : nullptr}};
    if (!installId.empty()) out["bucket"] = hvRolloutBucket(installId, m->version);
    if (!installId.empty() && !running.empty()) {
      auto newer = hvCompareVersions(m->version, running);
      if (!newer) {
        out["offer"] = {{"error", "not a version: " + running}};
      } else {
        // With 1.4.0 running and a minimum of 1.5.0 the comparison is below 0, so the update is
        // mandatory. Without a minimum, or when the two cannot be compared, it is not.
        const bool mandatory = m->minimumSupported && hvCompareVersions(running, *m->minimumSupported).value_or(0) < 0;
        // A mandatory update skips the rollout test, but it still needs a verified manifest and a
        // newer version.
        out["offer"] = {{"offered", out["verified"].get<bool>() && *newer > 0 &&
                                        (mandatory || hvInRollout(installId, m->version, m->rollout))},
                        {"mandatory", mandatory}};
      }
    }
  }
  std::printf("%s\n", out.dump(2).c_str());
  return out["verified"].get<bool>() ? 0 : 1;
}

const Registration kUpdateCommand{{"update", "MANIFEST SIG --key B64 [--install-id ID --running V]", runUpdate}};

}  // namespace
}  // namespace hv::inspect
