/*
 * Holds one sign-in session in memory, mirrors it to the secret store under four keys, and hands
 * out access tokens, refreshing them as they near expiry. load() fills the memory copy, so it
 * belongs before the first request for a token. Concurrent accessToken() callers wait on one
 * shared refresh, which goes through runRefresh(), refreshOnce() and store(), or ends in clear()
 * when the provider rejects the refresh token. signIn() and reauthenticate() share the busy flag,
 * so one browser flow runs at a time, and both keep their new tokens through store().
 */
#include "app/data/account/auth.h"

#include <glib.h>

#include <fmt/format.h>

#include "app/data/account/reach.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"
#include "toolkit/runtime/unix_time.h"

namespace hv {

namespace {

constexpr auto kMargin = std::chrono::seconds(60);

std::string textOf(const std::exception& e) { return e.what(); }

// Sets failed on a store error and does not reset it, so one flag can collect the outcome of
// several reads; a key that is simply absent gives none without setting it. The flag is held by
// reference and must outlive the task.
tk::Task<std::optional<std::string>> readSecret(tk::SecureStore& store, std::string key, bool& failed) {
  auto pending = store.lookup(key);
  auto r = co_await pending;
  if (!r) {
    failed = true;
    tk::log::debug("Reading {} from the secret store failed: {}", key, r.error().describe());
    co_return std::nullopt;
  }
  if (!*r) co_return std::nullopt;
  co_return (*r)->reveal();
}

// Writing a missing value removes the key.
tk::Task<void> writeSecret(tk::SecureStore& store, std::string key, std::optional<std::string> value) {
  tk::Result<void> r;
  if (value) {
    auto pending = store.store(key, tk::Secret(*value));
    r = co_await pending;
  } else {
    auto pending = store.clear(key);
    r = co_await pending;
  }
  if (!r) throw std::runtime_error("the secret store failed: " + r.error().describe());
}

}  // namespace

std::string formatLocalExpiry(std::chrono::system_clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  const tk::DateTimePtr whole(g_date_time_new_from_unix_local(us / 1'000'000));
  const tk::DateTimePtr dt(g_date_time_add(whole.get(), us % 1'000'000));
  std::string out = tk::adoptString(g_date_time_format(dt.get(), "%Y-%m-%dT%H:%M:%S"));
  const int micro = g_date_time_get_microsecond(dt.get());
  // Three digits when the microseconds are a multiple of 1000, otherwise six: 250000 gives ".250"
  // and 250001 gives ".250001".
  out += micro % 1000 == 0 ? fmt::format(".{:03d}", micro / 1000) : fmt::format(".{:06d}", micro);
  return out;
}

std::optional<std::chrono::system_clock::time_point> parseLocalExpiry(const std::string& text) {
  const tk::TimeZonePtr local(g_time_zone_new_local());
  // The stored text names no zone, so the local one is supplied as the default. Text that does not
  // parse gives none, and a token without an expiry is not fresh.
  const tk::DateTimePtr dt(g_date_time_new_from_iso8601(text.c_str(), local.get()));
  if (!dt) return std::nullopt;
  return tk::timeFromUnix(g_date_time_to_unix(dt.get()), g_date_time_get_microsecond(dt.get()));
}

// One refresh as its waiters see it: result or error is filled first, then done releases them.
// Each waiter holds a shared_ptr, so the outcome stays readable after inFlight_ has been reset.
struct HvAuth::Shared {
  std::optional<std::string> result;
  std::exception_ptr error;
  tk::Completion done;
};

HvAuth::HvAuth(tk::SecureStore& secrets, tk::PreferenceStore& prefs, tk::Clock& clock, Options options)
    : secrets_(secrets), prefs_(prefs), clock_(clock), options_(std::move(options)) {
  if (!options_.flow) options_.flow = hvAuthFlow(&clock_);
}

HvAuth::~HvAuth() = default;

// With an expiry of 12:00:00 the token is fresh up to, but not at, 11:59:00, which leaves a
// request time to arrive before the token runs out.
bool HvAuth::fresh() const { return access_ && expiry_ && clock_.now() < *expiry_ - kMargin; }

std::optional<std::string> HvAuth::currentAccessToken() const { return fresh() ? access_ : std::nullopt; }

std::vector<tk::Secret> HvAuth::heldTokens() const {
  std::vector<tk::Secret> out;
  if (access_) out.emplace_back(*access_);
  if (refresh_) out.emplace_back(*refresh_);
  return out;
}

std::optional<std::string> HvAuth::name() const {
  if (!identity_) return std::nullopt;
  for (const char* key : {"name", "preferred_username"}) {
    if (auto it = identity_->find(key); it != identity_->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> HvAuth::email() const {
  if (!identity_) return std::nullopt;
  if (auto it = identity_->find("email"); it != identity_->end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::optional<nlohmann::json> HvAuth::claimsOf(const std::optional<std::string>& idToken) const {
  auto claims = oidc::claimsOf(idToken);
  // The identity is only relied on (for display and the same-account rule) when the token was
  // issued by our provider for this program.
  if (!claims || !oidc::claimsFromOurProvider(options_.config, *claims)) return std::nullopt;
  return claims;
}

tk::Task<void> HvAuth::load() {
  bool failed = false;
  auto a = readSecret(secrets_, authkeys::kAccessToken, failed);
  access_ = co_await a;
  auto r = readSecret(secrets_, authkeys::kRefreshToken, failed);
  refresh_ = co_await r;
  auto e = readSecret(secrets_, authkeys::kExpiresAt, failed);
  const auto expiryText = co_await e;
  expiry_ = expiryText ? parseLocalExpiry(*expiryText) : std::nullopt;
  auto i = readSecret(secrets_, authkeys::kIdentity, failed);
  const auto identityText = co_await i;
  identity_.reset();
  if (identityText) {
    // With exceptions off, bad text yields a discarded value that is_object() rejects, so a
    // damaged identity reads as none while the tokens are kept.
    auto j = nlohmann::json::parse(*identityText, nullptr, false);
    if (j.is_object()) identity_ = std::move(j);
  }
  if (failed) {
    // Without a working secret store the session cannot be trusted: start signed out.
    tk::log::debug("The stored session could not be read; starting signed out");
    access_.reset();
    refresh_.reset();
    expiry_.reset();
    identity_.reset();
  }
  notifier_.notify();
}

tk::Task<std::optional<std::string>> HvAuth::accessToken() {
  if (fresh()) co_return access_;
  // Without a refresh token there is nothing to renew with, so the held access token is returned
  // even past its expiry; renewRefused() deals with its rejection.
  if (!refresh_) co_return access_;
  auto shared = inFlight_;
  if (!shared) {
    shared = inFlight_ = std::make_shared<Shared>();
    // Finished refreshes are dropped here rather than by the refresh itself, because a coroutine
    // must not destroy its own frame while it runs.
    std::erase_if(refreshes_, [](const tk::Task<void>& t) { return t.done(); });
    refreshes_.push_back(runRefresh(shared));
    refreshes_.back().start();
  }
  auto wait = shared->done.wait();
  co_await wait;
  if (shared->error) std::rethrow_exception(shared->error);
  co_return shared->result;
}

tk::Task<std::optional<std::string>> HvAuth::renewRefused(std::string refused) {
  if (access_ && *access_ == refused) {
    if (!refresh_) {
      tk::log::debug("The backend refused the access token and there is no refresh token, signing out");
      try {
        auto clearing = clear();
        co_await clearing;
      } catch (const std::exception& e) {
        tk::log::debug("Sign-out left the session in the secret store: {}", e.what());
      }
      sessionLost(true);
      co_return std::nullopt;
    }
    // An expiry of now fails the fresh() test at once because of the margin, so the call below
    // refreshes instead of returning the refused token again.
    expiry_ = clock_.now();
  }
  auto asking = accessToken();
  co_return co_await std::move(asking);
}

tk::Task<void> HvAuth::runRefresh(std::shared_ptr<Shared> shared) {
  try {
    auto work = refreshOnce();
    shared->result = co_await work;
  } catch (...) {
    shared->error = std::current_exception();
  }
  // Released before the waiters wake, so one that asks again starts a new refresh instead of
  // joining this finished one. The pointer comparison keeps a different refresh from being reset
  // by mistake.
  if (inFlight_ == shared) inFlight_.reset();
  shared->done.finish();
}

tk::Task<std::optional<std::string>> HvAuth::refreshOnce() {
  const std::string sent = refresh_.value_or("");
  // A catch handler may not contain co_await, so only the text leaves it and the recovery runs
  // after the block.
  std::string failure;
  try {
    auto grant = options_.flow->refresh(sent);
    HvTokenSet set = co_await grant;
    auto storing = store(std::move(set));
    co_await storing;
    co_return access_;
  } catch (const std::exception& e) {
    failure = textOf(e);
  }
  // Another writer to the same store may have replaced the refresh token since it was read here,
  // which can make the provider reject the older one. A different stored token is therefore tried
  // before the session is given up.
  auto adopting = adoptStored(sent);
  if (co_await adopting) {
    if (fresh()) co_return access_;
    // Each further round needs another writer to have stored a newer refresh token meanwhile,
    // so a failing server alone ends the chain after one adopted retry.
    auto again = refreshOnce();
    co_return co_await again;
  }
  // Only a rejection ends the session. Any other failure returns none but keeps the tokens, so a
  // later call can try again.
  if (oidc::refreshRejected(failure)) {
    tk::log::debug("Refresh refused, signing out: {}", failure);
    auto clearing = clear();
    co_await clearing;
    sessionLost(true);
    co_return std::nullopt;
  }
  tk::log::debug("Refresh did not complete, keeping the session: {}", failure);
  co_return std::nullopt;
}

tk::Task<bool> HvAuth::adoptStored(std::string sentRefresh) {
  bool failed = false;
  auto r = readSecret(secrets_, authkeys::kRefreshToken, failed);
  auto stored = co_await r;
  // An unreadable store, or the same token that was sent, means there is nothing newer to adopt,
  // and memory is left as it is.
  if (!stored || *stored == sentRefresh) co_return false;
  refresh_ = stored;
  auto a = readSecret(secrets_, authkeys::kAccessToken, failed);
  access_ = co_await a;
  auto e = readSecret(secrets_, authkeys::kExpiresAt, failed);
  auto expiryText = co_await e;
  expiry_ = expiryText ? parseLocalExpiry(*expiryText) : std::nullopt;
  co_return true;
}

tk::Task<void> HvAuth::store(HvTokenSet set) {
  access_ = set.accessToken;
  if (set.refreshToken) refresh_ = set.refreshToken;
  expiry_ = set.expiresAt;
  auto w1 = writeSecret(secrets_, authkeys::kAccessToken, access_);
  co_await w1;
  auto w2 = writeSecret(secrets_, authkeys::kRefreshToken, refresh_);
  co_await w2;
  auto w3 = writeSecret(secrets_, authkeys::kExpiresAt, formatLocalExpiry(*expiry_));
  co_await w3;
  // An answer without a usable ID token leaves the identity already held, so a plain refresh does
  // not blank the name or email.
  if (auto claims = claimsOf(set.idToken)) {
    identity_ = *claims;
    auto w4 = writeSecret(secrets_, authkeys::kIdentity, claims->dump());
    co_await w4;
  }
  notifier_.notify();
}

tk::Task<void> HvAuth::clear() {
  access_.reset();
  refresh_.reset();
  expiry_.reset();
  identity_.reset();
  std::optional<std::string> failure;
  // Each key is attempted even after one fails, so as little as possible stays behind; the first
  // failure is the one reported.
  for (const char* key : {authkeys::kAccessToken, authkeys::kRefreshToken, authkeys::kExpiresAt, authkeys::kIdentity}) {
    auto pending = secrets_.clear(key);
    auto r = co_await pending;
    if (!r && !failure) failure = fmt::format("removing {} from the secret store failed: {}", key, r.error().describe());
  }
  notifier_.notify();
  // A session left in the store would come back at the next start: the caller must know.
  if (failure) throw std::runtime_error(*failure);
}

void HvAuth::sessionLost(bool lost) {
  const bool ok = lost ? HvReach::markSessionLost(prefs_, clock_.now()) : HvReach::clearSessionLost(prefs_);
  if (!ok) tk::log::debug("Could not record the session state: the preference store refused the write");
}

tk::Task<HvTokenSet> HvAuth::authorizeWithin(bool reauthenticate, bool& timedOut) {
  HvAuthFlow* flow = options_.flow.get();
  // The limit stops the flow too, so its listener does not hold the callback port past it.
  auto limited = tk::withTimeout(clock_, options_.signInLimit, tk::CancelToken(),
                                 [flow, reauthenticate](tk::CancelToken token) {
                                   return flow->authorize(reauthenticate, std::move(token));
                                 });
  auto r = co_await limited;
  if (!r) {
    timedOut = true;
    throw std::runtime_error("time limit");
  }
  co_return std::move(r.value());
}

tk::Task<bool> HvAuth::signIn() {
  if (busy_) co_return signedIn();
  busy_ = true;
  error_.reset();
  notifier_.notify();
  bool timedOut = false;
  try {
    auto authorizing = authorizeWithin(false, timedOut);
    HvTokenSet set = co_await authorizing;
    auto storing = store(std::move(set));
    co_await storing;
    sessionLost(false);
    busy_ = false;
    notifier_.notify();
    co_return true;
  } catch (const HvAuthException& e) {
    error_ = e.message();
    tk::log::debug("Sign-in did not complete: {}", e.message());
  } catch (const std::exception& e) {
    if (timedOut) {
      error_ = "Sign-in did not finish. Try again.";
      tk::log::debug("Sign-in timed out waiting for the browser to return.");
    } else {
      error_ = "Sign-in did not complete.";
      tk::log::debug("Sign-in did not complete: {}", e.what());
    }
  }
  busy_ = false;
  notifier_.notify();
  co_return false;
}

tk::Task<tk::Result<void>> HvAuth::reauthenticate() {
  const auto refused = [](std::string sentence) { return tk::userError(tk::ErrorKind::Refused, std::move(sentence)); };
  if (busy_) co_return refused("A sign-in is already open in the browser. Finish it first.");
  if (!signedIn()) co_return refused("Sign in first.");
  busy_ = true;
  notifier_.notify();
  bool timedOut = false;
  // Collected here rather than returned from the handlers, so success and failure both pass the
  // lines that release busy_ and notify.
  std::optional<tk::Error> failure;
  try {
    auto authorizing = authorizeWithin(true, timedOut);
    HvTokenSet set = co_await authorizing;
    const nlohmann::json* current = identity_ ? &*identity_ : nullptr;
    // When the held identity has a sub, it is compared before store() runs, so signing in as
    // someone else leaves the held session untouched. An answer whose ID token is missing or
    // unusable counts as a different account.
    if (current != nullptr && current->contains("sub")) {
      const auto claims = claimsOf(set.idToken);
      const bool same = claims && claims->contains("sub") && (*claims)["sub"] == (*current)["sub"];
      if (!same) throw HvAuthException("That was a different account. Sign in with the account you are signed in to here.");
    }
    auto storing = store(std::move(set));
    co_await storing;
  } catch (const HvAuthException& e) {
    failure = refused(e.message());
  } catch (const std::exception& e) {
    if (timedOut) {
      tk::log::debug("Re-authentication timed out waiting for the browser.");
    } else {
      tk::log::debug("Re-authentication did not complete: {}", e.what());
    }
    failure = tk::userError(timedOut ? tk::ErrorKind::TimedOut : tk::ErrorKind::Unavailable,
                            "Sign-in did not finish. Try again.", e.what());
  }
  busy_ = false;
  notifier_.notify();
  if (failure) co_return std::move(*failure);
  co_return tk::Result<void>();
}

tk::Task<tk::Result<void>> HvAuth::signOut() {
  std::optional<std::string> failure;
  try {
    auto clearing = clear();
    co_await clearing;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A deliberate sign-out is not a lost session, so the mark is removed, even when the store
  // failed to give up its copy.
  sessionLost(false);
  if (failure) {
    tk::log::debug("Sign-out left the session in the secret store: {}", *failure);
    co_return tk::userError(tk::ErrorKind::Unavailable, "Could not sign out: the keyring did not answer. Try again.",
                            std::move(*failure));
  }
  co_return tk::Result<void>();
}

}  // namespace hv
