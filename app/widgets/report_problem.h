#pragma once
// The "Report a problem" form: a message (required, at most 4096 characters) and an optional
// e-mail address, sent as a written report. It is a full-screen page of its own, in the look of
// the screen that opens it, closed by its close button or the back gesture.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

using FeedbackSender = std::function<bool(const std::string& message, const std::string& email)>;

class ReportProblemScreen : public Gtk::Box {
 public:
  // `send` is the error-reporting client's feedback when empty.
  explicit ReportProblemScreen(FeedbackSender send = {});
  ~ReportProblemScreen() override;

  bool sent() const { return sent_; }
  // Why the last try did not send, or none.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  Gtk::Widget* build(tk::Rebuild& context);
  void submit();
  void close();

  FeedbackSender send_;
  // The fields live as long as the page, so what was typed survives a change of look.
  Gtk::TextView message_;
  tk::Text hint_;
  Gtk::Overlay messageStack_;
  Gtk::Entry email_;
  bool sent_ = false;
  std::optional<std::string> problem_;
  tk::Notifier state_;
};

// Pushes the form onto the navigator above `from` as a full-screen page; false without one.
bool openReportProblem(Gtk::Widget& from, FeedbackSender send = {});

}  // namespace hv
