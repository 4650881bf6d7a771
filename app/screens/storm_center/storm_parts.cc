/*
 * Carries the rebuild cycle that the stateful storm pages build on, plus small pieces they share.
 * A derived page calls start() once, which installs a Rebuild that runs its build() with the
 * current palette and subscribes to theme and data changes. After that, rebuild() is for changes
 * of the page's own state, which neither source announces.
 */
#include "app/screens/storm_center/storm_parts.h"

#include <gtkmm/spinner.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/state/storms/storm_center_data.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

StormStatePage::StormStatePage(const char* typeName, const StormCenterScope& scope, const std::string& key)
    : Glib::ObjectBase(typeName), Gtk::Box(Gtk::ORIENTATION_VERTICAL), scope_(scope) {
  tk::setKey(*this, key);
  set_hexpand(true);
  set_vexpand(true);
}

void StormStatePage::start() {
  rebuild_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& ctx) {
    // The theme scope may be absent, in which case only the data is watched.
    if (RefreshTheme* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
    ctx.watch(scope_.data.changes());
    return build(RefreshTheme::of(ctx));
  });
  pack_start(*Gtk::make_managed<RefreshScreenTheme>(*rebuild_), true, true);
}

void StormStatePage::rebuild() {
  // Does nothing until start() has made the Rebuild.
  if (rebuild_) rebuild_->rebuild();
}

Gtk::Widget* stormBusy(const std::string& label) {
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(32, 32);
  spinner->start();
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_margin_top(40);
  tk::setSemantics(*spinner, {.key = "storm-loading", .label = label});
  return spinner;
}

// The press handler copies the request but refers to the scope, which must outlive the button.
tk::Surface* stormShowOnMapButton(const RefreshPalette& p, const StormCenterScope& scope, StormMapRequest request,
                                  const std::string& key) {
  // The button acts from where it stands in the tree, known only once it is made.
  auto self = std::make_shared<Gtk::Widget*>(nullptr);
  auto* show = refreshButton(p, {.label = "Show on map",
                                 .onPressed = [self, &scope, request] {
                                   if (*self) showOnMapFrom(**self, scope, request);
                                 },
                                 .expand = true,
                                 .key = key});
  *self = show;
  return show;
}

// The product is clamped before scaling, so alpha cannot spill over its byte. Alpha 1 at opacity
// 0.5 gives 127.5, rounded to 128 or 0x80.
std::uint32_t stormArgb(const HvRgba& c, double opacity) {
  const auto a = static_cast<std::uint32_t>(std::lround(std::clamp(c.alpha * opacity, 0.0, 1.0) * 255));
  return a << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | std::uint32_t(c.blue);
}

}  // namespace hv
