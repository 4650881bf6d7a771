#pragma once
// The frame every refreshed map card is drawn in, and its small building blocks: a grid of
// facts, a row of actions and a one-line note. Drawn in the current refreshed palette.
#include <gtkmm/container.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// "3.2 km", "12 mi": one decimal under 10, whole numbers from 10 up.
std::string mapDistance(bool metric, double km);

// A downward fling of the header faster than this (px/s) closes the sheet.
inline constexpr double kMapSheetCloseSpeed = 250;
inline bool mapSheetFlingCloses(double downwardSpeed) { return downwardSpeed > kMapSheetCloseSpeed; }

// Whether two or more actions share one row: enough width and text not enlarged past 1.3.
inline bool mapButtonsSideBySide(double width, double textScale) { return width >= 280 && textScale <= 1.3; }

struct MapSheetArgs {
  std::string eyebrow;
  std::string title;
  std::optional<std::string> subtitle;
  std::function<void()> onClose;
  std::string closeTooltip = "Close";
  std::vector<Gtk::Widget*> body;
  std::optional<double> width;
};
Gtk::Widget* mapSheet(const RefreshPalette& p, const MapSheetArgs& a);

// A label and value cell; with a tip, an information icon and the tip on tap for 8 s.
Gtk::Widget* mapFact(const RefreshPalette& p, const std::string& label, const std::string& value,
                     const std::optional<std::string>& tip = std::nullopt, tk::Clock& clock = tk::Clock::system());
using MapFacts = std::vector<std::pair<std::string, std::string>>;
// Facts two to a row, in order; each cell's tip is the map's entry for its label.
Gtk::Widget* mapFactGrid(const RefreshPalette& p, const MapFacts& facts,
                         const std::map<std::string, std::string>& tips = {},
                         tk::Clock& clock = tk::Clock::system());
Gtk::Widget* mapSheetNote(const RefreshPalette& p, const std::string& text);

// Actions side by side with equal widths when there is room (see mapButtonsSideBySide), else
// stacked full width; decided again at every width it is given.
class MapButtonRow : public Gtk::Container {
 public:
  explicit MapButtonRow(std::vector<Gtk::Widget*> buttons);
  ~MapButtonRow() override;
  // Fixes the text scale instead of reading the desktop's (tests).
  void setTextScale(std::optional<double> s) { scale_ = s, queue_resize(); }
  bool sideBySideAt(int width) const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override;
  void on_size_allocate(Gtk::Allocation& a) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* w) override;
  void on_remove(Gtk::Widget* w) override;
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }

 private:
  static constexpr int kGap = 8;
  int heightAt(int width) const;
  std::vector<Gtk::Widget*> children_;
  std::optional<double> scale_;
};

}  // namespace hv
