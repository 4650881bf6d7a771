#pragma once
// Layers above a screen: modal bottom sheets and dialogs over a scrim, one snack bar at a time
// with an optional action, and one toast at a time. Also the sheet container (shows the top
// `height` of its child, animates the height and follows a drag) and the navigator, whose pages
// hand back a result when popped.
#include <any>
#include <functional>
#include <vector>

#include "toolkit/kit/gestures.h"
#include "toolkit/kit/stack.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace tk {

using ResultFn = std::function<void(std::any result)>;  // empty any = dismissed

// Lays the child out at its full natural height anchored to the top and shows only `height`.
class Sheet : public Gtk::EventBox {
 public:
  explicit Sheet(Gtk::Widget& child);
  double height() const { return height_; }
  double childHeight() const;
  void setHeight(double h);
  void animateTo(double h, int ms = 250, std::function<void()> done = nullptr);
  // Called when a drag down or a flick asks the sheet to go away.
  void setOnDismissDrag(std::function<void()> fn) { onDismiss_ = std::move(fn); }

 protected:
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void on_size_allocate(Gtk::Allocation& a) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* e) override;
  bool on_motion_notify_event(GdkEventMotion* e) override;
  bool on_button_release_event(GdkEventButton* e) override;

 private:
  double height_ = -1;  // -1 = the child's natural height
  double target_ = -1;
  Tween tween_;
  DragFollow drag_;
  std::function<void()> onDismiss_;
};

struct ModalStyle {
  Color scrim{0x8C000000};
  bool dismissOnScrim = true;
  double maxWidth = 640;  // sheets: centred and no wider; dialogs use their content's width
};

class OverlayHost : public PositionedStack {
 public:
  explicit OverlayHost(Clock& clock = Clock::system());
  // The content fills the base layer (the screen).
  void setContent(Gtk::Widget& content);

  // Returns an id for close(). The result callback runs once, after the layer is gone.
  int showSheet(Gtk::Widget* content, ModalStyle style, ResultFn onResult = nullptr);
  int showDialog(Gtk::Widget* content, ModalStyle style, ResultFn onResult = nullptr);
  void close(int id, std::any result = {});
  // Closes the modal layer on top (as its scrim would). False when none is open.
  bool closeTopmost();
  // Closes the modal layer that holds `inside`.
  bool closeContaining(Gtk::Widget& inside, std::any result = {});
  std::size_t modalCount() const { return modals_.size(); }
  // The id of the modal layer on top, 0 when none is open.
  int topmostId() const { return modals_.empty() ? 0 : modals_.back().id; }

  // One snack bar at a time: a new one replaces the shown one. Hidden after `ms`; kUntilActedOn
  // keeps it until its action or close hides it (or another replaces it).
  static constexpr int kUntilActedOn = 0;
  void showSnackBar(Gtk::Widget* bar, int ms = 4000, double bottom = 16);
  void hideSnackBar();
  Gtk::Widget* snackBar() const { return snack_; }
  // One toast at a time, centred near the bottom; a new one replaces it and restarts the time.
  void showToast(Gtk::Widget* toast, int ms = 2200, double bottom = 96);
  Gtk::Widget* toast() const { return toast_; }

  static OverlayHost* of(Gtk::Widget& w);

 private:
  struct Modal {
    int id;
    Surface* scrim;
    Gtk::Widget* layer;  // the sheet or the dialog holder
    Gtk::Widget* content;
    ResultFn onResult;
  };
  Clock& clock_;
  Gtk::Widget* content_ = nullptr;
  std::vector<Modal> modals_;
  int nextId_ = 1;
  Gtk::Widget* snack_ = nullptr;
  Gtk::Widget* toast_ = nullptr;
  Timer snackTimer_, toastTimer_;
};

// Pages stacked over each other; only the top one is shown. Popping hands its result to the
// pusher.
class Navigator : public PositionedStack {
 public:
  explicit Navigator(Gtk::Widget* root);
  void push(Gtk::Widget* page, ResultFn onResult = nullptr);
  // A new first page in place of the old one, which is let go; the pages above it stay.
  void setRoot(Gtk::Widget* root);
  // False on the first page (nothing to pop).
  bool pop(std::any result = {});
  // The top page in place of the old top one, which completes without a result (after the new
  // one is shown, so its pusher may push again); back from the new page returns to the page under
  // it. On the first page it is setRoot.
  void replace(Gtk::Widget* page, ResultFn onResult = nullptr);
  // Back to the nearest page under the top one that `found` picks, popping every page above it
  // (each completes without a result); false, with nothing popped, when none is found.
  bool popTo(const std::function<bool(Gtk::Widget&)>& found);
  bool canPop() const { return pages_.size() > 1; }
  std::size_t depth() const { return pages_.size(); }
  Gtk::Widget* top() const { return pages_.empty() ? nullptr : pages_.back().page; }
  // Told after every push and pop.
  Notifier& changes() { return changes_; }
  // The nearest navigator above the widget.
  static Navigator* of(Gtk::Widget& w);

 private:
  struct Page {
    Gtk::Widget* page;
    ResultFn onResult;
  };
  std::vector<Page> pages_;
  Notifier changes_;
};

}  // namespace tk
