/*
 * Answers tropical and winter weather requests with fixed made-up cases. The constructor does all
 * the work: it registers the GET rows, each behind a bearer check, and the control rows that set
 * three switches, one for each tropical system and one for winter. The handlers read the switches
 * and the clock at each request, so a changed switch shows in the next answer and dates move with
 * the clock. The storms themselves stay where they are, since their positions are constants.
 */
#include "tools/devserver/tropical_winter.h"

#include <cmath>

#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {

// The ids serve both as `storm_id` values and as path segments of the storm pages, so the list and
// the routes must share them.
constexpr const char* kStormId = "AL052025";
constexpr const char* kPacificId = "CP012025";
// The central Pacific system sits west of the 180th meridian and moves east across it.
constexpr double kPacificLat = 21.0, kPacificLon = 176.5;

// The ring runs counter-clockwise, longitude first, and ends on its first corner. It expects west
// to be less than east, so a shape across the date line has to be written out by hand.
nlohmann::json box(double w, double s, double e, double n) {
  return {{"type", "Polygon"}, {"coordinates", {{{w, s}, {e, s}, {e, n}, {w, n}, {w, s}}}}};
}

nlohmann::json collection(nlohmann::json features) {
  return {{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

}  // namespace

TropicalWinter::TropicalWinter(Origin& api, Origin& control, const AccountState& accounts, tk::Clock& clock)
    : accounts_(accounts), clock_(clock) {
  // Every row wants a live bearer token, then answers what the switches say.
  auto route = [this, &api](const std::string& path, std::function<nlohmann::json(const Request&)> answer) {
    // The answer is moved into the handler because it is called long after this constructor has
    // returned. The helper replies with whatever JSON comes back, so rows that can be "not found"
    // are registered directly instead.
    api.on(path, [this, answer = std::move(answer)](const Request& r) {
      if (!onlyGet(r) || !requireBearer(r, accounts_)) return;
      replyJson(r, answer(r));
    });
  };
  // The advisory is issued on the last whole three hours, the storm moving north-west.
  auto advisory = [this] { return std::chrono::floor<std::chrono::hours>(clock_.now()) - std::chrono::hours(1); };
  // Built anew on each call so that `issued_at` follows the clock. The position 24.6, -71.3 is
  // repeated in the place distances and in the tracks below, and has to be changed in all of them
  // together.
  auto storm = [advisory] {
    return nlohmann::json{{"id", kStormId},
                          {"name", "Ivelle"},
                          {"classification", "HU"},
                          {"basin", "AL"},
                          {"advisory_number", "14"},
                          {"issued_at", isoUtc(advisory())},
                          {"lat", 24.6},
                          {"lon", -71.3},
                          {"max_wind_mph", 105},
                          {"gusts_mph", 125},
                          {"min_pressure_mb", 968},
                          {"movement_dir_deg", 305},
                          {"movement_mph", 12},
                          {"headline", "Ivelle strengthening as it moves north-west (made-up test system)"}};
  };
  // The list and the storm's own page both start from this object, which keeps their shared fields
  // equal.
  auto pacific = [advisory] {
    return nlohmann::json{{"id", kPacificId},
                          {"name", "Keoni"},
                          {"classification", "HU"},
                          {"basin", "CP"},
                          {"advisory_number", "9"},
                          {"issued_at", isoUtc(advisory())},
                          {"lat", kPacificLat},
                          {"lon", kPacificLon},
                          {"max_wind_mph", 120},
                          {"gusts_mph", 145},
                          {"min_pressure_mb", 955},
                          {"movement_dir_deg", 80},
                          {"movement_mph", 14},
                          {"headline", "Keoni crossing the date line (made-up test system)"}};
  };
  // The two switches are independent, and with both off the answer is an empty list.
  route("/v1/tropical/storms", [this, storm, pacific](const Request&) {
    nlohmann::json list = nlohmann::json::array();
    if (tropical_) list.push_back(storm());
    if (centralPacific_) list.push_back(pacific());
    return list;
  });
  // Only the Atlantic switch adds an area; the central Pacific one leaves the outlook as it is.
  route("/v1/tropical/outlook", [this, advisory](const Request&) {
    nlohmann::json areas = nlohmann::json::array();
    if (tropical_) {
      areas.push_back({{"basin", "AL"},
                       {"chance_2day_pct", 20},
                       {"chance_7day_pct", 40},
                       {"category", "medium"},
                       {"geometry", box(-45, 10, -38, 15)}});
    }
    return nlohmann::json{{"issued_at", isoUtc(advisory())}, {"areas", areas}};
  });
  // A missing or unreadable coordinate gives an empty list, not an error. Both systems may appear,
  // the Pacific one first.
  route("/v1/tropical/for-place", [this, advisory](const Request& r) {
    nlohmann::json out = nlohmann::json::array();
    auto lat = queryNumber(r, "lat"), lon = queryNumber(r, "lon");
    if (!lat || !lon) return out;
    if (centralPacific_) {
      // All figures follow from the distance to the storm's fixed position, not from its track or
      // cone polygon. A place 1000 miles away gets a closest approach of 500 miles and lies
      // outside the cone, whose limit here is 700.
      const double miles = distanceKm(*lat, *lon, kPacificLat, kPacificLon) / 1.609344;
      if (miles < 2500) {
        out.push_back({{"storm_id", kPacificId},
                       {"name", "Keoni"},
                       {"closest_approach_mi", std::round(miles * 0.5)},
                       {"closest_approach_at", isoUtc(advisory() + std::chrono::hours(48))},
                       {"ts_wind_prob_pct", 35},
                       {"hurricane_wind_prob_pct", 8},
                       {"earliest_ts_wind_at", isoUtc(advisory() + std::chrono::hours(40))},
                       {"in_watch_or_warning", false},
                       {"in_cone", miles < 700}});
      }
    }
    // Returns what has been gathered so far, so a Pacific entry survives when the Atlantic storm
    // is off.
    if (!tropical_) return out;
    const double miles = distanceKm(*lat, *lon, 24.6, -71.3) / 1.609344;
    // Nearer places get stronger figures in steps. At 250 miles the closest approach is 150, the
    // tropical storm wind chance 60 % and the hurricane wind chance 2 %, inside both the warning
    // and the cone.
    if (miles > 1200) return out;
    out.push_back({{"storm_id", kStormId},
                   {"name", "Ivelle"},
                   {"closest_approach_mi", std::round(miles * 0.6)},
                   {"closest_approach_at", isoUtc(advisory() + std::chrono::hours(36))},
                   {"ts_wind_prob_pct", miles < 400 ? 60 : 10},
                   {"hurricane_wind_prob_pct", miles < 200 ? 25 : 2},
                   {"earliest_ts_wind_at", isoUtc(advisory() + std::chrono::hours(30))},
                   {"in_watch_or_warning", miles < 300},
                   {"in_cone", miles < 500}});
    return out;
  });
  // The storm's own pages exist only while it is active.
  for (const char* suffix : {"", "/models"}) {
    const std::string path = std::string("/v1/tropical/storms/") + kStormId + suffix;
    // An empty suffix is the storm page itself. The flag is captured by value, since the handler
    // outlives the loop.
    const bool models = *suffix != 0;
    api.on(path, [this, storm, advisory, models](const Request& r) {
      if (!onlyGet(r) || !requireBearer(r, accounts_)) return;
      // The token is checked first, so a request without one is turned away the same whether or
      // not the storm is active.
      if (!tropical_) {
        reply(r.msg, 404, R"({"detail":"Not Found"})");
        return;
      }
      const auto at = advisory();
      if (models) {
        nlohmann::json list = nlohmann::json::array();
        // The three tracks leave the same point and fan out. After 120 hours the first is at 33.0,
        // -82.1 and the last at 35.4, -78.5, the last turning more to the north.
        for (int m = 0; m < 3; ++m) {
          nlohmann::json points = nlohmann::json::array();
          for (int tau = 0; tau <= 120; tau += 12) {
            points.push_back({{"lat", 24.6 + tau * (0.07 + 0.01 * m)}, {"lon", -71.3 - tau * (0.09 - 0.015 * m)}, {"tau", tau}});
          }
          const char* ids[] = {"AVNO", "HWRF", "OFCL"};
          list.push_back({{"id", ids[m]}, {"label", ids[m]}, {"points", points}});
        }
        // Rounds down to 00, 06, 12 or 18 UTC. The hours since the epoch can be used directly
        // because the epoch began at midnight and a day divides evenly by six: 13:00 leaves 1 and
        // gives 12:00.
        replyJson(r, {{"cycle", isoUtc(std::chrono::floor<std::chrono::hours>(at) -
                                       std::chrono::hours(std::chrono::floor<std::chrono::hours>(at).time_since_epoch().count() % 6))},
                      {"models", list}});
        return;
      }
      nlohmann::json s = storm();
      nlohmann::json forecast = nlohmann::json::array(), past = nlohmann::json::array();
      // The wind rises by half a mile per hour each hour until hour 48 and then falls at the same
      // rate: 105 at the start, 123 at hour 36, 129 at 48 and 93 at 120. Both branches must meet
      // at 24 there to avoid a jump.
      for (int h = 0; h <= 120; h += 12) {
        forecast.push_back({{"lat", 24.6 + h * 0.08}, {"lon", -71.3 - h * 0.08}, {"valid_at", isoUtc(at + std::chrono::hours(h))},
                            {"max_wind_mph", 105 + (h < 48 ? h / 2 : 24 - (h - 48) / 2)}});
      }
      // Runs oldest first and stops at 12 hours ago, as the forecast already begins with the
      // present position.
      for (int h = 72; h > 0; h -= 12) {
        past.push_back({{"lat", 24.6 - h * 0.08}, {"lon", -71.3 + h * 0.1}, {"valid_at", isoUtc(at - std::chrono::hours(h))}});
      }
      s["forecast_track"] = forecast;
      s["past_track"] = past;
      s["cone"] = box(-80, 24, -70, 34);
      // An empty plain list here, where the Pacific page sends a feature collection, so readers of
      // this field meet both shapes.
      s["watches_warnings"] = nlohmann::json::array();
      s["links"] = nlohmann::json::array();
      replyJson(r, s);
    });
  }

  // The same pair of pages for the Pacific system, governed by its own switch.
  for (const char* suffix : {"", "/models"}) {
    const std::string path = std::string("/v1/tropical/storms/") + kPacificId + suffix;
    const bool models = *suffix != 0;
    api.on(path, [this, pacific, advisory, models](const Request& r) {
      if (!onlyGet(r) || !requireBearer(r, accounts_)) return;
      if (!centralPacific_) {
        reply(r.msg, 404, R"({"detail":"Not Found"})");
        return;
      }
      const auto at = advisory();
      // Longitudes run past 180 east as the track crosses the date line; the reader folds them.
      auto wrap = [](double lon) { return lon > 180 ? lon - 360 : lon; };
      if (models) {
        nlohmann::json list = nlohmann::json::array();
        // Two ids differ only in letter case yet carry different tracks, so they remain two models
        // only for a reader that compares ids exactly. The bend alters latitude alone: after 120
        // hours they stand at 27.72 and 26.28, either side of the consensus at 27.0.
        const std::pair<const char*, double> tracks[] = {{"consensus", 0.0}, {"gfs", 0.6}, {"GFS", -0.6}};
        for (const auto& [id, bend] : tracks) {
          nlohmann::json points = nlohmann::json::array();
          for (int tau = 0; tau <= 120; tau += 12) {
            points.push_back({{"lat", kPacificLat + tau * (0.05 + bend * 0.01)}, {"lon", wrap(kPacificLon + tau * 0.11)}, {"tau", tau}});
          }
          list.push_back({{"id", id}, {"label", id}, {"points", points}});
        }
        replyJson(r, {{"cycle", isoUtc(std::chrono::floor<std::chrono::hours>(at))}, {"models", list}});
        return;
      }
      nlohmann::json s = pacific();
      nlohmann::json forecast = nlohmann::json::array(), past = nlohmann::json::array();
      // The crossing falls between hours 24 and 36: 176.5 + 2.64 = 179.14 is sent as it is, while
      // 176.5 + 3.96 = 180.46 becomes -179.54. The wind drops from 120 to 80 mph over the five
      // days.
      for (int h = 0; h <= 120; h += 12) {
        forecast.push_back({{"lat", kPacificLat + h * 0.05}, {"lon", wrap(kPacificLon + h * 0.11)},
                            {"valid_at", isoUtc(at + std::chrono::hours(h))}, {"max_wind_mph", 120 - h / 3},
                            {"classification", h < 96 ? "HU" : "TS"}});
      }
      // These positions lie west of the storm, from 171.7 to 175.3 east, and so need no folding.
      // The wind climbs from 60 mph at 48 hours ago to 96 at 12 hours ago.
      for (int h = 48; h > 0; h -= 12) {
        past.push_back({{"lat", kPacificLat - h * 0.04}, {"lon", kPacificLon - h * 0.1}, {"valid_at", isoUtc(at - std::chrono::hours(h))},
                        {"max_wind_mph", 60 + (48 - h)}});
      }
      s["forecast_track"] = forecast;
      s["past_track"] = past;
      // The cone straddles the date line, written with longitudes on both sides of it.
      s["cone"] = {{"type", "Polygon"},
                   {"coordinates", {{{175.0, 19.0}, {-168.0, 23.0}, {-166.0, 30.0}, {178.0, 24.0}, {175.0, 19.0}}}}};
      // Without a label the property is left out altogether, while `properties` is still an
      // object. The last shape below is such a case.
      auto feature = [](nlohmann::json geometry, std::optional<std::string> label) {
        nlohmann::json f{{"type", "Feature"}, {"geometry", std::move(geometry)}, {"properties", nlohmann::json::object()}};
        if (label) f["properties"]["label"] = *label;
        return f;
      };
      s["watches_warnings"] = collection(nlohmann::json::array(
          {feature({{"type", "LineString"}, {"coordinates", {{-178.5, 24.0}, {-177.0, 25.2}}}}, "Hurricane Warning"),
           feature({{"type", "LineString"}, {"coordinates", {{-177.0, 25.2}, {-175.5, 26.0}}}}, "Tropical Storm Watch"),
           feature(box(-179.8, 22.0, -179.0, 22.6), std::nullopt)}));
      // A plain http link as older products give them, and one in no web scheme.
      s["links"] = nlohmann::json::array({{{"label", "Public advisory"}, {"url", "https://www.nhc.noaa.gov/text/MIATCPCP1.shtml"}},
                                          {{"label", "Forecast discussion"}, {"url", "http://www.nhc.noaa.gov/text/HFOTCDCP1.shtml"}},
                                          {{"label", "Forecast discussion archive"}, {"url", "ftp://ftp.nhc.noaa.gov/atcf/"}}});
      replyJson(r, s);
    });
  }

  // Day 1 is the present date in UTC, and the first ten characters of the ISO time are its date
  // part.
  auto today = [this](int day) {
    const auto d = std::chrono::floor<std::chrono::days>(clock_.now()) + std::chrono::days(day - 1);
    return isoUtc(d).substr(0, 10);
  };
  route("/v1/winter/at", [this, today](const Request&) {
    nlohmann::json wssi = nlohmann::json::array(), odds = nlohmann::json::array(), later = nlohmann::json::array();
    // The storm case: a major day 2, a day 3 whose overall index is "none" and whose ice
    // component is missing, and two odds on day 1 (70 % of 4 in, 40 % of 8 in).
    for (int day = 1; day <= 3; ++day) {
      // With the switch off all three days read "none", keep both components and have odds of 0.
      // In the storm case the 4 inch odds fall by 20 a day: 70, 50, 30.
      const std::string cat = winter_ ? (day == 2 ? "major" : day == 3 ? "none" : "moderate") : "none";
      nlohmann::json components{{"snow_amount", cat}};
      if (!winter_ || day != 3) components["ice_accumulation"] = winter_ ? "minor" : "none";
      wssi.push_back({{"day", day}, {"valid_date", today(day)}, {"overall", cat}, {"components", components}});
      odds.push_back({{"label", "4 in of snow"},
                      {"kind", "snow"},
                      {"threshold_in", 4},
                      {"valid_date", today(day)},
                      {"day", day},
                      {"pct", winter_ ? 70 - (day - 1) * 20 : 0}});
    }
    if (winter_) {
      // Added after the loop, so the list is not in day order: this day 1 entry follows the one
      // for day 3.
      odds.push_back({{"label", "8 in of snow"}, {"kind", "snow"}, {"threshold_in", 8}, {"valid_date", today(1)}, {"day", 1}, {"pct", 40}});
    }
    if (winter_) later.push_back({{"hazard", "heavy_snow"}, {"category", "moderate"}, {"start_date", today(4)}, {"end_date", today(5)}});
    // Each source is the time of its own data, as the hourly run stamps it.
    const std::string run = isoUtc(std::chrono::floor<std::chrono::hours>(clock_.now()));
    return nlohmann::json{{"issued_at", run},
                          {"sources", {{"wssi", run}, {"pwpf", run}, {"hazards", run}}},
                          {"wssi", wssi},
                          {"odds", odds},
                          {"days3to7", later},
                          {"headline", winter_ ? "Heavy snow likely tomorrow (made-up test case)" : ""}};
  });
  // Shared by the three map layers, which differ only in the property they carry. With the switch
  // off the answer is still a valid collection, just without features.
  auto area = [this](const char* key, nlohmann::json value) {
    nlohmann::json features = nlohmann::json::array();
    if (winter_) features.push_back({{"type", "Feature"}, {"geometry", box(-95, 40, -86, 44)}, {"properties", {{key, value}, {"label", "Upper Midwest"}}}});
    return collection(features);
  };
  route("/v1/winter/wssi", [area](const Request&) { return area("category", "moderate"); });
  route("/v1/winter/odds", [area](const Request&) { return area("pct", 60); });
  route("/v1/winter/hazards", [area](const Request&) { return area("hazard", "heavy_snow"); });

  // Only "0" and "1" are accepted; other values return false before the switch is touched.
  controlPost(control, "/tropical/active", [this](const std::string& v) {
    if (v != "0" && v != "1") return false;
    tropical_ = v == "1";
    return true;
  });
  controlPost(control, "/tropical/central-pacific", [this](const std::string& v) {
    if (v != "0" && v != "1") return false;
    centralPacific_ = v == "1";
    return true;
  });
  // Takes words where the tropical rows take digits. One switch drives the place answer and the
  // three map layers, so they change together.
  controlPost(control, "/winter/case", [this](const std::string& v) {
    if (v != "none" && v != "storm") return false;
    winter_ = v == "storm";
    return true;
  });
}

}  // namespace hv::devserver
