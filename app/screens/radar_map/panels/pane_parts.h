#pragma once
// The small pieces the map's layer panes share: a view that rebuilds from the console, texts,
// wrapping rows, the chip of either look and paragraphs with emphasised words. Every text given
// here is set as plain text.
#include <functional>
#include <string>
#include <vector>

#include "app/models/storms/colour.h"
#include "app/widgets/map/pane_ink.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/kit/wrap.h"

namespace hv {

class RadarConsole;

// Rebuilds its content whenever the console notifies, for as long as it lives. With a stamp, a
// notice that leaves the stamp as it was (a hover, a camera move) rebuilds nothing.
class PaneView : public tk::Rebuild {
 public:
  PaneView(RadarConsole& console, BuildFn build, std::function<std::string()> stamp = nullptr);

 private:
  std::function<std::string()> stamp_;
  std::string last_;
  tk::Subscription sub_;
};

// A product colour as the kit paints it.
Color colourOfRgba(const HvRgba& c);

tk::Text* paneText(const std::string& text, tk::TextStyle style, tk::TextOptions options = {});
// Wrapped text of at most `lines` lines, cut with an ellipsis.
tk::Text* paneNote(const std::string& text, tk::TextStyle style, int lines = 0);
tk::Wrap* paneWrap(int spacing, int runSpacing, const std::vector<Gtk::Widget*>& children);

// A chip of the pane's look: the refreshed filter chip, or the classic pill (accent border, tint
// and label when selected). Announced as a button with its selected state; the tooltip, when
// given, is also its spoken label.
tk::Surface* paneChip(const PaneInk& ink, const std::string& label, bool selected, std::function<void()> onTap,
                      const std::string& tooltip = {}, const std::string& key = {});

// A check box of three states. A change always goes to the opposite of on, mixed counting as off.
enum class TriState { off, on, mixed };
inline bool nextValue(TriState v) { return v != TriState::on; }
// `side` square: filled in the accent with a tick when on, a dash when mixed, an edge when off.
tk::Painted* paneCheckBox(const PaneInk& ink, TriState value, int side, bool enabled = true);

// The classic look's small square-cornered chip: monospace label, accent edge and `selectedFill`
// when selected. Callers size it and give it its semantics.
tk::Surface* paneBoxChip(const PaneInk& ink, const std::string& label, bool selected, Color selectedFill,
                         std::function<void()> onTap);

// A paragraph of runs, some emphasised (semibold in `emphasis`'s colour), wrapped to its width.
struct PaneRun {
  std::string text;
  bool emphasised = false;
};
Gtk::Widget* paneParagraph(std::vector<PaneRun> runs, tk::TextStyle style, tk::Color emphasis);

}  // namespace hv
