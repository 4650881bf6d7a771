#pragma once
// What the spotter pages about the user's own reports share: the base of a page that finds the
// spotter service above it, follows the look, pulls to refresh (the list's top overshoot, or F5
// while it is the page on top) and says brief outcomes at the bottom of the window; the refreshed
// page frame and empty line; the classic app bar and card button; and how a page's step runs
// without holding the page.
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/data/spotter/spotter_photo_cache.h"
#include "app/data/spotter/spotter_session.h"
#include "app/refresh/controls.h"
#include "app/theme/text.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

namespace hv {

// Photos of conversations and profile pictures: at most 10 MB from the photo host, decoded to at
// most 640 px a side.
inline constexpr SpotterPhotoCaps kSpotterPagePhotoCaps{.maxBytes = 10'000'000, .maxSide = 640, .maxSourceSide = 8192};
// The photo cache of the spotter pages above `w`: the one in a SpotterPagePhotos scope, else one
// for the photo host configured now, made on first use.
SpotterPhotos& spotterPhotosOf(Gtk::Widget& w);
struct SpotterPagePhotos {
  std::shared_ptr<SpotterPhotos> photos;
};

// Runs a page's step on its own; a failure is logged under `what` and goes no further.
template <class Fn>
void spotterStart(Fn fn, const char* what) {
  [](Fn f) -> tk::Task<void> {
    auto task = f();
    co_await std::move(task);
  }(std::move(fn)).detach(what);
}

// A brief outcome at the bottom of the window in the look of `context`; nothing without a
// message area.
void spotterSay(Gtk::Widget& context, const std::string& message);

class SpotterPage : public Gtk::Box {
 public:
  SpotterPage(HvSpotterSession* given, std::string key);
  ~SpotterPage() override;

  HvSpotterSession* service() const { return service_; }

 protected:
  // Called once the page hangs somewhere (the service is then settled) and on every change of
  // the look.
  virtual void attached(bool first) = 0;
  // The pull-to-refresh action; nothing by default.
  virtual void pulled() {}
  void show(Gtk::Widget* content);
  // A list that runs pulled() when dragged or scrolled past its top.
  Gtk::ScrolledWindow* pullList(Gtk::Widget* content);
  void say(const std::string& message) { spotterSay(*this, message); }
  bool classic() const;
  tk::TimePoint now() const;
  std::shared_ptr<bool> alive() const { return alive_; }

 private:
  void onAttach();
  void watchKeys();
  HvSpotterSession* given_;
  HvSpotterSession* service_ = nullptr;
  bool settled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription themeSub_;
  sigc::connection keys_;
};

struct SpotterRefreshPageArgs {
  std::string title;
  std::string eyebrow;
  Gtk::Widget* trailing = nullptr;
  Gtk::Widget* body = nullptr;
  Gtk::Widget* floating = nullptr;
  Gtk::Widget* bottomBar = nullptr;
};
// The refreshed spotter page: header, body, bottom bar, centred at most 680 wide, on the surface.
Gtk::Widget* spotterRefreshPage(Gtk::Widget& context, const SpotterRefreshPageArgs& a);
tk::Text* spotterEmptyLine(const RefreshPalette& p, const std::string& text, const std::string& key = {});

// The classic page: an app bar with a back button and the title over the content.
Gtk::Widget* classicSpotterPage(Gtk::Widget& context, const std::string& title, Gtk::Widget* content,
                                Gtk::Widget* trailing = nullptr);
// The classic outlined card button; without an action it is disabled.
tk::Surface* spotterCardButton(const std::string& label, unsigned icon, bool destructive, std::function<void()> onTap,
                               const std::string& key);
// The classic text button (the theme's text button style); without an action it is disabled.
tk::Surface* spotterTextButton(const std::string& label, std::function<void()> onTap, const std::string& key);
tk::Text* spotterText(const std::string& s, tk::TextStyle style, const std::string& key = {}, int maxLines = 0);
// The classic thread's body style, and its muted form.
tk::TextStyle threadBodyStyle(bool muted = false);

}  // namespace hv
