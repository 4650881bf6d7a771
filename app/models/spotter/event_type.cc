/*
 * Maps event types to their slugs and labels, and reads and words what forecasters said about a
 * report. One table serves both directions of the slug mapping, by index one way and by search the
 * other. Vetting counts are read leniently into HvVetSummary, whose two text methods then depend
 * only on those numbers. Remarks are filtered, given fallbacks and finally ordered by time.
 */
#include "app/models/spotter/event_type.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "app/models/json_read.h"
#include "app/models/local_time.h"
#include "app/models/spotter/record_read.h"

namespace hv {

namespace {

struct EventRow {
  std::string_view slug, label;
};

// Row order must match HvEventType, since the enumerator's value is the index here and
// eventTypeFromSlug casts the index back. A row out of place would give an event another one's
// slug and label.
constexpr std::array<EventRow, 24> kEvents{{
    {"tornado", "Tornado"},
    {"funnel_cloud", "Funnel cloud"},
    {"wall_cloud", "Wall cloud"},
    {"waterspout", "Waterspout"},
    {"hail", "Hail"},
    {"high_wind", "High wind"},
    {"wind_damage", "Wind damage"},
    {"tree_down", "Tree down"},
    {"power_line_down", "Power line down"},
    {"structure_damage", "Structure damage"},
    {"flash_flood", "Flash flood"},
    {"flood", "Flooding"},
    {"debris_flow", "Debris flow"},
    {"heavy_snow", "Heavy snow"},
    {"sleet", "Sleet"},
    {"freezing_rain", "Freezing rain"},
    {"ice_accumulation", "Ice accumulation"},
    {"blizzard_conditions", "Blizzard conditions"},
    {"dense_fog", "Dense fog"},
    {"storm_surge", "Storm surge"},
    {"lightning_damage", "Lightning damage"},
    {"dust_storm", "Dust storm"},
    {"wildfire", "Wildfire"},
    {"other", "Something else"},
}};

using recordread::trimmed;

// A missing, non-numeric, negative or NaN value counts as 0, so the sums in HvVetSummary never mix
// signs.
std::int64_t positiveCount(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  return v > 0 ? jsonread::truncated(v) : 0;
}

}  // namespace

std::string_view eventSlug(HvEventType t) { return kEvents[static_cast<std::size_t>(t)].slug; }
std::string_view eventLabel(HvEventType t) { return kEvents[static_cast<std::size_t>(t)].label; }

// The match is exact, including case, so "Hail" gives none where "hail" is found.
std::optional<HvEventType> eventTypeFromSlug(std::string_view slug) {
  for (std::size_t i = 0; i < kEvents.size(); ++i) {
    if (kEvents[i].slug == slug) return static_cast<HvEventType>(i);
  }
  return std::nullopt;
}

namespace {

std::string forecasters(std::int64_t n) { return n == 1 ? "a forecaster" : std::to_string(n) + " forecasters"; }

}  // namespace

std::optional<std::string> HvVetSummary::headline() const {
  const auto flagged = invalid + narrative;
  // This has to come before the test on flagged, or a report with no verdicts would read "Marked
  // good by 0 forecasters".
  if (isEmpty()) return std::nullopt;
  if (flagged == 0) return "Marked good by " + forecasters(good);
  // The two kinds of flag are added together: 1 invalid and 2 narrative give "Flagged by 3
  // forecasters".
  if (good == 0) return "Flagged by " + forecasters(flagged);
  return "Marked good by " + forecasters(good) + ", flagged by " + std::to_string(flagged);
}

std::vector<std::string> HvVetSummary::explanations() const {
  std::vector<std::string> out;
  if (good > 0) {
    out.push_back("Marked good means a forecaster checked your report against what they could see and it held up.");
  }
  if (invalid > 0) out.push_back("Flagged as not matching what was happening at the time it was filed.");
  if (narrative > 0) {
    out.push_back("Flagged for its wording. A forecaster found language in the remarks that shouldn't be on a public "
                  "report.");
  }
  // Added once after the specific reasons, even when both kinds of flag are present.
  if (invalid + narrative > 0) {
    out.push_back("A flagged report stays off the public map while Halvane staff review it, and staff can overturn a "
                  "flag. Treat it as feedback for your next report.");
  }
  return out;
}

HvVetSummary HvVetSummary::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  return {positiveCount(value, "good"), positiveCount(value, "invalid"), positiveCount(value, "narrative")};
}

// Only a body with text is required. Entries without one are skipped, while a missing id, author
// or time leaves the remark in the list with a default.
std::vector<HvForecasterRemark> HvForecasterRemark::listFromJson(const nlohmann::json& value) {
  std::vector<HvForecasterRemark> out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    if (!e.is_object()) continue;
    auto body = e.find("body");
    if (body == e.end() || !body->is_string()) continue;
    HvForecasterRemark r;
    r.body = trimmed(body->get_ref<const std::string&>());
    if (r.body.empty()) continue;
    auto id = e.find("id");
    if (id != e.end() && id->is_number()) r.id = jsonread::truncated(id->get<double>());
    auto author = e.find("author_label");
    if (author != e.end() && author->is_string()) r.authorLabel = trimmed(author->get_ref<const std::string&>());
    // Checked after the read, so one fallback covers a label that is missing, not a string or
    // empty once trimmed.
    if (r.authorLabel.empty()) r.authorLabel = "A forecaster";
    auto created = e.find("created_at");
    if (created != e.end() && created->is_string()) r.createdAt = parseIso8601(created->get_ref<const std::string&>());
    out.push_back(std::move(r));
  }
  // A remark without a time compares equal to any other, so only timed pairs are ordered; an
  // insertion sort keeps that relation usable where std::sort's strict weak order would not.
  for (std::size_t i = 1; i < out.size(); ++i) {
    // Each remark moves forward past neighbours with a later time: times 3, 1, 2 become 1, 3, 2
    // and then 1, 2, 3. The strict comparison stops at an equal time, so such remarks keep the
    // order of the reply.
    for (std::size_t j = i; j > 0; --j) {
      const auto& a = out[j - 1].createdAt;
      const auto& b = out[j].createdAt;
      if (a && b && *b < *a) {
        std::swap(out[j - 1], out[j]);
      } else {
        break;
      }
    }
  }
  return out;
}

}  // namespace hv
