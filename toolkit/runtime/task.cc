#include "toolkit/runtime/task.h"

#include <typeinfo>

#include "toolkit/runtime/log.h"

namespace tk::detail {

void logDetachedFailure(const std::string& what, std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log::warning("Background task \"{}\" failed: {}", what, e.what());
  } catch (...) {
    log::warning("Background task \"{}\" failed with an unknown exception", what);
  }
}

}  // namespace tk::detail

namespace tk {

void post(std::function<void()> fn, GMainContext* context) {
  GSource* idle = g_idle_source_new();
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      idle,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(idle, context);
  g_source_unref(idle);
}

}  // namespace tk
