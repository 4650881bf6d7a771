#pragma once
// What the profile editor's files share: trimming what was typed, and the note styles, spacing and
// switch rows of the classic form.
#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "app/theme/text.h"

namespace hv::profile_form_detail {

std::string trimmed(const std::string& s);

tk::TextStyle note();
tk::TextStyle noteIn(tk::Color c);

Gtk::Widget* gap(Gtk::Widget* w, int top);

// A switch row: label, note and the classic switch; inert when locked.
Gtk::Widget* switchRow(const std::string& label, const std::string& text, bool value, bool enabled,
                       std::function<void(bool)> onChanged, const std::string& key);

}  // namespace hv::profile_form_detail
