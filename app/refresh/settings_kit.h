#pragma once
// The kit every settings-like page of the refreshed look is made of. It keeps no state: values
// come from the page that builds it and changes go back through the page's callbacks.
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"

namespace hv {

struct SettingsPageArgs {
  std::string title;
  std::string eyebrow;
  Gtk::Widget* leading = nullptr;
  bool showBack = true;
  bool canPop = false;
  Gtk::Widget* trailing = nullptr;
  std::vector<Gtk::Widget*> sections;
  double maxWidth = 640;
  // Pages built with the same key share one remembered scroll position.
  std::string scrollKey;
};
// The header and a width-limited scrolling column, centred, on `surface`.
Gtk::Widget* settingsPageBody(const RefreshPalette& p, const SettingsPageArgs& a);

Gtk::Widget* settingsSectionLabel(const RefreshPalette& p, const std::string& text, double top);

// 28 × 28 glyph box without a fill; a disc of `size` with one.
Gtk::Widget* settingsIconDisc(const RefreshPalette& p, unsigned icon, std::optional<Color> fill = {},
                              std::optional<Color> ink = {}, double size = 40);
// Filled: the alert colour with a white glyph. Not filled: 18 % of the colour over white with the
// colour deepened (lightness × 0.7).
Gtk::Widget* settingsAlertDisc(const RefreshPalette& p, Color color, bool filled, double size = 40,
                               unsigned icon = glyph::warning);

struct SettingsNavRowArgs {
  std::string title;
  std::optional<unsigned> icon;
  Gtk::Widget* disc = nullptr;
  std::string subtitle;
  std::string value;
  Callback onTap;
  bool chevron = true;
  Gtk::Widget* trailing = nullptr;
  std::string key;
};
tk::Surface* settingsNavRow(const RefreshPalette& p, const SettingsNavRowArgs& a);

struct SettingsToggleRowArgs {
  std::string title;
  bool value = false;
  std::function<void(bool)> onChanged;
  bool locked = false;
  std::optional<unsigned> icon;
  std::string subtitle;
  std::string semanticLabel;
  std::string key;
};
tk::Surface* settingsToggleRow(const RefreshPalette& p, const SettingsToggleRowArgs& a);

// A label, an optional note and a chip group (dimmed without a change callback).
Gtk::Widget* settingsChoiceFrame(const RefreshPalette& p, const std::string& label, const std::string& note,
                                 Gtk::Widget* chips, bool enabled);
template <class T>
Gtk::Widget* settingsChoiceField(const RefreshPalette& p, const std::string& label, const std::string& note,
                                 const std::vector<ChipOption<T>>& options, const T& selected,
                                 std::function<void(const T&)> onChanged) {
  Gtk::Widget* chips = refreshChipGroup(p, options, selected, onChanged, true);
  return settingsChoiceFrame(p, label, note, chips, bool(onChanged));
}

tk::Surface* settingsBanner(const RefreshPalette& p, unsigned icon, const std::string& title, const std::string& body,
                            std::optional<Color> iconColor = {}, Gtk::Widget* action = nullptr);
tk::Surface* settingsHeroSwitch(const RefreshPalette& p, const std::string& title, const std::string& body, bool value,
                                std::function<void(bool)> onChanged, const std::string& status = "",
                                const std::string& key = "");
Gtk::Widget* settingsCheckLine(const RefreshPalette& p, const std::string& text, unsigned icon);
Gtk::Widget* settingsValueLine(const RefreshPalette& p, const std::string& label, const std::string& value);
Gtk::Widget* settingsFigure(const RefreshPalette& p, const std::string& value, const std::string& caption);

}  // namespace hv
