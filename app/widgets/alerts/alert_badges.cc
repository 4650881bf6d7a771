/*
 * Paints round glyph marks for alerts and builds the alert chip shown on the map. The mark
 * functions differ only in the colours and glyph they choose; disc() does the measuring and
 * painting for them. The chip takes its text, mark and colours from one lead alert, or from the
 * palette and the no-alert texts when there is none.
 */
#include "app/widgets/alerts/alert_badges.h"

#include "app/refresh/controls.h"
#include <pango/pangocairo.h>

#include <cmath>

#include "toolkit/kit/paint.h"

namespace hv {
namespace {

tk::Painted* disc(double diameter, Color fill, unsigned codepoint, Color ink, double glyphSize = 0) {
  const int d = int(std::ceil(diameter));
  // A size of zero or less means half the diameter, so a 36 disc gets an 18 glyph.
  if (glyphSize <= 0) glyphSize = diameter / 2;
  auto* w = Gtk::make_managed<tk::Painted>();
  // Rounded up so that a fractional disc is not clipped: 35.5 asks for 36, and the painting
  // centres it with 0.25 to spare on each side.
  w->setMeasure([d](int) { return tk::Size{d, d}; });
  w->setPaint([w, diameter, fill, codepoint, ink, glyphSize](cairo_t* cr, double width, double height) {
    tk::fillRounded(cr, (width - diameter) / 2, (height - diameter) / 2, diameter, diameter, tk::Corners::stadium(), fill);
    const auto layout = tk::makeIconLayout(w->get_pango_context()->gobj(), codepoint, glyphSize);
    PangoRectangle ink_, logical;
    pango_layout_get_pixel_extents(layout.get(), &ink_, &logical);
    tk::setColor(cr, ink);
    // Centres the logical box, not the inked shape.
    cairo_move_to(cr, (width - logical.width) / 2, (height - logical.height) / 2);
    pango_cairo_show_layout(cr, layout.get());
  });
  hideFromReaders(*w);
  return w;
}

}  // namespace

// The glyph size comes before the ink here and after it in disc(), so the two are swapped in the
// call.
tk::Painted* alertsGlyphDisc(double diameter, Color fill, unsigned codepoint, double glyphSize, Color ink) {
  return disc(diameter, fill, codepoint, ink, glyphSize);
}

tk::Painted* alertsBadgeMark(const RefreshPalette& p, Color colour, AlertGlyph glyph, double diameter, bool muted) {
  return alertsBadgeMark(p, colour, glyphCodepoint(glyph), diameter, muted);
}

tk::Painted* alertsBadgeMark(const RefreshPalette& p, Color colour, unsigned codepoint, double diameter, bool muted) {
  // A muted mark ignores the given colour altogether; otherwise the glyph's ink is derived from
  // the fill it sits on.
  if (muted) return disc(diameter, p.primaryContainer, codepoint, p.onPrimaryContainer);
  return disc(diameter, colour, codepoint, Color(alertsInkOn(colour.argb)));
}

tk::Painted* alertsBadge(const RefreshPalette& p, const HvAlert& alert, double diameter, bool muted) {
  return alertsBadgeMark(p, Color(HvSignificance::of(alert.severity, alert.significance)), alertsGlyph(alert),
                         diameter, muted);
}

tk::Painted* alertsToneMark(const AlertToneColors& set, AlertGlyph glyph, double diameter) {
  // The pair is used in reverse: the chip is filled with ink, so its mark is a disc of onInk with
  // the glyph in ink.
  return disc(diameter, Color(set.onInk), glyphCodepoint(glyph), Color(set.ink));
}

tk::Surface* alertsMapChip(const RefreshPalette& p, const AlertsMapChipArgs& a) {
  const auto lead = leadOf(a.alerts);
  // Points into the caller's list and is used only while the chip is being built.
  const HvAlert* leadAlert = lead ? &a.alerts[*lead] : nullptr;
  // Can be empty even with a lead alert, when its tone has no colour set. That gives three cases
  // below: toned, no alert at all, and an alert in plain palette colours.
  const std::optional<AlertToneColors> set = leadAlert ? toneColors(alertToneOf(*leadAlert)) : std::nullopt;
  const std::size_t n = a.alerts.size();

  auto* r = tk::row(0);
  Gtk::Widget* mark;
  if (leadAlert && set) {
    // The tornado tone forces the tornado glyph, whatever alertsGlyph() would pick for that alert.
    mark = alertsToneMark(*set, alertToneOf(*leadAlert) == AlertTone::tornado ? AlertGlyph::tornado : alertsGlyph(*leadAlert), 36);
  } else if (!leadAlert) {
    mark = alertsBadgeMark(p, p.primaryContainer, AlertGlyph::check, 36, true);
  } else {
    mark = alertsBadge(p, *leadAlert, 36, false);
  }
  r->pack_start(*mark, false, false);
  r->pack_start(*tk::gap(12, 0), false, false);

  auto* col = tk::column(2);
  col->set_valign(Gtk::ALIGN_CENTER);
  const Color title = set ? Color(set->onInk) : p.onSurface;
  const Color sub = set ? Color(set->onInkSoft) : p.onSurfaceMuted;
  // The title in the look's heading face, one line.
  auto* t = Gtk::make_managed<tk::Text>(leadAlert ? leadAlert->event : a.noAlertTitle,
                                        refreshSerif(16, 600, 1.25, title),
                                        tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true});
  auto* s = alertLine(leadAlert ? alertsShortArea(*leadAlert) + " \u00b7 " + alertsUntilShort(*leadAlert, a.now, a.clock)
                                : a.noAlertSubtitle,
                      12.5, 400, sub);
  tk::setKey(*t, "alerts-map-chip/title");
  col->pack_start(*t, false, false);
  col->pack_start(*s, false, false);
  r->pack_start(*col, true, true);

  if (n >= 2) {
    // Counts the alerts besides the lead: three alerts show "+2", and a single one gets no pill.
    auto* pillText = alertLine("+" + std::to_string(n - 1), 13, 600, set ? Color(set->onInk) : p.onPrimaryContainer);
    auto* pill = Gtk::make_managed<tk::Surface>(pillText);
    // The radius is half the minimum height of 28, which makes the ends round, and a short count
    // close to a circle.
    pill->setLook({.fill = set ? Color(set->onInk).withOpacity(0.18) : p.primaryContainer, .corners = tk::Corners::all(14)});
    pill->setPadding(tk::Insets::symmetric(10, 0));
    pill->setMinSize(28, 28);
    pill->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*pill, "alerts-map-chip/count");
    r->pack_start(*tk::gap(10, 0), false, false);
    r->pack_start(*pill, false, false);
  }

  auto* chip = Gtk::make_managed<tk::Surface>(r);
  tk::SurfaceLook look{.fill = set ? Color(set->ink) : p.surfaceGlass, .corners = tk::Corners::all(20),
                       .shadows = p.floatShadow()};
  if (set && set->border) {
    look.border = Color(*set->border);
    look.borderWidth = 3;
  }
  chip->setLook(look, false);
  chip->setPadding({10, 10, 16, 10});
  chip->setMinSize(0, 56);
  if (a.onTap) chip->setOnTap(a.onTap);
  // The spoken label is built from the whole list, not just the lead alert whose text is visible.
  tk::setSemantics(*chip, {.key = "alerts-map-chip",
                           .label = mapChipSpokenLabel(a.alerts, a.now, a.clock, a.noAlertSubtitle, a.noAlertTitle),
                           .role = tk::Role::button});
  return chip;
}

}  // namespace hv
