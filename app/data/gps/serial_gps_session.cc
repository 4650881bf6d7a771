/*
 * Turns readiness of the port's descriptor into events for one subscriber. The state sits in a
 * Shared block: the GLib watch calls readable(), which drains the port and passes chunks, errors
 * and the end to deliver(), which queues them until subscribe() supplies handlers. Reading and
 * delivery run on the main context; close() detaches the watch first and only then gives the port
 * to the thread pool.
 */
#include "app/data/gps/serial_gps_session.h"

#include <glib-unix.h>

#include <deque>
#include <utility>
#include <variant>

#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

// Call it right after the failed call and on the same thread, because the default case reads
// errno, which another system call may overwrite.
std::string serialErrorText(int code) {
  switch (code) {
    case SP_ERR_MEM: return "Out of memory";
    case SP_ERR_SUPP: return "Not supported by this port";
    default: {
      // SP_ERR_FAIL and SP_ERR_ARG: the message for errno of the failed call.
      char* message = sp_last_error_message();
      std::string text = message ? message : "Unknown error";
      sp_free_error_message(message);
      return text;
    }
  }
}

namespace {

struct Chunk {
  std::vector<std::uint8_t> bytes;
};
struct StreamError {
  std::string text;
};
struct StreamEnd {};
using Event = std::variant<Chunk, StreamError, StreamEnd>;

}  // namespace

struct LibSerialSession::Shared {
  sp_port* port = nullptr;  // until closing hands it to the pool
  tk::SourcePtr watch;
  enum class Sink { Waiting, Subscribed, Gone } sink = Sink::Waiting;
  Handlers handlers;
  std::deque<Event> backlog;

  static void start(const std::shared_ptr<Shared>& self, GMainContext* context) {
    int fd = -1;
    if (const int r = sp_get_port_handle(self->port, &fd); r < 0 || fd < 0) {
      // The constructor gets here before anyone can subscribe, so both events wait in the backlog
      // for the first subscriber.
      self->deliver(StreamError{serialErrorText(r < 0 ? r : SP_ERR_FAIL)});
      self->deliver(StreamEnd{});
      return;
    }
    self->watch.reset(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    // Shared owns the source, so a strong pointer in the callback data would form a cycle that
    // keeps both alive.
    std::weak_ptr<Shared> weak = self;
    g_source_set_callback(
        self->watch.get(), G_SOURCE_FUNC(+[](gint, GIOCondition condition, gpointer p) -> gboolean {
          // Holds the state while a handler may close the session.
          if (auto keep = static_cast<std::weak_ptr<Shared>*>(p)->lock()) return keep->readable(condition);
          return G_SOURCE_REMOVE;
        }),
        new std::weak_ptr<Shared>(weak), [](gpointer p) { delete static_cast<std::weak_ptr<Shared>*>(p); });
    g_source_attach(self->watch.get(), context ? context : g_main_context_get_thread_default());
  }

  gboolean readable(GIOCondition condition) {
    std::uint8_t buffer[1024];
    for (;;) {
      // Checked on each pass, since the chunk handler may have called close(), which nulls the
      // port. With 2500 bytes waiting, the loop delivers 1024, 1024 and 452, and then a zero-byte
      // read ends it.
      if (!port) return G_SOURCE_REMOVE;
      const int n = sp_nonblocking_read(port, buffer, sizeof buffer);
      if (n > 0) {
        deliver(Chunk{std::vector<std::uint8_t>(buffer, buffer + n)});
        continue;
      }
      if (n < 0) return failed(serialErrorText(n));
      break;
    }
    // Tested only after the port is drained, so bytes that arrived before the hang-up are
    // delivered ahead of the error.
    if (condition & (G_IO_HUP | G_IO_ERR)) {
      // A hung-up line (receiver unplugged) reads as endless zero-byte reads; asking the line
      // how much is waiting brings out the operating system's error instead.
      const int waiting = sp_input_waiting(port);
      return failed(waiting < 0 ? serialErrorText(waiting) : std::string("The line was hung up"));
    }
    return G_SOURCE_CONTINUE;
  }

  // The port stays open until the owner closes the connection; only the watch ends.
  gboolean failed(std::string text) {
    deliver(StreamError{std::move(text)});
    deliver(StreamEnd{});
    return G_SOURCE_REMOVE;
  }

  void deliver(Event e) {
    if (sink == Sink::Waiting) {
      backlog.push_back(std::move(e));
      return;
    }
    if (sink == Sink::Gone) return;
    // Copies: a handler may unsubscribe or close while it runs.
    if (auto* c = std::get_if<Chunk>(&e)) {
      if (auto f = handlers.chunk) f(c->bytes);
    } else if (auto* err = std::get_if<StreamError>(&e)) {
      if (auto f = handlers.error) f(err->text);
    } else if (std::holds_alternative<StreamEnd>(e)) {
      if (auto f = handlers.end) f();
    }
  }
};

LibSerialSession::LibSerialSession(sp_port* port, GMainContext* context) : shared_(std::make_shared<Shared>()) {
  shared_->port = port;
  Shared::start(shared_, context);
}

LibSerialSession::~LibSerialSession() {
  if (!closing_) close(nullptr);
}

void LibSerialSession::subscribe(Handlers handlers) {
  shared_->handlers = std::move(handlers);
  shared_->sink = Shared::Sink::Subscribed;
  // Moved out before the replay because a handler may call unsubscribe(), which clears the
  // backlog; deliver() then drops the events still left.
  auto waiting = std::move(shared_->backlog);
  shared_->backlog.clear();
  for (auto& e : waiting) shared_->deliver(std::move(e));
}

void LibSerialSession::unsubscribe() {
  shared_->sink = Shared::Sink::Gone;
  shared_->handlers = {};
  shared_->backlog.clear();
}

void LibSerialSession::close(std::function<void(std::optional<std::string>)> done) {
  if (closing_) return;
  closing_ = true;
  unsubscribe();
  shared_->watch.reset();  // before the descriptor goes
  // A readable() still on the stack sees the null and stops. The pool task captures the bare port,
  // so it does not need the session to stay alive.
  sp_port* port = std::exchange(shared_->port, nullptr);
  tk::ThreadPool::shared().submit(
      [port]() -> std::optional<std::string> {
        std::optional<std::string> error;
        // The message is taken before sp_free_port, which could change errno.
        if (const int r = sp_close(port); r < 0) error = serialErrorText(r);
        sp_free_port(port);  // freed even when closing failed
        return error;
      },
      [done = std::move(done)](std::optional<std::string> error) {
        if (done) done(std::move(error));
      });
}

}  // namespace hv
