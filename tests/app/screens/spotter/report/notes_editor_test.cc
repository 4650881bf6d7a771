// Both notes editors in real windows over a real wizard: the count, the marks laid as text tags
// where the checker's findings and hints are, the fix lines and their buttons, the cursor rule,
// the budget's cut of insertions, and no marks while an input method composes.
#include "app/screens/spotter/report/notes_editor.h"

#include "app/screens/spotter/report/refresh/refresh_notes_editor.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/spotter/report/wizard_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::WizardWindow;

struct Editor {
  WizardWindow w;
  const testing::Look* look;
  explicit Editor(const testing::Look& l, testing::WindowSize size = testing::kNarrow, std::u16string notes = {})
      : look(&l) {
    w.wizard->chooseType(HvEventType::hail);  // on to the details step
    w.wizard->setNotes(std::move(notes));
    w.show(l, [this]() -> Gtk::Widget* {
      if (look->classic) return Gtk::make_managed<ReportNotesEditor>(*w.wizard, false, "Your notes · optional");
      return Gtk::make_managed<RefreshNotesEditor>(*w.wizard);
    }, size);
  }
  NotesField& field() {
    auto* f = dynamic_cast<NotesField*>(w.key("wizard-notes-details"));
    EXPECT_TRUE(f);
    return *f;
  }
  std::string text() { return field().get_buffer()->get_text(); }
  int cursor() { return field().get_buffer()->get_insert()->get_iter().get_offset(); }
  void type(const std::string& s) { w.type("wizard-notes-details", s); }
};


// The text widget under `root` that reads `text`, or none.
tk::Text* textNamed(Gtk::Widget& root, const std::string& text) {
  if (auto* t = dynamic_cast<tk::Text*>(&root); t && t->text() == text) return t;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : c->get_children())
      if (auto* found = textNamed(*child, text)) return found;
  }
  return nullptr;
}

TEST(NotesEditor, MarksFollowTheFindingsAndHintsInCharacterOffsets) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Editor e(*look);
    EXPECT_TRUE(e.w.shows("0 / 280"));
    EXPECT_TRUE(e.field().tagged(NotesMarkKind::finding).empty());
    // The storm emoji is two UTF-16 units and one character: the hint's UTF-16 span 3..10
    // lies on characters 2..9.
    e.type("\U0001F32A Torando east, call 515-555-0134");
    EXPECT_EQ(hvUtf8(e.w.wizard->notes()), e.text());
    EXPECT_TRUE(e.w.shows("33 / 280"));
    EXPECT_EQ(e.field().tagged(NotesMarkKind::spelling), (std::vector<std::pair<int, int>>{{2, 9}}));
    EXPECT_EQ(e.field().tagged(NotesMarkKind::finding), (std::vector<std::pair<int, int>>{{21, 33}}));
    EXPECT_TRUE(e.w.shows("Did you mean"));

    // The fix button takes the number out; the text follows with the cursor at its end.
    ASSERT_TRUE(e.w.tap("wizard-notes-fix-details-0"));
    EXPECT_EQ(e.w.wizard->notesProblems().size(), 0u);
    EXPECT_EQ(e.text(), hvUtf8(e.w.wizard->notes()));
    EXPECT_EQ(e.text().find("515"), std::string::npos);
    EXPECT_FALSE(e.w.key("wizard-notes-fix-details-0"));
    EXPECT_EQ(e.cursor(), e.field().get_buffer()->end().get_offset());

    // The correction replaces the word in place.
    ASSERT_TRUE(e.w.tap("wizard-notes-suggest-details-Torando"));
    EXPECT_EQ(e.text().rfind("\U0001F32A Tornado east", 0), 0u) << e.text();
    EXPECT_TRUE(e.field().tagged(NotesMarkKind::spelling).empty());
  }
}

TEST(NotesEditor, AllCapsShowsOnlyALineAndKeepHoldsInAnyCase) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Editor e(*look);
    e.type("HUGE HAIL FALLING NOW");
    EXPECT_TRUE(e.field().tagged(NotesMarkKind::finding).empty());
    EXPECT_TRUE(e.w.shows("Change to normal case"));
    ASSERT_TRUE(e.w.tap("wizard-notes-fix-details-0"));
    EXPECT_EQ(e.text(), "Huge hail falling now");
    EXPECT_FALSE(e.w.shows("Change to normal case"));

    e.w.wizard->setNotes(u"torando east. We need a tornado warning now. Moving slowly.");
    testing::pump();
    EXPECT_TRUE(e.w.shows("Remove that sentence"));
    ASSERT_TRUE(e.w.tap("wizard-notes-keep-details-torando"));
    EXPECT_FALSE(e.w.key("wizard-notes-keep-details-torando"));
    e.type(" TORANDO");
    EXPECT_TRUE(e.w.wizard->spellingHints().empty());
    EXPECT_TRUE(e.field().tagged(NotesMarkKind::spelling).empty());
    // A warning demand in the second of three sentences goes alone.
    ASSERT_TRUE(e.w.tap("wizard-notes-fix-details-0"));
    EXPECT_EQ(e.text(), "torando east. Moving slowly. TORANDO");
  }
}

TEST(NotesEditor, TypingKeepsItsCursorAndTheBudgetCountsCharacters) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Editor e(*look);
    e.type("Hail east");
    auto buffer = e.field().get_buffer();
    buffer->place_cursor(buffer->get_iter_at_offset(4));
    e.type(" falling");
    EXPECT_EQ(e.text(), "Hail falling east");
    EXPECT_EQ(e.cursor(), 12);

    // A flag is one character of the budget; past 280 nothing more gets in.
    e.w.wizard->setNotes(std::u16string(278, u'x'));
    testing::pump();
    EXPECT_TRUE(e.w.shows("278 / 280"));
    e.type("\U0001F1FA\U0001F1F8");
    EXPECT_TRUE(e.w.shows("279 / 280"));
    e.type("ab");
    EXPECT_TRUE(e.w.shows("280 / 280"));
    EXPECT_EQ(e.w.wizard->notesRemaining(), 0);
    EXPECT_EQ(e.text().substr(e.text().size() - 9), "\U0001F1FA\U0001F1F8a");
    e.type("c");
    EXPECT_EQ(e.w.wizard->notesRemaining(), 0);
    EXPECT_EQ(e.text().back(), 'a');
  }
}

TEST(NotesEditor, NoMarksWhileAnInputMethodComposes) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    Editor e(*look);
    e.type("Torando now");
    ASSERT_FALSE(e.field().tagged(NotesMarkKind::spelling).empty());
    g_signal_emit_by_name(e.field().gobj(), "preedit-changed", "ka");
    EXPECT_TRUE(e.field().composing());
    EXPECT_TRUE(e.field().tagged(NotesMarkKind::spelling).empty());
    g_signal_emit_by_name(e.field().gobj(), "preedit-changed", "");
    EXPECT_FALSE(e.field().tagged(NotesMarkKind::spelling).empty());
  }
}

// The finding's fill under the marked words and the frame that tells of findings, sampled.
TEST(NotesEditor, MarkedLookInBothLooks) {
  for (const auto* look : {&testing::kClassicDark, &testing::kClassicLight, &testing::kDark, &testing::kLight}) {
    for (const auto size : {testing::kWide, testing::kNarrow}) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      Editor e(*look, size);
      e.type("Hail now, see www.example.com");
      ASSERT_EQ(e.field().tagged(NotesMarkKind::finding).size(), 1u);
      const int start = e.field().tagged(NotesMarkKind::finding)[0].first;
      Gdk::Rectangle r;
      e.field().get_iter_location(e.field().get_buffer()->get_iter_at_offset(start), r);
      int wx = 0, wy = 0;
      e.field().buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, r.get_x(), r.get_y(), wx, wy);
      auto [fx, fy] = e.w.originOf(e.field());
      // The refreshed field is outlined in red only while it has no focus.
      e.field().grab_focus();
      testing::pump();
      const auto focused = e.w.win->snap();
      e.w.win->window->unset_focus();
      testing::pump();
      const auto snap = e.w.win->snap();
      // The top row of the first marked character's box, above its glyph.
      const tk::Color under = snap.at(fx + wx + 1, fy + wy);
      const tk::Color plainBefore = snap.at(fx + 1, fy + wy);
      if (look->classic) {
        EXPECT_TRUE(testing::near(under, tk::alphaBlend(reportWarningAmber().withOpacity(0.22), plainBefore)));
        auto* card = tk::ancestor<ReportCard>(e.field());
        ASSERT_TRUE(card);
        auto [cx, cy] = e.w.originOf(*card);
        EXPECT_TRUE(testing::near(snap.at(cx + card->get_allocated_width() / 2, cy), reportWarningAmber()));
      } else {
        EXPECT_TRUE(testing::near(under, tk::alphaBlend(tk::Color(0xFFE79C3C).withOpacity(0.28), plainBefore)));
        auto* frame = tk::ancestor<tk::Surface>(e.field());
        ASSERT_TRUE(frame);
        auto [cx, cy] = e.w.originOf(*frame);
        EXPECT_TRUE(testing::near(snap.at(cx + frame->get_allocated_width() / 2, cy), tk::Color(0xFFF04A46)));
        EXPECT_FALSE(testing::near(focused.at(cx + frame->get_allocated_width() / 2, cy), tk::Color(0xFFF04A46)));
      }
      // The solid underline under the marked words: 2 px of the line colour, not the font's
      // hairline.
      const tk::Color line = look->classic ? reportWarningAmber() : tk::Color(0xFFF04A46);
      int run = 0, longest = 0;
      for (int y = fy + wy; y < fy + wy + r.get_height() + 8; ++y) {
        run = testing::near(snap.at(fx + wx + 3, y), line) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      EXPECT_EQ(longest, 2);
    }
  }
}

// The hints of the empty fields, gone under text (also when the editor is made with notes in
// it, as the send step makes it), and the classic field's two to five lines.
TEST(NotesEditor, HintsWhileEmptyAndTheClassicFieldsLines) {
  for (const auto* look : testing::kBothLooks) {
    SCOPED_TRACE(look->name);
    const std::string hint = look->classic ? "Anything the questions did not ask: how long it lasted, which way it moved"
                                           : "What you saw, in your own words";
    // The hint's text widget and whether it is drawn.
    auto hintShown = [&](Editor& e) {
      auto* t = textNamed(*e.w.win->window, hint);
      return t && t->get_mapped();
    };
    {
      Editor e(*look);
      ASSERT_TRUE(hintShown(e));
      // Drawn: the hint's box holds more than the field's ground.
      auto* t = textNamed(*e.w.win->window, hint);
      auto [hx, hy] = e.w.originOf(*t);
      const auto snap = e.w.win->snap();
      const tk::Color ground = snap.at(hx + t->get_allocated_width() + 2, hy + 1);
      int inked = 0;
      const int midY = hy + t->get_allocated_height() / 2;
      for (int x = hx; x < hx + t->get_allocated_width(); ++x) inked += !testing::near(snap.at(x, midY), ground);
      EXPECT_GT(inked, 10);
      e.type("Pea size");
      EXPECT_FALSE(hintShown(e));
    }
    {
      Editor e(*look, testing::kWide, u"Quarter size, still falling");
      EXPECT_EQ(e.text(), "Quarter size, still falling");
      EXPECT_FALSE(hintShown(e));
    }
  }
  // Classic: two lines' room when empty, growing to five, scrolling beyond.
  Editor e(testing::kClassicDark);
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(e.field().get_parent());
  ASSERT_TRUE(scroll);
  const auto height = [&] {
    testing::pump();
    return scroll->get_allocated_height();
  };
  const int empty = height();
  e.type("one");
  EXPECT_EQ(height(), empty);
  e.type("\ntwo\nthree");
  const int three = height();
  EXPECT_GT(three, empty);
  e.type("\nfour\nfive");
  const int five = height();
  EXPECT_NEAR(five - three, (three - empty) * 2, 2);
  e.type("\nsix\nseven\neight");
  EXPECT_EQ(height(), five);
  auto adj = scroll->get_vadjustment();
  EXPECT_GT(adj->get_upper(), adj->get_page_size());
}

}  // namespace
}  // namespace hv
