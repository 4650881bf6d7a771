#include "app/data/gps/serial_gps_session.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

namespace hv {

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
struct Closed {
  std::optional<std::string> error;
};
using Event = std::variant<Chunk, StreamError, StreamEnd, Closed>;

}  // namespace

struct LibSerialSession::Shared {
  // Reader thread ↔ main context, under the mutex.
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::deque<Event> events;
  sp_port* port = nullptr;  // used by the reader thread only once it runs

  // Main context only. The source is attached once, on the main context, and polls `events`;
  // the reader only wakes the context up, so every hand-over goes through the mutex.
  GMainContext* context = nullptr;
  GSource* source = nullptr;
  enum class Sink { Waiting, Subscribed, Gone } sink = Sink::Waiting;
  Handlers handlers;
  std::deque<Event> backlog;
  std::function<void(std::optional<std::string>)> closed;

  ~Shared() {
    if (context) g_main_context_unref(context);
  }

  struct EventSource {
    GSource base;
    std::shared_ptr<Shared>* shared;
  };

  static gboolean ready(GSource* s) {
    Shared& self = **reinterpret_cast<EventSource*>(s)->shared;
    std::lock_guard lock(self.mutex);
    return !self.events.empty();
  }

  static void attach(const std::shared_ptr<Shared>& self, GMainContext* context) {
    static GSourceFuncs funcs = {
        [](GSource* s, gint* timeout) -> gboolean {
          *timeout = -1;
          return ready(s);
        },
        [](GSource* s) -> gboolean { return ready(s); },
        [](GSource* s, GSourceFunc, gpointer) -> gboolean {
          // Holds the state while its own close may destroy this source.
          std::shared_ptr<Shared> keep = *reinterpret_cast<EventSource*>(s)->shared;
          keep->drain();
          return G_SOURCE_CONTINUE;
        },
        [](GSource* s) { delete reinterpret_cast<EventSource*>(s)->shared; },
        nullptr,
        nullptr,
    };
    self->context = context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
    GSource* source = g_source_new(&funcs, sizeof(EventSource));
    reinterpret_cast<EventSource*>(source)->shared = new std::shared_ptr<Shared>(self);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_attach(source, self->context);
    self->source = source;
  }

  static void post(const std::shared_ptr<Shared>& self, Event event) {
    {
      std::lock_guard lock(self->mutex);
      self->events.push_back(std::move(event));
    }
    g_main_context_wakeup(self->context);
  }

  void drain() {
    std::deque<Event> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(events);
    }
    for (auto& e : batch) deliver(std::move(e));
  }

  void deliver(Event e) {
    if (auto* c = std::get_if<Closed>(&e)) {
      // The last event: the source goes (the state with it, once nothing else holds it).
      if (source) {
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
      }
      auto done = std::move(closed);
      closed = nullptr;
      handlers = {};
      backlog.clear();
      if (done) done(c->error);
      return;
    }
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

  static void read(std::shared_ptr<Shared> self) {
    std::uint8_t buffer[1024];
    for (;;) {
      {
        std::lock_guard lock(self->mutex);
        if (self->stop) break;
      }
      const int n = sp_blocking_read(self->port, buffer, sizeof buffer, 100);
      if (n > 0) {
        post(self, Chunk{std::vector<std::uint8_t>(buffer, buffer + n)});
      } else if (n < 0) {
        post(self, StreamError{serialErrorText(n)});
        post(self, StreamEnd{});
        break;
      } else if (const int waiting = sp_input_waiting(self->port); waiting < 0) {
        // A hung-up line (receiver unplugged) reads as endless zero-byte reads; asking the
        // line how much is waiting brings out the operating system's error instead.
        post(self, StreamError{serialErrorText(waiting)});
        post(self, StreamEnd{});
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The port stays open until the owner closes the connection.
    {
      std::unique_lock lock(self->mutex);
      self->wake.wait(lock, [&] { return self->stop; });
    }
    std::optional<std::string> error;
    if (const int r = sp_close(self->port); r < 0) error = serialErrorText(r);
    sp_free_port(self->port);  // freed even when closing failed
    self->port = nullptr;
    post(self, Closed{std::move(error)});
  }
};

LibSerialSession::LibSerialSession(sp_port* port, GMainContext* context) : shared_(std::make_shared<Shared>()) {
  shared_->port = port;
  Shared::attach(shared_, context);
  std::thread(&Shared::read, shared_).detach();
}

LibSerialSession::~LibSerialSession() {
  if (!closing_) close(nullptr);
}

void LibSerialSession::subscribe(Handlers handlers) {
  shared_->handlers = std::move(handlers);
  shared_->sink = Shared::Sink::Subscribed;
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
  shared_->closed = std::move(done);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
}

}  // namespace hv
