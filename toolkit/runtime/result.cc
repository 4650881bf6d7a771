/*
 * Turns error kinds, and whole errors built on them, into short text for the debug log.
 */
#include "toolkit/runtime/result.h"

#include <fmt/format.h>

namespace tk {

const char* toString(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::TimedOut: return "timed out";
    case ErrorKind::ConnectTimedOut: return "connect timed out";
    case ErrorKind::Unavailable: return "unavailable";
    case ErrorKind::Network: return "network failure";
    case ErrorKind::Status: return "failure status";
    case ErrorKind::Refused: return "refused";
    case ErrorKind::Invalid: return "invalid";
    case ErrorKind::TooLarge: return "too large";
    case ErrorKind::Io: return "I/O failure";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "failure";
}

std::string Error::describe() const {
  // Zero means no status: Status with 503 and "busy" gives "failure status (503): busy", while Io
  // with 0 gives "I/O failure: busy".
  if (status != 0) return fmt::format("{} ({}): {}", toString(kind), status, message);
  return fmt::format("{}: {}", toString(kind), message);
}

}  // namespace tk
