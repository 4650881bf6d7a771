#pragma once
// Convective outlooks and local storm reports, read from the recorded products of data/spc by
// the devserver's own small readers and served with their times brought to now.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

struct LsrReport {
  int id = 0;
  tk::TimePoint recorded;  // UTC, as the product gives it
  std::string event, category, office, city, county, state, source, magnitudeUnit, method, remarks;
  double lat = 0, lon = 0;
  std::optional<double> magnitude;
  bool trace = false;
  int product = 0;  // which product it came from: each is shifted on its own
};

// The reports of one LSR product text, in product order; ids from `firstId` up.
std::vector<LsrReport> readLsrProduct(const std::string& text, int firstId, int product);

struct OutlookProduct {
  std::string product, hazard, label;
  int day = 1;
  tk::TimePoint issued, validFrom, validTo;  // as recorded
  nlohmann::json features = nlohmann::json::array();
};

// The areas of one section ("CATEGORICAL", "TORNADO", "HAIL", "WIND") of a points product; none
// when the text is not a points product.
std::optional<OutlookProduct> readPointsProduct(const std::string& text, const std::string& section);
std::optional<OutlookProduct> readOutlookGeoJson(const std::string& text);

// The records as the devserver serves them: a report of /lsr/reports, and a product's summary and
// GeoJSON with its times moved by `shift` (`now` decides whether it has expired).
nlohmann::json lsrRecordJson(const LsrReport& report);
nlohmann::json outlookSummaryJson(const OutlookProduct& p, tk::Duration shift, tk::TimePoint now);
nlohmann::json outlookProductJson(const OutlookProduct& p, tk::Duration shift, tk::TimePoint now);

class WeatherProducts {
 public:
  // Reads data/spc of `dataDir`; a missing file leaves its products out.
  WeatherProducts(Origin& api, tk::Clock& clock, const std::string& dataDir);

  // Reports with their times shifted to now (each product's newest 10 min old).
  std::vector<LsrReport> reportsNow() const;
  const std::vector<LsrReport>& recordedReports() const { return reports_; }
  const std::vector<OutlookProduct>& outlooks() const { return outlooks_; }

 private:
  nlohmann::json summary(const OutlookProduct& p) const;
  // Whole days that bring a recorded issue time to its latest occurrence before now.
  tk::Duration dayShift(const OutlookProduct& p) const;
  void catalog(const Request& r);
  void product(const Request& r, const OutlookProduct& p);
  void lsr(const Request& r);

  tk::Clock& clock_;
  std::vector<LsrReport> reports_;
  std::vector<OutlookProduct> outlooks_;
};

}  // namespace hv::devserver
