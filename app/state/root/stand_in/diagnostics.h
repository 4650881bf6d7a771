#pragma once
// Stand-in until the diagnostics and error-reporting work [K] lands; it keeps these operations.
// Nothing is reported and the region is never looked up.
#include <functional>
#include <optional>
#include <string>

#include "toolkit/runtime/task.h"

namespace hv {

class HvDiagnostics {
 public:
  using CountryLookup = std::function<tk::Task<std::optional<std::string>>()>;
  explicit HvDiagnostics(CountryLookup lookup = {}) : lookup_(std::move(lookup)) {}
  tk::Task<void> checkRegion() {
    if (!lookup_) co_return;
    auto ask = lookup_();
    country_ = co_await std::move(ask);
  }
  const std::optional<std::string>& country() const { return country_; }

 private:
  CountryLookup lookup_;
  std::optional<std::string> country_;
};

inline tk::Task<void> hvStartSentry() { co_return; }
inline void hvBindSentryUser(HvDiagnostics&) {}
inline tk::Task<std::optional<std::string>> hvLookupCountry() { co_return std::nullopt; }

}  // namespace hv
