/*
 * Builds the map's buttons in the classic look: square icon buttons, labelled pills, and round bar
 * buttons with a caption and an optional badge. The square and pill kinds take their colours from
 * one on/off set and get their tap, press scale, tooltip and semantics from a shared outer
 * surface. Bar buttons stand apart, with their own accent, painted circle and semantics. Nothing
 * here keeps or updates state: colours and checked flags are fixed at building, so a change of
 * state needs a new button.
 */
#include "app/widgets/map/hv_controls.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "app/refresh/controls.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"

namespace hv {

HvControlColors HvControlColors::on() {
  return {HvColors::controlFillOn(), HvColors::accent600(), HvColors::accent200()};
}
HvControlColors HvControlColors::off() {
  return {HvColors::surface().withOpacity(0.94), HvColors::neutral800(), HvColors::neutral500()};
}
// No value counts as off.
HvControlColors HvControlColors::of(std::optional<bool> on) { return on.value_or(false) ? HvControlColors::on() : off(); }

tk::Surface* hvPressable(Gtk::Widget* child, std::function<void()> onTap, const std::string& tooltip) {
  auto* s = Gtk::make_managed<tk::Surface>(child);
  s->setPressScale(0.96);
  s->setOnTap(std::move(onTap));
  if (!tooltip.empty()) hvTooltip(*s, tooltip);
  // The tooltip doubles as the spoken label, so an empty one leaves that label empty too.
  tk::setSemantics(*s, {.label = tooltip, .role = tk::Role::button});
  return s;
}

// Two nested surfaces: the inner one paints fill and border and clips the child to the corners,
// the outer one takes the tap and scales the whole when pressed.
tk::Surface* hvControlSurface(Gtk::Widget* child, std::function<void()> onTap, const std::string& tooltip,
                              HvControlState state) {
  const auto colors = state == HvControlState::none ? HvControlColors::off()
                                                    : HvControlColors::of(state == HvControlState::on);
  auto* body = Gtk::make_managed<tk::Surface>(child);
  body->setLook({.fill = colors.fill, .border = colors.border, .borderWidth = 1, .corners = tk::Corners::all(8)});
  body->setClipChild(true);
  return hvPressable(body, std::move(onTap), tooltip);
}

tk::Surface* hvIconButton(unsigned icon, std::function<void()> onTap, const std::string& tooltip,
                          HvControlState state, double side, double iconSize) {
  // A button without an on/off state shares the off fill and border, but its glyph takes
  // neutral200 instead of the off ink.
  const Color ink = state == HvControlState::none ? HvColors::neutral200()
                                                  : HvControlColors::of(state == HvControlState::on).content;
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, iconSize, ink, side);
  auto* b = hvControlSurface(glyph, std::move(onTap), tooltip, state);
  if (state != HvControlState::none) {
    // Starts from the semantics that hvPressable has just set, so the label survives while the
    // role becomes a toggle; the dereference relies on that earlier call.
    auto sem = *tk::semanticsOf(*b);
    sem.role = tk::Role::toggle;
    sem.checked = state == HvControlState::on;
    tk::setSemantics(*b, sem);
  }
  return b;
}

tk::Surface* hvPillButton(unsigned icon, const std::string& label, bool on, std::function<void()> onTap,
                          const std::string& tooltip) {
  const auto colors = HvControlColors::of(on);
  auto* content = tk::row(0);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, 16, colors.content);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  content->pack_start(*glyph, false, false);
  content->pack_start(*tk::gap(7, 0), false, false);
  auto style = HvText::control().withSize(14).withColor(on ? HvColors::text() : HvColors::neutral500());
  // Spacing is two hundredths of the text size, here 0.28, so it has to change along with the 14
  // above.
  style.letterSpacing = 0.02 * 14;
  content->pack_start(*Gtk::make_managed<tk::Text>(label, style, tk::TextOptions{.maxLines = 1, .ellipsize = true,
                                                                                  .shrink = true}),
                      false, true);
  auto* box = Gtk::make_managed<tk::Surface>(content);
  box->setLook({.fill = colors.fill, .border = colors.border, .borderWidth = 1, .corners = tk::Corners::all(8)});
  box->setPadding(tk::Insets::symmetric(9, 0));
  box->setFixedHeight(36);
  return hvPressable(box, std::move(onTap), tooltip);
}

// Without a detail each space becomes a line break, so "Storm reports" takes two lines; with one,
// the label keeps its spaces and the detail goes on the line below.
std::string barButtonLabel(const std::string& label, const std::optional<std::string>& detail) {
  if (detail) return label + "\n" + *detail;
  std::string out = label;
  std::replace(out.begin(), out.end(), ' ', '\n');
  return out;
}

tk::Surface* barButton(const BarButtonArgs& a) {
  const Color accent = a.accent.value_or(HvColors::accent());
  // `lit` alone colours the ring and glyph; the tinted disc and the brighter caption need `on`.
  const bool lit = a.on || a.lit;
  const double d = a.compact ? 40 : 42;
  const Color ring = lit ? accent : HvColors::neutral800();
  const Color ink = lit ? accent : HvColors::neutral500();
  const Color badgeFill = a.badgeColor.value_or(accent);
  const int badge = a.badge.value_or(0);
  const Color well = HvColors::well();
  const bool on = a.on;
  // Captures by value, since painting happens after this call has returned and the glyph is still
  // read from the arguments then.
  auto* circle = Gtk::make_managed<tk::Painted>(tk::Size{int(d), int(d)}, [=](cairo_t* cr, double, double) {
    if (on) tk::fillRounded(cr, 0, 0, d, d, tk::Corners::stadium(), accent.withOpacity(0.18));
    tk::strokeRounded(cr, 0, 0, d, d, tk::Corners::stadium(), 1.5, ring);
    cairo_save(cr);
    // Centres the 20 px glyph in the circle: the offset is 11 for a diameter of 42 and 10 for the
    // compact 40.
    cairo_translate(cr, (d - 20) / 2, (d - 20) / 2);
    paintGlyph(cr, pathsOf(a.glyph), 20, 20, 1.7, ink);
    cairo_restore(cr);
  });
  circle->set_halign(Gtk::ALIGN_CENTER);

  // The label: IBM Plex Sans 14, centred; the detail line in weight 600 and the text colour.
  auto labelStyle = tk::TextStyle{.families = kPlexSans, .size = 14, .lineHeight = 1.15, .letterSpacing = 0.56,
                                  .color = a.on ? HvColors::text() : HvColors::neutral600()};
  auto* col = tk::column(4);
  col->pack_start(*circle, false, false);
  if (a.detail) {
    col->pack_start(*Gtk::make_managed<tk::Text>(a.label, labelStyle, tk::TextOptions{.align = PANGO_ALIGN_CENTER}),
                    false, false);
    col->pack_start(*Gtk::make_managed<tk::Text>(*a.detail, labelStyle.withWeight(600).withColor(HvColors::text()),
                                                 tk::TextOptions{.align = PANGO_ALIGN_CENTER}),
                    false, false);
  } else {
    // One word a line, each whole: the button is as wide as its longest word needs.
    col->pack_start(*Gtk::make_managed<tk::Text>(barButtonLabel(a.label, std::nullopt), labelStyle,
                                                 tk::TextOptions{.align = PANGO_ALIGN_CENTER}),
                    false, false);
  }
  auto* b = Gtk::make_managed<tk::Surface>(col);
  // Only a minimum width, wider when there is a detail line; a longer caption can still widen the
  // button.
  b->setMinSize(a.detail ? (a.compact ? 76 : 86) : (a.compact ? 54 : 60), 0);
  b->setOnTap(a.onTap);
  // A missing badge was read as 0 above, so neither it nor a zero or negative count paints
  // anything.
  if (badge > 0) {
    // Centred 15 px right of and above the circle's centre; free to stick out of the button.
    b->setPaintOver([=, bw = b](cairo_t* cr, double w, double) {
      auto style = tk::TextStyle{.families = kPlexSans, .size = 14, .weight = 600, .lineHeight = 1.1,
                                 .color = well, .tabular = true};
      const auto layout = tk::makeTextLayout(bw->get_pango_context()->gobj(), std::to_string(badge), style);
      int tw = 0, th = 0;
      pango_layout_get_pixel_size(layout.get(), &tw, &th);
      // At least 17 px each way, with 8 px added to the text width: text 9 px wide gives a 17 px
      // circle, 20 px gives a pill of 28.
      const double pw = std::max(17.0, tw + 8.0), ph = std::max(17.0, double(th));
      // The circle sits centred at the top of the button, so its centre is (w / 2, d / 2). With w
      // = 60 and d = 42 the badge centre is (45, 6), and a badge 17 high starts 2.5 px above the
      // top edge.
      const double cx = w / 2 + 15, cy = d / 2 - 15;
      tk::fillRounded(cr, cx - pw / 2, cy - ph / 2, pw, ph, tk::Corners::stadium(), badgeFill);
      tk::setColor(cr, well);
      cairo_move_to(cr, cx - tw / 2.0, cy - th / 2.0);
      pango_cairo_show_layout(cr, layout.get());
    });
  }
  if (!a.tooltip.empty()) hvTooltip(*b, a.tooltip);
  // The detail line is not part of the fallback label, so a caller who wants it spoken must put it
  // in semanticsLabel.
  tk::Semantics sem{.key = a.key, .label = a.semanticsLabel.empty() ? a.label : a.semanticsLabel,
                    .role = a.toggle ? tk::Role::toggle : tk::Role::button};
  // Follows `on` and not `lit`: a toggle that is merely lit is announced as unchecked.
  if (a.toggle) sem.checked = a.on;
  tk::setSemantics(*b, sem);
  return b;
}

}  // namespace hv
