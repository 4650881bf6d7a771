/*
 * Turns events, feedback and breadcrumbs into envelopes posted one at a time, and leaves a marker
 * file when the process dies abnormally. capture and sendFeedback build JSON, enqueue serialises
 * it into queue_, and pump starts sendHead, which ends by scheduling the next pump, at once or
 * after a pause. Breadcrumbs have a mutex because they may come from other threads; the queue,
 * tags and user are not locked. Process-wide observers reach the reporter through one global
 * pointer. The crash functions share no state with the reporter: a marker read by a later run
 * becomes an event through crashEvent.
 */
#include "toolkit/platform/error_reporting.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "toolkit/runtime/log.h"
#include "toolkit/runtime/number_text.h"

namespace tk {

namespace {

// True for an empty string, so parse checks the length first.
bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return g_ascii_isxdigit(c); });
}
bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double unixSeconds(TimePoint t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The one reporter the process-wide observers feed.
ErrorReporter* g_attached = nullptr;

}  // namespace

// Cuts the text from left to right and gives up at the first part that does not fit. The last '/'
// splits the path: "/a/b/42" gives the prefix "/a/b" and project 42, while "/42" gives an empty
// prefix.
std::optional<Dsn> Dsn::parse(std::string_view text) {
  Dsn d;
  const auto colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  d.scheme = std::string(text.substr(0, colon));
  if (d.scheme != "http" && d.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  const auto at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  d.publicKey = std::string(rest.substr(0, at));
  if (d.publicKey.size() != 32 || !isHex(d.publicKey)) return std::nullopt;
  rest = rest.substr(at + 1);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  d.host = std::string(rest.substr(0, slash));
  // envelopeUrl joins the parts without escaping, so characters such as '?', '#' or a space must
  // be kept out here and in the prefix.
  for (char c : d.host) {
    if (!(g_ascii_isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return std::nullopt;
  }
  std::string_view path = rest.substr(slash);  // "/prefix/…/123"
  const auto last = path.rfind('/');
  d.projectId = std::string(path.substr(last + 1));
  if (!isDigits(d.projectId)) return std::nullopt;
  d.pathPrefix = std::string(path.substr(0, last));
  for (char c : d.pathPrefix) {
    if (!(g_ascii_isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.')) return std::nullopt;
  }
  return d;
}

std::string Dsn::envelopeUrl() const {
  return fmt::format("{}://{}{}/api/{}/envelope/", scheme, host, pathPrefix, projectId);
}

std::string Dsn::authHeader() const {
  return fmt::format("Sentry sentry_version=7, sentry_client=halvane/1.0, sentry_key={}", publicKey);
}

// The initialisers read options_, not the moved-from parameter, which relies on options_ being
// declared before clock_ and client_.
ErrorReporter::ErrorReporter(ErrorReporterOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : Clock::system()),
      client_(HttpClientOptions{.maxBodyBytes = 64u << 10, .clock = options_.clock}) {}

// Only the reporter attached last takes the observers down; one that a later attach replaced
// leaves them running for its successor.
ErrorReporter::~ErrorReporter() {
  if (attached_ && g_attached == this) {
    g_attached = nullptr;
    log::setObserver(nullptr);
    HttpClient::setObserver(nullptr);
    setDetachedFailureObserver(nullptr);
  }
}

void ErrorReporter::setTag(const std::string& key, const std::string& value) { tags_[key] = value; }

void ErrorReporter::setUser(std::optional<std::string> id) { user_ = std::move(id); }

// The hook runs before the lock is taken, so a slow one does not hold up breadcrumbs from other
// threads. The time is set first, so the hook sees it and may change it.
void ErrorReporter::addBreadcrumb(nlohmann::json crumb) {
  if (!crumb.is_object()) return;
  crumb["timestamp"] = unixSeconds(clock_.now());
  if (options_.beforeBreadcrumb && !options_.beforeBreadcrumb(crumb)) return;
  std::lock_guard lock(crumbsMutex_);
  crumbs_.push_back(std::move(crumb));
  while (crumbs_.size() > options_.maxBreadcrumbs) crumbs_.pop_front();
}

// A UUID's 36 characters lose their 4 dashes, leaving 32 hex digits.
std::string ErrorReporter::newEventId() const {
  std::string id = adoptString(g_uuid_string_random());
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

// The caller's level is kept, but id, time, platform, environment and breadcrumbs are overwritten.
// Returns an empty string for anything but a JSON object.
std::string ErrorReporter::capture(nlohmann::json event) {
  if (!event.is_object()) return {};
  const std::string id = newEventId();
  event["event_id"] = id;
  event["timestamp"] = unixSeconds(clock_.now());
  event["platform"] = "native";
  if (!event.contains("level")) event["level"] = "error";
  if (!options_.release.empty()) event["release"] = options_.release;
  event["environment"] = options_.environment;
  // The event's own tags are laid over a copy of the reporter's, so for a key in both the event
  // wins and tags_ stays unchanged.
  nlohmann::json tags = tags_;
  if (event.contains("tags") && event["tags"].is_object()) tags.update(event["tags"]);
  event["tags"] = tags;
  if (user_) {
    event["user"] = {{"id", *user_}};
  } else {
    // A user the caller put in the event is dropped, leaving setUser as the source of the id.
    event.erase("user");
  }
  {
    // The breadcrumbs are copied, not drained, so later events carry them too. The lock ends
    // before the hook runs.
    std::lock_guard lock(crumbsMutex_);
    event["breadcrumbs"] = {{"values", nlohmann::json(crumbs_)}};
  }
  if (options_.beforeSend && !options_.beforeSend(event)) return {};
  return enqueue("event", id, event);
}

std::string ErrorReporter::captureException(const std::string& type, const std::string& value,
                                            const std::string& level) {
  // The extra braces around type and value make "values" an array holding one object.
  return capture({{"level", level}, {"exception", {{"values", {{{"type", type}, {"value", value}}}}}}});
}

std::string ErrorReporter::sendFeedback(const std::string& message, const std::string& email) {
  // The limit counts characters, not bytes: 4096 two-byte letters, 8192 bytes, still pass. Text
  // that is not UTF-8 is refused too.
  const glong chars = g_utf8_strlen(message.c_str(), static_cast<gssize>(message.size()));
  if (message.empty() || chars > 4096 || !g_utf8_validate(message.c_str(), static_cast<gssize>(message.size()), nullptr)) {
    return {};
  }
  const std::string id = newEventId();
  nlohmann::json feedback = {{"message", message}};
  if (!email.empty()) feedback["contact_email"] = email;
  // Built here rather than through capture(), so feedback carries no breadcrumbs and skips
  // beforeSend. Its own hook can change it but not drop it.
  nlohmann::json event = {{"event_id", id},
                          {"timestamp", unixSeconds(clock_.now())},
                          {"platform", "native"},
                          {"level", "info"},
                          {"type", "feedback"},
                          {"environment", options_.environment},
                          {"tags", tags_},
                          {"contexts", {{"feedback", feedback}}}};
  if (!options_.release.empty()) event["release"] = options_.release;
  if (user_) event["user"] = {{"id", *user_}};
  if (options_.beforeFeedback) options_.beforeFeedback(event);
  return enqueue("feedback", id, event);
}

// The observers capture nothing and look up g_attached at each call, so attaching a second
// reporter redirects them to it, and a null pointer turns them into no-ops.
void ErrorReporter::attachToProcess() {
  g_attached = this;
  attached_ = true;
  log::setObserver([](log::Level level, std::string_view line) {
    if (auto* r = g_attached) {
      r->addBreadcrumb({{"type", "default"},
                        {"category", "log"},
                        {"level", level == log::Level::Warning ? "warning" : level == log::Level::Info ? "info" : "debug"},
                        {"message", std::string(line)}});
    }
  });
  HttpClient::setObserver([](std::string_view method, std::string_view url, int status) {
    auto* r = g_attached;
    // Its own sends would only crowd out what led to an error.
    if (r == nullptr || url.rfind(r->options_.dsn.envelopeUrl(), 0) == 0) return;
    nlohmann::json data = {{"method", std::string(method)}, {"url", std::string(url)}};
    if (status != 0) data["status_code"] = status;
    r->addBreadcrumb({{"type", "http"}, {"category", "http"}, {"data", data}});
  });
  setDetachedFailureObserver([](const std::string& what, const std::string& error) {
    if (auto* r = g_attached) r->capture({{"exception", {{"values", {{{"type", "BackgroundTaskFailure"}, {"value", error}}}}}},
                                          {"tags", {{"task", what}}}});
  });
}

// An envelope is three lines: the header with the id, the item header with the payload's type and
// length, and the payload. The length is taken in bytes from the dumped text, after invalid UTF-8
// has been replaced instead of throwing: {"a":1} gives 7.
std::string ErrorReporter::enqueue(const char* type, const std::string& id, const nlohmann::json& payloadJson) {
  // The envelope being sent counts towards the limit, since it leaves the queue only once
  // answered.
  if (queue_.size() >= options_.maxQueue) return {};
  const std::string payload = payloadJson.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const nlohmann::json header = {{"event_id", id}};
  const nlohmann::json item = {{"type", type}, {"length", payload.size()}};
  queue_.push_back(header.dump() + "\n" + item.dump() + "\n" + payload + "\n");
  pump();
  return id;
}

// Does nothing while a send runs, a pause lasts or the queue is empty, so it can be called after
// any change of state.
void ErrorReporter::pump() {
  if (sending_ || pausedUntil_ || queue_.empty()) return;
  // Set before the start because sendHead clears it when it finishes.
  sending_ = true;
  inflight_ = sendHead();
  inflight_.start();
}

Task<void> ErrorReporter::sendHead() {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = options_.dsn.envelopeUrl();
  // A copy: the envelope stays at the head of the queue so that it can be sent again after a
  // pause.
  request.body = queue_.front();
  request.contentType = "application/x-sentry-envelope";
  request.header("X-Sentry-Auth", options_.dsn.authHeader());
  auto send = client_.send(std::move(request));
  auto r = co_await std::move(send);
  Duration pause{0};
  if (!r) {
    pause = std::chrono::seconds(60);
  } else if (r->status == 429) {
    pause = std::chrono::seconds(60);
    if (auto after = r->header("Retry-After")) {
      const auto s = readNumberPrefix(*after);
      // "120" becomes a pause of 120000 ms. Negative values, a day or more, and text without a
      // number keep the 60 seconds; 0 means no pause, and the envelope still queued goes out again
      // on the next idle turn.
      if (s && s->value >= 0 && s->value < 86400) pause = Duration(static_cast<std::int64_t>(s->value * 1000));
    }
  } else {
    // Any other status, a 500 included, removes the envelope, so one bad envelope cannot block
    // those behind it.
    queue_.pop_front();  // sent, or refused for good
  }
  sending_ = false;
  if (pause.count() > 0) {
    pausedUntil_ = clock_.now() + pause;
    resume_ = clock_.after(pause, [this] {
      pausedUntil_.reset();
      pump();
    });
  } else {
    // The next send starts outside this coroutine, which is still finishing.
    nextPump_ = idle([this] {
      nextPump_.reset();
      pump();
    });
  }
}

// ---- crash marker ----------------------------------------------------------------------------

namespace {

// Fixed storage, filled in advance, because a signal handler must not allocate memory.
char g_markerPath[4096];
volatile sig_atomic_t g_markerWritten = 0;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The first caller wins. When std::terminate leads to abort, the SIGABRT handler arrives second
// and leaves the "terminate" marker alone. A negative number means none is written.
void writeMarker(const char* what, int number) {
  if (g_markerWritten) return;
  g_markerWritten = 1;
  const int fd = open(g_markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Enough room: at most 40 characters of text, a space, 11 digits and a line break make 53.
  char buf[64];
  std::size_t n = 0;
  for (const char* p = what; *p && n < 40; ++p) buf[n++] = *p;
  if (number >= 0) {
    buf[n++] = ' ';
    char digits[12];
    int d = 0;
    // Digits come out lowest first, so 15 is stored as '5', '1' and copied back in reverse.
    do {
      digits[d++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0 && d < 11);
    while (d > 0) buf[n++] = digits[--d];
  }
  buf[n++] = '\n';
  ssize_t ignored = write(fd, buf, n);
  (void)ignored;
  close(fd);
}

void onFatalSignal(int sig) {
  writeMarker("signal", sig);
  // Back to the default action, so the process still dies of this signal.
  signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so the raised one takes effect when the handler
  // returns.
  raise(sig);
}

void onTerminate() {
  writeMarker("terminate", -1);
  std::abort();
}

}  // namespace

bool installCrashMarker(const std::string& path) {
  // The terminating zero must fit as well, so the longest path is 4095 bytes.
  if (path.empty() || path.size() >= sizeof g_markerPath) return false;
  std::memcpy(g_markerPath, path.c_str(), path.size() + 1);
  // A stack overflow leaves no stack for the handler: give it one of its own.
  static std::unique_ptr<char[]> altStack;
  // The stack must outlive every handler call, hence the static owner. An alternate stack applies
  // only to the thread that registers it, here the caller's.
  if (!altStack) {
    altStack = std::make_unique<char[]>(64 * 1024);
    stack_t ss{};
    ss.ss_sp = altStack.get();
    ss.ss_size = 64 * 1024;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  // SA_ONSTACK selects the stack above; SA_RESETHAND restores the default action on entry, so the
  // same fault inside the handler ends the process instead of looping.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : kFatalSignals) {
    if (sigaction(sig, &sa, nullptr) != 0) return false;
  }
  std::set_terminate(onTerminate);
  return true;
}

// The file is removed once read, so a crash is reported once. An empty file gives an empty string,
// not none.
std::optional<std::string> takeCrashMarker(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  in.close();
  ::unlink(path.c_str());
  if (line.size() > 40) line.resize(40);
  return line;
}

// "signal 11" is read from offset 7 as 11 and gives the type SIGSEGV; a number without an
// abbreviation gives "signal N". Any other text keeps the type "Crash" and is quoted in the value.
nlohmann::json crashEvent(const std::string& marker) {
  std::string type = "Crash";
  std::string value = "the previous run ended abnormally (" + marker + ")";
  if (marker.rfind("signal ", 0) == 0) {
    const int sig = std::atoi(marker.c_str() + 7);
    const char* abbrev = sigabbrev_np(sig);
    type = abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
    value = "the previous run ended on signal " + std::to_string(sig);
  } else if (marker == "terminate") {
    type = "std::terminate";
    value = "the previous run ended in std::terminate";
  }
  return {{"level", "fatal"},
          {"exception",
           {{"values", {{{"type", type}, {"value", value}, {"mechanism", {{"type", "crash_marker"}, {"handled", false}}}}}}}}};
}

}  // namespace tk
