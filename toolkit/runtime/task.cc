#include "toolkit/runtime/task.h"

#include <typeinfo>

#include "toolkit/runtime/abandoned.h"
#include "toolkit/runtime/log.h"

namespace tk {
namespace {
void (*g_failureObserver)(const std::string&, const std::string&) = nullptr;

void tellObserver(const std::string& what, const std::string& error) noexcept {
  if (g_failureObserver == nullptr) return;
  try {
    g_failureObserver(what, error);
  } catch (...) {
  }
}
}  // namespace
void setDetachedFailureObserver(void (*observer)(const std::string& what, const std::string& error)) {
  g_failureObserver = observer;
}

void reportFailure(const std::string& what, const std::string& error) {
  log::warning("\"{}\" failed: {}", what, error);
  tellObserver(what, error);
}
}  // namespace tk

namespace tk::detail {

void logDetachedFailure(const std::string& what, std::exception_ptr error) noexcept {
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const Abandoned& e) {
    log::debug("Background task \"{}\" ended: {}", what, e.what());
    return;
  } catch (const std::exception& e) {
    text = e.what();
    log::warning("Background task \"{}\" failed: {}", what, e.what());
  } catch (...) {
    text = "an unknown exception";
    log::warning("Background task \"{}\" failed with an unknown exception", what);
  }
  tellObserver(what, text);
}

}  // namespace tk::detail

namespace tk {

namespace {

#if defined(__SANITIZE_THREAD__)
// GLib hands a source to its context under a lock ThreadSanitizer cannot see (GLib is not built
// with it): say so, or every callback posted from another thread reads as a race.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void handedOver(void* p) { __tsan_release(p); }
void takenOver(void* p) { __tsan_acquire(p); }
#else
void handedOver(void*) {}
void takenOver(void*) {}
#endif

// An idle source that calls fn once; the callback data (fn) lives until the dispatch is over, even
// when fn destroys its own source.
GSource* onceSource(std::function<void()> fn, int priority) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  auto* data = new std::function<void()>(std::move(fn));
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        takenOver(g_main_current_source());
        takenOver(p);
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      data, [](gpointer p) {
        takenOver(p);
        delete static_cast<std::function<void()>*>(p);
      });
  handedOver(data);
  handedOver(source);
  return source;
}

}  // namespace

void post(std::function<void()> fn, GMainContext* context) {
  GSource* source = onceSource(std::move(fn), G_PRIORITY_DEFAULT);
  g_source_attach(source, context);
  handedOver(source);
  g_source_unref(source);
}

SourcePtr idle(std::function<void()> fn, int priority) {
  GSource* source = onceSource(std::move(fn), priority);
  g_source_attach(source, g_main_context_get_thread_default());
  return SourcePtr(source);
}

}  // namespace tk
