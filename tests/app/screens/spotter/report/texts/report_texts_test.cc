// The wizard's window-free texts, by tables of wizard states on a manual clock in one zone.
#include "app/screens/spotter/report/texts/report_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/models/hail_measurement/hail_estimate.h"
#include "toolkit/runtime/completion.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using S = HvReportStep;
using E = HvEventType;

}  // namespace
// Checks the words a report wizard shows in its classic and refreshed looks, from step titles and
// hints to the summary, checklist and review rows. A test starts a Wizard at 18:00 on 12 June 2026
// in Chicago, changes it through setters and step moves, and reads the texts after each change, so
// many expectations depend on the calls before them. PrintTo lets GoogleTest show a summary line
// in a failure. It sits between the unnamed namespaces because lookup by argument type searches hv
// itself and would not find it inside one.
void PrintTo(const HvSummaryLine& l, std::ostream* os) { *os << '"' << l.main << "\" / \"" << l.detail.value_or("(none)") << '"'; }
namespace {

// Gives both the clock's start and the wizard's zone, so the wall times written in a test are the
// ones the texts print.
const HvTimeZone kChicago = *HvTimeZone::named("America/Chicago");

struct Wizard {
  // Must stay above w, which is built from it.
  tk::ManualClock clock;
  HvReportWizard w;
  explicit Wizard(HvReportWizard::Options o = {}, tk::TimePoint at = kChicago.wallTime(2026, 6, 12, 18, 0))
      : clock(at), w(clock, zoned(std::move(o))) {}
  // Sets the zone over whatever options come in, so a test can name just the mode or standing and
  // still get Chicago times.
  static HvReportWizard::Options zoned(HvReportWizard::Options o) {
    o.zone = kChicago;
    return o;
  }
};

// Both permissions are on, leaving the handle, callsign and groups as what varies between tests.
HvSpotterStanding standing(std::optional<std::string> handle, std::optional<std::string> callsign,
                           std::vector<HvSpotterOrg> orgs) {
  HvSpotterStanding s;
  s.handle = std::move(handle);
  s.callsign = std::move(callsign);
  s.canSubmit = s.canRelay = true;
  s.orgs = std::move(orgs);
  return s;
}

HvWizardPhoto photo(bool live) { return std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{.path = "p.jpg", .liveCapture = live}); }

TEST(ReportTexts, AgoRoundsDownToWholeMinutesAndHours) {
  // Parts of a minute are dropped, never rounded up: 59 min 59 s stays at 59 min. 135 min splits
  // into 2 h 15 min, and 120 min 59 s has no whole minute left over, so the minutes are left out.
  // A negative age, a time ahead of the clock, reads as "just now".
  const struct {
    tk::Duration age;
    const char* text;
  } cases[] = {
      {-5s, "just now"},         {0s, "just now"},           {59s, "just now"},     {60s, "1 min ago"},
      {5min + 59s, "5 min ago"}, {59min + 59s, "59 min ago"}, {60min, "1 h ago"},  {135min, "2 h 15 min ago"},
      {120min + 59s, "2 h ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(hvReportAgo(c.age), c.text) << c.age.count();
}

// The refreshed shell's eyebrow, title, button label and still-needed line as a report moves.
TEST(ReportTexts, RefreshedEyebrowTitleAndPrimaryLabel) {
  Wizard own({.whereFirst = true});
  auto& w = own.w;
  EXPECT_EQ(refreshStepEyebrow(w), "New report · 1 of 5");
  EXPECT_EQ(refreshStepTitle(w), "What did you see?");
  EXPECT_EQ(refreshPrimaryLabel(w), "Next: where");  // no "pick a type" in this look
  EXPECT_EQ(refreshStillNeeded(w), "");
  // The type was just as missing before this call, but the line stays empty until a refused
  // advance() brings it up.
  EXPECT_FALSE(w.advance());
  EXPECT_EQ(refreshStillNeeded(w), "Still needed: what was seen.");
  w.setType(E::hail);
  // With whereFirst set the place is step 2, so the button there leads on to the details.
  ASSERT_TRUE(w.advance());
  EXPECT_EQ(refreshStepEyebrow(w), "New report · 2 of 5 · Hail");
  EXPECT_EQ(refreshPrimaryLabel(w), "Next: details");
  w.setEventPoint(HvLatLng{41.6, -93.6});
  ASSERT_TRUE(w.next());
  EXPECT_EQ(refreshStepEyebrow(w), "New report · 3 of 5 · Hail");
  w.setMagnitude(1.0);
  ASSERT_TRUE(w.next());
  EXPECT_EQ(w.step(), S::photo);
  // On the photo step the eyebrow ends with whether a photo is needed, in place of the type.
  EXPECT_EQ(refreshStepEyebrow(w), "New report · 4 of 5 · Required for hail");
  EXPECT_EQ(refreshPrimaryLabel(w), "Next: review");
  EXPECT_FALSE(w.advance());
  EXPECT_EQ(refreshStillNeeded(w), "Still needed: a photo of the hail.");
  // Changing the type without leaving the step lifts the requirement, and with no photo yet the
  // button offers to skip.
  w.setType(E::windDamage);
  EXPECT_EQ(refreshStepEyebrow(w), "New report · 4 of 5 · Optional");
  EXPECT_EQ(refreshPrimaryLabel(w), "Skip photos");
  w.setPhoto(photo(true));
  EXPECT_EQ(refreshPrimaryLabel(w), "Next: review");

  // A relay opens with the step that asks who saw it, which makes six steps instead of five.
  Wizard relay({.mode = HvReportMode::relay, .standing = standing("storm1", "K0ABC", {{7, "Story County ARES", true}}),
                .whereFirst = true});
  EXPECT_EQ(refreshStepEyebrow(relay.w), "Relay · 1 of 6");
  EXPECT_EQ(refreshStepTitle(relay.w), "Who saw it?");
  EXPECT_EQ(refreshPrimaryLabel(relay.w), "Next: what");
}

TEST(ReportTexts, SendingLabelWhileSubmitting) {
  Wizard t({.whereFirst = true});
  auto& w = t.w;
  w.chooseType(E::treeDown);
  w.toggleChip("damage", "Whole tree");
  w.setEventPoint(HvLatLng{41.6, -93.6});
  ASSERT_TRUE(w.goTo(S::send));
  EXPECT_EQ(refreshPrimaryLabel(w), "Send report");
  struct Outcome {
    std::optional<std::string> message;
    std::vector<HvRemarksProblem> problems;
    bool remarksRejected() const { return false; }
  };
  // Holds the submission open, so the label can be read while the report is still being sent.
  tk::Completion gate;
  auto task = w.submit<Outcome>([&](HvSpotterDraft) -> tk::Task<Outcome> {
    auto wait = gate.wait();
    co_await wait;
    co_return Outcome{};
  });
  // The task runs as far as the gate inside this call, so the label has changed by the time
  // start() returns.
  task.start();
  EXPECT_EQ(refreshPrimaryLabel(w), "Sending...");
  gate.finish();
  // Runs the rest of the submission; the label goes back only once the task is done.
  EXPECT_TRUE(tk::runUntilDone(std::move(task)));
  EXPECT_EQ(refreshPrimaryLabel(w), "Send report");
}

TEST(ReportTexts, WhatLineOfMagnitudeChipsAndMethod) {
  Wizard t;
  auto& w = t.w;
  // Without a type there is no line at all, rather than a line with a placeholder.
  EXPECT_FALSE(hvReportWhatLine(w));
  w.setType(E::hail);
  EXPECT_EQ(hvReportWhatLine(w), (HvSummaryLine{"Hail", "estimated"}));  // method field, no answer
  w.setMagnitude(1.75);
  w.setMethod("Measured");
  const auto line = hvReportWhatLine(w);
  ASSERT_TRUE(line && line->detail);
  EXPECT_EQ(line->main, "Hail, 1.75 in");
  // rfind with position 0 matches only at the start. Together with ends_with below it pins the
  // size name and the method word and leaves the text between them open.
  EXPECT_EQ(line->detail->rfind("Golf ball", 0), 0u) << *line->detail;
  EXPECT_TRUE(line->detail->ends_with(" · measured")) << *line->detail;
  // Chips in the field's option order, whatever order they were tapped in; no method word.
  w.setType(E::treeDown);
  // Options are read from the field itself, so the test holds whatever they are called, as long as
  // there are two. The size and method set for hail leave no trace in the new line.
  const auto f = hvReportFields(E::treeDown).front();
  ASSERT_GE(f.options.size(), 2u);
  w.toggleChip(f.key, f.options[1]);
  w.toggleChip(f.key, f.options[0]);
  EXPECT_EQ(hvReportWhatLine(w), (HvSummaryLine{"Tree down", f.options[0] + ", " + f.options[1]}));
}

TEST(ReportTexts, WhereLineByModeFixAndAccuracy) {
  Wizard own;
  EXPECT_EQ(hvReportWhereLine(own.w), (HvSummaryLine{"Not placed", "map pin, no GPS fix"}));
  // Coordinates are printed to four decimals: 41.58768 rounds to 41.5877 and -93.61 is padded to
  // -93.6100.
  own.w.setEventPoint(HvLatLng{41.58768, -93.61});
  EXPECT_EQ(hvReportWhereLine(own.w), (HvSummaryLine{"41.5877, -93.6100", "map pin, no GPS fix"}));
  // An accuracy of 7.5 m is rounded to ±8 m, and a fix without one leaves the figure out.
  const struct {
    std::optional<double> accuracy;
    const char* method;
  } fixes[] = {{7.5, "map pin, GPS fix ±8 m"}, {std::nullopt, "map pin, GPS fix"}};
  for (const auto& c : fixes) {
    Wizard t;
    // The callback plays the receiver and returns its fix at once. Only the end of the detail is
    // compared below, so whatever comes before the method is not fixed by this test.
    tk::runUntilDone(t.w.locate([&]() -> tk::Task<HvReportWizard::Fix> {
      co_return HvReportWizard::Fix{HvLatLng{41.6, -93.6}, c.accuracy};
    }));
    ASSERT_TRUE(t.w.deviceFix());
    const auto line = hvReportWhereLine(t.w);
    ASSERT_TRUE(line.detail);
    EXPECT_TRUE(line.detail->ends_with(c.method)) << *line.detail;
  }
  // In a relay the detail speaks of the spotter's position instead of a GPS fix.
  Wizard relay({.mode = HvReportMode::relay});
  EXPECT_EQ(hvReportWhereLine(relay.w).detail, "Map pin · spotter not placed yet");
  relay.w.setPositionSource(HvSpotterPositionSource::unknown);
  EXPECT_EQ(hvReportWhereLine(relay.w).detail, "Map pin · spotter position unknown");
}

TEST(ReportTexts, ObserverLineByKind) {
  Wizard t({.mode = HvReportMode::relay, .standing = standing("storm1", "K0ABC", {{7, "Story County ARES", true}})});
  auto& w = t.w;
  EXPECT_FALSE(hvReportObserverLine(w));
  // A roster member is shown by callsign and full name when both are given, else by handle. The
  // group is the member's own team if there is one, and otherwise the group from the standing
  // above. Walk-up entries are trimmed and the callsign put in capitals, so "  k0abc " reads K0ABC
  // and a phone of blanks counts as no number.
  const struct {
    HvRelayObserver observer;
    HvSummaryLine line;
  } cases[] = {
      {HvRosterObserver{.userId = 17, .handle = "jo", .fullName = "Jo Park", .callsign = "N0JP"},
       {"N0JP · Jo Park", "Roster · Story County ARES"}},
      {HvRosterObserver{.userId = 18, .handle = "al", .team = "North"}, {"al", "Roster · North"}},
      {HvDirectoryObserver{.userId = 5, .handle = "sky"}, {"sky", "Directory · opted in"}},
      {HvWalkUpObserver{.callsign = "  k0abc "}, {"K0ABC", "Walk-up · no callback number"}},
      {HvWalkUpObserver{.name = " Ann ", .phone = " 555-0101 "}, {"Ann", "Walk-up · 555-0101"}},
      {HvWalkUpObserver{.phone = "  "}, {"Not named", "Walk-up · no callback number"}},
  };
  // One wizard serves all the cases, so each observer also has to replace the one before it
  // completely.
  for (const auto& c : cases) {
    w.setObserver(c.observer);
    EXPECT_EQ(hvReportObserverLine(w), c.line) << c.line.main;
  }
}

TEST(ReportTexts, PhotoSummaryAndPhotosText) {
  Wizard t;
  auto& w = t.w;
  w.setType(E::hail);
  EXPECT_EQ(hvReportPhotoSummary(w), (HvSummaryLine{"None", "Required for hail"}));
  EXPECT_EQ(hvReportPhotosText(w), "Required for hail");
  w.setPhoto(photo(false));
  EXPECT_EQ(hvReportPhotoSummary(w), (HvSummaryLine{"Stone", "Not taken in the app"}));
  // A live capture without a measurement has nothing to add, so the detail is absent, not an empty
  // text.
  w.setPhoto(photo(true));
  EXPECT_EQ(hvReportPhotoSummary(w), (HvSummaryLine{"Stone", std::nullopt}));
  HvHailMeasurement m;
  m.method = HvHailMethod::coin;
  // Uses the app's own slug for the coin, so the name printed is looked up from a value it knows.
  m.reference = std::string(hailCoinSlug(HvHailCoin::quarter));
  m.inches = 1.75;
  w.applyMeasuredHail(m);
  EXPECT_EQ(hvReportPhotoSummary(w), (HvSummaryLine{"Stone", "Measured 1.75 in against a quarter"}));
  // The main photo counts as well: it and this extra one make the 2 live captures, and the next
  // call adds the one from the library.
  ASSERT_TRUE(w.addExtraPhoto(photo(true)));
  ASSERT_TRUE(w.addLibraryPhoto(photo(false)));
  EXPECT_EQ(hvReportPhotosText(w), "Stone first; 2 live captures, 1 from library");
  // The photos stay when the type changes; only the wording about the stone goes.
  w.setType(E::windDamage);
  EXPECT_EQ(hvReportPhotosText(w), "2 live captures, 1 from library");
  EXPECT_EQ(hvReportPhotoSummary(w).main, "Photo");
}

// Days are told apart by date in the zone, not by hours passed. From 0:10 on 1 November to now is
// 25 h 20 min, and from 0:10 on 8 March to 0:05 the next day is 22 h 55 min, yet both read
// "Yesterday".
TEST(ReportTexts, DayCountsCalendarDays) {
  const auto now = kChicago.wallTime(2026, 11, 2, 0, 30);  // the night after the clocks went back
  EXPECT_EQ(hvReportDay(kChicago.wallTime(2026, 11, 2, 0, 5), now, kChicago), "Today");
  // 23:50 the night before a 25-hour day, and a 23-hour day, still read "Yesterday".
  EXPECT_EQ(hvReportDay(kChicago.wallTime(2026, 11, 1, 0, 10), now, kChicago), "Yesterday");
  EXPECT_EQ(hvReportDay(kChicago.wallTime(2026, 3, 8, 0, 10), kChicago.wallTime(2026, 3, 9, 0, 5), kChicago),
            "Yesterday");
  // Three dates back is past "Yesterday", so the month and day are shown without leading zeros.
  EXPECT_EQ(hvReportDay(kChicago.wallTime(2026, 6, 9, 12, 0), kChicago.wallTime(2026, 6, 12, 8, 0), kChicago), "6/9");
}

TEST(ReportTexts, ClassicSubtitleAndHints) {
  const HvSpotterOrg ares{7, "Story County ARES", true};
  // An own report is filed under the handle, so a callsign and a group without one still read as
  // anonymous. A relay goes by the callsign even when there is a handle, and names the observer
  // first once one is set.
  const struct {
    HvReportMode mode;
    std::optional<HvSpotterStanding> standing;
    std::optional<HvRelayObserver> observer;
    const char* subtitle;
  } cases[] = {
      {HvReportMode::self, std::nullopt, std::nullopt, "Filing anonymously"},
      {HvReportMode::self, standing(std::nullopt, "K0ABC", {ares}), std::nullopt, "Filing anonymously"},
      {HvReportMode::self, standing("storm1", std::nullopt, {ares}), std::nullopt, "Filing as storm1 · Story County ARES"},
      {HvReportMode::relay, standing("storm1", "K0ABC", {ares}), std::nullopt, "Relaying as K0ABC · Story County ARES"},
      {HvReportMode::relay, standing("storm1", "K0ABC", {ares}), HvDirectoryObserver{.userId = 2, .handle = "sky"},
       "For sky · relaying as K0ABC · Story County ARES"},
      {HvReportMode::relay, std::nullopt, std::nullopt, "Relaying a report"},
  };
  for (const auto& c : cases) {
    Wizard t({.mode = c.mode, .standing = c.standing});
    if (c.observer) t.w.setObserver(*c.observer);
    EXPECT_EQ(hvReportSubtitle(t.w), c.subtitle);
  }

  Wizard own;
  auto& w = own.w;
  EXPECT_EQ(hvReportStepHint(w), "Tap one to continue");
  EXPECT_EQ(hvReportWideHint(w), "Pick one to continue. Enter takes the first search match.");
  EXPECT_FALSE(w.advance());
  EXPECT_EQ(hvReportWideHint(w), "Still needed: what was seen");
  // chooseType() also moves on a step, unlike setType(), which is why back() is needed to see the
  // type list's hint again.
  w.chooseType(E::hail);
  EXPECT_EQ(hvReportStepHint(w), "Hail");
  ASSERT_TRUE(w.back());
  EXPECT_EQ(hvReportWideHint(w), "Hail selected · pick another to change");
  w.setMagnitude(1.0);
  w.setEventPoint(HvLatLng{41.6, -93.6});
  ASSERT_TRUE(w.goTo(S::photo));
  EXPECT_EQ(hvReportStepHint(w), "Required for hail");
  EXPECT_EQ(hvReportWideHint(w), "A hail report cannot be sent without a photo of the stone.");
  // The send step comes after the required photo, so this has to be set before the jump.
  w.setPhoto(photo(true));
  ASSERT_TRUE(w.goTo(S::send));
  EXPECT_EQ(hvReportStepHint(w), "Check, then send");
  EXPECT_EQ(hvReportWideHint(w), "Check, then send.");
  // Clearing the size while on the send step makes an earlier step incomplete again, and the hint
  // names that step. The expected text is built from the blocker text, so only the sentence around
  // it is fixed here.
  w.setMagnitude(std::nullopt);
  EXPECT_EQ(hvReportWideHint(w), "Details still needs " + hvReportBlockerText(w, S::details) + ".");
}

TEST(ReportTexts, TypeSearchMatchesLabelsAndShortHints) {
  Wizard t;
  const auto& order = t.w.typeOrder();
  ASSERT_EQ(order.size(), 24u);
  EXPECT_EQ(hvMatchingTypes(order, "HAIL"), std::vector<E>{E::hail});
  // The blanks around the query are ignored. Neither label contains "rotat", so these two are
  // found through their hints.
  EXPECT_EQ(hvMatchingTypes(order, " rotat "), (std::vector<E>{E::funnelCloud, E::wallCloud}));
  EXPECT_EQ(hvMatchingTypes(order, "roofs"), std::vector<E>{E::windDamage});
  EXPECT_EQ(hvMatchingTypes(order, "40+"), std::vector<E>{E::highWind});
  EXPECT_TRUE(hvMatchingTypes(order, "zzz").empty());
  // The search shows only when the flag is on and the query has more than blanks.
  EXPECT_FALSE(hvShowsTypeSearch(true, "   "));
  EXPECT_FALSE(hvShowsTypeSearch(false, "hail"));
  EXPECT_TRUE(hvShowsTypeSearch(true, "hail"));
  EXPECT_EQ(hvMoreTypesText(t.w.moreTypes().size()), "More types (16): snow, ice, fog, fire, other");
}

TEST(ReportTexts, SoFarRowsFollowTheStepsSeen) {
  Wizard own;
  auto& w = own.w;
  // A missing row and a row without a value would both come back empty, so a missing one is also
  // reported as a failure.
  auto valueOf = [&](const std::string& label, int furthest) -> std::optional<HvSummaryLine> {
    for (const auto& r : hvSoFarRows(w, furthest))
      if (r.label == label) return r.value;
    ADD_FAILURE() << "no row " << label;
    return std::nullopt;
  };
  // All four rows are there from the start; they just have no value until their step has been
  // reached.
  for (const char* label : {"What", "When", "Where", "Photo"}) EXPECT_FALSE(valueOf(label, 0)) << label;
  w.chooseType(E::treeDown);
  ASSERT_TRUE(w.back());
  EXPECT_EQ(valueOf("What", 1), (HvSummaryLine{"Tree down", "Details next"}));
  EXPECT_FALSE(valueOf("When", 0));  // the details step not reached yet
  EXPECT_EQ(valueOf("When", 1), (HvSummaryLine{"6:00 PM", "just now"}));
  EXPECT_FALSE(valueOf("Photo", 1));
  EXPECT_EQ(valueOf("Photo", 3), (HvSummaryLine{"None yet", "Optional for this type"}));

  Wizard relay({.mode = HvReportMode::relay});
  relay.w.setType(E::hail);
  // The event time stays at 6:00 PM while the clock moves on, and 90 s rounds down to 1 min.
  relay.clock.advance(90s);
  const auto rows = hvSoFarRows(relay.w, 2);
  ASSERT_EQ(rows.front().label, "Observer");
  EXPECT_EQ(rows[2].value, (HvSummaryLine{"6:00 PM", "As said on air, 1 min ago"}));
}

TEST(ReportTexts, ChecklistNotesAndFilerCard) {
  Wizard own({.standing = standing(std::nullopt, std::nullopt, {})});
  auto& w = own.w;
  auto checks = hvReportChecklist(w);
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[0].title, "Event details needed");
  EXPECT_EQ(checks[0].detail, "Still needs what was seen");
  EXPECT_EQ(checks[0].fix, S::what);
  EXPECT_EQ(checks[3].detail, "None");
  // When every problem is a whole sentence, the detail counts sentences. Once a phone number is
  // among them, it speaks of marked words instead, though the title still counts both fixes.
  const struct {
    std::u16string notes;
    const char* title;
    const char* detail;
  } cases[] = {
      {u"Hail here. Issue a tornado warning now. Trees down. This is a test.", "Notes need 2 fixes",
       "2 sentences cannot be sent"},
      {u"Hail here. This is a test.", "Notes need one fix", "One sentence cannot be sent"},
      {u"Hail here. This is a test. Call me at 515-555-0101.", "Notes need 2 fixes", "The marked words cannot be sent"},
      {u"Hail here.", "Notes", "Nothing that would hold it"},
  };
  for (const auto& c : cases) {
    w.setNotes(c.notes);
    const auto notes = hvReportChecklist(w)[3];
    EXPECT_EQ(notes.title, c.title) << notes.detail;
    EXPECT_EQ(notes.detail, c.detail);
    EXPECT_FALSE(notes.fix);  // the notes editor offers the fixes
  }
  // The hint makes the same distinction: sentences are to be removed, while a marked number asks
  // for a fix.
  w.setNotes(u"Hail here. Issue a tornado warning now. Trees down. This is a test.");
  EXPECT_EQ(hvReportSendHint(w), "Remove the flagged sentences to send.");
  w.setNotes(u"Hail here. Call me at 515-555-0101.");
  EXPECT_EQ(hvReportSendHint(w), "Fix the marked notes to send.");
  EXPECT_EQ(hvFilerCard(w).line, "Anonymous");

  // The same empty standing reads as anonymous in an own report, but as not known yet in a relay.
  Wizard relay({.mode = HvReportMode::relay, .standing = standing(std::nullopt, std::nullopt, {})});
  EXPECT_EQ(hvFilerCard(relay.w).line, "Not known yet");
  EXPECT_EQ(hvReportChecklist(relay.w).front().title, "Observer needed");
}

TEST(ReportTexts, ReviewAndSendRows) {
  Wizard t({.mode = HvReportMode::relay});
  auto& w = t.w;
  // Gives null for an absent row, which some checks below rely on. The pointer leads into the list
  // passed in, so it must not be kept once that list is assigned again.
  auto find = [](const std::vector<HvReportRow>& rows, const std::string& key) -> const HvReportRow* {
    for (const auto& r : rows)
      if (r.key == key) return &r;
    return nullptr;
  };
  auto review = hvReviewRows(w, t.clock.now());
  ASSERT_TRUE(find(review, "who"));
  EXPECT_EQ(find(review, "who")->value, "Nobody yet");
  EXPECT_EQ(find(review, "what")->value, "Not picked");
  EXPECT_FALSE(find(review, "details"));
  EXPECT_EQ(find(review, "notes")->value, "None");
  w.setType(E::hail);
  // Ten minutes before midnight, while the clock stands at 18:00 the next day, so the row needs a
  // day as well as a time.
  w.setOccurredAt(kChicago.wallTime(2026, 6, 11, 23, 50));
  w.setSomeoneHurt(true);
  w.setCasualties(0, 0);  // on, with both counts at 0
  review = hvReviewRows(w, t.clock.now());
  EXPECT_EQ(find(review, "what")->value, "Hail · Yesterday, 11:50 PM");
  EXPECT_EQ(find(review, "details")->value, "estimated");
  ASSERT_TRUE(find(review, "injuries"));
  // The row follows the switch and not the counts, so two zeros are still shown.
  EXPECT_EQ(find(review, "injuries")->value, "0 hurt, 0 killed");
  EXPECT_EQ(find(review, "photos")->value, "Required for hail");

  auto send = hvSendRows(w);
  EXPECT_EQ(find(send, "observer")->value, "Nobody yet");
  EXPECT_FALSE(find(send, "observer")->detail);
  // No standing was given, so there is no name to file under and the row is left out.
  EXPECT_FALSE(find(send, "filed-as"));
  EXPECT_EQ(find(send, "photo")->label, "Photos");
  EXPECT_EQ(find(send, "photo")->action, "Add");
  w.setObserver(HvWalkUpObserver{.callsign = "k0abc"});
  // The rows are built from the wizard at the time of the call, so they are fetched again after
  // the change.
  send = hvSendRows(w);
  EXPECT_EQ(find(send, "observer")->value, "K0ABC");
  EXPECT_EQ(find(send, "observer")->detail, "Walk-up · no callback number");
}

}  // namespace
}  // namespace hv
