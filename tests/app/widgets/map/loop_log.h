#pragma once
// The radar loop as the console will show it to a transport: a status the test sets and a log
// of what the transport asked, in order.
#include <glib.h>

#include <string>
#include <vector>

#include "app/widgets/map/loop_controls.h"

namespace hv::testing {

struct LoopLog : RadarLoopDriver {
  RadarLoopStatus status;
  std::optional<std::string> note;
  std::vector<std::string> calls;
  bool shown = true;
  RadarLoopStatus loopStatus() const override { return status; }
  std::optional<std::string> replayNote() const override { return note; }
  bool transportShown() const override { return shown; }
  void engageLoop() override { calls.push_back("engage"); }
  void toggleLoop() override { calls.push_back("toggle"); }
  void seekLoop(int frame) override { calls.push_back("seek " + std::to_string(frame)); }
};

// A wall-clock time given in a zone ("-05:00", "UTC").
inline tk::TimePoint at(int hour, int minute, const char* zone) {
  GTimeZone* tz = g_time_zone_new_identifier(zone);
  GDateTime* dt = g_date_time_new(tz, 2026, 5, 1, hour, minute, 0);
  const auto t = tk::TimePoint(std::chrono::seconds(g_date_time_to_unix(dt)));
  g_date_time_unref(dt);
  g_time_zone_unref(tz);
  return t;
}

}  // namespace hv::testing
