// The report wizard filing through the real spotter session against the devserver, on a manual
// clock: a measured hail report files once with its measurement, and the server's refusal of the
// notes is marked on them and holds the send step until they change.
#include <gtest/gtest.h>

#include "app/models/hail_measurement/hail_estimate.h"
#include "app/models/spotter_wizard/report_wizard.h"
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::run;
using S = HvReportStep;

using World = testing::SessionWorld;

// Shares the world's clock and signed-in standing with the wizard, so signIn has to come before
// this call. The start point places no event, so the tests still set one.
std::unique_ptr<HvReportWizard> wizardOf(World& world) {
  return std::make_unique<HvReportWizard>(
      world.clock, HvReportWizard::Options{.startPoint = HvLatLng{41.6, -93.6}, .standing = world.session->standing()});
}

// Captures the world by reference, so the world must outlive both this function and a filing
// started through it. The draft is moved on to the session, which gives the real outcome.
std::function<tk::Task<HvFileOutcome>(HvSpotterDraft)> fileOf(World& world) {
  return [&world](HvSpotterDraft d) { return world.session->file(std::move(d)); };
}

tk::Task<HvReportWizard::Fix> fixAt(HvLatLng p) { co_return HvReportWizard::Fix{p, 6.0}; }

TEST(ReportWizardOnTheDevserver, AMeasuredHailReportFilesOnceWithItsMeasurement) {
  World world;
  world.signIn(4242);
  auto w = wizardOf(world);
  w->chooseType(HvEventType::hail);
  run(w->locate([] { return fixAt({41.60, -93.60}); }));
  w->setEventPoint(HvLatLng{41.62, -93.58});
  // The photo goes in before the measurement, because applyMeasuredHail does nothing while there
  // is no main photo.
  w->setPhoto(std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{world.photos.jpeg("hail.jpg", 4000)}));
  const std::array<HvHailPoint, 2> stone{{{0.18, 0.64}, {0.255, 0.64}}};
  w->applyMeasuredHail(hvHailMeasurementFromEstimate(hvHailFromReference(24.26, 200, 300), HvHailMethod::coin, stone,
                                                     {.reference = "us_quarter", .referenceMm = 24.26}));
  ASSERT_TRUE(w->isComplete()) << w->firstIncompleteStep().has_value();
  ASSERT_TRUE(w->goTo(S::send));

  const auto outcome = run(w->submit<HvFileOutcome>(fileOf(world)));
  // Two levels of result: an empty outcome means the wizard did not file at all, an outcome
  // without a report means the filing was made but brought none.
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->report) << outcome->message.value_or("");
  EXPECT_FALSE(w->submitting());
  EXPECT_EQ(outcome->photos, HvPhotoOutcome::attached);
  // One filing under this submission key and one report in total show that the report was neither
  // sent twice nor stored twice.
  EXPECT_EQ(world.ds.spotter().filings(w->submissionKey()), 1);
  EXPECT_EQ(world.ds.spotter().reports().size(), 1u);
  ASSERT_EQ(world.ds.spotter().photos().size(), 1u);
  const auto& fields = world.ds.spotter().photos()[0].fields;
  ASSERT_TRUE(fields.contains("measurement"));
  // The measurement travels as JSON text in a form field of the photo. Index [1][0] is the x of
  // the second stone point, 0.255 above.
  EXPECT_EQ(nlohmann::json::parse(fields.at("measurement"))["stone"][1][0], 0.255);
  EXPECT_TRUE(world.session->queue().waiting().empty());
}

TEST(ReportWizardOnTheDevserver, TheServersRefusalMarksTheNotesUntilTheyChange) {
  World world;
  world.signIn(4242);
  auto w = wizardOf(world);
  w->chooseType(HvEventType::treeDown);
  w->toggleChip("damage", "Across a road");
  w->setEventPoint(HvLatLng{41.62, -93.58});
  // The server refuses words the checker here lets through.
  world.ds.spotter().refuseNotesOnce("stormcam-.net", "link");
  const std::u16string notes = u"Oak on Elm St, video on stormcam-.net later";
  w->setNotes(notes);
  // The local check has to pass first, otherwise submit would stop in the wizard and the server
  // would not be asked.
  ASSERT_TRUE(w->notesProblems().empty());
  ASSERT_TRUE(w->goTo(S::send));

  const auto refused = run(w->submit<HvFileOutcome>(fileOf(world)));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->remarksRejected());
  EXPECT_EQ(w->refusalMessage(), refused->message);
  ASSERT_EQ(w->notesProblems().size(), 1u);
  const auto marked = w->notesProblems()[0];
  EXPECT_EQ(marked.code, HvNotesProblemCode::link);
  // The server counts in the remarks, which open with the damage answer, while the mark counts in
  // the notes alone: here it runs from 24 up to but not including 37.
  EXPECT_EQ(notes.substr(marked.start, marked.end - marked.start), u"stormcam-.net");
  EXPECT_EQ(w->blockersFor(S::send), (std::vector<std::string>{"notes without the marked words"}));
  // Blocked by the mark, submit returns empty without filing. The queue stays empty too: refused
  // notes are not kept for a later resend.
  EXPECT_FALSE(run(w->submit<HvFileOutcome>(fileOf(world))));
  EXPECT_TRUE(world.session->queue().waiting().empty());

  // Removing the marked words edits the notes, which clears the mark and the message together and
  // opens the send step again.
  w->removeProblem(marked);
  EXPECT_TRUE(w->notesProblems().empty());
  EXPECT_FALSE(w->refusalMessage());
  const auto filed = run(w->submit<HvFileOutcome>(fileOf(world)));
  ASSERT_TRUE(filed && filed->report) << (filed ? filed->message.value_or("") : "none");
  EXPECT_EQ(world.ds.spotter().reports().size(), 1u);
}

}  // namespace
}  // namespace hv
