// inspect places PREFS_FILE, inspect chase PREFS_FILE: what the saved places and chase mode load
// from a preference file, as JSON. They load from a copy in memory, so inspecting never writes
// the user's file back (an unreadable place list is set aside in the copy only).
#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/data/chase/chase_mode.h"
#include "app/data/places/saved_locations.h"
#include "app/models/local_time.h"
#include "toolkit/platform/file_preference_store.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// Checks the arguments for both commands and copies the preferences into memory. A null result
// means the reason is already on stderr, and the callers then return 2. The caller owns the copy
// and lends out raw pointers to it, so it must outlive the objects built on it.
std::unique_ptr<tk::MemoryPreferenceStore> copyOf(const std::string& name, const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "%s: needs PREFS_FILE\n", name.c_str());
    return nullptr;
  }
  std::error_code ec;
  // The error_code overload reports a missing path as false instead of throwing. A directory is
  // refused here too.
  if (!std::filesystem::is_regular_file(args[0], ec)) {
    std::fprintf(stderr, "%s: %s is not a file\n", name.c_str(), args[0].c_str());
    return nullptr;
  }
  auto file = tk::FilePreferenceStore::inFile(args[0]);
  auto copy = std::make_unique<tk::MemoryPreferenceStore>();
  for (const auto& key : file->keys()) {
    // A key whose value cannot be fetched is left out of the copy.
    if (auto v = file->get(key)) copy->set(key, *v);
  }
  return copy;
}

int places(const std::vector<std::string>& args) {
  auto prefs = copyOf("places", args);
  if (!prefs) return 2;
  SavedLocations saved(nullptr, prefs.get());
  saved.load();
  nlohmann::ordered_json out;
  out["places"] = nlohmann::ordered_json::array();
  for (const auto& p : saved.items()) out["places"].push_back(p.toJson());
  out["queued_deletions"] = saved.tombstones();
  out["device_radius_mi"] = saved.deviceRadiusMi();
  // Looked up after load(), since it is loading that sets an unreadable list aside, and in the
  // copy, where it is put. Only its presence is printed, not its text.
  out["unreadable_kept"] = prefs->getString(SavedLocations::kUnreadableKey).has_value();
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

int chase(const std::vector<std::string>& args) {
  auto prefs = copyOf("chase", args);
  if (!prefs) return 2;
  // Settings and places read the same copy, and both are loaded before the chase mode is built,
  // because the mode works from the settings and reaches the places through its hooks.
  HvSettings settings(prefs.get());
  settings.load();
  SavedLocations saved(nullptr, prefs.get());
  saved.load();
  // Nothing is switched for real: loading may turn an expired chase off, and that is shown.
  HvChaseHooks hooks{[] { return false; },
                     [] { return std::optional<bool>(); },
                     [](bool) -> tk::Task<HvShareResult> { co_return HvShareResult{HvShareResult::Kind::unreachable}; },
                     [](bool) -> tk::Task<std::optional<std::string>> { co_return std::nullopt; },
                     [&saved] { return saved.deviceRadiusMi(); },
                     [&saved](int miles) { saved.setRadius(SavedLocation::deviceId, miles); },
                     [](bool) {}};
  // Two of the hooks hold a reference to saved, and the mode takes settings and the preferences as
  // well. All of them are declared earlier, so they are destroyed after the mode.
  HvChaseMode mode(settings, std::move(hooks), *prefs);
  // Loading can leave work pending on the main context. The loop below turns that context until
  // the mode is no longer busy and nothing is queued; state read before then might not have
  // settled.
  mode.load();
  while (mode.busy() || g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  nlohmann::ordered_json out;
  out["active"] = mode.active();
  out["wanted"] = nlohmann::ordered_json::object();
  out["applied"] = nlohmann::ordered_json::array();
  for (auto name : EnumNames<HvChaseFeature>::names) {
    // The name comes from the enum's own table, so the lookup is dereferenced without a check.
    const auto f = *enumByName<HvChaseFeature>(name);
    out["wanted"][std::string(name)] = mode.wants(f);
    // Wanted lists every feature with true or false, while applied names just those in effect, so
    // a feature that is wanted but not applied shows up as a difference between the two.
    if (mode.applied(f)) out["applied"].push_back(std::string(name));
  }
  out["auto_off"] = std::string(enumName(mode.autoOff()));
  // Without an end time the key is null.
  out["ends_at"] = mode.endsAt() ? nlohmann::ordered_json(formatIso8601Utc(*mode.endsAt())) : nullptr;
  out["share_restore_pending"] = mode.shareRestorePending();
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

const Registration placesReg({"places", "PREFS_FILE", places});
const Registration chaseReg({"chase", "PREFS_FILE", chase});

}  // namespace
}  // namespace hv::inspect
