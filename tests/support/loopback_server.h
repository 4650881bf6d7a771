#pragma once
// A SoupServer on 127.0.0.1 for tests: handlers by path, and helpers to answer and to read what
// a request carried.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>

#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"

namespace hv::testing {

using Handler = std::function<void(SoupServerMessage*)>;

class LoopbackServer {
 public:
  explicit LoopbackServer(int port = 0) : server_(tk::GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
    GError* error = nullptr;
    if (!soup_server_listen_local(server_.get(), port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      tk::ErrorPtr owned(error);
      ADD_FAILURE() << error->message;
      return;
    }
    GSList* uris = soup_server_get_uris(server_.get());
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~LoopbackServer() { soup_server_disconnect(server_.get()); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void on(const char* path, Handler handler) {
    soup_server_add_handler(
        server_.get(), path,
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer h) {
          (*static_cast<Handler*>(h))(msg);
        },
        new Handler(std::move(handler)), [](gpointer h) { delete static_cast<Handler*>(h); });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }
  int port() const { return port_; }

 private:
  tk::GObjectPtr<SoupServer> server_;
  int port_ = 0;
};

// A port for a listener the code under test binds later by number (the sign-in callback). It lies
// below the kernel's ephemeral range, so no bind to port 0 and no outgoing connection of a test
// running beside this one can take it; each process starts at its own offset. The port stays
// held for the life of the process by a bound socket that never listens: a probe of another test
// (bound without address reuse) is refused it, while a listener that allows reuse, as the code's
// does, still binds and listens on it.
inline int unusedListenPort() {
  int ephemeralLow = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
  const int low = 10000;
  const int span = std::max(1000, ephemeralLow - low);
  static std::atomic<int> calls{0};
  const int start = static_cast<int>((static_cast<unsigned>(getpid()) * 7919u) % static_cast<unsigned>(span));
  for (int i = 0; i < span; ++i) {
    const int port = low + (start + 37 * calls.fetch_add(1) + i) % span;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return port;  // the socket is left open on purpose: it holds the port until the process ends
  }
  ADD_FAILURE() << "no unused port below the ephemeral range";
  return 0;
}

inline void reply(SoupServerMessage* msg, int status, const std::string& body, const char* type = "application/json") {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// An answer streamed in blocks of `block` bytes up to `total`, with no Content-Length unless
// `announce` is set; `written` counts what was handed to the connection. A stream whose
// `total` is never reached stays paused after the headers.
struct Stream {
  std::size_t total = 0;
  std::size_t block = 16u << 10;
  bool announce = false;
  std::size_t written = 0;
  bool hold = false;  // send the headers, then nothing
};

inline void stream(SoupServerMessage* msg, Stream& s) {
  soup_server_message_set_status(msg, 200, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  if (s.announce) {
    soup_message_headers_set_content_length(headers, static_cast<goffset>(s.total));
  } else {
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  }
  auto next = +[](SoupServerMessage* m, gpointer p) {
    auto& st = *static_cast<Stream*>(p);
    SoupMessageBody* body = soup_server_message_get_response_body(m);
    if (st.hold) return;
    if (st.written >= st.total) {
      soup_message_body_complete(body);
      return;
    }
    const std::size_t n = std::min(st.block, st.total - st.written);
    const std::string bytes(n, 'x');
    soup_message_body_append(body, SOUP_MEMORY_COPY, bytes.data(), bytes.size());
    st.written += n;
  };
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(next), &s);
  next(msg, &s);
}

inline std::string requestHeader(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return v ? v : "";
}

inline std::string requestBody(SoupServerMessage* msg) {
  tk::BytesPtr bytes(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

inline std::string requestMethod(SoupServerMessage* msg) { return soup_server_message_get_method(msg); }

// Path and query as sent ("/forecast?lat=1.0&lon=2.0").
inline std::string requestTarget(SoupServerMessage* msg) {
  GUri* uri = soup_server_message_get_uri(msg);
  std::string out = g_uri_get_path(uri);
  if (const char* q = g_uri_get_query(uri)) out += std::string("?") + q;
  return out;
}

template <typename T>
T run(tk::Task<T> task) {
  return tk::runUntilDone(std::move(task));
}

}  // namespace hv::testing
