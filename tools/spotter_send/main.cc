// spotter-send --prefs FILE [--photos DIR] (--draft DRAFT_FILE | --flush): files one report the
// way the report wizard does, or sends what the outbox holds, through the application's own
// spotter session and outbox over a preference file. The outbox's tests run it as a child
// process to kill it in the middle of its work and start it again.
//
// The backend is HV_API_BASE (the application's own setting); the access token comes from
// HV_SPOTTER_TOKEN and is never printed. DRAFT_FILE holds a draft in its stored form. What
// happened is printed as one JSON object.
//
// HV_SPOTTER_SEND_KILL=write:N ends the process with SIGKILL just before the Nth write of the
// outbox reaches the preference file, written:N just after the Nth write is stored for good.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/account/auth.h"
#include "app/data/gps/device_location.h"
#include "app/data/gps/serial_gps.h"
#include "app/data/settings/settings.h"
#include "app/data/spotter/spotter_session.h"
#include "toolkit/platform/file_preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/task.h"

namespace {

using hv::HvSpotterDraft;

// The preference file as the outbox sees it, with the moment to die at.
class KillingStore final : public tk::PreferenceStore {
 public:
  KillingStore(tk::FilePreferenceStore& file, std::optional<std::pair<bool, int>> kill) : file_(file), kill_(kill) {}

  std::optional<tk::PrefValue> get(const std::string& key) const override { return file_.get(key); }
  bool set(const std::string& key, tk::PrefValue value) override { return file_.set(key, std::move(value)); }
  bool remove(const std::string& key) override { return file_.remove(key); }
  std::vector<std::string> keys() const override { return file_.keys(); }
  bool update(const std::string& key, const Update& fn) override { return file_.update(key, fn); }
  bool updateAll(const Updates& changes) override {
    ++writes_;
    const bool here = kill_ && kill_->second == writes_;
    if (here && !kill_->first) std::raise(SIGKILL);
    const bool ok = file_.updateAll(changes);
    if (here) {
      file_.flush();
      std::raise(SIGKILL);
    }
    return ok;
  }
  void reload() override { file_.reload(); }
  tk::Task<bool> persisted() override { return file_.persisted(); }

 private:
  tk::FilePreferenceStore& file_;
  std::optional<std::pair<bool, int>> kill_;  // after the write?, which write
  int writes_ = 0;
};

std::optional<std::pair<bool, int>> killPoint() {
  const char* v = std::getenv("HV_SPOTTER_SEND_KILL");
  if (!v) return std::nullopt;
  const std::string s(v);
  const auto colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string what = s.substr(0, colon);
  const int n = std::atoi(s.c_str() + colon + 1);
  if (n <= 0 || (what != "write" && what != "written")) return std::nullopt;
  return std::pair(what == "written", n);
}

int usage() {
  std::fprintf(stderr, "usage: spotter-send --prefs FILE [--photos DIR] (--draft DRAFT_FILE | --flush)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefsFile, draftFile, photos;
  bool flush = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--flush") {
      flush = true;
    } else if ((a == "--prefs" || a == "--draft" || a == "--photos") && i + 1 < argc) {
      (a == "--prefs" ? prefsFile : a == "--draft" ? draftFile : photos) = argv[++i];
    } else {
      return usage();
    }
  }
  if (prefsFile.empty() || flush == !draftFile.empty()) return usage();

  std::optional<HvSpotterDraft> draft;
  if (!flush) {
    std::ifstream in(draftFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    draft = HvSpotterDraft::fromStored(nlohmann::json::parse(text.str(), nullptr, false));
    if (!in || !draft) {
      std::fprintf(stderr, "spotter-send: %s does not hold a draft\n", draftFile.c_str());
      return 2;
    }
  }

  auto file = tk::FilePreferenceStore::inFile(prefsFile);
  KillingStore prefs(*file, killPoint());
  tk::Clock& clock = tk::Clock::system();
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore memory;
  hv::HvAuth auth(secrets, memory, clock);
  if (const char* token = std::getenv("HV_SPOTTER_TOKEN")) {
    (void)tk::runUntilDone(secrets.store(hv::authkeys::kAccessToken, tk::Secret(token)));
    (void)tk::runUntilDone(secrets.store(hv::authkeys::kExpiresAt,
                                   tk::Secret(hv::formatLocalExpiry(clock.now() + std::chrono::hours(1)))));
  }
  tk::runUntilDone(auth.load());
  // No receiver is opened: a filing from here carries the position the draft holds.
  hv::HvSerialGps serial(std::make_unique<hv::HvLibSerialPorts>(), clock);
  hv::HvSettings settings(&memory, clock);
  hv::HvDeviceLocation device(serial, settings, clock);
  hv::HvSpotterSession session(auth, device, false, prefs,
                               hv::HvSpotterSession::Options{.api = {.photos = photos}, .clock = &clock});

  nlohmann::ordered_json out;
  if (flush) {
    out["filed"] = tk::runUntilDone(session.queue().flush());
  } else {
    const hv::HvFileOutcome o = tk::runUntilDone(session.file(*draft));
    out["outcome"] = o.report ? "filed" : o.queued ? "saved" : "refused";
    out["reason"] = o.reason ? nlohmann::ordered_json(*o.reason) : nullptr;
    out["message"] = o.message ? nlohmann::ordered_json(*o.message) : nullptr;
  }
  out["waiting"] = session.queue().waiting().size();
  out["photos_left"] = session.queue().photosLeft();
  session.dispose();
  std::printf("%s\n", out.dump().c_str());
  file->flush();
  return 0;
}
