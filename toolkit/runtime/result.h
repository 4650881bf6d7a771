#pragma once
// Failures as values: what async services (storage, secrets, HTTP, processes) answer instead of
// throwing. A Result<T> holds either a T or an Error; Result<void> only says whether it worked.
#include <string>
#include <utility>
#include <variant>

namespace tk {

enum class ErrorKind {
  Cancelled,        // the caller's cancel token fired
  TimedOut,         // a time limit passed (HTTP: the receive limit)
  ConnectTimedOut,  // HTTP: no connection within the connect limit
  Unavailable,      // the service is not there (no secret service, connection refused, DNS)
  Network,          // the exchange broke off (reset, TLS failure, truncated answer)
  Status,           // the peer answered with a failure status (Error::status holds it)
  Refused,          // refused here before sending (e.g. a credential over plain http)
  Invalid,          // bad input or an answer that could not be read (e.g. not JSON)
  TooLarge,         // an answer passed its size cap (HTTP: stopped while streaming)
  Io,               // a local file or process operation failed
};

const char* toString(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::Io;
  std::string message;  // for the debug log; never carries a secret
  int status = 0;       // HTTP status when there was an answer, else 0
  std::string body;     // HTTP: the failing answer's body (capped), for callers that read it
  std::string sentence;  // what to tell the user, where the failing service fixes one

  bool is(ErrorKind k) const { return kind == k; }
  std::string describe() const;  // "<kind>: <message>" plus the status when there is one
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Precondition: ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // Precondition: !ok().
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

inline Error makeError(ErrorKind kind, std::string message, int status = 0) {
  return Error{kind, std::move(message), status, {}, {}};
}

// A failure the user is told of in the service's own words.
inline Error userError(ErrorKind kind, std::string sentence, std::string message = {}) {
  Error e{kind, message.empty() ? sentence : std::move(message), 0, {}, {}};
  e.sentence = std::move(sentence);
  return e;
}

}  // namespace tk
