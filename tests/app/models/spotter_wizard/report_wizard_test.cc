// The report wizard as a state machine on a manual clock: its steps and moves, blockers, answers,
// time, notes, points, photos and the draft, and filing through a scripted filing function.
#include "app/models/spotter_wizard/report_wizard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/pump_until.h"
#include "toolkit/runtime/completion.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using S = HvReportStep;
using E = HvEventType;
using namespace std::chrono_literals;
using testing::pumpUntil;

// A fixed zone keeps the wall times below independent of the zone of the machine that runs the
// tests.
const HvTimeZone kChicago = *HvTimeZone::named("America/Chicago");

// The second organisation carries the flag, and relayed reports below go out for it (id 7) without
// a choice being made, so the flag and not the list order decides.
HvSpotterStanding relayStanding() {
  HvSpotterStanding s;
  s.canRelay = true;
  s.orgs = {{3, "Polk County ARES", false}, {7, "Story County ARES", true}};
  return s;
}

// Member order matters. The clock is built before the wizard that takes it, and the subscription
// comes last, so it starts with a ready wizard and counter and is dropped before either of them
// goes.
struct Wizard {
  tk::ManualClock clock;
  HvReportWizard w;
  int notices = 0;
  tk::Subscription sub = w.listen([this] { ++notices; });
  explicit Wizard(HvReportWizard::Options o = {}, tk::TimePoint at = kChicago.wallTime(2026, 5, 4, 18, 0))
      : clock(at), w(clock, withZone(std::move(o))) {}
  // Fills in the zone only when the options leave it empty, so a test can still pass its own.
  static HvReportWizard::Options withZone(HvReportWizard::Options o) {
    if (!o.zone) o.zone = kChicago;
    return o;
  }
};

// Each call makes a new handle, even for the same path. The wizard compares handles, so a test
// that means the same photo must keep the pointer.
HvWizardPhoto photo(const std::string& path) { return std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{path}); }

// A point `miles` north of the other: a flat first guess, scaled until the geodesic reads right.
HvLatLng north(HvLatLng from, double miles) {
  // The first guess for 12.5 miles is 12.5 / 69.05, about 0.181 degrees. Each round multiplies it
  // by wanted over measured miles, so a reading of 12.6 would shrink it by 12.5 / 12.6.
  double dLat = miles / 69.05;
  for (int i = 0; i < 6; ++i) {
    const auto o = offsetBetween(from, {from.latitude + dLat, from.longitude});
    // Without an offset there is nothing to scale by, so the guess reached so far stands.
    if (!o) break;
    dLat *= miles / o->miles;
  }
  return {from.latitude + dLat, from.longitude};
}

TEST(ReportWizard, StepListsOfEachModeAndLook) {
  const struct {
    HvReportMode mode;
    bool whereFirst;
    std::vector<S> steps;
  } cases[] = {
      {HvReportMode::self, false, {S::what, S::details, S::where, S::photo, S::send}},
      {HvReportMode::self, true, {S::what, S::where, S::details, S::photo, S::send}},
      {HvReportMode::relay, false, {S::who, S::what, S::details, S::where, S::photo, S::send}},
      {HvReportMode::relay, true, {S::who, S::what, S::where, S::details, S::photo, S::send}},
  };
  // The two options act independently: relay mode puts the who step in front, and whereFirst swaps
  // only details and where.
  for (const auto& c : cases) {
    Wizard t({.mode = c.mode, .whereFirst = c.whereFirst});
    EXPECT_EQ(t.w.steps(), c.steps);
  }
  Wizard relay({.mode = HvReportMode::relay, .standing = relayStanding(), .whereFirst = true});
  EXPECT_EQ(relay.w.primaryLabel(), "Next: What");
  EXPECT_EQ(relay.w.blockers(), (std::vector<std::string>{"who saw it"}));
  // The default standing has no organisations, so a relay is blocked twice. A name of blanks
  // counts as no name.
  Wizard noOrg({.mode = HvReportMode::relay});
  noOrg.w.setObserver(HvWalkUpObserver{.name = "  "});
  EXPECT_EQ(noOrg.w.blockers(), (std::vector<std::string>{"an organisation to relay for", "their name or callsign"}));
  // A callsign alone is enough to name the observer. It is trimmed and put in capitals: " kd0abc "
  // becomes "KD0ABC".
  noOrg.w.setObserver(HvWalkUpObserver{.callsign = " kd0abc "});
  EXPECT_EQ(noOrg.w.spotterName(), "KD0ABC");
}

TEST(ReportWizard, MovesFollowTheBlockers) {
  Wizard t;
  auto& w = t.w;
  EXPECT_EQ(w.primaryLabel(), "Pick a type");
  EXPECT_FALSE(w.back());
  EXPECT_FALSE(w.canReach(S::photo));
  EXPECT_FALSE(w.goTo(S::photo));
  EXPECT_FALSE(w.canReach(S::who));  // not a step of an own report
  // A failed advance keeps the step but turns on the display of its blockers. Moving to another
  // step turns the display off again, as the details step shows below.
  EXPECT_FALSE(w.advance());
  EXPECT_TRUE(w.showsBlockers());
  EXPECT_EQ(w.blockers(), (std::vector<std::string>{"what was seen"}));

  w.chooseType(E::hail);  // on the what step: moves on
  EXPECT_EQ(w.step(), S::details);
  EXPECT_EQ(w.blockers(), (std::vector<std::string>{"largest stone"}));
  EXPECT_FALSE(w.showsBlockers());  // not tried yet
  w.setMagnitude(1.75);
  EXPECT_EQ(w.primaryLabel(), "Next: Where");
  ASSERT_TRUE(w.advance());
  EXPECT_EQ(w.step(), S::where);
  EXPECT_FALSE(w.advance());
  EXPECT_TRUE(w.showsBlockers());
  EXPECT_EQ(w.blockers(), (std::vector<std::string>{"where it is"}));
  // A jump forward needs each step before the target to be complete, so the missing event point
  // keeps the photo step out of reach.
  EXPECT_FALSE(w.goTo(S::photo));
  w.setEventPoint(HvLatLng{41.6, -93.6});
  EXPECT_EQ(w.firstIncompleteStep(), S::photo);  // a hail report needs its photo
  EXPECT_TRUE(w.goTo(S::photo));
  EXPECT_EQ(w.blockers(), (std::vector<std::string>{"a photo of the hail"}));
  EXPECT_FALSE(w.canReach(S::send));
  w.setPhoto(photo("/p/1.jpg"));
  EXPECT_TRUE(w.isComplete());
  EXPECT_EQ(w.primaryLabel(), "Next: Review");
  EXPECT_TRUE(w.goTo(S::send));
  EXPECT_EQ(w.primaryLabel(), "Send report");
  // The send step is the last one, so there is no next step even though the report is complete.
  EXPECT_FALSE(w.next());
  EXPECT_TRUE(w.goTo(S::what));  // back to any earlier step
  EXPECT_EQ(w.step(), S::what);

  // Choosing a type from the review keeps the step, and a new type drops the answers.
  w.goTo(S::send);
  // Choosing the type already set is no change, so the 1.75 stays. Only a different type clears
  // the answers, which makes the details step incomplete again while the review stays open.
  w.chooseType(E::hail);
  EXPECT_EQ(w.magnitude(), 1.75);
  w.chooseType(E::highWind);
  EXPECT_EQ(w.step(), S::send);
  EXPECT_TRUE(w.answers().empty());
  EXPECT_EQ(w.firstIncompleteStep(), S::details);

  // Photo step of a type that needs none: skip.
  Wizard plain;
  plain.w.chooseType(E::powerLineDown);
  plain.w.setEventPoint(HvLatLng{41.6, -93.6});
  // The jump from details passes over the where step, which works because the event point is
  // already set and this type requires no details.
  ASSERT_TRUE(plain.w.goTo(S::photo));
  EXPECT_EQ(plain.w.primaryLabel(), "Skip photo");
}

TEST(ReportWizard, TypeOrderAndAnswers) {
  Wizard t;
  auto& w = t.w;
  EXPECT_EQ(w.priorityTypes().size(), 8u);
  EXPECT_EQ(w.moreTypes().size(), 16u);
  EXPECT_EQ(w.typeOrder()[1], E::hail);
  const int before = t.notices;
  // The list is a wish, not the final order: tornado stays in front although hail was named first,
  // and the second hail is dropped. The result is tornado, hail, dense fog.
  EXPECT_TRUE(w.setTypeOrder({E::hail, E::tornado, E::hail, E::denseFog}));
  EXPECT_EQ(t.notices, before + 1);
  EXPECT_EQ((std::vector<E>(w.typeOrder().begin(), w.typeOrder().begin() + 3)),
            (std::vector<E>{E::tornado, E::hail, E::denseFog}));
  // Accepted, but it comes to the same order once tornado is put in front. Listeners hear of a
  // changed order, not of each call.
  EXPECT_TRUE(w.setTypeOrder({E::hail, E::denseFog}));  // the same order: no notice
  EXPECT_EQ(t.notices, before + 1);
  w.setType(E::windDamage);
  const auto kept = w.typeOrder();
  // With a type picked the call is refused and the list stays as it was.
  EXPECT_FALSE(w.setTypeOrder({E::other}));
  EXPECT_EQ(w.typeOrder(), kept);

  // Each toggle flips one chip: uprooted goes on, limbs go on, uprooted goes off, which leaves
  // limbs alone.
  w.toggleChip("damage", "Trees uprooted");
  w.toggleChip("damage", "Limbs down");
  w.toggleChip("damage", "Trees uprooted");
  EXPECT_EQ(std::get<HvAnswerSet>(w.answers().at("damage")), HvAnswerSet{"Limbs down"});
  w.toggleChip("damage", "Limbs down");
  // Taking out the last chip removes the whole entry rather than leaving an empty set, so a
  // question counts as answered exactly when its key is there.
  EXPECT_FALSE(w.answers().contains("damage"));
  EXPECT_TRUE(w.asksDamage());
  EXPECT_EQ(w.magnitudeField()->label, "Gust");

  w.setType(E::hail);
  // Picking an object stores only its size, 0.75. The name is looked up from the size afterwards,
  // so it can differ from the one picked.
  w.pickHailReference("Dime");
  EXPECT_EQ(w.magnitude(), 0.75);
  EXPECT_EQ(w.hailReference(), "Penny");  // the last object of that size names it
  // An unknown object name leaves the size as it was.
  w.pickHailReference("Boulder");
  EXPECT_EQ(w.magnitude(), 0.75);
}

TEST(ReportWizard, CasualtiesAndTheDamageSwitch) {
  Wizard t;
  auto& w = t.w;
  // Counts are ignored while the switch for hurt people is off. Turning it on starts from one
  // injury and no deaths, not from the 3 and 1 given here.
  w.setCasualties(3, 1);
  EXPECT_FALSE(w.injuries());
  w.setSomeoneHurt(true);
  EXPECT_EQ(w.injuries(), 1);
  EXPECT_EQ(w.fatalities(), 0);
  w.chooseType(E::lightningDamage);
  auto d = *w.toDraft();
  EXPECT_EQ(d.injuries, 1);
  // The wizard holds a zero for deaths, but the draft leaves the field empty, so a zero is not
  // sent as a count.
  EXPECT_FALSE(d.fatalities);
  // Counts are held between 0 and 10000: 20000 comes down to 10000 and -4 comes up to 0.
  w.setCasualties(20000, -4);
  EXPECT_EQ(w.injuries(), 10000);
  EXPECT_EQ(w.fatalities(), 0);
  w.setSomeoneHurt(false);
  EXPECT_FALSE(w.toDraft()->injuries);

  // The switch counts only for a type whose form asks nothing about damage.
  w.setType(E::hail);
  EXPECT_FALSE(w.toDraft()->damageObserved);
  w.setDamageSeen(true);
  EXPECT_TRUE(w.toDraft()->damageObserved);
  // This type asks about damage itself, so the switch set above no longer counts and only a damage
  // answer makes the draft report damage.
  w.setType(E::highWind);
  EXPECT_FALSE(w.toDraft()->damageObserved);
  w.toggleChip("damage", "Poles down");
  EXPECT_TRUE(w.toDraft()->damageObserved);
}

// A time of day later than now is taken to mean yesterday. At 10:00 on 4 May, 23:30 becomes 23:30
// on 3 May.
TEST(ReportWizard, TheOccurredTimeIsNeverInTheFuture) {
  struct Case {
    tk::TimePoint now;
    int year, month, day;
  };
  // The step back must be a calendar day, not 24 hours. The spring-forward day has 23 hours, so 24
  // hours before its 23:30 is 22:30 the day before. The fall-back day has 25, so the same step
  // would land on 00:30 of that very day.
  const Case cases[] = {
      {kChicago.wallTime(2026, 5, 4, 10, 0), 2026, 5, 3},
      {kChicago.wallTime(2026, 3, 8, 10, 0), 2026, 3, 7},   // the spring-forward day
      {kChicago.wallTime(2026, 3, 9, 10, 0), 2026, 3, 8},   // the day after it
      {kChicago.wallTime(2026, 11, 1, 10, 0), 2026, 10, 31},  // the fall-back day
      {kChicago.wallTime(2026, 11, 2, 10, 0), 2026, 11, 1},
      {kChicago.wallTime(2026, 1, 1, 10, 0), 2025, 12, 31},
  };
  for (const auto& c : cases) {
    Wizard t({}, c.now);
    t.w.setOccurredTime(23, 30);
    const auto civil = kChicago.civil(t.w.occurredAt());
    EXPECT_EQ(std::make_tuple(civil.year, civil.month, civil.day, civil.hour, civil.minute),
              std::make_tuple(c.year, c.month, c.day, 23, 30))
        << c.month << "/" << c.day;
  }
  Wizard t({}, kChicago.wallTime(2026, 5, 4, 10, 0));
  // 9:15 has already passed at 10:00, so it stays on today, 45 minutes ago.
  t.w.setOccurredTime(9, 15);
  EXPECT_EQ(t.w.occurredAt(), kChicago.wallTime(2026, 5, 4, 9, 15));
  EXPECT_EQ(t.w.occurredAgo(), 45min);
  // A time an hour ahead is cut to the present moment and stored as a fixed instant. It does not
  // follow the clock, so ten minutes later it is ten minutes ago.
  t.w.setOccurredAt(t.clock.now() + 1h);
  EXPECT_EQ(t.w.occurredAt(), t.clock.now());
  t.clock.advance(10min);
  EXPECT_EQ(t.w.occurredAgo(), 10min);
}

TEST(ReportWizard, NotesAreCutTo280UserPerceivedCharacters) {
  Wizard t;
  std::u16string text;
  const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, 8 units
  const std::u16string flag = u"\U0001F1FA\U0001F1F8";                          // one character, 4 units
  // Each round adds three characters in 13 units, 300 characters in all. The cut at 280 keeps 93
  // whole rounds (279 characters) and one more family of 8 units, so no emoji is split.
  for (int i = 0; i < 100; ++i) text += family + flag + u"a";
  t.w.setNotes(text);
  EXPECT_EQ(hvGraphemeCount(t.w.notes()), 280u);
  EXPECT_EQ(t.w.notesRemaining(), 0);
  EXPECT_EQ(t.w.notes(), text.substr(0, 93 * 13 + 8));
  const int notices = t.notices;
  t.w.setNotes(text);  // cut to the same notes: nothing happens
  EXPECT_EQ(t.notices, notices);

  // The wizard finds this problem by itself, without filing. A mark on the notes blocks the send
  // step only, so the steps before it stay complete.
  t.w.setNotes(u"HAIL EVERYWHERE NOW");
  ASSERT_FALSE(t.w.notesProblems().empty());
  t.w.chooseType(E::other);
  t.w.setEventPoint(HvLatLng{41.6, -93.6});
  EXPECT_EQ(t.w.firstIncompleteStep(), S::send);
  EXPECT_EQ(t.w.blockersFor(S::send), (std::vector<std::string>{"notes without the marked words"}));
  t.w.removeProblem(t.w.notesProblems().front());
  EXPECT_TRUE(t.w.notesProblems().empty());
  EXPECT_TRUE(t.w.isComplete());

  t.w.setNotes(u"Big hial and a funel");
  ASSERT_EQ(t.w.spellingHints().size(), 2u);
  // Keeping a word ignores case: "Funel" also silences the hint for "funel". The hint left over is
  // the one for "hial", and applying it changes that word alone.
  t.w.keepWord(u"Funel");
  ASSERT_EQ(t.w.spellingHints().size(), 1u);
  t.w.applySuggestion(t.w.spellingHints().front());
  EXPECT_EQ(t.w.notes(), u"Big hail and a funel");
}

TEST(ReportWizard, WhereTheEventIsFromTheSpotter) {
  const HvLatLng here{41.0, -93.0};
  Wizard t;
  auto& w = t.w;
  EXPECT_EQ(w.locationMethod(), "map_pin");
  w.setEventPoint(north(here, 12.5));
  EXPECT_FALSE(w.eventOffset());  // no spotter point yet
  EXPECT_EQ(w.mapStart(), north(here, 12.5));
  struct Fixer {
    // The point is taken by value, so the coroutine holds its own copy and does not depend on the
    // caller's argument.
    static tk::Task<HvReportWizard::Fix> at(std::optional<HvLatLng> p) { co_return HvReportWizard::Fix{p, 8.0}; }
  };
  tk::runUntilDone(w.locate([&] { return Fixer::at(here); }));
  EXPECT_EQ(w.locationMethod(), "device_gps");
  tk::runUntilDone(w.locate([&] { return Fixer::at(std::nullopt); }));  // keeps the previous fix
  EXPECT_EQ(w.deviceFix(), here);
  EXPECT_FALSE(w.locating());
  // The distances are rounded for reading: 12.5 gives 13, while 1.98 and 9.96 must read as plain 2
  // and 10, without a trailing ".0".
  const std::pair<double, const char*> cases[] = {{12.5, "13 mi N of you"}, {1.98, "2 mi N of you"}, {9.96, "10 mi N of you"}};
  for (const auto& [miles, text] : cases) {
    w.setEventPoint(north(here, miles));
    EXPECT_EQ(w.eventFromSpotter(), text) << miles;
  }
  // At 0.04 miles the two points count as the same place, so there is neither an offset nor a
  // phrase with a direction.
  w.setEventPoint(north(here, 0.04));
  EXPECT_FALSE(w.eventOffset());
  EXPECT_FALSE(w.eventFromSpotter());

  // A failing fix clears the flag and passes its failure on.
  struct Failing {
    static tk::Task<HvReportWizard::Fix> fix() {
      throw std::runtime_error("no receiver");
      // Never reached, but it makes this function a coroutine. Without it the throw would happen
      // in the call itself and not inside the task that locate awaits.
      co_return HvReportWizard::Fix{};
    }
  };
  EXPECT_THROW(tk::runUntilDone(w.locate([] { return Failing::fix(); })), std::runtime_error);
  EXPECT_FALSE(w.locating());

  Wizard r({.startPoint = here, .mode = HvReportMode::relay, .standing = relayStanding(), .metric = true});
  auto& relay = r.w;
  EXPECT_EQ(relay.mapStart(), here);
  // placeAt sets whichever point setPlacing chose last, so the order of these four calls decides
  // which point goes where.
  relay.setPlacing(HvPlacingPoint::spotter);
  relay.placeAt(here);
  relay.setPlacing(HvPlacingPoint::event);
  // The factor turns kilometres into miles: 12.5 km is about 7.77 miles, which a metric wizard
  // shows as 13 km.
  relay.placeAt(north(here, 12.5 * 0.621371));
  EXPECT_EQ(relay.eventFromSpotter(), "13 km N of the spotter");
  relay.setObserver(HvRosterObserver{.userId = 12, .handle = "stormy", .fullName = "Ann Lee"});
  EXPECT_EQ(relay.spotterName(), "stormy");
  // No APRS position can be used for this observer, so the source is refused. "Unknown" is
  // accepted and clears the spotter point placed above.
  EXPECT_FALSE(relay.setPositionSource(HvSpotterPositionSource::aprs));
  EXPECT_TRUE(relay.setPositionSource(HvSpotterPositionSource::unknown));
  EXPECT_FALSE(relay.spotterPoint());
  EXPECT_FALSE(relay.relaySpotterPoint());
  // The where step needs the event point alone. A relay may leave the spotter's own position open,
  // and the draft then carries neither point nor accuracy.
  EXPECT_TRUE(relay.blockersFor(S::where).empty());
  EXPECT_EQ(relay.locationMethod(), "relayed");
  const auto d = *([&] { relay.chooseType(E::other); return relay.toDraft(); })();
  EXPECT_EQ(d.relayOrgId, 7);
  EXPECT_EQ(d.observerUserId, 12);
  EXPECT_FALSE(d.spotterPoint);
  EXPECT_FALSE(d.spotterAccuracyM);
}

TEST(ReportWizard, PhotosAreHandlesAndANewMainPhotoDropsTheMeasurement) {
  Wizard t;
  auto& w = t.w;
  w.chooseType(E::hail);
  const auto main = photo("/p/main.jpg");
  HvHailMeasurement m;
  m.inches = 1.5;
  w.applyMeasuredHail(m);  // no photo yet: nothing
  EXPECT_FALSE(w.measured());
  w.setPhoto(main);
  w.applyMeasuredHail(m);
  EXPECT_TRUE(w.measured());
  EXPECT_EQ(w.magnitude(), 1.5);
  EXPECT_EQ(w.method(), "Measured");
  // Setting the same handle again is no change, so the measurement made on that photo stays valid.
  w.setPhoto(main);  // that very photo: kept
  EXPECT_TRUE(w.hailMeasurement());
  EXPECT_TRUE(w.toDraft()->hailMeasurement);
  // The measurement belongs to one photo and goes with it, along with the "Measured" method. The
  // size of 1.5 stays, now as a plain value that is no longer marked as measured.
  w.setPhoto(photo("/p/main.jpg"));  // an equal but other photo
  EXPECT_FALSE(w.hailMeasurement());
  EXPECT_FALSE(w.measured());
  EXPECT_FALSE(w.method());
  EXPECT_EQ(w.magnitude(), 1.5);
  EXPECT_FALSE(w.toDraft()->hailMeasurement);

  w.applyMeasuredHail(m);
  // A size typed by hand replaces the measured one, so the measurement must not be sent along with
  // it.
  w.setMagnitude(1.75);  // by hand
  EXPECT_FALSE(w.measured());
  EXPECT_FALSE(w.hailMeasurement());

  const auto a = photo("/p/a.jpg"), b = photo("/p/b.jpg"), c = photo("/p/c.jpg");
  EXPECT_TRUE(w.addExtraPhoto(a, 90.0));
  // One main and two extra photos fill the report. From then on photoRoom is false and a further
  // photo is refused without changing the list.
  EXPECT_TRUE(w.addLibraryPhoto(b));
  EXPECT_FALSE(w.photoRoom());
  EXPECT_FALSE(w.addExtraPhoto(c));
  EXPECT_EQ(w.extraPhotos().size(), 2u);
  auto d = *w.toDraft();
  EXPECT_EQ(d.photoPath, "/p/main.jpg");
  ASSERT_EQ(d.extraPhotos.size(), 2u);
  EXPECT_EQ(d.extraPhotos[0].path, "/p/a.jpg");
  EXPECT_FALSE(d.extraPhotos[0].headingDeg);  // not a live capture
  w.removeExtraPhoto(photo("/p/a.jpg"));  // equal is not the same
  EXPECT_EQ(w.extraPhotos().size(), 2u);
  // Only the handle that was added takes the photo out. The equal path tried just before left both
  // photos in place.
  w.removeExtraPhoto(a);
  EXPECT_EQ(w.extraPhotos().size(), 1u);

  // Without a main photo the first extra one leads and is not sent twice.
  Wizard other;
  other.w.chooseType(E::hail);
  other.w.addExtraPhoto(a);
  other.w.addExtraPhoto(b);
  // The draft promotes the first extra photo to the lead and lists only the rest, so two photos
  // give one path and one extra.
  const auto od = *other.w.toDraft();
  EXPECT_EQ(od.photoPath, "/p/a.jpg");
  ASSERT_EQ(od.extraPhotos.size(), 1u);
  EXPECT_EQ(od.extraPhotos[0].path, "/p/b.jpg");
  EXPECT_TRUE(other.w.hasAnyPhoto());
  EXPECT_FALSE(other.w.headingCheck());
}

TEST(ReportWizard, HeadingChecksFoldTheDifference) {
  // 10 and 350 are 340 apart one way round and 20 the other, and the shorter way counts. A
  // difference of 20 still agrees, 21 does not.
  const std::tuple<double, double, double, bool> cases[] = {
      {10, 350, 20, true}, {350, 10, 20, true}, {0, 180, 180, false}, {100, 79, 21, false}, {45, 45, 0, true}};
  for (const auto& [heading, bearing, diff, agrees] : cases) {
    const HvHeadingCheck c{heading, bearing};
    EXPECT_NEAR(c.differenceDeg(), diff, 1e-9);
    EXPECT_EQ(c.agrees(), agrees);
  }
  // A heading that is not a number must not pass as agreement. Comparisons with NaN are false, so
  // a test of the form "difference within the limit" fails as wanted.
  EXPECT_FALSE((HvHeadingCheck{std::nan(""), 0}.agrees()));
}

// What a filing answers, as the session's outcome does.
struct Outcome {
  bool rejected = false;
  std::optional<std::string> message;
  std::vector<HvRemarksProblem> problems;
  bool remarksRejected() const { return rejected; }
};

// A filing that waits until the test lets it answer.
struct Filer {
  tk::Completion gate;
  std::vector<HvSpotterDraft> drafts;
  Outcome answer;
  bool fail = false;
  static tk::Task<Outcome> later(Filer* f, HvSpotterDraft d) {
    // The draft is recorded before the wait, so a test can look at it as soon as the task has
    // started.
    f->drafts.push_back(std::move(d));
    auto wait = f->gate.wait();
    co_await wait;
    // The flag and the answer are read after the gate opens, so a test may still set them while
    // the filing is out.
    if (f->fail) throw std::runtime_error("filing broke");
    co_return f->answer;
  }
  std::function<tk::Task<Outcome>(HvSpotterDraft)> fn() {
    return [this](HvSpotterDraft d) { return later(this, std::move(d)); };
  }
};

// A tree-down report ready to send: its remarks are "What came down: Whole tree." and the notes.
void ready(HvReportWizard& w, std::u16string notes) {
  w.chooseType(E::treeDown);
  w.toggleChip("damage", "Whole tree");
  w.setEventPoint(HvLatLng{41.6, -93.6});
  w.setNotes(std::move(notes));
  ASSERT_TRUE(w.goTo(S::send));
}

TEST(ReportWizardFiling, ARefusalMarksTheNotesAndBlocksTheSendStepUntilAnEdit) {
  Wizard t;
  auto& w = t.w;
  ready(w, u"Oak across Main St by the barn");
  Filer filer;
  // The server's finding is at "barn", counted in the remarks it was sent.
  const auto remarks = std::string("What came down: Whole tree. Oak across Main St by the barn");
  // The opening "What came down: Whole tree. " is 28 characters long and "barn" starts at 54 in
  // the remarks. The wizard takes off the 28, which gives the 26 to 30 expected in the notes
  // below.
  const auto at = static_cast<std::int64_t>(remarks.find("barn"));
  filer.answer = {true, "The notes were not accepted.", {{"profanity", at, at + 4, "Not allowed."}}};

  auto task = w.submit<Outcome>(filer.fn());
  // A task does nothing until started. This runs the filing up to its gate, so the draft is out
  // and the wizard is submitting while the answer is still pending.
  task.start();
  EXPECT_TRUE(w.submitting());
  ASSERT_EQ(filer.drafts.size(), 1u);
  EXPECT_EQ(filer.drafts[0].remarks, remarks);
  EXPECT_EQ(filer.drafts[0].submissionKey, w.submissionKey());
  // A second submit during the filing returns empty at once and does not call the filing function,
  // so the draft count stays at one.
  auto second = tk::runUntilDone(w.submit<Outcome>(filer.fn()));  // while filing: nothing
  EXPECT_FALSE(second);
  EXPECT_EQ(filer.drafts.size(), 1u);
  filer.gate.finish();
  ASSERT_TRUE(pumpUntil([&] { return task.done(); }));
  EXPECT_FALSE(w.submitting());
  EXPECT_EQ(w.refusalMessage(), "The notes were not accepted.");
  ASSERT_EQ(w.notesProblems().size(), 1u);
  EXPECT_EQ(w.notesProblems()[0].start, 26);
  EXPECT_EQ(w.notesProblems()[0].end, 30);
  EXPECT_TRUE(w.serverProblemsShown());
  EXPECT_EQ(w.blockersFor(S::send), (std::vector<std::string>{"notes without the marked words"}));
  EXPECT_FALSE(tk::runUntilDone(w.submit<Outcome>(filer.fn())));  // blocked

  // Any change to the notes makes the server's positions stale, so the edit drops marks and
  // message together and the report can be sent again.
  w.setNotes(u"Oak across Main St by the shed");
  EXPECT_TRUE(w.notesProblems().empty());
  EXPECT_FALSE(w.refusalMessage());
  EXPECT_TRUE(w.isComplete());
}

TEST(ReportWizardFiling, AnEditDuringTheFilingKeepsTheRefusalOffTheNewNotes) {
  Wizard t;
  ready(t.w, u"Oak by the barn");
  Filer filer;
  // 28 to 31 in the remarks is "Oak" at the start of the notes that were sent.
  filer.answer = {true, "The notes were not accepted.", {{"link", 28, 31, "Links cannot be sent."}}};
  auto task = t.w.submit<Outcome>(filer.fn());
  task.start();
  t.w.setNotes(u"Oak by the shed");
  filer.gate.finish();
  ASSERT_TRUE(pumpUntil([&] { return task.done(); }));
  // The positions belong to the old text, so the marks are dropped rather than put on the new
  // notes. The message is still kept, since the filing was in fact refused.
  EXPECT_TRUE(t.w.serverProblems().empty());
  EXPECT_FALSE(t.w.serverProblemsShown());
  EXPECT_EQ(t.w.refusalMessage(), "The notes were not accepted.");
  EXPECT_EQ(t.w.notes(), u"Oak by the shed");
}

TEST(ReportWizardFiling, FailuresThrowingListenersAndAnAnswerAfterTheWizardIsGone) {
  // A failing filing clears the flag and passes the failure on.
  {
    Wizard t;
    ready(t.w, u"");
    Filer filer;
    filer.fail = true;
    auto task = t.w.submit<Outcome>(filer.fn());
    task.start();
    filer.gate.finish();
    EXPECT_THROW(tk::runUntilDone(std::move(task)), std::runtime_error);
    EXPECT_FALSE(t.w.submitting());
  }
  // A listener that throws does not stop the filing or the others.
  {
    Wizard t;
    ready(t.w, u"");
    // The handle must be held, as it keeps the throwing listener subscribed until the filing is
    // over.
    auto bad = t.w.listen([] { throw std::runtime_error("a screen broke"); });
    Filer filer;
    auto task = t.w.submit<Outcome>(filer.fn());
    task.start();
    filer.gate.finish();
    // Counted after the gate opens but before the task runs on, so the single extra notice is the
    // one for the end of the filing. It arrives although the other listener throws.
    const int before = t.notices;
    auto outcome = tk::runUntilDone(std::move(task));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->rejected);
    EXPECT_FALSE(t.w.submitting());
    EXPECT_EQ(t.notices, before + 1);
  }
  // The wizard goes while the filing is out; its answer touches nothing.
  {
    // The filer and the task are declared before the wizard and outlive it. After the reset the
    // task must finish without using the wizard, yet still hand the caller the full answer.
    Filer filer;
    filer.answer = {true, "no", {{"link", 0, 3, "x"}}};
    tk::Task<std::optional<Outcome>> task;
    auto t = std::make_unique<Wizard>();
    ready(t->w, u"abc");
    task = t->w.submit<Outcome>(filer.fn());
    task.start();
    t.reset();
    filer.gate.finish();
    const auto outcome = tk::runUntilDone(std::move(task));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->rejected);
  }
  // Without a type there is nothing to send.
  Wizard empty;
  Filer filer;
  // Without a type no draft is made: submit returns empty, the filing function is not called, and
  // the task ends without the gate being opened.
  EXPECT_FALSE(tk::runUntilDone(empty.w.submit<Outcome>(filer.fn())));
  EXPECT_TRUE(filer.drafts.empty());
}

TEST(ReportWizard, NarrativeAndRemarksOfAnOwnAndARelayedReport) {
  const HvLatLng here{41.0, -93.0};
  Wizard t({.clock24 = true}, kChicago.wallTime(2026, 5, 4, 17, 50));
  auto& w = t.w;
  w.chooseType(E::hail);
  w.setOccurredTime(17, 42);
  tk::runUntilDone(w.locate([&]() -> tk::Task<HvReportWizard::Fix> { co_return HvReportWizard::Fix{here, 5.0}; }));
  // The target is 2.5 miles at 45 degrees, about 1.77 miles north and as much east. A degree of
  // longitude shrinks with the cosine of the latitude, so the east part becomes about 0.034
  // degrees against 0.026 for the north part.
  const double rad = 45 * M_PI / 180;
  w.setEventPoint(HvLatLng{here.latitude + 2.5 * std::cos(rad) / 69.05,
                           here.longitude + 2.5 * std::sin(rad) / (69.17 * std::cos(here.latitude * M_PI / 180))});
  w.setPhoto(photo("/p/h.jpg"));
  HvHailMeasurement m;
  m.inches = 1.75;
  w.applyMeasuredHail(m);
  // The blanks around the notes are trimmed in the remarks. No form question was answered, so
  // nothing is put in front of them.
  w.setNotes(u"  Stones still falling. ");
  EXPECT_EQ(w.narrative(),
            "Golf ball size hail (1.75 in), measured, 2.5 miles northeast of the spotter at 17:42. Photo attached.");
  EXPECT_EQ(w.remarks(), "Stones still falling.");
  const auto d = *w.toDraft();
  EXPECT_EQ(d.magnitudeValue, 1.75);
  EXPECT_TRUE(d.magnitudeMeasured);
  EXPECT_EQ(d.spotterAccuracyM, 5.0);
  EXPECT_EQ(d.locationMethod, "device_gps");

  Wizard r({.mode = HvReportMode::relay, .standing = relayStanding(), .clock24 = true},
           kChicago.wallTime(2026, 5, 4, 17, 50));
  // No event point is set, so the narrative leaves out the place. The draft can still be made,
  // because it needs the type but not a complete report.
  r.w.chooseType(E::denseFog);
  // The answer is worded twice: in lower case inside the narrative's sentence, and exactly as
  // given in the remarks.
  r.w.answer("visibility", std::string("Near zero"));
  r.w.setObserver(HvWalkUpObserver{.name = "Pat", .phone = "555"});
  r.w.setOccurredTime(17, 0);
  EXPECT_EQ(r.w.narrative(), "Dense fog at 17:00. Visibility near zero. Reported by Pat, relayed by Story County ARES.");
  EXPECT_EQ(r.w.remarks(), "Visibility: Near zero.");
  const auto rd = *r.w.toDraft();
  EXPECT_EQ(rd.observerName, "Pat");
  EXPECT_EQ(rd.observerPhone, "555");
  // A walk-up observer is sent by name and phone. Only an observer from the roster has a user id.
  EXPECT_FALSE(rd.observerUserId);
}

}  // namespace
}  // namespace hv
