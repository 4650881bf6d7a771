/*
 * Works out the classic and the refreshed palette from the look settings and the desktop's
 * brightness, and tells the widgets below the host when either changes. GTK's settings and the
 * desktop portal both end in publish(), which reports a brightness only when it differs from the
 * last one. That report reaches setPlatformBrightness(), which runs apply() while the choice is
 * system; setInputs() runs it directly. apply() writes the shared state, HvColors::current and the
 * RefreshTheme, before it notifies, so listeners read the new values.
 */
#include "app/theme/theme_host.h"

#include <gio/gio.h>
#include <gtkmm/settings.h>

#include "app/theme/text_fields.h"
#include "toolkit/kit/scope.h"
#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/handles.h"

namespace hv {

// Inside a host the reference points into the shared theme, whose palette apply() overwrites in
// place. A caller that keeps it sees later colours, not those of the moment it asked.
const RefreshPalette& RefreshTheme::of(const Gtk::Widget& w) {
  if (const RefreshTheme* t = scopeOf(w)) return t->palette;
  return RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
}

bool RefreshTheme::classicOf(const Gtk::Widget& w) {
  const RefreshTheme* t = scopeOf(w);
  return t && t->classic;
}

RefreshTheme* RefreshTheme::scopeOf(const Gtk::Widget& w) { return tk::lookup<RefreshTheme>(w); }

// The platform counts only when the choice is system, and anything but light then means dark.
// apply() compares the address of the result to detect a change.
const HvPalette& HvThemeHost::resolve(HvThemeChoice choice, HvBrightness platform) {
  if (choice == HvThemeChoice::dark) return HvPalette::dark();
  if (choice == HvThemeChoice::system && platform != HvBrightness::light) return HvPalette::dark();
  return HvPalette::light();
}

HvThemeHost::HvThemeHost(HvLookInputs inputs, Builder builder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      inputs_(inputs),
      platform_(DesktopBrightnessWatch::fromGtkSettings()),
      theme_(std::make_shared<RefreshTheme>()) {
  hvFollowFieldLooks();
  tk::provide(*this, theme_);
  // Has to come before the frame: the builder dereferences HvColors::current, which this call
  // sets. The theme is already provided, so fields and views can find it.
  apply();
  // The frame itself is built once; the views below that read the theme watch it themselves, so
  // view state (an expanded rail, a scroll position) survives a change of look.
  frame_ = Gtk::make_managed<tk::Rebuild>([this, builder](tk::Rebuild& ctx) {
    return builder(ctx, *HvColors::current);
  });
  pack_start(*frame_, true, true);
  // platform_ was seeded from the same GTK settings, so the host has a usable brightness before
  // the watch reports anything.
  desktop_ = std::make_unique<DesktopBrightnessWatch>([this](HvBrightness b) { setPlatformBrightness(b); });
}

HvThemeHost::~HvThemeHost() = default;

void HvThemeHost::setInputs(HvLookInputs inputs) {
  inputs_ = inputs;
  apply();
}

void HvThemeHost::setPlatformBrightness(HvBrightness b) {
  if (b == platform_) return;
  // Kept even under an explicit choice, so that a later switch to system starts from the desktop's
  // present scheme.
  platform_ = b;
  // With an explicit light or dark choice the desktop's scheme changes nothing.
  if (inputs_.choice == HvThemeChoice::system) apply();
}

void HvThemeHost::apply() {
  const HvPalette& classic = resolve(inputs_.choice, platform_);
  bool repaint = false;
  if (&classic != HvColors::current) {
    HvColors::current = &classic;
    // The first pass of a host has nothing built from older tokens, so it is not counted as a
    // repaint.
    repaint = builtOnce_;
  }
  builtOnce_ = true;
  // The brightness comes from the classic palette already chosen, not from the desktop, so both
  // looks agree: an explicit dark choice on a light desktop makes both dark.
  RefreshPalette refreshed = RefreshPalette::resolve(inputs_.paletteName, classic.brightness, inputs_.contrast);
  // Must be worked out before the two assignments below, which overwrite the old values it
  // compares with.
  const bool changed = !(refreshed == theme_->palette) || inputs_.classic != theme_->classic;
  theme_->palette = refreshed;
  theme_->classic = inputs_.classic;
  if (repaint || changed) {
    // Classic tokens are read when views build: every view watching the theme rebuilds, and the
    // whole subtree is repainted.
    if (repaint) ++walks_;
    theme_->changed.notify();
    // A field's look follows the refreshed palette too, which no style class names.
    hvRestyleFields(*this);
    queue_draw();
  }
}

namespace {
// org.freedesktop.appearance color-scheme: 1 = prefer dark, 2 = prefer light, 0 = none.
std::optional<HvBrightness> fromPortalValue(tk::VariantPtr v) {
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  // The loop has peeled off the variant wrappers, however deep they nest. Another type, or a
  // number other than 1 or 2, leaves this empty, and publish() then falls back to GTK's settings.
  std::optional<HvBrightness> out;
  if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(v.get());
    if (scheme == 1) out = HvBrightness::dark;
    if (scheme == 2) out = HvBrightness::light;
  }
  return out;
}
}  // namespace

HvBrightness DesktopBrightnessWatch::fromGtkSettings() {
  auto settings = Gtk::Settings::get_default();
  if (!settings) return HvBrightness::light;
  if (settings->property_gtk_application_prefer_dark_theme().get_value()) return HvBrightness::dark;
  const Glib::ustring name = settings->property_gtk_theme_name().get_value();
  // The length test keeps the subtraction from wrapping on short names. "Adwaita-dark" has 12
  // characters, so the part from 7 on is "-dark"; the match is case-sensitive.
  return name.size() >= 5 && name.substr(name.size() - 5) == "-dark" ? HvBrightness::dark
                                                                      : HvBrightness::light;
}

DesktopBrightnessWatch::DesktopBrightnessWatch(std::function<void(HvBrightness)> onChange)
    : onChange_(std::move(onChange)), current_(fromGtkSettings()) {
  if (auto settings = Gtk::Settings::get_default()) {
    auto changed = [this] {
      publish();
      askPortal();  // it may have come or gone since
    };
    gtkSignals_.push_back(settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(changed));
    gtkSignals_.push_back(settings->property_gtk_theme_name().signal_changed().connect(changed));
  }
  connecting_ = connectPortal();
  connecting_.start();
}

DesktopBrightnessWatch::~DesktopBrightnessWatch() {
  // Cancel first, then cut the signals that carry a raw this; the proxy must still be held when
  // its handler is disconnected.
  token_.cancel();
  for (auto& c : gtkSignals_) c.disconnect();
  if (portalSignal_ != 0) g_signal_handler_disconnect(proxy_.get(), portalSignal_);
  // A completion that still arrives finds its frame gone and is dropped.
  reading_ = {};
  connecting_ = {};
}

tk::Task<> DesktopBrightnessWatch::connectPortal() {
  tk::GioCall created([c = token_.gcancellable()](GAsyncReadyCallback cb, gpointer data) {
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION,
                             GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                             G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START),
                             nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.Settings", c, cb, data);
  });
  auto res = co_await created;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(res.get(), nullptr);
  if (proxy == nullptr) co_return;  // no session bus: GTK's settings alone
  // Stored before askPortal(), which does nothing without a proxy.
  proxy_ = tk::GObjectPtr<GDBusProxy>::adopt(proxy);
  portalSignal_ = g_signal_connect(proxy, "g-signal", G_CALLBACK(onPortalSignal), this);
  askPortal();
}

void DesktopBrightnessWatch::askPortal() {
  if (!proxy_) return;
  // One call at a time; asks made meanwhile are answered by one more call after it.
  if (reading_.valid() && !reading_.done()) {
    // Picked up by the loop in readPortal(), so however many asks arrive during one call, they
    // cost a single further one.
    askAgain_ = true;
    return;
  }
  reading_ = readPortal();
  reading_.start();
}

tk::Task<> DesktopBrightnessWatch::readPortal() {
  do {
    // Cleared before the call, not after it: an ask that arrives during the await sets it again
    // and earns another round.
    askAgain_ = false;
    std::optional<HvBrightness> stated;
    // Without an owner of the bus name there is nobody to ask. stated then stays empty, as after a
    // failed or timed-out call, and an older portal answer is dropped.
    if (tk::GCharPtr(g_dbus_proxy_get_name_owner(proxy_.get()))) {
      tk::GioCall read([p = proxy_.get(), c = token_.gcancellable()](GAsyncReadyCallback cb, gpointer data) {
        g_dbus_proxy_call(p, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                          G_DBUS_CALL_FLAGS_NONE, 500, c, cb, data);
      });
      auto res = co_await read;
      if (const tk::VariantPtr r{g_dbus_proxy_call_finish(proxy_.get(), res.get(), nullptr)}) {
        stated = fromPortalValue(tk::VariantPtr(g_variant_get_child_value(r.get(), 0)));
      }
    }
    portal_ = stated;
  } while (askAgain_);
  publish();
}

void DesktopBrightnessWatch::publish() {
  // A portal preference wins over GTK: portal dark with GTK light gives dark, while a portal
  // without a preference gives light.
  const HvBrightness b = portal_.value_or(fromGtkSettings());
  if (b == current_) return;
  current_ = b;
  onChange_(b);
}

void DesktopBrightnessWatch::onPortalSignal(GDBusProxy*, gchar*, gchar* signal, GVariant* params, gpointer data) {
  if (g_strcmp0(signal, "SettingChanged") != 0) return;
  const gchar *ns = nullptr, *key = nullptr;
  tk::VariantPtr value;
  // The two strings are borrowed from params and must not be freed; the value is a reference of
  // its own, released by its holder.
  g_variant_get(params, "(&s&sv)", &ns, &key, value.out());
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
    auto* self = static_cast<DesktopBrightnessWatch*>(data);
    self->portal_ = fromPortalValue(std::move(value));
    self->publish();
  }
}

// Nothing is called right away; the first call comes when the hierarchy changes. Both w and watch
// are captured by reference, so watch has to outlive the widget's signal.
void followRefreshTheme(Gtk::Widget& w, tk::Subscription& watch, std::function<void()> onChange) {
  w.signal_hierarchy_changed().connect([&w, &watch, onChange](Gtk::Widget*) {
    onChange();
    if (RefreshTheme* theme = RefreshTheme::scopeOf(w)) {
      // Assigning replaces the subscription to the theme the widget hung under before, so it
      // follows one theme at a time.
      watch = theme->changed.listen(onChange);
    } else {
      watch = {};
    }
  });
}

}  // namespace hv
