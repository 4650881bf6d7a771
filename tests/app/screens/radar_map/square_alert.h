#pragma once
// A square alert around a point, for the console map's tests.
#include "app/models/alerts/alert.h"
#include "app/models/geo.h"

namespace hv::testing {

inline HvAlert squareAlert(std::int64_t id, const char* significance, HvLatLng c, double half,
                           const char* event = "Severe Thunderstorm Warning", const char* severity = "Severe") {
  HvAlert a;
  a.id = id;
  a.event = event;
  a.significance = significance;
  a.severity = severity;
  a.rings = {{{c.latitude - half, c.longitude - half}, {c.latitude - half, c.longitude + half},
              {c.latitude + half, c.longitude + half}, {c.latitude + half, c.longitude - half}}};
  return a;
}

}  // namespace hv::testing
