// A stand-in application library for the runner's tests. It prints what the engine handed it and
// puts up its root only when a line "root" arrives on standard input, so a test can look at the
// window before and after the first frame; "quit" ends the process.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "toolkit/engine/engine.h"

namespace {

tk::engine::Host* g_host = nullptr;

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += '\x1f';
    out += s;
  }
  return out;
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if ((condition & (G_IO_HUP | G_IO_ERR)) != 0 && (condition & G_IO_IN) == 0) return G_SOURCE_REMOVE;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    return G_SOURCE_REMOVE;
  }
  std::string cmd(line != nullptr ? line : "");
  g_free(line);
  if (cmd.rfind("root", 0) == 0) {
    g_host->setRoot(gtk_label_new("test root"));
  } else if (cmd.rfind("quit", 0) == 0) {
    g_application_quit(g_application_get_default());
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tk_application_main(tk::engine::Host* host) {
  g_host = host;
  std::printf("ARGS %zu %s\n", host->entrypointArguments().size(), joined(host->entrypointArguments()).c_str());
  std::printf("PLUGINS %s\n", joined(host->plugins().names()).c_str());
  std::fflush(stdout);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  g_io_channel_unref(in);
  return 0;
}
