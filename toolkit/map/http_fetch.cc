#include "toolkit/map/http_fetch.h"

#include <libsoup/soup.h>

#include "toolkit/runtime/handles.h"

namespace tk::map {

std::string expandTileTemplate(const std::string& urlTemplate, int z, int x, int y) {
  std::string out = urlTemplate;
  for (auto [token, value] : {std::pair<const char*, int>{"{z}", z}, {"{x}", x}, {"{y}", y}}) {
    for (std::size_t at; (at = out.find(token)) != std::string::npos;) out.replace(at, 3, std::to_string(value));
  }
  return out;
}

namespace {

class SoupFetch final : public HttpFetch, public std::enable_shared_from_this<SoupFetch> {
 public:
  SoupFetch(const std::string& userAgent, int maxConns, std::size_t maxBody) : maxBody_(maxBody) {
    session_ = soup_session_new_with_options("user-agent", userAgent.c_str(), "max-conns-per-host", maxConns,
                                             "max-conns", maxConns * 4, nullptr);
  }
  ~SoupFetch() override { g_object_unref(session_); }

  void get(const std::string& url, std::chrono::milliseconds timeout, std::function<void(FetchResponse)> done) override {
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    if (!msg) {
      FetchResponse r;
      r.error = "Invalid address: " + url;
      done(std::move(r));
      return;
    }
    auto* call = new Call{shared_from_this(), std::move(done), g_cancellable_new(), msg, {}, false};
    // The whole exchange gets one time limit; libsoup's own time-out only covers idle sockets.
    call->timer.reset(g_timeout_add(static_cast<guint>(timeout.count()), [](gpointer p) -> gboolean {
      auto* c = static_cast<Call*>(p);
      c->timer.release();
      c->timedOut = true;
      g_cancellable_cancel(c->cancel);
      return G_SOURCE_REMOVE;
    }, call));
    soup_session_send_and_read_async(session_, msg, G_PRIORITY_DEFAULT, call->cancel, onDone, call);
  }

 private:
  struct Call {
    std::shared_ptr<SoupFetch> owner;
    std::function<void(FetchResponse)> done;
    GCancellable* cancel;
    SoupMessage* msg;
    tk::SourceId timer;
    bool timedOut;
  };

  static void onDone(GObject* source, GAsyncResult* res, gpointer p) {
    auto* c = static_cast<Call*>(p);
    c->timer.reset();
    GError* err = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), res, &err);
    FetchResponse r;
    if (c->timedOut) {
      r.timedOut = true;
      r.error = "timed out";
    } else if (err) {
      r.error = err->message;
    } else {
      r.status = static_cast<int>(soup_message_get_status(c->msg));
      gsize n = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(body, &n));
      if (n > c->owner->maxBody_) {
        r.status = 0;
        r.error = "answer too large";
      } else {
        r.body.assign(data ? data : "", n);
      }
    }
    if (err) g_error_free(err);
    if (body) g_bytes_unref(body);
    auto done = std::move(c->done);
    g_object_unref(c->cancel);
    g_object_unref(c->msg);
    delete c;
    done(std::move(r));
  }

  SoupSession* session_;
  std::size_t maxBody_;
};

}  // namespace

std::shared_ptr<HttpFetch> makeSoupFetch(const std::string& userAgent, int maxConnsPerHost, std::size_t maxBody) {
  return std::make_shared<SoupFetch>(userAgent, maxConnsPerHost, maxBody);
}

}  // namespace tk::map
