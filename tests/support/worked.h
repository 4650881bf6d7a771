#pragma once
// A step's Result as a check, so that a setup step that fails stops the test with its reason
// instead of leaving later checks to fail for no visible cause:
//   ASSERT_TRUE(worked(run(secrets.store(key, value))));
#include <gtest/gtest.h>

namespace hv::testing {

template <typename R>
::testing::AssertionResult worked(const R& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.error().describe();
}

}  // namespace hv::testing
