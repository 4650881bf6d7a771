#include "app/widgets/spotter_notice_dialog.h"

#include <algorithm>

#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {
constexpr int kWidth = 420;
}  // namespace

Gtk::Widget* scrollingNoticeBody(Gtk::Widget& body) {
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(420);
  scroll->add(body);
  return scroll;
}

tk::Surface* noticeButton(const std::string& label, const std::string& key, bool primary) {
  const auto palette = HvColors::palette();
  const HvButtonStyle style = primary ? HvButtonStyles(palette).filled() : HvButtonStyles(palette).text();
  auto* text = Gtk::make_managed<tk::Text>(label, style.label);
  text->set_halign(Gtk::ALIGN_CENTER);
  text->set_valign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::make_managed<tk::Surface>(text);
  button->setLook({.fill = style.background, .corners = tk::Corners::all(style.radius),
                   .hoverTint = style.foreground.withOpacity(0.08)});
  button->setPadding(tk::Insets::symmetric(style.padH, style.padV));
  button->setMinSize(int(style.minWidth), int(style.minHeight));
  tk::setSemantics(*button, {.key = key, .label = label, .role = tk::Role::button});
  return button;
}

tk::Surface* noticeTextAction(const std::string& label, const std::string& key, tk::Color ink) {
  auto* text = Gtk::make_managed<tk::Text>(label, HvText::note().withSize(14).withColor(ink));
  text->set_halign(Gtk::ALIGN_CENTER);
  text->set_valign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::make_managed<tk::Surface>(text);
  button->setLook({.corners = tk::Corners::all(8), .hoverTint = ink.withOpacity(0.08)});
  button->setPadding(tk::Insets::symmetric(12, 8));
  button->setMinSize(-1, 36);
  tk::setSemantics(*button, {.key = key, .label = label, .role = tk::Role::button});
  return button;
}

SpotterNoticeDialog::SpotterNoticeDialog(unsigned icon, tk::Color iconColor, const std::string& title,
                                         std::vector<Gtk::Widget*> body, std::vector<SpotterNoticeAction> actions)
    : tk::Surface(tk::column(0)) {
  auto* col = static_cast<Gtk::Box*>(get_child());
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  head->pack_start(*Gtk::make_managed<tk::IconGlyph>(icon, 18, iconColor), false, false);
  auto* t = Gtk::make_managed<tk::Text>(title, HvText::panelTitle().withSize(16), tk::TextOptions{.wrap = true, .maxWidth = 350});
  tk::setSemantics(*t, {.label = title, .role = tk::Role::heading});
  head->pack_start(*t, true, true);
  head->set_margin_bottom(12);
  col->pack_start(*head, false, false);

  auto* bodyCol = tk::column(10);
  for (auto* w : body) bodyCol->pack_start(*w, false, false);
  col->pack_start(*scrollingNoticeBody(*bodyCol), true, true);

  auto* divider = Gtk::make_managed<tk::Surface>(nullptr);
  divider->setLook({.fill = HvColors::border()});
  divider->setMinSize(-1, 1);
  divider->set_margin_top(14);
  divider->set_margin_bottom(10);
  col->pack_start(*divider, false, false);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->set_halign(Gtk::ALIGN_END);
  for (auto& a : actions) {
    auto* button = a.ink ? noticeTextAction(a.label, a.key, *a.ink) : noticeButton(a.label, a.key, a.primary);
    button->setOnTap(std::move(a.onTap));
    row->pack_start(*button, false, false);
  }
  col->pack_start(*row, false, false);

  setLook({.fill = HvColors::surface().withOpacity(0.97), .border = iconColor.withOpacity(0.6), .borderWidth = 1,
           .corners = tk::Corners::all(14), .shadows = HvShadow::lg()});
  setPadding({20, 18, 20, 14});
  // The host centres its dialogs at their natural size, cut to the window: the margins keep the
  // panel off the edges of a narrow window.
  set_margin_start(24), set_margin_end(24), set_margin_top(24), set_margin_bottom(24);
}

void SpotterNoticeDialog::get_preferred_width_vfunc(int& min, int& nat) const {
  tk::Surface::get_preferred_width_vfunc(min, nat);
  nat = std::max(min, kWidth);
}

}  // namespace hv
