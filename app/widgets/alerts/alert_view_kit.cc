/*
 * Builds the shared pieces of the alert views: text leaves, an offer surface, a padding box, URL
 * openers and a contrast check for warning colours. The widgets come from make_managed, so the
 * container they are packed into owns them and callers hold plain pointers. No state is kept
 * between calls; colours and sizes arrive as arguments, and the tap action goes straight to the
 * surface that runs it.
 */
#include "app/widgets/alerts/alert_view_kit.h"

#include "app/data/endpoints/website.h"
#include "app/data/settings/settings.h"
#include "app/models/alerts/alert_tone.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/desktop/url_launcher.h"

#include <gtk/gtk.h>

namespace hv {

OpenUrl openWith(std::shared_ptr<tk::desktop::UrlLauncher> launcher) {
  // The lambda holds its own shared_ptr, so the launcher lives as long as any copy of the returned
  // opener. A null launcher still gives a callable opener.
  return [launcher](const std::string& url) {
    if (launcher) launcher->open(url);
  };
}

OpenUrl openInBrowser() {
  return [](const std::string& url) { hvOpenInBrowser(url); };
}

AlertClock localAlertClock() { return {HvTimeZone::local(), HvSettings::displayClock24}; }

tk::Text* alertText(const std::string& text, double size, int weight, Color color, int maxLines, double lineHeight) {
  return Gtk::make_managed<tk::Text>(
      text, refreshSans(size, weight, lineHeight, color),
      tk::TextOptions{.maxLines = maxLines, .ellipsize = maxLines > 0, .wrap = true});
}

tk::Text* alertLine(const std::string& text, double size, int weight, Color color) {
  return Gtk::make_managed<tk::Text>(text, refreshSans(size, weight, 1.25, color),
                                     tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true});
}

void hideFromReaders(Gtk::Widget& w) { tk::hideFromScreenReaders(w); }

tk::Surface* alertOffer(const RefreshPalette& p, const AlertOfferArgs& a) {
  auto* r = tk::row(0);
  a.lead->set_valign(Gtk::ALIGN_CENTER);
  a.content->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*a.lead, false, false);
  r->pack_start(*tk::gap(14, 0), false, false);
  // The content is the one child that expands, which pushes the arrow to the far edge.
  r->pack_start(*a.content, true, true);
  if (a.onTap) {
    auto* arrow = Gtk::make_managed<tk::IconGlyph>(glyph::arrowRight, a.arrowSize, p.onPrimaryContainer);
    arrow->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*arrow, false, false);
  }
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(a.radius)}, false);
  s->setPadding(a.padding);
  s->setMinSize(0, int(a.minHeight));
  if (a.onTap) s->setOnTap(a.onTap);
  tk::setSemantics(*s, {.key = a.key, .label = a.label, .role = a.onTap ? tk::Role::button : tk::Role::group});
  return s;
}

Gtk::Widget* padded(Gtk::Widget* child, tk::Insets margin) {
  auto* s = Gtk::make_managed<tk::Surface>(child);
  s->setPadding(margin);
  return s;
}

// Contrast runs from 1 to 21: black on white gives (1 + 0.05) / (0 + 0.05) = 21. Taking the larger
// luminance as numerator makes the order of the two colours irrelevant.
Color readableWarningInk(Color ink, Color background) {
  auto contrast = [](Color a, Color b) {
    const double la = relativeLuminance(a.argb), lb = relativeLuminance(b.argb);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  if (contrast(ink, background) >= 4.5) return ink;
  Color red(HvSignificance::warningRed);
  // At a luminance near 0.18 black and white contrast equally with the ground, since 0.18 + 0.05
  // is about the square root of 1.05 * 0.05. Above it black gains more contrast, below it white.
  const bool lightGround = relativeLuminance(background.argb) > 0.18;
  // Each step goes a fifth of the remaining way, so the hue fades gradually and the first shade
  // that reads is kept. Eight steps leave about 17% of the red (0.8 to the eighth power), and the
  // limit ends the loop whatever the contrast is by then.
  for (int i = 0; i < 8 && contrast(red, background) < 4.5; ++i)
    red = tk::lerp(red, lightGround ? Color(0xFF000000) : Color(0xFFFFFFFF), 0.2);
  return red;
}

}  // namespace hv
