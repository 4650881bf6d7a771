#pragma once
// The named facts of a warning description: hazard, source, impact, narrative, strongest gust
// and largest hail, places in the path, storm motion, issuing office, and a short threat tag.
#include <optional>
#include <string>
#include <string_view>

namespace hv {

class CapProduct {
 public:
  std::string raw;  // CR LF turned into LF
  std::optional<std::string> hazard;
  std::optional<std::string> source;
  std::optional<std::string> impact;
  std::optional<std::string> narrative;
  std::optional<std::string> maxWindGust;
  std::optional<std::string> maxHailSize;
  std::optional<std::string> locations;
  std::optional<std::string> movement;
  std::optional<std::string> office;

  static CapProduct parse(const std::optional<std::string>& description);
  // "60 mph · 1.00 in hail", "60 mph gusts", "1.00 in hail" or the source; none otherwise.
  std::optional<std::string> threatTag() const;
  // Every run of white space as one blank, trimmed.
  static std::string squash(std::string_view text);
};

}  // namespace hv
