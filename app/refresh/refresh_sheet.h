#pragma once
// Showing a refreshed sheet modally and waiting for the value it is closed with.
//
//   std::optional<Units> u = co_await showRefreshSheet<Units>(*this, [](Gtk::Widget& ctx) {
//     return refreshSheet(RefreshTheme::of(ctx), "Units", {...});  // a choice calls
//   });                                                             // closeRefreshSheet(w, units)
//
// The sheet lives in the overlay layer, away from the screen that opened it, so it carries that
// screen's palette and classic flag with it.
#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/widget.h>

#include "toolkit/runtime/task.h"

namespace tk {
class OverlayHost;
}
namespace Gtk {
class ScrolledWindow;
}

namespace hv {

using SheetBuilder = std::function<Gtk::Widget*(Gtk::Widget& context)>;

// Keeps a sheet's scroller no taller than the overlay it is shown on, less `reserve` (what the
// sheet shows above the scroller), now and whenever the window is resized.
void followHostHeight(tk::OverlayHost& host, Gtk::ScrolledWindow& scroller, int reserve);

// Closes the sheet that holds `inside` with a value. False when it is not in a sheet.
bool closeRefreshSheet(Gtk::Widget& inside, std::any value);

// Opens the sheet at once; awaiting it gives the value it was closed with (empty when dismissed
// by the scrim, a drag, the back action, or when there is nowhere to show it). The sheet stands
// above every other overlay for the back action (layer 40). A sheet that goes with its window
// while open never answers: its waiter resumes by throwing tk::Abandoned.
class RefreshSheetOpening {
 public:
  RefreshSheetOpening(Gtk::Widget& context, const SheetBuilder& builder);
  RefreshSheetOpening(const RefreshSheetOpening&) = delete;
  RefreshSheetOpening& operator=(const RefreshSheetOpening&) = delete;
  ~RefreshSheetOpening();

  bool await_ready() const { return state_->closed; }
  void await_suspend(std::coroutine_handle<> h) { state_->waiter = h; }
  std::any await_resume();

 private:
  struct State {
    bool closed = false;
    bool gone = false;  // went with its host, unanswered
    std::any result;
    std::coroutine_handle<> waiter;
    std::unique_ptr<class ShellBackGuard> back;  // the back action dismisses the sheet
  };
  std::shared_ptr<State> state_;
};

template <class T>
tk::Task<std::optional<T>> showRefreshSheet(Gtk::Widget& context, SheetBuilder builder) {
  RefreshSheetOpening opening(context, builder);
  std::any value = co_await opening;
  if (T* v = std::any_cast<T>(&value)) co_return std::move(*v);
  co_return std::nullopt;
}

}  // namespace hv
