#pragma once
// Stock text fields (entries, text views and selectable labels) take the look they sit in: the classic palette's
// well and ink, or the refreshed palette's filled field, with a readable hint, the accent caret
// and the accent selection. Each field gets its own style provider below the application's own
// ones, so a field that draws its frame itself (a search bar, a wizard field) keeps its frame and
// still gets the hint, caret and selection of its look.
#include <gtkmm/widget.h>

#include <string>

#include "app/theme/palette.h"
#include "app/theme/refresh_palette.h"

namespace hv {

// The colours a field is drawn with in one look.
struct HvFieldLook {
  Color fill, ink, hint, caret, selection, border, focusBorder;
  double radius = 8, borderWidth = 1, padding = 8, fontSize = 15;
};

HvFieldLook hvClassicFieldLook(const HvPalette& p);
HvFieldLook hvRefreshFieldLook(const RefreshPalette& p);
// The look of the field where it hangs: the refreshed one below a refreshed theme, else classic.
HvFieldLook hvFieldLookOf(const Gtk::Widget& field);
std::string hvFieldCss(const HvFieldLook& look);

// From now on, every entry and text view styles itself by hvFieldLookOf whenever its style is
// updated (it hangs somewhere new, a look class above it changes). Idempotent.
void hvFollowFieldLooks();
// Styles every field at or below `root` again: a change of the refreshed palette changes no class.
void hvRestyleFields(Gtk::Widget& root);

}  // namespace hv
