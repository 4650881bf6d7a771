#pragma once
// The licence registry: collectors added at start-up produce their entries only when a licence
// page asks, one at a time, and stop as soon as the page stops asking.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tk {

struct LicenseEntry {
  std::vector<std::string> packages;
  std::string text;
};

class LicenseRegistry {
 public:
  // Each call starts a fresh production; the producer answers none when it has no more.
  using Producer = std::function<std::optional<LicenseEntry>()>;
  using Collector = std::function<Producer()>;

  static LicenseRegistry& instance() {
    static LicenseRegistry registry;
    return registry;
  }
  void addCollector(Collector collector) { collectors_.push_back(std::move(collector)); }
  // Hands entries to take until it answers false or every collector has run dry.
  void forEach(const std::function<bool(const LicenseEntry&)>& take) const {
    for (const auto& collector : collectors_) {
      auto next = collector();
      while (auto entry = next()) {
        if (!take(*entry)) return;
      }
    }
  }
  void clear() { collectors_.clear(); }

 private:
  std::vector<Collector> collectors_;
};

}  // namespace tk
