// Forecasters' doings on a filed report through the devserver's control origin, as a person
// trying the application by hand would post them, and the inbox's pages of a chosen size.
#include "tools/devserver/spotter_forecaster.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"
#include "tools/devserver/product_common.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

using nlohmann::json;
using testing::run;
using namespace std::chrono_literals;

// Members are built in the order they are declared: the devserver keeps a pointer to the clock,
// and the token is minted by the devserver. Moving the clock below ds, or the token above it,
// would use an object before it exists.
struct Forecasting {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::HttpClient http;
  std::string token = ds.signIn().mint(4242)["access_token"].get<std::string>();

  // A request that gets no reply fails the expectation but still returns an empty response, so the
  // caller goes on with status and body unset rather than reading a missing value.
  tk::HttpResponse call(tk::HttpRequest req) {
    req.header("Authorization", "Bearer " + token);
    auto r = run(http.send(std::move(req)));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : tk::HttpResponse{};
  }
  // Parsing runs with exceptions off, so a body that is not JSON gives a discarded value. The HTTP
  // status is not looked at here; the callers' expectations on the fields have to catch a refusal.
  json get(const std::string& path) { return json::parse(call(tk::HttpRequest::get(ds.addresses().api + path)).body, nullptr, false); }
  // The report's time is counted back from the manual clock, so its age is exact. A reply without
  // a ref gives an empty string, which the first test asserts against before using it in paths.
  std::string file(const std::string& key, tk::Duration ago) {
    auto r = call(tk::HttpRequest::post(ds.addresses().api + "/spotter/reports",
                                        {{"submission_key", key}, {"event_type", "hail"},
                                         {"occurred_at", devserver::isoUtc(clock.now() - ago)}}));
    return json::parse(r.body, nullptr, false).value("ref", "");
  }
  int act(const json& action) {
    // The whole action travels as JSON inside one query value, so its quotes, braces and any & or
    // ? in a body must be escaped. GLib allocates the result, which has to be freed by its owner.
    const std::string value = tk::adoptString(g_uri_escape_string(action.dump().c_str(), nullptr, FALSE));
    auto r = run(http.send(tk::HttpRequest::post(ds.addresses().control + "/spotter/forecaster?value=" + value, json::object())));
    // Zero stands for no reply; it equals none of the statuses the tests expect.
    return r.ok() ? r.value().status : 0;
  }
};

TEST(SpotterForecaster, ControlActionsChangeTheReportAndItsConversation) {
  Forecasting f;
  const std::string ref = f.file("k-1", 20min);
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(f.act({{"action", "ask"}, {"ref", ref}, {"body", "A photo?"}, {"prompt", "photo"}}), 204);
  EXPECT_EQ(f.act({{"action", "ask"}, {"ref", ref}, {"body", "Still falling?"}, {"label", "NWS Omaha"}}), 204);
  EXPECT_EQ(f.act({{"action", "remark"}, {"ref", ref}, {"body", "Matches radar."}}), 204);
  EXPECT_EQ(f.act({{"action", "mark"}, {"ref", ref}, {"good", 2}, {"narrative", 1}}), 204);
  EXPECT_EQ(f.act({{"action", "restrict"}, {"ref", ref}, {"reason", "forecaster_mark"}}), 204);
  // An unknown report and an unknown action are both answered with 400.
  EXPECT_EQ(f.act({{"action", "ask"}, {"ref", "r-none"}, {"body", "?"}}), 400);
  EXPECT_EQ(f.act({{"action", "shout"}, {"ref", ref}}), 400);

  json t = f.get("/spotter/reports/" + ref + "/thread");
  // Three texts were posted, but the remark is not part of the conversation: it shows up below in
  // the report and the inbox.
  ASSERT_EQ(t["messages"].size(), 2u);
  EXPECT_EQ(t["messages"][0]["prompt"], "photo");
  EXPECT_FALSE(t["messages"][1].contains("prompt"));
  EXPECT_EQ(t["messages"][1]["author_label"], "NWS Omaha");
  const auto first = t["messages"][0]["id"].get<std::int64_t>();
  json report = f.get("/spotter/reports/" + ref);
  EXPECT_EQ(report["visibility"], "restricted");
  EXPECT_EQ(report["visibility_reason"], "forecaster_mark");
  // The mark named no invalid count, and the summary still lists it as 0.
  EXPECT_EQ(report["vet_summary"], json({{"good", 2}, {"invalid", 0}, {"narrative", 1}}));
  EXPECT_EQ(report["forecaster_remarks"][0]["body"], "Matches radar.");
  json inbox = f.get("/spotter/inbox");
  EXPECT_EQ(inbox["items"][0]["latest_remark"]["body"], "Matches radar.");
  EXPECT_EQ(inbox["items"][0]["open_questions"], 2);

  // A question is also a message, so the same id serves as question_id here and as message_id in
  // the next call.
  EXPECT_EQ(f.act({{"action", "withdraw"}, {"ref", ref}, {"question_id", first}}), 204);
  EXPECT_EQ(f.act({{"action", "hide"}, {"ref", ref}, {"message_id", first}}), 204);
  EXPECT_EQ(f.act({{"action", "hide"}, {"ref", ref}, {"message_id", 999999}}), 400);
  t = f.get("/spotter/reports/" + ref + "/thread");
  EXPECT_EQ(t["messages"][0]["question_state"], "withdrawn");
  // Hiding leaves the message in its place in the list and only flags it, so index 1 is still the
  // second question.
  EXPECT_EQ(t["messages"][0]["hidden"], true);
  EXPECT_FALSE(t["messages"][1].contains("hidden"));
  // Two questions were asked and one withdrawn, which leaves one to answer; closing the
  // conversation then empties the list.
  EXPECT_EQ(t["answerable_question_ids"].size(), 1u);
  EXPECT_EQ(f.act({{"action", "close"}, {"ref", ref}, {"reason", "meteorologists"}}), 204);
  t = f.get("/spotter/reports/" + ref + "/thread");
  EXPECT_EQ(t["state"], "closed");
  EXPECT_EQ(t["closed_reason"], "meteorologists");
  EXPECT_TRUE(t["answerable_question_ids"].empty());
  EXPECT_EQ(f.act({{"action", "ask"}, {"ref", ref}, {"body", "Again?"}}), 400) << "a closed conversation takes no question";
  // A retraction outranks a forecaster's status.
  EXPECT_EQ(f.act({{"action", "status"}, {"ref", ref}, {"status", "superseded"}}), 204);
  EXPECT_EQ(f.get("/spotter/reports/" + ref)["status"], "superseded");
  f.call(tk::HttpRequest::post(f.ds.addresses().api + "/spotter/reports/" + ref + "/retract", {{"reason", "test"}}));
  EXPECT_EQ(f.get("/spotter/reports/" + ref)["status"], "retracted");
}

TEST(SpotterForecaster, InboxPagesOfAChosenSizeCanRepeatTheirLastItems) {
  Forecasting f;
  for (int i = 0; i < 4; ++i) f.file("k-" + std::to_string(i), std::chrono::minutes(10 * (i + 1)));
  // Pages of two with one item repeated: with the four reports numbered in inbox order, the first
  // page is 1, 2 and the second is 2, 3.
  f.ds.spotter().setInboxPaging(2, 1);
  json first = f.get("/spotter/inbox");
  ASSERT_EQ(first["items"].size(), 2u);
  ASSERT_TRUE(first.contains("next_before"));
  json second = f.get("/spotter/inbox?before=" + first["next_before"].get<std::string>());
  ASSERT_EQ(second["items"].size(), 2u);
  EXPECT_EQ(second["items"][0]["ref"], first["items"][1]["ref"]) << "one item again";
  // Without the second argument nothing is repeated, so the second page no longer starts with item
  // 2. The first page is read again to take its cursor under the new setting.
  f.ds.spotter().setInboxPaging(2);
  second = f.get("/spotter/inbox?before=" + f.get("/spotter/inbox")["next_before"].get<std::string>());
  EXPECT_NE(second["items"][0]["ref"], first["items"][1]["ref"]);
}

}  // namespace
}  // namespace hv
