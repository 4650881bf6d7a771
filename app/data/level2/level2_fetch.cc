/*
 * Keeps the process-wide token and login providers and does the HTTPS exchanges for Level II. A
 * chunk call first compares the notice's origin with the data host's to decide whether a
 * credential goes along, then passes through level2Get, which sends the request and may repeat it
 * once. The body that comes back is checked for size before it is returned. A missing token is not
 * an error here: it gives empty headers or no login. Running calls share the fetcher's state,
 * through which close reaches them.
 */
#include "app/data/level2/level2_fetch.h"

#include <utility>

#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

// A function-local static is built on first use, so a provider can be set or read at any point of
// startup. Until one is set the slot holds an empty function.
Level2TokenSource& tokenSourceSlot() {
  static Level2TokenSource source;
  return source;
}
std::shared_ptr<Level2LoginSource>& loginSourceSlot() {
  static std::shared_ptr<Level2LoginSource> source;
  return source;
}

}  // namespace

void setLevel2TokenSource(Level2TokenSource source) { tokenSourceSlot() = std::move(source); }
void setLevel2LoginSource(std::shared_ptr<Level2LoginSource> source) { loginSourceSlot() = std::move(source); }
const Level2TokenSource& level2TokenSource() { return tokenSourceSlot(); }
std::shared_ptr<Level2LoginSource> level2LoginSource() { return loginSourceSlot(); }

// The token is asked for at each login, while the id is reused once known. A lookup that throws or
// gives nothing yields no login, and the next call tries again.
tk::Task<std::optional<Level2Login>> Level2Credentials::login() {
  auto tokenTask = accessToken_();
  std::optional<std::string> token;
  try {
    token = co_await tokenTask;
  } catch (...) {
    token.reset();
  }
  if (!token || token->empty()) co_return std::nullopt;
  if (!cachedId_) {
    auto idTask = accountId_(*token);
    try {
      cachedId_ = co_await idTask;
    } catch (...) {
      cachedId_.reset();
    }
  }
  if (!cachedId_) co_return std::nullopt;
  co_return Level2Login{*cachedId_, *token};
}

tk::Task<tk::Headers> level2AuthHeaders() {
  // A copy, so replacing the provider during the wait below cannot destroy the function whose task
  // is running.
  const Level2TokenSource source = level2TokenSource();
  if (!source) co_return tk::Headers{};
  std::optional<std::string> token;
  try {
    auto task = source();
    token = co_await task;
  } catch (...) {
    token.reset();
  }
  if (!token || token->empty()) co_return tk::Headers{};
  co_return tk::Headers{{"authorization", "Bearer " + *token}};
}

tk::Error level2Unauthorised(const std::string& url) {
  tk::Error e;
  e.kind = tk::ErrorKind::Status;
  e.status = 401;
  e.message = "Level2UnauthorisedException: " + url + " refused the credential. Level II needs a signed-in account.";
  return e;
}

tk::Error level2FetchFailure(const std::string& message) {
  tk::Error e;
  e.kind = tk::ErrorKind::Invalid;
  e.message = "Level2FetchException: " + message;
  return e;
}

// For example 503 and 403 are tried again, but 404 is not, nor is the Invalid kind used for a bad
// body.
bool level2Retryable(const tk::Error& e) {
  switch (e.kind) {
    case tk::ErrorKind::TimedOut:
    case tk::ErrorKind::ConnectTimedOut:
    case tk::ErrorKind::Unavailable:
    case tk::ErrorKind::Network:
      return true;
    case tk::ErrorKind::Status:
      return e.status == 403 || e.status == 408 || e.status == 429 || e.status >= 500;
    default:
      return false;
  }
}

// The three statuses with their own sentence are tested first. Other statuses fall through to the
// default, so a 500 reads as "could not be read" and not as "unreachable".
std::string describeLevel2Failure(const tk::Error& e) {
  if (e.kind == tk::ErrorKind::Status) {
    if (e.status == 403) return "the edge has blocked this device";
    if (e.status == 429) return "the edge is rate limiting";
    if (e.status == 404) return "those chunks have aged off the edge";
  }
  switch (e.kind) {
    case tk::ErrorKind::TimedOut:
    case tk::ErrorKind::ConnectTimedOut:
    case tk::ErrorKind::Unavailable:
    case tk::ErrorKind::Network:
      return "the edge is unreachable";
    default:
      return "the edge could not be read";
  }
}

// Makes at most two attempts: a failure at attempt 0 may lead to attempt 1, whose result is final.
// The client and the clock are held by reference and must outlive the task.
tk::Task<tk::Result<tk::HttpResponse>> level2Get(tk::HttpClient& client, tk::Clock& clock, std::string url,
                                                 std::function<tk::Task<tk::Headers>()> headers,
                                                 tk::CancelToken token) {
  for (int attempt = 0;; ++attempt) {
    auto headerTask = headers();
    tk::Headers h = co_await headerTask;
    tk::HttpRequest request = tk::HttpRequest::get(url);
    for (auto& [name, value] : h) request.header(name, value);
    auto sent = client.fetch(std::move(request), token);
    tk::Result<tk::HttpResponse> r = co_await sent;
    if (r) co_return r;
    // Tested before the retry rule so that a refused credential gets its own message and is not
    // sent again.
    if (r.error().kind == tk::ErrorKind::Status && r.error().status == 401) co_return level2Unauthorised(url);
    if (attempt > 0 || !level2Retryable(r.error()) || token.cancelled()) co_return r;
    auto pause = tk::sleep(clock, std::chrono::milliseconds(400), token);
    // A pause that does not run to its end, as when the token is cancelled, returns the failure
    // already in hand.
    if (!co_await pause) co_return r;
  }
}

// Shared by the fetcher and its running calls, so the client and the cancel token last until the
// last call ends.
struct Level2Fetcher::State {
  std::string base;
  std::optional<std::string> origin;
  tk::Clock& clock;
  std::unique_ptr<tk::HttpClient> client;
  tk::CancelToken cancel;
  bool closed = false;
};

Level2Fetcher::Level2Fetcher(std::string dataBase, tk::Clock& clock) {
  tk::HttpClientOptions o;
  o.connectLimit = std::chrono::seconds(10);
  o.receiveLimit = std::chrono::seconds(30);
  o.maxConnectionsPerHost = 6;  // three live and two backfill fetches per site
  o.clock = &clock;
  // Worked out before dataBase is moved into the state.
  auto origin = originOf(dataBase);
  state_ = std::make_shared<State>(State{std::move(dataBase), std::move(origin), clock,
                                         std::make_unique<tk::HttpClient>(o), tk::CancelToken(), false});
}

Level2Fetcher::~Level2Fetcher() { close(); }

const std::string& Level2Fetcher::dataBase() const { return state_->base; }

void Level2Fetcher::close() {
  state_->closed = true;
  state_->cancel.cancel();
}

tk::Task<tk::Result<std::string>> Level2Fetcher::call(Level2Notice notice) {
  auto s = state_;  // the request keeps what it uses
  if (s->closed) {
    tk::Error e;
    e.kind = tk::ErrorKind::Cancelled;
    e.message = "the chunk fetcher is closed";
    co_return e;
  }
  // Testing s->origin first matters: if neither address had a readable origin, two empty values
  // would compare equal and the token would be sent.
  const bool onDataHost = s->origin && originOf(notice.url) == s->origin;
  // level2Get keeps this closure in its own frame, so the captured flag stays readable while each
  // header task runs. Each try asks for the token anew.
  auto headers = [onDataHost]() -> tk::Task<tk::Headers> {
    if (!onDataHost) co_return tk::Headers{};
    auto h = level2AuthHeaders();
    co_return co_await h;
  };
  // Body checks are not retried: only a failed exchange is.
  auto get = level2Get(*s->client, s->clock, notice.url, headers, s->cancel);
  tk::Result<tk::HttpResponse> r = co_await get;
  if (!r) co_return r.error();
  std::string body = std::move(r->body);
  if (body.empty()) co_return level2FetchFailure(notice.url + " returned no body");
  // A size below 1 means the notice gave none, and the check is skipped. With 1000 announced, a
  // body of 998 bytes fails; with 0, any body that is not empty passes.
  if (notice.bytes >= 1 && static_cast<long long>(body.size()) != notice.bytes)
    co_return level2FetchFailure(notice.url + " returned " + std::to_string(body.size()) + " bytes, expected " +
                                 std::to_string(notice.bytes));
  co_return body;
}

}  // namespace hv
