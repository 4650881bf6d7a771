#pragma once
// Owning handles for C resources. Each frees what it holds in its destructor, moves, never copies,
// so a resource cannot outlive the object that created it (GObjects: gobject_ptr.h).
#include <glib.h>

#include <string>
#include <utility>

namespace tk {

// A pointer freed by Free when the handle goes or is reset.
template <typename T, auto Free>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T* p) : p_(p) {}
  Handle(Handle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  void reset(T* p = nullptr) {
    if (T* old = std::exchange(p_, p)) Free(old);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  // For C out-parameters (GError**, gchar**): frees what it held, then takes what is written.
  T** out() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Plain GLib values that are not GObjects.
using UriPtr = Handle<GUri, g_uri_unref>;
using BytesPtr = Handle<GBytes, g_bytes_unref>;
using ErrorPtr = Handle<GError, g_error_free>;
using GCharPtr = Handle<gchar, g_free>;  // strings that GLib hands over to be g_free'd
// A copy of a string GLib hands over, which is freed at once; null reads as empty.
inline std::string adoptString(gchar* s) {
  const GCharPtr owned(s);
  return owned ? std::string(owned.get()) : std::string();
}
using TimeZonePtr = Handle<GTimeZone, g_time_zone_unref>;
using DateTimePtr = Handle<GDateTime, g_date_time_unref>;
using MainContextPtr = Handle<GMainContext, g_main_context_unref>;
using HashTablePtr = Handle<GHashTable, g_hash_table_unref>;
using VariantPtr = Handle<GVariant, g_variant_unref>;

// A source attached to a main context: destroyed (never to dispatch again) and unreffed with its
// handle, whichever context it is attached to.
inline void destroySource(GSource* s) {
  g_source_destroy(s);
  g_source_unref(s);
}
using SourcePtr = Handle<GSource, destroySource>;

// The id of a source on the default main context (what g_idle_add and g_timeout_add return).
// Dispatch callbacks that end their own source (return G_SOURCE_REMOVE) must release() the id
// first, or the handle would remove a source that is already gone.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    if (this != &o) reset(std::exchange(o.id_, 0));
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }

  void reset(guint id = 0) {
    if (guint old = std::exchange(id_, id)) g_source_remove(old);
  }
  guint get() const { return id_; }
  guint release() { return std::exchange(id_, 0); }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace tk
