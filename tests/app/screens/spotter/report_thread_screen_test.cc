// A report of the user's own and its conversation, in real windows of both looks, over a
// session signed in to the devserver: the refreshed report page (state, standing, facts,
// retraction), the conversation page's reply bar with photos, the classic page's reply boxes,
// mute and flag, the options sheet, and which photos are fetched at all.
#include "app/screens/spotter/report_thread_screen.h"

#include <gtkmm/textview.h>

#include <fstream>

#include "tests/app/screens/spotter/report_world.h"
#include "toolkit/kit/paint.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::kPageSizes;
using testing::kWait;
using testing::ReportWorld;

// Replaces the whole text in one step, as a paste would, then pumps so that handlers run before
// the caller looks. A failed ASSERT here leaves only this helper; the calling test goes on.
void type(ReportWorld& w, std::string_view key, const std::string& text) {
  ASSERT_TRUE(w.waitFor(key)) << key;
  auto* field = dynamic_cast<Gtk::TextView*>(w.key(key));
  ASSERT_TRUE(field) << key;
  field->get_buffer()->set_text(text);
  testing::pump();
}

// The hint of the field `key` stands on it, saying `text`: there while the field is empty.
bool hintShown(ReportWorld& w, const std::string& key, const std::string& text) {
  auto* hint = dynamic_cast<tk::Text*>(w.key(key + "-hint"));
  // A widget can be flagged visible while a parent is hidden, so being mapped is checked too. A
  // missing hint gives false, which lets callers expect either outcome.
  return hint && hint->text() == text && hint->get_visible() && hint->get_mapped();
}

// Reads the thread the devserver holds, not the page, so it proves what was really posted. Null
// means no thread or no reply in it. The result points into that thread and is no copy, so look it
// up again after each change.
const nlohmann::json* lastReply(ReportWorld& w, const std::string& ref) {
  const auto* t = w.ds.spotter().threadOf(ref);
  if (!t) return nullptr;
  const nlohmann::json* last = nullptr;
  for (const auto& m : t->at("messages"))
    if (m["kind"] == "reply") last = &m;
  return last;
}

// ---- the refreshed report page ----

TEST(SpotterReportDetail, StateStandingAndWhatWasReportedInBothSizes) {
  // Each size gets a world of its own, because the pass ends with the report restricted and that
  // must not reach the next one.
  for (auto size : kPageSizes) {
    ReportWorld w;
    w.signIn();
    const std::string ref = w.file("k-1", 30min, HvEventType::hail, 2.0);
    w.show(testing::kLight, size, [&] { return Gtk::make_managed<SpotterReportThreadScreen>(ref); });
    ASSERT_TRUE(w.waitFor("report-state-public"));
    EXPECT_TRUE(testing::showsText(*w.key("report-standing"), "ON THE PUBLIC MAP"));
    EXPECT_TRUE(testing::showsText(*w.key("spotter-report-fact-Size or impact"), "2 in, measured"));
    EXPECT_TRUE(testing::showsText(*w.key("report-notes"), "Quarter size hail, still falling"));
    // A public report without a conversation offers no new report and has neither a question row
    // nor a conversation row.
    EXPECT_FALSE(w.key("report-new"));
    EXPECT_FALSE(w.key("report-question"));
    EXPECT_FALSE(w.key("report-conversation"));
    // The public chip is filled with the primary colour.
    EXPECT_TRUE(testing::near(w.centreOf("report-state-public"), RefreshTheme::of(*w.key("report-standing")).primary, 90));

    // A forecaster pulls it for its wording: the page read again says so and offers a new report.
    ASSERT_TRUE(w.ds.forecaster().mark(ref, 0, 0, 2));
    // The standing needs both steps: the reason says that a forecaster pulled the report, and the
    // mark made before says what was flagged, here the wording.
    ASSERT_TRUE(w.ds.forecaster().restrict(ref, "forecaster_mark"));
    w.pull();
    ASSERT_TRUE(w.waitFor("report-state-restricted"));
    const auto texts = testing::cardTexts(*w.key("report-standing"));
    // The card holds a title and a sentence. The count is asserted first so that index 1 exists
    // below.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].rfind("A forecaster flagged its wording", 0), 0u) << texts[1];
    w.tap("report-new");
    EXPECT_EQ(w.reportsOpened, 1);
  }
}

TEST(SpotterReportDetail, KeepItChangesNothingAndRetractingLeavesNoActions) {
  ReportWorld w;
  w.signIn();
  const std::string ref = w.file("k-1", 30min);
  // Starting from a restricted report matters: that state offers "report-new", so its absence at
  // the end is due to the retraction.
  ASSERT_TRUE(w.ds.forecaster().restrict(ref, "forecaster_mark"));
  w.show(testing::kDark, kPageSizes[1], [&] { return Gtk::make_managed<SpotterReportThreadScreen>(ref); });
  w.tap("report-retract");
  w.tap("spotter-retract-keep");
  // Counting requests while the dialog is still up could pass too early, so the test waits until
  // no modal is left.
  ASSERT_TRUE(testing::pumpUntil([&] { return w.overlay->modalCount() == 0; }, kWait));
  EXPECT_EQ(w.requests("POST", "/spotter/reports/" + ref + "/retract"), 0);
  EXPECT_TRUE(w.key("report-state-restricted"));

  w.tap("report-retract");
  w.tap("retract-confirm");
  ASSERT_TRUE(w.waitFor("report-state-retracted"));
  // The dialog was opened twice, and the one request belongs to the confirmed round.
  EXPECT_EQ(w.requests("POST", "/spotter/reports/" + ref + "/retract"), 1);
  EXPECT_TRUE(testing::showsText(*w.key("report-standing"), "RETRACTED"));
  EXPECT_FALSE(w.key("report-retract"));
  EXPECT_FALSE(w.key("report-new"));
  EXPECT_EQ(w.snack(), "Retracted. It is off the public map.");
}

// The first icon below `w`, in the order GTK lists children.
tk::IconGlyph* firstIcon(Gtk::Widget& w) {
  // The widget itself counts as a match; otherwise the search goes depth first through containers
  // and ends with null when there is no icon.
  if (auto* icon = dynamic_cast<tk::IconGlyph*>(&w)) return icon;
  if (auto* box = dynamic_cast<Gtk::Container*>(&w))
    for (auto* c : box->get_children())
      if (auto* found = firstIcon(*c)) return found;
  return nullptr;
}

// Both rows carry the conversation icon at 20 px.
TEST(SpotterReportDetail, AClosedConversationShowsItsCountAndAQuestionOpensTheBar) {
  ReportWorld w;
  w.signIn();
  const std::string ref = w.file("k-1", 30min);
  auto& fc = w.ds.forecaster();
  const auto first = fc.ask(ref, "How big?");
  // The first question is answered through the session before any window exists, so the page opens
  // with just the second one waiting. The thread then holds question, reply and question, which is
  // the "3 messages" expected after closing.
  ASSERT_TRUE(testing::run(w.session->replyToQuestion(ref, "Quarters", std::nullopt, *first)).value);
  const auto second = fc.ask(ref, "Still falling?");
  w.show(testing::kLight, kPageSizes[0], [&] { return Gtk::make_managed<SpotterReportThreadScreen>(ref); });
  ASSERT_TRUE(w.waitFor("report-question"));
  EXPECT_TRUE(testing::showsText(*w.key("report-question"), "A forecaster asked a question"));
  EXPECT_TRUE(testing::showsText(*w.key("report-question"), std::string(devserver::SpotterForecaster::kLabel) + " · You can answer once"));
  auto* icon = firstIcon(*w.key("report-question"));
  ASSERT_TRUE(icon);
  // The allocated size is what the layout gave the icon, so a row that stretches or squeezes it
  // fails here even if the icon asks for 20.
  EXPECT_EQ(icon->get_allocated_width(), 20);
  EXPECT_EQ(icon->get_allocated_height(), 20);
  w.tap("report-question");
  ASSERT_TRUE(w.waitFor("spotter-reply-bar-" + std::to_string(*second)));
  // The tap opened the conversation on top, so it is popped to get back to the report page.
  w.nav->pop();

  // The second question is still unanswered when the conversation closes. After the pull the page
  // shows the conversation row, with its count and "Closed".
  ASSERT_TRUE(fc.close(ref, "inactive"));
  ASSERT_TRUE(w.waitFor("spotter-report-detail"));
  w.pull();
  ASSERT_TRUE(w.waitFor("report-conversation"));
  EXPECT_TRUE(testing::showsText(*w.key("report-conversation"), "3 messages · Closed"));
  icon = firstIcon(*w.key("report-conversation"));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->get_allocated_width(), 20);
}

// ---- threads, both looks ----

TEST(SpotterReportThread, NoConversationSaysSoAndMarksNothingRead) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    ReportWorld w;
    w.signIn();
    const std::string ref = w.file("k-1", 30min);
    // The classic look has report and conversation on one page, while the refreshed look has a
    // separate page for the conversation. Both use the same key for the line, so the checks below
    // serve both.
    if (look->classic) {
      w.show(*look, kPageSizes[0], [&] { return Gtk::make_managed<SpotterReportThreadScreen>(ref); });
      ASSERT_TRUE(w.waitFor("spotter-thread-line"));
    } else {
      w.show(*look, kPageSizes[1], [&] { return Gtk::make_managed<SpotterConversationScreen>(ref); });
      ASSERT_TRUE(w.waitFor("spotter-thread-line"));
    }
    EXPECT_TRUE(testing::showsText(*w.key("spotter-thread-line"),
                                   "No forecaster has asked about this report. If one does, their question shows here "
                                   "and you can answer it."));
    // Checked once the line is up, when the page already knows that there is no thread to mark.
    EXPECT_EQ(w.requests("POST", "/spotter/reports/" + ref + "/thread/read"), 0);
  }
}

// No sign-in happens, so the id need not exist anywhere. Report and conversation are read
// separately and each shows its own sentence, "your report" and "your reports"; the privacy note
// stays in either case.
TEST(SpotterReportThread, SignedOutTheClassicPageShowsTheServicesSentences) {
  ReportWorld w;
  w.show(testing::kClassicLight, kPageSizes[1], [] { return Gtk::make_managed<SpotterReportThreadScreen>("r-1"); });
  ASSERT_TRUE(w.waitFor("spotter-thread-line"));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-thread-report-line"), "Sign in to see your report."));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-thread-line"), "Sign in to see your reports."));
  EXPECT_TRUE(w.key("spotter-thread-privacy"));
}

TEST(SpotterReportThread, WithoutAServiceTheClassicPageSaysNeitherCouldBeReadAndDoesNotSpin) {
  ReportWorld w;
  // The session is taken away before the page is built. With nothing to ask, no answer will ever
  // arrive to end a loading state, so the page has to settle on its two sentences at once and send
  // no request.
  w.scope->session = nullptr;
  w.show(testing::kClassicDark, kPageSizes[0], [] { return Gtk::make_managed<SpotterReportThreadScreen>("r-1"); });
  ASSERT_TRUE(w.waitFor("spotter-thread-line"));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-thread-report-line"), "The report could not be read just now."));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-thread-line"), "The conversation could not be read just now."));
  EXPECT_TRUE(w.key("spotter-thread-privacy"));
  EXPECT_FALSE(w.key("spotter-loading"));
  EXPECT_EQ(w.requests("GET", "/spotter/reports/r-1"), 0);
}

// One long run through a single thread: reply, menu, mute, flag. Later steps use the thread as
// earlier ones left it, and each menu round begins with the previous menu or dialog gone.
TEST(SpotterReportThread, ClassicRepliesKeepTheirBoxPerQuestionAndMuteAsksFirst) {
  ReportWorld w;
  w.signIn();
  const std::string ref = w.file("k-1", 30min);
  ASSERT_TRUE(w.ds.forecaster().restrict(ref, "thin_evidence"));
  const auto q = *w.ds.forecaster().ask(ref, "Was it still falling?");
  // The classic page puts the question's id at the end of each control's key, since every question
  // has its own reply box.
  const std::string k = std::to_string(q);
  w.show(testing::kClassicDark, kPageSizes[0], [&] { return Gtk::make_managed<SpotterReportThreadScreen>(ref); });
  ASSERT_TRUE(w.waitFor("spotter-thread-message-" + k));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-thread-restriction"),
                                 "Not on the public map. There was too little evidence to publish it."));
  EXPECT_TRUE(w.shows("Quarter size hail, still falling"));
  EXPECT_TRUE(w.shows("Your note is published as you wrote it."));
  // The clock's time goes in both as the message's time and as now, which gives the short form for
  // today, without a day.
  EXPECT_TRUE(w.shows("NWS Des Moines (forecaster), " + threadWhen(w.clock.now(), w.clock.now())));
  EXPECT_FALSE(w.key("spotter-reply-photo-" + k)) << "a text question offers no photo";
  // Typed text survives closing the box and a reload; the counter follows the typing, and a
  // paste past the limit is cut at it.
  w.tap("spotter-reply-open-" + k);
  EXPECT_TRUE(hintShown(w, "spotter-reply-text-" + k, "Your answer. You can send one reply to this question."));
  w.tap("spotter-reply-send-" + k);
  EXPECT_TRUE(w.waitForText("Write a reply first."));
  // Looks the counter up anew on each call, as the page may have rebuilt it. "(none)" turns a
  // missing counter into a failed comparison instead of a null dereference.
  const auto count = [&] {
    auto* t = dynamic_cast<tk::Text*>(w.key("spotter-reply-count-" + k));
    return t ? t->text() : std::string("(none)");
  };
  EXPECT_EQ(count(), "0/1000");
  // 1200 characters arrive in one step and 1000 remain, so the limit must hold for a paste and not
  // just for single keys.
  type(w, "spotter-reply-text-" + k, std::string(1200, 'a'));
  EXPECT_EQ(dynamic_cast<Gtk::TextView*>(w.key("spotter-reply-text-" + k))->get_buffer()->get_char_count(), 1000);
  EXPECT_EQ(count(), "1000/1000");
  type(w, "spotter-reply-text-" + k, "Yes, for ten minutes.");
  // "Yes, for ten minutes." has 21 characters, spaces and punctuation included. The count
  // therefore goes down again when the text is replaced.
  EXPECT_EQ(count(), "21/1000");
  EXPECT_FALSE(hintShown(w, "spotter-reply-text-" + k, "Your answer. You can send one reply to this question."));
  w.tap("spotter-reply-cancel-" + k);
  w.pressF5();
  ASSERT_TRUE(w.waitFor("spotter-reply-open-" + k));
  w.tap("spotter-reply-open-" + k);
  // The field is looked up again because the box was closed and the page reloaded in between; a
  // pointer from before must not be used.
  auto* field = dynamic_cast<Gtk::TextView*>(w.key("spotter-reply-text-" + k));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->get_buffer()->get_text(), "Yes, for ten minutes.");
  w.tap("spotter-reply-send-" + k);
  ASSERT_TRUE(testing::pumpUntil([&] { return w.snack() == "Reply sent."; }, kWait));
  // A question takes one reply, so the button that opens its box is gone once the reply is sent.
  EXPECT_FALSE(w.key("spotter-reply-open-" + k));
  ASSERT_TRUE(lastReply(w, ref));
  EXPECT_EQ((*lastReply(w, ref))["body"], "Yes, for ten minutes.");

  // The menu opens at its button: its right edge on the button's, just under it.
  w.tap("spotter-thread-more-" + k);
  ASSERT_TRUE(w.waitFor("spotter-thread-menu"));
  // The menu needs a layout pass before its position and size can be read.
  testing::pump();
  {
    Gtk::Widget* more = w.key("spotter-thread-more-" + k);
    Gtk::Widget* menu = w.key("spotter-thread-menu");
    auto [bx, by] = w.win->originOf(*more);
    auto [mx, my] = w.win->originOf(*menu);
    EXPECT_EQ(mx + menu->get_allocated_width(), bx + more->get_allocated_width());
    EXPECT_EQ(my, by + more->get_allocated_height());
  }
  // Closes the menu so that the next tap on the button opens a new one.
  w.overlay->closeTopmost();
  testing::pump();

  // Muting asks; cancelling sends nothing; unmuting asks nothing.
  const std::string mute = "/spotter/reports/" + ref + "/thread/mute";
  w.tap("spotter-thread-more-" + k);
  w.tap("spotter-thread-mute");
  w.tap("spotter-thread-mute-confirm-cancel");
  EXPECT_EQ(w.requests("POST", mute), 0);
  w.tap("spotter-thread-more-" + k);
  w.tap("spotter-thread-mute");
  w.tap("spotter-thread-mute-confirm");
  ASSERT_TRUE(w.waitForText("You muted NWS Des Moines on this report."));
  // The confirm dialog came up twice by now, and only the confirmed round sent a request.
  EXPECT_EQ(w.requests("POST", mute), 1);
  w.tap("spotter-thread-more-" + k);
  w.tap("spotter-thread-mute");
  // Unmuting has an endpoint of its own. Waiting for that request first makes the next check
  // meaningful: it went out without a dialog in between.
  ASSERT_TRUE(testing::pumpUntil([&] { return w.requests("POST", "/spotter/reports/" + ref + "/thread/unmute") == 1; }, kWait));
  EXPECT_FALSE(w.key("spotter-thread-mute-confirm-dialog"));

  // The flag dialog sends the chosen reason once one is chosen.
  w.tap("spotter-thread-more-" + k);
  w.tap("spotter-thread-report");
  ASSERT_TRUE(w.waitFor("spotter-flag-dialog"));
  // The send button is there from the start but takes no taps until a reason is chosen, unlike the
  // refreshed sheet, which starts with one.
  EXPECT_FALSE(dynamic_cast<tk::Surface*>(w.key("spotter-flag-report"))->tappable());
  w.tap("spotter-flag-reason-off_topic");
  w.tap("spotter-flag-report");
  // The server counts the flag before its answer gets back to the page, so the snack is awaited
  // separately.
  ASSERT_TRUE(testing::pumpUntil([&] { return w.ds.spotter().flags() == 1; }, kWait));
  EXPECT_TRUE(testing::pumpUntil([&] { return w.snack() == "Thanks. Halvane staff will look at that message."; }, kWait));
}

// A question that asks for a photo: "Add a photo" is a text button, with no outline, in the
// text button's ink; once picked it says so.
TEST(SpotterReportThread, ClassicPhotoQuestionsOfferATextButton) {
  ReportWorld w;
  w.signIn();
  const std::string ref = w.file("k-1", 30min);
  // The last argument makes this a question that asks for a photo; the label is spelled out only
  // to reach it. Without that argument the box has no photo button, as the test above checks.
  const auto q = *w.ds.forecaster().ask(ref, "Could you send a photo?", devserver::SpotterForecaster::kLabel, true);
  const std::string k = std::to_string(q);
  const auto source = w.photos.dir.parent_path() / "picked.jpg";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the page can read it.
  std::ofstream(source, std::ios::binary) << testing::redJpeg(300, 200);
  w.picked = source.string();
  w.show(testing::kClassicDark, kPageSizes[0], [&] { return Gtk::make_managed<SpotterReportThreadScreen>(ref); });
  w.tap("spotter-reply-open-" + k);
  ASSERT_TRUE(w.waitFor("spotter-reply-photo-" + k));
  auto* button = dynamic_cast<tk::Surface*>(w.key("spotter-reply-photo-" + k));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->look().borderWidth, 0);
  // The expected ink and weight come from the app's own text button style, not from fixed values,
  // so a change to the palette does not break the test.
  const HvButtonStyle textButton = HvButtonStyles(HvColors::palette()).text();
  EXPECT_EQ(testing::cardTexts(*button), std::vector<std::string>{"Add a photo"});
  auto* label = dynamic_cast<tk::Text*>(button->get_child());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->style().color, textButton.foreground);
  EXPECT_EQ(label->style().weight, textButton.label.weight);
  w.tap("spotter-reply-photo-" + k);
  // The button can be missing for a moment while the page rebuilds, so the predicate checks the
  // key before it dereferences it.
  EXPECT_TRUE(testing::pumpUntil([&] { return w.key("spotter-reply-photo-" + k) && testing::showsText(*w.key("spotter-reply-photo-" + k), "Photo added"); }, kWait));
}

TEST(SpotterReportThread, ClosedReasonsInBothLooks) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    ReportWorld w;
    w.signIn();
    const std::string ref = w.file("k-1", 30min);
    ASSERT_TRUE(w.ds.forecaster().ask(ref, "How big?"));
    // A reason the app has no sentence for gives the general line in both looks; the refreshed
    // page adds "Read only." to it.
    ASSERT_TRUE(w.ds.forecaster().close(ref, "something_new"));
    // The return type is spelled out because the two branches make different widget types, and a
    // lambda cannot deduce a common base.
    w.show(*look, kPageSizes[0], [&]() -> Gtk::Widget* {
      if (look->classic) return Gtk::make_managed<SpotterReportThreadScreen>(ref);
      return Gtk::make_managed<SpotterConversationScreen>(ref);
    });
    ASSERT_TRUE(w.waitFor("spotter-thread-closed"));
    EXPECT_TRUE(testing::showsText(*w.key("spotter-thread-closed"), look->classic ? "This conversation is closed."
                                                                          : "This conversation is closed. Read only."));
    EXPECT_FALSE(w.key("spotter-reply-bar-1"));
  }
}

// A message staff hid keeps its place, its body set in the italic face of the look's family.
TEST(SpotterReportThread, AHiddenMessageReadsInItalicsInBothLooks) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    SCOPED_TRACE(look->name);
    ReportWorld w;
    w.signIn();
    const std::string ref = w.file("k-1", 30min);
    const auto hidden = *w.ds.forecaster().ask(ref, "Call me on my cell");
    // The second question is left alone as the counterpart: a page that set every body in italics
    // would fail on it.
    const auto plain = *w.ds.forecaster().ask(ref, "How big was it?");
    ASSERT_TRUE(w.ds.forecaster().hide(ref, hidden));
    w.show(*look, kPageSizes[0], [&]() -> Gtk::Widget* {
      if (look->classic) return Gtk::make_managed<SpotterReportThreadScreen>(ref);
      return Gtk::make_managed<SpotterConversationScreen>(ref);
    });
    for (auto [id, italic] : {std::pair{hidden, true}, std::pair{plain, false}}) {
      const std::string k = "spotter-thread-body-" + std::to_string(id);
      ASSERT_TRUE(w.waitFor(k));
      auto* body = dynamic_cast<tk::Text*>(w.key(k));
      ASSERT_TRUE(body) << k;
      // Checks the face Pango really picked, not the one the style asked for, because Pango
      // quietly substitutes another font when a family has no match. "Ag" is there so that the
      // first run holds glyphs with a font to read.
      const auto layout = tk::makeTextLayout(body->get_pango_context()->gobj(), "Ag", body->style());
      tk::PangoLayoutIterPtr it(pango_layout_get_iter(layout.get()));
      tk::PangoFontDescriptionPtr face(pango_font_describe(pango_layout_iter_get_run_readonly(it.get())->item->analysis.font));
      EXPECT_EQ(pango_font_description_get_style(face.get()), italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL) << k;
      // An italic borrowed from another family would pass the slant check alone, so the family
      // must also be the first one the style names.
      EXPECT_STREQ(pango_font_description_get_family(face.get()), body->style().families.front().c_str()) << k;
    }
  }
}

// ---- the refreshed reply bar ----

struct Conversation : ReportWorld {
  std::string ref;
  std::int64_t photoQuestion = 0, textQuestion = 0;
  // Leaves a refreshed conversation page with two open questions from two forecasters. The photo
  // question is asked first and is the one the reply bar starts on; the tests below rely on that
  // order. The page is shown last, so its first read already finds both questions and the picked
  // file is in place.
  Conversation() {
    signIn();
    ref = file("k-1", 30min);
    photoQuestion = *ds.forecaster().ask(ref, "Could you send a photo?", devserver::SpotterForecaster::kLabel, true);
    textQuestion = *ds.forecaster().ask(ref, "Was it still falling?", "NWS Omaha");
    const auto source = photos.dir.parent_path() / "picked.jpg";
    std::ofstream(source, std::ios::binary) << testing::redJpeg(300, 200);
    picked = source.string();
    show(testing::kLight, kPageSizes[1], [this] { return Gtk::make_managed<SpotterConversationScreen>(ref); });
  }
  // Just the bar's key carries the question's id; its field, photo and send controls have plain
  // keys. Waiting for this key is therefore how a test knows which question those controls now
  // serve.
  std::string bar(std::int64_t q) { return "spotter-reply-bar-" + std::to_string(q); }
};

// For a photo question the photo alone is enough: the empty text is replaced by "Photo attached."
// and the reply refers to the uploaded photo.
TEST(SpotterConversation, APhotoOnlyReplyUploadsThenPostsPhotoAttached) {
  Conversation w;
  ASSERT_TRUE(w.waitFor(w.bar(w.photoQuestion)));
  w.tap("spotter-reply-photo");
  ASSERT_TRUE(w.waitFor("spotter-reply-photo-added"));
  w.tap("spotter-reply-send");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.snack() == "Reply sent."; }, kWait));
  // One stored photo and a filled photo_ref together show that the upload was made once and its
  // reference reached the reply.
  ASSERT_EQ(w.ds.spotter().photos().size(), 1u);
  const auto* reply = lastReply(w, w.ref);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["body"], "Photo attached.");
  ASSERT_TRUE(reply->contains("photo_ref"));
  EXPECT_FALSE((*reply)["photo_ref"].get<std::string>().empty());
  // The bar moves on to the other question, with nothing kept.
  ASSERT_TRUE(w.waitFor(w.bar(w.textQuestion)));
  EXPECT_FALSE(w.key("spotter-reply-photo-added"));
}

TEST(SpotterConversation, AFailedUploadPostsNothing) {
  Conversation w;
  // The block affects the upload, which happens on sending. Picking the photo still works, so the
  // test gets as far as the send button.
  w.ds.spotter().blockPhotos(1);
  w.tap("spotter-reply-photo");
  ASSERT_TRUE(w.waitFor("spotter-reply-photo-added"));
  w.tap("spotter-reply-send");
  ASSERT_TRUE(w.waitFor("spotter-reply-error"));
  // The upload goes before the post, so when it fails the server must hold no reply, and the user
  // can try again without using up the one answer.
  EXPECT_FALSE(lastReply(w, w.ref));
  EXPECT_TRUE(w.key(w.bar(w.photoQuestion))) << "the same question stays, with its photo";
  EXPECT_TRUE(w.key("spotter-reply-photo-added"));
}

TEST(SpotterConversation, APhotoKeptForAPhotoQuestionIsNotSentToATextQuestion) {
  Conversation w;
  w.tap("spotter-reply-photo");
  ASSERT_TRUE(w.waitFor("spotter-reply-photo-added"));
  // Moves the bar to the other question while the picked photo is still waiting in it.
  w.tap("spotter-thread-answer-" + std::to_string(w.textQuestion));
  ASSERT_TRUE(w.waitFor(w.bar(w.textQuestion)));
  // The field shows its hint while empty, and reads as one filled field: its frame is filled as
  // the text inside it is, not an outline around a box.
  EXPECT_TRUE(hintShown(w, "spotter-reply-text", "Your answer"));
  {
    auto* text = w.key("spotter-reply-text");
    // Climbs from the text view to the nearest Surface around it, which draws the field's frame.
    Gtk::Widget* frame = text;
    while (frame && !dynamic_cast<tk::Surface*>(frame)) frame = frame->get_parent();
    ASSERT_TRUE(frame);
    auto [fx, fy] = w.win->originOf(*frame);
    auto [tx, ty] = w.win->originOf(*text);
    const auto snap = w.win->snap();
    // Compares two pixels: one 5 px inside the frame's left edge at half height, one in the text
    // view 4 px from its right edge and 2 px down. Equal colours mean that frame and text share
    // one fill.
    EXPECT_EQ(snap.at(fx + 5, fy + frame->get_allocated_height() / 2), snap.at(tx + text->get_allocated_width() - 4, ty + 2));
  }
  // The photo kept for the other question does not count here: an empty send is refused, where the
  // photo question would have accepted it.
  w.tap("spotter-reply-send");
  EXPECT_TRUE(w.waitForText("Write your answer first."));
  // The spaces at both ends are there to be trimmed; the stored body must start at "It" and end at
  // the full stop.
  type(w, "spotter-reply-text", "  It stopped at 3:10.  ");
  EXPECT_FALSE(hintShown(w, "spotter-reply-text", "Your answer"));
  w.tap("spotter-reply-send");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.snack() == "Reply sent."; }, kWait));
  const auto* reply = lastReply(w, w.ref);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["body"], "It stopped at 3:10.");
  EXPECT_FALSE(reply->contains("photo_ref"));
  // The photo was not even uploaded, so a text reply leaves no stray file on the server.
  EXPECT_TRUE(w.ds.spotter().photos().empty());
  // The photo question is still unanswered, so the bar goes back to it.
  ASSERT_TRUE(w.waitFor(w.bar(w.photoQuestion)));
}

// ---- the options sheet, with its two actions recorded ----

TEST(SpotterMessageOptions, ReportsWithTheFirstReasonAndMutesBothWaysThroughItsActions) {
  ReportWorld w;
  std::vector<bool> mutes;
  std::vector<std::pair<std::string, std::optional<std::string>>> flags;
  std::optional<std::string> nextMuteError;
  w.show(testing::kLight, kPageSizes[1], [] { return tk::column(0); });
  HvThreadMessage m{.id = 7, .kind = "question", .authorLabel = "NWS Omaha"};
  // Both actions follow one convention: nullopt means success, and a string is the error the sheet
  // shows. This one records its arguments and succeeds.
  auto flag = [&](std::string reason, std::optional<std::string> note) -> tk::Task<std::optional<std::string>> {
    flags.emplace_back(reason, note);
    co_return std::nullopt;
  };
  auto mute = [&](bool wanted) -> tk::Task<std::optional<std::string>> {
    mutes.push_back(wanted);
    // The error is copied out and cleared before returning, so it fails a single call and the next
    // tap succeeds.
    auto e = nextMuteError;
    nextMuteError.reset();
    co_return e;
  };
  // Detached so that the test can tap while the sheet is open. The actions write to locals of this
  // test by reference, so the sheet must be gone before the test returns; the last wait sees to
  // that.
  showSpotterMessageOptions(*w.nav, m, false, flag, mute).detach("test: options");
  ASSERT_TRUE(w.waitFor("spotter-options-mute"));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-options-mute"), "Mute this forecaster"));
  // A failed mute keeps the wording and says why.
  nextMuteError = "That could not be muted.";
  w.tap("spotter-options-mute");
  ASSERT_TRUE(w.waitFor("spotter-options-error"));
  EXPECT_TRUE(testing::showsText(*w.key("spotter-options-mute"), "Mute this forecaster"));
  w.tap("spotter-options-mute");
  ASSERT_TRUE(testing::pumpUntil([&] { return w.key("spotter-options-mute") && testing::showsText(*w.key("spotter-options-mute"), "Unmute this forecaster"); }, kWait));
  w.tap("spotter-options-mute");
  ASSERT_TRUE(testing::pumpUntil([&] { return mutes.size() == 3; }, kWait));
  // The first call failed, so the second asks for the same thing again. Its success flips the
  // wording, and the third call asks to unmute.
  EXPECT_EQ(mutes, (std::vector<bool>{true, true, false}));

  w.tap("spotter-options-report");
  // The note asks for three lines at first and grows to six at the most (then it scrolls); it
  // takes 1000 characters.
  ASSERT_TRUE(w.waitFor("spotter-options-note-scroll"));
  // Measures the height the scroller asks for at its present width, since wrapping makes the
  // height depend on the width. The allocated height could differ when the sheet has less room.
  const auto asks = [&] {
    Gtk::Widget* scroll = w.key("spotter-options-note-scroll");
    int least = 0, natural = 0;
    scroll->get_preferred_height_for_width(scroll->get_allocated_width(), least, natural);
    return natural;
  };
  testing::pump();
  // At 22 px a line, three lines make 66 px; the twenty lines typed below are held at six, or 132
  // px.
  EXPECT_EQ(asks(), 3 * 22);
  EXPECT_TRUE(hintShown(w, "spotter-options-note", "Optional"));
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "line\n";
  type(w, "spotter-options-note", lines);
  EXPECT_FALSE(hintShown(w, "spotter-options-note", "Optional"));
  // The scroller grows some time after the text changes, so the height is awaited, and the last
  // value is printed if it never gets there.
  EXPECT_TRUE(testing::pumpUntil([&] { return asks() == 6 * 22; }, 5s)) << asks();
  type(w, "spotter-options-note", std::string(1200, 'n'));
  EXPECT_EQ(dynamic_cast<Gtk::TextView*>(w.key("spotter-options-note"))->get_buffer()->get_char_count(), 1000);
  // A note of blanks counts as no note, so the action receives nullopt and not a string of spaces.
  type(w, "spotter-options-note", "   ");
  w.tap("spotter-options-send");
  ASSERT_TRUE(w.waitFor("spotter-options-done"));
  ASSERT_EQ(flags.size(), 1u);
  // No reason was tapped in this test, so this is the one the sheet has chosen at the start.
  EXPECT_EQ(flags[0].first, "harassment");
  EXPECT_EQ(flags[0].second, std::nullopt);
  w.tap("spotter-options-close");
  EXPECT_TRUE(testing::pumpUntil([&] { return w.overlay->modalCount() == 0; }, kWait));
}

// ---- photos ----

TEST(SpotterThreadPhotos, OnlyTheHostsCheckedPhotosShowAndAnotherOriginIsNeverAsked) {
  // Two servers on one machine are still two origins, as their ports differ. They are declared
  // ahead of the loop so that they outlive the worlds that load from them.
  testing::LoopbackServer host, other;
  // The large file begins as a valid 64 by 64 JPEG and is padded with 11,000,000 zero bytes, so
  // what sets it apart is its size in bytes, not its format or its dimensions.
  const std::string small = testing::redJpeg(400, 300), huge = testing::redJpeg(64, 64) + std::string(11'000'000, '\0');
  host.on("/", [&](SoupServerMessage* msg) {
    const std::string path = g_uri_get_path(soup_server_message_get_uri(msg));
    testing::reply(msg, 200, path == "/huge.jpg" ? huge : small, "image/jpeg");
  });
  int otherAsked = 0;
  other.on("/", [&](SoupServerMessage* msg) {
    // This server would answer with a perfectly good photo. A photo left pending is then down to
    // the app not asking, which the counter confirms.
    ++otherAsked;
    testing::reply(msg, 200, small, "image/jpeg");
  });
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    ReportWorld w;
    // Swaps in a loader bound to the first server's base before the page is built, so the page
    // fetches through it and under the page caps.
    w.pagePhotos->photos = std::make_shared<SpotterPhotos>(host.base(), w.photoHttp, kSpotterPagePhotoCaps);
    w.signIn();
    const std::string ref = w.file("k-1", 30min);
    auto& fc = w.ds.forecaster();
    const auto a = *fc.ask(ref, "One"), b = *fc.ask(ref, "Two"), c = *fc.ask(ref, "Three");
    ASSERT_TRUE(fc.showPhoto(ref, a, host.base() + "/ok.jpg"));
    ASSERT_TRUE(fc.showPhoto(ref, b, host.base() + "/huge.jpg"));
    ASSERT_TRUE(fc.showPhoto(ref, c, other.base() + "/ok.jpg"));
    w.show(*look, kPageSizes[0], [&]() -> Gtk::Widget* {
      if (look->classic) return Gtk::make_managed<SpotterReportThreadScreen>(ref);
      return Gtk::make_managed<SpotterConversationScreen>(ref);
    });
    const std::string pending = "spotter-thread-photo-pending-";
    ASSERT_TRUE(w.waitFor("spotter-thread-photo-" + std::to_string(a)));
    ASSERT_TRUE(w.waitFor(pending + std::to_string(b)));
    // The photo from the other origin keeps its message's place with the pending text, as the
    // oversized one does.
    EXPECT_TRUE(testing::showsText(*w.key(pending + std::to_string(c)), kPhotoPending));
    // The centre pixel proves that the picture itself was drawn. JPEG is lossy, so the colour is
    // allowed to be off by up to 40.
    EXPECT_TRUE(testing::near(w.centreOf("spotter-thread-photo-" + std::to_string(a)), tk::Color(0xFFE03010), 40));
  }
  // Checked after the loop, so that it covers the requests of both looks together.
  EXPECT_EQ(otherAsked, 0);
}

}  // namespace
}  // namespace hv
