/*
 * Builds one search result from a JSON object, filling absent members with defaults so that a
 * sparse result is still usable.
 */
#include "app/models/places/location.h"

#include "app/models/json_read.h"

namespace hv {

HvLocation HvLocation::fromJson(const nlohmann::json& o) {
  HvLocation l;
  l.id = jsonread::integer(o, "id").value_or(-1);
  if (auto k = jsonread::text(o, "kind")) l.kind = *k;
  // Read before display_name because it is the fallback for it.
  const auto name = jsonread::text(o, "name");
  l.name = name.value_or("");
  l.displayName = jsonread::text(o, "display_name").value_or(l.name);
  l.point = {jsonread::number(o, "lat").value_or(0), jsonread::number(o, "lon").value_or(0)};
  l.zoom = jsonread::number(o, "zoom").value_or(9);
  l.state = jsonread::text(o, "state");
  return l;
}

}  // namespace hv
