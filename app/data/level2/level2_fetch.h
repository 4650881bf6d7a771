#pragma once
// Getting Level II bytes over HTTPS: the bearer header, the broker login, the chunk fetcher with
// its one retry, and the sentence a failure is summed up by.
//
// The token goes only to the data host's exact origin (scheme, host, port); a redirect to another
// origin loses it (tk::HttpClient), and a chunk named elsewhere is fetched without it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/data/level2/level2_notice.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The access token of the signed-in user, or none.
using Level2TokenSource = std::function<tk::Task<std::optional<std::string>>()>;

struct Level2Login {
  int userId = 0;
  std::string token;
  std::string username() const { return "l2-" + std::to_string(userId); }
  // Never the token.
  std::string toString() const { return "Level2Login(" + username() + ")"; }
};

// Gives the broker login; forget() drops what it remembers of the account.
class Level2LoginSource {
 public:
  virtual ~Level2LoginSource() = default;
  virtual tk::Task<std::optional<Level2Login>> login() = 0;
  virtual void forget() {}
};

// The account id is looked up until one lookup succeeds, and kept until the login changes: a new
// account must never dial with the previous one's id.
class Level2Credentials final : public Level2LoginSource {
 public:
  using AccountId = std::function<tk::Task<std::optional<int>>(std::string token)>;
  Level2Credentials(Level2TokenSource accessToken, AccountId accountId)
      : accessToken_(std::move(accessToken)), accountId_(std::move(accountId)) {}
  tk::Task<std::optional<Level2Login>> login() override;
  void forget() override { cachedId_.reset(); }
  std::optional<int> cachedId() const { return cachedId_; }

 private:
  Level2TokenSource accessToken_;
  AccountId accountId_;
  std::optional<int> cachedId_;
};

// The process-wide providers, set by the root state when the account starts. Before then HTTPS
// goes without a credential and the broker is not dialled.
void setLevel2TokenSource(Level2TokenSource source);
void setLevel2LoginSource(std::shared_ptr<Level2LoginSource> source);
const Level2TokenSource& level2TokenSource();
std::shared_ptr<Level2LoginSource> level2LoginSource();

// {"authorization": "Bearer <t>"} when a token is there; empty otherwise. Never fails.
tk::Task<tk::Headers> level2AuthHeaders();

// Failures carry their kind and status as values:
//  - refused credential: ErrorKind::Status, status 401, message
//    "Level2UnauthorisedException: <url> refused the credential. Level II needs a signed-in account."
//  - a body missing or of the wrong size: ErrorKind::Invalid, message "Level2FetchException: ...".
tk::Error level2Unauthorised(const std::string& url);
tk::Error level2FetchFailure(const std::string& message);

// No answer at all, or 403, 408, 429, 5xx: worth one more try after 400 ms.
bool level2Retryable(const tk::Error& error);

// The feed's one-line summary, from the typed status and transport failure, never from digits
// that happen to be in an address.
std::string describeLevel2Failure(const tk::Error& error);

// Downloads chunk bodies: 10 s to connect, 30 s to receive, raw bytes, redirects followed.
// Requests in flight hold the fetcher's state, so they never reach back into a freed fetcher.
class Level2Fetcher {
 public:
  explicit Level2Fetcher(std::string dataBase, tk::Clock& clock = tk::Clock::system());
  ~Level2Fetcher();
  tk::Task<tk::Result<std::string>> call(Level2Notice notice);
  // Aborts the requests in flight (they answer Cancelled) and refuses new ones.
  void close();
  const std::string& dataBase() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// One GET with the retry rule shared by listings and chunks: a retryable failure is tried once
// more after 400 ms with fresh headers from `headers`.
tk::Task<tk::Result<tk::HttpResponse>> level2Get(tk::HttpClient& client, tk::Clock& clock, std::string url,
                                                 std::function<tk::Task<tk::Headers>()> headers,
                                                 tk::CancelToken token);

}  // namespace hv
