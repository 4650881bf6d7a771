// A whole report through the real step views, the way a spotter files one: in both looks, on a
// wide and a narrow window, from the what step to the send step and on to the devserver.
#include "app/models/spotter/event_type.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "tests/app/screens/spotter/report/report_fixture.h"
#include "tests/support/atk_announcements.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using S = HvReportStep;
using E = HvEventType;


// The refreshed progress bar's segment i, sampled at its middle.
Color segment(testing::ReportWindow& r, int i) {
  auto* bar = r.key("wizard-progress");
  const int count = int(r.wizard->steps().size());
  const double each = (bar->get_allocated_width() - 6.0 * (count - 1)) / count;
  return r.pixelIn("wizard-progress", int(i * (each + 6) + each / 2), 2);
}

constexpr const char* kNotes = "Oak across Elm St, road blocked";

Color primaryFill(testing::ReportWindow& r) { return r.pixelIn("wizard-primary", r.width("wizard-primary") / 2, 4); }

TEST(ReportFlow, AllStepsToSendingInBothLooksAndSizes) {
  for (const auto* look : testing::kBothLooks) {
    for (const auto size : {testing::kWide, testing::kNarrow}) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      testing::ReportWindow r;
      r.open(*look, size);
      const auto& p = RefreshTheme::of(*r.page);
      const std::string type = "wizard-type-" + std::string(eventSlug(E::treeDown));
      std::vector<S> seen;
      for (int guard = 0; r.wizard->step() != S::send && guard < 8; ++guard) {
        const S step = r.wizard->step();
        const int at = r.wizard->stepIndex();
        seen.push_back(step);
        if (look->classic) {
          // Not ready: the button is drawn in the quiet fill until the step has what it needs.
          if (step == S::what || step == S::details) { EXPECT_TRUE(testing::near(primaryFill(r), HvColors::neutral800())); }
        } else {
          EXPECT_TRUE(testing::near(segment(r, at), p.primary)) << at;
          EXPECT_TRUE(testing::near(segment(r, at + 1), p.primaryContainer)) << at;
        }
        switch (step) {
          case S::what:
            ASSERT_TRUE(r.key(type));
            r.tap(type);
            if (look->classic) {  // a tap in the classic list moves on by itself
              EXPECT_EQ(r.wizard->step(), S::details);
              continue;
            }
            break;
          case S::details:
            EXPECT_TRUE(r.reads(look->classic ? "Tree down" : "New report · " + std::to_string(at + 1) + " of 5 · Tree down"));
            r.tap("wizard-details-damage-Whole tree");
            testing::typeAt(*r.win->window, "wizard-details-limb", "14");
            EXPECT_EQ(std::get<double>(r.wizard->answers().at("limb")), 14.0);
            // The refreshed look takes the notes here; the classic one on the send step.
            if (!look->classic) testing::typeAt(*r.win->window, "wizard-notes-details", kNotes);
            break;
          case S::where:
            // Untouched and without a fix, the map places the report at its centre once it draws.
            ASSERT_TRUE(pumpUntil([&] { return r.wizard->eventPoint().has_value(); }, 20s));
            break;
          case S::photo: EXPECT_TRUE(r.shows(look->classic ? "Skip photo" : "Skip photos")); break;
          default: FAIL() << "unexpected step " << int(step);
        }
        if (look->classic) { EXPECT_TRUE(testing::near(primaryFill(r), HvColors::accent())); }
        r.tap("wizard-primary");
        ASSERT_EQ(r.wizard->stepIndex(), at + 1) << "held on " << int(step) << ": " << hvReportBlockerText(*r.wizard, step);
      }
      EXPECT_EQ(seen, look->classic ? (std::vector<S>{S::what, S::details, S::where, S::photo})
                                    : (std::vector<S>{S::what, S::where, S::details, S::photo}));
      ASSERT_EQ(r.wizard->step(), S::send);
      if (look->classic) {
        EXPECT_TRUE(r.shows("Send report"));
        EXPECT_TRUE(testing::near(primaryFill(r), HvColors::accent()));
      } else {
        EXPECT_TRUE(r.reads("Review and send"));
        EXPECT_TRUE(testing::near(segment(r, 4), p.primary));
        EXPECT_TRUE(testing::near(primaryFill(r), p.primary));
      }
      if (look->classic) {
        testing::typeAt(*r.win->window, "wizard-notes-send", kNotes);
      } else {
        EXPECT_EQ(r.spoken("wizard-review-row-notes"), std::string("Notes: ") + kNotes + ". Edit");
      }
      EXPECT_EQ(hvUtf8(r.wizard->notes()), kNotes);
      EXPECT_TRUE(r.wizard->notesProblems().empty());
      r.tap("wizard-primary");
      ASSERT_TRUE(pumpUntil([&] { return r.page->closed.has_value(); }));
      ASSERT_TRUE(r.page->closed->outcome);
      EXPECT_TRUE(r.page->closed->outcome->report);
      EXPECT_EQ(r.world.ds.spotter().filings(r.wizard->submissionKey()), 1);
    }
  }
}

using Texts = std::vector<std::string>;

TEST(ReportFlow, LiveRegionsReadOutWhatChangedOnce) {
  testing::ReportWindow r;
  r.open(testing::kLight, testing::kNarrow);
  testing::Heard heard;
  r.tap("wizard-primary");
  EXPECT_EQ(heard.take(), Texts{"Still needed: what was seen."});
  // The frame is built again on every change; the same line is not read out again.
  r.tap("wizard-primary");
  r.wizard->setOccurredAt(r.world.clock.now() - 10min);
  testing::pump();
  EXPECT_EQ(heard.take(), Texts{});

  r.tap("wizard-type-" + std::string(eventSlug(E::treeDown)));
  r.tap("wizard-primary");
  ASSERT_TRUE(pumpUntil([&] { return r.wizard->eventPoint().has_value(); }, 20s));
  r.tap("wizard-primary");
  ASSERT_EQ(r.wizard->step(), S::details);
  r.tap("wizard-primary");
  EXPECT_EQ(heard.take(), Texts{refreshStillNeeded(*r.wizard)});

  // A value reached by the stepper's buttons is read out; a typed one is not (the reader echoes
  // the keys itself).
  r.tap("wizard-details-limb-plus");
  r.tap("wizard-details-limb-plus");
  EXPECT_EQ(heard.take(), (Texts{"1 in across", "2 in across"}));
  dynamic_cast<Gtk::Entry*>(r.key("wizard-details-limb"))->set_text("25");
  testing::pump();
  EXPECT_EQ(std::get<double>(r.wizard->answers().at("limb")), 25.0);
  EXPECT_EQ(heard.take(), Texts{});
  r.tap("wizard-details-limb-minus");
  EXPECT_EQ(heard.take(), Texts{"24 in across"});

  // Turning "someone was hurt" on says nothing of its own; each count's change is read out.
  r.tap("wizard-details-hurt");
  EXPECT_EQ(heard.take(), Texts{});
  r.tap("wizard-details-injuries-plus");
  r.tap("wizard-details-fatalities-plus");
  EXPECT_EQ(heard.take(), (Texts{"2 people", "1 person"}));
}

}  // namespace
}  // namespace hv
