// Linked into every libFuzzer program (not the corpus replays): the readers under test log each
// input they refuse on the application's debug log, which on a fuzzer's stream of malformed input
// is a line an input and buries the fuzzer's own report. Those lines are dropped; warnings of
// GLib and the libraries under it still print, and the replay keeps every line for looking into
// a finding.
#include <glib.h>

#include <cstring>
#include <string_view>

namespace {

GLogWriterOutput dropOwnLines(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
  for (gsize i = 0; i < n; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") != 0) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    const std::string_view domain =
        fields[i].length < 0 ? std::string_view(value) : std::string_view(value, std::size_t(fields[i].length));
    if (domain == "Halvane") return G_LOG_WRITER_HANDLED;
  }
  return g_log_writer_default(level, fields, n, data);
}

}  // namespace

// libFuzzer calls it once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_writer_func(dropOwnLines, nullptr, nullptr);
  return 0;
}
