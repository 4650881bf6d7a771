/*
 * Builds the small widgets of the profile form and ties each one's upkeep to its own lifetime.
 * Both kinds of text field go through one helper, which puts a long-lived editor into a fresh
 * frame and, when a maximum is given, adds a counter fed by the editor's change signal. The avatar
 * starts as initials in a circle; a photo is painted over them once the cache can supply it.
 * Connections and helper data are released by destroy callbacks on the widgets that use them, so
 * callers have nothing to clean up.
 */
#include "app/screens/spotter/profile/profile_controls.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/screens/spotter/spotter_page_kit.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// The editor leaves the old view before that view is let go, so it can join the new one.
void detach(Gtk::Widget& w) {
  if (auto* parent = w.get_parent()) parent->remove(w);
}

// Entries and text views share no call for their length or their changes, so each overload hands
// in a length function and a signal. The editor is moved, not copied, so its text survives the new
// frame.
Gtk::Widget* fieldAround(Gtk::Widget& editor, const ProfileFieldArgs& a, std::function<std::size_t()> length,
                         Glib::SignalProxy<void> changed) {
  auto* col = tk::column(4);
  col->pack_start(*profileText(a.label, HvText::note().withColor(HvColors::neutral300())), false, false);
  detach(editor);
  editor.set_sensitive(a.enabled);
  tk::setSemantics(editor, {.key = a.key, .label = a.label, .enabled = a.enabled});
  col->pack_start(editor, false, false);
  if (!a.help.empty() || a.maxLength) {
    auto* under = tk::row(8);
    if (!a.help.empty()) {
      auto* help = Gtk::make_managed<tk::Text>(a.help, HvText::note(), tk::TextOptions{.maxLines = 4, .wrap = true});
      if (!a.key.empty()) tk::setKey(*help, a.key + "/help");
      under->pack_start(*help, true, true);
    }
    if (a.maxLength) {
      const int max = *a.maxLength;
      // Both length functions count characters, not bytes, so "ñ" adds one. Going past the maximum
      // only shows, for example, "85/80".
      auto* counter = profileText(std::to_string(length()) + "/" + std::to_string(max), HvText::note(),
                                  a.key.empty() ? std::string() : a.key + "/counter");
      // The counter follows the typing in place; the rest of the form is not rebuilt for it. The
      // editor outlives the counter, so the counter's end cuts the connection.
      auto conn = changed.connect([counter, length, max] {
        counter->set(std::to_string(length()) + "/" + std::to_string(max), counter->style());
      });
      // The connection is copied to the heap because the callback gets a bare pointer; it must be
      // both cut and deleted there, or later typing would write to a counter that is gone.
      counter->add_destroy_notify_callback(new sigc::connection(conn), [](void* data) -> void* {
        auto* c = static_cast<sigc::connection*>(data);
        c->disconnect();
        delete c;
        return nullptr;
      });
      under->pack_end(*counter, false, false);
    }
    col->pack_start(*under, false, false);
  }
  return col;
}

}  // namespace

void profileAvatarPhoto(tk::Surface* circle, std::string url) {
  // What the circle keeps while it lives: the cache is found once the circle hangs somewhere.
  struct Watch {
    std::string url;
    SpotterPhotos* photos = nullptr;
    tk::Subscription changes;
    bool drawn = false;
  };
  auto* watch = new Watch{std::move(url)};
  // The circle owns the Watch through this callback. The lambdas below hold bare pointers to both,
  // so neither may be kept anywhere that outlives the circle.
  circle->add_destroy_notify_callback(watch, [](void* data) -> void* {
    delete static_cast<Watch*>(data);
    return nullptr;
  });
  auto draw = [circle, watch] {
    // Without a picture yet, this returns and waits for the next change in the cache; once one is
    // drawn, later changes are ignored.
    cairo_surface_t* picture = watch->drawn ? nullptr : watch->photos->photo(watch->url);
    if (!picture) return;
    watch->drawn = true;
    // The paint function takes its own reference to the surface, so the pixels stay valid for as
    // long as it may be called, even if the cache lets its own go.
    std::shared_ptr<cairo_surface_t> kept(cairo_surface_reference(picture), cairo_surface_destroy);
    circle->setPaintOver([kept](cairo_t* cr, double w, double h) {
      const double pw = cairo_image_surface_get_width(kept.get()), ph = cairo_image_surface_get_height(kept.get());
      // The radius stops 2 pixels inside the edge, and the shorter side is scaled to the full
      // diameter. In a 48 pixel circle r is 22; a 200 by 100 picture gets k = 0.44, is drawn 88 by
      // 44 from x = -20, and the clip cuts off both sides evenly.
      const double r = std::min(w, h) / 2 - 2, k = 2 * r / std::min(pw, ph);
      cairo_save(cr);
      cairo_arc(cr, w / 2, h / 2, r, 0, 2 * M_PI);
      cairo_clip(cr);
      cairo_translate(cr, w / 2 - pw * k / 2, h / 2 - ph * k / 2);
      cairo_scale(cr, k, k);
      cairo_set_source_surface(cr, kept.get(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
    });
    circle->queue_draw();
  };
  // The cache is looked up from the circle's place in the window, so this waits for mapping.
  // Mapping can happen again, and the test on `photos` keeps it to one subscription. The direct
  // draw() serves a picture that is already cached.
  circle->signal_map().connect([circle, watch, draw] {
    if (watch->photos) return;
    watch->photos = &spotterPhotosOf(*circle);
    watch->changes = watch->photos->listen(draw);
    draw();
  });
}

Gtk::Widget* profileSectionLabel(const std::string& title) {
  std::string upper = title;
  // Only a to z change; the bytes of other UTF-8 letters pass through whole.
  for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
  return profileText(upper, HvText::sectionLabel());
}

tk::Text* profileText(const std::string& text, tk::TextStyle style, const std::string& key) {
  auto* t = Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.wrap = true});
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

Gtk::Label* profileSelectable(const std::string& text, tk::TextStyle style, const std::string& key) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_text(text);  // plain text: what the server sent is never read as markup
  l->set_use_markup(false);
  l->set_selectable(true);
  l->set_line_wrap(true);
  l->set_xalign(0);
  l->set_halign(Gtk::ALIGN_START);
  Gdk::RGBA ink;
  // Multiplying by 257 stretches a channel from 0–255 to the 0–65535 GTK expects: 255 becomes
  // 65535 exactly.
  ink.set_rgba_u(style.color.r() * 257, style.color.g() * 257, style.color.b() * 257, style.color.a() * 257);
  l->override_color(ink);
  if (!key.empty()) tk::setSemantics(*l, {.key = key, .label = text});
  return l;
}

tk::Surface* profileButton(const std::string& label, bool filled, std::function<void()> onTap, const std::string& key,
                           unsigned icon) {
  const bool on = bool(onTap);
  const tk::Color ink = filled ? HvColors::onAccent() : HvColors::text();
  auto* content = tk::row(6);
  content->set_halign(Gtk::ALIGN_CENTER);
  if (icon) {
    auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, 16, ink);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*glyph, key + "/icon");
    content->pack_start(*glyph, false, false);
  }
  auto* t = Gtk::make_managed<tk::Text>(label, HvText::control().withSize(15).withColor(ink));
  t->set_valign(Gtk::ALIGN_CENTER);
  content->pack_start(*t, false, false);
  auto* b = Gtk::make_managed<tk::Surface>(content);
  if (filled) {
    b->setLook({.fill = HvColors::accent(), .corners = tk::Corners::all(10), .splash = ink.withOpacity(0.16)});
  } else {
    b->setLook({.border = HvColors::neutral700(), .borderWidth = 1, .corners = tk::Corners::all(10),
                .splash = ink.withOpacity(0.12)});
  }
  b->setPadding(tk::Insets::symmetric(14, 0));
  b->setMinSize(0, 40);
  b->setDimWhenDisabled(true);
  tk::setSemantics(*b, {.key = key, .label = label, .role = tk::Role::button, .enabled = on});
  if (on) b->setOnTap(std::move(onTap));
  return b;
}

void profileSay(Gtk::Widget& from, const std::string& message) {
  auto* overlay = tk::OverlayHost::of(from);
  if (!overlay) return;
  overlay->showSnackBar(hvSnackBar(HvThemeScope::of(from), message));
}

Gtk::Widget* profileField(Gtk::Entry& entry, const ProfileFieldArgs& a) {
  return fieldAround(entry, a, [&entry] { return std::size_t(entry.get_text_length()); }, entry.signal_changed());
}

// The counter listens to the buffer the view has now. setTextOf() changes the text inside that
// buffer instead of replacing it, which keeps the counter connected.
Gtk::Widget* profileField(Gtk::TextView& view, const ProfileFieldArgs& a) {
  view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  return fieldAround(view, a, [&view] { return std::size_t(view.get_buffer()->get_char_count()); },
                     view.get_buffer()->signal_changed());
}

std::string textOf(const Gtk::TextView& view) { return view.get_buffer()->get_text(); }
void setTextOf(Gtk::TextView& view, const std::string& text) { view.get_buffer()->set_text(text); }

std::string profileInitials(const std::optional<std::string>& handle) {
  if (!handle || handle->empty()) return "?";
  const char* s = handle->c_str();
  // Steps go by whole UTF-8 characters, so a letter of several bytes is never split. "storm" gives
  // "ST"; for "x" the second step already finds the closing zero and stays there, giving "X".
  const char* second = g_utf8_next_char(s);
  const char* end = *second ? g_utf8_next_char(second) : second;
  char* upper = g_utf8_strup(s, end - s);
  std::string out(upper);
  g_free(upper);
  return out;
}

Gtk::Widget* SpotterAvatar(const std::string& initials, const std::optional<std::string>& photo, int size) {
  auto* t = Gtk::make_managed<tk::Text>(initials, HvText::note().withColor(HvColors::accent100()));
  t->set_halign(Gtk::ALIGN_CENTER);
  t->set_valign(Gtk::ALIGN_CENTER);
  auto* circle = Gtk::make_managed<tk::Surface>(t);
  circle->setLook({.fill = HvColors::accent800(), .border = HvColors::okBright(), .borderWidth = 2,
                   .corners = tk::Corners::all(size / 2.0)});
  circle->setFixedWidth(size);
  circle->setFixedHeight(size);
  circle->set_halign(Gtk::ALIGN_START);
  circle->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*circle, {.key = "spotter-avatar", .label = initials});
  // The initials stay underneath: a picture that fails to load leaves them showing.
  if (photo) profileAvatarPhoto(circle, *photo);
  return circle;
}

}  // namespace hv
