#include "app/screens/spotter/profile/profile_controls.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <glib.h>

#include <cmath>

#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

namespace {

// The editor leaves the old view before that view is let go, so it can join the new one.
void detach(Gtk::Widget& w) {
  if (auto* parent = w.get_parent()) parent->remove(w);
}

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
      auto* counter = profileText(std::to_string(length()) + "/" + std::to_string(max), HvText::note(),
                                  a.key.empty() ? std::string() : a.key + "/counter");
      // The counter follows the typing in place; the rest of the form is not rebuilt for it. The
      // editor outlives the counter, so the counter's end cuts the connection.
      auto conn = changed.connect([counter, length, max] {
        counter->set(std::to_string(length()) + "/" + std::to_string(max), counter->style());
      });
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

// Avatars are small: a picture larger than this, or with more pixels than a phone camera makes,
// is no avatar of ours and is never decoded.
constexpr std::size_t kAvatarMaxBytes = 2u << 20;
constexpr int kAvatarMaxSourceSide = 8192;

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const {
    if (p) g_object_unref(p);
  }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Decoded off the UI thread to `size` a side; null when it is not a picture or too large.
Pixbuf decodeAvatar(const std::string& bytes, int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool tooLarge = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                     if (w > kAvatarMaxSourceSide || h > kAvatarMaxSourceSide) {
                       *static_cast<bool*>(data) = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &tooLarge);
  const bool fed = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  Pixbuf out;
  if (fed && closed && !tooLarge) {
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
      out.reset(gdk_pixbuf_scale_simple(p, size, size, GDK_INTERP_BILINEAR));
    }
  }
  g_object_unref(loader);
  return out;
}

// No credentials and no redirects: the address was checked to be on the photo origin, and it
// must stay there.
tk::HttpClient& avatarHttp() {
  static tk::HttpClient client(tk::HttpClientOptions{.maxBodyBytes = kAvatarMaxBytes});
  return client;
}

}  // namespace

void profileAvatarPhoto(tk::Surface* circle, std::string url, int size) {
  auto alive = std::make_shared<bool>(true);
  circle->add_destroy_notify_callback(new std::shared_ptr<bool>(alive), [](void* data) -> void* {
    auto* a = static_cast<std::shared_ptr<bool>*>(data);
    **a = false;
    delete a;
    return nullptr;
  });
  [](tk::Surface* circle, std::shared_ptr<bool> alive, std::string url, int size) -> tk::Task<void> {
    auto request = tk::HttpRequest::get(url);
    request.followRedirects = false;
    request.maxBodyBytes = kAvatarMaxBytes;
    auto fetching = avatarHttp().fetch(std::move(request));
    auto answer = co_await std::move(fetching);
    if (!*alive || !answer || !answer->ok()) co_return;
    tk::CancelToken cancel;
    auto decoding = tk::ThreadPool::shared().run(
        [bytes = std::move(answer->body), size] { return std::shared_ptr<GdkPixbuf>(decodeAvatar(bytes, size).release(), PixbufUnref{}); },
        cancel);
    std::shared_ptr<GdkPixbuf> picture = co_await std::move(decoding);
    if (!*alive || !picture) co_return;
    circle->setPaintOver([picture](cairo_t* cr, double w, double h) {
      cairo_save(cr);
      cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 2, 0, 2 * M_PI);
      cairo_clip(cr);
      gdk_cairo_set_source_pixbuf(cr, picture.get(), (w - gdk_pixbuf_get_width(picture.get())) / 2,
                                  (h - gdk_pixbuf_get_height(picture.get())) / 2);
      cairo_paint(cr);
      cairo_restore(cr);
    });
    circle->queue_draw();
  }(circle, alive, std::move(url), size).detach("spotter avatar");
}


Gtk::Widget* profileSectionLabel(const std::string& title) {
  std::string upper = title;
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
  ink.set_rgba_u(style.color.r() * 257, style.color.g() * 257, style.color.b() * 257, style.color.a() * 257);
  l->override_color(ink);
  if (!key.empty()) tk::setSemantics(*l, {.key = key, .label = text});
  return l;
}

tk::Surface* profileButton(const std::string& label, bool filled, std::function<void()> onTap, const std::string& key) {
  const bool on = bool(onTap);
  const tk::Color ink = filled ? HvColors::onAccent() : HvColors::text();
  auto* t = Gtk::make_managed<tk::Text>(label, HvText::control().withSize(15).withColor(ink));
  t->set_halign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<tk::Surface>(t);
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
  tk::setSemantics(*circle, {.key = "spotter-avatar", .label = initials});
  // The initials stay underneath: a picture that fails to load leaves them showing.
  if (photo) profileAvatarPhoto(circle, *photo, size - 4);
  return circle;
}

}  // namespace hv
