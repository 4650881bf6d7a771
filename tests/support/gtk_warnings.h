#pragma once
// The warnings and criticals of GTK, GDK, Pango, ATK and GLib in a test program: one log writer
// for the process (GLib takes only one) counts them, and fails the running test on each once the
// program asked for that (tests/support/fail_on_gtk_warnings.h). The application's own debug log
// (domain "Halvane") writes expected failures at warning level: those are neither counted nor
// failed.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace hv::testing {

class GtkWarnings {
 public:
  static std::atomic<int>& count() {
    static std::atomic<int> n{0};
    return n;
  }
  // Installs the writer once; later calls only change whether a warning fails the test.
  static void install(bool failTests) {
    if (failTests) failing().store(true);
    static const bool installed = [] {
      g_log_set_writer_func(write, nullptr, nullptr);
      return true;
    }();
    (void)installed;
  }

 private:
  static std::atomic<bool>& failing() {
    static std::atomic<bool> on{false};
    return on;
  }
  static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
      std::string domain, message;
      for (gsize i = 0; i < n; ++i) {
        const auto text = [&] {
          const auto* v = static_cast<const char*>(fields[i].value);
          return fields[i].length < 0 ? std::string(v) : std::string(v, std::size_t(fields[i].length));
        };
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = text();
        if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text();
      }
      if (domain != "Halvane") {
        ++count();
        if (failing().load()) ADD_FAILURE() << "a warning was printed: " << domain << ": " << message;
      }
    }
    return g_log_writer_default(level, fields, n, nullptr);
  }
};

}  // namespace hv::testing
