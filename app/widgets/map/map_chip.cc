/*
 * Builds the selectable pill chip and writes its spoken state. Selection picks the label tone,
 * fill and border from the pane's ink, while the form decides type, vertical padding and pointer
 * feedback. The announcing step stands apart so that other surfaces can use it too.
 */
#include "app/widgets/map/map_chip.h"

#include "toolkit/kit/semantics.h"

namespace hv {

tk::Surface* mapChip(const PaneInk& ink, const MapChipForm& form, const std::string& label, bool selected,
                     std::function<void()> onTap, const MapChipAnnounce& announce) {
  const Color tone = selected ? ink.accent200() : ink.n400();
  auto* chip = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>(label, form.label.withColor(tone)));
  tk::SurfaceLook look{.fill = selected ? ink.accentOn() : tk::kTransparent,
                       .border = selected ? ink.accent600() : ink.n800(),
                       .borderWidth = 1,
                       .corners = tk::Corners::stadium()};
  // Either a splash or a hover tint is set, never both; the splash takes the label's tone and so
  // follows the selection.
  if (form.splash) {
    look.splash = tone.withOpacity(0.16);
  } else {
    look.hoverTint = ink.text().withOpacity(0.06);
  }
  chip->setLook(look);
  chip->setPadding(tk::Insets::symmetric(12, form.padY));
  chip->setOnTap(std::move(onTap));
  announceMapChip(*chip, label, selected, announce);
  return chip;
}

void announceMapChip(tk::Surface& chip, const std::string& label, bool selected, const MapChipAnnounce& announce) {
  tk::Semantics s;
  // Existing semantics are kept as the base; role, label, selected and key are overwritten, the
  // key even when it is empty.
  if (const tk::Semantics* had = tk::semanticsOf(chip)) s = *had;
  s.role = tk::Role::button;
  s.label = announce.label.empty() ? label : announce.label;
  s.selected = selected;
  s.key = announce.key;
  tk::setSemantics(chip, s);
  if (!announce.tooltip.empty()) chip.setTooltip(announce.tooltip);
}

}  // namespace hv
