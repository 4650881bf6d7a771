/*
 * Works out whether reports may carry the random id and keeps that state in step with the
 * preference store. load takes over the stored choice and id, and checkRegion fills in a default
 * from the web trace only while no choice exists. An id is made once reporting is on and none is
 * stored, and listeners are told after the state is complete. The region default is held only in
 * memory, so it has to be looked up again after a restart.
 */
#include "app/data/diagnostics/diagnostics.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "app/data/endpoints/endpoints.h"
#include "app/data/settings/shared_preferences.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/secure_random.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {

namespace {

// Upper-case codes compared exactly, the form hvTraceCountry returns. The array size has to match
// the list: spare slots would hold null pointers, and comparing a string with one is undefined.
constexpr std::array<const char*, 40> kConsentCountries = {
    "AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "DE", "GR", "HU", "IE",
    "IT", "LV", "LT", "LU", "MT", "NL", "PL", "PT", "RO", "SK", "SI", "ES", "SE", "IS",
    "LI", "NO", "GB", "CH", "GF", "GP", "MQ", "RE", "YT", "MF", "AX", "GI"};

std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

RandomSource hvSecureRandom() {
  return [](unsigned char* out, std::size_t n) {
    if (!tk::secureRandomBytes(out, n)) throw std::runtime_error("no secure random bytes");
  };
}

std::string hvNewDiagnosticId(const RandomSource& random) {
  unsigned char b[16];
  random(b, sizeof b);
  // The top four bits of byte 6 carry the version and the top two of byte 8 the variant: 0xFF
  // becomes 0x4F in the first and 0xBF in the second.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

bool hvCountryNeedsConsent(const std::optional<std::string>& code) {
  // An unknown country counts as one that needs consent, so a failed lookup leaves the default
  // off.
  if (!code) return true;
  return std::find(kConsentCountries.begin(), kConsentCountries.end(), *code) != kConsentCountries.end();
}

std::string hvTraceUrl() { return endpoints::address(endpoints::Service::web) + "/cdn-cgi/trace"; }

std::optional<std::string> hvTraceCountry(std::string_view body) {
  while (!body.empty()) {
    // Splitting at either character turns CRLF into a line and an empty one, which has no equals
    // sign and is skipped.
    const auto end = body.find_first_of("\r\n");
    std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(line.substr(0, eq)) != "loc") continue;
    std::string value(trim(line.substr(eq + 1)));
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    const bool letters = value.size() == 2 && std::all_of(value.begin(), value.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    // The first loc line decides, even when its value is unusable: "loc=de" gives DE, while
    // "loc=T1" ends the search with no country.
    if (!letters || value == "XX") return std::nullopt;
    return value;
  }
  return std::nullopt;
}

tk::Task<std::optional<std::string>> hvLookupCountry(tk::HttpClient* client, tk::Duration timeout, tk::Clock* clock) {
  std::unique_ptr<tk::HttpClient> own;
  if (client == nullptr) {
    own = std::make_unique<tk::HttpClient>(tk::HttpClientOptions{.maxBodyBytes = 16u << 10, .clock = clock});
    client = own.get();
  }
  tk::Clock& c = clock ? *clock : tk::Clock::system();
  auto request = tk::HttpRequest::get(hvTraceUrl());
  request.maxBodyBytes = 16u << 10;
  auto limited = tk::withTimeout(c, timeout, tk::CancelToken{},
                                 [client, request](tk::CancelToken token) { return client->send(request, token); });
  auto r = co_await std::move(limited);
  if (!r || r->status != 200) co_return std::nullopt;
  co_return hvTraceCountry(r->body);
}

HvDiagnostics::HvDiagnostics(Options options)
    : options_(std::move(options)), clock_(options_.clock ? *options_.clock : tk::Clock::system()) {
  if (!options_.random) options_.random = hvSecureRandom();
  if (!options_.lookup) {
    tk::Clock* clock = options_.clock;
    options_.lookup = [clock](tk::HttpClient* client, tk::Duration timeout) { return hvLookupCountry(client, timeout, clock); };
  }
}

tk::PreferenceStore& HvDiagnostics::prefs() {
  if (prefs_ == nullptr) prefs_ = options_.prefs ? &options_.prefs() : &hvSharedPreferences();
  return *prefs_;
}

void HvDiagnostics::ensureId() {
  if (storedId_ && !storedId_->empty()) return;
  storedId_ = hvNewDiagnosticId(options_.random);
  prefs().setString(kDiagnosticsIdKey, *storedId_);
}

void HvDiagnostics::load() {
  auto& store = prefs();
  const auto choice = store.getString(kDiagnosticsChoiceKey);
  // Any other stored value, or none, counts as undecided.
  choice_ = choice == "granted" ? std::optional<bool>(true) : choice == "denied" ? std::optional<bool>(false) : std::nullopt;
  storedId_ = store.getString(kDiagnosticsIdKey);
  if (storedId_ && storedId_->empty()) storedId_.reset();
  loaded_ = true;
  if (on()) ensureId();
  changed_.notify();
}

void HvDiagnostics::setChoice(bool granted) {
  auto& store = prefs();
  choice_ = granted;
  store.setString(kDiagnosticsChoiceKey, granted ? "granted" : "denied");
  if (granted) {
    ensureId();
  } else {
    // Refusing deletes the id, so a later grant makes a new one with no link to the old.
    storedId_.reset();
    store.remove(kDiagnosticsIdKey);
  }
  changed_.notify();
}

tk::Task<void> HvDiagnostics::checkRegion() {
  if (!loaded_) load();
  if (choice_) co_return;
  auto lookup = options_.lookup;
  // This outer limit also holds for a lookup that ignores its own timeout argument.
  auto limited = tk::withTimeout(clock_, std::chrono::seconds(5), tk::CancelToken{},
                                 [lookup](tk::CancelToken) { return lookup(nullptr, std::chrono::seconds(5)); });
  std::optional<std::string> country;
  try {
    auto r = co_await std::move(limited);
    // The outer optional is empty on a timeout and the inner one when no country was found; both
    // leave country empty, as does an exception.
    if (r) country = *r;
  } catch (const std::exception& e) {
    tk::log::info("Country lookup failed: {}", e.what());
  }
  if (choice_) co_return;  // the user chose while the lookup ran
  // FR gives false, US gives true and no country gives false, so without a choice an id is made
  // only for a known country outside the list.
  regionDefault_ = !hvCountryNeedsConsent(country);
  if (on()) ensureId();
  changed_.notify();
}

}  // namespace hv
