#include "app/screens/spotter/report/texts/report_texts.h"

#include <fmt/format.h>

#include <chrono>

namespace hv {

std::string hvReportAgo(tk::Duration age) {
  const auto m = std::max<long long>(0, std::chrono::duration_cast<std::chrono::minutes>(age).count());
  if (m < 1) return "just now";
  if (m < 60) return fmt::format("{} min ago", m);
  const long long h = m / 60, r = m - 60 * h;
  return r == 0 ? fmt::format("{} h ago", h) : fmt::format("{} h {} min ago", h, r);
}

}  // namespace hv
