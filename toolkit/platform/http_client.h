#pragma once
// The HTTP client on libsoup 3.
//
//   tk::HttpClient client;                                   // one per service; share it
//   auto r = co_await client.getJson("https://api.example/alerts", token);
//   if (!r) { r.error().kind, r.error().status ... }         // typed failure, never a throw
//
// Limits: the connect limit bounds the time until the connection (TLS included) is up; the
// receive limit then bounds the time until the whole answer is in. Both run on our own timers
// (the injectable clock); cancelling the token stops the request at once.
//
// Credentials: "Authorization", "Proxy-Authorization" and "Cookie" headers are dropped when a
// redirect leads to another origin (scheme, host, port) and are never sent over plain http
// except to a loopback address. A request whose body carries a credential (a token grant) is
// refused over plain http to a remote host and is not re-sent to another origin.
//
// Size cap: an answer announcing more than the cap, or streaming past it, fails with
// ErrorKind::TooLarge as soon as that is known; at most cap + 1 bytes are ever held.
//
// Interceptors run before each attempt (e.g. adding the bearer token) and may ask for one more
// attempt after an answer (e.g. after a 401 with a refreshed token): at most one retry.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/secret.h"
#include "toolkit/runtime/task.h"

namespace tk {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (case-insensitive).
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

enum class HttpMethod { Get, Head, Post, Put, Patch, Delete };

// A request body streamed from its parts as it is sent: texts held in memory and files read
// from disk, with the whole length known beforehand. A file that ends before its length fails
// the request instead of sending a short body.
struct HttpStreamBody {
  struct Segment {
    std::string bytes;
    std::string file;  // read from here when not empty
    std::uint64_t length = 0;
  };
  std::vector<Segment> segments;

  HttpStreamBody& text(std::string bytes);
  HttpStreamBody& file(std::string path, std::uint64_t length);
  std::uint64_t length() const;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  Headers headers;
  std::string body;
  std::string contentType;  // of the body
  // Sent instead of `body` when set.
  std::shared_ptr<const HttpStreamBody> stream;
  bool bodyCarriesCredential = false;
  // False: a redirect is the answer, not followed.
  bool followRedirects = true;
  std::optional<Duration> connectLimit;  // the client's when not set
  // Once connected, the time to send the whole request; the receive limit then runs from the
  // end of the request instead of from the connection. None: no limit of its own.
  std::optional<Duration> sendLimit;
  std::optional<Duration> receiveLimit;
  std::optional<std::size_t> maxBodyBytes;  // the client's when not set

  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url, const nlohmann::json& body);
  // Replaces any header of the same name.
  HttpRequest& header(std::string name, std::string value);
  HttpRequest& removeHeader(std::string_view name);
  HttpRequest& json(const nlohmann::json& body);
  // application/x-www-form-urlencoded, each name and value percent-encoded.
  HttpRequest& form(const std::vector<std::pair<std::string, std::string>>& fields);
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;
  std::string url;  // where the answer came from, after redirects

  bool ok() const { return status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
  // The body as JSON; ErrorKind::Invalid when it is not.
  Result<nlohmann::json> json() const;
};

class HttpInterceptor {
 public:
  virtual ~HttpInterceptor() = default;
  // Before attempt 0 and before the retry (attempt 1), on a fresh copy of the caller's request.
  virtual Task<void> prepare(HttpRequest& request, int attempt, CancelToken token);
  // After an answer to attempt 0: true asks for the retry.
  virtual Task<bool> wantsRetry(const HttpRequest& request, const HttpResponse& response, CancelToken token);
};

// Adds "Authorization: Bearer <token>" to requests that have no Authorization header. After a
// 401 to a request it authorised, the request is tried once more with a refreshed token.
class AuthorizationInterceptor final : public HttpInterceptor {
 public:
  // refresh=false: the current token; true: the previous one was refused, get a new one.
  // None: send the request without one.
  using TokenSource = std::function<Task<std::optional<Secret>>(bool refresh)>;
  explicit AuthorizationInterceptor(TokenSource source) : source_(std::move(source)) {}
  Task<void> prepare(HttpRequest& request, int attempt, CancelToken token) override;
  Task<bool> wantsRetry(const HttpRequest& request, const HttpResponse& response, CancelToken token) override;

 private:
  TokenSource source_;
};

struct HttpClientOptions {
  Duration connectLimit = std::chrono::seconds(10);
  Duration receiveLimit = std::chrono::seconds(20);
  int maxConnectionsPerHost = 2;  // raise for tile sessions
  int maxConnections = 10;
  int maxRedirects = 5;
  std::size_t maxBodyBytes = 32u << 20;
  std::string userAgent;  // libsoup's when empty
  Clock* clock = nullptr;  // null: Clock::system()
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);

  // Any answer, whatever its status; a failure only when there was no answer. Destroying a
  // request's task stops it; destroying the client aborts its requests (they answer Cancelled).
  Task<Result<HttpResponse>> send(HttpRequest request, CancelToken token = {});
  // Like send(), and a status outside 200–299 is ErrorKind::Status carrying the status and body.
  Task<Result<HttpResponse>> fetch(HttpRequest request, CancelToken token = {});
  Task<Result<nlohmann::json>> getJson(std::string url, CancelToken token = {});
  Task<Result<nlohmann::json>> postJson(std::string url, nlohmann::json body, CancelToken token = {});

  // One process-wide observer of finished requests (error reporting keeps them as breadcrumbs):
  // the method, the URL asked for and the final status (0 when there was no answer). Nothing of
  // the headers or bodies reaches it. Null removes it.
  static void setObserver(void (*observer)(std::string_view method, std::string_view url, int status));

  // Whether credentials may go to this URL: https anywhere, http only to a loopback address.
  static bool mayCarryCredentials(std::string_view url);

 private:
  // Shared with the requests in flight, so they never reach back into a destroyed client.
  struct Session;
  Task<Result<HttpResponse>> attempts(HttpRequest request, CancelToken token);
  static Task<Result<HttpResponse>> follow(std::shared_ptr<Session> session, HttpRequest request, CancelToken token);
  static Task<Result<HttpResponse>> exchange(std::shared_ptr<Session> session, const HttpRequest& request,
                                             CancelToken token);

  std::shared_ptr<Session> session_;
  std::vector<std::shared_ptr<HttpInterceptor>> interceptors_;
};

}  // namespace tk
