#pragma once
// The devserver's own small reader of recorded alert documents: text products (VTEC, UGC,
// LAT...LON, headline, segment text, source tag), CAP ATOM entries and alerts GeoJSON. It keeps
// apart from the application's parser so that tests reading the served alerts are not circular.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/clock.h"
#include "tools/devserver/product_common.h"

namespace hv::devserver {

struct LatLon {
  double lat = 0, lon = 0;
};
using Ring = std::vector<LatLon>;  // closed: the last point repeats the first

struct Vtec {
  char klass = 'O';  // O operational, T test, E experimental, X experimental VTEC
  std::string action, office, phenomenon, significance;
  int eventNumber = 0;
  std::optional<tk::TimePoint> begin, end;  // none for the all-zero time
  // "<office>.<phenomenon>.<significance>.<event number>"
  std::string key() const;
};

struct Segment {
  std::string ugc;  // the UGC line(s) as written, without line breaks
  std::vector<Vtec> vtec;
  Ring polygon;          // empty without LAT...LON
  std::string area;      // the segment's place names, else the product's "for..." list
  std::string headline;  // the "...TEXT..." headline, without the dots
  std::string text;      // the segment, from after its VTEC lines up to "$$"
  std::string instruction;
  std::string source;  // "OBSERVED", "RADAR INDICATED" or empty
};

struct TextProduct {
  std::string title;  // e.g. "Tornado Warning", "Severe Weather Statement"
  std::optional<tk::TimePoint> issued;
  std::vector<Segment> segments;
};

// One transmission per product: a file of several (SOH ... ETX framed) gives each.
std::vector<std::string> splitTransmissions(std::string_view raw);
// None when the product has no readable issuance line.
std::optional<TextProduct> readTextProduct(std::string_view raw);

// A CAP entry or GeoJSON alert, times as recorded.
struct CapAlert {
  std::string capId, event, area, headline, description, instruction;
  std::string office;  // the VTEC office, else the sender's from its product identifier; may be empty
  std::string severity, urgency, certainty;
  std::optional<Vtec> vtec;
  std::optional<tk::TimePoint> issued, onset, expires, ends;
  std::vector<Ring> rings;
};

std::vector<CapAlert> readCapAtom(std::string_view xml);
std::vector<CapAlert> readAlertsGeoJson(const nlohmann::json& collection);

// ISO 8601 with "Z" or a numeric offset; none when unreadable.
std::optional<tk::TimePoint> parseIso(std::string_view text);

}  // namespace hv::devserver
