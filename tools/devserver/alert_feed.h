#pragma once
// The alert rows of the backend API, built from the recorded products of the data folder's
// alerts/ and replayed on the devserver's clock: each event's products keep their recorded
// spacing, the first issued a few minutes before the start, so warnings are in force at once and
// their statements arrive later as they did.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"
#include "tools/devserver/product_common.h"
#include "tools/devserver/product_reader.h"

namespace hv::devserver {

// What one product says about one alert, times as recorded.
struct AlertContent {
  std::string event, area, office, vtecKey, capId, phenomena, significance;
  std::string severity, urgency, certainty, headline, description, instruction;
  std::optional<tk::TimePoint> onset, expires, ends;
  std::vector<Ring> rings;
};

struct Alert {
  std::int64_t id = 0;
  std::size_t timeline = 0;
  nlohmann::ordered_json properties;
  std::vector<Ring> rings;
  std::optional<LatLon> anchor;  // matched near this point when there is no polygon
  std::optional<tk::TimePoint> endedAt;
  tk::TimePoint issuedAt;

  nlohmann::json geometry() const;
  nlohmann::json feature() const;
  std::optional<Box> box() const;
  bool covers(LatLon p) const;
};

enum class FocusMode { radar, warning, none };

class AlertFeed {
 public:
  // `scenario`: the Omaha tornado warning's timeline starts 60 s after now instead.
  AlertFeed(Origin& api, tk::Clock& clock, const std::string& dataDir, bool scenario = false);

  // The test interface. `key` is a vtec_key or a cap_id of the data.
  // Its event's first product now, as a new alert; the alert's id.
  std::optional<std::int64_t> issue(const std::string& key);
  // Its event's next product now; false when the alert is not in force or has no next update.
  bool update(const std::string& key);
  // Ends the alert in force now (expiry also sets its expiry time to now).
  bool cancel(const std::string& key);
  bool expire(const std::string& key);
  // A product handed over, applied now; the ids of the alerts it made or changed (none for a
  // test product).
  std::vector<std::int64_t> apply(std::string_view productText);
  void setFocus(FocusMode mode) { focus_ = mode; }

  // Every alert kept (in force, or ended within a day), after catching up with the clock.
  const std::map<std::int64_t, Alert>& alerts();
  const Alert* find(std::int64_t id);
  // Registers the control rows on the control origin.
  void controlRoutes(Origin& control);

  // Made up: an alert whose texts carry markup and entities, issued only on request (issue() with
  // this key), so clients can show that alert texts stay plain text.
  static constexpr const char* kHostileKey = "urn:oid:2.49.0.1.840.0.devserver.hostile";
  struct HostileTexts {
    static constexpr const char* event = "Severe Thunderstorm Warning <b>NOW</b> &amp; <a href=\"https://example.invalid/x\">more</a>";
    static constexpr const char* area = "Pottawattamie, IA <b>&amp;</b> <a href='javascript:void(0)'>Mills, IA</a>";
    static constexpr const char* headline = "<b>Take cover</b> &amp; read <a href=\"https://example.invalid/\">this</a>";
    static constexpr const char* text = "HAZARD...<b>60 mph</b> wind gusts &amp; <a href=\"https://example.invalid/\">quarter</a> size hail.";
  };

  // Made up: the cap_id of an alert from a text product is this prefix and its vtec_key.
  static constexpr const char* kTextCapPrefix = "urn:oid:2.49.0.1.840.0.devserver.";

  // Made up: alerts without a polygon match within this distance of their office's point.
  static constexpr double kAnchorRadiusKm = 100;

 private:
  enum class StepKind { update, cancel, expire };
  struct Step {
    tk::TimePoint at;  // as recorded
    StepKind kind = StepKind::update;
    AlertContent content;
  };
  struct Timeline {
    std::string key;
    std::vector<Step> steps;
    tk::Duration shift{0};
    std::size_t next = 0;
    std::optional<std::int64_t> current;  // the alert in force
    bool replays = true;
  };

  void load(const std::string& dataDir);
  void addHostile();
  void addProduct(std::string_view raw);
  void addCap(const CapAlert& cap);
  Timeline& timelineFor(const std::string& key);
  std::optional<std::size_t> timelineOf(const std::string& key) const;
  // Applies every step due by now, in time order.
  void advance();
  void fire(std::size_t t, const Step& step, tk::TimePoint at, tk::Duration shift);
  void endAlert(std::size_t t, tk::TimePoint at, bool expiry);
  Alert* activeOf(std::size_t t);

  void answerAt(const Request& r);
  void answerInBounds(const Request& r, bool ended);
  void answerOne(const Request& r);
  void answerSummary(const Request& r);
  void answerFocus(const Request& r);

  tk::Clock& clock_;
  std::vector<Timeline> timelines_;
  std::map<std::int64_t, Alert> alerts_;
  std::int64_t nextId_ = 1;
  FocusMode focus_ = FocusMode::radar;
};

}  // namespace hv::devserver
