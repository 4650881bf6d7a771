#pragma once
// One origin of the devserver: a SoupServer on 127.0.0.1 with its handlers by exact path, a
// fallback for the rest, and the requests log that tests read.
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
};

using Handler = std::function<void(const Request&)>;

void reply(SoupServerMessage* msg, int status, const std::string& body, const char* type = "application/json");
void replyError(SoupServerMessage* msg, int status, const std::string& error, const std::string& description);
Fields decodeForm(const char* text);

class Origin {
 public:
  // Binds 127.0.0.1:port (0: a free port chosen by the system); false with `error` set when the
  // port cannot be had.
  bool listen(int port, std::vector<LoggedRequest>* log, std::string& error);
  ~Origin();

  // Exact path, any method: the handler checks the method itself.
  void on(std::string path, Handler handler) { routes_[std::move(path)] = std::move(handler); }
  // For paths no exact route names (404 until set).
  void otherwise(Handler handler) { fallback_ = std::move(handler); }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void dispatch(SoupServerMessage* msg);

  tk::GObjectPtr<SoupServer> server_;
  int port_ = 0;
  std::map<std::string, Handler> routes_;
  Handler fallback_;
  std::vector<LoggedRequest>* log_ = nullptr;
};

}  // namespace hv::devserver
