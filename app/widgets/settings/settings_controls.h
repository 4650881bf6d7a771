#pragma once
// The classic look's settings kit: a switch, a segmented choice, an icon button with a selected
// state, and the group, card, well, note and heading the settings pages are laid out with. Every
// control draws what it is given and reports a tap; the page owns the value and rebuilds.
#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/theme/palette.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/widgets.h"

namespace hv {

using tk::Color;

// The kit's tints, from the palette at the moment of the call.
struct HvSettingsWash {
  static Color row() { return HvColors::text().withOpacity(0.02); }
  static Color rowOff() { return HvColors::text().withOpacity(0.01); }
  static Color well() { return HvColors::well().withOpacity(0.5); }
  static Color wellDeep() { return HvColors::well().withOpacity(0.6); }
};

// A switched-off row is faintly washed; a switched-on row is clear.
inline Color hvRowFill(bool on) { return on ? tk::kTransparent : HvSettingsWash::rowOff(); }

struct HvToggleArgs {
  bool value = false;
  std::function<void(bool)> onChanged;  // none: the switch ignores taps (and is not dimmed)
  std::string label;
  double width = 34;
  double height = 20;
  std::string key;
};
tk::Surface* hvToggle(const HvToggleArgs& a);

// One choice of a segmented control, its value kept by the typed wrapper below.
struct HvSegmentFace {
  std::string label;
  std::optional<unsigned> icon;  // a glyph of the icon font
  std::optional<std::string> shortLabel;
  bool selected = false;
};

struct HvSegmentedLook {
  double height = 32;
  double fontSize = 14;
  double padX = 10;
  double iconSize = 13;
  double gap = 4;
  bool expand = false;
  // Buttons at their natural widths that do not fit on one line go on as few lines as they
  // need, as many on each as fit evenly (never shortened or scrolled).
  bool wrap = false;
  bool stacked = false;
  bool enabled = true;
  double textScale = 1.0;  // the surrounding view's text scaling
  std::string key;
};

// The row of buttons. It chooses full or short labels when it is laid out: full when they fit
// (or when expanded, or when no choice has a short label), else short, shrinking and clipping the
// buttons only when even the short labels do not fit. Labels are measured at most twice.
class HvSegmentedRow : public Gtk::Box {
 public:
  HvSegmentedRow(std::vector<HvSegmentFace> faces, HvSegmentedLook look, std::function<void(int)> onTap);

  bool usingShortLabels() const { return useShort_; }
  // How often labels were laid out to be measured (full and short count one each).
  int measurements() const { return measurements_; }
  double naturalWidth(bool shortLabels) const;

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  // A horizontal box asks its children width-for-height: the answer is the same.
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int, int& min, int& nat) const override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  // With `wrap`: how many buttons go on each line within `width`.
  std::vector<std::size_t> lines(double width) const;
  double linesHeight(std::size_t count) const;
  const std::string& labelOf(const HvSegmentFace& f) const;
  double buttonWidth(const HvSegmentFace& f, bool shortLabels) const;
  bool anyShort() const;
  bool unbounded() const;

  std::vector<HvSegmentFace> faces_;
  HvSegmentedLook look_;
  std::vector<tk::Surface*> buttons_;
  bool useShort_ = false;
  mutable std::optional<std::vector<double>> full_, short_;
  mutable int measurements_ = 0;
};

template <class T>
struct HvSegment {
  T value;
  std::string label;
  std::optional<unsigned> icon;
  std::optional<std::string> shortLabel;
};

template <class T>
HvSegmentedRow* hvSegmented(const std::vector<HvSegment<T>>& segments, const T& value,
                            std::function<void(const T&)> onChanged, HvSegmentedLook look = {}) {
  std::vector<HvSegmentFace> faces;
  std::vector<T> values;
  for (const auto& s : segments) {
    faces.push_back({s.label, s.icon, s.shortLabel, s.value == value});
    values.push_back(s.value);
  }
  std::function<void(int)> tap;
  if (look.enabled && onChanged) tap = [values, onChanged](int i) { onChanged(values[std::size_t(i)]); };
  return Gtk::make_managed<HvSegmentedRow>(std::move(faces), look, std::move(tap));
}

struct HvIconToggleArgs {
  unsigned icon = 0;
  std::string semanticLabel;
  bool selected = false;
  std::function<void()> onTap;  // none: the button does not react
  std::optional<Color> selectedColor, selectedBorder, selectedFill;
  double size = 27;
  double iconSize = 13;
  std::string label;
  std::string key;
};
tk::Surface* hvIconToggle(const HvIconToggleArgs& a);

Gtk::Widget* hvSettingsGroup(const std::vector<Gtk::Widget*>& children);
tk::Surface* hvSettingsCard(Gtk::Widget* child, tk::Insets padding, bool quiet = false,
                            std::optional<Color> borderColor = {});
tk::Surface* hvSettingsWell(Gtk::Widget* child, tk::Insets padding, bool deep = false);
Gtk::Widget* hvSettingsNote(const std::string& text, double maxWidth);
Gtk::Widget* hvSettingsHeading(const std::string& title, const std::string& detail, Color color, bool stacked);
// A whole settings screen: a 56-px bar on the surface with `leading` and `title`, over `body`
// scrolling down at most 640 wide, on the screen's ground.
Gtk::Widget* hvSettingsPage(Gtk::Widget* leading, Gtk::Widget* title, Gtk::Widget* body);

}  // namespace hv
