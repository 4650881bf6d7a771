#pragma once
// One wizard step or editor in a real window of either look over a real report wizard on a
// manual clock: finding by identity key, tapping, typing into a text field, pixels.
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include <memory>

#include "app/models/spotter_wizard/report_wizard.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/rebuild.h"

namespace hv::testing {

struct WindowSize {
  int w, h;
};
inline constexpr WindowSize kWide{1280, 720};
inline constexpr WindowSize kNarrow{400, 800};

inline HvSpotterStanding relayStanding(bool withOrg = true) {
  HvSpotterStanding s;
  s.handle = "test_spotter";
  s.callsign = "KD0TST";
  s.canSubmit = s.canRelay = s.certified = true;
  if (withOrg) s.orgs.push_back({7, "Story County EOC", true});
  return s;
}

// Typed at the cursor of the text field under that key, as an input method commits it.
inline void typeAt(Gtk::Widget& root, std::string_view k, const std::string& text) {
  auto* w = tk::findByKey(root, k);
  if (auto* view = dynamic_cast<Gtk::TextView*>(w)) {
    view->get_buffer()->insert_interactive_at_cursor(text, true);
  } else if (auto* entry = dynamic_cast<Gtk::Entry*>(w)) {
    int at = entry->get_position();
    entry->insert_text(text, -1, at);
    entry->set_position(at);
  } else {
    ADD_FAILURE() << "no text field " << k;
  }
  pump();
}

struct WizardWindow {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  std::unique_ptr<HvReportWizard> wizard;
  std::unique_ptr<ControlWindow> win;

  explicit WizardWindow(HvReportWizard::Options options = {}) {
    if (!options.zone) options.zone = HvTimeZone::named("America/Chicago");
    wizard = std::make_unique<HvReportWizard>(clock, std::move(options));
  }
  // The view built by `make`, placed at the window's top left at the window's width.
  void show(const Look& look, std::function<Gtk::Widget*()> make, WindowSize size = kNarrow) {
    win.reset();
    win = std::make_unique<ControlWindow>(
        look,
        [make, size] {
          auto* host = Gtk::make_managed<tk::OverlayHost>();
          auto* box = tk::column(0);
          box->pack_start(*make(), true, true);
          host->setContent(*box);
          host->set_size_request(size.w, size.h);
          return host;
        },
        size.w, size.h, 0, 0);
    pump();
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  bool shows(const std::string& text) { return showsText(*win->window, text); }
  std::vector<std::string> texts() { return cardTexts(*win->window); }
  bool tap(std::string_view k) {
    auto* s = dynamic_cast<tk::Surface*>(key(k));
    if (!s) {
      ADD_FAILURE() << "no tappable " << k;
      return false;
    }
    s->activate();
    pump();
    return true;
  }
  void type(std::string_view k, const std::string& text) { typeAt(*win->window, k, text); }
  std::pair<int, int> originOf(Gtk::Widget& w) { return win->originOf(w); }
};

}  // namespace hv::testing
