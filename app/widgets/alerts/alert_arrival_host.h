#pragma once
// Keeps one arrival dialog over the application while the arrival queue has a head: what
// arrived, for which place, until when, its headline, whether it has ended and how many wait
// behind it. Every text is set as plain text: alert texts come from outside.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <sigc++/connection.h>

#include "app/models/alerts/alert_arrival.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// The place label (when not empty) and "until " with the end on the clock setting, joined by
// " · ": the dialog's second line and the first line of a toast.
std::string whereAndUntil(const std::optional<std::string>& placeLabel, std::optional<tk::TimePoint> end);
std::string arrivalLine(const AlertArrival& arrival);
// "One more alert after this.", "3 more alerts after this.", or empty.
std::string waitingLine(int waiting);

class AlertArrivalDialog : public Gtk::Box {
 public:
  static constexpr const char* kKey = "alert-arrival-dialog";
  AlertArrivalDialog(AlertArrival arrival, ArrivalQueue& arrivals, std::function<void()> dismiss,
                     std::function<void()> view);
  const AlertArrival& arrival() const { return arrival_; }
  // Reads the ended note and the waiting count again.
  void refresh();
  // Tab within the dialog: the focus goes round its buttons, shown with their ring, and never
  // to what lies behind the dialog.
  void moveFocus(bool backward);

 private:
  AlertArrival arrival_;
  ArrivalQueue& arrivals_;
  tk::Text* ended_ = nullptr;
  tk::Text* waiting_ = nullptr;
  std::vector<Gtk::Widget*> buttons_;  // in Tab order
  tk::Subscription sub_;
};

class AlertArrivalHost {
 public:
  using OpenAction = std::function<void(const AlertArrival&)>;

  AlertArrivalHost(tk::OverlayHost& overlay, ArrivalQueue& arrivals, OpenAction open);
  // Stops listening; an open dialog stays.
  ~AlertArrivalHost();
  AlertArrivalHost(const AlertArrivalHost&) = delete;
  AlertArrivalHost& operator=(const AlertArrivalHost&) = delete;

  void setArrivals(ArrivalQueue& arrivals);
  AlertArrivalDialog* dialog() const { return dialog_; }

 private:
  // On a later loop turn, never waiting for a frame: a hidden window still gets its dialog.
  void scheduleSync();
  void sync();
  void forgetDialog();
  // The window's back action (Escape) and Tab reach the open dialog before the shell behind it.
  void takeBackAction();
  // The keyboard goes back to where it was before the first dialog took it: a search or a note
  // being typed goes on after Dismiss.
  void giveFocusBack();

  tk::OverlayHost& overlay_;
  ArrivalQueue* arrivals_;
  OpenAction open_;
  tk::Subscription sub_;
  bool pending_ = false;
  sigc::connection backConn_;
  int dialogId_ = 0;
  AlertArrivalDialog* dialog_ = nullptr;
  std::optional<std::string> shownKey_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Weak: what had the keyboard may go while a dialog is open.
  GWeakRef focusBefore_;
  bool holdsFocus_ = false;
};

}  // namespace hv
