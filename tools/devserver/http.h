#pragma once
// One origin of the devserver: a SoupServer on 127.0.0.1 with its handlers by exact path, a
// fallback for the rest, and the requests log that tests read.
#include <libsoup/soup.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/gobject_ptr.h"

namespace hv::devserver {

using Fields = std::map<std::string, std::string>;

struct Request {
  SoupServerMessage* msg;
  std::string method, path;
  Fields query;
  std::string body;
  std::optional<std::string> bearer;  // the Authorization header's token, when it is a bearer one
  Fields form() const;                // the body as an HTML form
};

struct LoggedRequest {
  std::string origin, method, path, query;
  bool authorization = false;
  bool validToken = false;  // the bearer named a live access token
};

using Handler = std::function<void(const Request&)>;

// A reply that comes after work done elsewhere (a worker, a timer): the message waits, paused,
// until reply(). One that is dropped unanswered answers 500, so no request hangs by accident.
class Later {
 public:
  explicit Later(SoupServerMessage* msg);
  ~Later();
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;

  void reply(int status, const std::string& body, const char* type = "application/json");
  void replyBytes(int status, std::string_view bytes, const char* type);
  // Lets the message go with whatever answer a handler already set on it; one that has none is
  // left to the handler's own Later.
  void release();

 private:
  static void dropped(SoupServerMessage*, Later* self) { self->answered_ = true; }

  tk::GObjectPtr<SoupServerMessage> msg_;
  // Also set once the connection is gone (the origin stopped): libsoup has let go of the message.
  bool answered_ = false;
};

// Held by the handler's lambda; shared so it can be copied into callbacks.
std::shared_ptr<Later> later(const Request& r);

// What the test interface makes a path answer for its next `count` requests, on any origin.
struct Fault {
  int status = 0;                   // this status instead of the real answer
  std::optional<std::string> body;  // this body instead (status 200 unless set)
  std::optional<std::string> location;  // with a status: this Location header (a redirect)
  int delayMs = 0;                  // the real answer, this late on the devserver's clock
  bool hang = false;                // no answer at all
  bool close = false;               // the connection dropped without an answer
  // The request is served (whatever it stores, stored), then its answer lost this way.
  enum class Loss { none, hang, close, serverError } lose = Loss::none;
  bool stall = false;  // the request's body is never read: the sender's buffers fill and stay full
  int count = 1;
};

class Faults {
 public:
  void set(const std::string& path, Fault fault) { faults_[path] = std::move(fault); }
  void clear() { faults_.clear(); }
  // The fault for this request, counted down.
  std::optional<Fault> take(const std::string& path);
  // The same, only when it is a stalled body read (known before the body is).
  bool takeStall(const std::string& path);

 private:
  std::map<std::string, Fault> faults_;
};

// How far the requests of a path got: the request line and headers in, the body in, the service's
// work done (what it stores is stored), the answer written. Tests wait on them.
enum class Stage { requestIn, bodyIn, stored, answered };
std::optional<Stage> stageByName(const std::string& name);

class Stages {
 public:
  int count(const std::string& path, Stage stage) const;
  void reach(const std::string& path, Stage stage);
  // Runs `then` once the path has reached the stage `count` times (at once when it has).
  void await(const std::string& path, Stage stage, int count, std::function<void()> then);

 private:
  struct Waiter {
    std::string path;
    Stage stage;
    int count;
    std::function<void()> then;
  };
  std::map<std::pair<std::string, Stage>, int> counts_;
  std::vector<Waiter> waiters_;
};

// What every origin of one devserver shares.
struct Shared {
  tk::Clock& clock;
  std::vector<LoggedRequest> log;
  Faults faults;
  std::function<bool(const std::string& token)> liveToken;
  Stages stages;
};

void reply(SoupServerMessage* msg, int status, const std::string& body, const char* type = "application/json");
void replyError(SoupServerMessage* msg, int status, const std::string& error, const std::string& description);
Fields decodeForm(const char* text);

class Origin {
 public:
  // Binds 127.0.0.1:port (0: a free port chosen by the system); false with `error` set when the
  // port cannot be had.
  bool listen(int port, Shared* shared, std::string& error);
  ~Origin();
  // Stops listening and drops every connection (held requests are answered first); the routes
  // and the port stay, so resume() listens on the same port again. False when it cannot.
  void stop();
  bool resume(std::string& error);
  bool listening() const { return bool(server_); }

  // Exact path, any method: the handler checks the method itself.
  void on(std::string path, Handler handler) { routes_[std::move(path)] = std::move(handler); }
  // Paths under a prefix ("/alerts/") that no exact route names; the longest prefix wins.
  void onPrefix(std::string prefix, Handler handler) { prefixes_[std::move(prefix)] = std::move(handler); }
  // For paths no route names (404 until set).
  void otherwise(Handler handler) { fallback_ = std::move(handler); }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void dispatch(SoupServerMessage* msg);
  void route(const Request& r);
  // False when a fault took the request over.
  bool applyFault(const Request& r, const std::optional<Fault>& fault);

  // Binds the port once and keeps it for the origin's life, listening or not.
  bool reserve(int port, std::string& error);
  bool serve(std::string& error);

  tk::GObjectPtr<SoupServer> server_;
  // The socket that holds the port: a stopped origin shuts its listening down, so connections
  // are refused, but no other process can be handed the port before the restart.
  int portHold_ = -1;
  int port_ = 0;
  std::map<std::string, Handler> routes_;
  std::map<std::string, Handler> prefixes_;
  Handler fallback_;
  Shared* shared_ = nullptr;
  void started(SoupServerMessage* msg);
  void lose(const Request& r, Fault::Loss how);

  // Requests held by a hang or delay fault, and the delays' timers.
  std::vector<std::shared_ptr<Later>> held_;
  // Requests whose body is never read.
  std::vector<tk::GObjectPtr<SoupServerMessage>> stalled_;
  std::list<tk::Timer> delays_;
};

}  // namespace hv::devserver
