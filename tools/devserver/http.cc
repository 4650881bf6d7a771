/*
 * Serves HTTP on a loopback port and lets tests bend, delay, lose and count what passes through
 * it. A request is counted once its headers are in, where a stall fault can already freeze it;
 * once the body is in, dispatch logs it, takes one fault for its path and either routes it or lets
 * the fault take over. Log, faults and stages live in a Shared that the origin only points to, so
 * it must outlive the origin. Answers made after a handler returns go through Later, which keeps
 * the message paused. The port's socket is held apart from the SoupServer, so stop() can discard
 * the server and resume() build a new one on the same port.
 */
#include "tools/devserver/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "toolkit/runtime/handles.h"

namespace hv::devserver {

void reply(SoupServerMessage* msg, int status, const std::string& body, const char* type) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  // libsoup copies the bytes, so the caller's string may be a temporary.
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void replyError(SoupServerMessage* msg, int status, const std::string& error, const std::string& description) {
  // Both strings go into the JSON as they are: they must hold nothing that needs escaping.
  std::string body = "{\"error\":\"" + error + "\",\"error_description\":\"" + description + "\"}";
  reply(msg, status, body);
}

// Serves URL queries and form bodies alike: "a=1&b=x+y" gives a = "1" and b = "x y". Null, as for
// a URL without a query, gives an empty map.
Fields decodeForm(const char* text) {
  Fields out;
  if (text == nullptr) return out;
  GHashTable* t = soup_form_decode(text);
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, t);
  while (g_hash_table_iter_next(&it, &k, &v)) out[static_cast<char*>(k)] = static_cast<char*>(v);
  // The table owns its keys and values; they have been copied into strings by now.
  g_hash_table_unref(t);
  return out;
}

// Read as a C string, so decoding ends at the first zero byte of the body.
Fields Request::form() const { return decodeForm(body.c_str()); }

Origin::~Origin() {
  // Cleared while the server is still connected: a Later dropped unanswered sets a 500 on its
  // message and unpauses it.
  delays_.clear();
  stalled_.clear();
  held_.clear();
  if (server_) soup_server_disconnect(server_.get());
  if (portHold_ >= 0) ::close(portHold_);
}

// Holds its own reference, so the message outlives the handler call that made this object.
Later::Later(SoupServerMessage* msg) : msg_(tk::GObjectPtr<SoupServerMessage>::share(msg)) {
  soup_server_message_pause(msg);
  g_signal_connect(msg, "disconnected", G_CALLBACK(dropped), this);
}

Later::~Later() {
  if (!answered_) reply(500, R"({"detail":"no answer"})");
  // The signal carries a bare pointer to this object, so it must not fire after the destructor.
  g_signal_handlers_disconnect_by_data(msg_.get(), this);
}

void Later::reply(int status, const std::string& body, const char* type) { replyBytes(status, body, type); }

void Later::replyBytes(int status, std::string_view bytes, const char* type) {
  // The first answer wins; a second one, or one that comes after the connection is gone, does
  // nothing.
  if (answered_) return;
  answered_ = true;
  soup_server_message_set_status(msg_.get(), static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg_.get(), type, SOUP_MEMORY_COPY, bytes.data(), bytes.size());
  soup_server_message_unpause(msg_.get());
}

void Later::release() {
  if (answered_) return;
  // Set even when the message stays paused, or the destructor would send a 500 over the answer
  // another Later still owes.
  answered_ = true;
  // Status 0 means the handler has not answered yet. A handler that replied 200 at once gets
  // unpaused here; one that made its own Later unpauses the message when that one replies.
  if (soup_server_message_get_status(msg_.get()) != 0) soup_server_message_unpause(msg_.get());
}

std::shared_ptr<Later> later(const Request& r) { return std::make_shared<Later>(r.msg); }

// A count of 2 covers two requests and the entry goes with the second; a count of 0 or less still
// covers one.
std::optional<Fault> Faults::take(const std::string& path) {
  auto it = faults_.find(path);
  if (it == faults_.end()) return std::nullopt;
  // Copied first, because the erase below frees the entry.
  Fault f = it->second;
  if (--it->second.count <= 0) faults_.erase(it);
  return f;
}

// Leaves a fault of another kind uncounted, so that dispatch can still take it once the body is
// in.
bool Faults::takeStall(const std::string& path) {
  auto it = faults_.find(path);
  if (it == faults_.end() || !it->second.stall) return false;
  take(path);
  return true;
}

std::optional<Stage> stageByName(const std::string& name) {
  if (name == "request_in") return Stage::requestIn;
  if (name == "body_in") return Stage::bodyIn;
  if (name == "stored") return Stage::stored;
  if (name == "answered") return Stage::answered;
  return std::nullopt;
}

int Stages::count(const std::string& path, Stage stage) const {
  // Looked up with find, so asking about a path does not add an entry for it.
  auto it = counts_.find({path, stage});
  return it == counts_.end() ? 0 : it->second;
}

void Stages::reach(const std::string& path, Stage stage) {
  // Counted before the waiters run, so one that calls await() again for this path sees the new
  // total.
  const int now = ++counts_[{path, stage}];
  // Taken out first: a waiter's action may add waiters.
  std::vector<std::function<void()>> due;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    if (it->path == path && it->stage == stage && now >= it->count) {
      due.push_back(std::move(it->then));
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  // Run in the order they were added, from a local list, so an action may safely cause another
  // reach().
  for (auto& then : due) then();
}

void Stages::await(const std::string& path, Stage stage, int count, std::function<void()> then) {
  // The total counts from the start, not from this call: after two requests, waiting for 2 runs at
  // once and waiting for 3 waits for the next one.
  if (this->count(path, stage) >= count) {
    then();
    return;
  }
  waiters_.push_back({path, stage, count, std::move(then)});
}

void Origin::stop() {
  delays_.clear();
  stalled_.clear();
  held_.clear();
  if (server_) soup_server_disconnect(server_.get());
  // A disconnected server is not reused; serve() makes a new one, and listening() is false until
  // then.
  server_ = {};
  // Stops listening (new connections are refused) and keeps the port bound: it was bound by
  // number, so the system does not take it back.
  if (portHold_ >= 0) ::shutdown(portHold_, SHUT_RDWR);
}

bool Origin::resume(std::string& error) {
  if (server_) return true;
  // No port was ever held, so this is a first listen with whatever port and Shared were stored.
  if (portHold_ < 0) return listen(port_, shared_, error);
  if (::listen(portHold_, SOMAXCONN) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return serve(error);
}

bool Origin::reserve(int port, std::string& error) {
  // A free port is picked below the system's range for automatic ports and bound by number:
  // a port the system handed out itself would be released by the shutdown of a stop.
  const bool pick = port == 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // The upper bound is excluded, so picks run from 20000 to 32767.
    const int candidate = pick ? g_random_int_range(20000, 32768) : port;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<std::uint16_t>(candidate));
    // A picked port is bound without reuse, so it is refused while any socket is on it (a
    // stopped origin's too); reuse comes once bound, to listen again beside the last run's
    // connections. A port asked for by number may still have a previous process's on it.
    const int on = 1;
    // Set before the bind only for a port asked for by number; a picked one must fail here if it
    // is in use.
    if (!pick) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      portHold_ = fd;
      port_ = candidate;
      return true;
    }
    // Saved before the close, which may change errno.
    const int why = errno;
    ::close(fd);
    // Only a picked port that is in use is worth another try; a port asked for by number gets one
    // attempt.
    if (!pick || why != EADDRINUSE) {
      error = "Error binding to address 127.0.0.1:" + std::to_string(candidate) + ": " + std::strerror(why);
      return false;
    }
  }
  error = "no free port";
  return false;
}

// Once a port is held, the port argument is ignored and the held one is used again.
bool Origin::listen(int port, Shared* shared, std::string& error) {
  shared_ = shared;
  if (portHold_ < 0 && !reserve(port, error)) return false;
  return serve(error);
}

bool Origin::serve(std::string& error) {
  // Needs portHold_ to be bound and listening already. On failure server_ is emptied again, so
  // listening() stays true to the facts.
  server_ = tk::GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
  // The server gets its own descriptor of the held socket and closes only that one.
  GError* raw = nullptr;
  tk::GObjectPtr<GSocket> socket;
  if (const int fd = ::fcntl(portHold_, F_DUPFD_CLOEXEC, 0); fd >= 0) {
    socket = tk::GObjectPtr<GSocket>::adopt(g_socket_new_from_fd(fd, &raw));
    // The GSocket owns the descriptor only when it was made; otherwise it must be closed here.
    if (!socket) ::close(fd);
  }
  if (!socket || !soup_server_listen_socket(server_.get(), socket.get(), static_cast<SoupServerListenOptions>(0), &raw)) {
    tk::ErrorPtr owned(raw);
    // The error is null when duplicating the descriptor failed, hence the fixed text.
    error = raw ? raw->message : "cannot listen";
    soup_server_disconnect(server_.get());
    server_ = {};
    return false;
  }
  // A null path takes every request; the choice by path is made in route(). libsoup calls this
  // handler after the whole body has been read.
  soup_server_add_handler(
      server_.get(), nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
        static_cast<Origin*>(self)->dispatch(msg);
      },
      this, nullptr);
  // Fires before the headers are read, early enough to hook the signals that started() needs.
  g_signal_connect(server_.get(), "request-started",
                   G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer self) {
                     static_cast<Origin*>(self)->started(msg);
                   }),
                   this);
  return true;
}

void Origin::started(SoupServerMessage* msg) {
  // A stall has to be decided here: by the time dispatch runs, the body has already been read.
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                     auto* origin = static_cast<Origin*>(self);
                     if (!origin->shared_) return;
                     const std::string path = g_uri_get_path(soup_server_message_get_uri(m));
                     origin->shared_->stages.reach(path, Stage::requestIn);
                     if (origin->shared_->faults.takeStall(path)) {
                       // Paused before its body: nothing more is read from the connection.
                       origin->stalled_.push_back(tk::GObjectPtr<SoupServerMessage>::share(m));
                       soup_server_message_pause(m);
                     }
                   }),
                   this);
  g_signal_connect(msg, "wrote-body", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                     auto* origin = static_cast<Origin*>(self);
                     if (origin->shared_) {
                       origin->shared_->stages.reach(g_uri_get_path(soup_server_message_get_uri(m)), Stage::answered);
                     }
                   }),
                   this);
}

void Origin::dispatch(SoupServerMessage* msg) {
  GUri* uri = soup_server_message_get_uri(msg);
  Request r{msg, soup_server_message_get_method(msg), g_uri_get_path(uri), {}, {}, {}};
  const char* query = g_uri_get_query(uri);
  r.query = decodeForm(query);
  tk::BytesPtr bytes(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  r.body.assign(data ? data : "", size);
  const char* auth = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
  // The scheme is matched without regard to case and its 7 characters are cut off: "bearer abc"
  // gives "abc". Other schemes leave the bearer unset but are still logged as having
  // authorization.
  if (auth != nullptr && g_ascii_strncasecmp(auth, "Bearer ", 7) == 0) r.bearer = std::string(auth + 7);
  if (shared_) {
    const bool valid = r.bearer && shared_->liveToken && shared_->liveToken(*r.bearer);
    shared_->log.push_back({base(), r.method, r.path, query ? query : "", auth != nullptr, valid});
  }
  if (!shared_) {
    route(r);
    return;
  }
  shared_->stages.reach(r.path, Stage::bodyIn);
  std::optional<Fault> fault = shared_->faults.take(r.path);
  // The handler runs first so that its effects are kept; only then is its answer replaced or
  // withheld.
  if (fault && fault->lose != Fault::Loss::none) {
    route(r);
    shared_->stages.reach(r.path, Stage::stored);
    lose(r, fault->lose);
    return;
  }
  // On false the fault has dealt with the request. Only a delayed one still reaches the stored
  // stage, from its timer.
  if (applyFault(r, fault)) {
    route(r);
    shared_->stages.reach(r.path, Stage::stored);
  }
}

void Origin::lose(const Request& r, Fault::Loss how) {
  // Only an answer already made can be lost; one a handler makes later goes out as it is.
  if (soup_server_message_get_status(r.msg) == 0) return;
  switch (how) {
    case Fault::Loss::none: return;
    // The new Later pauses the message with its answer unsent; when held_ is cleared, that answer
    // is replaced by a 500.
    case Fault::Loss::hang: held_.push_back(later(r)); return;
    case Fault::Loss::serverError: reply(r.msg, 502, "<html>bad gateway</html>", "text/html"); return;
    case Fault::Loss::close: {
      tk::GObjectPtr<GIOStream> stream = tk::GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(r.msg));
      if (stream) g_io_stream_close(stream.get(), nullptr, nullptr);
      return;
    }
  }
}

// The first kind that matches wins, in the order close, hang, status or body, delay. A fault with
// both a status and a delay therefore answers at once.
bool Origin::applyFault(const Request& r, const std::optional<Fault>& fault) {
  if (!fault) return true;
  if (fault->close) {
    // Taking the connection from the server and closing it is what a dropped peer looks like.
    tk::GObjectPtr<GIOStream> stream = tk::GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(r.msg));
    if (stream) g_io_stream_close(stream.get(), nullptr, nullptr);
    return false;
  }
  if (fault->hang) {
    held_.push_back(later(r));
    return false;
  }
  if (fault->status != 0 || fault->body) {
    if (fault->location) {
      soup_message_headers_replace(soup_server_message_get_response_headers(r.msg), "Location", fault->location->c_str());
    }
    // A body without a status goes out as 200, and a status without a body goes out empty.
    reply(r.msg, fault->status != 0 ? fault->status : 200, fault->body.value_or(""));
    return false;
  }
  if (fault->delayMs > 0) {
    auto held = later(r);
    // The request's fields stay valid: the message is held by `held`, the strings are copied.
    Request copy = r;
    // A list, so adding a timer does not move the ones already running.
    auto it = delays_.emplace(delays_.end());
    *it = shared_->clock.after(std::chrono::milliseconds(fault->delayMs), [this, held, copy]() {
      // Routed when the time is up, not before, so the handler sees the state of that moment.
      route(copy);
      shared_->stages.reach(copy.path, Stage::stored);
      held->release();
    });
    return false;
  }
  return true;
}

void Origin::route(const Request& r) {
  // An exact path beats any prefix, however long.
  auto route = routes_.find(r.path);
  if (route != routes_.end()) {
    route->second(r);
    return;
  }
  // Map order puts a longer prefix after the shorter ones it extends, so the last match is the longest.
  const Handler* byPrefix = nullptr;
  // With "/a/" and "/a/b/" set, "/a/b/c" matches both and keeps the second.
  for (const auto& [prefix, handler] : prefixes_) {
    if (r.path.starts_with(prefix)) byPrefix = &handler;
  }
  if (byPrefix) {
    (*byPrefix)(r);
  } else if (fallback_) {
    fallback_(r);
  } else {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
  }
}

}  // namespace hv::devserver
