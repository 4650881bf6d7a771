// The outbox command runs as a program on a preference file written here: it prints what the
// outbox loads, row by row, without the drafts' own texts, and leaves the file as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/data/spotter/spotter_queue.h"
#include "tests/support/inspect_run.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::runInspect;

// Builds a preference file holding one waiting, one refused and one filed report plus a row that
// cannot be read, runs the command on it as a child process, and checks both the printed JSON and
// the file itself. The drafts come from one helper and differ by submission key, which also ties a
// waiting row to its delivery record. Their shared remarks carry a marker that must not turn up in
// the output. The file's bytes and write time are taken before the run and compared after it.
HvSpotterDraft draft(const std::string& key, tk::TimePoint at) {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = at - std::chrono::minutes(5);
  d.submissionKey = key;
  d.remarks = "call me at 555-0100";
  d.photoPath = "/nowhere/p.jpg";
  return d.copyWith(at);
}

TEST(InspectOutbox, PrintsWhatLoadsRowByRowAndLeavesTheFileAlone) {
  // The process id in the name keeps test processes running side by side out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("hv-inspect-outbox-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "preferences.json";
  const auto now = std::chrono::system_clock::now();
  json outbox = json::array({json::parse(draft("k-wait", now).toStored().dump()),
                             {{"submission_key", "k-bad"}, {"event_type", "no such type"}}});
  // Delivery state is keyed by submission key. One server error applied to a fresh record gives
  // the counts checked below: attempts 1 and server_errors 1.
  json delivery = {{"k-wait", json::parse(HvOutboxDelivery{}.afterFailure(HvSendFailure::serverError, now).toStored().dump())}};
  HvOutboxRefusal refusal{draft("k-refused", now), "No.", std::string("spotter_required"), {}, now, false};
  json photos = json::array({{{"key", "k-filed"},
                              {"ref", "R1"},
                              {"created_at", formatSpotterTime(now)},
                              {"draft", json::parse(draft("k-filed", now).toStored().dump())},
                              {"left", {0, 1}}}});
  // Each value is itself JSON dumped to a string, so the document holds text inside text. A nested
  // array or object here would be a different stored form.
  const json doc = {{outboxkeys::kOutbox, outbox.dump()},
                    {outboxkeys::kDelivery, delivery.dump()},
                    {outboxkeys::kRefused, json::array({json::parse(refusal.toStored().dump())}).dump()},
                    {outboxkeys::kPhotos, photos.dump()}};
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // write time is read and the child opens it.
  std::ofstream(file) << doc.dump();
  const auto mtime = fs::last_write_time(file);

  const auto r = runInspect({"outbox", file.string()});
  ASSERT_EQ(r.status, 0);
  // With exceptions off, output that is not JSON becomes a discarded value. The next check then
  // fails and shows the raw text instead of throwing.
  const json out = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << r.out;
  ASSERT_EQ(out["waiting"].size(), 1u);  // the unreadable row drops only itself
  EXPECT_EQ(out["waiting"][0]["submission_key"], "k-wait");
  EXPECT_EQ(out["waiting"][0]["event_type"], "hail");
  EXPECT_EQ(out["waiting"][0]["delivery"]["server_errors"], 1);
  EXPECT_EQ(out["waiting"][0]["delivery"]["attempts"], 1);
  ASSERT_EQ(out["refused"].size(), 1u);
  EXPECT_EQ(out["refused"][0]["reason"], "spotter_required");
  EXPECT_EQ(out["refused"][0]["seen"], false);
  // One photo row stands for two uploads here: its left list is {0, 1}, and the count is of those
  // entries, not of rows.
  EXPECT_EQ(out["photos_left"], 2);
  EXPECT_EQ(out["unreadable_kept"], 1);
  EXPECT_EQ(r.out.find("555-0100"), std::string::npos);

  std::stringstream after;
  after << std::ifstream(file).rdbuf();
  EXPECT_EQ(after.str(), doc.dump());
  EXPECT_EQ(fs::last_write_time(file), mtime);
  // One entry in the directory means the command left no temporary or backup file beside the
  // preferences.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  EXPECT_NE(runInspect({"outbox", (dir / "missing.json").string()}).status, 0);
  EXPECT_NE(runInspect({"outbox"}).status, 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hv
