/*
 * Holds the two classic palettes as constants, and the pointer that decides which one the colour
 * tokens read, starting at dark. While statics are initialised it also hands HvSignificance a
 * function that looks up the significance inks through that same pointer, so moving the pointer
 * changes them too.
 */
#include "app/theme/palette.h"

#include "app/models/alerts/alert.h"

namespace hv {

namespace {
constexpr Color c(std::uint32_t v) { return Color(v); }

// The values are positional in HvPalette's member order, so a member added in the middle shifts
// those after it. Colours are written alpha first: 0x8C000000 is black at 140/255, about 55%.
const HvPalette kDark{
    HvBrightness::dark,
    c(0xFF111E1F), c(0xFF1F2A2C), c(0xFFE6EAEB), c(0xFF31A4AF), c(0xFF75B6BD), c(0xFF071517),
    c(0xFF637476), c(0x29E6EAEB),
    c(0xFFEDF8F9), c(0xFFDAECEE), c(0xFFC2D9DC), c(0xFFA2BDC0), c(0xFF839EA1), c(0xFF799396),
    c(0xFF4D6264), c(0xFF374647), c(0xFF252D2E),
    c(0xFFEDF8F9), c(0xFFD4EEF1), c(0xFFACDFE5), c(0xFF68C9D3), c(0xFF37AAB5), c(0xFF008B96),
    c(0xFF006B74), c(0xFF014C53), c(0xFF113134),
    c(0x8C000000), c(0xFF3FA66A), c(0xFF55B184), c(0xFFF04A46), c(0xFFE79C3C), c(0xFF3FA66A),
    c(0xFF6B7280), c(0xFF000000),
    0.55, 0.65,
    c(0xFF071517)};

// Both numbered ramps run opposite to the dark palette's, so 100 stands out most from the
// background in either: neutral100 is 0xFF161D1E here and 0xFFEDF8F9 there.
const HvPalette kLight{
    HvBrightness::light,
    c(0xFFF0F7F8), c(0xFFFFFFFF), c(0xFF232626), c(0xFF006C74), c(0xFF10595F), c(0xFFDDF0F2),
    c(0xFF758789), c(0x33232626),
    c(0xFF161D1E), c(0xFF1A282A), c(0xFF233739), c(0xFF334A4D), c(0xFF496365), c(0xFF536C6E),
    c(0xFF869C9F), c(0xFFAFC0C2), c(0xFFD8E2E4),
    c(0xFF161D1E), c(0xFF13282B), c(0xFF01383E), c(0xFF004D53), c(0xFF00666F), c(0xFF00848E),
    c(0xFF4EA3AC), c(0xFF88C6CE), c(0xFFC2E6E9),
    c(0x5914282A), c(0xFF3FA66A), c(0xFF0E7950), c(0xFFD32A2D), c(0xFF975D00), c(0xFF007B43),
    c(0xFF7B8391), c(0xFF14282A),
    0.1, 0.18,
    c(0xFFFFFFFF)};
}  // namespace

const HvPalette& HvPalette::dark() { return kDark; }
const HvPalette& HvPalette::light() { return kLight; }

// The getters dereference this without a null check, so it must always point at a live palette.
const HvPalette* HvColors::current = &kDark;

namespace {
HvSignificanceInks paletteInks() {
  const HvPalette& p = *HvColors::current;
  return {p.warningInk.argb, p.watchInk.argb, p.advisoryInk.argb, p.statementInk.argb};
}
// The significance inks read whichever palette is in force, like every other token.
[[maybe_unused]] const bool kInksFollowPalette = (HvSignificance::setInkSource(&paletteInks), true);
}  // namespace

}  // namespace hv
