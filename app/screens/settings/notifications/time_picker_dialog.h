#pragma once
// Choosing a time of day in a dialog: hour and minute, on the 24-hour clock or on the 12-hour
// clock with a morning and afternoon choice. Cancel (or a tap outside) gives none.
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/widget.h>

#include "app/models/local_time.h"

namespace hv {

// The hour shown for a time on the 12-hour clock (12, 1 … 11) and back.
int twelveHourOf(int hour24);
int hour24Of(int twelveHour, bool afternoon);

// Opens over the overlay host holding `context`; false without one. `done` runs once.
bool showTimePicker(Gtk::Widget& context, const std::string& heading, HvTimeOfDay initial, bool clock24,
                    std::function<void(std::optional<HvTimeOfDay>)> done);

}  // namespace hv
