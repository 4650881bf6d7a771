#pragma once
// The classic report wizard's small controls: cards, chips, the equal-cell grid, section labels,
// buttons, headlines, big options and the text field decoration, shared by its steps, shells and
// the hail measuring screen. Each builds a new managed widget from the active classic palette
// and its arguments and keeps no state of its own; a control without its action is disabled.
#include <gtkmm/container.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/icon_glyphs.h"
#include "app/theme/text.h"
#include "toolkit/kit/widgets.h"

namespace hv {

using ReportAction = std::function<void()>;

// Icon-font glyphs of the classic wizard, by role.
inline constexpr unsigned kReportDoneGlyph = glyph::check;
inline constexpr unsigned kReportAttentionGlyph = glyph::warning;
inline constexpr unsigned kReportEmergencyGlyph = glyph::phone;
inline constexpr unsigned kReportPhotoGlyph = glyph::images;
inline constexpr unsigned kReportMoreTypesGlyph = glyph::caretDown;
inline constexpr unsigned kReportSendGlyph = glyph::send;
inline constexpr unsigned kReportFellHereGlyph = glyph::mapPin;
inline constexpr unsigned kReportNoTypeGlyph = glyph::binoculars;

// The state colours of the active classic palette, which the palette itself does not carry.
Color reportDangerRed();
Color reportWarningAmber();

// Text styles: help lines (the note style, muted) and the serif step headline.
TextStyle hvReportHelp();
TextStyle hvReportHeadline();

// 1 px dashes of 5 with gaps of 4 along a rounded outline shrunk by half a pixel, starting at the
// outline's start; the last dash stops at the outline's end.
void paintReportDashedBorder(cairo_t* cr, double w, double h, Color color, double radius);

// A full-width surface box, radius 10, with a 1 px border (neutral800 unless a colour is given).
class ReportCard : public tk::Surface {
 public:
  ReportCard(Gtk::Widget* child, tk::Insets padding = tk::Insets::all(14), std::optional<Color> border = std::nullopt);
};

struct ReportChipArgs {
  std::string label;
  std::optional<std::string> note;  // under the label
  bool chosen = false;
  ReportAction onPressed;  // none: inactive, without fill and with muted text
  double minHeight = 48;
  bool checkMark = false;  // the done glyph before the label while chosen
  bool error = false;      // border in the danger colour
  std::string key;
};
// Announced as a button with its chosen (selected) and enabled states.
class ReportChip : public tk::Surface {
 public:
  explicit ReportChip(const ReportChipArgs& a);
};

// Rows of `columns` equal cells, each (width - (columns - 1) x spacing) / columns wide; a short
// last row stays at the left, and no child is stretched vertically.
class ReportGrid : public Gtk::Container {
 public:
  ReportGrid(int columns, const std::vector<Gtk::Widget*>& children, int spacing = 8);
  ~ReportGrid() override;
  int columns() const { return columns_; }
  int spacing() const { return spacing_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_width_for_height_vfunc(int height, int& min, int& nat) const override;
  void on_size_allocate(Gtk::Allocation& a) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;

 private:
  double cellWidth(int width) const;
  int heightFor(int width, bool natural) const;
  int columns_, spacing_;
  std::vector<Gtk::Widget*> children_;
};

// A section caption: the text in capitals and the trailing text (as given) at the row's end.
class ReportLabel : public Gtk::Box {
 public:
  explicit ReportLabel(const std::string& text, const std::string& trailing = "");
};

// A flat accent text button at least 48 by 48; disabled without an action.
class ReportLinkButton : public tk::Surface {
 public:
  ReportLinkButton(const std::string& label, ReportAction onPressed, const std::string& key = {});
};

// The headline announced as a heading, with an optional link button at its right end.
class ReportHeadline : public Gtk::Box {
 public:
  explicit ReportHeadline(const std::string& text, ReportLinkButton* trailing = nullptr);
};

struct ReportOutlineButtonArgs {
  std::string label;
  ReportAction onPressed;
  std::optional<unsigned> glyph;
  std::optional<Color> color;  // text, glyph and outline
  double minHeight = 48;
  std::string key;
};
class ReportOutlineButton : public tk::Surface {
 public:
  explicit ReportOutlineButton(const ReportOutlineButtonArgs& a);
};

struct ReportBigOptionArgs {
  unsigned glyph = 0;
  std::string title;
  std::string help;
  ReportAction onPressed;  // none: disabled
  double minHeight = 72;
  bool warn = false;  // outline in the danger colour
  std::string key;
};
class ReportBigOption : public tk::Surface {
 public:
  explicit ReportBigOption(const ReportBigOptionArgs& a);
};

// The decoration of a classic text field (a Gtk::Entry or Gtk::TextView): a dense frame in the
// well colour, radius 10, with a thin neutral border that takes the accent while the field has
// the focus, the hint in the note style while the field is empty, and the prefix control when
// given. `holder`, when given, is what stands in the frame in the field's place (a scroller
// holding the field).
class ReportInput : public tk::Surface {
 public:
  ReportInput(Gtk::Widget& field, std::string hint, Gtk::Widget* prefix, Gtk::Widget* holder = nullptr);
  ~ReportInput() override;
  Gtk::Widget& field() { return *field_; }
  // Whether the hint shows (the field is empty).
  bool hintShown() const;
  void setHint(const std::string& hint);

 private:
  void restyle();
  bool empty() const;
  Gtk::Widget* field_;
  std::string hint_;
  tk::Text* hintText_ = nullptr;
  std::vector<sigc::connection> connections_;
};
ReportInput* hvReportInput(Gtk::Widget& field, const std::string& hint, Gtk::Widget* prefix = nullptr,
                           Gtk::Widget* holder = nullptr);

}  // namespace hv
