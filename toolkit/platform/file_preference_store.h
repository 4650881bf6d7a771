#pragma once
// The preference store kept in one JSON file: {"key": value, ...} with values of the five
// PrefValue types (a JSON integer is an int, a number with a fraction or exponent a double).
//
// Reads answer from memory at once, including what was just set. Writes go to a writer thread
// owned by the store, which gathers a burst of changes and stores them within a fraction of a
// second, so the calling thread never waits on the disk. The destructor and flush() store what
// is pending; persisted() lets a caller await the write that holds its change.
//
// Several instances of the application may run at once over the same file. Every write locks
// the file (flock on "<file>.lock"), reads it again, applies only the keys this instance changed
// (update() functions run there, on what the file holds), and replaces the file atomically
// (temporary file in the same directory, fdatasync, rename, fsync of the directory), so no
// instance erases another's keys. After each write the view also holds what other instances
// stored (call reload() to look again sooner).
//
// A write costs what changed, not the whole file, when nothing else touched it: the writer keeps
// the document it last wrote, and when the file still holds exactly those bytes it is not
// parsed again; an update whose key still holds the value the caller's thread ran it on takes
// that answer instead of running again (update functions are pure, so the answer is the same).
//
// A file that cannot be read (not JSON, not an object, an I/O error) is never overwritten: it
// is renamed to "<file>.unreadable-<time>" with a warning in the debug log, and the store
// starts empty. Keys holding values of other JSON types are skipped, and kept in the file.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/platform/preference_store.h"

namespace tk {

class FilePreferenceStore final : public PreferenceStore {
 public:
  // The store of the application appId: "preferences.json" in its XDG data directory
  // ($XDG_DATA_HOME/<appId>/).
  explicit FilePreferenceStore(const std::string& appId);
  ~FilePreferenceStore() override;
  FilePreferenceStore(const FilePreferenceStore&) = delete;
  FilePreferenceStore& operator=(const FilePreferenceStore&) = delete;
  // The store kept in the given file (its directory is created on the first write).
  static std::unique_ptr<FilePreferenceStore> inFile(std::filesystem::path file);
  // The store kept in the given file, read and parsed on the thread pool so that the calling
  // (UI) thread never waits on the disk for it.
  static Task<std::unique_ptr<FilePreferenceStore>> open(std::filesystem::path file);
  // The application's file: "preferences.json" in its XDG data directory.
  static std::filesystem::path fileOf(const std::string& appId);

  std::optional<PrefValue> get(const std::string& key) const override;
  bool set(const std::string& key, PrefValue value) override;
  bool remove(const std::string& key) override;
  std::vector<std::string> keys() const override;
  bool update(const std::string& key, const Update& fn) override;
  bool updateAll(const Updates& changes) override;
  // The task must not outlive the store.
  Task<bool> persisted() override;

  // Blocks until everything set so far has been written; false when the write failed. For
  // tests and tools: the UI thread awaits persisted() instead.
  bool flush();
  // Reads the file again (picking up what other instances wrote); pending changes stay on top.
  void reload() override;
  const std::filesystem::path& file() const { return file_; }

  // How long the writer gathers changes before writing them.
  static constexpr std::chrono::milliseconds kGatherTime{200};

 private:
  struct FromFile {};
  struct WriteWait;
  struct LastSeen;
  // What an update answered over a value: reused when the file still holds that value.
  struct Memo {
    std::optional<PrefValue> in;
    std::optional<PrefValue> out;
  };
  struct Pending {
    Update fn;
    std::optional<Memo> memo;
  };
  struct Waiter {
    std::uint64_t seq;
    std::shared_ptr<WriteWait> wait;
  };
  FilePreferenceStore(std::filesystem::path file, FromFile);
  void queue(const std::string& key, Update fn, bool replaces, std::optional<Memo> memo);  // requires mutex_ not held
  void queueLocked(const std::string& key, Update fn, bool replaces, std::optional<Memo> memo);  // requires mutex_
  std::uint64_t requestWrite();  // requires mutex_
  void writerLoop();
  // Applies a batch over what the file holds now and writes it; what the file then holds, or
  // nothing when the batch could not be stored. Writer thread only.
  std::optional<std::map<std::string, PrefValue>> writeBatch(const std::map<std::string, Pending>& batch);
  static std::optional<PrefValue> answer(const Pending& p, const std::optional<PrefValue>& now, const std::string& key);
  static std::map<std::string, PrefValue> withPending(std::map<std::string, PrefValue> values,
                                                      const std::map<std::string, Pending>& pending);
  static Task<bool> awaitWrite(std::shared_ptr<WriteWait> wait);

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer: something to write, or stop
  std::condition_variable written_;  // flush(): a write ended
  std::map<std::string, PrefValue> values_;
  std::map<std::string, Pending> pending_;  // per key, what this instance did since the last write
  std::vector<Waiter> waiters_;
  // Changes are numbered; a write covers every change up to the number it took.
  std::uint64_t requested_ = 0;
  std::uint64_t attempted_ = 0;
  std::uint64_t stored_ = 0;
  std::uint64_t urgent_ = 0;
  std::chrono::steady_clock::time_point dueAt_;
  bool stopping_ = false;
  std::unique_ptr<LastSeen> lastSeen_;  // the writer thread's own
  std::thread writer_;
};

}  // namespace tk
