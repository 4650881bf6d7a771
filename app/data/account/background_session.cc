/*
 * Gives background work an access token without an HvAuth object, using the same secret store
 * keys. read() returns the stored token while it has over a minute left, and otherwise sends one
 * refresh grant under an overall time limit and stores what comes back. Failures end as a state:
 * ended when the loss is already marked or the provider refused the refresh token still in the
 * store, unanswered when no usable answer came. The reminder task may run read() first and then
 * leaves the decision about a reminder to HvReach.
 */
#include "app/data/account/background_session.h"

#include "app/data/account/auth.h"
#include "app/data/settings/settings.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// Bounds the network part of the refresh (discovery and grant) as a whole.
constexpr auto kRefreshLimit = std::chrono::seconds(60);
// Longer than the overall limit, so the client never ends an exchange on its own.
constexpr auto kNoPhaseLimit = std::chrono::hours(24);

tk::Task<std::optional<std::string>> secretText(tk::SecureStore& s, std::string key) {
  auto pending = s.lookup(key);
  auto r = co_await pending;
  // A failing store and an absent key look the same here, so an unreadable store is handled as a
  // missing token.
  if (!r || !*r) co_return std::nullopt;
  co_return (*r)->reveal();
}

tk::Task<bool> put(tk::SecureStore& s, std::string key, std::string value) {
  auto pending = s.store(key, tk::Secret(std::move(value)));
  auto r = co_await pending;
  co_return r.ok();
}

bool refusedCode(const std::string& body) {
  // Only a JSON object with one of the three codes below counts as a refusal; a server error page
  // or other unreadable body does not end the session.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return false;
  auto it = j.find("error");
  if (it == j.end() || !it->is_string()) return false;
  const auto code = it->get<std::string>();
  return code == "invalid_grant" || code == "invalid_client" || code == "unauthorized_client";
}

}  // namespace

tk::Task<HvBackgroundSession> HvBackgroundSession::read(tk::SecureStore& secrets, tk::PreferenceStore& prefs,
                                                        tk::Clock& clock, OidcConfig config) {
  using State = HvBackgroundSessionState;
  auto a = secretText(secrets, authkeys::kAccessToken);
  const auto access = co_await a;
  auto e = secretText(secrets, authkeys::kExpiresAt);
  const auto expiryText = co_await e;
  const auto expiry = expiryText ? parseLocalExpiry(*expiryText) : std::nullopt;
  if (access && expiry && clock.now() < *expiry - std::chrono::seconds(60)) co_return HvBackgroundSession{State::live, access};
  // Checked after the stored token, so one that is still valid is used even when the mark is set.
  // Once marked, no further grant is sent.
  if (HvReach::sessionLost(prefs)) co_return HvBackgroundSession{State::ended, std::nullopt};
  auto r = secretText(secrets, authkeys::kRefreshToken);
  const auto refresh = co_await r;
  if (!refresh) {
    if (!access) co_return HvBackgroundSession{State::none, std::nullopt};
    // Without a refresh token the stored access token is handed out whatever its expiry, as
    // HvAuth::accessToken() does.
    co_return HvBackgroundSession{State::live, access};
  }

  // A client of its own for this one refresh, without connect or receive limits of its own (a
  // slow link in the background is no failure); the one overall limit below bounds the exchange.
  tk::HttpClient client({.connectLimit = kNoPhaseLimit, .receiveLimit = kNoPhaseLimit, .clock = &clock});
  // The timer and both requests share this token, so the 60 seconds cover them together: 50 spent
  // on discovery leave 10 for the grant.
  tk::CancelToken stop;
  tk::Timer limit = clock.after(kRefreshLimit, [stop] { stop.cancel(); });
  auto why = [&stop](const tk::Error& e) { return stop.cancelled() ? std::string("no answer within the limit") : e.describe(); };
  auto discovering = client.getJson(config.discoveryAddress, stop);
  auto doc = co_await discovering;
  if (!doc) {
    tk::log::debug("Beacon token refresh failed: {}", why(doc.error()));
    co_return HvBackgroundSession{State::unanswered, std::nullopt};
  }
  // Only the token endpoint: this refresh opens no browser.
  const auto tokenEndpoint = oidc::readTokenEndpoint(*doc);
  if (!tokenEndpoint) {
    tk::log::debug("Beacon token refresh failed: the discovery document names no usable token endpoint");
    co_return HvBackgroundSession{State::unanswered, std::nullopt};
  }
  tk::HttpRequest request;
  request.method = tk::HttpMethod::Post;
  request.url = *tokenEndpoint;
  request.form({{"grant_type", "refresh_token"}, {"refresh_token", *refresh}, {"client_id", config.clientId}});
  request.bodyCarriesCredential = true;
  auto posting = client.fetch(std::move(request), stop);
  auto answer = co_await posting;
  limit.cancel();
  if (!answer) {
    tk::log::debug("Beacon token refresh failed: {}", why(answer.error()));
    if (answer.error().is(tk::ErrorKind::Status) && refusedCode(answer.error().body)) {
      // The app may have refreshed meanwhile and replaced the token sent here. Only a refusal of
      // the token still in the store marks the session lost; a changed or unreadable one gives
      // unanswered.
      auto again = secretText(secrets, authkeys::kRefreshToken);
      const auto now = co_await again;
      if (now == refresh) {
        HvReach::markSessionLost(prefs, clock.now());
        co_return HvBackgroundSession{State::ended, std::nullopt};
      }
    }
    co_return HvBackgroundSession{State::unanswered, std::nullopt};
  }
  HvTokenSet set;
  try {
    auto json = answer->json();
    if (!json) throw std::invalid_argument("token answer is not JSON");
    set = oidc::readTokenAnswer(*json, clock.now());
  } catch (const std::exception& ex) {
    tk::log::debug("Beacon token refresh failed: {}", ex.what());
    co_return HvBackgroundSession{State::unanswered, std::nullopt};
  }
  auto w1 = put(secrets, authkeys::kAccessToken, set.accessToken);
  co_await w1;
  auto w2 = put(secrets, authkeys::kExpiresAt, formatLocalExpiry(set.expiresAt));
  co_await w2;
  if (set.refreshToken) {
    auto w3 = put(secrets, authkeys::kRefreshToken, *set.refreshToken);
    co_await w3;
  }
  co_return HvBackgroundSession{State::live, set.accessToken};
}

tk::Task<void> HvReachTask::run(tk::SecureStore& secrets, tk::PreferenceStore& prefs, tk::Clock& clock,
                                const HvReach::Show& show, bool probeSession, OidcConfig config) {
  HvSettings settings(&prefs, clock);
  settings.load();
  if (probeSession && !HvReach::sessionLost(prefs)) {
    // The result is dropped: the call matters because a refused refresh marks the session lost in
    // prefs, which remind() receives afterwards. With the mark already set there is nothing left
    // to find out.
    auto probing = HvBackgroundSession::read(secrets, prefs, clock, config);
    co_await probing;
  }
  const bool alwaysPermission = false;
  HvReach::remind(alwaysPermission, settings.locationSharing(), prefs, clock.now(), show);
}

}  // namespace hv
