#pragma once
// The refreshed look's controls. Each is a function of the palette and its arguments that
// returns a new managed widget; none keeps state of its own. A control without its callback is
// disabled: drawn at opacity 0.38, deaf to taps and reported disabled.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

using Callback = std::function<void()>;

// Text in the refreshed look's sans family ("IBM Plex Sans", "Roboto", "sans-serif").
tk::TextStyle refreshSans(double size, int weight, double lineHeight, Color color, double spacing = 0);
tk::TextStyle refreshSerif(double size, int weight, double lineHeight, Color color);

enum class RefreshButtonVariant { primary, secondary, outline, text, onPrimary, onPrimaryTonal };
enum class RefreshButtonSize { large, regular, medium, small };
struct RefreshButtonMetrics {
  double minSize, padding, labelSize;
};
RefreshButtonMetrics metricsOf(RefreshButtonSize s);
RefreshButtonSize defaultSizeOf(RefreshButtonVariant v);

struct RefreshButtonArgs {
  std::string label;
  Callback onPressed;
  RefreshButtonVariant variant = RefreshButtonVariant::primary;
  std::optional<RefreshButtonSize> size;
  std::optional<unsigned> icon;  // icon-font code point
  bool expand = false;
  bool raised = false;
  std::string semanticsLabel;
  std::string key;
};
tk::Surface* refreshButton(const RefreshPalette& p, const RefreshButtonArgs& a);

struct RefreshIconButtonArgs {
  unsigned icon = 0;               // icon-font code point, or
  Gtk::Widget* glyph = nullptr;    // a ready glyph view
  std::string tooltip;
  Callback onPressed;
  double diameter = 48;
  double iconSize = 22;
  bool filled = false;
  std::string key;
};
tk::Surface* refreshIconButton(const RefreshPalette& p, const RefreshIconButtonArgs& a);
// The standard back button: U+E138, "Back"; pops the nearest navigator when no callback is given.
// `label` names it for the tooltip and assistive technology ("Back to settings").
tk::Surface* refreshBackButton(const RefreshPalette& p, Callback onPressed = nullptr, const std::string& label = "Back");

tk::Surface* refreshFilterChip(const RefreshPalette& p, const std::string& label, bool selected,
                               Callback onTap, std::optional<unsigned> icon = std::nullopt,
                               bool large = false);
// An unselected filter chip whose tap opens something from the chip itself (a dialog or a sheet
// placed by it): `open` is handed the chip.
tk::Surface* refreshOpeningChip(const RefreshPalette& p, const std::string& label,
                                std::function<void(Gtk::Widget& chip)> open,
                                std::optional<unsigned> icon = std::nullopt);

template <class T>
struct ChipOption {
  T value;
  std::string label;
};
// Chips wrap onto as many lines as needed, 8 apart both ways.
template <class T>
Gtk::Widget* refreshChipGroup(const RefreshPalette& p, const std::vector<ChipOption<T>>& options,
                              const T& selected, std::function<void(const T&)> onChanged,
                              bool large = false);

enum class RefreshStatusTone { filled, tonal, outlined };
tk::Surface* refreshStatusChip(const RefreshPalette& p, const std::string& label, RefreshStatusTone tone,
                               std::optional<unsigned> icon = std::nullopt);

enum class RefreshCardTone { container, primary, outlined, emphasis };
Color inkOf(const RefreshPalette& p, RefreshCardTone tone);
struct RefreshCardArgs {
  Gtk::Widget* child = nullptr;
  RefreshCardTone tone = RefreshCardTone::outlined;
  double radius = 28;
  tk::Insets padding = tk::Insets::all(20);
  Callback onTap;
  std::string semanticsLabel;
};
tk::Surface* refreshCard(const RefreshPalette& p, const RefreshCardArgs& a);
tk::Surface* refreshStatTile(const RefreshPalette& p, const std::string& value, const std::string& label);

// Headings, notes and lists.
tk::Text* refreshEyebrow(const RefreshPalette& p, const std::string& text, std::optional<Color> color = {},
                         tk::TextOptions options = {});
Gtk::Widget* refreshSectionHeading(const RefreshPalette& p, const std::string& text, double spaceBelow = 0);
tk::Text* refreshNote(const RefreshPalette& p, const std::string& text);
struct RefreshHeaderArgs {
  std::string title;
  std::string eyebrow;
  Gtk::Widget* leading = nullptr;
  bool showBack = false;
  bool canPop = false;  // whether the page's navigator can pop (shows the back button)
  Gtk::Widget* trailing = nullptr;
  double minTop = 52;
  double topInset = 0;
};
Gtk::Widget* refreshHeader(const RefreshPalette& p, const RefreshHeaderArgs& a);

struct RefreshListRowArgs {
  std::string title;
  std::string meta;
  std::string subtitle;
  Gtk::Widget* leading = nullptr;
  Gtk::Widget* trailing = nullptr;
  Callback onTap;
  // The title and the subtitle each kept to one line, cut with an ellipsis.
  bool oneLine = false;
};
tk::Surface* refreshListRow(const RefreshPalette& p, const RefreshListRowArgs& a, bool inGroup = false);
// Rows one under another with 2 px gaps, the group clipped to radius 24.
Gtk::Widget* refreshListGroup(const RefreshPalette& p, const std::vector<RefreshListRowArgs>& rows);

struct RefreshActionRowArgs {
  std::string title;
  std::string subtitle;
  unsigned icon = 0;
  Callback onTap;
  bool prominent = false;
  Gtk::Widget* trailing = nullptr;
  double iconSize = 22;
};
tk::Surface* refreshActionRow(const RefreshPalette& p, const RefreshActionRowArgs& a);
tk::Painted* refreshStepProgress(const RefreshPalette& p, int step, int count);

// Switches.
// The bare track. A value set in place slides the knob and blends the fill over 150 ms
// (ease-out). Screens usually rebuild with the new value instead: a track built under the same
// `key` while its predecessor is still around (or just gone) starts where that one stood, so
// the change animates across the rebuild too.
class RefreshSwitchTrack : public tk::Painted {
 public:
  RefreshSwitchTrack(const RefreshPalette& p, bool value, std::string key = {});
  ~RefreshSwitchTrack() override;
  bool value() const { return value_; }
  void setValue(bool value);
  // 0 = off, 1 = on; in between while moving.
  double position() const { return position_; }

 private:
  void slideTo(bool value, double from);
  RefreshPalette palette_;
  bool value_;
  double position_;
  std::string key_;
  tk::Tween tween_;
};
RefreshSwitchTrack* refreshSwitchTrack(const RefreshPalette& p, bool value, const std::string& key = {});
tk::Surface* refreshSwitch(const RefreshPalette& p, bool value, std::function<void(bool)> onChanged,
                           const std::string& label, const std::string& key = {});
tk::Surface* refreshSwitchRow(const RefreshPalette& p, const std::string& title, const std::string& subtitle,
                              bool value, std::function<void(bool)> onChanged, const std::string& key = {});

// Sheets.
tk::Painted* refreshGrabHandle(const RefreshPalette& p);
Gtk::Widget* refreshSheet(const RefreshPalette& p, const std::string& title, const std::vector<Gtk::Widget*>& children,
                          const std::string& eyebrow = "", double spacing = 16);

}  // namespace hv

#include "app/refresh/controls_impl.h"
