// The spotter's profile, counties, links, directory and roster entries, and an own report with
// its feedback: what the readers keep and drop, and the checks before a public profile is saved.
#include "app/models/spotter/spotter_profile.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "app/models/json_read.h"
#include "app/models/spotter/spotter_records.h"

namespace hv {
namespace {

using json = nlohmann::json;

// A county is its code and nothing more: reading trims and upper-cases the code, and equality
// ignores the name and state. A bare string and a full object for the same place therefore compare
// equal.
TEST(SpotterProfile, CountiesAreOneCodeWhateverElseTheySay) {
  auto text = HvCounty::fromJson(" iac169 ");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->ugc, "IAC169");
  EXPECT_EQ(text->label(), "IAC169");
  // The label joins name and state, and an empty state must leave no trailing comma. With no name
  // at all the code itself serves, as in the line above.
  EXPECT_EQ(HvCounty::fromJson(json::parse(R"({"ugc":"IAC169","name":"Story","state":"IA"})"))->label(), "Story, IA");
  EXPECT_EQ(HvCounty::fromJson(json::parse(R"({"ugc":"IAC169","name":"Story","state":""})"))->label(), "Story");
  EXPECT_EQ(*HvCounty::fromJson(json::parse(R"({"ugc":"iac169","name":"Other"})")), *text);
  // Equal counties also have to hash alike. If the hash took in the name, the named and unnamed
  // IAC169 could land in different buckets and the set would hold both.
  std::unordered_set<HvCounty> set{*text, *HvCounty::fromJson(json::parse(R"({"ugc":"IAC169","name":"Story"})"))};
  EXPECT_EQ(set.size(), 1u);

  // The list reader skips an entry without a usable code instead of failing the whole list: of
  // these six, only "iac001" survives.
  auto list = HvCounty::listFromJson(json::parse(R"(["  ", 7, {"name":"no code"}, {"ugc":" "}, "iac001", null])"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ugc, "IAC001");
  // A lone county object is not taken for a list of one.
  EXPECT_TRUE(HvCounty::listFromJson(json::parse(R"({"ugc":"IAC001"})")).empty());
  // A mistyped name makes the answer that holds it unreadable.
  EXPECT_FALSE(HvSpotterProfile::fromJson(json::parse(R"({"primary_counties":[{"ugc":"IAC001","name":5}]})")));
}

TEST(SpotterProfile, ProfileReadsAndItsPatchSendsOnlyWhatMayChange) {
  // Flags of the wrong type fall back to their defaults: "no" leaves the profile editable, and 1
  // does not turn location sharing on. The second link has no url and is dropped, so one remains.
  auto p = HvSpotterProfile::fromJson(json::parse(R"({"handle":"cedar","callsign":"KD0TST","callsign_verified":true,
      "editable":"no","share_location":1,"primary_counties":["IAC169"],"social_links":[{"platform":"x","url":"https://x.com/c"},
      {"platform":"x"}],"photo_url":"https://p/1.jpg"})"));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->editable);
  EXPECT_FALSE(p->shareLocation);
  EXPECT_FALSE(p->showPhoto);
  EXPECT_FALSE(p->publicProfile);
  EXPECT_EQ(p->socialLinks.size(), 1u);
  // Editing is turned off by a real JSON false; the string "no" above did not do it.
  EXPECT_FALSE(HvSpotterProfile::fromJson(json::parse(R"({"editable":false})"))->editable);
  // Text is stricter than flags: a handle that is an array makes the whole profile unreadable
  // instead of leaving that field empty.
  EXPECT_FALSE(HvSpotterProfile::fromJson(json::parse(R"({"handle":["cedar"]})")));
  EXPECT_FALSE(HvSpotterProfile::fromJson(json::parse("[]")));

  // No public page: none of its members; the callsign and picture never go.
  const auto patch = p->toPatch();
  // The comparison covers the order as well as the names. The expected order is not alphabetical,
  // so the patch has to be a JSON type that keeps insertion order; a default nlohmann object would
  // sort its keys and fail here.
  std::vector<std::string> keys;
  for (const auto& [k, v] : patch.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"handle", "full_name", "contact_email", "contact_phone", "show_callsign",
                                            "discoverable", "share_location", "training_notes"}));
  // A value the profile doesn't have is sent as an explicit null, not left out, so the key list
  // above stays the same whether or not it is filled.
  EXPECT_TRUE(patch["full_name"].is_null());

  // The handle stays out of this patch because of its change date. public_profile being true
  // brings in the page's own members, and counties read as objects go out as bare codes.
  auto locked = *HvSpotterProfile::fromJson(json::parse(R"({"handle":"cedar","handle_change_allowed_at":"2027-01-01T00:00:00Z",
      "public_profile":true,"show_photo":false,"primary_counties":[{"ugc":"IAC169"}],"social_links":[{"platform":"x","url":"u"}]})"));
  const auto publicPatch = locked.toPatch();
  EXPECT_FALSE(publicPatch.contains("handle"));
  EXPECT_EQ(publicPatch["show_photo"], false);
  EXPECT_EQ(publicPatch["primary_counties"].dump(), R"(["IAC169"])");
  EXPECT_EQ(publicPatch["social_links"][0]["url"], "u");
  EXPECT_TRUE(publicPatch["display_name"].is_null());
  // A change date that does not parse is none: the handle may change.
  EXPECT_FALSE(HvSpotterProfile::fromJson(json::parse(R"({"handle_change_allowed_at":"soon"})"))->handleChangeAllowedAt);
}

TEST(SpotterProfile, DirectoryAndRosterNeedAUserIdInRange) {
  // A fractional id is cut, not rounded: 12.9 becomes 12. A missing id gives no entry, which is a
  // different outcome from the exceptions below.
  auto d = HvDirectoryEntry::fromJson(json::parse(R"({"user_id":12.9,"handle":"cedar"})"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->userId, 12);
  EXPECT_FALSE(HvDirectoryEntry::fromJson(json::parse(R"({"handle":"cedar"})")));
  EXPECT_FALSE(HvDirectoryEntry::fromJson(json::parse("3")));
  // Strict: a mistyped or unrepresentable id cannot be read around.
  EXPECT_THROW(HvDirectoryEntry::fromJson(json::parse(R"({"user_id":"12"})")), HvFormatError);
  // 1e300 is a valid JSON number but fits no integer type. Converting such a double is undefined
  // in C++, so the range has to be tested before the cast.
  EXPECT_THROW(HvDirectoryEntry::fromJson(json::parse(R"({"user_id":1e300})")), HvFormatError);
  auto r = HvRosterEntry::fromJson(json::parse(R"({"user_id":4,"full_name":"Ann Lee","team":"North"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->team, "North");
  // The strictness covers text too: a numeric team throws even though the id is fine.
  EXPECT_THROW(HvRosterEntry::fromJson(json::parse(R"({"user_id":4,"team":3})")), HvFormatError);
}

TEST(SpotterProfile, PublicProfileProblemsInTheirOrder) {
  // The result is dereferenced unchecked, so the codes passed in must be readable ones.
  auto county = [](const char* ugc) { return *HvCounty::fromJson(ugc); };
  const std::vector<HvCounty> four{county("A1"), county("A2"), county("A3"), county("A4")};
  // Both problems come back, since checking goes on after the first. The overlap is found although
  // one side is written "a4", because reading already made it A4.
  EXPECT_EQ(hvPublicProfileProblems(std::nullopt, std::nullopt, four, {county("a4")}, {}),
            (std::vector<std::string>{"Choose at most 3 primary counties.",
                                      "A county can be primary or secondary, not both."}));
  // Code points, not bytes: 60 accented letters fit.
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "é";
  EXPECT_TRUE(hvPublicProfileProblems(sixty, std::string(500, 'b'), {}, {}, {}).empty());
  // Both limits are inclusive: 60 and 500 passed above, and one more of each, 61 and 501, gives
  // one problem apiece.
  EXPECT_EQ(hvPublicProfileProblems(sixty + "e", std::string(501, 'b'), {}, {}, {}).size(), 2u);

  // The first link fails on its http scheme yet still counts towards one link per platform, so the
  // second, sound by itself, is the one too many.
  const std::vector<HvSocialLink> links{{"youtube", "http://youtube.com/c/a"}, {"youtube", "https://youtube.com/c/b"},
                                        {"myspace", "https://myspace.com/a"}};
  EXPECT_EQ(hvPublicProfileProblems(std::nullopt, std::nullopt, {}, {}, links),
            (std::vector<std::string>{"The YouTube link has to be a full https address.",
                                      "Add one YouTube link at most.", "Links to myspace are not supported."}));

  struct Case {
    const char* platform;
    const char* url;
    // No value means the address is accepted.
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"youtube", "https://youtube.com/", "The YouTube link has to point at your page, not the front page."},
      {"youtube", "https://www.youtube.com//", "The YouTube link has to point at your page, not the front page."},
      {"youtube", "https://youtube.com:443/c/a", "The YouTube link has to be on youtube.com."},
      {"youtube", "https://me@youtube.com/c/a", "The YouTube link has to be on youtube.com."},
      {"youtube", "https://youtube.com.evil.example/c/a", "The YouTube link has to be on youtube.com."},
      {"x", "https://MOBILE.twitter.com/cedar", std::nullopt},
      {"x", "https://x.com/cedar", std::nullopt},
      {"instagram", "https://m.instagram.com/cedar", "The Instagram link has to be on instagram.com."},
      {"facebook", "facebook.com/cedar", "The Facebook link has to be a full https address."},
      {"twitch", "https:///cedar", "The Twitch link has to be a full https address."},
  };
  for (const auto& c : cases) EXPECT_EQ(hvSocialUrlProblem(c.platform, c.url), c.problem) << c.url;
  EXPECT_EQ(hvSocialPlatformLabel("x"), "X");

  // The base's trailing slash is not doubled, and a slash inside the handle is escaped so that the
  // handle stays a single path segment.
  EXPECT_EQ(hvPublicProfileUrl("cedar watch/1", "https://halvane.example/"),
            "https://halvane.example/spotters/cedar%20watch%2F1");
}

TEST(SpotterRecords, OwnReportFeedbackAndRestriction) {
  EXPECT_FALSE(HvOwnReport::fromJson(json::parse(R"({"ref":""})")));
  EXPECT_FALSE(HvOwnReport::fromJson(json::parse("[]")));
  // A magnitude sent as text is ignored, but the report itself still reads.
  auto plain = HvOwnReport::fromJson(json::parse(R"({"ref":"r-1","event_type":"tornado","magnitude_value":"2"})"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->restricted());
  EXPECT_FALSE(plain->pulledByForecaster());
  EXPECT_FALSE(plain->hasForecasterFeedback());
  EXPECT_FALSE(plain->magnitudeValue);
  EXPECT_EQ(plain->eventType(), HvEventType::tornado);

  // An unknown event type leaves the type empty without losing the report. A "trim" review with
  // blank public remarks does not count as trimmed, a blank remark is dropped, and a remark
  // without an author gets the label "A forecaster".
  auto pulled = HvOwnReport::fromJson(json::parse(R"({"ref":"r-2","event_type":"meteor","visibility":"restricted",
      "visibility_reason":"forecaster_mark","remarks_review":"trim","remarks_public":"  ","magnitude_value":1.75,
      "forecaster_remarks":[{"body":"  "},{"body":" Looks right. ","created_at":"2026-05-04T22:00:00Z"}],
      "vet_summary":{"good":2,"invalid":1},"damage_observed":true})"));
  ASSERT_TRUE(pulled);
  EXPECT_FALSE(pulled->eventType());
  EXPECT_TRUE(pulled->pulledByForecaster());
  EXPECT_FALSE(pulled->trimmed());
  ASSERT_EQ(pulled->forecasterRemarks.size(), 1u);
  EXPECT_EQ(pulled->forecasterRemarks[0].authorLabel, "A forecaster");
  EXPECT_EQ(pulled->magnitudeValue, 1.75);
  EXPECT_TRUE(pulled->hasForecasterFeedback());
  EXPECT_TRUE(HvOwnReport::fromJson(json::parse(R"({"ref":"r","remarks_review":"trim","remarks_public":"Hail."})"))->trimmed());
  // A single flag in the summary is feedback enough, with no remark beside it.
  EXPECT_TRUE(HvOwnReport::fromJson(json::parse(R"({"ref":"r","vet_summary":{"narrative":1}})"))->hasForecasterFeedback());
}

TEST(SpotterRecords, VetSummaryHeadlineAndExplanations) {
  // Counts of one read "a forecaster" when they stand alone, but "by 1" after a larger count. The
  // two kinds of mark here give one explanation each, and the third, on the public map, is added
  // because something was flagged; a good mark alone gives just one.
  const HvVetSummary mixed{.good = 2, .invalid = 1};
  EXPECT_EQ(mixed.headline(), "Marked good by 2 forecasters, flagged by 1");
  const auto why = mixed.explanations();
  ASSERT_EQ(why.size(), 3u);
  EXPECT_EQ(why[1], "Flagged as not matching what was happening at the time it was filed.");
  EXPECT_TRUE(why[2].starts_with("A flagged report stays off the public map"));
  EXPECT_EQ(HvVetSummary{.narrative = 1}.headline(), "Flagged by a forecaster");
  EXPECT_EQ(HvVetSummary{.good = 1}.headline(), "Marked good by a forecaster");
  EXPECT_EQ(HvVetSummary{.good = 1}.explanations().size(), 1u);
  EXPECT_TRUE(HvVetSummary{}.isEmpty());
  // An empty summary has no headline at all, as opposed to an empty string.
  EXPECT_FALSE(HvVetSummary{}.headline());
  EXPECT_TRUE(HvVetSummary{}.explanations().empty());
}

}  // namespace
}  // namespace hv
