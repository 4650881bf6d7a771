#pragma once
// What the benchmarks that draw real GTK widgets share: GTK started once (false without a
// display), pending events run to the end, and the process's resident memory.
#include <gtkmm.h>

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

inline long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

}  // namespace hv::bench
