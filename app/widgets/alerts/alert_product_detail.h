#pragma once
// The classic alert detail's view of the product itself: its facts, the hazard, source and impact
// lines, a titled section, the collapsible raw text and the "Show on map" button.
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

#include "app/models/alerts/alert.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/widgets.h"

namespace hv {

// The facts in one column, or in runs of `columns` facts each (W − 60) / columns wide, 14 apart,
// runs 11 apart, where W is the window's width as it stands (`windowWidth` until the facts are in
// a window).
Gtk::Widget* productMeta(const HvAlert& alert, const std::optional<std::string>& watchedFor, tk::TimePoint now,
                         int columns, int windowWidth);
// Width of one fact when the facts flow in columns.
int productFactWidth(int windowWidth, int columns);
// Hazard, source and impact rows present in the product; none when it has none of them.
Gtk::Widget* hazardTriplet(const HvAlert& alert, int labelWidth);
Gtk::Widget* productSection(const std::string& title, const std::string& text);

// The raw product text behind a head that opens and closes it. The open flag belongs to the view:
// a new text (another alert in the same pane) keeps it, and a pane made again for another alert
// starts as the one before was left.
class RawProductText : public Gtk::Box {
 public:
  explicit RawProductText(const std::string& raw, bool open = false);
  void setText(const std::string& raw);
  bool open() const { return open_; }
  void setOpen(bool open);
  // The shown text: runs of line breaks made one.
  static std::string shown(const std::string& raw);

 private:
  void rebuild();
  void describeHead();
  std::string raw_;
  bool open_ = false;
  double turn_ = 0;
  tk::Tween tween_;
  tk::Surface* head_ = nullptr;
  tk::Painted* chevron_ = nullptr;
  Gtk::Widget* box_ = nullptr;
  Gtk::Label* text_ = nullptr;
};

tk::Surface* showOnMapButton(std::function<void()> onPressed, bool fullWidth);

}  // namespace hv
