#pragma once
// The classic profile form's small pieces: section labels, plain and selectable texts, buttons,
// labelled text fields with help text and a counter, the brief message, and the avatar.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include <functional>
#include <optional>
#include <string>

#include "toolkit/kit/style.h"
#include "toolkit/kit/widgets.h"

namespace hv {

inline constexpr tk::Color kProfileErrorRed{0xFFF04A46};

// The title in upper case, in the classic section label style.
Gtk::Widget* profileSectionLabel(const std::string& title);
tk::Text* profileText(const std::string& text, tk::TextStyle style, const std::string& key = {});
// Plain text (never markup) that can be selected and copied.
Gtk::Label* profileSelectable(const std::string& text, tk::TextStyle style, const std::string& key = {});
// An outlined button, or accent-filled when `filled`; without an action it is disabled and dimmed.
// A glyph of the icon font, when given, goes before the label.
tk::Surface* profileButton(const std::string& label, bool filled, std::function<void()> onTap, const std::string& key,
                           unsigned icon = 0);
// The brief message at the bottom of the window, when there is an overlay host.
void profileSay(Gtk::Widget& from, const std::string& message);

// A form field: the editor (a one-line entry or a multi-line view) is kept by the form across
// rebuilds; the view around it is built anew each time.
struct ProfileFieldArgs {
  std::string label;
  std::string help;
  bool enabled = true;
  std::optional<int> maxLength;  // shows "<n>/<max>"; does not stop input
  std::string key;
};
Gtk::Widget* profileField(Gtk::Entry& entry, const ProfileFieldArgs& a);
Gtk::Widget* profileField(Gtk::TextView& view, const ProfileFieldArgs& a);
std::string textOf(const Gtk::TextView& view);
void setTextOf(Gtk::TextView& view, const std::string& text);

// The first two characters of the handle in upper case (one for a one-character handle), "?"
// without a handle.
std::string profileInitials(const std::optional<std::string>& handle);
// A circle in accent800 ringed in okBright with the initials; `photo` is drawn instead once
// loaded, when given (only addresses on the photo origin ever reach it).
Gtk::Widget* SpotterAvatar(const std::string& initials, const std::optional<std::string>& photo, int size);
// Draws the picture at `url` over the circle once the spotter pages' photo cache has it (see
// spotterPhotosOf: only from the photo host, no token, at most 10 MB, pixels capped). Callers
// pass only addresses that hvTrustedPhotoUrl accepted.
void profileAvatarPhoto(tk::Surface* circle, std::string url);

}  // namespace hv
