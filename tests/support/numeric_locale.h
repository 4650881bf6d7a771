#pragma once
// Runs a case under another number locale and puts the one before back. GTK takes the process
// locale from the desktop, so readers and writers of machine text must give the same under a
// decimal comma as under C; a fixture runs each case under both.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace hv::testing {

inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

// LC_NUMERIC for this scope (process-wide: worker threads read numbers too).
class NumericLocale {
 public:
  explicit NumericLocale(const char* name) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    before_ = before ? before : "C";
    ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
  NumericLocale(const NumericLocale&) = delete;
  NumericLocale& operator=(const NumericLocale&) = delete;

  // False when the system lacks the locale (the C library keeps the one before).
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

// Each case once under C and once under a decimal comma; instantiate with
// HV_EACH_NUMERIC_LOCALE(Fixture).
class EachNumericLocale : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    locale_.emplace(GetParam());
    if (!locale_->ok()) GTEST_SKIP() << "the locale " << GetParam() << " is not installed (scripts/setup makes it)";
    // The C library must really write a comma now, or the case proves nothing.
    if (std::string(GetParam()) != "C") {
      ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    }
  }
  void TearDown() override { locale_.reset(); }

 private:
  std::optional<NumericLocale> locale_;
};

inline std::string numericLocaleName(const ::testing::TestParamInfo<const char*>& info) {
  return std::string(info.param) == "C" ? "C" : "DecimalComma";
}

}  // namespace hv::testing

#define HV_EACH_NUMERIC_LOCALE(Fixture)                                                              \
  INSTANTIATE_TEST_SUITE_P(Locales, Fixture, ::testing::Values("C", ::hv::testing::kDecimalCommaLocale), \
                           ::hv::testing::numericLocaleName)
