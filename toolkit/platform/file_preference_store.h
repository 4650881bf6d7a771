#pragma once
// The preference store kept in one JSON file: {"key": value, ...} with values of the five
// PrefValue types (a JSON integer is an int, a number with a fraction or exponent a double).
//
// Several instances of the application may run at once over the same file. Every write locks
// the file (flock on "<file>.lock"), reads it again, applies only the key this instance set or
// removed, and replaces the file atomically (temporary file in the same directory, fsync,
// rename), so no instance erases another's keys. Reads answer from memory: what this instance
// loaded at start plus everything it saw at its last write (call reload() to look again).
//
// A file that cannot be read (not JSON, not an object, an I/O error) is never overwritten: it
// is renamed to "<file>.unreadable-<time>" with a warning in the debug log, and the store
// starts empty. Keys holding values of other JSON types are skipped, and kept in the file.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/platform/preference_store.h"

namespace tk {

class FilePreferenceStore final : public PreferenceStore {
 public:
  // The store of the application appId: "preferences.json" in its XDG data directory
  // ($XDG_DATA_HOME/<appId>/).
  explicit FilePreferenceStore(const std::string& appId);
  // The store kept in the given file (its directory is created on the first write).
  static std::unique_ptr<FilePreferenceStore> inFile(std::filesystem::path file);

  std::optional<PrefValue> get(const std::string& key) const override;
  bool set(const std::string& key, PrefValue value) override;
  bool remove(const std::string& key) override;
  std::vector<std::string> keys() const override;

  // Reads the file again (picking up what other instances wrote).
  void reload();
  const std::filesystem::path& file() const { return file_; }

 private:
  struct FromFile {};
  FilePreferenceStore(std::filesystem::path file, FromFile);
  bool commit(const std::string& key, const std::optional<PrefValue>& value);

  std::filesystem::path file_;
  std::map<std::string, PrefValue> values_;
};

}  // namespace tk
