/*
 * Fills in tile addresses and runs GET requests on the toolkit's HTTP client, turning each result
 * into a FetchResponse for the caller's callback. makeSoupFetch builds the fetcher; its get starts
 * a detached coroutine that sends, waits and then calls done.
 */
#include "toolkit/map/http_fetch.h"

#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace tk::map {

std::string expandTileTemplate(const std::string& urlTemplate, int z, int x, int y) {
  std::string out = urlTemplate;
  for (auto [token, value] : {std::pair<const char*, int>{"{z}", z}, {"{x}", x}, {"{y}", y}}) {
    // Each search starts again at the front, so repeated tokens are all replaced, and it ends
    // because digits cannot form a token. "{x}-{x}" with x = 7 becomes "7-7"; 3 is the length of
    // each token.
    for (std::size_t at; (at = out.find(token)) != std::string::npos;) out.replace(at, 3, std::to_string(value));
  }
  return out;
}

namespace {

FetchResponse toFetchResponse(Result<HttpResponse> r) {
  FetchResponse out;
  if (r) {
    out.status = r->status;
    out.body = std::move(r->body);
  } else {
    // Both kinds of timeout raise the one flag; status stays 0 on any error.
    out.timedOut = r.error().is(ErrorKind::TimedOut) || r.error().is(ErrorKind::ConnectTimedOut);
    out.error = out.timedOut ? "timed out" : r.error().describe();
  }
  return out;
}

class ClientFetch final : public HttpFetch, public std::enable_shared_from_this<ClientFetch> {
 public:
  ClientFetch(const std::string& userAgent, int maxConnsPerHost, std::size_t maxBody)
      : client_({.maxConnectionsPerHost = maxConnsPerHost,
                 .maxConnections = maxConnsPerHost * 4,
                 .maxBodyBytes = maxBody,
                 .userAgent = userAgent}) {}

  void get(const std::string& url, std::chrono::milliseconds timeout, std::function<void(FetchResponse)> done) override {
    HttpRequest request = HttpRequest::get(url);
    request.connectLimit = timeout;
    request.receiveLimit = timeout;
    // shared_from_this needs the object to be held by a shared_ptr, which is how makeSoupFetch
    // creates it.
    auto exchange = run(shared_from_this(), std::move(request), std::move(done));
    std::move(exchange).detach("map fetch");
  }

 private:
  // Holds the fetcher until the answer is in, as callers drop theirs freely.
  static Task<void> run(std::shared_ptr<ClientFetch> self, HttpRequest request, std::function<void(FetchResponse)> done) {
    auto sending = self->client_.send(std::move(request));
    auto r = co_await std::move(sending);
    done(toFetchResponse(std::move(r)));
  }

  HttpClient client_;
};

}  // namespace

std::shared_ptr<HttpFetch> makeSoupFetch(const std::string& userAgent, int maxConnsPerHost, std::size_t maxBody) {
  return std::make_shared<ClientFetch>(userAgent, maxConnsPerHost, maxBody);
}

}  // namespace tk::map
