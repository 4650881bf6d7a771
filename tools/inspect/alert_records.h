#pragma once
// Alerts from recorded documents as the devserver serves them: an API answer or a CAP ATOM index
// (sent → issued, areaDesc → area, id → CAP id) and text products (one alert per segment with an
// operational VTEC line: its times, area, polygon and the segment's text).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/alerts/alert.h"
#include "tools/devserver/product_reader.h"

namespace hv::inspect {

inline HvAlert alertOfCap(const devserver::CapAlert& c, std::int64_t id) {
  auto opt = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
  HvAlert a;
  a.id = id;
  a.event = c.event.empty() ? "Alert" : c.event;
  a.area = c.area;
  a.office = c.office;
  a.capId = opt(c.capId);
  if (c.vtec) {
    a.vtecKey = c.vtec->key();
    a.phenomena = c.vtec->phenomenon;
    a.significance = c.vtec->significance;
  }
  a.severity = opt(c.severity);
  a.urgency = opt(c.urgency);
  a.certainty = opt(c.certainty);
  a.headline = opt(c.headline);
  a.description = opt(c.description);
  a.instruction = opt(c.instruction);
  a.issued = c.issued;
  a.onset = c.onset;
  a.expires = c.expires;
  a.ends = c.ends;
  for (const auto& r : c.rings) {
    GeoRing ring;
    for (const auto& p : r) ring.push_back({p.lat, p.lon});
    a.rings.push_back(std::move(ring));
  }
  return a;
}

inline std::vector<HvAlert> alertsOfTextProduct(std::string_view raw, std::int64_t& nextId) {
  std::vector<HvAlert> out;
  for (const auto& one : devserver::splitTransmissions(raw)) {
    const auto product = devserver::readTextProduct(one);
    if (!product) continue;
    for (const auto& s : product->segments) {
      const devserver::Vtec* v = nullptr;
      for (const auto& x : s.vtec) {
        if (x.klass == 'O') {
          v = &x;
          break;
        }
      }
      if (!v) continue;
      HvAlert a;
      a.id = nextId++;
      a.event = product->title.empty() ? "Alert" : product->title;
      a.area = s.area;
      a.office = v->office;
      a.vtecKey = v->key();
      a.phenomena = v->phenomenon;
      a.significance = v->significance;
      a.issued = product->issued;
      a.onset = v->begin;
      a.expires = v->end;
      a.ends = v->end;
      if (!s.headline.empty()) a.headline = s.headline;
      a.description = one;
      if (!s.instruction.empty()) a.instruction = s.instruction;
      if (!s.polygon.empty()) {
        GeoRing ring;
        for (const auto& p : s.polygon) ring.push_back({p.lat, p.lon});
        a.rings.push_back(std::move(ring));
      }
      out.push_back(std::move(a));
    }
  }
  return out;
}

// An API answer (JSON), a CAP ATOM index (XML) or text products, by their first character.
inline std::vector<HvAlert> alertsOfDocument(const std::string& text) {
  std::vector<HvAlert> out;
  std::int64_t id = 1;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '{') {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    for (const auto& c : devserver::readAlertsGeoJson(j)) out.push_back(alertOfCap(c, id++));
  } else if (first != std::string::npos && text[first] == '<') {
    for (const auto& c : devserver::readCapAtom(text)) out.push_back(alertOfCap(c, id++));
  } else {
    out = alertsOfTextProduct(text, id);
  }
  return out;
}

}  // namespace hv::inspect
