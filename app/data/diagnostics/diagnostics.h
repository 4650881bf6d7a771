#pragma once
// Diagnostics consent: whether a random diagnostic id is attached to error reports, and the
// country lookup that gives the default while the user has not chosen.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/platform/http_client.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

inline constexpr const char* kDiagnosticsChoiceKey = "hv.diagnostics.choice";
inline constexpr const char* kDiagnosticsIdKey = "hv.diagnostics.id";

// Fills the buffer with random bytes (the secure source unless a test gives its own).
using RandomSource = std::function<void(unsigned char* out, std::size_t n)>;
RandomSource hvSecureRandom();

// A version-4 UUID in lower-case hex, 8-4-4-4-12.
std::string hvNewDiagnosticId(const RandomSource& random = hvSecureRandom());

// True for no code; otherwise whether the code is one of the 40 countries that need consent.
bool hvCountryNeedsConsent(const std::optional<std::string>& code);

// The trace endpoint on the product's web host.
std::string hvTraceUrl();
// The "loc" of a trace body: two letters A–Z other than XX, upper-cased; none otherwise.
std::optional<std::string> hvTraceCountry(std::string_view body);
// GET the trace endpoint; the country, or none for any failure, status other than 200, or no
// answer within `timeout` on the clock. Without a client one is made for the request.
tk::Task<std::optional<std::string>> hvLookupCountry(tk::HttpClient* client = nullptr,
                                                     tk::Duration timeout = std::chrono::seconds(5),
                                                     tk::Clock* clock = nullptr);

using HvCountryLookup = std::function<tk::Task<std::optional<std::string>>(tk::HttpClient* client, tk::Duration timeout)>;

struct HvDiagnosticsOptions {
  std::function<tk::PreferenceStore&()> prefs;  // the process's store when empty
  HvCountryLookup lookup;                       // hvLookupCountry when empty
  tk::Clock* clock = nullptr;
  RandomSource random;                          // the secure source when empty
};

class HvDiagnostics {
 public:
  using Lookup = HvCountryLookup;
  using Options = HvDiagnosticsOptions;
  explicit HvDiagnostics(Options options = {});
  HvDiagnostics(const HvDiagnostics&) = delete;
  HvDiagnostics& operator=(const HvDiagnostics&) = delete;

  bool loaded() const { return loaded_; }
  std::optional<bool> choice() const { return choice_; }
  std::optional<bool> regionDefault() const { return regionDefault_; }
  bool on() const { return choice_ ? *choice_ : regionDefault_.value_or(false); }
  std::optional<std::string> id() const { return on() ? storedId_ : std::nullopt; }

  void load();
  void setChoice(bool granted);
  // Loads when needed; while undecided, asks the lookup (5 s at most) and sets the region
  // default unless a choice came meanwhile.
  tk::Task<void> checkRegion();

  tk::Notifier& changed() { return changed_; }

 private:
  tk::PreferenceStore& prefs();
  void ensureId();

  Options options_;
  tk::Clock& clock_;
  tk::PreferenceStore* prefs_ = nullptr;
  bool loaded_ = false;
  std::optional<bool> choice_;
  std::optional<bool> regionDefault_;
  std::optional<std::string> storedId_;
  tk::Notifier changed_;
};

}  // namespace hv
