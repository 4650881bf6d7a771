/*
 * Sends HTTP requests over libsoup as coroutines, in layers that each add one concern. fetch()
 * turns a bad status into an error on top of send(), which reports to the observer; attempts()
 * runs the interceptors and repeats a request at most once; follow() walks the redirects and
 * decides at each hop whether credentials may go along; exchange() does a single round trip. Each
 * exchange has a Watch, shared by signal handlers and timers, which moves from connecting to
 * sending to receiving and records which limit ran out. Request bodies are rebuilt from the
 * request for each try, so no layer depends on a stream that was already read.
 */
#include "toolkit/platform/http_client.h"

#include <libsoup/soup.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"

namespace tk {

namespace {

constexpr std::size_t kErrorBodyCap = 64u << 10;
constexpr std::size_t kReadChunk = 64u << 10;
// Taken off a request in two cases: a plain-http hop to a host that is not loopback, and a
// redirect to another origin. A name added here is covered by both.
const char* const kCredentialHeaders[] = {"Authorization", "Proxy-Authorization", "Cookie"};

const char* methodName(HttpMethod m) {
  switch (m) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

bool isLoopbackHost(const char* host) {
  if (host == nullptr) return false;
  if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
  auto address = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(host));
  return address && g_inet_address_get_is_loopback(address.get());
}

std::string originOf(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  int port = g_uri_get_port(uri);
  // The default port is filled in so that origins compare equal however they were written: https
  // without a port and https with an explicit 443 both end in ":443". The host is lowercased for
  // the same reason.
  if (port < 0) port = g_ascii_strcasecmp(scheme, "https") == 0 ? 443 : 80;
  GCharPtr host(g_ascii_strdown(g_uri_get_host(uri), -1));
  return fmt::format("{}://{}:{}", scheme, host.get(), port);
}

// For the debug log: no query or fragment (they may carry codes or tokens).
std::string loggable(GUri* uri) { return originOf(uri) + g_uri_get_path(uri); }

// An absolute http(s) URL, or nothing (with the reason in `problem`).
UriPtr parseHttpUrl(const std::string& url, std::string& problem) {
  GError* error = nullptr;
  UriPtr uri(g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error));
  if (!uri) {
    // The message is copied into `problem` before `owned` frees the error on return.
    ErrorPtr owned(error);
    problem = error->message;
    return {};
  }
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if ((g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) || host == nullptr ||
      *host == '\0') {
    problem = "not an http or https address";
    return {};
  }
  return uri;
}

// Plain http passes only for loopback hosts, where the traffic does not leave the machine.
bool mayCarryCredentials(GUri* uri) {
  return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 || isLoopbackHost(g_uri_get_host(uri));
}

bool stripCredentials(HttpRequest& request) {
  // The answer tells whether anything was removed, so that follow() warns only when a credential
  // was really left off.
  bool any = false;
  for (const char* name : kCredentialHeaders) {
    if (findHeader(request.headers, name)) {
      request.removeHeader(name);
      any = true;
    }
  }
  return any;
}

// What happened to one exchange, shared with the signal handlers and timers.
struct Watch {
  // The timers capture `this`, so a Watch must stay where it was built while they can fire; it
  // lives in the coroutine frame of exchange(). The three TimedOut flags are set just before the
  // work is cancelled, and failure() reads them to tell a limit from a cancel by the caller.
  Clock* clock = nullptr;
  Duration receiveLimit{};
  std::optional<Duration> sendLimit;
  CancelToken work;
  Timer connectTimer;
  Timer sendTimer;
  Timer receiveTimer;
  bool connected = false;
  bool sent = false;
  bool receiving = false;
  bool connectTimedOut = false;
  bool sendTimedOut = false;
  bool receiveTimedOut = false;

  // Several signals may report the same connection, so only the first call counts. Without a send
  // limit the receive limit starts here and covers the sending too; with one, it waits for
  // markSent().
  void markConnected() {
    if (connected) return;
    connected = true;
    connectTimer.cancel();
    if (!sendLimit) {
      startReceiving();
      return;
    }
    sendTimer = clock->after(*sendLimit, [this] {
      sendTimedOut = true;
      work.cancel();
    });
  }
  void markSent() {
    // An answer can arrive with no connection reported before it. Passing through markConnected()
    // first stops the connect timer in that case too.
    markConnected();
    if (sent) return;
    sent = true;
    sendTimer.cancel();
    startReceiving();
  }
  void startReceiving() {
    if (receiving) return;
    receiving = true;
    // Started once and not renewed when data arrives: this limits the whole answer, not the pause
    // between two chunks. With 30 seconds, a body still trickling in at second 31 has been
    // cancelled.
    receiveTimer = clock->after(receiveLimit, [this] {
      receiveTimedOut = true;
      work.cancel();
    });
  }
};

// The input stream of an HttpStreamBody: its segments one after another, files read as they go.
// GIO runs its reads on a worker thread (no async reads of its own), so the disk never blocks
// the main loop.
struct ConcatState {
  // The body is shared, so it outlives the request if the stream does. `index` and `offset` mark
  // the next byte to hand out, and `file` is open only while a file segment is being read, so at
  // most one file is open at a time.
  std::shared_ptr<const HttpStreamBody> body;
  std::size_t index = 0;
  std::uint64_t offset = 0;
  GInputStream* file = nullptr;
  void closeFile() {
    if (file) {
      g_input_stream_close(file, nullptr, nullptr);
      g_object_unref(file);
      file = nullptr;
    }
  }
};

struct TkConcatStream {
  GInputStream parent;
  // A raw pointer because GObject allocates the instance as plain memory and runs no C++
  // constructors; init creates the state and finalize deletes it.
  ConcatState* state;
};
struct TkConcatStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TkConcatStream, tk_concat_stream, G_TYPE_INPUT_STREAM)

gssize concatRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  // Each call serves at most one segment, since a short read is allowed. With "abc" followed by a
  // file of 10 bytes and a buffer of 8, the reads can give 3, 8, 2 and then 0 for the end.
  ConcatState& st = *reinterpret_cast<TkConcatStream*>(stream)->state;
  while (st.index < st.body->segments.size()) {
    const auto& seg = st.body->segments[st.index];
    const std::uint64_t left = seg.length - st.offset;
    // A finished or empty segment is stepped over inside the loop; returning 0 for it would tell
    // the reader that the whole body had ended.
    if (left == 0) {
      st.closeFile();
      ++st.index;
      st.offset = 0;
      continue;
    }
    // Capped by what is left of the segment, so a file that has grown since its length was taken
    // contributes only the promised bytes.
    const gsize want = static_cast<gsize>(std::min<std::uint64_t>(count, left));
    if (seg.file.empty()) {
      std::copy_n(seg.bytes.data() + st.offset, want, static_cast<char*>(buffer));
      st.offset += want;
      return static_cast<gssize>(want);
    }
    if (!st.file) {
      auto f = GObjectPtr<GFile>::adopt(g_file_new_for_path(seg.file.c_str()));
      GFileInputStream* in = g_file_read(f.get(), cancellable, error);
      if (!in) return -1;
      st.file = G_INPUT_STREAM(in);
    }
    const gssize n = g_input_stream_read(st.file, buffer, want, cancellable, error);
    if (n < 0) return -1;
    // The total length was already given to libsoup, so a file that ends early must fail the
    // request: a plain end of stream would leave the body shorter than announced.
    if (n == 0) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "a file of the body ended before its length");
      return -1;
    }
    st.offset += static_cast<std::uint64_t>(n);
    return n;
  }
  return 0;
}

gboolean concatClose(GInputStream* stream, GCancellable*, GError**) {
  // closeFile() clears the pointer, so closing and then finalizing does not release the file
  // twice.
  reinterpret_cast<TkConcatStream*>(stream)->state->closeFile();
  return TRUE;
}

void concatFinalize(GObject* object) {
  auto* self = reinterpret_cast<TkConcatStream*>(object);
  self->state->closeFile();
  delete self->state;
  // The parent's finalize comes last, because it completes the teardown of the instance that
  // `self` points to.
  G_OBJECT_CLASS(tk_concat_stream_parent_class)->finalize(object);
}

void tk_concat_stream_class_init(TkConcatStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = concatFinalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = concatRead;
  G_INPUT_STREAM_CLASS(klass)->close_fn = concatClose;
}

void tk_concat_stream_init(TkConcatStream* self) { self->state = new ConcatState(); }

GObjectPtr<GInputStream> concatStream(std::shared_ptr<const HttpStreamBody> body) {
  auto* s = static_cast<TkConcatStream*>(g_object_new(tk_concat_stream_get_type(), nullptr));
  s->state->body = std::move(body);
  return GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(s));
}

// Takes the error over.
Error failure(GError* error, const Watch& watch, const std::string& what) {
  ErrorPtr owned(error);
  Error e;
  // A timer and the caller both stop the work through the same cancellation, so GIO reports the
  // same error for each; the flags in `watch` tell them apart. With none set, the caller
  // cancelled.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    e = watch.connectTimedOut ? makeError(ErrorKind::ConnectTimedOut, what + ": no connection within the limit")
        : watch.sendTimedOut    ? makeError(ErrorKind::TimedOut, what + ": not sent within the limit")
        : watch.receiveTimedOut ? makeError(ErrorKind::TimedOut, what + ": no complete answer within the limit")
                                : makeError(ErrorKind::Cancelled, what + ": cancelled");
  } else if (error->domain == G_RESOLVER_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) {
    e = makeError(ErrorKind::Unavailable, fmt::format("{}: {}", what, error->message));
  } else {
    e = makeError(ErrorKind::Network, fmt::format("{}: {}", what, error->message));
  }
  return e;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    // The lengths are compared first, because a string_view need not end in a NUL and a bounded
    // comparison alone would accept a mere prefix. The first match wins when a header occurs
    // several times.
    if (k.size() == name.size() && g_ascii_strncasecmp(k.data(), name.data(), name.size()) == 0) return v;
  }
  return std::nullopt;
}

HttpStreamBody& HttpStreamBody::text(std::string bytes) {
  // Measured before the move, which leaves `bytes` without its content.
  const std::uint64_t n = bytes.size();
  segments.push_back({std::move(bytes), {}, n});
  return *this;
}

HttpStreamBody& HttpStreamBody::file(std::string path, std::uint64_t length) {
  // The length is the caller's promise and is not checked here; concatRead() fails when the file
  // turns out shorter.
  segments.push_back({{}, std::move(path), length});
  return *this;
}

std::uint64_t HttpStreamBody::length() const {
  std::uint64_t n = 0;
  for (const auto& s : segments) n += s.length;
  return n;
}

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::post(std::string url, const nlohmann::json& body) {
  HttpRequest r;
  r.method = HttpMethod::Post;
  r.url = std::move(url);
  r.json(body);
  return r;
}

HttpRequest& HttpRequest::removeHeader(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) {
    return h.first.size() == name.size() && g_ascii_strncasecmp(h.first.data(), name.data(), name.size()) == 0;
  });
  return *this;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  // Setting replaces: all entries of that name go, whatever their case, so a request built through
  // this method holds one value per name. It must run before `name` is moved from.
  removeHeader(name);
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::json(const nlohmann::json& value) {
  // Compact output. Invalid UTF-8 in a string is written as the replacement character; the default
  // handler would throw.
  body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  contentType = "application/json";
  return *this;
}

HttpRequest& HttpRequest::form(const std::vector<std::pair<std::string, std::string>>& fields) {
  body.clear();
  for (const auto& [k, v] : fields) {
    // No reserved character is let through, so "&" and "=" inside a name or value cannot be taken
    // for separators: {"a", "b c"} and {"d", "1&2"} become a=b%20c&d=1%262.
    GCharPtr ek(g_uri_escape_string(k.c_str(), nullptr, FALSE));
    GCharPtr ev(g_uri_escape_string(v.c_str(), nullptr, FALSE));
    if (!body.empty()) body.push_back('&');
    body.append(ek.get()).append("=").append(ev.get());
  }
  contentType = "application/x-www-form-urlencoded";
  return *this;
}

Result<nlohmann::json> HttpResponse::json() const {
  // With exceptions off, a parse error gives a discarded value, which becomes an Invalid error
  // carrying the HTTP status. An empty body ends up there too.
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return makeError(ErrorKind::Invalid, "the answer is not JSON", status);
  return doc;
}

// The defaults change nothing and ask for no retry, so an interceptor overrides only the step it
// needs.
Task<void> HttpInterceptor::prepare(HttpRequest&, int, CancelToken) { co_return; }
Task<bool> HttpInterceptor::wantsRetry(const HttpRequest&, const HttpResponse&, CancelToken) { co_return false; }

Task<void> AuthorizationInterceptor::prepare(HttpRequest& request, int attempt, CancelToken) {
  if (findHeader(request.headers, "Authorization")) co_return;  // the caller's own
  // The source gets false on the first try and true on the retry, so it can tell that the token it
  // gave before was turned down. Without a token, or with an empty one, the request goes out with
  // no Authorization header.
  auto pending = source_(attempt > 0);
  auto token = co_await std::move(pending);
  if (token && !token->empty()) request.header("Authorization", "Bearer " + token->reveal());
}

Task<bool> AuthorizationInterceptor::wantsRetry(const HttpRequest& request, const HttpResponse& response, CancelToken) {
  // A 401 to a request that carried no Authorization is final, since there was no token to
  // replace.
  co_return response.status == 401 && findHeader(request.headers, "Authorization").has_value();
}

// Held by shared_ptr and passed along to each exchange, so the SoupSession and the options stay
// valid for a request still under way when the client is destroyed.
struct HttpClient::Session {
  GObjectPtr<SoupSession> soup;
  HttpClientOptions options;
};

HttpClient::HttpClient(HttpClientOptions options) : session_(std::make_shared<Session>()) {
  auto& o = session_->options;
  o = std::move(options);
  if (o.clock == nullptr) o.clock = &Clock::system();
  // Time limits are ours (libsoup's single timeout cannot tell connecting from receiving).
  session_->soup = GObjectPtr<SoupSession>::adopt(soup_session_new_with_options(
      "max-conns-per-host", o.maxConnectionsPerHost, "max-conns", o.maxConnections, "timeout", 0u, nullptr));
  if (!o.userAgent.empty()) soup_session_set_user_agent(session_->soup.get(), o.userAgent.c_str());
}

// Aborting cancels the requests in flight; their coroutines then finish with an error, on the
// session they share.
HttpClient::~HttpClient() { soup_session_abort(session_->soup.get()); }

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
  interceptors_.push_back(std::move(interceptor));
}

bool HttpClient::mayCarryCredentials(std::string_view url) {
  std::string problem;
  UriPtr uri(parseHttpUrl(std::string(url), problem));
  return uri.get() != nullptr && tk::mayCarryCredentials(uri.get());
}

namespace {
// One slot for the whole process, not per client; null turns reporting off.
void (*g_requestObserver)(std::string_view, std::string_view, int) = nullptr;
}  // namespace

void HttpClient::setObserver(void (*observer)(std::string_view, std::string_view, int)) {
  g_requestObserver = observer;
}

Task<Result<HttpResponse>> HttpClient::send(HttpRequest request, CancelToken token) {
  const HttpMethod method = request.method;
  const std::string url = request.url;
  auto exchange = attempts(std::move(request), token);
  auto r = co_await std::move(exchange);
  // Called once per send(), however many tries and redirects it took, with the method and URL as
  // first asked for. Status 0 stands for a request that ended without a response.
  if (g_requestObserver != nullptr) g_requestObserver(methodName(method), url, r ? r->status : 0);
  co_return r;
}

Task<Result<HttpResponse>> HttpClient::attempts(HttpRequest request, CancelToken token) {
  // Both are copied before the first suspension, so the rest of the coroutine does not touch the
  // client, and an interceptor added meanwhile applies only to later sends.
  const auto interceptors = interceptors_;
  const auto session = session_;
  for (int attempt = 0;; ++attempt) {
    // Each try starts from the caller's request, so headers set by the interceptors on the first
    // try do not linger on the second.
    HttpRequest prepared = request;
    for (const auto& i : interceptors) {
      auto step = i->prepare(prepared, attempt, token);
      co_await std::move(step);
    }
    auto exchange = follow(session, prepared, token);
    auto r = co_await std::move(exchange);
    // Interceptors are asked only about a response to the first try. A transport error is returned
    // at once, and so is whatever the second try brings, which rules out an endless loop of 401s.
    if (!r || attempt > 0) co_return r;
    bool retry = false;
    for (const auto& i : interceptors) {
      auto ask = i->wantsRetry(prepared, *r, token);
      if (co_await std::move(ask)) {
        retry = true;
        break;
      }
    }
    if (!retry) co_return r;
  }
}

Task<Result<HttpResponse>> HttpClient::follow(std::shared_ptr<Session> session, HttpRequest request,
                                              CancelToken token) {
  std::string url = request.url;
  // `request` is this coroutine's own copy and changes from hop to hop: credentials taken off at
  // one hop stay off for the following ones, even if a later redirect leads back to the first
  // origin.
  for (int hop = 0;; ++hop) {
    std::string problem;
    UriPtr uri(parseHttpUrl(url, problem));
    if (uri.get() == nullptr) co_return makeError(ErrorKind::Invalid, fmt::format("bad address: {}", problem));
    if (!tk::mayCarryCredentials(uri.get())) {
      // Headers can be dropped and the request still sent, but a credential inside the body cannot
      // be cut out, so the request is refused instead.
      if (request.bodyCarriesCredential) {
        co_return makeError(ErrorKind::Refused, fmt::format("{}: a credential is never sent over plain http", loggable(uri.get())));
      }
      if (stripCredentials(request)) {
        log::warning("HTTP: credentials left off a plain-http request to {}", loggable(uri.get()));
      }
    }
    request.url = url;
    auto once = exchange(session, request, token);
    auto r = co_await std::move(once);
    if (!r) co_return r;
    auto location = r->header("Location");
    if (!request.followRedirects || !isRedirect(r->status) || !location) co_return r;
    // With maxRedirects at 5, hops 0 to 4 may each be followed, and a sixth redirect answer at hop
    // 5 is the error: at most six exchanges in all.
    if (hop >= session->options.maxRedirects) co_return makeError(ErrorKind::Network, "too many redirects", r->status);

    GError* error = nullptr;
    // Location may be relative; it is resolved against the address of this hop, not the one the
    // caller gave.
    UriPtr nextUri(g_uri_parse_relative(uri.get(), location->c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error));
    if (!nextUri) {
      ErrorPtr owned(error);
      co_return makeError(ErrorKind::Invalid, fmt::format("bad redirect: {}", error->message), r->status);
    }
    GUri* next = nextUri.get();
    url = GCharPtr(g_uri_to_string(next)).get();
    const bool sameOrigin = originOf(next) == originOf(uri.get());
    const int s = r->status;
    // As browsers do: 303 turns into GET, and so does a POST answered by 301 or 302.
    const bool toGet = (s == 303 && request.method != HttpMethod::Head) ||
                       ((s == 301 || s == 302) && request.method == HttpMethod::Post);
    // 307 and 308 do not get here: they repeat the same method with the same body.
    if (toGet) {
      request.method = HttpMethod::Get;
      request.body.clear();
      request.contentType.clear();
    }
    if (!sameOrigin) {
      // Checked after the change to GET, which has emptied the body: a login POST answered by 303
      // may move to another origin, while the same POST answered by 307 is refused.
      if (request.bodyCarriesCredential && !request.body.empty()) {
        co_return makeError(ErrorKind::Refused, "a credential is not re-sent to another origin", s);
      }
      stripCredentials(request);
    }
  }
}

namespace {

// From the start each time: the same body on every try of the request.
void setRequestBody(SoupMessage* msg, const HttpRequest& request) {
  const char* type = request.contentType.empty() ? nullptr : request.contentType.c_str();
  if (request.stream) {
    auto body = concatStream(request.stream);
    soup_message_set_request_body(msg, type, body.get(), static_cast<gssize>(request.stream->length()));
  } else if (!request.body.empty() || request.method == HttpMethod::Post || request.method == HttpMethod::Put ||
             request.method == HttpMethod::Patch) {
    // POST, PUT and PATCH get a body even when it is empty, whereas the other methods get none
    // unless there is something to send. g_bytes_new copies, so the message does not point into
    // the request.
    BytesPtr bytes(g_bytes_new(request.body.data(), request.body.size()));
    soup_message_set_request_body_from_bytes(msg, type, bytes.get());
  }
}

}  // namespace

Task<Result<HttpResponse>> HttpClient::exchange(std::shared_ptr<Session> session, const HttpRequest& request,
                                                CancelToken token) {
  const HttpClientOptions& options = session->options;
  std::string problem;
  UriPtr uri(parseHttpUrl(request.url, problem));
  if (uri.get() == nullptr) co_return makeError(ErrorKind::Invalid, fmt::format("bad address: {}", problem));
  const std::string what = fmt::format("{} {}", methodName(request.method), loggable(uri.get()));

  const auto& soup = session->soup;
  auto msg = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri(methodName(request.method), uri.get()));
  soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);  // redirects are followed above
  SoupMessageHeaders* out = soup_message_get_request_headers(msg.get());
  for (const auto& [k, v] : request.headers) soup_message_headers_append(out, k.c_str(), v.c_str());
  setRequestBody(msg.get(), request);
  // libsoup sends an idempotent request again when a kept-alive connection closes under it, but
  // with the body already read: a PUT would go out empty and be answered as if it had been saved.
  auto resend = +[](SoupMessage* m, gpointer r) { setRequestBody(m, *static_cast<const HttpRequest*>(r)); };
  const gulong restarted =
      g_signal_connect(msg.get(), "restarted", G_CALLBACK(resend), const_cast<HttpRequest*>(&request));

  Watch watch;
  watch.clock = options.clock;
  watch.receiveLimit = request.receiveLimit.value_or(options.receiveLimit);
  watch.sendLimit = request.sendLimit;
  watch.work = token.child();
  // Everything below runs on a child of the caller's token, so a limit running out here cancels
  // this exchange and leaves the caller's token alone.
  CancelOnExit stop(watch.work);
  // Runs from before the message is queued, so time spent waiting for a free connection under the
  // session's limits counts as connecting.
  watch.connectTimer = options.clock->after(request.connectLimit.value_or(options.connectLimit), [&watch] {
    watch.connectTimedOut = true;
    watch.work.cancel();
  });
  auto connected = +[](SoupMessage*, gpointer w) { static_cast<Watch*>(w)->markConnected(); };
  g_signal_connect(msg.get(), "network-event",
                   G_CALLBACK(+[](SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer w) {
                     // Fires for a new connection. A reused one has no connection events, so
                     // "wrote-headers" below marks it as connected instead.
                     if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<Watch*>(w)->markConnected();
                   }),
                   &watch);
  g_signal_connect(msg.get(), "wrote-headers", G_CALLBACK(connected), &watch);
  auto sentAll = +[](SoupMessage*, gpointer w) { static_cast<Watch*>(w)->markSent(); };
  g_signal_connect(msg.get(), "wrote-body", G_CALLBACK(sentAll), &watch);
  // A server may answer before it has taken the whole body; its headers then end the sending phase
  // as well.
  g_signal_connect(msg.get(), "got-headers", G_CALLBACK(sentAll), &watch);
  // Declared after `msg` and `watch`, so it is destroyed before them, and no signal reaches a
  // Watch that is gone. The "restarted" handler has other user data and therefore needs its own
  // disconnect.
  struct Disconnect {
    SoupMessage* m;
    Watch* w;
    gulong restarted;
    ~Disconnect() {
      g_signal_handlers_disconnect_by_data(m, w);
      g_signal_handler_disconnect(m, restarted);
    }
  } disconnect{msg.get(), &watch, restarted};

  GioCall sending([&](GAsyncReadyCallback cb, gpointer data) {
    soup_session_send_async(soup.get(), msg.get(), G_PRIORITY_DEFAULT, watch.work.gcancellable(), cb, data);
  });
  auto sent = co_await sending;
  GError* error = nullptr;
  auto in = GObjectPtr<GInputStream>::adopt(soup_session_send_finish(soup.get(), sent.get(), &error));
  if (!in) co_return failure(error, watch, what);
  // Does nothing if a signal already reported it; otherwise it makes sure the receive limit is
  // running while the body is read.
  watch.markSent();

  HttpResponse response;
  response.status = static_cast<int>(soup_message_get_status(msg.get()));
  response.url = request.url;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(msg.get()));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) response.headers.emplace_back(name, value);

  const std::size_t cap = request.maxBodyBytes.value_or(options.maxBodyBytes);
  auto tooLarge = [&] {
    return makeError(ErrorKind::TooLarge, fmt::format("{}: answer larger than {} bytes", what, cap), response.status);
  };
  // A length announced beyond the cap fails before a byte of the body is read.
  const goffset announced = soup_message_headers_get_content_length(soup_message_get_response_headers(msg.get()));
  // A HEAD answer may announce the length of a body that it does not carry, so it is exempt.
  if (request.method != HttpMethod::Head && announced > 0 && static_cast<std::uint64_t>(announced) > cap) {
    co_return tooLarge();
  }
  for (;;) {
    // Reads are a fixed size (libsoup's chunked decoder fails on tiny ones); the body keeps at
    // most one byte past the cap, so a stream without a length cannot grow it further.
    GioCall reading([&](GAsyncReadyCallback cb, gpointer data) {
      g_input_stream_read_bytes_async(in.get(), kReadChunk, G_PRIORITY_DEFAULT, watch.work.gcancellable(), cb, data);
    });
    auto read = co_await reading;
    BytesPtr chunk(g_input_stream_read_bytes_finish(in.get(), read.get(), &error));
    if (!chunk) co_return failure(error, watch, what);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) break;
    // With a cap of 10 and 8 bytes held, a chunk of 100 adds 3, and the 11 bytes then exceed the
    // cap. A body of exactly 10 passes, because the next read returns nothing and ends the loop.
    response.body.append(data, std::min<std::size_t>(size, cap + 1 - response.body.size()));
    if (response.body.size() > cap) co_return tooLarge();
  }
  log::debug("HTTP {} -> {} ({} bytes)", what, response.status, response.body.size());
  co_return response;
}

Task<Result<HttpResponse>> HttpClient::fetch(HttpRequest request, CancelToken token) {
  auto sending = send(std::move(request), token);
  auto r = co_await std::move(sending);
  if (!r || r->ok()) co_return r;
  // send() hands back any status as a response; here one that is not ok() becomes an error, with
  // the start of the body, up to 64 KiB, kept for the caller to look into.
  Error e = makeError(ErrorKind::Status, fmt::format("HTTP status {}", r->status), r->status);
  e.body = r->body.substr(0, kErrorBodyCap);
  co_return e;
}

Task<Result<nlohmann::json>> HttpClient::getJson(std::string url, CancelToken token) {
  // header() returns a reference to the temporary request; fetch() takes its parameter by value,
  // so it has its own copy before the temporary dies at the end of this statement.
  auto fetching = fetch(HttpRequest::get(std::move(url)).header("Accept", "application/json"), token);
  auto r = co_await std::move(fetching);
  if (!r) co_return r.error();
  co_return r->json();
}

Task<Result<nlohmann::json>> HttpClient::postJson(std::string url, nlohmann::json body, CancelToken token) {
  auto fetching = fetch(HttpRequest::post(std::move(url), body).header("Accept", "application/json"), token);
  auto r = co_await std::move(fetching);
  if (!r) co_return r.error();
  // An ok() answer can still fail here: a body that is not JSON, an empty one included, gives an
  // Invalid error.
  co_return r->json();
}

}  // namespace tk
