#pragma once
// Whether a report is the spotter's own or relayed for another observer; the report button picks
// it before any wizard exists.
namespace hv {

enum class HvReportMode { self, relay };

}  // namespace hv
