/*
 * Builds text styles, shadows and button styles as fresh values from palette colours. Text styles
 * go through one helper and, like the shadows, read the active palette at the call. HvButtonStyles
 * instead uses the palette it was constructed with, which it holds by reference, so that palette
 * must outlive it.
 */
#include "app/theme/text.h"

namespace hv {

namespace {
TextStyle style(const std::vector<std::string>& fam, double size, int weight, double lh, Color c,
                double spacing = 0, bool tabular = false) {
  TextStyle s;
  s.families = fam;
  s.size = size;
  s.weight = weight;
  s.lineHeight = lh;
  s.letterSpacing = spacing;
  s.color = c;
  s.tabular = tabular;
  return s;
}
}  // namespace

TextStyle HvText::note() { return style(kPlexSans, 14, 400, 1.5, HvColors::neutral600()); }
TextStyle HvText::panelTitle() { return style(kNewsreader, 18, 500, 1.2, HvColors::text()); }
// The 1.0 is the line height and the closing 1.2 the letter spacing.
TextStyle HvText::sectionLabel() { return style(kNewsreader, 14, 500, 1.0, HvColors::neutral500(), 1.2); }
TextStyle HvText::control() { return style(kPlexSans, 15, 500, 1.0, HvColors::text()); }
TextStyle HvText::body() { return style(kPlexSans, 16, 400, 1.55, HvColors::neutral400()); }
TextStyle HvText::rowTitle() { return style(kNewsreader, 15, 500, 1.25, HvColors::text()); }
TextStyle HvText::rowMeta() { return style(kPlexSans, 14, 400, 1.1, HvColors::neutral600(), 0, true); }
TextStyle HvText::rowArea() { return style(kPlexSans, 14, 400, 1.35, HvColors::neutral400()); }

// The fallback colour is looked up here, not stored as a default in MonoArgs, so it follows the
// active palette at each call.
TextStyle HvText::mono(MonoArgs a) {
  return style({"Menlo", "SF Mono", "Consolas", "monospace"}, a.size, a.weight, 1.0,
               a.color.value_or(HvColors::neutral500()), a.letterSpacing, true);
}

TextStyle HvText::flashRateAxis() { return mono({.size = 14, .weight = 500, .color = HvColors::neutral700(), .letterSpacing = 0}); }

Shadows HvShadow::md() {
  const auto& p = HvColors::palette();
  return {{p.shadow.withOpacity(p.shadowMdAlpha), 0, 6, 18, 0}};
}
Shadows HvShadow::lg() {
  const auto& p = HvColors::palette();
  return {{p.shadow.withOpacity(p.shadowLgAlpha), 0, 16, 40, 0}};
}
// Scales the opacity of the md shadow: 0.8 * 0.55 = 0.44 in dark, 0.8 * 0.1 = 0.08 in light.
Shadows HvShadow::sheet() {
  const auto& p = HvColors::palette();
  return {{p.shadow.withOpacity(0.8 * p.shadowMdAlpha), 0, -12, 32, 0}};
}

namespace {
TextStyle buttonLabel(Color c) { return style(kPlexSans, 15, 600, 1.2, c); }
}  // namespace

// The backgrounds and borders left out here stay transparent through HvButtonStyle's defaults.
HvButtonStyle HvButtonStyles::text() const {
  return {.foreground = p_.accent400, .disabledForeground = p_.neutral500,
          .minWidth = 48, .minHeight = 44, .padH = 12, .padV = 10, .label = buttonLabel(p_.accent400)};
}
// No disabledBackground is set, so the disabled look loses the faint 6% ground and keeps only a
// border, in neutral800.
HvButtonStyle HvButtonStyles::outlined() const {
  return {.foreground = p_.text, .disabledForeground = p_.neutral500,
          .background = p_.text.withOpacity(0.06), .side = p_.border, .disabledSide = p_.neutral800,
          .minWidth = 64, .minHeight = 44, .padH = 20, .padV = 12, .label = buttonLabel(p_.text)};
}
HvButtonStyle HvButtonStyles::filled() const {
  return {.foreground = p_.onAccent, .disabledForeground = p_.neutral400,
          .background = p_.accent, .disabledBackground = p_.neutral800,
          .minWidth = 64, .minHeight = 44, .padH = 20, .padV = 12, .label = buttonLabel(p_.onAccent)};
}

}  // namespace hv
