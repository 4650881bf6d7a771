#pragma once
// The current destination with its back history, held by the radar console: every screen that
// navigates goes through it, so the rules live once, below the console and the navigation.
#include <algorithm>
#include <cstddef>
#include <deque>

#include "app/models/destination.h"

namespace hv {

class HvBackHistory {
 public:
  static constexpr std::size_t kLimit = 10;

  explicit HvBackHistory(HvDestination start = HvDestination::radarMap) : current_(start) {}
  HvDestination current() const { return current_; }
  // Oldest first; the last entry is where back goes.
  const std::deque<HvDestination>& entries() const { return entries_; }
  bool canGoBack() const { return !entries_.empty(); }

  // Moves to `d`, the place left going last into the history, where an earlier visit of `d`
  // does not stay; false when already there.
  bool go(HvDestination d) {
    if (d == current_) return false;
    std::erase(entries_, d);
    entries_.push_back(current_);
    if (entries_.size() > kLimit) entries_.pop_front();
    current_ = d;
    return true;
  }
  // To the last place left; with none left, to the map. False on the map with none left.
  bool back() {
    if (!entries_.empty()) {
      current_ = entries_.back();
      entries_.pop_back();
    } else if (current_ == HvDestination::radarMap) {
      return false;
    } else {
      current_ = HvDestination::radarMap;
    }
    return true;
  }

 private:
  HvDestination current_;
  std::deque<HvDestination> entries_;
};

}  // namespace hv
