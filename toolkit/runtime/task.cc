#include "toolkit/runtime/task.h"

#include <typeinfo>

#include "toolkit/runtime/log.h"

namespace tk {
namespace {
void (*g_failureObserver)(const std::string&, const std::string&) = nullptr;
}
void setDetachedFailureObserver(void (*observer)(const std::string& what, const std::string& error)) {
  g_failureObserver = observer;
}
}  // namespace tk

namespace tk::detail {

void logDetachedFailure(const std::string& what, std::exception_ptr error) noexcept {
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
    log::warning("Background task \"{}\" failed: {}", what, e.what());
  } catch (...) {
    text = "an unknown exception";
    log::warning("Background task \"{}\" failed with an unknown exception", what);
  }
  if (g_failureObserver != nullptr) {
    try {
      g_failureObserver(what, text);
    } catch (...) {
    }
  }
}

}  // namespace tk::detail

namespace tk {

namespace {

// An idle source that calls fn once; the callback data (fn) lives until the dispatch is over, even
// when fn destroys its own source.
GSource* onceSource(std::function<void()> fn, int priority) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  return source;
}

}  // namespace

void post(std::function<void()> fn, GMainContext* context) {
  GSource* source = onceSource(std::move(fn), G_PRIORITY_DEFAULT);
  g_source_attach(source, context);
  g_source_unref(source);
}

SourcePtr idle(std::function<void()> fn, int priority) {
  GSource* source = onceSource(std::move(fn), priority);
  g_source_attach(source, g_main_context_get_thread_default());
  return SourcePtr(source);
}

}  // namespace tk
