/*
 * Builds a notice dialog as one rounded panel: an icon and title above the body widgets in a
 * scrolling part, then a divider and a row of action buttons that stay in view. The constructor
 * assembles the whole tree and moves each action's tap handler onto its button. Sizing is shared
 * out: the width override asks for a fixed natural width, the text width is derived from it, and
 * NoticeScroll reports the height its content needs at the width really given. The free functions
 * make the buttons and a separate height-limited scroller for callers.
 */
#include "app/widgets/spotter_notice_dialog.h"

#include <algorithm>

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {
// The text width follows from this: 420 less 2 for the borders and 36 for the insets leaves 382.
// The title, beside the icon and its gap, gets 382 - 18 - 9 = 355.
constexpr int kWidth = 420;
constexpr int kEdge = 24;
constexpr int kInset = 18;
constexpr int kIconSize = 18;
constexpr int kIconGap = 9;
// What the text has across inside the border and the insets.
constexpr int kTextWidth = kWidth - 2 - 2 * kInset;
// GTK's scrolled window measures its content at one width whatever width it is asked about: in a
// narrow window the wrapped text would be cut to a scroll that need not be.
class NoticeScroll : public Gtk::ScrolledWindow {
 public:
  NoticeScroll() : Glib::ObjectBase("HvNoticeScroll") {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_propagate_natural_height(true);
  }

 protected:
  // The base class supplies the minimum; its natural height is replaced by the child's at this
  // width, but never drops below that minimum. With a minimum of 40, a child wanting 300 gives 300
  // and one wanting 20 gives 40.
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override {
    Gtk::ScrolledWindow::get_preferred_height_for_width_vfunc(width, min, nat);
    if (const auto* child = get_child()) {
      int childMin = 0, childNat = 0;
      child->get_preferred_height_for_width(width, childMin, childNat);
      nat = std::max(min, childNat);
    }
  }
};

}  // namespace

Gtk::Widget* scrollingNoticeBody(Gtk::Widget& body) {
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  // The area grows with its body up to this height and scrolls beyond it: a body of 300 takes 300,
  // one of 600 takes 420.
  scroll->set_max_content_height(420);
  scroll->add(body);
  return scroll;
}

// The button comes back without a tap handler; the caller sets it, as the dialog's constructor
// does.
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
  // The cast relies on the column handed to the base constructor being the surface's direct child.
  auto* col = static_cast<Gtk::Box*>(get_child());

  // Title and body scroll together; the actions below them stay on screen.
  auto* content = tk::column(0);
  content->set_margin_start(kInset), content->set_margin_end(kInset), content->set_margin_top(kInset);
  content->set_margin_bottom(14);
  auto* head = tk::row(kIconGap);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, kIconSize, iconColor);
  // Held to the top so that the icon stays beside the first line when a long title wraps.
  glyph->set_valign(Gtk::ALIGN_START);
  glyph->set_margin_top(2);
  tk::setKey(*glyph, "notice-dialog-icon");
  head->pack_start(*glyph, false, false);
  auto* t = Gtk::make_managed<tk::Text>(title, HvText::panelTitle().withSize(16),
                                        tk::TextOptions{.wrap = true, .maxWidth = kTextWidth - kIconSize - kIconGap});
  tk::setSemantics(*t, {.key = "notice-dialog-title", .label = title, .role = tk::Role::heading});
  head->pack_start(*t, true, true);
  content->pack_start(*head, false, false);
  auto* bodyCol = tk::column(10);
  bodyCol->set_margin_top(10);
  // The pointers are dereferenced unchecked, so the list must hold no nulls; an empty list is
  // fine.
  for (auto* w : body) bodyCol->pack_start(*w, false, false);
  content->pack_start(*bodyCol, false, false);

  auto* scroll = Gtk::make_managed<NoticeScroll>();
  scroll->add(*content);
  tk::setKey(*scroll, "notice-dialog-scroll");
  // Only this part expands. In a short window the scroller gives up height while the divider and
  // the actions keep theirs.
  col->pack_start(*scroll, true, true);

  auto* divider = Gtk::make_managed<tk::Surface>(nullptr);
  divider->setLook({.fill = HvColors::neutral800()});
  divider->setMinSize(-1, 1);
  tk::setKey(*divider, "notice-dialog-divider");
  col->pack_start(*divider, false, false);

  auto* row = tk::row(6);
  row->set_halign(Gtk::ALIGN_END);
  row->set_margin_start(12), row->set_margin_end(12), row->set_margin_top(8), row->set_margin_bottom(8);
  for (auto& a : actions) {
    // An action with an ink of its own becomes a text action in that colour, and its `primary`
    // flag is then ignored.
    auto* button = a.ink ? noticeTextAction(a.label, a.key, *a.ink) : noticeButton(a.label, a.key, a.primary);
    // Moving the handler is fine because `actions` was taken by value and is not used afterwards.
    button->setOnTap(std::move(a.onTap));
    row->pack_start(*button, false, false);
  }
  tk::setKey(*row, "notice-dialog-actions");
  col->pack_start(*row, false, false);

  setLook({.fill = HvColors::surface().withOpacity(0.97), .border = iconColor.withOpacity(0.6), .borderWidth = 1,
           .corners = tk::Corners::all(14), .shadows = HvShadow::lg()});
  // Inside the border; the content is cut to the rounded corners.
  setPadding(tk::Insets::all(1));
  setClipChild(true);
  // The host centres its dialogs at their natural size, cut to the window: the margins keep the
  // panel off the edges of a narrow or short window.
  set_margin_start(kEdge), set_margin_end(kEdge), set_margin_top(kEdge), set_margin_bottom(kEdge);
}

void SpotterNoticeDialog::get_preferred_width_vfunc(int& min, int& nat) const {
  tk::Surface::get_preferred_width_vfunc(min, nat);
  // The minimum is left alone so the panel can shrink in a narrow window. The base's natural width
  // is dropped: long text that would like 700 still asks for 420, and just a minimum above 420
  // widens the panel.
  nat = std::max(min, kWidth);
}

}  // namespace hv
