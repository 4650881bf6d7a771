// The wizard's shells in real windows of both looks and both sizes, over the real spotter session
// on the in-process devserver with a manual clock: the form by size, the chrome's texts and
// colours, the classic rail and summary panel, the send step and filing end to end.
#include <gtkmm/adjustment.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>

#include "tests/app/screens/spotter/report/report_fixture.h"
#include "app/screens/spotter/report/refresh/refresh_what_step.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/screens/spotter/report/what_step.h"
#include "app/screens/spotter/report/where/where_step.h"
#include "toolkit/kit/paint.h"
#include "toolkit/runtime/completion.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using S = HvReportStep;
using E = HvEventType;

using Size = testing::WindowSize;
using Report = testing::ReportWindow;

// Within a step of rounding per channel (Cairo blends in premultiplied integers).
bool near(Color a, Color b) {
  return std::abs(a.r() - b.r()) <= 2 && std::abs(a.g() - b.g()) <= 2 && std::abs(a.b() - b.b()) <= 2 && a.a() == b.a();
}


TEST(ReportShells, FormFollowsTheSpaceGiven) {
  const struct {
    Size size;
    const char* classic;
    const char* refreshed;
  } cases[] = {
      {{1000, 580}, "wizard-shell-phone", "wizard-shell-refresh-phone"},
      {{900, 600}, "wizard-shell-wide", "wizard-shell-refresh-wide"},
      {{400, 800}, "wizard-shell-phone", "wizard-shell-refresh-phone"},
      {{1280, 720}, "wizard-shell-wide", "wizard-shell-refresh-wide"},
  };
  Report r;
  for (const auto* look : testing::kBothLooks) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(c.size.w) + "x" + std::to_string(c.size.h));
      r.open(*look, c.size);
      EXPECT_TRUE(r.key(look->classic ? c.classic : c.refreshed));
    }
  }
}

// The pixels that differ from `ground` in the rows a text's letters reach below its box (by its
// layout's own ink), and how many such rows there are.
std::pair<int, int> inkUnder(Report& r, tk::Text& t, Color ground) {
  tk::PangoLayoutPtr layout = tk::makeTextLayout(t.get_pango_context()->gobj(), t.text(), t.style());
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
  const int rows = ink.y + ink.height - logical.height;
  const testing::Snapshot shot = r.win->snap();
  auto [x, y] = r.win->originOf(t);
  const int bottom = y + t.get_allocated_height();
  int n = 0;
  for (int yy = bottom; yy < bottom + rows; ++yy)
    for (int xx = x; xx < x + t.get_allocated_width(); ++xx) n += !near(shot.at(xx, yy), ground);
  return {rows, n};
}

// The widget of a text that reads `words`, or none.
tk::Text* textReading(Gtk::Widget& root, const std::string& words) {
  tk::Text* found = nullptr;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* t = dynamic_cast<tk::Text*>(&w); t && t->text() == words) found = t;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(root);
  return found;
}

// Letters stand whole: the tails of "Not set yet" under a line box shorter than the font's own
// line, the refreshed rail's title, and a caption too long for the classic panel's width, which
// goes on in a second line instead of losing its end.
TEST(ReportShells, TextsStandWholeInBothLooks) {
  Report r;
  r.open(testing::kClassicDark, {1280, 720});
  auto* notSet = dynamic_cast<tk::Text*>(r.key("wizard-panel-what"));
  ASSERT_TRUE(notSet);
  ASSERT_EQ(notSet->text(), "Not set yet");
  const auto [rows, inked] = inkUnder(r, *notSet, hvReportSideFill());
  ASSERT_GT(rows, 0) << "the line box holds the letters: nothing to check";
  EXPECT_GT(inked, 2) << "the tail of the y under its box";

  r.wizard->setType(E::treeDown);
  r.wizard->goTo(S::what);
  testing::pump();
  auto* caption = textReading(*r.win->window, "NARRATIVE · WRITTEN FROM THE ANSWERS");
  ASSERT_TRUE(caption);
  ASSERT_TRUE(pumpUntil([&] { return testing::laidOut(caption); }));
  int min = 0, nat = 0;
  caption->get_preferred_width(min, nat);
  ASSERT_LT(caption->get_allocated_width(), nat) << "it fits the panel: nothing to check";
  auto whole = tk::makeTextLayout(caption->get_pango_context()->gobj(), caption->text(), caption->style(),
                                  {.width = caption->get_allocated_width()});
  int lw = 0, lh = 0;
  pango_layout_get_pixel_size(whole.get(), &lw, &lh);
  EXPECT_GE(caption->get_allocated_height(), lh) << "shown in fewer lines than it needs";

  r.open(testing::kLight, {1280, 720});
  auto* title = textReading(*r.win->window, "New report");
  ASSERT_TRUE(title);
  const auto [titleRows, titleInk] = inkUnder(r, *title, RefreshTheme::of(*title).surface);
  if (titleRows > 0) {
    EXPECT_GT(titleInk, 2) << "the tail of the p under its box";
  }
}

TEST(ReportShells, ClassicWideRailAndPanelWidthsAtTheRoomyEdge) {
  Report r;
  const struct {
    int width, rail, panel;
    bool heading;
  } cases[] = {{1099, 72, 300, false}, {1100, 220, 340, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    r.open(testing::kClassicDark, {c.width, 700});
    ASSERT_TRUE(pumpUntil([&] { return r.width("wizard-rail") == c.rail && r.width("wizard-panel") == c.panel; }))
        << r.width("wizard-rail") << " " << r.width("wizard-panel");
    EXPECT_EQ(r.key("wizard-rail-heading") != nullptr, c.heading);
    // The rail and panel share the side fill; the centre shows the step on the background.
    EXPECT_EQ(r.pixelIn("wizard-rail", c.rail / 2, 4), hvReportSideFill());
    EXPECT_EQ(r.pixelIn("wizard-panel", c.panel / 2, 4), hvReportSideFill());
    // The panel fills its column from the top bar down, with the report so far in it.
    EXPECT_EQ(r.key("wizard-panel")->get_allocated_height(), r.key("wizard-rail")->get_allocated_height());
    const int panelHeight = r.key("wizard-panel")->get_allocated_height();
    EXPECT_EQ(r.pixelIn("wizard-panel", c.panel / 2, panelHeight - 4), hvReportSideFill());
    auto* soFar = dynamic_cast<tk::Text*>(r.key("wizard-panel-what"));
    ASSERT_TRUE(soFar);
    EXPECT_TRUE(soFar->get_mapped());
    EXPECT_GT(soFar->get_allocated_height(), 0);
  }
}

TEST(ReportShells, RefreshedChromeAndStillNeededLine) {
  for (const Size size : {Size{1280, 720}, Size{400, 800}}) {
    SCOPED_TRACE(size.w);
    const bool wide = size.w >= 900;
    Report r;
    r.open(testing::kLight, size);
    EXPECT_TRUE(r.reads("New report · 1 of 5"));
    EXPECT_TRUE(r.reads("What did you see?"));
    EXPECT_EQ(r.key("wizard-close") != nullptr, !wide);  // the phone form cancels from the header
    EXPECT_FALSE(r.key("wizard-back-arrow"));
    EXPECT_EQ(r.key("wizard-rail") != nullptr, wide);
    EXPECT_TRUE(r.shows("Next: where"));
    r.tap("wizard-primary");
    EXPECT_EQ(r.wizard->step(), S::what);
    EXPECT_EQ(r.spoken("wizard-still-needed"), "Still needed: what was seen.");
    // The primary button is filled with the palette's primary colour, also while the step blocks.
    const auto& p = RefreshTheme::of(*r.page);
    EXPECT_EQ(r.pixelIn("wizard-primary", r.width("wizard-primary") / 2, 6), p.primary);
    r.wizard->setType(E::hail);
    r.tap("wizard-primary");
    EXPECT_EQ(r.wizard->step(), S::where);
    EXPECT_TRUE(r.reads("New report · 2 of 5 · Hail"));
    EXPECT_TRUE(r.key("wizard-back-arrow"));
    EXPECT_EQ(r.key("wizard-back") != nullptr, wide);
  }
  Report relay;
  relay.open(testing::kLight, {1280, 720}, HvReportMode::relay);
  EXPECT_TRUE(relay.reads("Relay · 1 of 6"));
  EXPECT_TRUE(relay.reads("Who saw it?"));
  EXPECT_TRUE(relay.shows("Relay a report"));
}

TEST(ReportShells, ClassicChromeTellsWhatIsMissingInRed) {
  for (const Size size : {Size{1280, 720}, Size{400, 800}}) {
    SCOPED_TRACE(size.w);
    Report r;
    r.open(testing::kClassicDark, size);
    EXPECT_TRUE(r.shows("Pick a type"));
    EXPECT_TRUE(r.shows("Cancel"));
    const auto* primary = tk::semanticsOf(*r.key("wizard-primary"));
    EXPECT_FALSE(primary->enabled);  // not ready, though pressable
    EXPECT_EQ(r.pixelIn("wizard-primary", r.width("wizard-primary") / 2, 4), HvColors::neutral800());
    r.tap("wizard-primary");
    EXPECT_EQ(r.wizard->step(), S::what);
    const char* lineKey = size.w >= 900 ? "wizard-hint" : "wizard-still-needed";
    auto* line = dynamic_cast<tk::Text*>(r.key(lineKey));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "Still needed: what was seen");
    EXPECT_EQ(line->style().color, reportDangerRed());
    r.tap("wizard-cancel");
    EXPECT_EQ(r.page->cancels, 1);
    r.tap("wizard-type-tornado");  // classic: a tap moves on
    EXPECT_EQ(r.wizard->step(), S::details);
    EXPECT_TRUE(r.shows("Back"));
    EXPECT_EQ(r.pixelIn("wizard-primary", r.width("wizard-primary") / 2, 4),
              r.wizard->canAdvance() ? HvColors::accent() : HvColors::neutral800());
  }
}

TEST(ReportShells, PhotoStepLabelsAndSending) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Report r;
    r.open(*look, {1280, 720});
    r.fillTreeDown();
    ASSERT_TRUE(r.wizard->goTo(S::photo));
    testing::pump();
    EXPECT_TRUE(r.shows(look->classic ? "Skip photo" : "Skip photos"));
    ASSERT_TRUE(r.wizard->goTo(S::send));
    testing::pump();
    EXPECT_TRUE(r.shows("Send report"));
    // While filing: the button shows that it is sending and nothing but the emergency button acts.
    tk::Completion gate;
    auto task = r.wizard->submit<HvFileOutcome>([&](HvSpotterDraft) -> tk::Task<HvFileOutcome> {
      auto wait = gate.wait();
      co_await wait;
      co_return HvFileOutcome{.queued = true};
    });
    task.start();
    testing::pump();
    EXPECT_TRUE(r.shows(look->classic ? "Sending" : "Sending..."));
    EXPECT_FALSE(r.tappable("wizard-primary"));
    if (look->classic) {
      EXPECT_TRUE(r.key("wizard-primary-spinner"));
      EXPECT_FALSE(r.tappable("wizard-back"));
      EXPECT_FALSE(r.tappable("wizard-cancel-report"));
    }
    EXPECT_TRUE(r.tappable("wizard-emergency"));
    // And it looks it: the refreshed chip's fill at full strength, not faded like an inert control.
    if (!look->classic) {
      auto* chip = r.key("wizard-emergency");
      ASSERT_TRUE(chip);
      EXPECT_EQ(r.pixelIn("wizard-emergency", 10, chip->get_allocated_height() / 2), RefreshTheme::of(*chip).primaryContainer);
    }
    r.tap("wizard-emergency");
    EXPECT_TRUE(r.key("wizard-emergency-dialog"));
    EXPECT_TRUE(r.shows("Someone needs help?"));
    r.tap("wizard-emergency-back");
    EXPECT_TRUE(pumpUntil([&] { return !r.key("wizard-emergency-dialog"); }));
    gate.finish();
    EXPECT_TRUE(tk::runUntilDone(std::move(task)));
    testing::pump();
    EXPECT_TRUE(r.tappable("wizard-primary"));
  }
}

TEST(ReportShells, ClassicRailMarksStepsBeforeTheFurthestReached) {
  Report r;
  r.open(testing::kClassicDark, {1280, 720});
  // Fresh: the first row is current and nothing later can be tapped.
  EXPECT_EQ(r.spoken("wizard-rail-row-what"), "Step 1, What, current");
  for (const char* k : {"wizard-rail-row-details", "wizard-rail-row-where", "wizard-rail-row-photo", "wizard-rail-row-send"})
    EXPECT_FALSE(r.tappable(k)) << k;
  r.fillTreeDown();
  ASSERT_TRUE(r.wizard->goTo(S::photo));
  ASSERT_TRUE(r.wizard->goTo(S::what));
  testing::pump();
  EXPECT_EQ(dynamic_cast<ReportWideShell*>(r.page->shell())->furthest(), 3);
  EXPECT_EQ(r.spoken("wizard-rail-row-details"), "Step 2, Details, done");
  EXPECT_EQ(r.spoken("wizard-rail-row-where"), "Step 3, Where, done");
  EXPECT_EQ(r.spoken("wizard-rail-row-photo"), "Step 4, Photo");
  EXPECT_TRUE(r.tappable("wizard-rail-row-photo"));
  // The row is kept, so its scroll-into-view runs only when it becomes current.
  auto* kept = dynamic_cast<ReportKeptInView*>(r.key("wizard-rail-row-what")->get_parent());
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->active());
  // A type change clears the details: the row loses its done mark at once.
  r.wizard->setType(E::hail);
  testing::pump();
  EXPECT_EQ(r.spoken("wizard-rail-row-details"), "Step 2, Details");
  r.tap("wizard-rail-row-details");
  EXPECT_EQ(r.wizard->step(), S::details);
}

// The wide shell's summary panel stands at the right edge, at its width, on every step, and the
// footer ends where it starts: what a step holds does not pull them left.
TEST(ReportShells, ClassicPanelAndFooterKeepTheirPlaceOnEveryStep) {
  for (const auto& [size, panelWidth] : {std::pair{testing::WindowSize{1280, 720}, 340}, std::pair{testing::WindowSize{1000, 650}, 300}}) {
    SCOPED_TRACE(size.w);
    const int width = size.w;
    Report r;
    r.open(testing::kClassicDark, size);
    r.wizard->chooseType(E::treeDown);
    r.fillTreeDown();
    for (const auto step : std::vector<S>(r.wizard->steps())) {
      ASSERT_TRUE(r.wizard->goTo(step));
      ASSERT_TRUE(pumpUntil([&] { return r.key("wizard-panel") && r.key("wizard-hint"); }));
      testing::pump();
      SCOPED_TRACE(static_cast<int>(step));
      auto* panel = r.key("wizard-panel");
      EXPECT_EQ(r.win->originOf(*panel).first, width - panelWidth);
      EXPECT_EQ(panel->get_allocated_width(), panelWidth);
      auto* bar = r.key("wizard-hint")->get_parent()->get_parent();
      EXPECT_EQ(r.win->originOf(*bar).first + bar->get_allocated_width(), width - panelWidth);
    }
  }
}

TEST(ReportShells, ClassicPanelAndSendStep) {
  Report r;
  r.open(testing::kClassicDark, {1280, 720});
  for (const char* k : {"wizard-panel-what", "wizard-panel-when", "wizard-panel-where"}) {
    auto* t = dynamic_cast<tk::Text*>(r.key(k));
    ASSERT_TRUE(t) << k;
    EXPECT_EQ(t->text(), "Not set yet");
  }
  r.wizard->chooseType(E::treeDown);
  ASSERT_TRUE(r.wizard->back());
  testing::pump();
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-panel-what-detail"))->text(), "Details next");
  EXPECT_TRUE(r.key("wizard-panel-narrative"));
  r.fillTreeDown();
  ASSERT_TRUE(r.wizard->goTo(S::send));
  testing::pump();
  EXPECT_EQ(r.spoken("wizard-panel"), "Before you send");
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-hint"))->text(), "Check, then send.");
  EXPECT_TRUE(r.shows("Ready to send"));
  EXPECT_EQ(r.spoken("wizard-send-edit-where"), "Edit where");
  EXPECT_TRUE(r.key("wizard-send-add-photo"));
  EXPECT_FALSE(r.key("wizard-send-missing-text"));
  EXPECT_EQ(r.pixelIn("wizard-primary", r.width("wizard-primary") / 2, 4), HvColors::accent());
  // Notes that cannot be sent: the checklist counts them and offers no fix; the hint says why.
  r.wizard->setNotes(u"Big oak down. Issue a tornado warning now. Trees down. This is a test.");
  testing::pump();
  EXPECT_FALSE(r.key("wizard-check-fix-notes"));
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-check-notes"))->text(), "Notes need 2 fixes");
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-check-notes-detail"))->text(), "2 sentences cannot be sent");
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-hint"))->text(), "Remove the flagged sentences to send.");
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-hint"))->style().color, reportDangerRed());
  r.wizard->setNotes(u"Big oak down. Call 515-555-0101. This is a test.");
  testing::pump();
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-hint"))->text(), "Fix the marked notes to send.");
  // A step that lost its answers shows in red with its fix.
  r.wizard->setNotes(u"");
  r.wizard->setType(E::hail);
  testing::pump();
  ASSERT_TRUE(r.key("wizard-send-missing-text"));
  r.tap("wizard-send-fix");
  EXPECT_EQ(r.wizard->step(), S::details);
}

TEST(ReportShells, RelayPanelSaysWhenAsSaidOnAir) {
  Report r;
  r.open(testing::kClassicDark, {1280, 720}, HvReportMode::relay);
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-identity-1"))->text(), "Relaying as KD0TST");
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-identity-2"))->text(), "Desk station");
  r.wizard->setObserver(HvWalkUpObserver{.name = "Ann"});
  ASSERT_TRUE(r.wizard->next());
  r.wizard->chooseType(E::treeDown);
  testing::pump();
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-panel-when-detail"))->text(), "As said on air, just now");
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-identity-2"))->text(), "For Ann");
}

// Filing end to end: a refusal of the notes returns to the send step with the server's message,
// and a report the server takes closes the page with its outcome.
TEST(ReportShells, SendFilesThroughTheSessionInBothLooks) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Report r;
    r.open(*look, {1280, 720});
    // Not complete: the send only marks the step attempted.
    ASSERT_TRUE(r.wizard->goTo(S::what));
    r.page->send();
    EXPECT_TRUE(r.wizard->showsBlockers());
    r.fillTreeDown();
    r.world.ds.spotter().refuseNotesOnce("stormcam-.net", "link");
    r.wizard->setNotes(u"Oak on Elm St, video on stormcam-.net later");
    ASSERT_TRUE(r.wizard->goTo(S::photo));
    ASSERT_TRUE(r.wizard->goTo(S::send));
    testing::pump();
    r.tap("wizard-primary");
    ASSERT_TRUE(pumpUntil([&] { return r.wizard->refusalMessage().has_value() && !r.wizard->submitting(); }));
    testing::pump();
    EXPECT_EQ(r.wizard->step(), S::send);
    EXPECT_FALSE(r.page->closed);
    if (look->classic) {
      auto* card = dynamic_cast<tk::Text*>(r.key("wizard-send-refusal-text"));
      ASSERT_TRUE(card);
      EXPECT_EQ(card->text(), "Not sent. " + *r.wizard->refusalMessage());
      EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-hint"))->text(), "Fix the marked notes to send.");
    } else {
      EXPECT_TRUE(r.key("wizard-review-refusal"));
      EXPECT_TRUE(r.shows("Not sent"));
    }
    // The marked words gone, the card leaves at the edit and the report files.
    r.wizard->setNotes(u"Oak on Elm St");
    testing::pump();
    EXPECT_FALSE(r.key(look->classic ? "wizard-send-refusal-text" : "wizard-review-refusal"));
    r.tap("wizard-primary");
    ASSERT_TRUE(pumpUntil([&] { return r.page->closed.has_value(); }));
    ASSERT_TRUE(r.page->closed->outcome);
    EXPECT_TRUE(r.page->closed->outcome->report);
    EXPECT_EQ(r.world.ds.spotter().filings(r.wizard->submissionKey()), 2);
  }
}

// A refusal that marked no words stays through edits of the notes (nothing there tells what to
// change) and goes when the next send starts.
TEST(ReportShells, ARefusalWithoutMarksStaysUntilTheNextSend) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Report r;
    r.open(*look, {1280, 720});
    r.fillTreeDown();
    r.wizard->setNotes(u"Oak on Elm St");
    ASSERT_TRUE(r.wizard->goTo(S::send));
    testing::pump();
    r.world.ds.faults().set(
        "/spotter/reports",
        {.status = 422,
         .body = R"({"detail":{"reason":"remarks_rejected","message":"Please keep to what you saw.","problems":[]}})"});
    r.tap("wizard-primary");
    ASSERT_TRUE(pumpUntil([&] { return r.wizard->refusalMessage().has_value() && !r.wizard->submitting(); }));
    testing::pump();
    const char* card = look->classic ? "wizard-send-refusal-text" : "wizard-review-refusal";
    ASSERT_TRUE(r.key(card));
    if (look->classic) {
      EXPECT_EQ(dynamic_cast<tk::Text*>(r.key(card))->text(), "Not sent. Please keep to what you saw.");
    }
    r.wizard->setNotes(u"Oak on Elm St, blocking the road");
    testing::pump();
    EXPECT_TRUE(r.key(card));
    r.tap("wizard-primary");
    EXPECT_FALSE(r.key(card));
    ASSERT_TRUE(pumpUntil([&] { return r.page->closed.has_value(); }));
    EXPECT_TRUE(r.page->closed->outcome && r.page->closed->outcome->report);
  }
}

// The search keeps its field and focus while the results change in place, and the step view is
// built again only when the step changes.
TEST(WhatStep, SearchFindsByHintAndEnterTakesTheFirst) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Report r;
    r.open(*look, {1280, 720});
    auto* body = dynamic_cast<ReportStepBody*>(r.key("wizard-step-body"));
    ASSERT_TRUE(body);
    const int builds = body->builds();
    auto* search = dynamic_cast<Gtk::Entry*>(r.key("wizard-what-search"));
    ASSERT_TRUE(search);
    search->grab_focus();
    search->set_text("HAIL");
    testing::pump();
    EXPECT_TRUE(r.key("wizard-type-hail"));
    EXPECT_FALSE(r.key("wizard-type-tornado"));
    search->set_text("rotat");
    testing::pump();
    EXPECT_TRUE(r.key("wizard-type-funnel_cloud") || r.key("wizard-type-funnel"));
    EXPECT_EQ(testing::cardTexts(*r.key("wizard-step-what")).size() > 0, true);
    std::vector<std::string> found;
    for (auto* w : tk::findAllWithKeyPrefix(*r.win->window, "wizard-type-")) found.push_back(tk::semanticsOf(*w)->label);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Funnel cloud", "Wall cloud"}));
    search->activate();
    testing::pump();
    EXPECT_EQ(r.wizard->type(), E::funnelCloud);
    EXPECT_EQ(r.wizard->step(), look->classic ? S::details : S::what);  // only the classic step moves on
    if (!look->classic) {
      // Same view, same field, still focused and holding its text.
      EXPECT_EQ(body->builds(), builds);
      EXPECT_EQ(r.key("wizard-what-search"), search);
      EXPECT_EQ(search->get_text(), "rotat");
      EXPECT_TRUE(search->has_focus());
      // The primary action takes the focus away before it acts: the field has lost it by the time
      // the wizard tells of the move.
      std::optional<bool> focusedAtMove;
      auto sub = r.wizard->listen([&] {
        if (!focusedAtMove) focusedAtMove = search->has_focus();
      });
      r.tap("wizard-primary");
      EXPECT_EQ(focusedAtMove, false);
      EXPECT_EQ(r.wizard->step(), S::where);
    }
    EXPECT_EQ(body->builds(), builds + 1);
  }
}

TEST(WhatStep, PhoneHasNoSearchInEitherLook) {
  for (const auto* look : testing::kBothLooks) {
    Report r;
    r.open(*look, {400, 800});
    EXPECT_FALSE(r.key("wizard-what-search")) << look->name;
    EXPECT_TRUE(r.key("wizard-type-tornado"));
  }
}

TEST(WhatStep, ClassicMoreTypesOpenAgainAfterChoosingOne) {
  Report r;
  r.open(testing::kClassicDark, {1280, 720});
  ASSERT_TRUE(r.shows("More types (16): snow, ice, fog, fire, other"));
  // 8 between the grid of the most reported and the button.
  int gridBottom = 0;
  for (const auto t : r.wizard->priorityTypes()) {
    auto* row = r.key("wizard-type-" + std::string(eventSlug(t)));
    ASSERT_TRUE(row);
    gridBottom = std::max(gridBottom, r.win->originOf(*row).second + row->get_allocated_height());
  }
  EXPECT_EQ(r.win->originOf(*r.key("wizard-more-types")).second - gridBottom, 8);
  const auto more = r.wizard->moreTypes();
  const std::string slug(eventSlug(more.front()));
  EXPECT_FALSE(r.key("wizard-type-" + slug));
  r.tap("wizard-more-types");
  ASSERT_TRUE(r.key("wizard-type-" + slug));
  r.tap("wizard-type-" + slug);
  EXPECT_EQ(r.wizard->step(), S::details);
  r.tap("wizard-back");
  ASSERT_EQ(r.wizard->step(), S::what);
  EXPECT_FALSE(r.key("wizard-more-types"));
  EXPECT_TRUE(tk::semanticsOf(*r.key("wizard-type-" + slug))->selected.value_or(false));
  // The selected row: accent tint over the surface, accent border.
  const Color tint = tk::alphaBlend(HvColors::accentRow(), HvColors::bg());
  EXPECT_TRUE(near(r.pixelIn("wizard-type-" + slug, r.width("wizard-type-" + slug) / 2, 3), tint));
}

TEST(WhatStep, RefreshedEarlierAfterFiveMinutesAndThePickedTime) {
  Report r;
  const HvTimeZone zone = HvTimeZone::local();
  const auto c = zone.civil(r.world.clock.now());
  r.world.clock.set(zone.wallTime(c.year, c.month, c.day, 8, 0));
  r.open(testing::kLight, {400, 800});
  EXPECT_TRUE(tk::semanticsOf(*r.key("wizard-when-now"))->selected.value_or(false));
  EXPECT_FALSE(r.key("wizard-time-row"));
  // "Earlier" alone keeps the time; the row opens the picker; 23:50 at 08:00 is last night.
  const auto before = r.wizard->occurredAt();
  r.tap("wizard-when-earlier");
  EXPECT_EQ(r.wizard->occurredAt(), before);
  ASSERT_TRUE(r.key("wizard-time-row"));
  r.tap("wizard-time-row");
  ASSERT_TRUE(pumpUntil([&] { return r.key("time-picker") != nullptr; }));
  EXPECT_TRUE(r.reads("When did you see it?"));
  auto* hour = dynamic_cast<Gtk::SpinButton*>(r.key("time-picker-hour"));
  auto* minute = dynamic_cast<Gtk::SpinButton*>(r.key("time-picker-minute"));
  ASSERT_TRUE(hour && minute);
  hour->set_value(11);
  minute->set_value(50);
  r.tap("time-picker-pm");
  r.tap("time-picker-ok");
  ASSERT_TRUE(pumpUntil([&] { return !r.key("time-picker"); }));
  const auto at = zone.civil(r.wizard->occurredAt());
  EXPECT_EQ(zone.calendarDaysBetween(r.wizard->occurredAt(), r.world.clock.now()), 1);
  EXPECT_EQ(at.hour, 23);
  EXPECT_EQ(at.minute, 50);
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-time-value"))->text(), "11:50 PM");
  // "Happening now" after "Earlier" sets the present moment.
  r.tap("wizard-when-now");
  EXPECT_EQ(r.wizard->occurredAt(), r.world.clock.now());
  // Back on the step more than five minutes after the time: "Earlier" is preselected.
  r.wizard->setType(E::hail);
  r.tap("wizard-primary");
  ASSERT_EQ(r.wizard->step(), S::where);
  r.world.clock.advance(5min + 1s);
  r.tap("wizard-back-arrow");
  ASSERT_EQ(r.wizard->step(), S::what);
  EXPECT_TRUE(tk::semanticsOf(*r.key("wizard-when-earlier"))->selected.value_or(false));
  EXPECT_TRUE(r.key("wizard-time-row"));
}

TEST(ReportShells, KeptInViewCentresItsRowWhenShownActiveAndWhenItTurnsActive) {
  std::vector<ReportKeptInView*> rows;
  Gtk::ScrolledWindow* list = nullptr;
  testing::ControlWindow win(
      testing::kClassicDark,
      [&] {
        auto* col = tk::column(4);
        for (int i = 0; i < 12; ++i) {
          auto* cell = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>(std::to_string(i), HvText::note()));
          cell->setMinSize(60, 48);
          rows.push_back(Gtk::make_managed<ReportKeptInView>(cell, i == 8));
          col->pack_start(*rows.back(), false, false);
        }
        list = Gtk::make_managed<Gtk::ScrolledWindow>();
        list->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        list->add(*col);
        list->set_size_request(120, 160);
        return list;
      },
      300, 300, 0, 0);
  auto centred = [&](int i) {
    int x = 0, y = 0;
    rows[i]->translate_coordinates(*list, 0, 0, x, y);
    return std::abs(y + rows[i]->get_allocated_height() / 2.0 - list->get_allocated_height() / 2.0) <= 2;
  };
  ASSERT_TRUE(pumpUntil([&] { return centred(8); })) << list->get_vadjustment()->get_value() << " upper "
                                                     << list->get_vadjustment()->get_upper() << " page "
                                                     << list->get_vadjustment()->get_page_size() << " asked "
                                                     << rows[8]->scrollsAsked() << " h " << list->get_allocated_height();
  rows[8]->setActive(false);
  rows[2]->setActive(true);
  ASSERT_TRUE(pumpUntil([&] { return centred(2); })) << list->get_vadjustment()->get_value() << " asked "
                                                     << rows[2]->scrollsAsked() << " mapped " << rows[2]->get_mapped();
  EXPECT_EQ(rows[2]->scrollsAsked(), 1);
  rows[2]->setActive(true);  // already active: no new scroll
  EXPECT_EQ(rows[2]->scrollsAsked(), 1);
  // The list changes height (a window taking its final size late): the row is centred again
  // without being asked; once the user has scrolled, the list is theirs.
  list->set_size_request(120, 110);
  ASSERT_TRUE(pumpUntil([&] { return list->get_allocated_height() == 110 && centred(2); }))
      << list->get_vadjustment()->get_value() << " h " << list->get_allocated_height();
  EXPECT_EQ(rows[2]->scrollsAsked(), 1);
  list->get_vadjustment()->set_value(0);
  list->set_size_request(120, 160);
  ASSERT_TRUE(pumpUntil([&] { return list->get_allocated_height() == 160; }));
  testing::pump();
  EXPECT_EQ(list->get_vadjustment()->get_value(), 0) << "the user's scroll stands";
}

TEST(RefreshReportShell, RailValuesDoneMarksAndReach) {
  Report r;
  r.open(testing::kLight, {1280, 720});
  EXPECT_TRUE(r.shows("New report"));
  EXPECT_EQ(r.spoken("wizard-rail-row-what"), "Step 1, What");
  for (const char* k : {"wizard-rail-row-where", "wizard-rail-row-details", "wizard-rail-row-photo"})
    EXPECT_FALSE(r.tappable(k)) << k;
  r.wizard->setType(E::hail);
  r.wizard->setMagnitude(1.75);
  r.wizard->setMethod("Measured");
  testing::pump();
  EXPECT_EQ(r.spoken("wizard-rail-row-what"), "Step 1, What, Hail");
  EXPECT_TRUE(r.tappable("wizard-rail-row-where"));
  EXPECT_FALSE(r.tappable("wizard-rail-row-details"));  // the where step still blocks
  r.wizard->setEventPoint(HvLatLng{41.6123, -93.6}); 
  testing::pump();
  r.tap("wizard-rail-row-photo");
  EXPECT_EQ(r.wizard->step(), S::photo);
  EXPECT_EQ(r.spoken("wizard-rail-row-where"), "Step 2, Where, 41.6123, -93.6000, done");
  EXPECT_TRUE(tk::semanticsOf(*r.key("wizard-rail-row-details"))->label.ends_with(", done"));
  EXPECT_TRUE(tk::semanticsOf(*r.key("wizard-rail-row-photo"))->selected.value_or(false));
  // The current row is filled with the primary colour.
  const auto& p = RefreshTheme::of(*r.page);
  EXPECT_TRUE(near(r.pixelIn("wizard-rail-row-photo", r.width("wizard-rail-row-photo") - 20, 6), p.primary));
  // Every step but the where step stands at most 720 wide in the centre.
  EXPECT_LE(r.width("wizard-step-body"), 720);
}

TEST(RefreshReviewStep, RowsLeadBackAndTheMissingCardFixes) {
  Report r;
  r.open(testing::kLight, {400, 800});
  r.wizard->setType(E::hail);
  r.wizard->setEventPoint(HvLatLng{41.62, -93.58});
  ASSERT_TRUE(r.wizard->goTo(S::where));
  ASSERT_TRUE(r.wizard->next());
  r.wizard->setMagnitude(1.0);
  ASSERT_TRUE(r.wizard->next());
  ASSERT_FALSE(r.wizard->goTo(S::send));  // the stone photo blocks
  const auto stone = std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{r.world.photos.jpeg("s.jpg"), {}, {}, {}, true});
  r.wizard->setPhoto(stone);
  ASSERT_TRUE(r.wizard->goTo(S::send));
  testing::pump();
  EXPECT_TRUE(r.reads("Review and send"));
  EXPECT_FALSE(r.key("wizard-review-missing"));
  EXPECT_TRUE(r.spoken("wizard-review-row-photos").starts_with("Photos: Stone first; 1 live capture"));
  EXPECT_TRUE(r.shows("Goes on the public map and the forecaster placefile as soon as you send it."));
  EXPECT_TRUE(r.shows("Myself"));
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-review-narrative"))->text(), r.wizard->narrative());
  // The stone photo gone: the card names the step and its chip goes there.
  r.wizard->setPhoto(nullptr);
  testing::pump();
  ASSERT_TRUE(r.key("wizard-review-missing"));
  EXPECT_TRUE(r.shows("Photos still needs a photo of the hail."));
  r.tap("wizard-review-missing-action");
  EXPECT_EQ(r.wizard->step(), S::photo);
  r.wizard->setPhoto(stone);
  ASSERT_TRUE(r.wizard->goTo(S::send));
  testing::pump();
  r.tap("wizard-review-row-where");
  EXPECT_EQ(r.wizard->step(), S::where);
}

// A key in the notes of the review changes texts, not widgets: the notes row stays the same
// widget with the new words, and the field keeps the keyboard. A row's detail comes and goes with
// what it says, and the narrative card takes its new text in place.
TEST(RefreshReviewStep, TypingInTheNotesChangesTextsInPlace) {
  Report r;
  r.open(testing::kLight, {1280, 720}, HvReportMode::relay);
  r.wizard->setObserver(HvWalkUpObserver{.name = "Ann"});
  r.wizard->setRelaySpotterPoint(HvLatLng{41.6, -93.6});
  r.fillTreeDown();
  r.wizard->setNotes(u"Oak on Elm St, video on www.stormcam.net");
  ASSERT_TRUE(r.wizard->goTo(S::send));
  testing::pump();
  auto* field = dynamic_cast<Gtk::TextView*>(r.key("wizard-notes-send"));
  auto* row = r.key("wizard-review-row-notes");
  auto* narrative = dynamic_cast<tk::Text*>(r.key("wizard-review-narrative"));
  ASSERT_TRUE(field && row && narrative);
  const std::string before = narrative->text();
  field->grab_focus();
  auto buffer = field->get_buffer();
  buffer->place_cursor(buffer->end());
  buffer->insert_interactive_at_cursor(" now", true);
  testing::pump();
  EXPECT_EQ(r.key("wizard-review-row-notes"), row);
  EXPECT_EQ(r.key("wizard-review-narrative"), narrative);
  EXPECT_EQ(r.spoken("wizard-review-row-notes"), "Notes: Oak on Elm St, video on www.stormcam.net now. Edit");
  EXPECT_TRUE(r.shows("Oak on Elm St, video on www.stormcam.net now"));
  EXPECT_EQ(narrative->text(), r.wizard->narrative());
  EXPECT_TRUE(field->has_focus());

  auto* who = r.key("wizard-review-row-who");
  auto detailShown = [&](const std::string& text) {
    bool shown = false;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w); t && t->text() == text && t->get_is_drawable()) shown = true;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(*r.key("wizard-review-row-who"));
    return shown;
  };
  EXPECT_TRUE(detailShown("Walk-up · no callback number"));
  r.wizard->setObserver(std::nullopt);
  testing::pump();
  EXPECT_EQ(r.key("wizard-review-row-who"), who);
  EXPECT_EQ(r.spoken("wizard-review-row-who"), "Who saw it: Nobody yet. Edit");
  EXPECT_FALSE(detailShown("Walk-up · no callback number"));
  r.wizard->setObserver(HvWalkUpObserver{.name = "Bo", .phone = "515-555-0101"});
  testing::pump();
  EXPECT_TRUE(detailShown("Walk-up · 515-555-0101"));
  // The narrative names the new observer in the same card.
  EXPECT_EQ(r.key("wizard-review-narrative"), narrative);
  EXPECT_NE(narrative->text(), before);
  EXPECT_EQ(narrative->text(), r.wizard->narrative());
}

TEST(ReportShells, ClassicProgressHintOnThePhotoStep) {
  Report r;
  r.open(testing::kClassicDark, {400, 800});
  r.fillTreeDown();
  ASSERT_TRUE(r.wizard->goTo(S::photo));
  testing::pump();
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-step-line"))->text(), "Step 4 of 5 · Photo");
  auto* hint = dynamic_cast<tk::Text*>(r.key("wizard-step-hint"));
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->text(), "Optional");
  EXPECT_EQ(hint->style().color, HvColors::neutral400());
  r.wizard->setType(E::hail);
  testing::pump();
  hint = dynamic_cast<tk::Text*>(r.key("wizard-step-hint"));
  EXPECT_EQ(hint->text(), "Required for hail");
  EXPECT_EQ(hint->style().color, HvColors::accent300());
  EXPECT_EQ(dynamic_cast<tk::Text*>(r.key("wizard-subtitle"))->text(), "Filing as test_spotter · Story County EOC");
  // The progress segments, 8 px down the step line.
  int py = 0, ly = 0, ignored = 0;
  r.key("wizard-progress")->translate_coordinates(*r.win->window, 0, 0, ignored, py);
  r.key("wizard-step-line")->get_parent()->translate_coordinates(*r.win->window, 0, 0, ignored, ly);
  EXPECT_EQ(ly - (py + r.key("wizard-progress")->get_allocated_height()), 8);
}

// Whether the text widget shows its whole text: its picture is that of its text laid out with no
// width to keep to.
bool drawnWhole(tk::Text& t) {
  const int w = t.get_allocated_width(), h = t.get_allocated_height();
  const testing::Snapshot shot(t);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(image);
  const auto layout = tk::makeTextLayout(t.get_pango_context()->gobj(), t.text(), t.style());
  int lw = 0, lh = 0;
  pango_layout_get_pixel_size(layout.get(), &lw, &lh);
  tk::setColor(cr, t.style().color);
  cairo_move_to(cr, 0, std::max(0, (h - lh) / 2));
  pango_cairo_show_layout(cr, layout.get());
  cairo_destroy(cr);
  cairo_surface_flush(image);
  int differ = 0;
  const auto* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const tk::Color want(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) | 0xFF000000u);
      differ += !near(shot.at(x, y), want);
    }
  }
  cairo_surface_destroy(image);
  return lw <= w && differ == 0;
}

// The classic details step's section labels are drawn whole in either shell.
TEST(ReportShells, ClassicDetailsSectionLabelsAreNotCut) {
  for (const Size size : {Size{1280, 720}, Size{1000, 720}, Size{400, 800}}) {
    SCOPED_TRACE(size.w);
    Report r;
    r.open(testing::kClassicDark, size);
    r.wizard->chooseType(E::hail);
    ASSERT_TRUE(pumpUntil([&] { return testing::laidOut(r.key("wizard-details-hail-Penny")); }));
    testing::pump();
    r.win->snap().save("details-labels-" + std::to_string(size.w));
    int labels = 0;
    std::function<void(Gtk::Widget&)> check = [&](Gtk::Widget& w) {
      if (auto* label = dynamic_cast<ReportLabel*>(&w)) {
        for (auto* c : label->get_children()) {
          auto* t = dynamic_cast<tk::Text*>(c);
          if (!t || !t->get_mapped()) continue;
          ++labels;
          EXPECT_TRUE(drawnWhole(*t)) << t->text();
        }
      }
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) check(*child);
    };
    check(*r.key("wizard-step-body"));
    EXPECT_GE(labels, 3);  // "Largest stone, compared to", "Largest stone", "Size was"
  }
}

// The wide top bar's handle in the monospaced style and the text colour; the rail's heading in
// the sans family; the rail's numbers in the middle of their circles, in both looks.
TEST(ReportShells, TopBarHandleRailHeadingAndCentredNumbers) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Report r;
    r.open(*look, {1280, 720});
    if (look->classic) {
      auto* handle = dynamic_cast<tk::Text*>(r.key("wizard-identity-handle"));
      ASSERT_TRUE(handle);
      EXPECT_EQ(handle->text(), "test_spotter");
      EXPECT_EQ(handle->style().families, HvText::mono().families);
      EXPECT_EQ(handle->style().color, HvColors::text());
      EXPECT_EQ(r.spoken("wizard-identity-1"), "Filing as test_spotter");
      auto* heading = dynamic_cast<tk::Text*>(r.key("wizard-rail-heading"));
      ASSERT_TRUE(heading);
      EXPECT_EQ(heading->style().families, kPlexSans);
    }
    // Each number's box centred on its circle's.
    for (const char* row : {"wizard-rail-row-what", "wizard-rail-row-details", "wizard-rail-row-send"}) {
      SCOPED_TRACE(row);
      tk::Text* number = nullptr;
      std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
        auto* t = dynamic_cast<tk::Text*>(&w);
        if (t && !number && t->text().size() == 1 && std::isdigit(t->text()[0])) number = t;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
          for (auto* child : c->get_children()) find(*child);
      };
      find(*r.key(row));
      ASSERT_TRUE(number);
      Gtk::Widget* circle = number->get_parent();
      int nx = 0, ny = 0, cx = 0, cy = 0;
      number->translate_coordinates(*r.win->window, 0, 0, nx, ny);
      circle->translate_coordinates(*r.win->window, 0, 0, cx, cy);
      EXPECT_NEAR(nx + number->get_allocated_width() / 2.0, cx + circle->get_allocated_width() / 2.0, 1);
      EXPECT_NEAR(ny + number->get_allocated_height() / 2.0, cy + circle->get_allocated_height() / 2.0, 1);
    }
  }
}

// A time picked after the what step has gone (the user moved on meanwhile) changes nothing.
TEST(WhatStep, APickedTimeAfterTheStepHasGoneIsDropped) {
  Report r;
  r.open(testing::kLight, {1280, 720});
  r.wizard->setType(E::hail);
  r.tap("wizard-when-earlier");
  r.tap("wizard-time-row");
  ASSERT_TRUE(pumpUntil([&] { return r.key("time-picker") != nullptr; }));
  const auto before = r.wizard->occurredAt();
  auto life = dynamic_cast<RefreshWhatStep*>(r.key("wizard-step-what"))->life();
  ASSERT_TRUE(r.wizard->next());  // the step view goes while the picker is open
  ASSERT_TRUE(pumpUntil([&] { return life.expired(); }));
  auto* minute = dynamic_cast<Gtk::SpinButton*>(r.key("time-picker-minute"));
  ASSERT_TRUE(minute);
  minute->set_value((r.wizard->zone().timeOfDay(before).minute + 7) % 60);
  r.tap("time-picker-ok");
  ASSERT_TRUE(pumpUntil([&] { return !r.key("time-picker"); }));
  EXPECT_EQ(r.wizard->occurredAt(), before);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// The classic wide shell across 1100 px: the step stays the same view with what the spotter did on
// it (text typed in the search and the notes, the opened further types, the notes' focus, the
// map's camera); only the room around it changes.
TEST(ReportShells, ClassicWideResizeKeepsTheStepAsItWas) {
  Report r;
  r.open(testing::kClassicDark, {1280, 720});
  auto* shell = dynamic_cast<ReportWideShell*>(r.key("wizard-shell-wide"));
  ASSERT_TRUE(shell);
  ASSERT_TRUE(pumpUntil([&] { return shell->roomy(); }));
  // Narrowed to 1000 and widened again, waiting each time for the shell to take the new room.
  auto acrossAndBack = [&] {
    for (int w : {1000, 1280}) {
      r.overlay->set_size_request(w, 720);
      ASSERT_TRUE(pumpUntil([&] {
        testing::pump();
        return shell->get_allocated_width() == w && shell->roomy() == (w >= 1100);
      })) << w;
      testing::pump();
    }
  };
  const int builds = shell->body()->builds();

  auto* what = dynamic_cast<WhatStep*>(r.key("wizard-step-what"));
  ASSERT_TRUE(what);
  r.tap("wizard-more-types");
  ASSERT_TRUE(what->moreOpen());
  acrossAndBack();
  EXPECT_EQ(r.key("wizard-step-what"), what);
  EXPECT_TRUE(what->moreOpen());
  r.overlay->set_size_request(1000, 720);
  ASSERT_TRUE(pumpUntil([&] { return !shell->roomy(); }));
  EXPECT_EQ(what->insets().left, 24);  // the step's room follows the shell's
  what->search()->grab_focus();
  testing::typeAt(*r.win->window, "wizard-what-search", "gust");
  r.overlay->set_size_request(1280, 720);
  ASSERT_TRUE(pumpUntil([&] { return shell->roomy(); }));
  testing::pump();
  EXPECT_EQ(what->insets().left, 40);
  EXPECT_EQ(r.key("wizard-step-what"), what);
  EXPECT_EQ(what->search()->get_text(), "gust");
  EXPECT_TRUE(what->search()->has_focus());
  EXPECT_TRUE(r.key("wizard-type-high_wind"));  // still the matches of "gust"

  r.wizard->chooseType(E::other);
  ASSERT_EQ(r.wizard->step(), S::details);
  r.tap("wizard-details-add-notes");
  auto* notes = dynamic_cast<Gtk::TextView*>(r.key("wizard-notes-details"));
  ASSERT_TRUE(notes);
  ASSERT_TRUE(pumpUntil([&] { return notes->has_focus(); }));
  testing::typeAt(*r.win->window, "wizard-notes-details", "Slow moving, low base");
  acrossAndBack();
  EXPECT_EQ(r.key("wizard-notes-details"), notes);
  EXPECT_TRUE(notes->has_focus());
  EXPECT_EQ(notes->get_buffer()->get_text(), "Slow moving, low base");

  ASSERT_TRUE(r.wizard->goTo(S::where));
  auto* where = dynamic_cast<WhereStep*>(r.key("wizard-where-step"));
  ASSERT_TRUE(where);
  ASSERT_TRUE(pumpUntil([&] { return where->placer().ready(); }));
  r.tap("wizard-where-zoom-in");
  where->map().moveTo({41.9, -93.1}, where->map().camera().zoom);
  const auto camera = where->map().camera();
  acrossAndBack();
  EXPECT_EQ(r.key("wizard-where-step"), where);
  EXPECT_NEAR(where->map().camera().center.lat, camera.center.lat, 1e-9);
  EXPECT_NEAR(where->map().camera().center.lon, camera.center.lon, 1e-9);
  EXPECT_EQ(where->map().camera().zoom, camera.zoom);
  // One view per step visited, none for a change of room.
  EXPECT_EQ(shell->body()->builds(), builds + 2);
}

}  // namespace
}  // namespace hv
