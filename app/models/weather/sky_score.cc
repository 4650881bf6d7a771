#include "app/models/weather/sky_score.h"

#include <glib.h>

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {

HvSkyScore HvSkyScore::parse(const nlohmann::json& object) {
  HvSkyScore s;
  if (auto k = jsonread::text(object, "kind")) s.kind = *k;
  s.localDate = jsonread::text(object, "local_date").value_or("");
  if (auto t = jsonread::text(object, "event_time")) {
    // An offset-less time is the event's local time, not UTC.
    if (auto at = parseIso8601(*t)) {
      s.eventTime = std::chrono::time_point_cast<std::chrono::milliseconds>(
          std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch())));
    }
  }
  s.eventClock = jsonread::text(object, "event_clock").value_or("");
  s.score = jsonread::number(object, "score");
  s.category = jsonread::text(object, "category");
  s.clearScore = jsonread::number(object, "clear_score");
  s.clearCategory = jsonread::text(object, "clear_category");
  (void)jsonread::text(object, "confidence");  // not kept, but a mistyped one is unreadable
  return s;
}

namespace {

std::string rounded(const std::optional<double>& v) {
  if (!v) return "-";
  return fmt::format("{}", static_cast<long long>(std::round(*v)));
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string titled(const std::optional<std::string>& text) {
  std::string t = trimmed(text.value_or(""));
  if (!t.empty()) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

std::string joined(std::string a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

}  // namespace

std::string HvSkyScore::scoreText() const { return rounded(score); }
std::string HvSkyScore::clearScoreText() const { return rounded(clearScore); }
std::string HvSkyScore::categoryLabel() const { return titled(category); }
std::string HvSkyScore::clearCategoryLabel() const { return titled(clearCategory); }

std::string HvSkyScore::clockWithoutZone() const {
  static GRegex* re = g_regex_new("^\\s*(\\d{1,2}:\\d{2}\\s*[AP]M)", G_REGEX_CASELESS, G_REGEX_MATCH_DEFAULT, nullptr);
  GMatchInfo* info = nullptr;
  std::string out;
  if (g_regex_match(re, eventClock.c_str(), G_REGEX_MATCH_DEFAULT, &info)) {
    gchar* clock = g_match_info_fetch(info, 1);
    out = clock;
    g_free(clock);
  } else {
    out = trimmed(eventClock);
  }
  g_match_info_free(info);
  return out;
}

std::string HvSkyScore::summary() const {
  const std::string colour = joined(score ? scoreText() : "", categoryLabel());
  const std::string clear = joined(clearScore ? clearScoreText() : "", clearCategoryLabel());
  const std::string clock = clockWithoutZone();
  const std::string head = clock.empty() ? label() : label() + " " + clock;
  std::string parts = colour;
  if (!clear.empty()) parts += (parts.empty() ? "" : ", ") + std::string("clear sun ") + clear;
  return parts.empty() ? head : head + ": " + parts;
}

std::string HvSkyScore::headingFor(std::chrono::system_clock::time_point now) const {
  return headingFor(now, HvTimeZone::local());
}

std::string HvSkyScore::headingFor(std::chrono::system_clock::time_point now, const HvTimeZone& zone) const {
  const auto date = parseIso8601(localDate, zone);
  if (localDate.size() != 10 || !date) return label();
  const auto d = zone.civil(*date);
  // Calendar days, not 24-hour spans: the midnights around a clock change are 23 or 25 hours apart.
  const int days = zone.calendarDaysBetween(std::chrono::time_point_cast<tk::TimePoint::duration>(now), *date);
  const bool sunrise = kind == "sunrise";
  if (days == 0) return sunrise ? "Sunrise this morning" : "Sunset tonight";
  if (days == 1) return label() + " tomorrow";
  if (days == -1) return sunrise ? "Sunrise yesterday" : "Sunset last night";
  return fmt::format("{} on {} {}", label(), englishMonth(d.month), d.day);
}

HvSkyPreview HvSkyPreview::parse(const nlohmann::json& object) {
  HvSkyPreview p;
  p.available = jsonread::flag(object, "available").value_or(false);
  (void)jsonread::number(object, "place_id");  // not kept, but a mistyped one is unreadable
  if (auto it = object.find("events"); object.is_object() && it != object.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_object()) p.events.push_back(HvSkyScore::parse(e));
    }
  }
  return p;
}

std::optional<HvSkyPreview> HvSkyPreview::fromJson(const nlohmann::json& object) noexcept {
  try {
    return parse(object);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace hv
