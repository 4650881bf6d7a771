#pragma once
// A small client of the Sentry envelope protocol: events (tags, user, exceptions, the last
// breadcrumbs), breadcrumbs and written feedback, sent one envelope at a time from a capped queue
// to <scheme>://<host>/<prefix>/api/<project>/envelope/ with an X-Sentry-Auth header.
//
//   tk::ErrorReporter reporter(options);         // options.dsn from Dsn::parse
//   reporter.setTag("surface", "app");
//   reporter.captureException("TypeError", "what went wrong");
//
// Hooks see every event, breadcrumb and feedback item before it is kept or sent; an event hook
// answering false drops the event. A 429 (or no answer) pauses sending for its Retry-After (60 s
// when it gives none) and the refused envelope is tried again after the pause.
//
// Crash marker: installCrashMarker() makes a fatal signal or std::terminate write a small file
// with async-signal-safe calls only; the next start reads it with takeCrashMarker() and sends it.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"

namespace tk {

struct Dsn {
  std::string scheme;     // http or https
  std::string publicKey;  // 32 hex digits
  std::string host;       // with ":port" when one is given
  std::string pathPrefix;  // "" or "/prefix"
  std::string projectId;  // digits

  // None for anything that is not <scheme>://<32 hex>@<host>[:port][/prefix]/<project id>.
  static std::optional<Dsn> parse(std::string_view text);
  std::string envelopeUrl() const;
  std::string authHeader() const;
};

struct ErrorReporterOptions {
  Dsn dsn;
  std::string release;
  std::string environment = "production";
  std::size_t maxBreadcrumbs = 100;
  std::size_t maxQueue = 30;  // envelopes waiting; newer ones are dropped past it
  // False drops the event. Runs for every event (not for feedback).
  std::function<bool(nlohmann::json& event)> beforeSend;
  // Runs as each breadcrumb is recorded; false drops it. May run on any thread that logs.
  std::function<bool(nlohmann::json& crumb)> beforeBreadcrumb;
  std::function<void(nlohmann::json& feedback)> beforeFeedback;
  Clock* clock = nullptr;  // the system clock when null
};

class ErrorReporter {
 public:
  explicit ErrorReporter(ErrorReporterOptions options);
  ~ErrorReporter();
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;

  void setTag(const std::string& key, const std::string& value);
  // The reported user: an object with only this id, or none.
  void setUser(std::optional<std::string> id);
  const std::optional<std::string>& user() const { return user_; }

  // {category, message, data, level, type}; the time is added. Thread-safe.
  void addBreadcrumb(nlohmann::json crumb);
  // Fills in the id, time, tags, user and breadcrumbs, runs the event hook and queues it. The
  // event id, or empty when the hook dropped it or the queue was full.
  std::string capture(nlohmann::json event);
  std::string captureException(const std::string& type, const std::string& value, const std::string& level = "error");
  // A written report; empty when the message is empty or longer than 4096 characters.
  std::string sendFeedback(const std::string& message, const std::string& email = {});

  // Log lines, requests and failed detached tasks of the whole process become breadcrumbs and
  // events of this reporter until it is destroyed. One reporter at a time.
  void attachToProcess();

  std::size_t queued() const { return queue_.size(); }
  bool paused() const { return pausedUntil_.has_value(); }

 private:
  // The id, or empty when the queue is full.
  std::string enqueue(const char* type, const std::string& id, const nlohmann::json& payload);
  void pump();
  Task<void> sendHead();
  std::string newEventId() const;

  ErrorReporterOptions options_;
  Clock& clock_;
  HttpClient client_;
  nlohmann::json tags_ = nlohmann::json::object();
  std::optional<std::string> user_;
  mutable std::mutex crumbsMutex_;
  std::deque<nlohmann::json> crumbs_;
  std::deque<std::string> queue_;
  bool sending_ = false;
  std::optional<TimePoint> pausedUntil_;
  Timer resume_;
  SourcePtr nextPump_;
  Task<void> inflight_;
  bool attached_ = false;
};

// The marker file the crash handlers write to; false when the handlers could not be set.
bool installCrashMarker(const std::string& path);
// What a previous run's marker says ("signal 11", "terminate"), removing it; none without one.
std::optional<std::string> takeCrashMarker(const std::string& path);
// The fatal event for a marker's text.
nlohmann::json crashEvent(const std::string& marker);

}  // namespace tk
