// The wizard's window-free texts, by tables of answers.
#include "app/screens/spotter/report/texts/report_texts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(ReportTexts, AgoRoundsDownToWholeMinutesAndHours) {
  const struct {
    tk::Duration age;
    const char* text;
  } cases[] = {
      {-5s, "just now"},          {0s, "just now"},        {59s, "just now"},         {60s, "1 min ago"},
      {5min + 59s, "5 min ago"},  {59min + 59s, "59 min ago"}, {60min, "1 h ago"},  {135min, "2 h 15 min ago"},
      {120min + 59s, "2 h ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(hvReportAgo(c.age), c.text) << c.age.count();
}

}  // namespace
}  // namespace hv
