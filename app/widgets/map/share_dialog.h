#pragma once
// Sharing a warning with family. The desktop has no share sheet to hand text to, so a dialog
// shows the text and its subject, copies them or hands them to the e-mail program. Everything in it is plain text: events,
// place names and protective actions come from outside.
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/widget.h>

namespace hv {

struct ShareRequest {
  std::string text;
  std::string subject;
};

// "<event> at <place>[ until <until>]. <protective action>[ <link>]", subject "<event> at <place>".
ShareRequest warningShare(const std::string& event, const std::string& placeName,
                          const std::optional<std::string>& untilText, const std::string& protectiveAction,
                          const std::optional<std::string>& link);

// Opens the dialog over the nearest overlay host of `anchor`; `done` runs once it closes.
// False when there is no host to show it in.
bool showShareDialog(Gtk::Widget& anchor, const ShareRequest& share, std::function<void()> done = nullptr);

}  // namespace hv
