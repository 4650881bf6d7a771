/*
 * Wraps the settings page body in a rebuilding widget, so that the palette, the header's back
 * state and the sections are read afresh on each build.
 */
#include "app/refresh/settings_page.h"

#include "app/refresh/screen_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

Gtk::Widget* settingsPage(SettingsPageContent page) {
  // The content moves into the builder, which may run many times. `leading` and `sections` must
  // therefore create new widgets on each call, because a GTK widget can have only one parent.
  auto* content = Gtk::make_managed<tk::Rebuild>([page = std::move(page)](tk::Rebuild& ctx) {
    if (RefreshTheme* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
    const RefreshPalette& p = RefreshTheme::of(ctx);
    tk::Navigator* nav = tk::Navigator::of(ctx);
    return settingsPageBody(p, {.title = page.title,
                                .eyebrow = page.eyebrow,
                                .leading = page.leading ? page.leading(p) : nullptr,
                                .showBack = true,
                                .canPop = nav && nav->canPop(),
                                .trailing = nullptr,
                                .sections = page.sections ? page.sections(p) : std::vector<Gtk::Widget*>{},
                                .maxWidth = 640});
  });
  return Gtk::make_managed<RefreshScreenTheme>(*content);
}

}  // namespace hv
