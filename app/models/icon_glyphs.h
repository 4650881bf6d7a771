/*
 * Keeps one macro list of icons and expands it twice: into a named constant for each row in
 * hv::glyph, which drawing code can use directly, and into the array kIconGlyphs, which can be
 * walked at run time. Both come from the same row, so a name and its code point cannot differ
 * between them, and adding, renaming or removing an icon is a change to one line. Everything here
 * is a compile-time constant, with no set-up and no order of calls. The list macro stays defined
 * after the header, so an includer can expand it in a further form.
 */
#pragma once
// Every glyph of the icon font the application draws, by what it shows. Code points differ
// between icon fonts and between versions of one, so a picture is chosen here by the shipped
// font's own name for it, and code elsewhere names glyphs only through this table: the icon font
// test checks each row's code point against the font's name, so a row that draws another picture
// fails it, and so does a bare code point anywhere else.
#include <string_view>

// X(name in the code, the font's name of the glyph, code point)
#define HV_ICON_GLYPHS(X) \
  X(anchor,          "anchor",              0xE514) \
  X(arrowDown,       "arrow-down",          0xE03E) \
  X(arrowLeft,       "arrow-left",          0xE058) \
  X(arrowRight,      "arrow-right",         0xE06C) \
  X(openInNew,       "arrow-square-out",    0xE5DE) \
  X(arrowUp,         "arrow-up",            0xE08E) \
  X(bell,            "bell",                0xE0CE) \
  X(bellOff,         "bell-slash",          0xE0D4) \
  X(bellRinging,     "bell-ringing",        0xE5E8) \
  X(binoculars,      "binoculars",          0xEA64) \
  X(broadcast,       "broadcast",           0xE0F2) \
  X(bug,             "bug",                 0xE5F4) \
  X(camera,          "camera",              0xE10E) \
  X(car,             "car",                 0xE112) \
  X(caretDown,       "caret-down",          0xE136) \
  X(caretLeft,       "caret-left",          0xE138) \
  X(caretRight,      "caret-right",         0xE13A) \
  X(caretUp,         "caret-up",            0xE13C) \
  X(carProfile,      "car-profile",         0xE8CC) \
  X(chat,            "chat-centered-text",  0xE166) \
  X(check,           "check",               0xE182) \
  X(checkCircle,     "check-circle",        0xE184) \
  X(circle,          "circle",              0xE18A) \
  X(clock,           "clock",               0xE19A) \
  X(clockClockwise,  "clock-clockwise",     0xE19E) \
  X(close,           "x",                   0xE4F6) \
  X(closeCircle,     "x-circle",            0xE4F8) \
  X(cloud,           "cloud",               0xE1AA) \
  X(cloudFog,        "cloud-fog",           0xE53C) \
  X(cloudMoon,       "cloud-moon",          0xE53E) \
  X(cloudRain,       "cloud-rain",          0xE1B4) \
  X(cloudSnow,       "cloud-snow",          0xE1B8) \
  X(cloudSun,        "cloud-sun",           0xE540) \
  X(coin,            "coin",                0xE60E) \
  X(compass,         "compass",             0xE1C8) \
  X(cpu,             "cpu",                 0xE610) \
  X(crosshair,       "crosshair",           0xE1D6) \
  X(crosshairSimple, "crosshair-simple",    0xE1D8) \
  X(database,        "database",            0xE1DE) \
  X(deviceMobile,    "device-mobile",       0xE1E0) \
  X(download,        "download-simple",     0xE20C) \
  X(drop,            "drop",                0xE210) \
  X(envelope,        "envelope",            0xE214) \
  X(envelopeSimple,  "envelope-simple",     0xE218) \
  X(eyeSlash,        "eye-slash",           0xE224) \
  X(fire,            "fire",                0xE242) \
  X(flag,            "flag",                0xE244) \
  X(funnelCloud,     "cloud-warning",       0xEA98) \
  X(gauge,           "gauge",               0xE628) \
  X(gear,            "gear-six",            0xE272) \
  X(gpsFix,          "gps-fix",             0xEDD6) \
  X(grip,            "dots-six-vertical",   0xEAE2) \
  X(hailstones,      "circles-three",       0xE192) \
  X(house,           "house",               0xE2C2) \
  X(houseLine,       "house-line",          0xE2C4) \
  X(hurricane,       "hurricane",           0xE88E) \
  X(idCard,          "identification-card", 0xE2C8) \
  X(image,           "image",               0xE2CA) \
  X(images,          "images",              0xE836) \
  X(info,            "info",                0xE2CE) \
  X(lightning,       "lightning",           0xE2DE) \
  X(lock,            "lock-simple",         0xE308) \
  X(map,             "map-trifold",         0xE31A) \
  X(mapPin,          "map-pin",             0xE316) \
  X(mapPinPlus,      "map-pin-plus",        0xE314) \
  X(megaphone,       "megaphone",           0xE324) \
  X(menu,            "list",                0xE2F0) \
  X(minus,           "minus",               0xE32A) \
  X(moon,            "moon",                0xE330) \
  X(more,            "dots-three",          0xE1FE) \
  X(mountains,       "mountains",           0xE7AE) \
  X(navigationArrow, "navigation-arrow",    0xEADE) \
  X(outbox,          "tray-arrow-up",       0xEE52) \
  X(palette,         "palette",             0xE6C8) \
  X(pause,           "pause",               0xE39E) \
  X(person,          "person",              0xE3A8) \
  X(phone,           "phone",               0xE3B8) \
  X(play,            "play",                0xE3D0) \
  X(plus,            "plus",                0xE3D4) \
  X(polygon,         "polygon",             0xE6D0) \
  X(question,        "question",            0xE3E8) \
  X(radioButton,     "radio-button",        0xEB08) \
  X(refresh,         "arrow-clockwise",     0xE036) \
  X(replaced,        "arrows-clockwise",    0xE094) \
  X(ruler,           "ruler",               0xE6B8) \
  X(scroll,          "scroll",              0xEB7A) \
  X(search,          "magnifying-glass",    0xE30C) \
  X(send,            "paper-plane-tilt",    0xE398) \
  X(shieldCheck,     "shield-check",        0xE40C) \
  X(signIn,          "sign-in",             0xE428) \
  X(signOut,         "sign-out",            0xE42A) \
  X(siren,           "siren",               0xE9B8) \
  X(sliders,         "sliders-horizontal",  0xE434) \
  X(snowflake,       "snowflake",           0xE5AA) \
  X(speaker,         "speaker-high",        0xE44A) \
  X(speakerOff,      "speaker-slash",       0xE45A) \
  X(star,            "star",                0xE46A) \
  X(stormCell,       "cloud-lightning",     0xE1B2) \
  X(sun,             "sun",                 0xE472) \
  X(target,          "target",              0xE47C) \
  X(thermometer,     "thermometer-simple",  0xE5CC) \
  X(thermometerCold, "thermometer-cold",    0xE5C8) \
  X(thermometerHot,  "thermometer-hot",     0xE5CA) \
  X(tornado,         "tornado",             0xE88C) \
  X(trash,           "trash",               0xE4A6) \
  X(tray,            "tray",                0xE4AA) \
  X(tree,            "tree",                0xE6DA) \
  X(trendDown,       "trend-down",          0xE4AC) \
  X(trendUp,         "trend-up",            0xE4AE) \
  X(usb,             "usb",                 0xE956) \
  X(user,            "user",                0xE4C2) \
  X(userCircle,      "user-circle",         0xE4C4) \
  X(userPlus,        "user-plus",           0xE4D0) \
  X(warning,         "warning",             0xE4E0) \
  X(warningCircle,   "warning-circle",      0xE4E2) \
  X(warningOctagon,  "warning-octagon",     0xE4E4) \
  X(waves,           "waves",               0xE6DE) \
  X(wind,            "wind",                0xE5D2)

namespace hv {

namespace glyph {
// The first column becomes a C++ identifier, so it must be a valid one and appear once; a repeated
// name fails to compile as a redefinition, while a repeated code point or font name compiles
// unnoticed. The font column goes unused here. The first row turns into inline constexpr unsigned
// anchor = 0xE514, and inline lets every source file that includes the header share that one
// definition.
#define HV_GLYPH_CONSTANT(name, font, codepoint) inline constexpr unsigned name = codepoint;
// No semicolon follows because each expanded row ends with its own. The separate namespace keeps
// everyday words such as close, image and map out of hv itself, so callers write glyph::close. The
// values are plain numbers, all within Unicode's private use area from 0xE000 to 0xF8FF, so text
// drawn with them needs the icon font and each one takes three bytes in UTF-8.
HV_ICON_GLYPHS(HV_GLYPH_CONSTANT)
#undef HV_GLYPH_CONSTANT
}  // namespace glyph

// The member order must match the braces that HV_GLYPH_ROW fills in. name and font have the same
// type, so swapping them would still compile and would quietly exchange the two names in every
// row. Both views point at string literals, which last as long as the program, so a row can be
// copied or kept freely.
struct IconGlyphRow {
  std::string_view name, font;
  unsigned codepoint;
};

// Here #name turns the identifier into text, so the row for close becomes {"close", "x", 0xE4F6}:
// the name used in code, the font's own name, then the code point. The two names often differ, as
// with hailstones and "circles-three", so a search has to pick the right column. Rows keep the
// order of the list, which is sorted neither by name (openInNew stands between arrowRight and
// arrowUp) nor by code point, so a lookup must scan and not bisect. The array's length follows the
// list by itself.
inline constexpr IconGlyphRow kIconGlyphs[] = {
#define HV_GLYPH_ROW(name, font, codepoint) {#name, font, codepoint},
    HV_ICON_GLYPHS(HV_GLYPH_ROW)
#undef HV_GLYPH_ROW
};

}  // namespace hv
