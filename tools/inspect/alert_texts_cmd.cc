// inspect alert-texts FILE [--now ISO] [--tz ZONE]: how each alert of a text product, a CAP ATOM
// index or an API answer reads in the alert views, as JSON.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/models/alerts/alert_tone.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/warning_text/cap_product.h"
#include "tools/inspect/alert_records.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

using nlohmann::ordered_json;

// An absent value becomes JSON null, so the key is present in the output either way.
ordered_json textOrNull(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); }

// Builds one alert's record. The caller passes the same `now` and clock for every alert, so the
// relative texts of one run agree with each other.
ordered_json describe(const HvAlert& a, tk::TimePoint now, const AlertClock& ck) {
  ordered_json facts = ordered_json::array();
  for (const auto& [label, value] : alertsFacts(a, now, ck)) facts.push_back({{"label", label}, {"value", value}});
  ordered_json out;
  out["id"] = a.id;
  out["event"] = a.event;
  // The tone's numeric value picks the word, so this list must stay in the order of the enum
  // alertToneOf returns.
  out["tone"] = std::string(std::array{"tornado", "warning", "watch", "quiet"}[int(alertToneOf(a))]);
  out["glyph"] = std::string(glyphName(alertsGlyph(a)));
  out["kicker"] = alertsKicker(a, now);
  out["facts"] = facts;
  out["until_short"] = alertsUntilShort(a, now, ck);
  out["until"] = alertsUntil(a, now, ck);
  out["end_plain"] = a.end() ? ordered_json(alertsClockPlain(*a.end(), ck)) : ordered_json();
  out["remaining"] = textOrNull(alertsRemaining(a, now));
  out["short_area"] = alertsShortArea(a);
  out["threat_tag"] = textOrNull(a.product().threatTag());
  out["record"] = textOrNull(alertRecordUrl(a.capId));
  return out;
}

// Returns 2 for wrong arguments, an unreadable time or an unknown zone, 1 when the file cannot be
// opened, and 0 otherwise, even if the document held no alerts.
int runAlertTexts(const std::vector<std::string>& args) {
  std::optional<std::string> file, nowText, zoneText;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A flag needs a value after it: a trailing "--now" fails here, is refused as a file name
    // because of its dashes, and ends in the usage text.
    if (args[i] == "--now" && i + 1 < args.size()) {
      nowText = args[++i];
    } else if (args[i] == "--tz" && i + 1 < args.size()) {
      zoneText = args[++i];
    } else if (!file && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      // Dropping a file already taken makes the check after the loop report wrong usage, as with a
      // second file name or an unknown flag.
      file.reset();
      break;
    }
  }
  if (!file) {
    std::fprintf(stderr, "usage: inspect alert-texts FILE [--now ISO] [--tz ZONE]\n");
    return 2;
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file->c_str());
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  tk::TimePoint now = listClock();
  if (nowText) {
    // UTC is passed here whatever --tz says; that zone only goes into the clock the texts are
    // written with.
    const auto t = parseIso8601(*nowText, HvTimeZone::utc());
    if (!t) {
      std::fprintf(stderr, "not a time: %s\n", nowText->c_str());
      return 2;
    }
    now = *t;
  }
  // The machine's local zone applies unless --tz replaces it, so output meant for comparison
  // between machines should name a zone.
  AlertClock ck{HvTimeZone::local(), false};
  if (zoneText) {
    const auto z = HvTimeZone::named(*zoneText);
    if (!z) {
      std::fprintf(stderr, "unknown zone: %s\n", zoneText->c_str());
      return 2;
    }
    ck.zone = *z;
  }
  ordered_json alerts = ordered_json::array();
  // The document's first non-blank character picks its reader, and ids count up from 1 within the
  // file.
  for (const auto& a : alertsOfDocument(buffer.str())) alerts.push_back(describe(a, now, ck));
  std::cout << ordered_json{{"file", *file}, {"now", formatIso8601Utc(now)}, {"alerts", alerts}}.dump(2) << "\n";
  return 0;
}

// Constructing this object adds the command to the list during static initialisation.
const Registration kAlertTextsCommand{{"alert-texts", "FILE [--now ISO] [--tz ZONE]", runAlertTexts}};

}  // namespace
}  // namespace hv::inspect
