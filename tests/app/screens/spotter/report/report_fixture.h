#pragma once
// The wizard hosted by the test page in a real window of either look and size, over the real
// spotter session on the in-process devserver with a manual clock: finding by identity key,
// tapping, reading accessible labels and sampling pixels.
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/screens/spotter/report/report_test_page.h"
#include "tests/app/screens/spotter/report/wizard_fixture.h"

namespace hv::testing {

struct ReportWindow {
  SessionWorld world;
  std::unique_ptr<HvReportWizard> wizard;
  ReportTestPage* page = nullptr;
  tk::OverlayHost* overlay = nullptr;
  std::unique_ptr<ControlWindow> win;

  ReportWindow() {
    g_setenv("TZ", "America/Chicago", TRUE);
    world.signIn(4242);
  }
  void open(const Look& look, WindowSize size, HvReportMode mode = HvReportMode::self) {
    win.reset();
    wizard = std::make_unique<HvReportWizard>(
        world.clock, HvReportWizard::Options{.startPoint = HvLatLng{41.6, -93.6}, .mode = mode,
                                             .standing = world.session->standing(), .whereFirst = !look.classic});
    win = std::make_unique<ControlWindow>(
        look,
        [this, size] {
          overlay = Gtk::make_managed<tk::OverlayHost>(world.clock);
          page = Gtk::make_managed<ReportTestPage>(*wizard, world.session.get(), world.clock);
          overlay->setContent(*page);
          overlay->set_size_request(size.w, size.h);
          return overlay;
        },
        size.w, size.h, 0, 0);
    // Laid out for the window's own size: a loaded machine lets the first shell, built for a
    // passing size, be found before it is replaced.
    ASSERT_TRUE(pumpUntil([&] {
      pump();
      return page->settled() && laidOut(key("wizard-primary"));
    }));
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  bool shows(const std::string& t) { return showsText(*win->window, t); }
  std::string spoken(std::string_view k) {
    auto* w = key(k);
    const auto* s = w ? tk::semanticsOf(*w) : nullptr;
    return s ? s->label : "";
  }
  bool tappable(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    return s && s->tappable();
  }
  void tap(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_TRUE(s) << k;
    s->activate();
    pump();
  }
  // A text by its accessible label (eyebrows are drawn in capitals but read as given).
  bool reads(const std::string& label) {
    bool found = false;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (auto* s = tk::semanticsOf(*Glib::wrap(w)); s && s->label == label) found = true;
      if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer f) { (*static_cast<decltype(walk)*>(f))(c); }, &walk);
    };
    walk(GTK_WIDGET(win->window->gobj()));
    return found;
  }
  int width(std::string_view k) {
    auto* w = key(k);
    return w ? w->get_allocated_width() : -1;
  }
  Color pixelIn(std::string_view k, int dx, int dy) {
    EXPECT_TRUE(pumpUntil([&] {
      pump();
      return laidOut(key(k));
    })) << k;
    // The picture first: taking it lays the window out, which may move the widget.
    const Snapshot shot = win->snap();
    auto* w = key(k);
    if (!w) return Color(0u);
    auto [x, y] = win->originOf(*w);
    return shot.at(x + dx, y + dy);
  }
  // A tree-down report with everything but the send step done.
  void fillTreeDown() {
    wizard->setType(HvEventType::treeDown);
    wizard->toggleChip("damage", "Whole tree");
    wizard->setEventPoint(HvLatLng{41.62, -93.58});
    pump();
  }
};

}  // namespace hv::testing
