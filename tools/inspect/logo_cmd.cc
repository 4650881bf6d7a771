// inspect logo --dark|--light --height H --out FILE.png: draws the mark and name into a PNG,
// as the logo images in assets/images are made.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>

#include "app/theme/text.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/fonts.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// Measures the logo first to learn the image size, then paints it with the same Pango context and
// height, so both steps must keep using the same values.
int runLogo(const std::vector<std::string>& args) {
  bool dark = false, haveLook = false;
  double height = 0;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dark" || args[i] == "--light") {
      // When both looks are given, the last one wins; haveLook records that one was given at all,
      // since false also means light.
      dark = args[i] == "--dark";
      haveLook = true;
    } else if (args[i] == "--height" && i + 1 < args.size()) {
      height = leadingNumber(args[++i]);
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else {
      std::fprintf(stderr, "logo: unknown argument %s\n", args[i].c_str());
      return 2;
    }
  }
  // Written as a negated range so that NaN is refused too. A missing --height leaves 0 and fails
  // the same test.
  if (!haveLook || !(height >= 8 && height <= 1024) || out.empty()) {
    std::fprintf(stderr, "logo: needs --dark or --light, --height 8..1024 and --out\n");
    return 2;
  }
  tk::registerAppFonts(tk::fontsDir(), hv::kFontFolds);
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* pango = pango_font_map_create_context(map);
  // Rounded up so a fractional edge still gets a pixel: a width of 120.2 makes an image 121 wide.
  const int w = int(std::ceil(painted::logoWidth(pango, height))), h = int(std::ceil(height));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  pango_cairo_update_context(cr, pango);
  painted::paintLogo(cr, pango, height, dark);
  // The surface has its own reference and outlives the context; it must stay alive until the PNG
  // is written.
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(s, out.c_str());
  cairo_surface_destroy(s);
  g_object_unref(pango);
  g_object_unref(map);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "logo: cannot write %s: %s\n", out.c_str(), cairo_status_to_string(status));
    return 1;
  }
  return 0;
}

const Registration kLogoCommand({"logo", "--dark|--light --height H --out FILE.png", runLogo});

}  // namespace
}  // namespace hv::inspect
