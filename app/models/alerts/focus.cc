/*
 * Reads the suggested map focus from JSON, starting from the struct's defaults so that an absent
 * reason or box leaves them standing.
 */
#include "app/models/alerts/focus.h"

#include "app/models/json_read.h"

namespace hv {

HvFocus HvFocus::fromJson(const nlohmann::json& focus) {
  HvFocus f;
  if (auto r = jsonread::text(focus, "reason")) f.reason = *r;
  // The results of these five reads are dropped; none of them reaches the returned focus.
  jsonread::number(focus, "center_lat");
  jsonread::number(focus, "center_lon");
  jsonread::text(focus, "anchor_event");
  jsonread::text(focus, "anchor_office");
  jsonread::text(focus, "anchor_area");
  if (const auto* box = jsonread::present(focus, "bbox")) {
    if (!box->is_array() || box->size() != 4) jsonread::wrongType("bbox", "an array of four numbers");
    for (std::size_t i = 0; i < 4; ++i) {
      if (!(*box)[i].is_number()) jsonread::wrongType("bbox", "an array of four numbers");
      f.bbox[i] = (*box)[i].get<double>();
    }
  }
  return f;
}

}  // namespace hv
