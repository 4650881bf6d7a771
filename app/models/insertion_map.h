#pragma once
// A small map that keeps its entries in the order they were first added, as stored documents and
// the settings screens list them. Linear look-up: these maps hold a few dozen entries at most.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace hv {

template <class K, class V>
class InsertionMap {
 public:
  using Entry = std::pair<K, V>;

  const V* find(const K& key) const {
    auto it = locate(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  V* find(const K& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // Replaces the value in place, or appends a new entry.
  void set(const K& key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
    } else {
      entries_.emplace_back(key, std::move(value));
    }
  }
  bool erase(const K& key) {
    auto it = locate(key);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
  }
  template <class Pred>
  std::size_t eraseIf(Pred pred) {
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return pred(e.first, e.second); });
    return before - entries_.size();
  }
  void clear() { entries_.clear(); }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  friend bool operator==(const InsertionMap&, const InsertionMap&) = default;

 private:
  auto locate(const K& key) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  }
  std::vector<Entry> entries_;
};

}  // namespace hv
