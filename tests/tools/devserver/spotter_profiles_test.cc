// The devserver's profile states and counties, read by the application's spotter client: the
// counties a CAP feed names, and what its test interface makes the profile rows answer.
#include "tools/devserver/spotter_profiles.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "app/data/spotter/spotter_api.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"

namespace hv::devserver {
namespace {

using testing::run;

// Counties only: codes of one state as many as the names; zones, mixed states and a count that
// does not match are left out; a code named twice is kept once.
TEST(SpotterProfiles, CountiesComeFromTheFeedsCountyCodesAndAreaNames) {
  // Each entry is one case. The first has two names and two county codes beside a FIPS6 list; the
  // second has zone codes (ALZ); the third has one name for two codes from two states; the fourth
  // repeats ARC033.
  const char* feed = R"(<?xml version="1.0"?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:cap="urn:oasis:names:tc:emergency:cap:1.1">
<entry><id>https://x/?x=AR1.FloodWarning.AR2.TSAFLWTSA.abc</id><cap:areaDesc>Crawford; Franklin</cap:areaDesc>
<cap:geocode><valueName>FIPS6</valueName><value>005033 005047</value><valueName>UGC</valueName><value>ARC033 ARC047</value></cap:geocode></entry>
<entry><id>https://x/?x=AL1.Advisory.AL2.BMXFLSBMX.def</id><cap:areaDesc>Butler; Crenshaw</cap:areaDesc>
<cap:geocode><valueName>UGC</valueName><value>ALZ057 ALZ058</value></cap:geocode></entry>
<entry><id>https://x/?x=A.B.C.OUNSVROUN.g</id><cap:areaDesc>Cleveland</cap:areaDesc>
<cap:geocode><valueName>UGC</valueName><value>OKC027 TXC001</value></cap:geocode></entry>
<entry><id>https://x/?x=A.B.C.TSASVSTSA.h</id><cap:areaDesc>Crawford</cap:areaDesc>
<cap:geocode><valueName>UGC</valueName><value>ARC033</value></cap:geocode></entry>
</feed>)";
  const auto counties = capCounties(feed);
  ASSERT_EQ(counties.size(), 2u) << counties.dump();
  // Codes and names are paired by position, ARC033 with Crawford and ARC047 with Franklin. The
  // state is the code's first two letters, and the cwa is the TSA found in the entry id's
  // TSAFLWTSA part.
  EXPECT_EQ(counties[0], (nlohmann::json{{"ugc", "ARC033"}, {"name", "Crawford"}, {"state", "AR"}, {"cwa", "TSA"}}));
  EXPECT_EQ(counties[1]["ugc"], "ARC047");
  EXPECT_EQ(counties[1]["name"], "Franklin");
  // Text that does not parse as XML gives an empty list, not an exception.
  EXPECT_TRUE(capCounties("<not xml").empty());
}

// The devserver and the client both hold a pointer to the clock, and the client takes its base
// address from the running devserver, so the three members must stay in this order.
struct ProfileRows : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  Devserver ds{{.clock = &clock}};
  HvSpotterApi api{{.base = ds.addresses().api, .clock = &clock}};
  std::string token(int account) { return ds.signIn().mint(account)["access_token"].get<std::string>(); }
  // Posts to the control origin without a token and returns the status, or -1 when no reply came,
  // which no expectation here accepts.
  int control(const std::string& path, const std::string& value) {
    tk::HttpClient client;
    tk::HttpRequest post;
    post.method = tk::HttpMethod::Post;
    // The values can be JSON, whose quotes and braces may not stand raw in a query. The escaped
    // copy is freed at the end of the scope, after it has been copied into the URL.
    g_autofree char* escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    post.url = ds.addresses().control + path + "?value=" + escaped;
    auto answer = run(client.send(std::move(post)));
    return answer ? answer->status : -1;
  }
};

TEST_F(ProfileRows, TheTestInterfaceSetsTheProfilesState) {
  const std::string t = token(4242);
  // "set" overrides fields of the account's profile and "absent" lists fields to leave out. The
  // assertion on the profile's value below also shows that the client can read a profile without
  // its social links.
  ASSERT_EQ(control("/spotter/profile-state",
                    R"({"account":4242,"set":{"editable":false,"hidden_reason":"spam"},"absent":["social_links"]})"),
            204);
  auto locked = run(api.profile(t));
  ASSERT_TRUE(locked.value);
  EXPECT_FALSE(locked.value->editable);
  EXPECT_EQ(locked.value->hiddenReason, "spam");
  // A locked profile refuses a save.
  auto save = run(api.saveProfile(*locked.value, t));
  EXPECT_FALSE(save.value);
  EXPECT_EQ(save.reason, "not_editable");

  // The state belongs to the account, not to one route: the profile and the callsign check both
  // report that training is required. An array in place of an object is refused with 400.
  ASSERT_EQ(control("/spotter/profile-state", R"({"account":4242,"training_required":true})"), 204);
  EXPECT_TRUE(run(api.profile(t)).trainingRequired());
  EXPECT_TRUE(run(api.verifyCallsign("KD0ABC", t)).trainingRequired());
  EXPECT_EQ(control("/spotter/profile-state", "[]"), 400);
}

TEST_F(ProfileRows, CallsignChecksAnswerAMismatchOrAnOutage) {
  const std::string t = token(4242);
  // The mismatch is used up by one check: the first call below answers true and the second false,
  // so their order matters. The callsign sent in lower case comes back in upper case.
  ASSERT_EQ(control("/spotter/callsign-mismatch", "1"), 204);
  auto mismatch = run(api.verifyCallsign("kd0abc", t));
  ASSERT_TRUE(mismatch.value);
  EXPECT_EQ((*mismatch.value)["callsign"], "KD0ABC");
  EXPECT_EQ((*mismatch.value)["name_mismatch"], true);
  auto plain = run(api.verifyCallsign("KD0ABC", t));
  ASSERT_TRUE(plain.value);
  EXPECT_EQ((*plain.value)["name_mismatch"], false);
  // A 503 on the route is reported as a failed call, apart from an answer that carries a refusal
  // reason.
  ds.faults().set("/spotter/callsign/verify", {.status = 503});
  EXPECT_TRUE(run(api.verifyCallsign("KD0ABC", t)).failed);
}

TEST_F(ProfileRows, TheOtherStandingsSignIn) {
  auto meteorologist = run(api.accountType(token(kMeteorologistAccount)));
  ASSERT_TRUE(meteorologist.value);
  EXPECT_EQ(meteorologist.value->type, "meteorologist");
  EXPECT_TRUE(meteorologist.value->spotterCurrent);
  auto eoc = run(api.accountType(token(kEocAccount)));
  ASSERT_TRUE(eoc.value);
  EXPECT_TRUE(eoc.value->eoc);
  EXPECT_EQ(eoc.value->canRelay, false);
  // A revoked certificate is still a successful answer with a flag set, while the personal account
  // below gets no profile at all, only a reason.
  auto revoked = run(api.certificate(token(kRevokedAccount)));
  ASSERT_TRUE(revoked.value);
  EXPECT_TRUE(revoked.value->revoked);
  auto personal = run(api.profile(token(kPersonalAccount)));
  EXPECT_FALSE(personal.value);
  EXPECT_EQ(personal.reason, "spotter_required");
}

}  // namespace
}  // namespace hv::devserver
