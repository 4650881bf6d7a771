/*
 * Works out course and speed for a fix from two sources: the values the platform gave, and the
 * track from the previously stored fix. HvMotionTracker::next() reads that stored sample, lets
 * deriveMotion() choose between the sources, and then stores the new fix with its motion for the
 * next call. Samples that come too close together are answered without replacing the stored one.
 */
#include "app/data/beacon/motion_tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/models/local_time.h"

namespace hv {

namespace {

// Both sources must fall within these limits, about 6.5 to 324 km/h.
constexpr double kMinSpeedMps = 1.8;
constexpr double kMaxSpeedMps = 90;
constexpr auto kTrackMin = std::chrono::seconds(10);
constexpr auto kTrackMax = std::chrono::seconds(1200);
constexpr auto kTrackPreferredUpTo = std::chrono::seconds(300);
// Stands in for the accuracy of a fix that carries none.
constexpr double kUnknownAccuracyM = 50;
constexpr double kNoiseFloorM = 50;

// Both ends are included. NaN fails the comparisons and is refused.
bool plausibleSpeed(double mps) { return mps >= kMinSpeedMps && mps <= kMaxSpeedMps; }

// Needs heading and speed together, with the heading in [0, 360): 0 is north and 360 is refused.
std::optional<HvMotion> platformMotion(const HvFix& fix, std::optional<double> heading, std::optional<double> speed) {
  if (!heading || !speed || !std::isfinite(*heading) || *heading < 0 || *heading >= 360 || !plausibleSpeed(*speed)) {
    return std::nullopt;
  }
  return HvMotion{*heading, *speed, fix.at, HvMotionSource::platform};
}

std::optional<HvMotion> trackMotion(const HvFix& previous, const HvFix& fix) {
  const auto dt = std::chrono::duration_cast<std::chrono::milliseconds>(fix.at - previous.at);
  // A fix older than the previous one gives a negative dt and is refused here as well.
  if (dt < kTrackMin || dt > kTrackMax) return std::nullopt;
  const auto metres = vincentyMetres(previous.point, fix.point);
  if (!metres) return std::nullopt;
  const double a = previous.accuracyM.value_or(kUnknownAccuracyM);
  const double b = fix.accuracyM.value_or(kUnknownAccuracyM);
  // The distance must exceed what position error alone could produce. Accuracies of 20 and 15 m
  // give 2 * 25 = 50 m; two unknown ones give about 141 m. A move of 600 m in 60 s then passes as
  // 10 m/s.
  const double floor = std::max(kNoiseFloorM, 2 * std::sqrt(a * a + b * b));
  if (*metres < floor) return std::nullopt;
  const double speed = *metres / (static_cast<double>(dt.count()) / 1000.0);
  if (!plausibleSpeed(speed)) return std::nullopt;
  // fmod turns a bearing of 360 into 0, keeping the course in the range used for headings.
  return HvMotion{std::fmod(bearingBetween(previous.point, fix.point), 360.0), speed, fix.at, HvMotionSource::track};
}

}  // namespace

// The track wins when the samples are up to 300 s apart. Beyond that a valid platform motion wins,
// and the track, possible up to 1200 s, serves only when there is none.
std::optional<HvMotion> deriveMotion(const std::optional<HvFix>& previous, const HvFix& fix,
                                     std::optional<double> heading, std::optional<double> speed) {
  auto platform = platformMotion(fix, heading, speed);
  if (!previous) return platform;
  auto track = trackMotion(*previous, fix);
  if (!track) return platform;
  if (platform && fix.at - previous->at > kTrackPreferredUpTo) return platform;
  return track;
}

std::optional<HvMotion> HvMotionTracker::next(const HvFix& fix, std::optional<double> heading,
                                              std::optional<double> speed) {
  const auto stored = read();
  // The same fix delivered again gets its earlier answer; compared with itself it would have no
  // track.
  if (stored && stored->fix.at == fix.at) return stored->motion;
  // The stored sample stays, so the baseline can grow: with fixes at 0, 4, 8 and 12 s, those at 4
  // and 8 use platform values alone and the one at 12 is measured from 0. A fix older than the
  // stored one also ends here.
  if (stored && fix.at - stored->fix.at < kTrackMin) return deriveMotion(std::nullopt, fix, heading, speed);
  auto motion = deriveMotion(stored ? std::optional<HvFix>(stored->fix) : std::nullopt, fix, heading, speed);
  nlohmann::ordered_json doc;
  doc["lat"] = fix.point.latitude;
  doc["lon"] = fix.point.longitude;
  if (fix.accuracyM) doc["accuracy_m"] = *fix.accuracyM;
  doc["at"] = formatIso8601Utc(fix.at);
  if (motion) doc["motion"] = motion->toStoredJson();
  // Stored even without a motion, since the next track needs the position and time.
  prefs_.setString(kStoreKey, doc.dump());
  return motion;
}

// Unreadable text or a missing or mistyped required field counts as no sample, so next() starts
// anew.
std::optional<HvMotionTracker::Stored> HvMotionTracker::read() const {
  const auto text = prefs_.getString(kStoreKey);
  if (!text) return std::nullopt;
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto at = doc.find("at");
  const auto lat = doc.find("lat");
  const auto lon = doc.find("lon");
  if (at == doc.end() || !at->is_string() || lat == doc.end() || !lat->is_number() || lon == doc.end() ||
      !lon->is_number()) {
    return std::nullopt;
  }
  const auto when = parseIso8601(at->get_ref<const std::string&>());
  if (!when) return std::nullopt;
  Stored out{HvFix{HvLatLng{lat->get<double>(), lon->get<double>()}, std::nullopt, *when}, std::nullopt};
  if (auto acc = doc.find("accuracy_m"); acc != doc.end() && acc->is_number()) out.fix.accuracyM = acc->get<double>();
  // The motion is optional: a damaged one is dropped and the fix is still used.
  if (auto m = doc.find("motion"); m != doc.end() && m->is_object()) {
    auto course = m->find("course_deg");
    auto speed = m->find("speed_mps");
    auto fixed = m->find("fixed_at");
    if (course != m->end() && course->is_number() && speed != m->end() && speed->is_number() && fixed != m->end() &&
        fixed->is_string()) {
      if (auto fixedAt = parseIso8601(fixed->get_ref<const std::string&>())) {
        auto source = HvMotionSource::track;
        if (auto s = m->find("source"); s != m->end() && s->is_string()) {
          source = enumByName<HvMotionSource>(s->get_ref<const std::string&>()).value_or(HvMotionSource::track);
        }
        out.motion = HvMotion{course->get<double>(), speed->get<double>(), *fixedAt, source};
      }
    }
  }
  return out;
}

}  // namespace hv
