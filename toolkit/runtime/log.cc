/*
 * Passes a line first to the calling thread's innermost capture, if one is live, then to the
 * process-wide observer, and last to GLib's structured log.
 */
#include "toolkit/runtime/log.h"

#include <glib.h>

#include <atomic>

namespace tk::log {

namespace {
thread_local Capture* g_capture = nullptr;
std::atomic<void (*)(Level, std::string_view)> g_observer{nullptr};
}

void setObserver(void (*observer)(Level, std::string_view)) { g_observer.store(observer); }

// Captures nest per thread through previous_, so they must be destroyed in reverse order on the
// thread that made them.
Capture::Capture() : previous_(g_capture) { g_capture = this; }
Capture::~Capture() { g_capture = previous_; }

void write(Level level, std::string_view line) {
  if (g_capture != nullptr) {
    g_capture->text_.append(line);
    g_capture->text_.push_back('\n');
  }
  GLogLevelFlags flags = level == Level::Warning ? G_LOG_LEVEL_WARNING
                         : level == Level::Info  ? G_LOG_LEVEL_INFO
                                                 : G_LOG_LEVEL_DEBUG;
  if (auto* observer = g_observer.load()) observer(level, line);
  // A string_view need not end in a null, which %s relies on.
  const std::string text(line);
  g_log_structured("Halvane", flags, "MESSAGE", "%s", text.c_str());
}

}  // namespace tk::log
