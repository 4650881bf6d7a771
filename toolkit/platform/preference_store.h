#pragma once
// The key-value preference store: typed values under string keys. A read of a key that holds a
// value of another type answers nothing. Writes answer false when the value cannot be stored;
// a store that writes later reports a failed write through persisted().
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/runtime/task.h"

namespace tk {

using PrefValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  virtual std::optional<PrefValue> get(const std::string& key) const = 0;
  virtual bool set(const std::string& key, PrefValue value) = 0;
  virtual bool remove(const std::string& key) = 0;
  virtual std::vector<std::string> keys() const = 0;

  // Read-modify-write of one key: fn receives the value stored now (nothing when absent) and
  // answers the new one (nothing removes the key). A store shared with other processes applies
  // fn again, on its writer thread, to what the file holds when it writes: fn must be pure,
  // safe to copy to another thread, and must not call the store.
  using Update = std::function<std::optional<PrefValue>(std::optional<PrefValue>)>;
  virtual bool update(const std::string& key, const Update& fn) {
    auto next = fn(get(key));
    return next ? set(key, std::move(*next)) : remove(key);
  }

  // Several keys' read-modify-write at once: a store kept in a file writes them in the same
  // replacement of the file, so a crash leaves all of them or none. Each fn follows update()'s
  // rules. False when any value cannot be stored (then nothing is changed).
  using Updates = std::vector<std::pair<std::string, Update>>;
  virtual bool updateAll(const Updates& changes) {
    bool ok = true;
    for (const auto& [key, fn] : changes) ok = update(key, fn) && ok;
    return ok;
  }

  // Looks again at what other processes stored (a store shared with them); nothing otherwise.
  virtual void reload() {}

  // Resumes on the caller's main context once everything set so far is stored for good
  // (survives the process being killed); false when that could not be done.
  virtual Task<bool> persisted() { co_return true; }

  bool contains(const std::string& key) const { return get(key).has_value(); }
  std::optional<bool> getBool(const std::string& key) const { return as<bool>(key); }
  std::optional<std::int64_t> getInt(const std::string& key) const { return as<std::int64_t>(key); }
  std::optional<double> getDouble(const std::string& key) const { return as<double>(key); }
  std::optional<std::string> getString(const std::string& key) const { return as<std::string>(key); }
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const {
    return as<std::vector<std::string>>(key);
  }
  bool setBool(const std::string& key, bool v) { return set(key, PrefValue(v)); }
  bool setInt(const std::string& key, std::int64_t v) { return set(key, PrefValue(v)); }
  bool setDouble(const std::string& key, double v) { return set(key, PrefValue(v)); }
  bool setString(const std::string& key, std::string v) { return set(key, PrefValue(std::move(v))); }
  bool setStringList(const std::string& key, std::vector<std::string> v) { return set(key, PrefValue(std::move(v))); }

 private:
  template <typename T>
  std::optional<T> as(const std::string& key) const {
    auto v = get(key);
    if (!v) return std::nullopt;
    if (auto* p = std::get_if<T>(&*v)) return *p;
    return std::nullopt;
  }
};

// In memory only: for tests and for running without a data directory.
class MemoryPreferenceStore final : public PreferenceStore {
 public:
  std::optional<PrefValue> get(const std::string& key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool set(const std::string& key, PrefValue value) override {
    if (failWrites) return false;
    values_[key] = std::move(value);
    return true;
  }
  bool remove(const std::string& key) override {
    if (failWrites) return false;
    values_.erase(key);
    return true;
  }
  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (const auto& [k, v] : values_) out.push_back(k);
    return out;
  }
  bool failWrites = false;  // tests: a store whose writes fail

 private:
  std::map<std::string, PrefValue> values_;
};

}  // namespace tk
