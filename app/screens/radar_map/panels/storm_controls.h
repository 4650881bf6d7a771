#pragma once
// The body of the storm layer's pane: how far ahead the cells' projected paths reach, and a
// legend of what the storm layer draws. It keeps no state: the selected lead is the feed's.
#include <gtkmm/widget.h>

#include <array>
#include <functional>

#include "toolkit/kit/widgets.h"

namespace hv {

class StormFeed;

inline constexpr std::array<int, 5> kStormLeads{10, 20, 30, 45, 60};

// `onLead` gets the minutes of a tapped chip, the selected one included (the console ignores an
// unchanged lead). Rebuilt whenever the feed notifies. Keys: "storm-lead/<minutes>", "storm-bar".
Gtk::Widget* StormControls(StormFeed& feed, std::function<void(int)> onLead, tk::Insets outer = {});

}  // namespace hv
