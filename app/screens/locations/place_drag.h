#pragma once
// Reordering places by dragging one card onto another: a plain press and move starts it, the
// pointer carries a 520-px copy of the card at 90 %, the card left behind shows at 45 %.
#include <gtkmm/widget.h>

#include <cstdint>

#include "app/state/places/locations_console.h"
#include "toolkit/kit/widgets.h"

namespace hv {

inline constexpr int kDragCopyWidth = 520;

// Makes `card` both a drag source carrying the place's id and a drop target for other places.
// `onHover` is told when an acceptable drag starts or stops hovering over the card. The card
// must stay the same widget for as long as it shows this place (its content may change).
void makePlaceDraggable(tk::Surface& card, LocationsConsole& console, std::int64_t id,
                        std::function<void(bool hovered)> onHover);

}  // namespace hv
