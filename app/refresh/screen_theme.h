#pragma once
// The refreshed look's screen theme: the colour roles, type scale and component defaults that
// refreshed screens and the stock widgets inside them take when they are not told otherwise,
// derived from one palette. RefreshScreenTheme installs it (and the default text style) around a
// subtree and keeps it in step with the RefreshTheme above.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct RefreshColorScheme {
  Color primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
  Color primaryContainer, onPrimaryContainer, secondaryContainer, onSecondaryContainer;
  Color surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  Color surfaceContainerLowest, surfaceContainerLow, onSurfaceVariant;
  Color outline, outlineVariant, shadow, scrim;
};

struct RefreshTypeScale {
  tk::TextStyle displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall,
      titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall;
};

struct RefreshButtonTheme {
  Color background, foreground;
  double minWidth, minHeight, paddingH;
  tk::TextStyle label;
  Color side;  // border colour (transparent = none)
  double sideWidth = 0;
};

struct RefreshThemeData {
  HvBrightness brightness;
  Color scaffoldBackground, canvas;
  RefreshColorScheme scheme;
  RefreshTypeScale text;
  Color cursor, selection, selectionHandle;
  RefreshButtonTheme filledButton, outlinedButton, textButton;
  Color iconButtonFill, iconButtonInk;
  // Text fields.
  Color inputFill, inputFocusBorder;
  double inputRadius, inputPadding;
  tk::TextStyle inputLabel, inputHint;
  // Switches.
  Color thumbOn, thumbOff, trackOn, trackOff;
  // Bottom sheets, dialogs, snack bars.
  Color sheetBackground, barrier;
  double sheetRadius, dialogRadius;
  tk::TextStyle dialogTitle, dialogContent;
  Color snackBackground, snackInk;
  double snackRadius;
  tk::TextStyle snackContent;
  Color divider, progress, progressTrack;
};

RefreshThemeData refreshThemeData(const RefreshPalette& p);

// The text style a refreshed screen's content starts from.
tk::TextStyle refreshBodyStyle(const RefreshPalette& p);

// What plain text and icons below a widget take when they are not told: a screen theme gives
// its body style, a card its tone's ink for both.
struct RefreshDefaultStyle {
  RefreshPalette palette;  // the palette it was made for; stale once the theme moves on
  tk::TextStyle text;
  std::optional<Color> icon;
};
void provideDefaultStyle(Gtk::Widget& w, RefreshDefaultStyle style);
// Text and an icon-font glyph in the default style of where they are placed.
tk::Text* refreshDefaultText(const std::string& text, tk::TextOptions options = {});
tk::Painted* refreshDefaultIcon(unsigned codepoint, double size);

class RefreshScreenTheme : public Gtk::Box {
 public:
  explicit RefreshScreenTheme(Gtk::Widget& child);
  // The nearest screen theme's data and default text style; outside any, those of the nearest
  // RefreshTheme's palette (harbor light outside any host).
  static RefreshThemeData dataOf(const Gtk::Widget& w);
  static tk::TextStyle defaultTextOf(const Gtk::Widget& w);
  // The default icon colour: the nearest default style's, else its text colour.
  static Color defaultIconColorOf(const Gtk::Widget& w);

 private:
  void install();
  struct Installed {
    RefreshPalette palette;
    RefreshThemeData data;
    tk::TextStyle text;
  };
  std::shared_ptr<Installed> installed_;
  tk::Subscription watch_;
};

}  // namespace hv
