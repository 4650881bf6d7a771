#pragma once
// The process's preference store, for services that are not handed one. The root state installs
// the persistent store at start; until then (and in tools) an in-memory store answers.
#include "toolkit/platform/preference_store.h"

namespace hv {

tk::PreferenceStore& hvSharedPreferences();
// The store must outlive every user; nullptr goes back to the in-memory store.
void hvInstallSharedPreferences(tk::PreferenceStore* store);

}  // namespace hv
