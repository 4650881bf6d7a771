#pragma once
// What became of a report just sent, in the refreshed look: live on the public map, filed but not
// public yet, or waiting in the outbox; what happens next, and the one useful next place. The
// report screen shows it in its own place after a filed or queued report, never after a refusal.
#include <gtkmm/box.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/data/spotter/spotter_session.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class ReportSentState { waiting, notPublicYet, live };

struct ReportSentTexts {
  ReportSentState state = ReportSentState::live;
  std::string title, body;
  std::array<std::string, 3> next;
  std::optional<std::string> photoNote;
  // The card about words cut from the notes, when the public copy lost some.
  std::optional<std::string> filteredNotes;
};
ReportSentTexts reportSentTexts(const HvFileOutcome& outcome, const std::optional<std::string>& typeLabel);

struct ReportSentActions {
  std::function<void()> myReports;  // none: My reports is not offered to this user
  std::function<void()> outbox;
  std::function<void()> done;
};

class ReportSentScreen : public Gtk::Box {
 public:
  ReportSentScreen(HvFileOutcome outcome, std::optional<std::string> typeLabel, ReportSentActions actions);
  ~ReportSentScreen() override;

 private:
  void build();
  HvFileOutcome outcome_;
  std::optional<std::string> typeLabel_;
  ReportSentActions actions_;
  bool announced_ = false;
  tk::Subscription themeSub_;
};

}  // namespace hv
