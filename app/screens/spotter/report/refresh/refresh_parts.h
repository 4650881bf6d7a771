#pragma once
// The refreshed report wizard's small shared parts. Each is stateless: it shows what it is given
// and runs the actions it is given; none reads the wizard. Colours come from the palette passed in.
#include <gtkmm/grid.h>

#include <optional>
#include <string>
#include <vector>

#include "app/refresh/controls.h"

namespace hv {

// The refreshed look's alert red (borders of warning cards and tiles in error).
Color refreshAlertRed(const RefreshPalette& p);

// A radio mark: a ring in `color`, with a dot of half its size when selected.
class RefreshRadio : public tk::Painted {
 public:
  RefreshRadio(bool selected, Color color, double size = 20);
  bool selected() const { return selected_; }

 private:
  bool selected_;
};

struct RefreshChoiceTileArgs {
  std::string label;
  std::optional<std::string> second;  // a smaller line under the label
  bool selected = false;
  Callback onTap;
  bool radio = false;
  bool error = false;  // a red border, only while not selected
  double minHeight = 56;
  bool centred = false;
  std::string key;
};
// A tappable tile, filled with the primary colour when selected; always fully opaque.
class RefreshChoiceTile : public tk::Surface {
 public:
  RefreshChoiceTile(const RefreshPalette& p, const RefreshChoiceTileArgs& a);
  bool showsErrorBorder() const { return errorBorder_; }

 private:
  bool errorBorder_ = false;
};

// Children in rows of exactly `columns` equal cells, `gap` apart both ways; every cell of a row
// as tall as the row's tallest; a short last row is filled with empty cells.
class RefreshGrid : public Gtk::Grid {
 public:
  RefreshGrid(int columns, const std::vector<Gtk::Widget*>& children, int gap = 8);
  int rows() const { return rows_; }

 private:
  int rows_ = 0;
};

struct RefreshGroupArgs {
  std::string title;
  Gtk::Widget* child = nullptr;
  std::optional<std::string> note;
  std::optional<std::string> aside;  // muted text at the end of the title line
  std::string key;
};
// A titled block: the title as a section heading, the child at full width, an optional note.
Gtk::Box* refreshGroup(const RefreshPalette& p, const RefreshGroupArgs& a);

struct RefreshStepperArgs {
  std::string value;
  std::string unit;
  Callback onDecrease;  // none: the minus button is faded and does nothing
  Callback onIncrease;
  std::string decreaseLabel = "Decrease";
  std::string increaseLabel = "Increase";
  Gtk::Widget* field = nullptr;  // shown in the pill in place of the value text
  std::string hint;              // what the value counts, the pill's accessible description
  std::string key;               // the buttons get key + "-minus" / "-plus", the pill key + "-value"
};
// Minus button, a stadium pill with the value (a live region), plus button.
Gtk::Box* refreshStepper(const RefreshPalette& p, const RefreshStepperArgs& a);
// Reads out the value of the stepper keyed `key` under `root`, as its live region does when the
// value has changed.
void refreshAnnounceStepper(Gtk::Widget& root, const std::string& key);

// A card in the container tone: the title as an eyebrow heading and each paragraph under it.
tk::Surface* refreshInfoCard(const RefreshPalette& p, const std::string& title,
                             const std::vector<std::string>& paragraphs, const std::string& key = {});

// A card in the container tone with an icon beside a short text, aligned to the top.
tk::Surface* refreshIconNote(const RefreshPalette& p, unsigned icon, const std::string& text,
                             const std::string& key = {});

struct RefreshAlertCardArgs {
  std::string title;
  std::string body;
  std::optional<std::string> actionLabel;  // no chip without a label, even with an action
  Callback onAction;
  std::string key;  // the chip gets key + "-action"
};
// A red-edged warning card on the surface fill.
tk::Surface* refreshAlertCard(const RefreshPalette& p, const RefreshAlertCardArgs& a);

}  // namespace hv
