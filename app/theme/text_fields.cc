#include "app/theme/text_fields.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>

#include "app/theme/theme_host.h"
#include "toolkit/kit/style_sheet.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

namespace hv {

namespace {

constexpr const char* kProviderKey = "hv-field-look-provider";
constexpr const char* kCssKey = "hv-field-look-css";
constexpr const char* kHintKey = "hv-field-look-hint";

bool isField(GtkWidget* w) {
  return GTK_IS_ENTRY(w) || GTK_IS_TEXT_VIEW(w) || (GTK_IS_LABEL(w) && gtk_label_get_selectable(GTK_LABEL(w)));
}

// An entry keeps the hint colour it laid its hint out with until the hint text changes: it is
// given its hint again whenever the colour its styles name for hints differs from that one.
void refreshHint(GtkWidget* w) {
  const gchar* hint = GTK_IS_ENTRY(w) ? gtk_entry_get_placeholder_text(GTK_ENTRY(w)) : nullptr;
  if (!hint) return;
  GdkRGBA c{0.5, 0.5, 0.5, 1};
  gtk_style_context_lookup_color(gtk_widget_get_style_context(w), "placeholder_text_color", &c);
  const std::uint32_t now = Color::fromArgb(int(c.alpha * 255 + 0.5), int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)).argb;
  const auto before = static_cast<std::uint32_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), kHintKey)));
  if (before == now) return;
  g_object_set_data(G_OBJECT(w), kHintKey, GUINT_TO_POINTER(now));
  const std::string kept(hint);
  gtk_entry_set_placeholder_text(GTK_ENTRY(w), nullptr);
  gtk_entry_set_placeholder_text(GTK_ENTRY(w), kept.c_str());
}

void styleField(GtkWidget* w) {
  Gtk::Widget* field = Glib::wrap(w);
  const std::string text = hvFieldCss(hvFieldLookOf(*field));
  auto* shown = static_cast<std::string*>(g_object_get_data(G_OBJECT(w), kCssKey));
  // Loading restyles the field, which calls here again: only a new look is loaded.
  if (shown && *shown == text) {
    refreshHint(w);
    return;
  }
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w), kProviderKey));
  if (!provider) {
    provider = gtk_css_provider_new();
    g_object_set_data_full(G_OBJECT(w), kProviderKey, provider, g_object_unref);
    // Under the fields' own providers: a field that draws its own frame keeps it.
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_set_data_full(G_OBJECT(w), kCssKey, new std::string(text),
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  tk::loadStyleSheet(provider, text, "field look");
  refreshHint(w);
}

constexpr const char* kPendingKey = "hv-field-look-pending";

// Rules loaded while GTK computes a style are not applied to it: the field is styled from the
// loop, before the next frame is drawn.
gboolean onStyleUpdated(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* w = GTK_WIDGET(g_value_get_object(&params[0]));
  if (!isField(w) || g_object_get_data(G_OBJECT(w), kPendingKey)) return TRUE;
  // The field owns the pending call: one finalized before the loop comes round cancels it.
  auto* pending = new tk::SourcePtr(tk::idle(
      [w] {
        // Clearing the mark drops the handle; the call itself runs to its end.
        g_object_set_data(G_OBJECT(w), kPendingKey, nullptr);
        // Only a field that still hangs in a window: one taken out or destroyed meanwhile is
        // styled again when it hangs somewhere.
        if (!gtk_widget_in_destruction(w) && gtk_widget_is_toplevel(gtk_widget_get_toplevel(w)) &&
            gtk_widget_get_toplevel(w) != w)
          styleField(w);
      },
      GDK_PRIORITY_REDRAW - 10));
  g_object_set_data_full(G_OBJECT(w), kPendingKey, pending,
                         [](gpointer p) { delete static_cast<tk::SourcePtr*>(p); });
  return TRUE;
}

void styleFieldsBelow(GtkWidget* w) {
  if (isField(w)) styleField(w);
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer) { styleFieldsBelow(c); }, nullptr);
  }
}

}  // namespace

HvFieldLook hvClassicFieldLook(const HvPalette& p) {
  return {.fill = p.well,
          .ink = p.text,
          .hint = p.neutral500,
          .caret = p.accent,
          .selection = p.accent.withOpacity(0.3),
          .border = p.neutral800,
          .focusBorder = p.accent600,
          .radius = 8,
          .borderWidth = 1,
          .padding = 8,
          .fontSize = 15};
}

HvFieldLook hvRefreshFieldLook(const RefreshPalette& p) {
  // Filled, no visible border until focused; the border's room is kept so focus moves nothing.
  return {.fill = p.primaryContainer,
          .ink = p.onSurface,
          .hint = p.onSurfaceMuted,
          .caret = p.primary,
          .selection = p.primary.withOpacity(0.28),
          .border = p.primaryContainer,
          .focusBorder = p.primary,
          .radius = 20,
          .borderWidth = 2,
          .padding = 16,
          .fontSize = 16};
}

HvFieldLook hvFieldLookOf(const Gtk::Widget& field) {
  if (RefreshTheme::scopeOf(field) && !RefreshTheme::classicOf(field)) return hvRefreshFieldLook(RefreshTheme::of(field));
  return hvClassicFieldLook(HvColors::palette());
}

std::string hvFieldCss(const HvFieldLook& l) {
  return fmt::format(
      "@define-color placeholder_text_color {hint};\n"
      "entry, textview text {{ background-color: {fill}; background-image: none; color: {ink}; caret-color: {caret};"
      " font-family: \"IBM Plex Sans\"; font-size: {size}; }}\n"
      "entry {{ border: {bw}px solid {border}; border-radius: {radius}px; box-shadow: none; outline: none;"
      " padding: {pad}px {pad}px; min-height: 0; transition: none; }}\n"
      "entry:focus {{ border-color: {focus}; }}\n"
      "entry image {{ color: {hint}; }}\n"
      "textview {{ background-color: {fill}; }}\n"
      "entry selection, entry selection:focus, textview text selection, textview text selection:focus,"
      " label selection, label selection:focus {{ background-color: {sel}; color: {ink}; }}\n",
      fmt::arg("hint", tk::cssColor(l.hint)), fmt::arg("fill", tk::cssColor(l.fill)), fmt::arg("ink", tk::cssColor(l.ink)),
      fmt::arg("caret", tk::cssColor(l.caret)), fmt::arg("size", tk::cssFontSize(l.fontSize)), fmt::arg("bw", l.borderWidth),
      fmt::arg("border", tk::cssColor(l.border)), fmt::arg("radius", l.radius), fmt::arg("pad", l.padding),
      fmt::arg("focus", tk::cssColor(l.focusBorder)), fmt::arg("sel", tk::cssColor(l.selection)));
}

void hvFollowFieldLooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  const guint signal = g_signal_lookup("style-updated", GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(signal, 0, onStyleUpdated, nullptr, nullptr);
}

void hvRestyleFields(Gtk::Widget& root) { styleFieldsBelow(root.gobj()); }

}  // namespace hv
