#pragma once
// What the benchmarks that draw real GTK widgets share: GTK started once (false without a
// display), pending events run to the end, and the process's resident memory.
#include <gtkmm/main.h>
#include <gtkmm/textbuffer.h>

#include <fstream>

namespace hv::bench {

inline bool ensureGtk() {
  static const bool ok = [] {
    Gtk::Main::init_gtkmm_internals();
    return gtk_init_check(nullptr, nullptr);
  }();
  return ok;
}

inline void settle() {
  while (gtk_events_pending()) gtk_main_iteration_do(false);
}

// A key typed at the end of a text buffer (`add`), or the last character taken back, as the
// keystroke benchmarks alternate them so that the text stays the same.
inline void typeOrTakeBack(const Glib::RefPtr<Gtk::TextBuffer>& buffer, bool add) {
  if (add) {
    buffer->insert_interactive_at_cursor("x", true);
    return;
  }
  auto end = buffer->end();
  auto before = end;
  before.backward_char();
  buffer->erase_interactive(before, end, true);
}

inline long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

}  // namespace hv::bench
