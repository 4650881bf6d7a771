#include "app/data/account/loopback_flow.h"

#include <libsoup/soup.h>

#include <coroutine>

#include "toolkit/platform/process.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {

namespace {

// The listener of one sign-in: answers every request by the callback rules and ends the wait
// once, with the code or a failure.
class CallbackListener {
 public:
  CallbackListener(std::string state) : state_(std::move(state)), server_(tk::GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
    soup_server_add_handler(server_.get(), nullptr, &CallbackListener::handle, this, nullptr);
  }
  ~CallbackListener() {
    // The frame that waits is going away with us: nobody is to be resumed any more.
    wake_->waiter = {};
    close();
  }
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  // Binds 127.0.0.1 only: the code must not be reachable from another machine.
  bool bind(int port, std::string& error) {
    tk::ErrorPtr e;
    const auto address =
        tk::GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(port)));
    const bool ok = soup_server_listen(server_.get(), address.get(), static_cast<SoupServerListenOptions>(0), e.out());
    if (!ok) error = e ? e.get()->message : "unknown";
    return ok;
  }

  void close() {
    if (!server_) return;
    soup_server_disconnect(server_.get());
    server_ = {};
    finish(Outcome::Closed, {});
  }

  enum class Outcome { Waiting, Code, Refused, Closed };
  Outcome outcome() const { return outcome_; }
  const std::string& value() const { return value_; }

  // Resumes the waiting coroutine when the wait ends.
  struct Wait {
    CallbackListener& l;
    bool await_ready() const { return l.outcome_ != Outcome::Waiting; }
    void await_suspend(std::coroutine_handle<> h) { l.wake_->waiter = h; }
    void await_resume() const {}
  };
  Wait wait() { return Wait{*this}; }

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
    auto* self = static_cast<CallbackListener*>(data);
    std::vector<std::pair<std::string, std::string>> params;
    if (query != nullptr) {
      GHashTableIter it;
      gpointer k, v;
      g_hash_table_iter_init(&it, query);
      while (g_hash_table_iter_next(&it, &k, &v)) params.emplace_back(static_cast<char*>(k), static_cast<char*>(v));
    }
    const auto d = oidc::decideCallback(path ? path : "", params, self->state_, self->outcome_ != Outcome::Waiting);
    soup_server_message_set_status(msg, d.status, nullptr);
    if (d.title) {
      const std::string page = oidc::replyPage(*d.title, *d.message);
      soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, page.data(), page.size());
    }
    // The page is written before the wait ends: the browser shows it even if the exchange fails.
    if (d.effect == oidc::CallbackDecision::Effect::Code) self->finish(Outcome::Code, d.value);
    if (d.effect == oidc::CallbackDecision::Effect::Refused) self->finish(Outcome::Refused, d.value);
  }

  void finish(Outcome o, std::string value) {
    if (outcome_ != Outcome::Waiting) return;
    outcome_ = o;
    value_ = std::move(value);
    if (!wake_->waiter) return;
    // Resume from the loop, not from inside the server's handler; the wake-up state outlives
    // the listener, so a frame destroyed meanwhile is simply not resumed.
    tk::post([wake = wake_] {
      if (auto w = std::exchange(wake->waiter, {})) w.resume();
    });
  }

  std::string state_;
  tk::GObjectPtr<SoupServer> server_;
  Outcome outcome_ = Outcome::Waiting;
  std::string value_;
  struct Wake {
    std::coroutine_handle<> waiter;
  };
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
};

}  // namespace

HvLoopbackFlow::HvLoopbackFlow(LoopbackFlowOptions options)
    : options_(std::move(options)), client_([this] {
        tk::HttpClientOptions o;
        o.clock = options_.clock;
        return o;
      }()) {
  options_.config.redirectAddress = "http://127.0.0.1:" + std::to_string(options_.port) + "/auth/callback";
}

HvLoopbackFlow::~HvLoopbackFlow() = default;

std::unique_ptr<HvAuthFlow> hvAuthFlow(tk::Clock* clock) {
  LoopbackFlowOptions options;
  options.clock = clock;
  return std::make_unique<HvLoopbackFlow>(std::move(options));
}

tk::Task<OidcEndpoints> HvLoopbackFlow::discover(tk::CancelToken token) {
  if (endpoints_) co_return *endpoints_;
  const std::string host = options_.config.providerHost();
  auto pending = client_.fetch(tk::HttpRequest::get(options_.config.discoveryAddress).header("Accept", "application/json"),
                               token);
  auto answer = co_await pending;
  if (!answer) {
    tk::log::debug("OIDC discovery failed: {}", answer.error().describe());
    throw HvAuthException("Could not reach " + host + " to start signing in.");
  }
  // The provider answered: an empty or unreadable description names no endpoint either.
  auto doc = answer->json();
  auto endpoints = oidc::readDiscovery(options_.config, doc ? *doc : nlohmann::json::object());
  endpoints_ = endpoints;
  co_return endpoints;
}

tk::Task<HvTokenSet> HvLoopbackFlow::post(std::string url, std::vector<std::pair<std::string, std::string>> form,
                                          tk::CancelToken token) {
  tk::HttpRequest request;
  request.method = tk::HttpMethod::Post;
  request.url = std::move(url);
  request.form(form);
  request.bodyCarriesCredential = true;  // a code, verifier or refresh token
  auto pending = client_.fetch(std::move(request), token);
  auto r = co_await pending;
  if (!r) {
    const std::string& body = r.error().body;
    // The body of a refused grant names the OAuth error; it carries no secret of ours.
    tk::log::debug("Token request failed: {}", body.empty() ? r.error().describe() : body);
    throw HvAuthException(oidc::describe(options_.config, body));
  }
  auto json = r->json();
  if (!json) throw std::invalid_argument("token answer is not JSON");
  co_return oidc::readTokenAnswer(*json, std::chrono::system_clock::now());
}

tk::Task<HvTokenSet> HvLoopbackFlow::authorize(bool reauthenticate, tk::CancelToken token) {
  auto discovering = discover(token);
  const OidcEndpoints endpoints = co_await discovering;
  const std::string verifier = oidc::codeVerifier();
  const std::string state = oidc::state();
  const std::string challenge = oidc::codeChallenge(verifier);
  const std::string stopped = "Sign-in stopped before it finished.";
  if (token.cancelled()) throw HvAuthException(stopped);

  // From the bind on, the listener stays open until this frame ends, however it ends: a callback
  // repeated during the token exchange still gets its page.
  CallbackListener listener(state);
  std::string bindError;
  if (!listener.bind(options_.port, bindError)) {
    tk::log::debug("Could not bind the sign-in listener: {}", bindError);
    throw HvAuthException("Port " + std::to_string(options_.port) +
                          " is already in use, so sign-in has nowhere to come back to. Close whatever is using it "
                          "and try again.");
  }
  const std::string address =
      oidc::authorizeUri(options_.config, endpoints.authorizationEndpoint, state, challenge, reauthenticate);
  std::vector<std::string> argv = options_.browser;
  argv.push_back(address);
  auto started = tk::startProcess(argv, {.silence = true});
  if (!started) {
    // The state it carries dies with the listener, closed as this frame ends.
    tk::log::debug("Could not open a browser for {}: {}", address, started.error().describe());
    throw HvAuthException("Could not open a browser. Signing in needs xdg-open on the PATH.");
  }

  tk::Clock& clock = options_.clock ? *options_.clock : tk::Clock::system();
  bool timedOut = false;
  tk::Timer limit = clock.after(options_.config.callbackWait, [&listener, &timedOut] {
    timedOut = true;
    listener.close();
  });
  tk::Subscription stopping = token.onCancel([&listener] { listener.close(); });
  co_await listener.wait();
  limit.cancel();
  // The caller gave up: no token exchange for a result nobody takes.
  if (token.cancelled()) throw HvAuthException(stopped);
  const auto outcome = listener.outcome();
  const std::string value = listener.value();
  if (outcome == CallbackListener::Outcome::Closed) {
    if (timedOut) {
      throw HvAuthException("The browser did not come back. If it showed a redirect-URI error, " +
                            options_.config.redirectAddress + " is not registered on the halvane-mobile provider yet.");
    }
    throw HvAuthException(stopped);
  }
  if (outcome == CallbackListener::Outcome::Refused) throw HvAuthException(value);

  auto exchange = post(endpoints.tokenEndpoint,
                       {{"grant_type", "authorization_code"},
                        {"code", value},
                        {"redirect_uri", options_.config.redirectAddress},
                        {"client_id", options_.config.clientId},
                        {"code_verifier", verifier}},
                       token);
  co_return co_await exchange;
}

tk::Task<HvTokenSet> HvLoopbackFlow::refresh(std::string refreshToken) {
  auto discovering = discover();
  const OidcEndpoints endpoints = co_await discovering;
  auto exchange = post(endpoints.tokenEndpoint, {{"grant_type", "refresh_token"},
                                                 {"refresh_token", refreshToken},
                                                 {"client_id", options_.config.clientId},
                                                 {"scope", options_.config.scope}});
  co_return co_await exchange;
}

}  // namespace hv
