/*
 * Shows the widget a callback builds, under a theme host in a real Gtk window, and pumps the main
 * loop so that a test reads a laid-out tree. Lookups search from the window on each call, so they
 * see the current tree after a rebuild. A tap settles by itself, but after changing a model
 * directly a test must call settle before it reads.
 */
#pragma once
// A layer pane in a real window under the theme host, in either look: find its controls by
// identity key, read what they say and tap them.
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv::testing {

struct PaneWindow {
  std::unique_ptr<Gtk::Window> window;
  // Set again by each run of the build callback, and owned by the widget tree rather than by this
  // struct.
  Gtk::Widget* pane = nullptr;

  PaneWindow(bool classic, std::function<Gtk::Widget*()> build, int width = 360, int height = 900,
             HvThemeChoice choice = HvThemeChoice::dark) {
    ensureGtk();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    // The callback keeps `this`, which stays valid because the unique_ptr member rules out copying
    // and the declared destructor rules out an implicit move.
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = choice, .classic = classic},
                                               [this, build](tk::Rebuild&, const HvPalette&) {
                                                 pane = build();
                                                 // Keeps the pane at its natural height instead of
                                                 // stretching it to the window's.
                                                 pane->set_valign(Gtk::ALIGN_START);
                                                 return pane;
                                               });
    window->add(*host);
    window->show_all();
    settle();
  }
  ~PaneWindow() {
    // Pending events are handled while the window and its widgets still exist; the member is
    // destroyed only after this body.
    window->hide();
    pump();
  }
  void settle() {
    // A fixed number of passes, not a wait: anything that depends on a server reply needs
    // pumpUntil first.
    for (int i = 0; i < 4; ++i) pump();
  }
  Gtk::Widget* find(const std::string& key) { return tk::findByKey(*window, key); }
  const tk::Semantics* sem(const std::string& key) {
    auto* w = find(key);
    return w ? tk::semanticsOf(*w) : nullptr;
  }
  std::string label(const std::string& key) {
    // A missing key comes back as a marker naming it, so a failed comparison prints which control
    // was absent.
    const auto* s = sem(key);
    return s ? s->label : "<missing " + key + ">";
  }
  void tap(const std::string& key) {
    // A failed ASSERT leaves only this function, so the calling test runs on with the failure
    // recorded.
    auto* s = dynamic_cast<tk::Surface*>(find(key));
    ASSERT_TRUE(s) << key;
    ASSERT_TRUE(s->tappable()) << key;
    s->activate();
    settle();
  }
  // Every plain text drawn under `from` (the whole window without), in tree order.
  std::vector<std::string> texts(Gtk::Widget* from = nullptr) {
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      // A hidden widget cuts off its whole subtree, so text inside a collapsed part is not
      // reported.
      if (!w.get_visible()) return;
      if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (auto* child : c->get_children()) walk(*child);
      }
    };
    walk(from ? *from : static_cast<Gtk::Widget&>(*window));
    return out;
  }
  bool shows(const std::string& text) {
    for (const auto& t : texts()) {
      if (t == text) return true;
    }
    return false;
  }
  // Where a widget stands in the window.
  Gdk::Rectangle placeOf(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*window, 0, 0, x, y);
    return {x, y, w.get_allocated_width(), w.get_allocated_height()};
  }
};

}  // namespace hv::testing
