// report and hail run as a program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/inspect_run.h"

namespace {

using hv::testing::runInspect;
using nlohmann::json;

// Drives the report wizard and the hail size calculation from outside, through scripts and
// arguments, and checks the printed JSON. A script lists operations and is written to a temporary
// file; the command plays them in order and prints a state after each one. Entry 0 of steps is the
// state before any operation, so operation n, counted from 1, is found at s[n]. The hail command
// needs no file and takes its numbers as arguments.
std::string writeScript(const json& script) {
  // The name is the same for each script of one process, so a test removes its file before another
  // writes one.
  const auto path = std::filesystem::temp_directory_path() / ("hv-report-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path) << script.dump();
  return path.string();
}

TEST(InspectReport, AScriptedHailReportRefusedForItsNotesThenFiled) {
  const json script = {
      {"now", "2026-05-04T22:50:00Z"},  // 17:50 in Chicago
      {"zone", "America/Chicago"},
      {"clock24", true},
      {"ops",
       json::array({
           {{"op", "advance"}},
           {{"op", "chooseType"}, {"type", "hail"}},
           {{"op", "setMagnitude"}, {"value", 13}},
           {{"op", "advance"}},
           {{"op", "setMagnitude"}, {"value", 1.75}},
           {{"op", "advance"}},
           {{"op", "advance"}},
           {{"op", "locate"}, {"point", {41.6, -93.6}}, {"accuracy_m", 6}},
           {{"op", "setEventPoint"}, {"point", {41.6255, -93.5665}}},
           {{"op", "advance"}},
           {{"op", "setPhoto"}, {"path", "/tmp/a.jpg"}},
           {{"op", "applyMeasuredHail"}, {"reference_px", 200}, {"stone_px", 366.4}},
           {{"op", "setOccurredTime"}, {"hour", 23}, {"minute", 30}},
           {{"op", "setOccurredTime"}, {"hour", 17}, {"minute", 42}},
           {{"op", "setNotes"}, {"text", "Stones by the barn"}},
           {{"op", "advance"}},
           {{"op", "submit"},
            {"outcome",
             {{"reason", "remarks_rejected"},
              {"message", "The notes were not accepted."},
              {"problems", json::array({{{"code", "profanity"}, {"start", 14}, {"end", 18}, {"message", "x"}}})}}}},
           {{"op", "setNotes"}, {"text", "Stones by the shed"}},
           {{"op", "submit"}, {"outcome", {{"filed", true}}}},
       })}};
  const auto path = writeScript(script);
  const auto r = runInspect({"report", path});
  // Removed ahead of the assertions, so a failing one does not leave the script behind.
  std::filesystem::remove(path);
  // A refused step or a refused filing is a normal result of a script and does not make the
  // command fail.
  ASSERT_EQ(r.status, 0) << r.out;
  const auto out = json::parse(r.out);
  const auto& s = out["steps"];
  EXPECT_EQ(s[1]["result"], false);
  EXPECT_EQ(s[1]["blockers"], json::array({"what was seen"}));
  EXPECT_EQ(s[1]["shows_blockers"], true);
  // Choosing the type moves the wizard on by itself; no advance stands between the two.
  EXPECT_EQ(s[2]["step"], "details");
  // 13 is above the upper limit of 12, so the advance after it is refused. Setting 1.75 lets the
  // next one through.
  EXPECT_EQ(s[4]["blockers"], json::array({"largest stone between 0.25 and 12 in"}));
  EXPECT_EQ(s[6]["primary_label"], "Next: Photo");
  EXPECT_EQ(s[7]["blockers"], json::array({"where it is"}));
  EXPECT_EQ(s[10]["step"], "photo");
  EXPECT_EQ(s[10]["blockers"], json::array({"a photo of the hail"}));
  // 23:30 on May 4 would lie after the script's now of 17:50, so the time is taken as the evening
  // before.
  EXPECT_EQ(s[13]["occurred_local"], "2026-05-03 23:30");
  // The time 17:42 is before now and falls on the same day. The distance runs from the located
  // spotter to the event point: 0.0255 degrees north is about 1.76 miles and 0.0335 degrees east
  // about 1.73 at this latitude, together about 2.5 to the northeast.
  EXPECT_EQ(s[14]["narrative"],
            "Golf ball size hail (1.75 in), measured, 2.5 miles northeast of the spotter at 17:42. Photo attached.");
  EXPECT_EQ(s[16]["primary_label"], "Send report");
  EXPECT_EQ(s[17]["result"]["remarks_rejected"], true);
  EXPECT_EQ(s[17]["blockers"], json::array({"notes without the marked words"}));
  // Counted from 0, "barn" covers characters 14 to 17, so the end of 18 is one past the last
  // marked character.
  EXPECT_EQ(s[17]["notes_problems"][0]["start"], 14);
  // Editing the notes clears the refusal, so the report can be sent again without other changes.
  EXPECT_EQ(s[18]["blockers"], json::array());
  EXPECT_EQ(s[19]["result"]["sent"], true);
  const auto& request = out["draft"]["request"];
  // The key in the request is the one printed for the whole run, although the first submit was
  // refused.
  EXPECT_EQ(request["submission_key"], out["submission_key"]);
  EXPECT_EQ(request["remarks"], "Stones by the shed");
  EXPECT_EQ(out["draft"]["stored"]["hail_measurement"]["inches"], 1.75);
}

// Plays a relayed report that ends in an operation the command does not know. The steps before it
// are still printed and the bad one carries an error, so the output parses although the status is
// 1. A missing argument and a missing script must fail as well.
TEST(InspectReport, RelayStepsAndBadScripts) {
  const json script = {
      {"mode", "relay"},
      {"where_first", true},
      {"standing", {{"can_relay", true}, {"orgs", json::array({{{"id", 7}, {"name", "Story County ARES"}, {"can_relay", true}}})}}},
      {"ops", json::array({{{"op", "setObserver"}, {"walk_up", {{"callsign", "kd0abc"}}}}, {{"op", "advance"}}, {{"op", "fly"}}})}};
  const auto path = writeScript(script);
  const auto r = runInspect({"report", path});
  std::filesystem::remove(path);
  EXPECT_EQ(r.status, 1);  // the unknown operation
  const auto out = json::parse(r.out);
  EXPECT_EQ(out["steps"][0]["step"], "who");
  EXPECT_EQ(out["steps"][0]["primary_label"], "Next: What");
  EXPECT_EQ(out["steps"][2]["step"], "what");
  EXPECT_EQ(out["steps"][3]["error"], "unknown operation");
  EXPECT_TRUE(out["draft"].is_null());
  EXPECT_NE(runInspect({"report"}).status, 0);
  EXPECT_NE(runInspect({"report", "/nonexistent/script.json"}).status, 0);
}

TEST(InspectHail, EstimateRangeAndRefusal) {
  // The arguments are the reference's size in millimetres, its length in pixels and the stone's
  // length in pixels: 24.26 * 300 / 200 = 36.39.
  auto out = json::parse(runInspect({"hail", "24.26", "200", "300"}).out);
  EXPECT_NEAR(out["size_mm"].get<double>(), 36.39, 1e-9);
  EXPECT_NEAR(out["uncertainty_mm"].get<double>(), 2.865, 5e-4);
  EXPECT_EQ(out["inches"], 1.5);
  // 36.39 less 2.865 is 33.525 mm or 1.32 in, and 36.39 plus 2.865 is 39.255 mm or 1.55 in.
  EXPECT_EQ(out["range"], "1.32 to 1.55 in");
  EXPECT_EQ(out["near_severe"], false);
  EXPECT_TRUE(out["refusal"].is_null());
  // Equal lengths give the reference's own size, 24.26 mm or about 0.96 in, just short of one
  // inch.
  out = json::parse(runInspect({"hail", "24.26", "200", "200"}).out);
  EXPECT_EQ(out["near_severe"], true);
  // 79.9 is under the minimum of 80, yet the message shows it rounded to 80.
  out = json::parse(runInspect({"hail", "25.4", "79.9", "300", "--ruler"}).out);
  EXPECT_EQ(out["refusal"], "The ruler marks are only 80 pixels apart. Pick marks further apart, at least 80.");
  out = json::parse(runInspect({"hail", "24.26", "200", "7.99"}).out);
  EXPECT_EQ(out["refusal"], "Drag the stone handles to its two ends.");
  // In turn: no numbers, one too few, a reference of zero pixels that would be divided by, and a
  // value that is not a number.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"hail"}, {"hail", "1", "2"}, {"hail", "24", "0", "3"}, {"hail", "x", "1", "2"}}) {
    EXPECT_NE(runInspect(bad).status, 0) << bad.size();
  }
}

}  // namespace
