#pragma once
// A report of the user's own and the conversation forecasters opened on it. In the classic look
// one page holds the report's lines and the whole conversation with a reply box under each
// question; in the refreshed look the report's page (SpotterReportDetailView) opens the
// conversation page (SpotterConversationScreen), which answers one question at a time from a
// bar at the bottom. Forecasters' photos show only from the photo host (see SpotterPhotos).
#include <gtkmm/box.h>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/screens/spotter/spotter_page_kit.h"

namespace hv {

// The picture attached to a reply, with what a live capture adds.
struct HvReplyPhoto {
  HvSpotterPhoto picture;
  std::optional<double> headingDeg;
  std::optional<HvHailMeasurement> measurement;
};

inline constexpr const char* kPhotoPending = "Photo attached. It shows once it has been checked.";

// What the reply box of one question holds between redraws of the conversation.
struct ReplyBoxState {
  std::string text;
  bool open = false, sending = false;
  std::optional<HvReplyPhoto> photo;
  std::optional<std::string> error;
};

class SpotterReportThreadScreen : public Gtk::Box {
 public:
  explicit SpotterReportThreadScreen(std::string ref, HvSpotterSession* session = nullptr);

 private:
  void choose();
  std::string ref_;
  HvSpotterSession* session_;
  std::optional<bool> classic_;
  tk::Subscription themeSub_;
};

class SpotterReportThreadClassic : public SpotterPage {
 public:
  explicit SpotterReportThreadClassic(std::string ref, HvSpotterSession* session = nullptr);
  bool loading() const { return loading_; }
  const ReplyBoxState* replyBox(std::int64_t questionId) const;

 private:
  void attached(bool first) override;
  void pulled() override { load(); }
  void load();
  void rebuild();
  Gtk::Widget* conversation(const HvThreadView& t);
  Gtk::Widget* tile(const HvThreadView& t, const HvThreadMessage& m);
  Gtk::Widget* replyBox(const HvThreadMessage& question);
  void send(std::int64_t questionId);
  void pick(std::int64_t questionId);
  void mute(const HvThreadMessage& m, bool mute);
  void flag(const HvThreadMessage& m);

  std::string ref_;
  bool loading_ = true;
  std::optional<HvSpotterResult<HvOwnReport>> report_;
  std::optional<HvSpotterResult<HvThreadView>> thread_;
  std::map<std::int64_t, ReplyBoxState> boxes_;
  tk::Subscription photosSub_;
};

class SpotterConversationScreen : public SpotterPage {
 public:
  SpotterConversationScreen(std::string ref, HvSpotterSession* session = nullptr,
                            std::optional<HvThreadView> thread = std::nullopt,
                            std::optional<std::string> eventType = std::nullopt,
                            std::optional<tk::TimePoint> occurredAt = std::nullopt);
  const std::optional<HvThreadView>& thread() const { return thread_; }
  std::optional<std::int64_t> currentQuestion() const;
  bool sending() const { return sending_; }

 private:
  void attached(bool first) override;
  void pulled() override { load(); }
  void load();
  void rebuild();
  Gtk::Widget* bubble(const HvThreadView& t, const HvThreadMessage& m, bool selectable, bool selected);
  Gtk::Widget* replyBar(const HvThreadMessage& question);
  void send();
  void pick();
  void options(const HvThreadMessage& m);

  std::string ref_;
  std::optional<HvThreadView> thread_;
  std::optional<std::string> eventType_;
  std::optional<tk::TimePoint> occurredAt_;
  bool loading_ = false;
  std::optional<std::string> loadMessage_;
  std::optional<std::int64_t> selected_;
  std::string text_;
  std::optional<HvReplyPhoto> photo_;
  bool sending_ = false;
  std::optional<std::string> error_;
  tk::Subscription photosSub_;
};

// The refreshed page of one own report: where it stands and why, a forecaster's question, the
// marks and remarks, what was reported, and the actions to file anew or retract it.
class SpotterReportDetailView : public SpotterPage {
 public:
  explicit SpotterReportDetailView(std::string ref, HvSpotterSession* session = nullptr);
  bool retracting() const { return retracting_; }

 private:
  void attached(bool first) override;
  void pulled() override { load(); }
  void load();
  void rebuild();
  Gtk::Widget* body();
  void retract();
  void newReport();
  void openConversation();

  std::string ref_;
  bool loading_ = true, retracting_ = false;
  std::optional<HvSpotterResult<HvOwnReport>> report_;
  std::optional<HvSpotterResult<HvThreadView>> thread_;
};

// The classic lines that describe one own report: what it is, its notes and the forecasters' feedback.
Gtk::Widget* ownReportLines(const HvOwnReport& report);

// The classic flag dialog; `done` gets the reason slug and the note as typed, or nothing.
void showFlagMessageDialog(Gtk::Widget& context, std::function<void(std::optional<std::pair<std::string, std::string>>)> done);

// The refreshed message options sheet. Each action gives an error sentence, or none on success.
using SpotterMuteAction = std::function<tk::Task<std::optional<std::string>>(bool mute)>;
using SpotterFlagAction =
    std::function<tk::Task<std::optional<std::string>>(std::string reason, std::optional<std::string> note)>;
tk::Task<void> showSpotterMessageOptions(Gtk::Widget& context, HvThreadMessage message, bool muted,
                                         SpotterFlagAction flag, SpotterMuteAction mute);

}  // namespace hv
