#pragma once
// The profile pages in a real window of either look over the devserver's spotter service (in
// process, on the manual clock), signed in as one of its accounts, with the sign-in, spotter and
// settings scopes the application provides, and a navigator to push the pages on.
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "app/data/endpoints/website.h"
#include "app/screens/spotter/profile/spotter_profile_form.h"
#include "app/widgets/shell_context.h"
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "toolkit/kit/scope.h"

namespace hv::testing {

struct ProfileSize {
  int w, h;
};
inline constexpr ProfileSize kProfileSizes[] = {{1280, 720}, {400, 800}};

struct ProfileWorld : SessionWorld {
  std::unique_ptr<ControlWindow> win;
  tk::OverlayHost* overlay = nullptr;
  tk::Navigator* nav = nullptr;
  std::optional<std::string> picked;  // what the picker hands back (none: cancelled)
  bool pickerThrows = false;

  ProfileWorld() {
    g_setenv("HV_API_BASE", ds.addresses().api.c_str(), TRUE);
    g_setenv("HV_PHOTO_ORIGIN", ds.addresses().photo.c_str(), TRUE);
    g_setenv("HV_WEB_BASE", ds.addresses().web.c_str(), TRUE);
    hvInstallBrowserOpener([](const std::string&) { return true; });
  }
  ~ProfileWorld() { hvInstallBrowserOpener(nullptr); }

  SpotterProfileOptions options() {
    return {.clock = &clock,
            .pickImage = [this]() -> tk::Task<std::optional<std::string>> {
              if (pickerThrows) throw std::runtime_error("portal gone");
              co_return picked;
            },
            .photoDir = photos.dir};
  }
  devserver::SpotterProfiles& states() { return ds.spotter().profileStates(); }

  // The window with its scopes; `page` builds the page pushed first.
  void show(const Look& look, ProfileSize size, std::function<Gtk::Widget*()> page) {
    win = std::make_unique<ControlWindow>(
        look,
        [this, size] {
          overlay = Gtk::make_managed<tk::OverlayHost>();
          nav = Gtk::make_managed<tk::Navigator>(tk::column(0));
          overlay->setContent(*nav);
          overlay->set_size_request(size.w, size.h);
          tk::provide(*overlay, std::make_shared<HvAuthScope>(auth));
          auto spotter = std::make_shared<HvSpotterScope>();
          spotter->session = session.get();
          tk::provide(*overlay, spotter);
          tk::provide(*overlay, std::make_shared<HvSettingsScope>(settings));
          return overlay;
        },
        size.w, size.h, 0, 0);
    nav->push(page());
    pump();
  }
  Gtk::Widget* key(std::string_view k) { return tk::findByKey(*win->window, k); }
  tk::Surface* surface(std::string_view k) { return dynamic_cast<tk::Surface*>(key(k)); }
  bool shows(const std::string& text) { return showsText(*win->window, text); }
  bool waitFor(std::string_view k) {
    return pumpUntil([&] {
      auto* w = key(k);
      return w && w->get_mapped();
    }, std::chrono::seconds(60));
  }
  bool waitForText(const std::string& text) {
    return pumpUntil([&] { return shows(text); }, std::chrono::seconds(60));
  }
  void tap(std::string_view k) {
    auto* s = surface(k);
    ASSERT_TRUE(s) << k;
    ASSERT_TRUE(s->tappable()) << k;
    s->activate();
    pump();
  }
  std::string snack() {
    auto* bar = overlay->snackBar();
    if (!bar) return "";
    auto texts = cardTexts(*bar);
    return texts.empty() ? "" : texts.front();
  }
  int requestsTo(const std::string& path) const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  }
};

}  // namespace hv::testing
