#pragma once
// The debug log: one line per event on stderr (through GLib's structured log, domain "Halvane").
// Secrets are never passed in: wrap anything sensitive in Redacted so it prints as "[redacted]".
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace tk::log {

enum class Level { Debug, Info, Warning };

void write(Level level, std::string_view line);

// One process-wide observer of every line (error reporting keeps them as breadcrumbs). It may be
// called on any thread that logs; null removes it.
void setObserver(void (*observer)(Level, std::string_view));

template <typename... Args>
void debug(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warning(fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Warning, fmt::format(f, std::forward<Args>(args)...));
}

// Lines written so far are also kept here while a test captures them.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  const std::string& text() const { return text_; }
  bool contains(std::string_view s) const { return text_.find(s) != std::string::npos; }

 private:
  friend void write(Level, std::string_view);
  std::string text_;
  Capture* previous_;
};

}  // namespace tk::log

namespace tk {

// A value that must never reach a log line or a message in the clear.
struct Redacted {
  std::string_view value;
};

}  // namespace tk

template <>
struct fmt::formatter<tk::Redacted> : fmt::formatter<std::string_view> {
  auto format(const tk::Redacted&, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format("[redacted]", ctx);
  }
};
