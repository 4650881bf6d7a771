#pragma once
// A screen's frame: the body, and a navigation drawer that slides over it from the start or the
// end side with a scrim behind it. Tapping the scrim closes the drawer.
#include <functional>
#include <optional>

#include "app/widgets/shell_context.h"
#include "toolkit/kit/stack.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/handles.h"

namespace hv {

// The shell and every destination switch between their wide and narrow forms at one window size
// (a NaN is narrow).
inline constexpr int kWideWindowWidth = 900, kWideWindowHeight = 600;
inline bool isWideWindow(double width, double height) {
  return width >= kWideWindowWidth && height >= kWideWindowHeight;
}

// The area the screens are given, the one measure from which the shell and every screen choose
// wide or narrow: the shell's own allocation, rail included (the rail is what a wide window shows
// beside a screen, so a 900 × 600 area gives the wide layout next to the rail, never the narrow
// one). Outside a shell, the frame's; outside both, the content of the window, never its title
// bar or the shadow around it. None before it is laid out.
std::optional<tk::Size> screenArea(const Gtk::Widget& w);
// Whether a screen lays itself out wide: by its screen area, else by the size it was given.
bool screenIsWide(const Gtk::Widget& screen, int width, int height);

// A destination screen that takes whatever space it is given (its layout follows the size, never
// the reverse) and is laid out again, on the next turn, when it turns wide or narrow.
class HvSizedScreen : public Gtk::Box {
 public:
  bool wide() const { return wide_; }

 protected:
  HvSizedScreen() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}
  // Makes the layout anew for wide_.
  virtual void relayout() = 0;
  // relayout() on the next turn, replacing one already due.
  void relayoutSoon();
  bool relayoutDue() const { return bool(pendingLayout_); }
  void on_size_allocate(Gtk::Allocation& a) override;
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;

  bool wide_ = false;
  bool laidOut_ = false;

 private:
  tk::SourcePtr pendingLayout_;
};

class HvScreenFrame : public tk::PositionedStack {
 public:
  using DrawerBuilder = std::function<Gtk::Widget*(std::function<void()> close)>;
  explicit HvScreenFrame(Gtk::Widget& body);
  // A screen passes the same drawer to both; exactly one side carries it (see drawerAtEnd).
  void setStartDrawer(DrawerBuilder b) { start_ = std::move(b); }
  void setEndDrawer(DrawerBuilder b) { end_ = std::move(b); }
  bool hasEndDrawer() const { return bool(end_); }
  void openDrawer(bool endSide);
  void closeDrawer();
  bool drawerOpen() const { return drawer_ != nullptr; }

 private:
  DrawerBuilder start_, end_;
  tk::Surface* scrim_ = nullptr;
  Gtk::Widget* drawer_ = nullptr;
};

// The drawer for the start side unless the map menu puts it at the end, and the other way round.
HvScreenFrame::DrawerBuilder startDrawer(const Gtk::Widget& ctx, HvScreenFrame::DrawerBuilder drawer);
HvScreenFrame::DrawerBuilder endDrawer(const Gtk::Widget& ctx, HvScreenFrame::DrawerBuilder drawer);
// Opens the end-side drawer when the frame has one, else the start-side one; no frame, nothing.
void openShellDrawer(HvScreenFrame* frame);

}  // namespace hv
