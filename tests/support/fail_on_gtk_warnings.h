#pragma once
// Included by every test of a program whose cases must print no GTK or GLib warning: each one
// printed fails the test that was running.
#include "tests/support/gtk_warnings.h"

namespace hv::testing {

struct FailOnGtkWarnings : ::testing::Environment {
  void SetUp() override { GtkWarnings::install(true); }
};
[[maybe_unused]] inline const auto* const kFailOnGtkWarnings =
    ::testing::AddGlobalTestEnvironment(new FailOnGtkWarnings);

}  // namespace hv::testing
