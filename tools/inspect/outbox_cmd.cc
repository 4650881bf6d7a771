// inspect outbox PREFS_FILE: what the spotter outbox loads from a preference file, as JSON (the
// waiting reports by key with their delivery records, the refusals, the photo uploads left and
// what was kept aside as unreadable). It loads from a copy in memory, so the file is never
// written. The drafts' own texts (notes, observers' contacts) are not printed.
#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/data/account/auth.h"
#include "app/data/spotter/spotter_queue.h"
#include "toolkit/platform/file_preference_store.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

int outbox(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "outbox: needs PREFS_FILE\n");
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(args[0], ec)) {
    std::fprintf(stderr, "outbox: %s is not a file\n", args[0].c_str());
    return 2;
  }
  auto file = tk::FilePreferenceStore::inFile(args[0]);
  tk::MemoryPreferenceStore prefs;
  for (const auto& key : file->keys()) {
    if (auto v = file->get(key)) prefs.set(key, *v);
  }
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore authPrefs;
  HvAuth auth(secrets, authPrefs, tk::Clock::system());
  HvSpotterApi api({.base = "http://127.0.0.1:9"});
  HvSpotterQueue queue(api, auth, prefs, {.sendLock = std::filesystem::temp_directory_path() / "hv-inspect-send.lock"});
  tk::runUntilDone(queue.load());
  nlohmann::ordered_json out;
  out["waiting"] = nlohmann::ordered_json::array();
  for (const auto& d : queue.waiting()) {
    const HvOutboxDelivery r = queue.deliveryOf(d.submissionKey);
    out["waiting"].push_back({{"submission_key", d.submissionKey},
                              {"event_type", eventSlug(d.eventType)},
                              {"queued_at", d.queuedAt ? nlohmann::ordered_json(formatSpotterTime(*d.queuedAt)) : nullptr},
                              {"delivery", r.toStored()}});
  }
  out["refused"] = nlohmann::ordered_json::array();
  for (const auto& r : queue.refusals()) {
    out["refused"].push_back({{"submission_key", r.draft.submissionKey},
                              {"reason", r.reason ? nlohmann::ordered_json(*r.reason) : nullptr},
                              {"refused_at", formatSpotterTime(r.refusedAt)},
                              {"seen", r.seen}});
  }
  out["photos_left"] = queue.photosLeft();
  auto unreadable = prefs.getString(outboxkeys::kUnreadable);
  const auto kept = unreadable ? nlohmann::json::parse(*unreadable, nullptr, false) : nlohmann::json::array();
  out["unreadable_kept"] = kept.is_array() ? kept.size() : 0;
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

const Registration outboxReg({"outbox", "PREFS_FILE", outbox});

}  // namespace
}  // namespace hv::inspect
