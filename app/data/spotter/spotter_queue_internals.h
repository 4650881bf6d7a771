#pragma once
// The outbox's own pieces, shared by the files that make up HvSpotterQueue and nothing else:
// how a stored list is read and merged, the locks across instances, and the photo jobs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/spotter/spotter_queue.h"
#include "toolkit/platform/directories.h"

namespace hv {

namespace outbox_detail {

using J = nlohmann::ordered_json;

inline constexpr auto kLifetime = std::chrono::duration_cast<tk::TimePoint::duration>(kSpotterDraftLifetime);
// Marks a stored report the wizard is filing; its filing lock tells whether that is still so.
inline constexpr const char* kInFlight = "in_flight_since";

// Holds the send lock without waiting for it: when another instance holds it, that instance is
// sending and this one leaves the report alone.
class SendLock {
 public:
  explicit SendLock(const std::filesystem::path& file) {
    if (!tk::Directories::ensure(file.parent_path())) return;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SendLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SendLock(const SendLock&) = delete;
  SendLock& operator=(const SendLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::optional<std::string> textOf(const std::optional<tk::PrefValue>& v);

// The key of a stored row: a draft's submission key, a refusal's draft's, a photo job's "key".
std::string rowKey(const J& row, const char* kind);

bool readableRow(const J& row, const char* kind);

// This instance's changes of one list key over what the file holds now, by submission key. Rows
// that cannot be read were set aside at load and are not written again. `known` holds the keys
// whose stored row this instance read or wrote itself: those rows are not read a second time.
// With `rows`, a text this instance merged last is taken from there instead of parsed, and rows
// no change touches keep their text.
tk::PreferenceStore::Update mergeList(std::vector<std::pair<std::string, std::optional<J>>> changes,
                                      const char* kind, std::set<std::string> known = {},
                                      std::shared_ptr<HvSpotterQueue::ListRows> rows = nullptr);

tk::PreferenceStore::Update mergeObject(std::vector<std::pair<std::string, std::optional<J>>> changes);

tk::PreferenceStore::Update appendTexts(std::vector<std::string> texts);

std::optional<tk::TimePoint> storedTime(const J& obj, const char* key);

// Files only: links and folders are left alone, never followed.
void removePhotoCopies(const std::filesystem::path& dir);

}  // namespace outbox_detail

struct HvSpotterQueue::ListRows {
  std::mutex mutex;
  std::string text;
  std::vector<std::pair<std::string, std::string>> rows;  // submission key, row text
};

struct HvSpotterQueue::PhotoJob {
  using J = outbox_detail::J;

  std::string key, ref;
  HvSpotterDraft draft;
  std::vector<int> left;  // 0 the main photo, 1 and 2 the first two extra ones
  tk::TimePoint createdAt{};
  HvOutboxDelivery delivery;          // of the uploads that got no answer
  std::vector<std::string> dropped;   // the photos that will not go: why, until dismissed

  bool kept() const { return !left.empty() || !dropped.empty(); }
  bool due(tk::TimePoint now) const { return !delivery.nextTryAt || *delivery.nextTryAt <= now; }
  HvOutboxPhotos view() const { return {draft, static_cast<int>(left.size()), dropped, delivery}; }

  J toStored() const {
    return J{{"key", key},          {"ref", ref},   {"created_at", formatSpotterTime(createdAt)},
             {"draft", draft.toStored()}, {"left", left}, {"delivery", delivery.toStored()},
             {"dropped", dropped}};
  }
  static std::shared_ptr<PhotoJob> fromStored(const J& row) {
    if (!row.is_object() || !row.contains("ref") || !row["ref"].is_string() || !row.contains("draft")) return nullptr;
    auto draft = HvSpotterDraft::fromStored(row["draft"]);
    auto created = outbox_detail::storedTime(row, "created_at");
    if (!draft || !created || !row.contains("left") || !row["left"].is_array()) return nullptr;
    auto job = std::make_shared<PhotoJob>();
    job->key = draft->submissionKey;
    job->ref = row["ref"].get<std::string>();
    job->draft = std::move(*draft);
    job->createdAt = *created;
    for (const auto& i : row["left"]) {
      if (i.is_number_integer() && i.get<std::int64_t>() >= 0 && i.get<std::int64_t>() <= 2) job->left.push_back(i.get<int>());
    }
    if (row.contains("delivery") && row["delivery"].is_object()) {
      job->delivery = HvOutboxDelivery::fromStored(nlohmann::json::parse(row["delivery"].dump()));
    }
    if (row.contains("dropped") && row["dropped"].is_array()) {
      for (const auto& why : row["dropped"]) {
        if (why.is_string()) job->dropped.push_back(why.get<std::string>());
      }
    }
    return job;
  }
};

// A lock on one report's key, held by the instance filing it from the wizard until storage says
// what became of it. The file is named by a digest of the key, so no stored text names a path.
struct HvSpotterQueue::FilingLock {
  std::filesystem::path file;
  int fd = -1;

  static std::filesystem::path fileFor(const std::filesystem::path& dir, const std::string& key) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), static_cast<gssize>(key.size()));
    const std::string name = digest ? digest : "";
    g_free(digest);
    return dir / (name + ".lock");
  }
  FilingLock(const std::filesystem::path& dir, const std::string& key) : file(fileFor(dir, key)) {
    if (!tk::Directories::ensure(dir)) return;
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Waits at most for a reader's look at it: no other instance files the same key.
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~FilingLock() {
    if (fd < 0) return;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    ::close(fd);
  }
  FilingLock(const FilingLock&) = delete;
  FilingLock& operator=(const FilingLock&) = delete;

  // Whether a running instance is filing that report now.
  static bool heldElsewhere(const std::filesystem::path& dir, const std::string& key) {
    const int f = ::open(fileFor(dir, key).c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) return false;
    const bool held = flock(f, LOCK_SH | LOCK_NB) != 0;
    ::close(f);
    return held;
  }
};

}  // namespace hv
