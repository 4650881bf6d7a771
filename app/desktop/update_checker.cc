/*
 * Tells an AppImage installation about a newer release. create() gathers the version, key, install
 * id and address, and gives null when one of them is unusable; start() then runs check() at once
 * and again on a timer until dispose(). A check waits for fetchAndRead(), which fetches, verifies
 * and parses in that order, and turns the manifest into the offer and the flags that listeners of
 * changed_ read. The free functions do the parts without state: comparing versions, choosing a
 * rollout bucket, verifying bytes.
 */
#include "app/desktop/update_checker.h"

#include <glib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/data/endpoints/endpoints.h"
#include "app/data/settings/shared_preferences.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/secure_random.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && g_ascii_isspace(s.front())) s.remove_prefix(1);
  while (!s.empty() && g_ascii_isspace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits a version into its numbers, or gives none when a piece is empty or holds anything but
// digits: " 1.10.2-beta+7 " becomes 1, 10, 2, while "1..2", "1." and "v1" are refused. What
// follows the first plus or minus is dropped, so a pre-release compares equal to its release.
std::optional<std::vector<long long>> versionParts(std::string_view text) {
  text = trim(text);
  text = text.substr(0, text.find_first_of("+-"));
  std::vector<long long> parts;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    // Fifteen digits fit a long long with room to spare, so the stoll below cannot throw for
    // range, nor for an empty piece.
    if (piece.empty() || piece.size() > 15 || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    parts.push_back(std::stoll(std::string(piece)));
    if (dot == std::string_view::npos) break;
    text = text.substr(dot + 1);
  }
  return parts;
}

}  // namespace

std::string hvDecodeBase64(std::string_view text) {
  const std::string t(trim(text));
  gsize n = 0;
  guchar* raw = g_base64_decode(t.c_str(), &n);
  // The length is passed because the decoded bytes may hold zeros; the result is a byte string,
  // not text.
  std::string out(reinterpret_cast<const char*>(raw), n);
  g_free(raw);
  return out;
}

namespace {

bool isUri(const nlohmann::json& v) {
  return v.is_string() && g_uri_is_valid(v.get<std::string>().c_str(), G_URI_FLAGS_NONE, nullptr);
}

tk::Error failure(std::string message) { return tk::makeError(tk::ErrorKind::Invalid, std::move(message)); }

}  // namespace

std::string toString(HvInstallKind kind) {
  switch (kind) {
    case HvInstallKind::appImage: return "HvInstallKind.appImage";
    case HvInstallKind::flatpak: return "HvInstallKind.flatpak";
    case HvInstallKind::other: return "HvInstallKind.other";
  }
  return "HvInstallKind.other";
}

HvInstallKind hvDetectInstallKind(const EnvironmentFn& environment) {
  auto set = [&environment](const char* name) {
    // An unset variable and an empty one count the same. When both variables are set the answer is
    // flatpak, and create() then makes no checker.
    const char* v = environment(name);
    return v != nullptr && *v != '\0';
  };
  if (set("FLATPAK_ID")) return HvInstallKind::flatpak;
  if (set("APPIMAGE")) return HvInstallKind::appImage;
  return HvInstallKind::other;
}

bool hvIsVersion(std::string_view text) { return versionParts(text).has_value(); }

// Compares number by number, not as text, so 1.10 is newer than 1.9. The shorter version is filled
// up with zeros, which makes 1.2 equal to 1.2.0.
std::optional<int> hvCompareVersions(std::string_view a, std::string_view b) {
  auto pa = versionParts(a), pb = versionParts(b);
  if (!pa || !pb) return std::nullopt;
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    const long long x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Hashes "installId:version" and takes the first four digest bytes, high byte first, modulo 100:
// bytes 0, 0, 0, 250 give bucket 50. The same pair gives the same bucket at every check, and a new
// version deals the installations out afresh.
int hvRolloutBucket(std::string_view installId, std::string_view version) {
  const std::string text = std::string(installId) + ":" + std::string(version);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  const std::uint32_t n = (std::uint32_t(digest[0]) << 24) | (std::uint32_t(digest[1]) << 16) |
                          (std::uint32_t(digest[2]) << 8) | std::uint32_t(digest[3]);
  return static_cast<int>(n % 100);
}

bool hvInRollout(std::string_view installId, std::string_view version, int rollout) {
  if (rollout >= 100) return true;
  if (rollout < 1) return false;
  // A rollout of 25 takes buckets 0 to 24. Raising the percentage for a version adds installations
  // and drops none that already had it.
  return hvRolloutBucket(installId, version) < rollout;
}

bool hvVerifyManifest(std::string_view bytes, std::string_view signature, std::string_view key) {
  // Ed25519 has fixed sizes, 64 bytes for the signature and 32 for the raw public key; anything
  // else is refused before OpenSSL sees it.
  if (signature.size() != 64 || key.size() != 32) return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(key.data()), key.size());
  if (pkey == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes the message itself, so no digest is named and the whole message goes through
  // the one-shot call. Only a result of 1 means verified; zero and negative results both count as
  // refusal.
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// Checks the fields in turn and reports the first bad one. The url, sha256 and size must be
// present and well formed though they are not kept in the result.
tk::Result<HvUpdateManifest> HvUpdateManifest::fromJson(const nlohmann::json& v) {
  if (!v.is_object()) return failure("manifest is not an object");
  auto bad = [](const char* key) { return failure(std::string("manifest: bad or missing ") + key); };
  auto text = [&v](const char* key) { return v.contains(key) && v[key].is_string(); };
  HvUpdateManifest m;
  if (!text("version")) return bad("version");
  m.version = v["version"].get<std::string>();
  if (!hvIsVersion(m.version)) return failure("not a version: " + m.version);
  // A missing key yields a null value here, which isUri refuses like any other value that is not a
  // string.
  if (!isUri(v.value("url", nlohmann::json()))) return bad("url");
  if (!text("sha256")) return bad("sha256");
  if (!v.contains("size") || !v["size"].is_number() || !std::isfinite(v["size"].get<double>())) return bad("size");
  if (!isUri(v.value("download_page", nlohmann::json()))) return bad("download_page");
  m.downloadPage = v["download_page"].get<std::string>();
  // Optional addresses may be missing, null or empty, but one that is given must be a valid URI.
  for (const char* key : {"zsync_url", "notes_url"}) {
    if (!v.contains(key) || v[key].is_null()) continue;
    if (!v[key].is_string()) return bad(key);
    if (!v[key].get<std::string>().empty() && !isUri(v[key])) return bad(key);
  }
  if (v.contains("channel") && !v["channel"].is_null() && !v["channel"].is_string()) return bad("channel");
  if (v.contains("minimum_supported") && !v["minimum_supported"].is_null()) {
    if (!v["minimum_supported"].is_string()) return bad("minimum_supported");
    const auto min = v["minimum_supported"].get<std::string>();
    if (!min.empty()) {
      if (!hvIsVersion(min)) return failure("not a version: " + min);
      m.minimumSupported = min;
    }
  }
  // A missing or non-numeric rollout keeps the default of 100. A number is cut to a whole one and
  // held within 0 to 100: 12.9 becomes 12, and 250 becomes 100.
  if (v.contains("rollout") && v["rollout"].is_number()) {
    const double r = v["rollout"].get<double>();
    m.rollout = std::isfinite(r) ? static_cast<int>(std::clamp(std::trunc(r), 0.0, 100.0)) : 100;
  }
  return m;
}

HvUpdateChecker::HvUpdateChecker(std::string version, std::string installId, std::string key, std::string manifestUrl,
                                 tk::Clock& clock)
    : version_(std::move(version)),
      installId_(std::move(installId)),
      key_(std::move(key)),
      manifestUrl_(std::move(manifestUrl)),
      clock_(clock),
      client_(std::make_unique<tk::HttpClient>(tk::HttpClientOptions{.clock = &clock})) {}

HvUpdateChecker::~HvUpdateChecker() { dispose(); }

std::unique_ptr<HvUpdateChecker> HvUpdateChecker::create(HvUpdateCheckerOptions o) {
  const EnvironmentFn env = o.environment ? o.environment : EnvironmentFn([](const char* n) { return std::getenv(n); });
  // Tested before the preferences are touched, so other kinds of installation get no install id
  // written.
  if (hvDetectInstallKind(env) != HvInstallKind::appImage) return nullptr;
  const std::string key = hvDecodeBase64(o.keyBase64 ? *o.keyBase64 : endpoints::updateKey());
  if (key.size() != 32) return nullptr;
  const std::string version = o.version ? *o.version : HV_APP_VERSION;
  if (!hvIsVersion(version)) {
    tk::log::info("Halvane: update check unavailable: not a version: {}", version);
    return nullptr;
  }
  tk::PreferenceStore& prefs = o.prefs ? o.prefs() : hvSharedPreferences();
  // The id decides the rollout bucket, so it has to outlast the process. If a new one cannot be
  // stored there is no checker, since the bucket would otherwise change from one start to the
  // next.
  auto id = prefs.getString(kInstallIdKey);
  if (!id || id->empty()) {
    id = tk::secureRandomHex(16);
    if (!id) {
      tk::log::info("Halvane: update check unavailable: no secure random bytes");
      return nullptr;
    }
    if (!prefs.setString(kInstallIdKey, *id)) {
      tk::log::info("Halvane: update check unavailable: the install id could not be stored");
      return nullptr;
    }
  }
  const std::string url = o.manifestUrl ? *o.manifestUrl : endpoints::address(endpoints::Service::download) + "/linux/manifest.json";
  tk::Clock& clock = o.clock ? *o.clock : tk::Clock::system();
  return std::unique_ptr<HvUpdateChecker>(new HvUpdateChecker(version, *id, key, url, clock));
}

void HvUpdateChecker::start() {
  if (started_ || disposed_) return;
  started_ = true;
  // Finished tasks are dropped at the start of the next run, not by the task itself, which must
  // not destroy its own frame while it is running.
  auto run = [this] {
    std::erase_if(running_, [](const tk::Task<void>& t) { return t.done(); });
    running_.push_back(check());
    running_.back().start();
  };
  run();
  timer_ = clock_.every(std::chrono::hours(6), run);
}

void HvUpdateChecker::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // The timer stops first so that no new check begins. The tasks go before the client because
  // fetchAndRead() holds a plain pointer to it.
  timer_.cancel();
  running_.clear();
  client_.reset();
}

tk::Task<tk::Result<HvUpdateManifest>> HvUpdateChecker::fetchAndRead() {
  tk::HttpClient* client = client_.get();
  const std::string manifestUrl = manifestUrl_, key = key_;
  auto both = [client, manifestUrl](tk::CancelToken token) -> tk::Task<std::pair<tk::Result<tk::HttpResponse>, tk::Result<tk::HttpResponse>>> {
    auto m = tk::HttpRequest::get(manifestUrl);
    m.maxBodyBytes = kManifestCap;
    auto s = tk::HttpRequest::get(manifestUrl + ".sig");
    s.maxBodyBytes = kSignatureCap;
    auto manifest = client->send(m, token);
    auto signature = client->send(s, token);
    // Both requests are started before either is awaited, so they run side by side and share the
    // one limit of 20 seconds.
    manifest.start();
    signature.start();
    auto mr = co_await std::move(manifest);
    auto sr = co_await std::move(signature);
    co_return std::pair(std::move(mr), std::move(sr));
  };
  auto limited = tk::withTimeout(clock_, std::chrono::seconds(20), tk::CancelToken{}, both);
  auto got = co_await std::move(limited);
  if (!got) co_return got.error();
  auto& [m, s] = *got;
  if (!m) co_return m.error();
  if (!s) co_return s.error();
  if (m->status != 200 || s->status != 200) {
    co_return failure("manifest " + std::to_string(m->status) + ", signature " + std::to_string(s->status));
  }
  // The signature covers the body as received, so it is checked before parsing; JSON written out
  // again could differ in its bytes.
  if (!hvVerifyManifest(m->body, hvDecodeBase64(s->body), key)) co_return failure("manifest signature does not verify");
  const auto json = nlohmann::json::parse(m->body, nullptr, false);
  if (json.is_discarded()) co_return failure("manifest is not JSON");
  co_return HvUpdateManifest::fromJson(json);
}

// One check at a time: a call made while another waits returns without doing anything. A failed
// check leaves the earlier offer and the mandatory flag as they were.
tk::Task<void> HvUpdateChecker::check() {
  if (checking_ || disposed_) co_return;
  checking_ = true;
  auto fetch = fetchAndRead();
  auto r = co_await std::move(fetch);
  // dispose() may have been called during the wait; then no state changes and no listener is told.
  if (disposed_) co_return;
  if (r) {
    // Both are versions: the manifest reader and create() checked them.
    const bool newer = hvCompareVersions(r->version, version_).value_or(0) > 0;
    // Worked out before the manifest is moved into offered_. With 1.2 installed, a minimum of 1.3
    // and 1.4 on offer at rollout 0, the update is mandatory and the rollout is passed over.
    mandatory_ = r->minimumSupported && hvCompareVersions(version_, *r->minimumSupported).value_or(0) < 0;
    if (newer && (mandatory_ || hvInRollout(installId_, r->version, r->rollout))) {
      offered_ = std::move(*r);
    } else {
      offered_.reset();
    }
    failed_ = false;
  } else {
    failed_ = true;
    tk::log::info("Halvane: update check failed: {}", r.error().message);
  }
  // Cleared before the notice, so listeners see a finished check. The time is recorded for failed
  // checks too.
  checking_ = false;
  lastChecked_ = clock_.now();
  changed_.notify();
}

}  // namespace hv
