#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include "app/widgets/diagnostics_host.h"

#include "app/theme/theme_host.h"
#include "app/widgets/report_problem.h"
#include "app/widgets/shell_root.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

// A queue of `waiting` arrivals, all alike.
struct Arrivals final : ArrivalQueue {
  int count = 0;
  AlertArrival head;
  tk::Notifier changed;
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) override { return changed.listen(std::move(fn)); }
  const AlertArrival* current() const override { return count == 0 ? nullptr : &head; }
  int waiting() const override { return count == 0 ? 0 : count - 1; }
  bool hasEnded(const AlertArrival&) const override { return false; }
  void dismiss() override { set(count == 0 ? 0 : count - 1); }
  void set(int n) {
    count = n;
    changed.notify();
  }
};

// A window with the host around a screen, a diagnostics service whose lookup answers `country`.
struct Screen {
  tk::MemoryPreferenceStore store;
  std::optional<std::string> country;
  HvDiagnostics diagnostics{{.prefs = [this]() -> tk::PreferenceStore& { return store; },
                             .lookup = [this](tk::HttpClient*, tk::Duration) -> tk::Task<std::optional<std::string>> {
                               co_return country;
                             }}};
  Arrivals arrivals;
  HvDestinationHistory console;
  bool reporting = true;
  Gtk::Window win;
  tk::OverlayHost* overlays = nullptr;
  DiagnosticsHost* host = nullptr;
  // The application's pages, below the host as in the application.
  tk::Navigator* pages = nullptr;

  explicit Screen(std::optional<std::string> c = "FR", HvDestination at = HvDestination::radarMap) : country(std::move(c)) {
    testing::ensureGtk();
    console.go(at);
    win.set_default_size(800, 600);
    win.move(-4000, 0);
    overlays = Gtk::make_managed<tk::OverlayHost>();
    pages = Gtk::make_managed<tk::Navigator>(Gtk::make_managed<Gtk::Label>("map"));
    host = Gtk::make_managed<DiagnosticsHost>(
        DiagnosticsHost::Config{&diagnostics, &arrivals, &console, overlays, [this] { return reporting; }, pages},
        *pages);
    overlays->setContent(*host);
    win.add(*overlays);
  }
  void start() {
    win.show_all();
    testing::pump();
    tk::runUntilDone(diagnostics.checkRegion());
    testing::pump();
  }
  bool dialogUp() const { return tk::findByKey(const_cast<Gtk::Window&>(win), "diagnostics-consent/allow") != nullptr; }
  void tap(const char* key) {
    auto* s = static_cast<tk::Surface*>(tk::findByKey(win, key));
    ASSERT_NE(s, nullptr) << key;
    s->activate();
    testing::pump();
  }
};

TEST(DiagnosticsHost, AsksAnUndecidedUserInAConsentCountryOnceAndStoresTheAnswer) {
  struct Case {
    const char* key;
    const char* stored;
    bool id;
  } cases[] = {{"diagnostics-consent/allow", "granted", true}, {"diagnostics-consent/deny", "denied", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Screen s;
    s.start();
    ASSERT_TRUE(s.dialogUp());
    EXPECT_EQ(s.overlays->modalCount(), 1u);
    s.tap(c.key);
    EXPECT_FALSE(s.dialogUp());
    EXPECT_EQ(s.store.getString(kDiagnosticsChoiceKey), c.stored);
    EXPECT_EQ(s.store.contains(kDiagnosticsIdKey), c.id);
    s.diagnostics.changed().notify();
    testing::pump();
    EXPECT_FALSE(s.dialogUp());
  }
}

// The question stands in the notice frame over the classic scrim whatever the look (the root
// view asks it above the looks), in the palette of either brightness: sampled inside the left
// padding of the frame and of its filled action, half way down, on the icon and outside.
TEST(DiagnosticsHost, DrawsTheQuestionInTheNoticeFrameInEitherBrightness) {
  for (const HvPalette* palette : {&HvPalette::dark(), &HvPalette::light()}) {
    SCOPED_TRACE(palette == &HvPalette::dark() ? "dark" : "light");
    HvColors::current = palette;
    Screen s;
    s.win.show_all();
    testing::pump();
    const tk::Color under = testing::Snapshot(*s.overlays).at(2, 2);
    s.start();
    ASSERT_TRUE(s.dialogUp());
    const testing::Snapshot shot(*s.overlays);
    shot.save(palette == &HvPalette::dark() ? "diagnostics-consent-dark" : "diagnostics-consent-light");
    auto leftMiddle = [&](Gtk::Widget* w, int inset) {
      int x = 0, y = 0;
      EXPECT_TRUE(w->translate_coordinates(*s.overlays, 0, 0, x, y));
      return shot.at(x + inset, y + w->get_allocated_height() / 2);
    };
    // The frame is 97 % opaque over the scrim.
    EXPECT_TRUE(testing::near(leftMiddle(tk::findByKey(s.win, "diagnostics-consent"), 8), HvColors::surface(), 8));
    EXPECT_TRUE(testing::near(leftMiddle(tk::findByKey(s.win, "diagnostics-consent/allow"), 5),
                              HvButtonStyles(HvColors::palette()).filled().background, 3));
    EXPECT_TRUE(testing::near(shot.at(2, 2), tk::alphaBlend(HvColors::scrim(), under), 3));
    // Some of the icon's ink is the accent's 300 step.
    Gtk::Widget* icon = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (!icon && dynamic_cast<tk::IconGlyph*>(&w)) icon = &w;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(*tk::findByKey(s.win, "diagnostics-consent"));
    ASSERT_NE(icon, nullptr);
    int ix = 0, iy = 0, inked = 0;
    icon->translate_coordinates(*s.overlays, 0, 0, ix, iy);
    for (int y = iy; y < iy + icon->get_allocated_height(); ++y)
      for (int x = ix; x < ix + icon->get_allocated_width(); ++x) inked += testing::near(shot.at(x, y), HvColors::accent300(), 12);
    EXPECT_GT(inked, 10);
  }
  HvColors::current = &HvPalette::dark();
}

TEST(DiagnosticsHost, ADismissalStoresNothingAndItStaysAwayThisRun) {
  Screen s;
  s.start();
  ASSERT_TRUE(s.dialogUp());
  EXPECT_TRUE(s.overlays->closeTopmost());  // as a tap outside or Escape does
  testing::pump();
  EXPECT_FALSE(s.dialogUp());
  EXPECT_FALSE(s.store.contains(kDiagnosticsChoiceKey));
  s.arrivals.set(0);
  s.console.go(HvDestination::settings);
  testing::pump();
  EXPECT_FALSE(s.dialogUp());
}

TEST(DiagnosticsHost, WaitsForAQuietMoment) {
  {  // on the alerts screen until the user leaves it
    Screen s("FR", HvDestination::alerts);
    s.start();
    EXPECT_FALSE(s.dialogUp());
    s.console.go(HvDestination::radarMap);
    testing::pump();
    EXPECT_TRUE(s.dialogUp());
  }
  {  // an arrival waiting
    Screen s;
    s.arrivals.count = 1;
    s.start();
    EXPECT_FALSE(s.dialogUp());
    s.arrivals.set(0);
    testing::pump();
    EXPECT_TRUE(s.dialogUp());
  }
  {  // over a page pushed on the application's pages, below the host
    Screen s;
    s.win.show_all();
    s.pages->push(Gtk::make_managed<Gtk::Label>("notifications"));
    s.start();
    EXPECT_FALSE(s.dialogUp());
    s.pages->pop();
    testing::pump();
    EXPECT_TRUE(s.dialogUp());
  }
  {  // over another dialog
    Screen s;
    s.win.show_all();
    s.overlays->showDialog(Gtk::make_managed<Gtk::Label>("other"), {});
    s.start();
    EXPECT_FALSE(s.dialogUp());
    s.overlays->closeTopmost();
    s.diagnostics.changed().notify();
    testing::pump();
    EXPECT_TRUE(s.dialogUp());
  }
}

TEST(DiagnosticsHost, NeverAsksOutsideConsentCountriesTheDecidedOrWithoutReporting) {
  {
    Screen s("US");
    s.start();
    EXPECT_FALSE(s.dialogUp());
    EXPECT_TRUE(s.diagnostics.id());
  }
  {
    Screen s;
    s.store.setString(kDiagnosticsChoiceKey, "denied");
    s.start();
    EXPECT_FALSE(s.dialogUp());
  }
  {
    Screen s;
    s.reporting = false;
    s.start();
    EXPECT_FALSE(s.dialogUp());
  }
  {  // an unknown country asks, as a consent country does
    Screen s(std::nullopt);
    s.start();
    EXPECT_TRUE(s.dialogUp());
  }
}

// The form is a page of its own on the application's pages: the message is required and capped,
// the e-mail optional; once sent it thanks, and its close button leaves it.
TEST(ReportProblem, SendsItsMessageAndThanks) {
  Screen s("US");
  s.start();
  std::vector<std::pair<std::string, std::string>> sent;
  ASSERT_TRUE(openReportProblem(*s.pages, [&](const std::string& m, const std::string& e) {
    sent.emplace_back(m, e);
    return true;
  }));
  s.win.show_all();
  testing::pump();
  EXPECT_EQ(s.pages->depth(), 2u);
  auto problem = [&] {
    auto* t = dynamic_cast<tk::Text*>(tk::findByKey(s.win, "report-problem/problem"));
    return t ? t->text() : "";
  };
  s.tap("report-problem/send");
  EXPECT_TRUE(sent.empty());  // the message is required
  EXPECT_EQ(problem(), "Please say what happened.");
  auto* view = dynamic_cast<Gtk::TextView*>(tk::findByKey(s.win, "report-problem/message"));
  ASSERT_NE(view, nullptr);
  view->get_buffer()->set_text(std::string(4097, 'a'));
  s.tap("report-problem/send");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(problem(), "Please keep it under 4096 characters.");
  view->get_buffer()->set_text("The radar loop froze at 5 pm.");
  dynamic_cast<Gtk::Entry*>(tk::findByKey(s.win, "report-problem/email"))->set_text("me@example.org");
  s.tap("report-problem/send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "The radar loop froze at 5 pm.");
  EXPECT_EQ(sent[0].second, "me@example.org");
  EXPECT_NE(tk::findByKey(s.win, "report-problem/thanks"), nullptr);
  s.tap("report-problem/close");
  EXPECT_EQ(s.pages->depth(), 1u);
  EXPECT_EQ(tk::findByKey(s.win, "report-problem"), nullptr);
}

}  // namespace
}  // namespace hv
