#include "toolkit/kit/semantics.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace tk {

namespace {

constexpr const char* kSemanticsKey = "tk-semantics";

const Semantics* semanticsOfRaw(GtkWidget* w) {
  return static_cast<const Semantics*>(g_object_get_data(G_OBJECT(w), kSemanticsKey));
}

AtkStateSet* addStates(GtkWidget* widget, AtkStateSet* set) {
  if (!widget) return set;
  const Semantics* s = semanticsOfRaw(widget);
  if (!s) return set;
  if (s->selected.has_value()) {
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (*s->selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  }
  if (s->checked.has_value()) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (*s->checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  }
  if (!s->enabled) {
    atk_state_set_remove_state(set, ATK_STATE_ENABLED);
    atk_state_set_remove_state(set, ATK_STATE_SENSITIVE);
  }
  return set;
}

AtkAttributeSet* addAttributes(GtkWidget* widget, AtkAttributeSet* attrs) {
  const Semantics* s = widget ? semanticsOfRaw(widget) : nullptr;
  if (!s) return attrs;
  auto add = [&attrs](const char* name, const std::string& value) {
    auto* a = g_new(AtkAttribute, 1);
    a->name = g_strdup(name);
    a->value = g_strdup(value.c_str());
    attrs = g_slist_append(attrs, a);
  };
  if (!s->key.empty()) add("id", s->key);
  if (s->role == Role::liveRegion) add("container-live", "polite");
  return attrs;
}

}  // namespace

}  // namespace tk

// Accessible types whose states and attributes also come from the kit's semantics.
extern "C" {
typedef struct { GtkWidgetAccessible parent; } TkWidgetAccessible;
typedef struct { GtkWidgetAccessibleClass parent; } TkWidgetAccessibleClass;
typedef struct { GtkContainerAccessible parent; } TkContainerAccessible;
typedef struct { GtkContainerAccessibleClass parent; } TkContainerAccessibleClass;
}

G_DEFINE_TYPE(TkWidgetAccessible, tk_widget_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)
G_DEFINE_TYPE(TkContainerAccessible, tk_container_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

static AtkStateSet* tk_widget_accessible_ref_state_set(AtkObject* obj) {
  auto* set = ATK_OBJECT_CLASS(tk_widget_accessible_parent_class)->ref_state_set(obj);
  return tk::addStates(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)), set);
}
static AtkAttributeSet* tk_widget_accessible_get_attributes(AtkObject* obj) {
  auto* a = ATK_OBJECT_CLASS(tk_widget_accessible_parent_class)->get_attributes(obj);
  return tk::addAttributes(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)), a);
}
static void tk_widget_accessible_class_init(TkWidgetAccessibleClass* k) {
  ATK_OBJECT_CLASS(k)->ref_state_set = tk_widget_accessible_ref_state_set;
  ATK_OBJECT_CLASS(k)->get_attributes = tk_widget_accessible_get_attributes;
}
static void tk_widget_accessible_init(TkWidgetAccessible*) {}

static AtkStateSet* tk_container_accessible_ref_state_set(AtkObject* obj) {
  auto* set = ATK_OBJECT_CLASS(tk_container_accessible_parent_class)->ref_state_set(obj);
  return tk::addStates(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)), set);
}
static AtkAttributeSet* tk_container_accessible_get_attributes(AtkObject* obj) {
  auto* a = ATK_OBJECT_CLASS(tk_container_accessible_parent_class)->get_attributes(obj);
  return tk::addAttributes(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)), a);
}
static void tk_container_accessible_class_init(TkContainerAccessibleClass* k) {
  ATK_OBJECT_CLASS(k)->ref_state_set = tk_container_accessible_ref_state_set;
  ATK_OBJECT_CLASS(k)->get_attributes = tk_container_accessible_get_attributes;
}
static void tk_container_accessible_init(TkContainerAccessible*) {}

namespace tk {

namespace {

AtkRole atkRole(Role r) {
  switch (r) {
    case Role::button: return ATK_ROLE_PUSH_BUTTON;
    case Role::toggle: return ATK_ROLE_TOGGLE_BUTTON;
    case Role::heading: return ATK_ROLE_HEADING;
    case Role::headingButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::image: return ATK_ROLE_IMAGE;
    case Role::group: return ATK_ROLE_PANEL;
    case Role::liveRegion: return ATK_ROLE_STATUSBAR;
    case Role::scrollArea: return ATK_ROLE_SCROLL_PANE;
    case Role::none: break;
  }
  return ATK_ROLE_UNKNOWN;
}

}  // namespace

void useKitAccessible(Gtk::Widget& widget) {
  GtkWidget* w = widget.gobj();
  auto* klass = GTK_WIDGET_GET_CLASS(w);
  // Set once per class, before any instance has made its accessible.
  static GQuark done = g_quark_from_static_string("tk-accessible-type-set");
  if (g_type_get_qdata(G_TYPE_FROM_CLASS(klass), done)) return;
  g_type_set_qdata(G_TYPE_FROM_CLASS(klass), done, GINT_TO_POINTER(1));
  gtk_widget_class_set_accessible_type(klass, GTK_IS_CONTAINER(w) ? tk_container_accessible_get_type()
                                                                  : tk_widget_accessible_get_type());
}

void setSemantics(Gtk::Widget& w, Semantics s) {
  GtkWidget* raw = w.gobj();
  auto* copy = new Semantics(std::move(s));
  g_object_set_data_full(G_OBJECT(raw), kSemanticsKey, copy,
                         [](gpointer p) { delete static_cast<Semantics*>(p); });
  AtkObject* acc = gtk_widget_get_accessible(raw);
  if (!acc) return;
  if (copy->role != Role::none) atk_object_set_role(acc, atkRole(copy->role));
  if (!copy->label.empty()) atk_object_set_name(acc, copy->label.c_str());
  if (!copy->hint.empty()) atk_object_set_description(acc, copy->hint.c_str());
  if (copy->selected.has_value())
    atk_object_notify_state_change(acc, ATK_STATE_SELECTED, *copy->selected);
  if (copy->checked.has_value())
    atk_object_notify_state_change(acc, ATK_STATE_CHECKED, *copy->checked);
  atk_object_notify_state_change(acc, ATK_STATE_ENABLED, copy->enabled);
}

const Semantics* semanticsOf(const Gtk::Widget& w) {
  return semanticsOfRaw(const_cast<GtkWidget*>(w.gobj()));
}

void setKey(Gtk::Widget& w, std::string key) {
  if (const Semantics* s = semanticsOf(w)) {
    Semantics copy = *s;
    copy.key = std::move(key);
    setSemantics(w, std::move(copy));
    return;
  }
  Semantics s;
  s.key = std::move(key);
  setSemantics(w, std::move(s));
}

namespace {
void walk(GtkWidget* w, const std::function<bool(GtkWidget*)>& visit) {
  if (!visit(w)) return;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(w), [](GtkWidget* c, gpointer data) {
          *static_cast<GList**>(data) = g_list_prepend(*static_cast<GList**>(data), c);
        },
        &kids);
    kids = g_list_reverse(kids);
    for (GList* l = kids; l; l = l->next) walk(GTK_WIDGET(l->data), visit);
    g_list_free(kids);
  }
}
}  // namespace

Gtk::Widget* findByKey(Gtk::Widget& root, std::string_view key) {
  GtkWidget* found = nullptr;
  walk(root.gobj(), [&](GtkWidget* w) {
    if (found) return false;
    const Semantics* s = semanticsOfRaw(w);
    if (s && s->key == key) {
      found = w;
      return false;
    }
    return true;
  });
  return found ? Glib::wrap(found) : nullptr;
}

std::vector<Gtk::Widget*> findAllWithKeyPrefix(Gtk::Widget& root, std::string_view prefix) {
  std::vector<Gtk::Widget*> out;
  walk(root.gobj(), [&](GtkWidget* w) {
    const Semantics* s = semanticsOfRaw(w);
    if (s && s->key.starts_with(prefix)) out.push_back(Glib::wrap(w));
    return true;
  });
  return out;
}

}  // namespace tk
