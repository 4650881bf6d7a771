#pragma once
// The account place's extra notifications inside the classic place card: colourful sunrises and
// sunsets, and the SPC convective outlooks. Each section asks the backend once per showing of the
// card (the answers are kept in PlaceRequests) and writes every change through the console.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/state/settings_console/settings_console.h"
#include "toolkit/kit/widgets.h"

namespace Gtk {
class Widget;
}

namespace hv {

struct PlaceRequests {
  template <class T>
  struct Answer {
    bool done = false;
    std::optional<T> value;
  };
  std::map<HvPlaceId, std::shared_ptr<Answer<HvSkyPreview>>> sky;
  std::map<HvPlaceId, std::shared_ptr<Answer<HvOutlookPlaceNow>>> outlook;
  std::function<void()> redraw;  // called when an answer arrives
};

// `requests` keeps the answers between redraws; without it the section asks at each building.
Gtk::Widget* placeSkySection(SettingsConsole& console, const SavedLocation& place, bool compact,
                             std::shared_ptr<PlaceRequests> requests);
Gtk::Widget* placeOutlookSection(SettingsConsole& console, const SavedLocation& place, bool compact,
                                 std::shared_ptr<PlaceRequests> requests);

// The inset box a place's segmented controls sit in.
tk::Surface* placePickerWell(Gtk::Widget* segmented);

// "Off" (0) and the standard percentages of a hazard, with a stored minimum outside them added in order.
std::vector<int> outlookThresholdChoices(std::string_view hazard, std::optional<int> stored);

}  // namespace hv
