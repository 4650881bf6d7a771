/*
 * Hands out one process-wide preference store: the installed one, or an in-memory fallback while
 * none is installed.
 */
#include "app/data/settings/shared_preferences.h"

namespace hv {

namespace {
tk::PreferenceStore* installed = nullptr;
}

tk::PreferenceStore& hvSharedPreferences() {
  static tk::MemoryPreferenceStore fallback;
  return installed ? *installed : fallback;
}

void hvInstallSharedPreferences(tk::PreferenceStore* store) { installed = store; }

}  // namespace hv
