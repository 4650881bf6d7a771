// The outbox page in real windows of both looks over a real outbox whose reports go to a local
// server: what it lists, what a send from it does and says, and the fix of refused notes.
#include "app/screens/spotter/spotter_outbox_screen.h"

#include <fcntl.h>
#include <gtkmm/textview.h>
#include <sys/file.h>

#include "app/refresh/controls.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/theme_host.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "toolkit/kit/paint.h"
#include "toolkit/platform/file_preference_store.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::run;
using namespace std::chrono_literals;

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{1280, 720}, {400, 800}};

struct OutboxPage {
  testing::SpotterBackend backend;
  testing::PhotoDir photos;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore authPrefs;
  HvAuth auth{secrets, authPrefs, clock};
  HvSpotterApi api{{.base = backend.server.base(), .photos = photos.dir, .clock = &clock}};
  std::unique_ptr<tk::FilePreferenceStore> prefs = tk::FilePreferenceStore::inFile(photos.dir.parent_path() / "prefs.json");
  HvSpotterQueue queue{api, auth, *prefs, HvSpotterQueue::Options{.clock = &clock}};
  SpotterOutboxScreen* screen = nullptr;
  tk::OverlayHost* overlay = nullptr;
  tk::Navigator* nav = nullptr;
  std::unique_ptr<testing::ControlWindow> win;

  OutboxPage() {
    g_setenv("TZ", "America/Chicago", TRUE);
    testing::signIn(secrets, auth, clock);
  }
  HvSpotterDraft draft(const std::string& key, HvEventType type = HvEventType::hail) {
    HvSpotterDraft d;
    d.eventType = type;
    d.occurredAt = clock.now() - 10min;
    d.submissionKey = key;
    d.remarks = "Hail the size of golf balls";
    return d;
  }
  // The page over `outbox` (this world's queue when none).
  void show(const testing::Look& look, Size size, HvSpotterQueue* outbox = nullptr) {
    win = std::make_unique<testing::ControlWindow>(
        look,
        [this, size] {
          overlay = Gtk::make_managed<tk::OverlayHost>();
          nav = Gtk::make_managed<tk::Navigator>(tk::column(0));
          overlay->setContent(*nav);
          overlay->set_size_request(size.w, size.h);
          return overlay;
        },
        size.w, size.h, 0, 0);
    screen = Gtk::make_managed<SpotterOutboxScreen>(outbox ? outbox : &queue);
    nav->push(screen);
    testing::pump();
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  std::string textAt(std::string_view k) {
    auto* t = dynamic_cast<tk::Text*>(key(k));
    return t ? t->text() : "<none>";
  }
  bool shows(const std::string& text) { return testing::showsText(*win->window, text); }
  std::string snack() {
    auto* bar = overlay->snackBar();
    if (!bar) return "";
    auto texts = testing::cardTexts(*bar);
    return texts.empty() ? "" : texts.front();
  }
  int filingsOf(const std::string& k) const {
    int n = 0;
    for (const auto& b : backend.filed) n += b.value("submission_key", "") == k;
    return n;
  }
  void tap(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_TRUE(s) << k;
    s->activate();
    testing::pump();
  }
};

// Both looks at both sizes: the waiting report with its delivery state, the refusal, and the
// page and card fills where they should be.
TEST(SpotterOutboxScreen, ListsWaitingAndRefusedInBothLooks) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    for (const auto size : kSizes) {
      SCOPED_TRACE(std::string(look->name) + " " + std::to_string(size.w));
      OutboxPage o;
      auto a = o.draft("a");
      a.magnitudeValue = 1.75;
      a.photoPath = o.photos.jpeg("a.jpg");
      ASSERT_TRUE(run(o.queue.add(a, HvSendFailure::offline)));
      run(o.queue.keepRefused(o.draft("b", HvEventType::highWind), "Remarks not allowed", "remarks_rejected"));
      o.show(*look, size);
      ASSERT_TRUE(testing::pumpUntil([&] { return o.queue.loaded(); }));
      if (look->classic) {
        EXPECT_TRUE(o.shows("WAITING TO SEND (1)"));
        EXPECT_TRUE(o.shows("Tried once. No signal on the last try."));
        EXPECT_TRUE(o.shows("It will send itself when you are back online."));
        EXPECT_TRUE(o.shows("NOT SENT"));
        EXPECT_TRUE(o.key("spotter-outbox-photo-a"));
        // The keys the refreshed look gives the same controls.
        EXPECT_TRUE(o.key("outbox-delete-a"));
        EXPECT_TRUE(tk::findAllWithKeyPrefix(*o.win->window, "spotter-outbox-delete-").empty());
        EXPECT_TRUE(o.key("outbox-copy-b"));
        EXPECT_TRUE(o.key("outbox-dismiss-b"));
        auto* card = o.key("outbox-card-a");
        ASSERT_TRUE(card);
        auto [x, y] = o.win->originOf(*card);
        const auto snap = o.win->snap();
        EXPECT_EQ(snap.at(x + 3, y + card->get_allocated_height() / 2), HvColors::surface());
        EXPECT_EQ(snap.at(x - 6, y + card->get_allocated_height() / 2), HvColors::bg());
      } else {
        EXPECT_TRUE(o.shows("Hail, 1.75 in"));
        EXPECT_TRUE(o.shows("Photo waiting · Tried once"));
        EXPECT_TRUE(o.shows("Waiting for signal"));
        EXPECT_TRUE(o.shows("No signal"));
        EXPECT_TRUE(o.shows("Needs a fix"));
        EXPECT_TRUE(o.key("outbox-fix-b"));
        EXPECT_FALSE(o.key("outbox-copy-b"));
        EXPECT_TRUE(o.key("outbox-try-all"));
        auto* network = o.key("outbox-network");
        ASSERT_TRUE(network);
        auto [x, y] = o.win->originOf(*network);
        const auto& p = RefreshTheme::of(*o.screen);
        EXPECT_EQ(o.win->snap().at(x + network->get_allocated_width() / 2, y + 3), p.primaryContainer);
        // Refused before waiting, after the network card.
        int ry = 0, wy = 0, rx = 0, wx = 0;
        o.key("outbox-refused-b")->translate_coordinates(*o.win->window, 0, 0, rx, ry);
        o.key("outbox-card-a")->translate_coordinates(*o.win->window, 0, 0, wx, wy);
        EXPECT_LT(y, ry);
        EXPECT_LT(ry, wy);
      }
    }
  }
}

// The page reads the outbox itself: what an earlier run left shows without anything else loading it.
TEST(SpotterOutboxScreen, ThePageLoadsTheOutbox) {
  OutboxPage o;
  ASSERT_TRUE(run(o.queue.add(o.draft("a"), HvSendFailure::offline)));
  auto stored = tk::FilePreferenceStore::inFile(o.prefs->file());
  HvSpotterQueue later{o.api, o.auth, *stored, HvSpotterQueue::Options{.clock = &o.clock}};
  ASSERT_FALSE(later.loaded());
  o.show(testing::kClassicDark, kSizes[0], &later);
  ASSERT_TRUE(testing::pumpUntil([&] { return later.loaded(); }));
  EXPECT_TRUE(testing::pumpUntil([&] { return o.key("outbox-card-a") != nullptr; }));
  o.win.reset();  // the page goes before the outbox it shows
}

// "Try sending now" floats over the list, 20 px in from the sides of the 680 px column and 28 px
// above the bottom; the list runs on under it, with room at its end for the last card.
TEST(SpotterOutboxScreen, TryAllFloatsOverTheList) {
  OutboxPage o;
  for (const char* k : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(run(o.queue.add(o.draft(k))));
  o.show(testing::kDark, kSizes[0]);
  Gtk::Widget* button = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    button = o.key("outbox-try-all");
    return button && button->get_mapped() && button->get_allocated_width() > 1;
  }));
  testing::pump();
  Gtk::Widget* list = o.key("outbox-list");
  ASSERT_TRUE(list);
  auto [bx, by] = o.win->originOf(*button);
  const int ly = o.win->originOf(*list).second;
  const int bw = button->get_allocated_width(), bh = button->get_allocated_height();
  EXPECT_EQ(bx, (kSizes[0].w - 680) / 2 + 20);
  EXPECT_EQ(bw, 680 - 40);
  EXPECT_EQ(by + bh, kSizes[0].h - 28);
  EXPECT_GT(ly + list->get_allocated_height(), by + bh) << "the list goes on under the button";
}

TEST(SpotterOutboxScreen, EmptyOutboxShowsOnlyItsSentence) {
  for (const auto* look : {&testing::kClassicLight, &testing::kDark}) {
    OutboxPage o;
    o.show(*look, kSizes[1]);
    EXPECT_TRUE(o.shows("Nothing waiting. Every report you filed has gone."));
    EXPECT_FALSE(o.shows("WAITING TO SEND (0)"));
    EXPECT_FALSE(o.key("outbox-try-all"));
    EXPECT_FALSE(o.key("outbox-network"));
  }
}

// The classic page's measures: the empty block 32 px in on every side; card buttons that cut a
// label too long for them rather than widen the page; the delete dialog's photo line 8 px under
// its body.
TEST(SpotterOutboxScreen, ClassicMeasures) {
  {
    OutboxPage o;
    o.show(testing::kClassicLight, kSizes[1]);
    Gtk::Widget* line = o.key("spotter-outbox-empty");
    ASSERT_TRUE(line);
    const auto [x, y] = o.win->originOf(*line);
    EXPECT_EQ(x, 16 + 32);
    EXPECT_EQ(line->get_allocated_width(), kSizes[1].w - 2 * (16 + 32));
    o.win->snap().save("outbox-classic-empty-400");
  }
  {
    OutboxPage o;
    ASSERT_TRUE(run(o.queue.add(o.draft("a"), HvSendFailure::offline)));
    run(o.queue.keepRefused(o.draft("b", HvEventType::highWind), "Remarks not allowed", "other"));
    const Size narrow{220, 600};
    o.show(testing::kClassicDark, narrow);
    auto* copy = dynamic_cast<tk::Surface*>(o.key("outbox-copy-b"));
    auto* card = o.key("outbox-refused-b");
    ASSERT_TRUE(copy && card);
    // The card keeps to the list's 16 px margin, and the button to the card.
    const int cardRight = o.win->originOf(*card).first + card->get_allocated_width();
    EXPECT_EQ(cardRight, narrow.w - 16) << "a label widened the page";
    EXPECT_LE(o.win->originOf(*copy).first + copy->get_allocated_width(), cardRight);
    tk::Text* label = nullptr;
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
      if (auto* t = dynamic_cast<tk::Text*>(&w)) label = t;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* k : c->get_children()) find(*k);
    };
    find(*copy);
    ASSERT_TRUE(label);
    int min = 0, nat = 0;
    label->get_preferred_width(min, nat);
    EXPECT_LT(label->get_allocated_width(), nat) << "the label is cut, not given its width";
    o.win->snap().save("outbox-classic-narrow");
  }
  {
    OutboxPage o;
    auto live = o.draft("live");
    live.photoPath = o.photos.jpeg("live.jpg");
    live.photoLiveCapture = true;
    ASSERT_TRUE(run(o.queue.add(live)));
    o.show(testing::kClassicDark, kSizes[1]);
    o.tap("outbox-delete-live");
    Gtk::Widget* body = o.key("outbox-delete-body");
    Gtk::Widget* photo = o.key("outbox-delete-photo");
    ASSERT_TRUE(body && photo);
    testing::pump();
    EXPECT_EQ(o.win->originOf(*photo).second - (o.win->originOf(*body).second + body->get_allocated_height()), 8);
    o.win->snap().save("outbox-classic-delete-400");
  }
}

// The refreshed page's measures: the network card's second line small and muted under its
// title; the fix-notes field at 15 px with lines 1.45 times that apart.
TEST(SpotterOutboxScreen, RefreshedMeasures) {
  OutboxPage o;
  ASSERT_TRUE(run(o.queue.add(o.draft("a"), HvSendFailure::offline)));
  auto f = o.draft("f");
  f.remarks = "MMMMMMMMMM\nsecond line\nthird line";
  run(o.queue.keepRefused(f, "Remarks not allowed", "remarks_rejected"));
  o.show(testing::kLight, kSizes[1]);
  const auto& p = RefreshTheme::of(*o.screen);
  auto* title = dynamic_cast<tk::Text*>(o.key("outbox-network/title"));
  auto* line = dynamic_cast<tk::Text*>(o.key("outbox-network/line"));
  ASSERT_TRUE(title && line);
  EXPECT_EQ(line->style().size, 13);
  EXPECT_EQ(line->style().color, p.onSurfaceMuted);
  EXPECT_NE(line->style().color, title->style().color);
  o.win->snap().save("outbox-refreshed-400");

  o.tap("outbox-fix-f");
  auto* field = dynamic_cast<Gtk::TextView*>(o.key("outbox-fix-text"));
  ASSERT_TRUE(field);
  ASSERT_TRUE(testing::pumpUntil([&] { return field->get_mapped() && field->get_allocated_width() > 1; }));
  testing::pump();
  // Ten capitals as wide as the 15 px face draws them.
  auto ten = tk::makeTextLayout(field->get_pango_context()->gobj(), "MMMMMMMMMM", refreshSans(15, 400, 0, p.onSurface));
  PangoRectangle drawn{};
  pango_layout_get_pixel_extents(ten.get(), nullptr, &drawn);
  auto buffer = field->get_buffer();
  Gdk::Rectangle start, end;
  field->get_iter_location(buffer->get_iter_at_offset(0), start);
  field->get_iter_location(buffer->get_iter_at_offset(10), end);
  EXPECT_NEAR(end.get_x() - start.get_x(), drawn.width, 1);
  // One line to the next: 15 × 1.45 = 21.75 px.
  int y0 = 0, h0 = 0, y1 = 0, h1 = 0, y2 = 0, h2 = 0;
  field->get_line_yrange(buffer->get_iter_at_line(0), y0, h0);
  field->get_line_yrange(buffer->get_iter_at_line(1), y1, h1);
  field->get_line_yrange(buffer->get_iter_at_line(2), y2, h2);
  EXPECT_NEAR(y1 - y0, 21.75, 0.75);
  EXPECT_NEAR(y2 - y1, 21.75, 0.75);
  o.win->snap().save("outbox-fix-notes-400");
}

// Two quick presses of "Send now" send once; the page says how it went.
TEST(SpotterOutboxScreen, ClassicSendNowTwiceSendsOnce) {
  OutboxPage o;
  ASSERT_TRUE(run(o.queue.add(o.draft("a"), HvSendFailure::offline)));
  o.backend.filings = {{201, "", "application/json", true}};
  o.show(testing::kClassicDark, kSizes[0]);
  o.tap("spotter-outbox-send-a");
  EXPECT_TRUE(o.screen->sendingFromPage("a"));
  EXPECT_TRUE(o.shows("Sending…"));
  auto* again = dynamic_cast<tk::Surface*>(o.key("spotter-outbox-send-a"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->tappable());
  ASSERT_TRUE(testing::pumpUntil([&] { return o.backend.held.size() == 1; }));
  o.backend.release();
  ASSERT_TRUE(testing::pumpUntil([&] { return o.queue.waiting().empty() && !o.screen->sendingFromPage("a"); }));
  EXPECT_EQ(o.filingsOf("a"), 1);
  EXPECT_EQ(o.snack(), "Sent.");
  EXPECT_TRUE(o.shows("Nothing waiting. Every report you filed has gone."));
}

// "Send now" while another running instance sends the outbox says the report is being sent.
TEST(SpotterOutboxScreen, ClassicSendNowWhileAnotherInstanceSendsSaysItIsBeingSent) {
  OutboxPage o;
  ASSERT_TRUE(run(o.queue.add(o.draft("a"), HvSendFailure::offline)));
  const int fd = ::open((o.photos.dir.parent_path() / "send.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  o.show(testing::kClassicDark, kSizes[0]);
  o.tap("spotter-outbox-send-a");
  ASSERT_TRUE(testing::pumpUntil([&] { return !o.screen->sendingFromPage("a"); }));
  EXPECT_EQ(o.snack(), "That report is being sent right now.");
  EXPECT_EQ(o.filingsOf("a"), 0);
  ::close(fd);
}

// A filed report's photos that got no answer are listed as waiting with their next try, and
// the ones that will not go say why until they are dismissed, in both looks.
TEST(SpotterOutboxScreen, PhotosWaitingAndNotAttachedAreListed) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    SCOPED_TRACE(look->name);
    OutboxPage o;
    auto p = o.draft("p");
    p.photoPath = o.photos.jpeg("p.jpg");
    o.backend.photos = {{503}};
    run(o.queue.attachPhotos(p, "r-p", "token-1"));
    auto q = o.draft("q");
    q.photoPath = "/etc/hostname";
    run(o.queue.attachPhotos(q, "r-q", "token-1"));
    ASSERT_EQ(o.queue.photosWaiting().size(), 1u);
    ASSERT_EQ(o.queue.photosDropped().size(), 1u);
    o.show(*look, kSizes[1]);
    EXPECT_FALSE(o.shows("Nothing waiting. Every report you filed has gone."));
    EXPECT_EQ(o.textAt("outbox-photos-waiting-p-line"), o.queue.photosWaiting()[0].waitingLine());
    EXPECT_EQ(o.textAt("outbox-photos-waiting-p-status"),
              "Trying again at " + outboxWhen(o.clock.now() + 60s, o.clock.now()) + ".");
    EXPECT_EQ(o.textAt("outbox-photos-dropped-q-line"), o.queue.photosDropped()[0].droppedLine());
    o.tap("outbox-photos-dropped-q-dismiss");
    ASSERT_TRUE(testing::pumpUntil([&] { return !o.key("outbox-photos-dropped-q"); }));
    EXPECT_TRUE(o.key("outbox-photos-waiting-p"));
  }
}

// Stopped after six server errors: amber, its sentence, and a send that fails again says so.
TEST(SpotterOutboxScreen, ClassicStuckReportIsAmberAndSendsOnRequest) {
  OutboxPage o;
  for (int i = 0; i < 8; ++i) o.backend.filings.push_back({503, "<html/>", "text/html"});
  ASSERT_TRUE(run(o.queue.add(o.draft("s"))));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run(o.queue.sendNow("s")), HvOutboxSend::serverError);
  ASSERT_EQ(o.queue.deliveryOf("s").serverErrors, 5);
  o.show(testing::kClassicDark, kSizes[1]);
  EXPECT_FALSE(o.shows("Stopped trying after 5 server errors in a row. Send it now, or delete it."));
  o.tap("spotter-outbox-send-s");  // the fifth: "just now"
  ASSERT_TRUE(testing::pumpUntil([&] { return !o.screen->sendingFromPage("s"); }));
  EXPECT_EQ(o.snack(), "The server could not take it again. It stays saved here; try again later or delete it.");
  EXPECT_TRUE(o.shows("Stopped trying after 6 server errors in a row. Send it now, or delete it."));
  // The rebuilt card once it is laid out.
  Gtk::Widget* card = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    card = o.key("outbox-card-s");
    return card && card->get_mapped() && card->get_allocated_height() > 40;
  }));
  auto [x, y] = o.win->originOf(*card);
  const auto border = o.win->snap().at(x, y + card->get_allocated_height() / 2);
  EXPECT_GT(border.r(), border.b() + 40);  // amber, not the neutral outline
}

TEST(SpotterOutboxScreen, ClassicFifthServerErrorIsTheJustNowMessage) {
  OutboxPage o;
  for (int i = 0; i < 5; ++i) o.backend.filings.push_back({503, "<html/>", "text/html"});
  ASSERT_TRUE(run(o.queue.add(o.draft("s"))));
  for (int i = 0; i < 4; ++i) run(o.queue.sendNow("s"));
  o.show(testing::kClassicLight, kSizes[0]);
  o.tap("spotter-outbox-send-s");
  ASSERT_TRUE(testing::pumpUntil([&] { return !o.screen->sendingFromPage("s"); }));
  EXPECT_EQ(o.snack(), "The server could not take it just now. It stays saved and will be sent again.");
}

// "Try sending now": no signal on the first ends the run; a background pass shows as sending;
// all sent with a refusal left asks for the fix.
TEST(SpotterOutboxScreen, RefreshedTryAllRuns) {
  OutboxPage o;
  for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(run(o.queue.add(o.draft(k))));
  o.show(testing::kDark, kSizes[0]);
  EXPECT_TRUE(o.shows("No signal"));  // never tried

  // A pass of the outbox itself: every card is sending and nothing can be deleted.
  o.backend.filings = {{201, "", "application/json", true}};
  auto flushing = o.queue.flush();
  bool flushed = false;
  [](tk::Task<int> t, bool& done) -> tk::Task<void> {
    co_await std::move(t);
    done = true;
  }(std::move(flushing), flushed).detach("test flush");
  ASSERT_TRUE(testing::pumpUntil([&] { return o.backend.held.size() == 1; }));
  EXPECT_TRUE(o.shows("Sending…"));
  EXPECT_TRUE(o.shows("Trying now"));
  auto* del = dynamic_cast<tk::Surface*>(o.key("outbox-delete-b"));
  ASSERT_TRUE(del);
  EXPECT_FALSE(del->tappable());
  o.backend.filings = {{403, "<html>portal</html>", "text/html"}};
  o.backend.release();
  ASSERT_TRUE(testing::pumpUntil([&] { return flushed; }));
  ASSERT_EQ(o.queue.waiting().size(), 2u);
  EXPECT_TRUE(o.shows("Try sending now"));

  o.backend.filings = {{403, "<html>portal</html>", "text/html"}};
  const auto before = o.backend.filed.size();
  o.tap("outbox-try-all");
  ASSERT_TRUE(testing::pumpUntil([&] { return !o.screen->tryingAll(); }));
  EXPECT_EQ(o.backend.filed.size(), before + 1);  // only the first was tried
  EXPECT_EQ(o.snack(), "Still no signal. It stays saved and will send itself when you are back online.");

  run(o.queue.keepRefused(o.draft("r"), "Remarks not allowed", "remarks_rejected"));
  o.tap("outbox-try-all");
  ASSERT_TRUE(testing::pumpUntil([&] { return !o.screen->tryingAll(); }));
  EXPECT_TRUE(o.queue.waiting().empty());
  EXPECT_EQ(o.snack(), "Sent. One needs a fix before it can go.");
}

// Fixed notes go back in the outbox and the refusal leaves in one step; blank notes send the
// report without remarks; a report queued more than a day ago turns into an expired refusal.
TEST(SpotterOutboxScreen, RefreshedFixNotes) {
  OutboxPage o;
  auto f = o.draft("f");
  f.remarks = "call 555 1234";
  run(o.queue.keepRefused(f, "Remarks not allowed", "remarks_rejected"));
  auto old = o.draft("old");
  old.queuedAt = o.clock.now() - 25h;
  run(o.queue.keepRefused(old, "Remarks not allowed", "remarks_rejected"));
  o.show(testing::kLight, kSizes[1]);

  o.tap("outbox-fix-f");
  auto* field = dynamic_cast<Gtk::TextView*>(o.key("outbox-fix-text"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->get_buffer()->get_text(), "call 555 1234");
  field->get_buffer()->set_text("   ");
  o.tap("outbox-fix-send");
  ASSERT_TRUE(testing::pumpUntil([&] { return o.filingsOf("f") == 1 && !o.snack().empty(); }));
  EXPECT_EQ(o.snack(), "Sent.");
  const auto& body = o.backend.filed.back();
  EXPECT_FALSE(body.contains("remarks") && !body["remarks"].is_null()) << body.dump();
  for (const auto& r : o.queue.refusals()) EXPECT_NE(r.draft.submissionKey, "f");

  o.tap("outbox-fix-old");
  ASSERT_TRUE(o.key("outbox-fix-text"));
  o.tap("outbox-fix-send");
  ASSERT_TRUE(testing::pumpUntil([&] { return o.snack() == "It was not sent. The reason is under Not sent."; }));
  EXPECT_EQ(o.filingsOf("old"), 0);
  ASSERT_EQ(o.queue.refusals().size(), 1u);
  EXPECT_TRUE(o.queue.refusals()[0].expired());
  EXPECT_TRUE(o.shows("Expired"));
}

// Deleting asks first in both looks; only the confirmation discards, and the photo sentence
// shows only for a photo taken live for the report.
TEST(SpotterOutboxScreen, DeleteAsksFirstInBothLooks) {
  for (const auto* look : {&testing::kClassicDark, &testing::kLight}) {
    SCOPED_TRACE(look->name);
    OutboxPage o;
    auto live = o.draft("live");
    live.photoPath = o.photos.jpeg("live.jpg");
    live.photoLiveCapture = true;
    auto picked = o.draft("picked");
    picked.photoPath = o.photos.jpeg("picked.jpg");
    ASSERT_TRUE(run(o.queue.add(live)));
    ASSERT_TRUE(run(o.queue.add(picked)));
    o.show(*look, kSizes[1]);
    const std::string prefix = "outbox-delete-";
    const std::string sentence = "It has not been sent, and it never will be. This cannot be undone.";
    o.tap(prefix + "picked");
    ASSERT_TRUE(o.key("outbox-delete-confirm"));
    EXPECT_TRUE(o.shows(sentence));
    EXPECT_FALSE(o.shows("The photo taken for it is deleted too."));
    EXPECT_FALSE(o.shows(sentence + " The photo taken for it is deleted too."));
    o.tap("outbox-delete-keep");
    tk::testing::runFor(300);
    EXPECT_EQ(o.queue.waiting().size(), 2u);

    o.tap(prefix + "live");
    ASSERT_TRUE(o.key("outbox-delete-confirm"));
    if (look->classic) {  // the destructive answer in red
      auto* label = dynamic_cast<tk::Text*>(dynamic_cast<tk::Surface*>(o.key("outbox-delete-confirm"))->get_child());
      ASSERT_TRUE(label);
      EXPECT_EQ(label->style().color, tk::Color(0xFFF04A46));
    }
    EXPECT_TRUE(o.shows(look->classic ? "The photo taken for it is deleted too."
                                      : sentence + " The photo taken for it is deleted too."));
    EXPECT_TRUE(o.shows("Delete this hail report?"));
    o.tap("outbox-delete-confirm");
    ASSERT_TRUE(testing::pumpUntil([&] { return o.queue.waiting().size() == 1; }));
    EXPECT_EQ(o.queue.waiting()[0].submissionKey, "picked");
    EXPECT_TRUE(testing::pumpUntil([&] { return !std::filesystem::exists(*live.photoPath); }));  // after the write

    // With the last one deleted, the page does not say every report went: these never did.
    o.tap(prefix + "picked");
    ASSERT_TRUE(o.key("outbox-delete-confirm"));
    o.tap("outbox-delete-confirm");
    ASSERT_TRUE(testing::pumpUntil([&] { return o.queue.waiting().empty() && o.key("spotter-outbox-empty"); }));
    EXPECT_TRUE(o.shows("Nothing waiting."));
    EXPECT_FALSE(o.shows("Nothing waiting. Every report you filed has gone."));
  }
}

// The edited report and the removal of the refusal it answers are one write; a refusal that
// came later for the same key is kept.
TEST(SpotterOutboxScreen, RequeueKeepsANewerRefusal) {
  OutboxPage o;
  run(o.queue.keepRefused(o.draft("k"), "Remarks not allowed", "remarks_rejected"));
  const auto first = o.queue.refusals()[0].refusedAt;
  ASSERT_TRUE(run(o.queue.requeueRefused(o.draft("k"), first)));
  EXPECT_TRUE(o.queue.refusals().empty());
  EXPECT_EQ(o.queue.waiting().size(), 1u);
  o.clock.advance(5s);
  run(o.queue.keepRefused(o.draft("k"), "Refused again", "remarks_rejected"));
  ASSERT_TRUE(run(o.queue.requeueRefused(o.draft("k"), first)));
  ASSERT_EQ(o.queue.refusals().size(), 1u);
  EXPECT_EQ(o.queue.refusals()[0].message, "Refused again");
  // What another run reads: the report waits and the newer refusal stays.
  auto fresh = tk::FilePreferenceStore::inFile(o.prefs->file());
  HvSpotterQueue reread{o.api, o.auth, *fresh, HvSpotterQueue::Options{.clock = &o.clock}};
  run(reread.load());
  EXPECT_EQ(reread.waiting().size(), 1u);
  EXPECT_EQ(reread.refusals().size(), 1u);
}

}  // namespace
}  // namespace hv
