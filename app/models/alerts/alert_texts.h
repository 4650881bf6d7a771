#pragma once
// The words the alert views show for an alert's times, area, office and texts. Pure: the current
// time and the zone and clock style come in as arguments, so the map, the lists and the full
// alert read the same at the same instant.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/models/local_time.h"

namespace hv {

// The zone the texts show times in and the clock setting (24-hour or AM/PM).
struct AlertClock {
  HvTimeZone zone;
  bool clock24 = false;
};

using AlertFact = std::pair<std::string, std::string>;

// The first and last minute around an instant, decided once for every view: a span of "now"
// reads "just now" where " ago" would follow it, and "Ending now" where "Ends in " would lead it.
std::string agoPhrase(const std::string& span);
std::string endsInPhrase(const std::string& span);

// Clock texts: "8:00 PM MT" (short zone) and "8:00 PM MST" (the zone's abbreviation); a zone
// whose abbreviation is not 2 to 5 capital letters shows none.
std::string alertsClockPlain(tk::TimePoint t, const AlertClock& ck);
std::string alertsClock(tk::TimePoint t, const AlertClock& ck);
// Day-relative: the clock today, "tomorrow " + clock, "Sat " + clock within the week, else
// "Jul 28, " + clock.
std::string alertsWhen(tk::TimePoint t, tk::TimePoint now, const AlertClock& ck);
std::string alertsUntilShort(const HvAlert& a, tk::TimePoint now, const AlertClock& ck);
std::string alertsUntil(const HvAlert& a, tk::TimePoint now, const AlertClock& ck);
// "Ends in 2 hr 5 min", "Ended 10 min ago"; none without an end time.
std::optional<std::string> alertsRemaining(const HvAlert& a, tk::TimePoint now);
// "now", "45 min", "2 hr", "2 hr 5 min", "2 days".
std::string alertsSpan(std::chrono::microseconds d);
std::vector<AlertFact> alertsFacts(const HvAlert& a, tk::TimePoint now, const AlertClock& ck);
std::string alertsKicker(const HvAlert& a, tk::TimePoint now);
std::string alertsIssuedBy(const HvAlert& a);
std::string alertsShortArea(const HvAlert& a);
int alertsRank(const HvAlert& a);
std::optional<std::string> alertsWhatsHappening(const HvAlert& a);
std::optional<std::string> alertsInstruction(const HvAlert& a);

// The classic look's short duration: "now", "45m", "1h 30m", "50h" (no unit above hours).
std::string formatSpan(std::chrono::microseconds d);
// "No end time", "Ends in 1h 30m", "Expired 5m ago".
std::string remainingLabel(const HvAlert& a, tk::TimePoint now);

// The facts of the classic product detail: Issued, Ends, Office, then Counties and Watched for
// when present.
std::vector<AlertFact> productMetaRows(const HvAlert& a, tk::TimePoint now,
                                       const std::optional<std::string>& watchedFor);

inline constexpr const char* kDefaultAlertApiHost = "api.weather.gov";
// The alert's record on the public weather-service API: https on the host, "/alerts/" and the
// CAP id escaped as one path element; none unless the CAP id begins with "urn:oid:".
std::optional<std::string> alertRecordUrl(const std::optional<std::string>& capId,
                                          const std::string& host = kDefaultAlertApiHost);

}  // namespace hv
