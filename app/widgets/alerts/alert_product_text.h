#pragma once
// The body sections of the full alert: the product text block by block, the small map of the
// warned area, the "What to do" card, the rows offering other alerts in force, and one fact of
// the facts card.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/models/warning_text/blocks.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class Basemap;
class StormPreviewKeeper;

// One column of the blocks in order, 16 apart; tables keep their lines in a fixed-width font and
// scroll sideways. `background` (the palette's surface when none) is what the text stands on:
// strong tag values take a warning ink that reads on it.
Gtk::Widget* alertsProductText(const RefreshPalette& p, const std::vector<CapBlock>& blocks,
                               std::optional<Color> main = std::nullopt, std::optional<Color> secondary = std::nullopt,
                               std::optional<Color> background = std::nullopt);

// The still map of the alert's rings (those of 3 points or more); none for an alert without rings.
// Through `keeper`, a rebuild for the same alert gets the same map back (its camera and tiles).
Gtk::Widget* alertsAreaMap(const RefreshPalette& p, const HvAlert& alert, std::shared_ptr<Basemap> basemap = nullptr,
                           StormPreviewKeeper* keeper = nullptr);

// The instruction card; a warning's stripe only while active.
Gtk::Widget* alertsWhatToDo(const RefreshPalette& p, const HvAlert& alert, const std::vector<CapBlock>& instruction,
                            bool active);

struct AlertsAlsoActiveRowArgs {
  HvAlert alert;
  tk::TimePoint now;
  std::function<void()> onTap;  // none: no arrow, not a button
  AlertClock clock = localAlertClock();
};
tk::Surface* alertsAlsoActiveRow(const RefreshPalette& p, const AlertsAlsoActiveRowArgs& a);

// Eyebrow label over a 15-px value, read as one unit.
Gtk::Widget* alertsCardFact(const RefreshPalette& p, const AlertFact& fact);

}  // namespace hv
