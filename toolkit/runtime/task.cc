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
