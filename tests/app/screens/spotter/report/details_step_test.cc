// Both details steps in real windows over a real wizard on a manual clock: the number boxes'
// typing, steps and quick values, the marks that wait for an attempt, the hail references, the
// casualty counts, the time picker and the classic notes opener.
#include "app/screens/spotter/report/details_step.h"

#include <gtkmm/spinbutton.h>

#include "app/screens/spotter/report/notes_editor.h"
#include "app/screens/spotter/report/refresh/refresh_details_step.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/spotter/report/wizard_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/numeric_locale.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::WizardWindow;

// The wizard and the one details step shown over it, for tests that run the same checks on both
// looks. Answers are read from the wizard and texts from the widgets, so a test can tell what was
// stored from what is displayed.
struct Details {
  WizardWindow w;
  const testing::Look* look;
  // Keeps a pointer to the look, which must outlive the fixture. The builder captures `this` to
  // read the look and the wizard, so the fixture has to stay where it was constructed.
  explicit Details(const testing::Look& l, std::optional<HvEventType> type, testing::WindowSize size = testing::kNarrow)
      : look(&l) {
    // The type is chosen before the window is built, so the step comes up with that type's
    // questions. With nullopt the wizard stays without a type.
    if (type) w.wizard->chooseType(*type);
    w.show(l, [this]() -> Gtk::Widget* {
      if (look->classic) return Gtk::make_managed<DetailsStep>(*w.wizard, tk::Insets{16, 14, 16, 24});
      return Gtk::make_managed<RefreshDetailsStep>(*w.wizard);
    }, size);
  }
  // Looks the box up again on each call, so the result is the widget in the window now. That is
  // what lets a test compare addresses to see whether a box was replaced.
  NumberEntry& box(const std::string& k) {
    auto* e = dynamic_cast<NumberEntry*>(w.key("wizard-details-" + k));
    EXPECT_TRUE(e) << k;
    return *e;
  }
  std::string text(const std::string& k) { return box(k).get_text(); }
  // Gives nullopt when the question has no answer, which is different from an answer of 0. It
  // suits number questions only: std::get throws if the answer holds another type.
  std::optional<double> answer(const std::string& k) {
    auto it = w.wizard->answers().find(k);
    if (it == w.wizard->answers().end()) return std::nullopt;
    return std::get<double>(it->second);
  }
  // A missing widget, one without semantics and one whose selected state is unset all read as
  // false, so a false alone does not show that the key exists.
  bool selected(const std::string& k) {
    auto* widget = w.key(k);
    const auto* s = widget ? tk::semanticsOf(*widget) : nullptr;
    return s && s->selected.value_or(false);
  }
};


// The number boxes' style sheets carry sizes and colours with a point: under a decimal comma GTK
// would refuse them and the step would come up unstyled (or not at all).
class DetailsStepLocale : public hv::testing::EachNumericLocale {};

TEST_P(DetailsStepLocale, TheNumberBoxIsStyledUnderEveryNumberLocale) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    // Starts capturing before the step is built, because a style sheet is refused while it is
    // being loaded.
    tk::log::Capture log;
    Details d(*look, HvEventType::highWind);
    auto& box = d.box("magnitude");
    ASSERT_TRUE(box.get_mapped());
    const auto font = box.get_style_context()->get_font(Gtk::STATE_FLAG_NORMAL);
    // Pango counts 1024 units to the point: 24 px is 18 pt, or 18432 units, and 18432 / 1024 * 96
    // / 72 gives 24 again.
    EXPECT_NEAR(double(font.get_size()) / PANGO_SCALE * 96 / 72, 24, 0.01);  // points at 96 pixels an inch
    EXPECT_EQ(font.get_weight(), Pango::WEIGHT_MEDIUM);
    EXPECT_FALSE(log.contains("refused")) << log.text();
  }
}

HV_EACH_NUMERIC_LOCALE(DetailsStepLocale);

TEST(DetailsStep, NumberBoxesStepSnapAndKeepTypedText) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    {
      Details d(*look, HvEventType::highWind);
      EXPECT_EQ(d.text("magnitude"), "");
      // Minus on an empty box leaves the question unanswered, while plus starts at the low end of
      // the range, 20 mph, not at one step above zero.
      ASSERT_TRUE(d.w.tap("wizard-details-magnitude-minus"));
      EXPECT_FALSE(d.answer("magnitude"));
      ASSERT_TRUE(d.w.tap("wizard-details-magnitude-plus"));
      EXPECT_EQ(d.answer("magnitude"), 20.0);
      EXPECT_EQ(d.text("magnitude"), "20");
      // A quick value fills the box as well as the answer, and only the button matching the
      // current value reads as selected.
      ASSERT_TRUE(d.w.tap("wizard-details-gust-60"));
      EXPECT_EQ(d.text("magnitude"), "60");
      EXPECT_TRUE(d.selected("wizard-details-gust-60"));
      EXPECT_FALSE(d.selected("wizard-details-gust-50"));
    }
    {
      Details d(*look, HvEventType::treeDown);
      auto* before = &d.box("limb");
      d.w.type("wizard-details-limb", "1.");
      // The unfinished "1." already counts as 1, yet the box keeps its point. Writing the value
      // back as "1" would take the point away before the decimals could be typed.
      EXPECT_EQ(d.answer("limb"), 1.0);
      EXPECT_EQ(d.text("limb"), "1.");
      EXPECT_EQ(&d.box("limb"), before) << "the box being typed in is never made anew";
      // A step, unlike typing, does rewrite the text from the new value: "1." becomes "2".
      ASSERT_TRUE(d.w.tap("wizard-details-limb-plus"));
      EXPECT_EQ(d.text("limb"), "2");
      d.box("limb").set_text("");
      // The x is dropped at the keyboard, but the second point stays. Since ".5." is no number,
      // the question has no answer, and the 2 from the step before is not kept.
      d.w.type("wizard-details-limb", "x.5.");
      EXPECT_EQ(d.text("limb"), ".5.");
      EXPECT_FALSE(d.answer("limb"));
    }
    {
      Details d(*look, HvEventType::iceAccumulation);
      d.w.type("wizard-details-magnitude", "0.12");
      // The step lands on the next mark of the scale and is not added to what was typed: with
      // marks 0.05 apart, 0.12 goes to 0.15, where adding would give 0.17.
      ASSERT_TRUE(d.w.tap("wizard-details-magnitude-plus"));
      EXPECT_EQ(d.text("magnitude"), "0.15");
      // Compared with a few units of rounding allowed, since a value reached by steps need not be
      // the same double as the literal: 3 * 0.05 is slightly more than 0.15.
      EXPECT_DOUBLE_EQ(*d.answer("magnitude"), 0.15);
    }
  }
}

// A press at an end passes the same value on in both looks, so a size measured on a photo then
// becomes the spotter's own.
TEST(DetailsStep, AStepAtTheEndEndsAMeasuredSizeInBothLooks) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Details d(*look, HvEventType::hail);
    d.w.wizard->setPhoto(std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{"/p/main.jpg"}));
    HvHailMeasurement m;
    // The low end of the hail range, so the minus press below has nowhere to go and the value
    // stays 0.25 while the measured mark ends.
    m.inches = 0.25;
    d.w.wizard->applyMeasuredHail(m);
    ASSERT_TRUE(d.w.wizard->measured());
    ASSERT_TRUE(d.w.tap("wizard-details-magnitude-minus"));
    EXPECT_FALSE(d.w.wizard->measured());
    EXPECT_EQ(d.answer("magnitude"), 0.25);
  }
}

TEST(DetailsStep, OutOfRangeIsMarkedOnlyAfterAnAttempt) {
  for (const auto* look : testing::kBothLooks) {
    for (const auto size : {testing::kWide, testing::kNarrow}) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      Details d(*look, HvEventType::highWind, size);
      d.w.type("wizard-details-magnitude", "300");
      // The value is stored as typed, not clamped to 250, which leaves it for the step's blockers
      // to find.
      EXPECT_EQ(d.answer("magnitude"), 300.0);
      auto* frame = d.w.key("wizard-details-magnitude-box");
      // Samples the middle of the box's top edge in a fresh snapshot on each call, so it can be
      // asked before and after the attempt. It uses the frame found earlier, so the classic box
      // must survive the attempt.
      auto redTop = [&] {
        auto [x, y] = d.w.originOf(*frame);
        return testing::near(d.w.win->snap().at(x + frame->get_allocated_width() / 2, y), reportDangerRed());
      };
      if (look->classic) {
        ASSERT_TRUE(frame);
        EXPECT_FALSE(redTop());
      } else {
        EXPECT_FALSE(d.w.key("wizard-details-magnitude-error"));
      }
      // The refused advance is itself the attempt that brings out the mark. The pump after it lets
      // the widgets take up the change before they are sampled.
      EXPECT_FALSE(d.w.wizard->advance());  // the details step holds with its blockers
      testing::pump();
      if (look->classic) {
        EXPECT_TRUE(redTop());
      } else {
        auto* line = dynamic_cast<tk::Text*>(d.w.key("wizard-details-magnitude-error"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), "Between 20 and 250 mph.");
      }
    }
  }
}

TEST(DetailsStep, HailReferencesAndTheRequiredHint) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Details d(*look, HvEventType::hail);
    // The refreshed look asks the size under the tiles instead.
    EXPECT_TRUE(d.w.shows(look->classic ? "Required, 0.25 to 12 in" : "Or enter the size"));
    EXPECT_TRUE(d.w.shows("0.25 in"));
    EXPECT_TRUE(d.w.shows("1.00 in"));
    // Dime and Penny both stand for 0.75 in. Selection follows the stored size and not the tile
    // pressed, so a tap on Dime lights Penny, and only one of the two.
    ASSERT_TRUE(d.w.tap("wizard-details-hail-Dime"));
    EXPECT_EQ(d.answer("magnitude"), 0.75);
    EXPECT_TRUE(d.selected("wizard-details-hail-Penny"));
    EXPECT_FALSE(d.selected("wizard-details-hail-Dime"));
    {
      // The chosen one is filled (accent tint in the classic look, the primary colour in the
      // refreshed one); its neighbour is not.
      auto* penny = d.w.key("wizard-details-hail-Penny");
      auto* dime = d.w.key("wizard-details-hail-Dime");
      ASSERT_TRUE(penny && dime);
      const auto snap = d.w.win->snap();
      auto [px, py] = d.w.originOf(*penny);
      auto [dx, dy] = d.w.originOf(*dime);
      // Both samples come from one snapshot, 6 px in from each tile's left edge at half its
      // height, to compare the fills at the same place.
      const tk::Color chosen = snap.at(px + 6, py + penny->get_allocated_height() / 2);
      const tk::Color plain = snap.at(dx + 6, dy + dime->get_allocated_height() / 2);
      EXPECT_FALSE(testing::near(chosen, plain, 8));
      if (!look->classic) { EXPECT_TRUE(testing::near(chosen, RefreshTheme::of(*penny).primary)); }
    }
    EXPECT_EQ(d.text("magnitude"), "0.75");
    // Replaces the whole text. 1.1 is the size of no reference, so the selection has to go out
    // everywhere and not move to the nearest one.
    d.box("magnitude").set_text("1.1");
    testing::pump();
    EXPECT_EQ(d.answer("magnitude"), 1.1);
    for (const auto& ref : hvHailReferences()) EXPECT_FALSE(d.selected("wizard-details-hail-" + std::string(ref.name))) << ref.name;
    // Emptying the box drops the answer, so the next plus starts again at the low end, 0.25, and
    // does not go on from 1.1.
    d.box("magnitude").set_text("");
    testing::pump();
    ASSERT_TRUE(d.w.tap("wizard-details-magnitude-plus"));
    EXPECT_EQ(d.answer("magnitude"), 0.25);
  }
}

TEST(DetailsStep, WithoutATypeOnlyTheWayBack) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Details d(*look, std::nullopt);
    d.w.wizard->markAttempted(HvReportStep::what);  // the view is shown whatever the step
    ASSERT_TRUE(d.w.key("wizard-details-pick-type"));
    EXPECT_FALSE(d.w.key("wizard-details-change-type"));
    ASSERT_TRUE(d.w.tap("wizard-details-pick-type"));
    EXPECT_EQ(d.w.wizard->step(), HvReportStep::what);
  }
}

TEST(DetailsStep, RefreshedCasualtiesAndDamage) {
  Details d(testing::kDark, HvEventType::hail);
  ASSERT_TRUE(d.w.key("wizard-details-damage"));
  // Saying that someone was hurt starts the count at one injury and no deaths. The labels follow
  // each count: 1 reads "person" and 0 reads "people".
  ASSERT_TRUE(d.w.tap("wizard-details-hurt"));
  EXPECT_EQ(d.w.wizard->injuries(), 1);
  EXPECT_EQ(d.w.wizard->fatalities(), 0);
  EXPECT_TRUE(d.w.shows("person"));
  EXPECT_TRUE(d.w.shows("people"));
  // At zero the minus cannot be pressed, so a count never goes negative this way.
  auto* killedMinus = dynamic_cast<tk::Surface*>(d.w.key("wizard-details-fatalities-minus"));
  ASSERT_TRUE(killedMinus);
  EXPECT_FALSE(killedMinus->tappable());
  // Counting down to zero does not take back the yes. Only the second tap on the question does,
  // and a third starts at one injury again.
  ASSERT_TRUE(d.w.tap("wizard-details-injuries-minus"));
  EXPECT_EQ(d.w.wizard->injuries(), 0);
  EXPECT_TRUE(d.w.wizard->someoneHurt());
  ASSERT_TRUE(d.w.tap("wizard-details-hurt"));
  EXPECT_FALSE(d.w.wizard->someoneHurt());
  ASSERT_TRUE(d.w.tap("wizard-details-hurt"));
  EXPECT_EQ(d.w.wizard->injuries(), 1);

  // For wind damage the separate damage question is left out, while the casualty question stays.
  Details wind(testing::kLight, HvEventType::windDamage);
  EXPECT_FALSE(wind.w.key("wizard-details-damage"));
  EXPECT_TRUE(wind.w.key("wizard-details-hurt"));
}

TEST(DetailsStep, ClassicNotesOpenWithTheFocusOnlyWhenAsked) {
  {
    Details d(testing::kClassicLight, HvEventType::hail);
    EXPECT_FALSE(d.w.key("wizard-notes-details"));
    ASSERT_TRUE(d.w.tap("wizard-details-add-notes"));
    auto* field = d.w.key("wizard-notes-details");
    ASSERT_TRUE(field);
    // Focus may arrive only after further events have run, so it is waited for and not checked at
    // once.
    EXPECT_TRUE(testing::pumpUntil([&] { return field->is_focus(); }));
  }
  // Built without the fixture because the notes have to be on the wizard before the step is made.
  WizardWindow w;
  w.wizard->chooseType(HvEventType::hail);
  w.wizard->setNotes(u"Stones bouncing");
  w.show(testing::kClassicDark, [&]() -> Gtk::Widget* { return Gtk::make_managed<DetailsStep>(*w.wizard, tk::Insets{}); });
  auto* field = w.key("wizard-notes-details");
  ASSERT_TRUE(field);
  // Events run first, so a focus that arrives late would still be caught by the check below.
  testing::pump();
  EXPECT_FALSE(field->is_focus());
  EXPECT_FALSE(w.key("wizard-details-add-notes"));
}

// 23:50 picked at 08:00 lies ahead today, so it is yesterday's, on the calendar: the day after the
// spring change was 23 hours long.
TEST(DetailsStep, ChangeTimePicksTodayOrYesterday) {
  const auto zone = *HvTimeZone::named("America/Chicago");
  const auto morning = zone.wallTime(2026, 3, 9, 8, 0);
  for (const auto size : {testing::kWide, testing::kNarrow}) {
    SCOPED_TRACE(size.w);
    WizardWindow w(HvReportWizard::Options{.clock24 = true, .zone = zone});
    w.clock.set(morning);
    w.wizard->setOccurredAt(morning);
    w.wizard->chooseType(HvEventType::hail);
    // Now is 08:05, which gives "5 min ago" for 08:00 and, after the pick, 8 h 15 min since 23:50
    // the evening before.
    w.clock.advance(5min);
    w.show(testing::kClassicDark, [&]() -> Gtk::Widget* { return Gtk::make_managed<DetailsStep>(*w.wizard); }, size);
    auto* observed = dynamic_cast<tk::Text*>(w.key("wizard-details-observed"));
    ASSERT_TRUE(observed);
    EXPECT_EQ(observed->text(), "08:00 · 5 min ago");
    ASSERT_TRUE(w.tap("wizard-details-change-time"));
    EXPECT_TRUE(w.shows("When did you see it?"));
    auto* hour = dynamic_cast<Gtk::SpinButton*>(w.key("time-picker-hour"));
    auto* minute = dynamic_cast<Gtk::SpinButton*>(w.key("time-picker-minute"));
    ASSERT_TRUE(hour && minute);
    EXPECT_EQ(hour->get_value_as_int(), 8);
    hour->set_value(23);
    minute->set_value(50);
    ASSERT_TRUE(w.tap("time-picker-ok"));
    EXPECT_EQ(w.wizard->occurredAt(), zone.wallTime(2026, 3, 8, 23, 50));
    testing::pump();
    // The label is looked up again, as the change of time may have replaced the one found earlier.
    EXPECT_EQ(dynamic_cast<tk::Text*>(w.key("wizard-details-observed"))->text(), "23:50 · 8 h 15 min ago");
    // Cancel changes nothing.
    ASSERT_TRUE(w.tap("wizard-details-change-time"));
    ASSERT_TRUE(w.tap("time-picker-cancel"));
    EXPECT_EQ(w.wizard->occurredAt(), zone.wallTime(2026, 3, 8, 23, 50));
  }
}

}  // namespace
}  // namespace hv
