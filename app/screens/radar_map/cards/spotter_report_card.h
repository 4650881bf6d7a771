#pragma once
// One report filed by a storm spotter: what was seen, by whom, how far from the spotter, how old,
// how far it is trusted and what forecasters said; the refreshed look links to the public report
// page and the spotter's profile. Both looks.
#include <functional>
#include <optional>
#include <string>

#include "app/models/spotter/map_spotter.h"
#include "app/screens/radar_map/cards/themed_card.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// "Marked good by 2 forecasters, flagged by 1"; none when nobody vetted the report.
std::optional<std::string> vetHeadline(const HvVetSummary& v);
// The public site's page for a report or a spotter, the outside text as one encoded segment.
std::string spotterReportUrl(const std::string& ref);
std::string spotterProfileUrl(const std::string& handle);
// Opens an https address on the public site (never through a shell); anything else is refused.
bool openOnPublicSite(const std::string& url);

class SpotterReportCard : public ThemedCard {
 public:
  SpotterReportCard(HvSpotterReport report, std::function<void()> close, std::optional<double> width = std::nullopt,
                    tk::Clock& clock = tk::Clock::system(), bool metric = false);

  static std::string headline(const HvSpotterReport& r);
  static std::string handleLine(const HvSpotterReport& r);
  static std::optional<std::string> rangeLine(const HvSpotterReport& r, bool metric);
  static std::string reportUrl(const std::string& ref) { return spotterReportUrl(ref); }
  static bool flagged(const HvSpotterReport& r) { return r.vetSummary.invalid + r.vetSummary.narrative > 0; }

 protected:
  Gtk::Widget* build(const RefreshPalette* refreshed) override;

 private:
  HvSpotterReport report_;
  std::function<void()> close_;
  std::optional<double> width_;
  tk::Clock& clock_;
  bool metric_;
};

}  // namespace hv
