#pragma once
// The notice dialog frame the spotter notices and the consent question share: icon beside the
// title and the body under them (the two scroll when the window is too short), a divider and the
// actions right-aligned, always on screen.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/kit/color.h"
#include "toolkit/kit/widgets.h"

namespace hv {

struct SpotterNoticeAction {
  std::string label;
  std::string key;  // identity key of the button
  std::function<void()> onTap;
  bool primary = false;
  // Drawn as a plain text action in this ink (the notices' muted, closing and destructive
  // actions) instead of a button.
  std::optional<tk::Color> ink;
};

// A notice's body column, scrolling once it is taller than 420 px.
Gtk::Widget* scrollingNoticeBody(Gtk::Widget& body);

// A dialog action: filled when primary, text-only otherwise.
tk::Surface* noticeButton(const std::string& label, const std::string& key, bool primary);
// A notice's text action in `ink`.
tk::Surface* noticeTextAction(const std::string& label, const std::string& key, tk::Color ink);

// 420 px wide where the window has room, else the window less 24 px each side.
class SpotterNoticeDialog : public tk::Surface {
 public:
  SpotterNoticeDialog(unsigned icon, tk::Color iconColor, const std::string& title, std::vector<Gtk::Widget*> body,
                      std::vector<SpotterNoticeAction> actions);

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override;
};

}  // namespace hv
