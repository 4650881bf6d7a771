#pragma once
// Small pieces every alert view is made of: the clock the views read times in, plain-text
// leaves in the refreshed type, and the opener of addresses. Alert texts come from outside:
// everything here sets them as plain text, never markup.
#include <functional>
#include <memory>
#include <string>

#include "app/models/alerts/alert_texts.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace tk::desktop {
class UrlLauncher;
}

namespace hv {

// The desktop's zone and the clock setting, read when called.
AlertClock localAlertClock();

// Opens an address in the desktop's browser (the URL launcher, never a shell).
using OpenUrl = std::function<void(const std::string& url)>;
// Through the URL launcher plugin; the outcome is neither awaited nor reported. Nothing without one.
OpenUrl openWith(std::shared_ptr<tk::desktop::UrlLauncher> launcher);
// Through the application's browser opener (the URL launcher installed at start).
OpenUrl openInBrowser();

// Refreshed text leaves: wrapping unless a line limit cuts them with an ellipsis.
tk::Text* alertText(const std::string& text, double size, int weight, Color color, int maxLines = 0,
                    double lineHeight = 1.3);
tk::Text* alertLine(const std::string& text, double size, int weight, Color color);

// Marks a decoration that screen readers skip.
void hideFromReaders(Gtk::Widget& w);

// A rounded container-coloured surface offering another alert: a lead mark, the content and, when
// it can be tapped, a forward arrow; a button for screen readers only then.
struct AlertOfferArgs {
  Gtk::Widget* lead = nullptr;
  Gtk::Widget* content = nullptr;
  double arrowSize = 20;
  std::function<void()> onTap;
  double radius = 24, minHeight = 64;
  tk::Insets padding;
  std::string key, label;
};
tk::Surface* alertOffer(const RefreshPalette& p, const AlertOfferArgs& a);

// `ink` where it reads (4.5 to 1) on `background`; otherwise the warning red, deepened toward
// black on a light ground or white on a dark one until it reads.
Color readableWarningInk(Color ink, Color background);

// A widget in a box that keeps it `margin` from each side.
Gtk::Widget* padded(Gtk::Widget* child, tk::Insets margin);

}  // namespace hv
