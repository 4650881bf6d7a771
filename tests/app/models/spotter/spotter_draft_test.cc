// The report draft's two JSON forms, the event types' orders and the spotter service's records.
#include "app/models/spotter/spotter_draft.h"

#include <gtest/gtest.h>

#include "app/models/spotter/spotter_records.h"

namespace hv {
namespace {

using json = nlohmann::json;
using namespace std::chrono;

// The result is dereferenced unchecked, so the text must be one that parseSpotterTime accepts.
tk::TimePoint at(const char* iso) { return *parseSpotterTime(iso); }

// Sets no place, size or observer, so each test adds only the members whose output it checks.
HvSpotterDraft draft() {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = at("2026-05-04T21:30:00.000Z");
  d.submissionKey = "m-1-2";
  return d;
}

// The size in inches is passed separately from the raw one, so a test decides whether it equals
// the draft's magnitude. The other numbers have more decimals than the request carries, which
// makes the rounding visible.
HvHailMeasurement measurement(double inches) {
  HvHailMeasurement m;
  m.method = HvHailMethod::coin;
  m.reference = "us_quarter";
  m.referenceMm = 24.26;
  m.stoneMm = 36.3912;
  m.inchesRaw = 36.3912 / 25.4;
  m.inches = inches;
  m.uncertaintyIn = 0.1234;
  m.stonePoints = {{{0.123456, 0.5}, {0.9, 0.25}}};
  return m;
}

// ordered_json iterates in insertion order, so comparing these lists checks the order of the keys
// as well as their presence. Plain json would sort them.
std::vector<std::string> keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(SpotterDraft, EventTypeOrders) {
  EXPECT_FALSE(eventTypeFromSlug("blizzard"));
  EXPECT_EQ(eventTypeFromSlug("blizzard_conditions"), HvEventType::blizzard);
  // Slugs are case-sensitive.
  EXPECT_FALSE(eventTypeFromSlug("Tornado"));
  // The repeated hail and the unknown slug take no place, so the three named types fill the first
  // three positions and windDamage, which wasn't named, comes next. Tornado leads although hail
  // was listed before it. Types that aren't named are still in the result, which keeps all 24.
  auto order = eventTypesOrderedBy({"hail", "tornado", "hail", "unknown", "flood"});
  ASSERT_EQ(order.size(), 24u);
  EXPECT_EQ(order[0], HvEventType::tornado);
  EXPECT_EQ(order[1], HvEventType::hail);
  EXPECT_EQ(order[2], HvEventType::flood);
  EXPECT_EQ(order[3], HvEventType::windDamage);
  EXPECT_EQ(order.back(), HvEventType::other);
  const auto& fixed = eventPriorityOrder();
  // With nothing named, the fixed priority order comes back unchanged.
  EXPECT_EQ(eventTypesOrderedBy({}), std::vector<HvEventType>(fixed.begin(), fixed.end()));
}

TEST(SpotterDraft, TimesCarryMicrosecondsOnlyWhenThereAreSome) {
  EXPECT_EQ(formatSpotterTime(at("2026-05-04T21:30:00Z")), "2026-05-04T21:30:00.000Z");
  EXPECT_EQ(formatSpotterTime(at("2026-05-04T21:30:00.120Z")), "2026-05-04T21:30:00.120Z");
  // The offset is converted to UTC, 16:30 at -05:00 being 21:30, and the 123 microseconds force
  // six decimals where three would lose them.
  EXPECT_EQ(formatSpotterTime(at("2026-05-04T16:30:00.000123-05:00")), "2026-05-04T21:30:00.000123Z");
  EXPECT_FALSE(parseSpotterTime("2026-05-04"));
  EXPECT_FALSE(parseSpotterTime("yesterday"));
}

TEST(SpotterDraft, RequestJsonKeysFollowTheirConditions) {
  auto d = draft();
  d.eventType = HvEventType::highWind;
  // Zero is a real magnitude, so its keys must appear; testing the number for truth instead of
  // presence would drop them.
  d.magnitudeValue = 0;
  // Blank remarks are left out of the request but kept unchanged in the stored form, so a saved
  // draft comes back as it was typed.
  d.remarks = "   ";
  auto j = d.toJson(at("2026-05-04T21:31:00Z"), "CDT");
  EXPECT_EQ(keys(j), (std::vector<std::string>{"submission_key", "event_type", "occurred_at", "source",
                                               "location_method", "reporter_tz", "magnitude_value",
                                               "magnitude_method"}));
  EXPECT_EQ(j["magnitude_value"], 0.0);
  EXPECT_EQ(j["magnitude_method"], "estimated");
  // No spotter point is set yet, and that alone makes this a map pin; once the point is set below,
  // the same draft reports device_gps.
  EXPECT_EQ(j["location_method"], "map_pin");
  EXPECT_EQ(j["source"], "mobile");
  EXPECT_EQ(d.toStored()["remarks"], "   ");

  // Straight from the wizard: no queue times; from the outbox: both, device_sent_at now.
  d.queuedAt = at("2026-05-04T21:30:30Z");
  d.spotterPoint = HvLatLng{41.5, -93.25};
  j = d.toJson(at("2026-05-04T21:40:00Z"), "CDT");
  EXPECT_EQ(j["queued_at"], "2026-05-04T21:30:30.000Z");
  // This is the time passed to toJson, not the queue time, so it moves on with each attempt to
  // send while queued_at stays put.
  EXPECT_EQ(j["device_sent_at"], "2026-05-04T21:40:00.000Z");
  EXPECT_EQ(j["location_method"], "device_gps");
  EXPECT_EQ(j["spotter_lat"], 41.5);
}

TEST(SpotterDraft, MeasurementGoesOnlyWhenTheSizeIsStillItsOwn) {
  auto d = draft();
  // The measurement's 1.5 inches equals the magnitude set next, and that match is what lets it go
  // out and marks the size as measured.
  d.hailMeasurement = measurement(1.5);
  d.magnitudeValue = 1.5;
  auto j = d.toJson(d.occurredAt, "CDT");
  EXPECT_EQ(j["magnitude_method"], "measured");
  // Millimetres keep two decimals and inches three: 36.3912 becomes 36.39, and 36.3912 / 25.4,
  // about 1.4327, becomes 1.433.
  EXPECT_EQ(j["magnitude_measurement"]["stone_mm"], 36.39);
  EXPECT_EQ(j["magnitude_measurement"]["inches_raw"], 1.433);
  EXPECT_EQ(j["magnitude_measurement"]["uncertainty_in"], 0.123);
  EXPECT_FALSE(j["magnitude_measurement"].contains("points"));

  // The draft still holds the 1.5 inch measurement, but it no longer describes the size being
  // sent, so it stays out and the method drops back to estimated.
  d.magnitudeValue = 2.0;
  j = d.toJson(d.occurredAt, "CDT");
  EXPECT_FALSE(j.contains("magnitude_measurement"));
  EXPECT_EQ(j["magnitude_method"], "estimated");
  // The flag alone is enough for a measured size, with no measurement attached.
  d.magnitudeMeasured = true;
  EXPECT_EQ(d.toJson(d.occurredAt, "CDT")["magnitude_method"], "measured");
  // 0.125 is exact in binary, so this shows that a half rounds up and not to the even digit 0.12.
  EXPECT_EQ(roundDecimals(0.125, 2), 0.13);
  // The nearest double to 1.005 lies slightly below it, so multiplying by 100 and rounding would
  // give 1.0. The expected 1.01 needs rounding by the decimal digits.
  EXPECT_EQ(roundDecimals(1.005, 2), 1.01);
}

TEST(SpotterDraft, ObserverDetailsGoOnlyWithAWalkUpRelay) {
  auto d = draft();
  d.observerName = "  Pat ";
  d.observerCallsign = " kd0abc ";
  d.observerPhone = "555";
  d.observerUserId = 9;
  // No relay organisation is set, so none of the observer's details may leave the device, not even
  // the user id.
  auto j = d.toJson(d.occurredAt, "CDT");
  EXPECT_FALSE(j.contains("observer_user_id"));
  EXPECT_FALSE(j.contains("observer_name"));

  d.relayOrgId = 3;
  // An observer known by id is sent as the id only; the typed name and phone stay out.
  j = d.toJson(d.occurredAt, "CDT");
  EXPECT_EQ(j["observer_user_id"], 9);
  EXPECT_FALSE(j.contains("observer_name"));
  EXPECT_FALSE(j.contains("observer_phone"));

  // Without an id the observer is a walk-up and the typed details are sent: name and callsign
  // trimmed, the callsign in capitals, and the blank email omitted.
  d.observerUserId.reset();
  d.observerEmail = " ";
  j = d.toJson(d.occurredAt, "CDT");
  EXPECT_EQ(j["observer_name"], "Pat");
  EXPECT_EQ(j["observer_callsign"], "KD0ABC");
  EXPECT_EQ(j["observer_phone"], "555");
  EXPECT_FALSE(j.contains("observer_email"));
}

TEST(SpotterDraft, StoredFormRoundTrips) {
  auto d = draft();
  d.magnitudeValue = 1.5;
  d.hailMeasurement = measurement(1.5);
  // False must come back as false and not as unset, which is why it is compared explicitly after
  // the round trip.
  d.onGround = false;
  d.injuries = 2;
  d.remarks = " golf ball ";
  d.eventPoint = HvLatLng{41, -93};
  d.photoPath = "/data/spotter/photos/a.jpg";
  // A single microsecond shows that storing the time loses no precision.
  d.photoCapturedAt = at("2026-05-04T21:29:00.000001Z");
  d.extraPhotos.push_back({"/data/spotter/photos/b.jpg", true, std::nullopt, HvLatLng{1, 2}, 5.0, 90.0});
  auto stored = d.toStored();
  EXPECT_EQ(keys(stored).front(), "event_type");
  EXPECT_EQ(keys(stored).back(), "extra_photos");
  // The stored form writes an unset value as null, where the request leaves the key out.
  EXPECT_TRUE(stored["spotter_lat"].is_null());
  // Going through text into plain json sorts the keys, so reading must not depend on the order in
  // which they were written.
  auto back = HvSpotterDraft::fromStored(json::parse(stored.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toStored(), stored);
  EXPECT_EQ(back->photoCapturedAt, d.photoCapturedAt);
  EXPECT_EQ(back->onGround, false);
  // Extra photos are the exception to writing nulls: with none, the key is missing altogether.
  EXPECT_FALSE(draft().toStored().contains("extra_photos"));
}

TEST(SpotterDraft, AStoredRowThatDoesNotHoldADraftReadsAsNone) {
  const json good = json::parse(draft().toStored().dump());
  struct Case {
    const char* what;
    const char* key;
    json value;
  };
  // Each row breaks one member of an otherwise good draft, and a null value means the key is
  // erased, not set to null. 1e300 is valid JSON but far beyond an integer, and converting it
  // unchecked would be undefined behaviour.
  const Case bad[] = {
      {"no key", "submission_key", nullptr},
      {"empty key", "submission_key", ""},
      {"unknown type", "event_type", "blizzard"},
      {"unparsable time", "occurred_at", "soon"},
      {"number under remarks", "remarks", 5},
      {"text under bearing", "bearing_deg", "north"},
      {"list under on_ground", "on_ground", json::array()},
      {"huge injuries", "injuries", 1e300},
      {"extra photos not a list", "extra_photos", "x"},
      {"mistyped hail reference", "hail_measurement", [] {
         // Only the reference is wrong here, so one bad member in the nested measurement is enough
         // to refuse the whole draft.
         auto m = json::parse(measurement(1).toStored().dump());
         m["reference"] = 3;
         return m;
       }()},
  };
  for (const auto& c : bad) {
    json row = good;
    if (c.value.is_null()) {
      row.erase(c.key);
    } else {
      row[c.key] = c.value;
    }
    EXPECT_FALSE(HvSpotterDraft::fromStored(row)) << c.what;
  }
  EXPECT_FALSE(HvSpotterDraft::fromStored(json::array()));

  // These oddities don't cost the user the draft. 2.0 is read as the integer 2, the text "true"
  // doesn't count as a boolean, and a latitude without a longitude gives no point. Of the three
  // extra photos, the two with an empty or missing path are dropped.
  json row = good;
  row["injuries"] = 2.0;
  row["magnitude_measured"] = "true";
  row["spotter_lat"] = 41;
  row["extra_photos"] = json::array({json{{"path", ""}}, json{{"lat", 1}}, json{{"path", "/p.jpg"}, {"lat", 1}}});
  auto d = HvSpotterDraft::fromStored(row);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->injuries, 2);
  EXPECT_FALSE(d->magnitudeMeasured);
  EXPECT_FALSE(d->spotterPoint);
  ASSERT_EQ(d->extraPhotos.size(), 1u);
  EXPECT_FALSE(d->extraPhotos[0].point);
}

TEST(SpotterDraft, ExpiresStrictlyAfterADay) {
  auto d = draft();
  const auto now = at("2026-05-05T21:30:00Z");
  EXPECT_FALSE(d.expired(now));
  // The copy gets a time exactly 24 hours back and keeps its submission key. Exactly a day is
  // still in time; one microsecond more is not.
  d = d.copyWith(now - hours(24));
  EXPECT_EQ(d.submissionKey, "m-1-2");
  EXPECT_FALSE(d.expired(now));
  EXPECT_TRUE(d.expired(now + microseconds(1)));
}

TEST(SpotterRecords, RefsAndPhotoAddresses) {
  // As a whole path segment, "." and ".." are resolved away in an address, so they can't name a
  // report. Merely starting with dots is fine.
  for (const char* ref : {"", ".", ".."}) EXPECT_FALSE(hvSafeReportRef(ref)) << ref;
  EXPECT_TRUE(hvSafeReportRef("..a"));
  EXPECT_TRUE(hvSafeReportRef("r-1"));

  const char* https = "https://photos.example.net";
  const char* loopback = "http://127.0.0.1:8788";
  EXPECT_EQ(hvTrustedPhotoUrl("https://photos.example.net/a.jpg", https), "https://photos.example.net/a.jpg");
  // 443 is the default https port, so this is the same origin. The address is returned as written,
  // with the port still in it.
  EXPECT_EQ(hvTrustedPhotoUrl("https://photos.example.net:443/a.jpg", https), "https://photos.example.net:443/a.jpg");
  EXPECT_EQ(hvTrustedPhotoUrl("http://127.0.0.1:8788/p/1.jpg", loopback), "http://127.0.0.1:8788/p/1.jpg");
  // The address with a user part is refused although its scheme and host match.
  for (const char* url : {"http://photos.example.net/a.jpg", "https://photos.example.net:8443/a.jpg",
                          "https://user@photos.example.net/a.jpg", "https://other.example.net/a.jpg", "/a.jpg", ""}) {
    EXPECT_FALSE(hvTrustedPhotoUrl(url, https)) << url;
  }
  EXPECT_FALSE(hvTrustedPhotoUrl("http://127.0.0.1:9999/p.jpg", loopback));
  EXPECT_FALSE(hvTrustedPhotoUrl("http://photos.example.net/a.jpg", "http://photos.example.net"));
  EXPECT_FALSE(hvTrustedPhotoUrl(std::nullopt, https));
}

TEST(SpotterRecords, StandingAccountAndCertificate) {
  auto s = HvSpotterStanding::fromJson(json::parse(R"({"handle":"cedar","can_submit":true,"can_relay":true,
      "share_location":true,"orgs":[{"id":3.9,"name":"Story EOC","can_relay":true},{"id":4},7]})"));
  ASSERT_TRUE(s);
  // The bare 7 is skipped, while the organisation without a name is kept. Only the first one has
  // can_relay, which leaves one relay organisation.
  ASSERT_EQ(s->orgs.size(), 2u);
  EXPECT_EQ(s->orgs[0].id, 3);
  EXPECT_TRUE(s->mayRelay());
  EXPECT_EQ(s->relayOrgs().size(), 1u);
  // A mistyped handle, an orgs value that isn't a list or an id out of range refuses the whole
  // standing, unlike the stray 7 above.
  EXPECT_FALSE(HvSpotterStanding::fromJson(json::parse(R"({"handle":5})")));
  EXPECT_FALSE(HvSpotterStanding::fromJson(json::parse(R"({"orgs":{}})")));
  EXPECT_FALSE(HvSpotterStanding::fromJson(json::parse(R"({"orgs":[{"id":1e300}]})")));

  auto a = HvAccountType::fromJson(json::parse(R"({"type":"eoc","can_file":"yes","can_relay":false})"));
  EXPECT_TRUE(a.eoc);
  // The text "yes" isn't a boolean, so it grants nothing.
  EXPECT_FALSE(a.canFile);
  EXPECT_EQ(a.canRelay, false);
  // An unknown account type falls back to personal.
  EXPECT_EQ(HvAccountType::fromJson(json::parse(R"({"type":"admin"})")).type, "personal");

  auto c = HvCertificate::fromJson(json::parse(R"({"credential_no":"HS-1","ce_required":4,"ce_in_window":9,
      "certified_until":"2026-01-01T00:00:00Z"})"));
  EXPECT_TRUE(c.lapsed());
  // 9 of 4 would be 2.25, so progress is capped at 1.
  EXPECT_EQ(c.ceProgress(), 1.0);
  EXPECT_TRUE(c.certifiedUntil);
  // Here a number out of range becomes 0 and the certificate is still read, where the same value
  // as an organisation id refuses the standing.
  EXPECT_EQ(HvCertificate::fromJson(json::parse(R"({"ce_required":1e300})")).ceRequired, 0);
}

TEST(SpotterRecords, FiledReportInboxAndRestrictions) {
  auto r = HvFiledReport::fromJson(json::parse(R"({"ref":"r-1"})"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->restricted());
  EXPECT_FALSE(r->remarksTrimmed());
  // The number in the list is tolerated, but flags given as bare text instead of a list refuse the
  // report.
  EXPECT_TRUE(HvFiledReport::fromJson(json::parse(R"({"ref":"r","content_flags":[1,"link"]})"))->remarksTrimmed());
  EXPECT_FALSE(HvFiledReport::fromJson(json::parse(R"({"ref":7})")));
  EXPECT_FALSE(HvFiledReport::fromJson(json::parse(R"({"ref":"r","content_flags":"link"})")));

  auto page = HvInboxPage::fromJson(json::parse(R"({"total_unread":3,"items":[
      {"ref":"a"},
      {"ref":"b","occurred_at":"2026-05-04T21:30:00Z","visibility":"restricted","visibility_reason":"thin_evidence",
       "visibility_reason_label":"  "}]})"));
  // The item without occurred_at is dropped. The unread total is the server's own number, so it
  // needn't match the items kept.
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.totalUnread, 3);
  // The label sent is blank, so the built-in sentence for the reason code is used.
  EXPECT_EQ(page.items[0].restrictionReason(), "There was too little evidence to publish it.");
  // An unknown code is made readable from its own words: underscore to space, a capital and a full
  // stop.
  EXPECT_EQ(hvRestrictionReason("storm_gone"), "Storm gone.");
  EXPECT_EQ(hvRestrictionReason(std::nullopt), "Not on the public map.");
}

TEST(SpotterRecords, ThreadOrderAndReplies) {
  // Timed pairs by time, any pair with an untimed message by id: no strict weak order, so the
  // reader must not rely on one.
  json messages = json::array();
  // 7 and 40 share no factor, so the ids run through 0 to 39 once each in scrambled order; i = 6
  // gives 42 % 40 = 2. Every third message has no time, and the minutes stay within 10 to 49, so
  // they always have two digits.
  for (int i = 0; i < 40; ++i) {
    json m{{"id", (i * 7) % 40}, {"kind", i % 2 ? "question" : "reply"}};
    if (i % 3) m["created_at"] = "2026-05-04T21:" + std::to_string(10 + (i * 13) % 40) + ":00Z";
    messages.push_back(m);
  }
  messages.push_back({{"id", 99}, {"kind", "note"}});
  auto big = HvThreadView::fromJson({{"ref", "r"}, {"messages", messages}});
  ASSERT_TRUE(big);
  // Only the message of unknown kind is gone. The count is checked and not the order, because
  // std::sort with an inconsistent comparison is undefined and could lose or repeat elements.
  EXPECT_EQ(big->messages.size(), 40u);

  auto v = HvThreadView::fromJson(json::parse(R"({"ref":"r","answerable_question_ids":[1,2],
      "participants":[{"label":"Kim","message_id":9},{"label":"Lee"},{"label":"Lee","muted":true}],
      "messages":[{"id":2,"kind":"question","author_label":"Lee"},{"id":1,"kind":"question","author_label":"Kim"},
                  {"id":3,"kind":"reply","author_role":"spotter","in_reply_to_id":2}]})"));
  ASSERT_TRUE(v);
  // None of these messages has a time, so they are ordered by id.
  EXPECT_EQ(v->messages[0].id, 1);
  EXPECT_EQ(v->messages[2].authorLabel, "Spotter");
  // Questions 1 and 2 are both listed as answerable, but message 3 already replies to 2, which
  // leaves only 1.
  ASSERT_EQ(v->answerable().size(), 1u);
  EXPECT_EQ(v->answerable()[0].id, 1);
  // Kim's participant entry names message 9, which isn't in this thread, so the match comes from
  // the label.
  EXPECT_EQ(v->authorOf(v->messages[0])->label, "Kim");
  EXPECT_FALSE(v->authorOf(v->messages[1]));  // two forecasters named Lee
  // One of the two Lees is muted, but the label can't tell which of them wrote this, so no muted
  // author is reported.
  EXPECT_FALSE(v->mutedAuthorOf(v->messages[1]));
}

TEST(SpotterRecords, RemarksProblemsNeedIntegerSpans) {
  EXPECT_TRUE(HvRemarksProblem::fromJson(json::parse(R"({"start":0,"end":4})")));
  // A span position must be a true integer; it is refused here, not truncated as the organisation
  // id 3.9 was.
  EXPECT_FALSE(HvRemarksProblem::fromJson(json::parse(R"({"start":0.5,"end":4})")));
  EXPECT_FALSE(HvRemarksProblem::fromJson(json::parse(R"({"start":"0","end":4})")));
  // This is 2^64 - 1, which doesn't fit a signed 64-bit integer and would turn into -1 if simply
  // cast.
  EXPECT_FALSE(HvRemarksProblem::fromJson(json::parse(R"({"start":0,"end":18446744073709551615})")));
  auto p = HvRemarksProblem::fromJson(json::parse(R"({"code":"link","start":4,"end":12,"message":5})"));
  EXPECT_EQ(p->code, "link");
  // A mistyped message only becomes empty, because the span is still usable.
  EXPECT_EQ(p->message, "");
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST(SpotterRecords, RetryAfterAndStandingSentences) {
  EXPECT_EQ(hvRetryAfterSeconds("120"), 120);
  EXPECT_EQ(hvRetryAfterSeconds("99999999999"), 3600);
  // However long, a whole number is a wait, capped: never a parse that overflows into a short one.
  EXPECT_EQ(hvRetryAfterSeconds("1000000000000"), 3600);
  // These 22 digits exceed any 64-bit integer, so the cap can't depend on parsing the number
  // first.
  EXPECT_EQ(hvRetryAfterSeconds("9999999999999999999999"), 3600);
  EXPECT_EQ(hvRetryAfterSeconds(" 000120 "), 120);
  // Retry-After may also carry an HTTP date; that form gives no wait here, and neither does a
  // sign, a fraction or a space between digits.
  for (const char* bad : {"", "-5", "1.5", "Wed, 21 Oct 2026 07:28:00 GMT", "12 0"}) {
    EXPECT_FALSE(hvRetryAfterSeconds(std::string(bad))) << bad;
  }
  EXPECT_FALSE(hvRetryAfterSeconds(std::nullopt));

  HvCertificate c;
  c.credentialNo = "HS-1";
  c.ceInWindow = 1;
  // ceRequired is still at its default, so two left after one done means that three modules are
  // needed.
  EXPECT_NE(hvLapsedSentence(c).find("Finish 2 more modules"), std::string::npos);
  c.ceRequired = 4;
  c.ceInWindow = 3;
  // 4 - 3 leaves one, which needs the singular "module".
  EXPECT_NE(hvLapsedSentence(c).find("Finish 1 more module of"), std::string::npos);
  c.ceInWindow = 5;
  // Five of four is more than enough, and must read as done instead of as a negative remainder.
  EXPECT_NE(hvLapsedSentence(c).find("modules are done"), std::string::npos);
  EXPECT_EQ(hvStandingExplanation("spotter_required", c), hvLapsedSentence(c) +
            " This report was not sent, and it is kept in your outbox so you can copy it.");
  // rfind with position 0 can only match at the start, so a result of 0 means the text begins with
  // these words.
  EXPECT_EQ(hvStandingExplanation("eoc_required", c)->rfind("Only an EOC operator", 0), 0u);
  EXPECT_FALSE(hvStandingExplanation("training_required", c));
  // The same code with an empty certificate gives the text for someone not certified, not the
  // lapsed one.
  EXPECT_EQ(hvStandingExplanation("spotter_required", HvCertificate{})->rfind("Only certified Halvane Spotters can file reports. The free", 0), 0u);
}

}  // namespace
}  // namespace hv
