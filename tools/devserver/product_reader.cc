/*
 * Turns recorded weather alert documents into plain structures by separate routes for text
 * products, CAP ATOM feeds and GeoJSON collections. A text product is cut into lines and then into
 * segments at its UGC blocks, and segmentOf scans one segment several times for different fields.
 * The two CAP readers share parseIso for times, and all three routes use vtecOf for event codes.
 * Nothing is kept between calls apart from compiled patterns. A document or entry without a
 * readable issue time gives no result, while most other missing fields are left empty.
 */
#include "tools/devserver/product_reader.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>

#include "toolkit/runtime/number_text.h"

namespace hv::devserver {

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Carriage returns and the frame's control characters are dropped and trailing spaces cut, so that
// later code can compare whole lines such as "&&" and find blank ones with empty(). A last line
// without a newline is kept when it has characters.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else if (c != '\r' && c != '\x01' && c != '\x03') {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  for (auto& l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < lines.size(); ++i) {
    out += lines[i];
    out += '\n';
  }
  return trim(out);
}

// "yymmddThhmmZ"; none for the all-zero time that stands for "already in effect" or "until further
// notice".
std::optional<tk::TimePoint> vtecTime(const std::string& s) {
  if (s == "000000T0000Z") return std::nullopt;
  // The pattern has already matched these columns as digits, so stoi does not throw.
  // "240521T2115Z" reads as 24, 05, 21 and then, past the T, 21 and 15.
  int y = std::stoi(s.substr(0, 2)), mo = std::stoi(s.substr(2, 2)), d = std::stoi(s.substr(4, 2));
  int h = std::stoi(s.substr(7, 2)), mi = std::stoi(s.substr(9, 2));
  return utcTime(2000 + y, mo, d, h, mi, 0);
}

// Compiled once, on first use. vtecOf reads the groups by number, 1 for the class letter to 8 for
// the end time, so a new group in between would shift its fields.
const std::regex& vtecPattern() {
  static const std::regex re(
      R"(/([OTEX])\.([A-Z]{3})\.([A-Z]{4})\.([A-Z]{2})\.([A-Z])\.([0-9]{4})\.([0-9]{6}T[0-9]{4}Z)-([0-9]{6}T[0-9]{4}Z)/)");
  return re;
}

std::optional<Vtec> vtecOf(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, vtecPattern())) return std::nullopt;
  Vtec v;
  v.klass = m[1].str()[0];
  v.action = m[2];
  v.office = m[3];
  v.phenomenon = m[4];
  v.significance = m[5];
  v.eventNumber = std::stoi(m[6]);
  v.begin = vtecTime(m[7]);
  v.end = vtecTime(m[8]);
  return v;
}

std::optional<tk::TimePoint> issuanceOf(const std::string& line) {
  auto issued = readIssuanceLine(line);
  return issued ? std::optional<tk::TimePoint>(issued->at) : std::nullopt;
}

bool isUgcStart(const std::string& line) {
  static const std::regex re(R"(^[A-Z]{2}[CZ][0-9]{3}[->].*)");
  return std::regex_match(line, re);
}

// Six digits and a hyphen at the line's end close a UGC block: "IAC153-169-212145-" ends one,
// "IAC153-169-" does not, having three digits before its last hyphen.
bool endsUgc(const std::string& line) {
  static const std::regex re(R"(.*[0-9]{6}-$)");
  return std::regex_match(line, re);
}

// Reads the first LAT...LON block of the range as pairs in hundredths: "4159 9362" becomes 41.59,
// -93.62. An odd number left over is ignored. Fewer than three points give an empty ring;
// otherwise the first point is repeated to close it.
Ring polygonOf(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::vector<int> numbers;
  for (std::size_t i = from; i < to; ++i) {
    if (lines[i].rfind("LAT...LON", 0) != 0) continue;
    std::string text = lines[i].substr(9);
    // Pairs continue on indented lines of numbers alone.
    for (std::size_t j = i + 1; j < to && !lines[j].empty() && lines[j][0] == ' ' &&
                                lines[j].find_first_not_of(" 0123456789") == std::string::npos;
         ++j) {
      text += ' ' + lines[j];
    }
    std::istringstream in(text);
    int n;
    while (in >> n) numbers.push_back(n);
    break;
  }
  Ring ring;
  for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
    // West longitude written positive, in hundredths; past 180 it is east of the date line.
    double lon = -numbers[k + 1] / 100.0;
    // 18950 gives -189.5, which becomes 170.5.
    if (lon < -180) lon += 360;
    ring.push_back({numbers[k] / 100.0, lon});
  }
  if (ring.size() >= 3) {
    ring.push_back(ring.front());
  } else {
    ring.clear();
  }
  return ring;
}

// "* Tornado Warning for..." followed by the places, one per line.
std::string forList(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    std::string upper = lines[i];
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("* ", 0) != 0 || upper.find(" FOR...") == std::string::npos) continue;
    // The list runs to the first blank line; "Polk County..." and "Story County..." give "Polk
    // County; Story County".
    for (std::size_t j = i + 1; j < to && !trim(lines[j]).empty(); ++j) {
      std::string place = trim(lines[j]);
      while (!place.empty() && place.back() == '.') place.pop_back();
      if (!out.empty()) out += "; ";
      out += place;
    }
    break;
  }
  return out;
}

// Works in two stages: i moves forward once through the UGC lines, VTEC lines and place names,
// then separate scans from textFrom look for the headline, instruction, source and polygon
// wherever they stand. Those scans take the first match and leave the field empty without one. The
// line at end is not part of the segment.
Segment segmentOf(const std::vector<std::string>& lines, std::size_t ugcAt, std::size_t end,
                  const std::string& productArea) {
  Segment s;
  std::size_t i = ugcAt;
  for (; i < end; ++i) {
    s.ugc += lines[i];
    if (endsUgc(lines[i])) {
      ++i;
      break;
    }
  }
  // VTEC lines (the hydrologic one has no class letter and is passed over).
  for (; i < end && !lines[i].empty() && lines[i][0] == '/'; ++i) {
    if (auto v = vtecOf(lines[i])) s.vtec.push_back(*v);
  }
  // Set before the place names are read, so that the segment's text keeps them.
  const std::size_t textFrom = i;
  // Place names up to the time line, the "INCLUDING" list or a blank line.
  std::string names;
  for (; i < end && !lines[i].empty() && !issuanceOf(lines[i]); ++i) {
    if (lines[i].rfind("INCLUDING", 0) == 0 || lines[i].rfind("Including", 0) == 0) break;
    names += lines[i];
  }
  while (!names.empty() && (names.back() == '-' || names.back() == ' ')) names.pop_back();
  std::string area;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == '-') {
      area += "; ";
    } else {
      area += names[k];
    }
  }
  // The segment's own "for..." list is preferred to its place names; the product-wide list serves
  // when the segment has neither.
  const std::string listed = forList(lines, textFrom, end);
  // Without names the zone codes stand for the area.
  s.area = !listed.empty() ? listed : !area.empty() ? area : !productArea.empty() ? productArea : s.ugc;
  for (std::size_t k = textFrom; k < end; ++k) {
    if (lines[k].rfind("...", 0) != 0) continue;
    std::string h = lines[k];
    // A headline may wrap: it goes on until a line closes with three dots, a blank line or the
    // segment's end.
    for (std::size_t j = k + 1; j < end && h.size() > 3 && h.substr(h.size() - 3) != "..." && !lines[j].empty();
         ++j) {
      h += ' ' + lines[j];
    }
    while (!h.empty() && h.front() == '.') h.erase(h.begin());
    while (!h.empty() && h.back() == '.') h.pop_back();
    s.headline = trim(h);
    break;
  }
  s.text = joinLines(lines, textFrom, end);
  for (std::size_t k = textFrom; k < end; ++k) {
    if (lines[k].rfind("PRECAUTIONARY/PREPAREDNESS ACTIONS", 0) != 0) continue;
    std::size_t j = k + 1;
    while (j < end && lines[j] != "&&") ++j;
    s.instruction = joinLines(lines, k + 1, j);
    break;
  }
  // "TORNADO...RADAR INDICATED" gives the source "RADAR INDICATED". The whole line has to match,
  // so running text that merely holds these words is passed over.
  static const std::regex tag(R"(^[A-Z ]+\.\.\.(OBSERVED|RADAR INDICATED)$)");
  std::smatch m;
  for (std::size_t k = textFrom; k < end; ++k) {
    if (std::regex_match(lines[k], m, tag)) {
      s.source = m[1];
      break;
    }
  }
  s.polygon = polygonOf(lines, textFrom, end);
  return s;
}

}  // namespace

// Leaves out the action and the times, so a first issue and its later updates share one key, for
// example "KDMX.TO.W.0012".
std::string Vtec::key() const {
  char number[8];
  std::snprintf(number, sizeof number, "%04d", eventNumber);
  return office + "." + phenomenon + "." + significance + "." + number;
}

// A transmission ends at the next \x03 or \x01, whichever comes first, so a missing end mark does
// not swallow the product that follows. Bytes outside the frames are dropped. Input without \x01
// is returned whole.
std::vector<std::string> splitTransmissions(std::string_view raw) {
  std::vector<std::string> out;
  if (raw.find('\x01') == std::string_view::npos) {
    out.emplace_back(raw);
    return out;
  }
  std::size_t at = 0;
  while ((at = raw.find('\x01', at)) != std::string_view::npos) {
    // npos is the largest size value, so min picks the mark that exists when the other is absent.
    const std::size_t end = std::min(raw.find('\x03', at), raw.find('\x01', at + 1));
    out.emplace_back(raw.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
    at = end == std::string_view::npos ? raw.size() : end;
  }
  return out;
}

std::optional<TextProduct> readTextProduct(std::string_view raw) {
  const auto lines = linesOf(raw);
  TextProduct p;
  std::size_t issuedAt = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if ((p.issued = issuanceOf(lines[i]))) {
      issuedAt = i;
      break;
    }
  }
  if (!p.issued) return std::nullopt;
  // The title is the line above the office's name, itself above the time.
  if (issuedAt >= 2) p.title = trim(lines[issuedAt - 2]);
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!isUgcStart(lines[i])) continue;
    // The loop below steps to the block's closing line, so a continuation line that looks like a
    // start does not open another segment.
    starts.push_back(i);
    while (i < lines.size() && !endsUgc(lines[i])) ++i;
  }
  const std::string productArea = forList(lines, 0, lines.size());
  for (std::size_t s = 0; s < starts.size(); ++s) {
    // A segment stops at "$$" or at the next UGC block, whichever comes first, so a left-out "$$"
    // does not merge two segments.
    std::size_t end = starts[s];
    while (end < lines.size() && trim(lines[end]) != "$$") ++end;
    if (s + 1 < starts.size() && starts[s + 1] < end) end = starts[s + 1];
    p.segments.push_back(segmentOf(lines, starts[s], end, productArea));
  }
  return p;
}

// Reads the clock time as if it were UTC and then removes the offset: "2024-05-21T16:45:00-05:00"
// is 16:45 plus five hours, 21:45 UTC. A time without a zone counts as UTC. Empty text fails the
// count of six fields, so callers can pass missing values straight in.
std::optional<tk::TimePoint> parseIso(std::string_view text) {
  int y, mo, d, h, mi, s;
  char rest[16] = {0};
  const std::string t(text.substr(0, 40));
  if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%15s", &y, &mo, &d, &h, &mi, &s, rest) < 6) return std::nullopt;
  std::string zone = rest;
  if (!zone.empty() && zone[0] == '.') zone.erase(0, zone.find_first_not_of(".0123456789"));
  tk::TimePoint utc = utcTime(y, mo, d, h, mi, s);
  if (zone == "Z" || zone.empty()) return utc;
  int oh, om;
  // The sign is tested apart from the digits, because "-00:30" read as a number would lose it. An
  // offset without a colon is refused.
  if ((zone[0] != '+' && zone[0] != '-') || std::sscanf(zone.c_str() + 1, "%2d:%2d", &oh, &om) != 2) {
    return std::nullopt;
  }
  const auto offset = hours(oh) + minutes(om);
  return zone[0] == '+' ? utc - offset : utc + offset;
}

// pugixml reads a missing element as an empty string, so the fields need no tests of their own.
// XML that does not parse gives an empty list, and an entry without an id or publication time is
// skipped.
std::vector<CapAlert> readCapAtom(std::string_view xml) {
  std::vector<CapAlert> out;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return out;
  for (auto entry : doc.child("feed").children("entry")) {
    CapAlert a;
    a.capId = entry.child_value("id");
    a.event = entry.child_value("cap:event");
    a.area = entry.child_value("cap:areaDesc");
    a.headline = entry.child_value("title");
    a.description = entry.child_value("summary");
    a.severity = entry.child_value("cap:severity");
    a.urgency = entry.child_value("cap:urgency");
    a.certainty = entry.child_value("cap:certainty");
    a.issued = parseIso(entry.child_value("published"));
    a.onset = parseIso(entry.child_value("cap:effective"));
    a.expires = parseIso(entry.child_value("cap:expires"));
    // Parameters come as valueName / value pairs.
    for (auto name : entry.child("cap:parameter").children("valueName")) {
      if (std::string_view(name.child_value()) == "VTEC") a.vtec = vtecOf(name.next_sibling("value").child_value());
    }
    if (a.vtec) {
      a.ends = a.vtec->end;
      a.office = a.vtec->office;
    }
    std::istringstream pts(entry.child_value("cap:polygon"));
    Ring ring;
    std::string pair;
    while (pts >> pair) {
      // "lat,lon": what follows the two numbers is not looked at.
      const auto lat = tk::readNumberPrefix(pair);
      if (!lat || lat->used >= pair.size() || pair[lat->used] != ',') continue;
      if (const auto lon = tk::readNumberPrefix(std::string_view(pair).substr(lat->used + 1))) {
        ring.push_back({lat->value, lon->value});
      }
    }
    // The smallest closed ring is a triangle with its first point repeated, four points.
    if (ring.size() >= 4) a.rings.push_back(std::move(ring));
    if (a.capId.empty() || !a.issued) continue;
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<CapAlert> readAlertsGeoJson(const nlohmann::json& collection) {
  std::vector<CapAlert> out;
  const auto features = collection.find("features");
  if (features == collection.end() || !features->is_array()) return out;
  // Gives an empty string for a missing key, null or another type, where get would throw; parseIso
  // turns that into no time.
  auto text = [](const nlohmann::json& p, const char* key) {
    auto it = p.find(key);
    return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& f : *features) {
    if (!f.is_object() || !f.contains("properties") || !f["properties"].is_object()) continue;
    const auto& p = f["properties"];
    CapAlert a;
    a.capId = text(p, "id");
    a.event = text(p, "event");
    a.area = text(p, "areaDesc");
    a.headline = text(p, "headline");
    a.description = text(p, "description");
    a.instruction = text(p, "instruction");
    a.severity = text(p, "severity");
    a.urgency = text(p, "urgency");
    a.certainty = text(p, "certainty");
    a.issued = parseIso(text(p, "sent"));
    a.onset = parseIso(text(p, "onset"));
    a.expires = parseIso(text(p, "expires"));
    a.ends = parseIso(text(p, "ends"));
    if (auto params = p.find("parameters"); params != p.end() && params->is_object()) {
      if (auto v = params->find("VTEC"); v != params->end() && v->is_array() && !v->empty() && (*v)[0].is_string()) {
        a.vtec = vtecOf((*v)[0].get<std::string>());
      }
    }
    const auto& g = f.contains("geometry") ? f["geometry"] : nlohmann::json();
    auto ringOf = [](const nlohmann::json& coords) {
      Ring r;
      for (const auto& c : coords) {
        // GeoJSON puts longitude first and LatLon latitude first, so [-93.62, 41.59] becomes
        // 41.59, -93.62. Malformed positions are skipped.
        if (c.is_array() && c.size() >= 2 && c[0].is_number() && c[1].is_number()) r.push_back({c[1], c[0]});
      }
      return r;
    };
    // Outer rings, holes and the parts of a MultiPolygon all go into one flat list that does not
    // tell them apart.
    if (g.is_object() && g.value("type", "") == "Polygon" && g["coordinates"].is_array()) {
      for (const auto& r : g["coordinates"]) a.rings.push_back(ringOf(r));
    } else if (g.is_object() && g.value("type", "") == "MultiPolygon" && g["coordinates"].is_array()) {
      for (const auto& poly : g["coordinates"]) {
        for (const auto& r : poly) a.rings.push_back(ringOf(r));
      }
    }
    if (a.vtec) {
      a.office = a.vtec->office;
    } else if (auto params = p.find("parameters"); params != p.end() && params->is_object()) {
      // "NPWPSR": the last three letters name the office.
      if (auto id = params->find("AWIPSidentifier");
          id != params->end() && id->is_array() && !id->empty() && (*id)[0].is_string()) {
        const std::string awips = (*id)[0];
        // "NPWPSR" gives "KPSR"; an identifier of another length leaves the office empty.
        if (awips.size() == 6) a.office = "K" + awips.substr(3);
      }
    }
    if (a.capId.empty() || !a.issued) continue;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace hv::devserver
