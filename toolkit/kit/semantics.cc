/*
 * Hangs accessibility records on GTK widgets and makes ATK report them. setSemantics and
 * setAccessibleText store data on the GObject under string keys; the accessible types defined here
 * read it back whenever a screen reader asks for states, attributes or actions, while role, label
 * and hint are pushed to the accessible object when they are set. useKitAccessible switches a
 * whole widget class to these types, so it has to run before an instance makes its accessible. The
 * key searches at the end walk the widget tree over the same records.
 */
#include "toolkit/kit/semantics.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace tk {

namespace {

// Object data slots. The semantics slot owns a heap copy and deletes it when replaced or when the
// widget goes; the text slot only borrows a string its caller keeps alive.
constexpr const char* kSemanticsKey = "tk-semantics";
constexpr const char* kAccessibleTextKey = "tk-accessible-text";

// The pointer leads into the widget's own record, which the next setSemantics on that widget
// deletes: do not keep it across such a call.
const Semantics* semanticsOfRaw(GtkWidget* w) {
  return static_cast<const Semantics*>(g_object_get_data(G_OBJECT(w), kSemanticsKey));
}

// Edits the set the parent class built and hands the same set back, so the reference passes on to
// the caller. An empty optional adds nothing: selected = false gives SELECTABLE alone, selected =
// true gives SELECTABLE and SELECTED, no value gives neither.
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
  if (s->expanded.has_value()) {
    atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
    if (*s->expanded) atk_state_set_add_state(set, ATK_STATE_EXPANDED);
  }
  // States are only taken away here: enabled = true leaves what GTK worked out, so an insensitive
  // widget stays insensitive.
  if (!s->enabled) {
    atk_state_set_remove_state(set, ATK_STATE_ENABLED);
    atk_state_set_remove_state(set, ATK_STATE_SENSITIVE);
  }
  return set;
}

AtkAttributeSet* addAttributes(GtkWidget* widget, AtkAttributeSet* attrs) {
  const Semantics* s = widget ? semanticsOfRaw(widget) : nullptr;
  if (!s) return attrs;
  // Whoever asked for the attributes frees the list with its strings, so name and value are
  // copied. The list is captured by reference because appending to an empty one gives it a new
  // head.
  auto add = [&attrs](const char* name, const std::string& value) {
    auto* a = g_new(AtkAttribute, 1);
    a->name = g_strdup(name);
    a->value = g_strdup(value.c_str());
    attrs = g_slist_append(attrs, a);
  };
  if (!s->key.empty()) add("id", s->key);
  if (s->role == Role::liveRegion || s->live) add("container-live", "polite");
  return attrs;
}

// A widget, in its toplevel's pixels, and what its window and scrolled views leave in view.
// GTK's own test compares a viewport's place in its parent with its own scrolled area, so a
// viewport lower in its window than it is tall counted as off screen, with all it holds.
struct InView {
  // `frame` is the toplevel's area cut down by each viewport on the way up, `seen` its overlap
  // with `whole`. All start at zero, so leaving early reads as nothing in view.
  GdkRectangle whole{}, frame{}, seen{};
};

// Works in the toplevel's coordinates throughout. A widget 40 high at y = 580 in a window 600
// high, with no viewport between, gets whole.height 40, frame.height 600 and seen.height 20.
InView inView(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  auto boxOf = [top](GtkWidget* w) {
    GdkRectangle r{0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w)};
    // Without a common ancestor there is no position to compare: a zero size makes the later
    // intersections come out empty.
    if (w != top && !gtk_widget_translate_coordinates(w, top, 0, 0, &r.x, &r.y)) r.width = r.height = 0;
    return r;
  };
  InView v;
  v.whole = boxOf(widget);
  v.frame = boxOf(top);
  for (GtkWidget* a = gtk_widget_get_parent(widget); a && a != top; a = gtk_widget_get_parent(a)) {
    if (!GTK_IS_VIEWPORT(a)) continue;
    const GdkRectangle view = boxOf(a);
    // One viewport wholly outside the frame hides all it holds, however the outer ones lie, so the
    // walk ends with `seen` still empty.
    if (!gdk_rectangle_intersect(&v.frame, &view, &v.frame)) return v;
  }
  gdk_rectangle_intersect(&v.whole, &v.frame, &v.seen);
  return v;
}

// A control shows while at least half of it is in view each way, or it fills what is: a button
// cut to a sliver at the end of a scrolling strip counts as scrolled away, as the strip's own
// count of what it hides does. Anything else shows while any of it is in view, so a tall column
// scrolled part way keeps what it holds.
bool shownOnScreen(GtkWidget* w) {
  if (!gtk_widget_get_visible(w) || !gtk_widget_get_mapped(w) || !gtk_widget_is_drawable(w)) return false;
  const InView v = inView(w);
  if (v.seen.width <= 0 || v.seen.height <= 0) return false;
  const Semantics* s = semanticsOfRaw(w);
  // Widgets without semantics are not controls here, so they fall under the looser rule: any
  // visible part is enough.
  const bool control = s && (s->role == Role::button || s->role == Role::toggle || s->role == Role::link ||
                             s->role == Role::headingButton);
  if (!control) return true;
  // Doubling avoids rounding an odd size: 20 of 41 pixels gives 40 and fails, 21 gives 42 and
  // passes. The second test is for controls larger than their frame: 300 seen of 900 is under
  // half, but passes in a frame of 300.
  auto enough = [](int seen, int whole, int frame) { return 2 * seen >= whole || seen >= frame; };
  return enough(v.seen.width, v.whole.width, v.frame.width) && enough(v.seen.height, v.whole.height, v.frame.height);
}

// Showing by the rule above, in place of GTK's.
AtkStateSet* showingInView(GtkWidget* widget, AtkStateSet* set) {
  if (!widget) return set;
  // The set comes from GTK's own test, which may have put SHOWING in or left it out, so both
  // directions are corrected.
  if (!shownOnScreen(widget)) {
    atk_state_set_remove_state(set, ATK_STATE_SHOWING);
  } else if (gtk_widget_get_visible(widget)) {
    // SHOWING is added only when every ancestor is visible too. With a hidden one among them the
    // set stays as GTK gave it.
    bool parentsVisible = true;
    for (GtkWidget* a = gtk_widget_get_parent(widget); a; a = gtk_widget_get_parent(a))
      parentsVisible = parentsVisible && gtk_widget_get_visible(a);
    if (parentsVisible) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  return set;
}

// A reader can hold an accessible after its widget is destroyed. GTK then gives a null widget,
// which counts as having no semantics.
const Semantics* semanticsOfAccessible(AtkObject* obj) {
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  return w ? semanticsOfRaw(w) : nullptr;
}

// The index comes from the reader and is checked against the present list, which may have been
// replaced since it was counted. Null stands for no widget, no semantics or an index out of range.
const CustomAction* actionAt(AtkAction* a, gint i) {
  const Semantics* s = semanticsOfAccessible(ATK_OBJECT(a));
  if (!s || i < 0 || std::size_t(i) >= s->actions.size()) return nullptr;
  return &s->actions[std::size_t(i)];
}

// The action may make the control anew (and drop these semantics): run a copy.
bool runCopy(const CustomAction* a) {
  // An action with an empty function counts as not run, the same as no action at all.
  if (!a || !a->run) return false;
  auto run = a->run;
  run();
  return true;
}

}  // namespace

}  // namespace tk

// Custom actions, shared by both accessible types below.
static gint tk_accessible_get_n_actions(AtkAction* a) {
  const tk::Semantics* s = tk::semanticsOfAccessible(ATK_OBJECT(a));
  return s ? gint(s->actions.size()) : 0;
}
static gboolean tk_accessible_do_action(AtkAction* a, gint i) {
  // The action may destroy the widget and with it the last other reference to this accessible;
  // this one holds until the call is over.
  g_object_ref(a);
  const bool ran = tk::runCopy(tk::actionAt(a, i));
  g_object_unref(a);
  return ran;
}
// The string belongs to the stored record and is good only until the semantics are replaced.
static const gchar* tk_accessible_action_name(AtkAction* a, gint i) {
  const tk::CustomAction* action = tk::actionAt(a, i);
  return action ? action->name.c_str() : nullptr;
}
// Both name slots return the stored name, so readers get it exactly as the caller wrote it.
static void tk_accessible_action_init(AtkActionIface* iface) {
  iface->get_n_actions = tk_accessible_get_n_actions;
  iface->do_action = tk_accessible_do_action;
  iface->get_name = tk_accessible_action_name;
  iface->get_localized_name = tk_accessible_action_name;
}

// Accessible types whose states and attributes also come from the kit's semantics.
extern "C" {
// No fields of their own: what they report lives on the widget. The parent struct has to come
// first for GObject's casts to work.
typedef struct { GtkWidgetAccessible parent; } TkWidgetAccessible;
typedef struct { GtkWidgetAccessibleClass parent; } TkWidgetAccessibleClass;
typedef struct { GtkContainerAccessible parent; } TkContainerAccessible;
typedef struct { GtkContainerAccessibleClass parent; } TkContainerAccessibleClass;
}

// Two types, because GTK's container accessible is what reports child widgets: a container given
// the plain widget type would hide its children from readers.
G_DEFINE_TYPE_WITH_CODE(TkWidgetAccessible, tk_widget_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, tk_accessible_action_init))
G_DEFINE_TYPE_WITH_CODE(TkContainerAccessible, tk_container_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, tk_accessible_action_init))

static AtkStateSet* tk_widget_accessible_ref_state_set(AtkObject* obj) {
  auto* set = ATK_OBJECT_CLASS(tk_widget_accessible_parent_class)->ref_state_set(obj);
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  // The order matters: GTK's states first, then SHOWING by the kit's rule, then the record, which
  // has the last word on ENABLED and SENSITIVE.
  return tk::addStates(w, tk::showingInView(w, set));
}
static AtkAttributeSet* tk_widget_accessible_get_attributes(AtkObject* obj) {
  auto* a = ATK_OBJECT_CLASS(tk_widget_accessible_parent_class)->get_attributes(obj);
  return tk::addAttributes(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)), a);
}
// A widget that shows a text is named by it unless its semantics name it otherwise.
static const std::string* tk_accessible_text(AtkObject* obj) {
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  return w ? static_cast<const std::string*>(g_object_get_data(G_OBJECT(w), tk::kAccessibleTextKey)) : nullptr;
}
// A label given through setSemantics is already the accessible's own name, so the parent returns
// it and it wins. The stored text is read only when that name is null or empty, and afresh each
// time, so a changed text needs no new call here.
static const gchar* tk_widget_accessible_get_name(AtkObject* obj) {
  const gchar* name = ATK_OBJECT_CLASS(tk_widget_accessible_parent_class)->get_name(obj);
  if (name && *name) return name;
  const std::string* text = tk_accessible_text(obj);
  return text ? text->c_str() : name;
}
static AtkRole tk_widget_accessible_get_role(AtkObject* obj) {
  const AtkRole role = ATK_OBJECT_CLASS(tk_widget_accessible_parent_class)->get_role(obj);
  // Fills a gap only: a text with Role::heading already has a known role from setSemantics and
  // keeps it, while one without any role is reported as a label.
  if ((role == ATK_ROLE_UNKNOWN || role == ATK_ROLE_INVALID) && tk_accessible_text(obj)) return ATK_ROLE_LABEL;
  return role;
}
static void tk_widget_accessible_class_init(TkWidgetAccessibleClass* k) {
  ATK_OBJECT_CLASS(k)->ref_state_set = tk_widget_accessible_ref_state_set;
  ATK_OBJECT_CLASS(k)->get_attributes = tk_widget_accessible_get_attributes;
  ATK_OBJECT_CLASS(k)->get_name = tk_widget_accessible_get_name;
  ATK_OBJECT_CLASS(k)->get_role = tk_widget_accessible_get_role;
}
static void tk_widget_accessible_init(TkWidgetAccessible*) {}

static AtkStateSet* tk_container_accessible_ref_state_set(AtkObject* obj) {
  auto* set = ATK_OBJECT_CLASS(tk_container_accessible_parent_class)->ref_state_set(obj);
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  return tk::addStates(w, tk::showingInView(w, set));
}
static AtkAttributeSet* tk_container_accessible_get_attributes(AtkObject* obj) {
  auto* a = ATK_OBJECT_CLASS(tk_container_accessible_parent_class)->get_attributes(obj);
  return tk::addAttributes(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)), a);
}
// Name and role stay with GTK's container type: the fall back to stored text belongs to the plain
// widget type alone.
static void tk_container_accessible_class_init(TkContainerAccessibleClass* k) {
  ATK_OBJECT_CLASS(k)->ref_state_set = tk_container_accessible_ref_state_set;
  ATK_OBJECT_CLASS(k)->get_attributes = tk_container_accessible_get_attributes;
}
static void tk_container_accessible_init(TkContainerAccessible*) {}

// The viewports GTK's scrolled windows make: shown, and placed, where they are in view.
extern "C" {
typedef struct { GtkContainerAccessible parent; } TkViewportAccessible;
typedef struct { GtkContainerAccessibleClass parent; } TkViewportAccessibleClass;
}
static void tk_viewport_component_init(AtkComponentIface* iface);
// Names AtkComponent again although the parent type has it: that gives this type its own interface
// table, where get_extents can be replaced without touching other containers.
G_DEFINE_TYPE_WITH_CODE(TkViewportAccessible, tk_viewport_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, tk_viewport_component_init))

static AtkStateSet* tk_viewport_accessible_ref_state_set(AtkObject* obj) {
  auto* set = ATK_OBJECT_CLASS(tk_viewport_accessible_parent_class)->ref_state_set(obj);
  return tk::showingInView(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)), set);
}
static void tk_viewport_accessible_class_init(TkViewportAccessibleClass* k) {
  ATK_OBJECT_CLASS(k)->ref_state_set = tk_viewport_accessible_ref_state_set;
}
static void tk_viewport_accessible_init(TkViewportAccessible*) {}

// The size is filled in whenever the widget still exists, the position only when it is in view.
// G_MININT for both x and y means off screen, as in GTK's own accessibles.
static void tk_viewport_get_extents(AtkComponent* c, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(c));
  if (!w) return;
  *width = gtk_widget_get_allocated_width(w);
  *height = gtk_widget_get_allocated_height(w);
  *x = *y = G_MININT;
  if (!tk::shownOnScreen(w)) return;
  GtkWidget* top = gtk_widget_get_toplevel(w);
  if (!gtk_widget_translate_coordinates(w, top, 0, 0, x, y)) {
    *x = *y = G_MININT;
    return;
  }
  // The position is relative to the toplevel so far. For the screen its window's origin is added:
  // (10, 20) in a window at (100, 50) becomes (110, 70).
  if (coords == ATK_XY_WINDOW) return;
  int ox = 0, oy = 0;
  if (GdkWindow* win = gtk_widget_get_window(top)) gdk_window_get_origin(win, &ox, &oy);
  *x += ox;
  *y += oy;
}
static void tk_viewport_component_init(AtkComponentIface* iface) {
  // GTK's widget accessible gives the rest (focus, layer, position from the extents).
  const auto* inherited = static_cast<AtkComponentIface*>(g_type_interface_peek_parent(iface));
  if (inherited) {
    // The header names the type this table belongs to. Copying the whole table would overwrite it
    // with the parent's, so it is saved and put back.
    const GTypeInterface self = iface->parent;
    *iface = *inherited;
    iface->parent = self;
  }
  // Has to follow the copy, which would otherwise put GTK's function back.
  iface->get_extents = tk_viewport_get_extents;
}

namespace tk {

namespace {

// Role::none gives UNKNOWN, but setSemantics does not ask for it: it leaves the accessible's role
// alone then.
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
    case Role::hidden: return ATK_ROLE_REDUNDANT_OBJECT;
    case Role::link: return ATK_ROLE_LINK;
    case Role::none: break;
  }
  return ATK_ROLE_UNKNOWN;
}

}  // namespace

namespace {
// Before any viewport has made its accessible: the kit's widgets are made before a reader asks.
void useKitViewportAccessible() {
  static const bool once = [] {
    // Taking a reference creates the class if no viewport exists yet, so the change is in place
    // before the first one.
    auto* klass = GTK_WIDGET_CLASS(g_type_class_ref(GTK_TYPE_VIEWPORT));
    gtk_widget_class_set_accessible_type(klass, tk_viewport_accessible_get_type());
    // After the type, not before: setting a class's accessible type resets its role.
    gtk_widget_class_set_accessible_role(klass, ATK_ROLE_VIEWPORT);
    g_type_class_unref(klass);
    return true;
  }();
  (void)once;
}
}  // namespace

// Works on the class of the widget's GType, so one call switches every widget of that type, not
// just this one.
void useKitAccessible(Gtk::Widget& widget) {
  useKitViewportAccessible();
  GtkWidget* w = widget.gobj();
  auto* klass = GTK_WIDGET_GET_CLASS(w);
  // Set once per class, before any instance has made its accessible.
  static GQuark done = g_quark_from_static_string("tk-accessible-type-set");
  // The mark is kept per GType and not inherited, so a subclass is switched by its own first call.
  if (g_type_get_qdata(G_TYPE_FROM_CLASS(klass), done)) return;
  g_type_set_qdata(G_TYPE_FROM_CLASS(klass), done, GINT_TO_POINTER(1));
  gtk_widget_class_set_accessible_type(klass, GTK_IS_CONTAINER(w) ? tk_container_accessible_get_type()
                                                                  : tk_widget_accessible_get_type());
}

// Keeps the pointer without copying or owning it. Null empties the slot, and the widget then has
// no text to be named by.
void setAccessibleText(Gtk::Widget& w, const std::string* text) {
  useKitAccessible(w);
  // Read when a reader asks: no accessible object is made for it here.
  g_object_set_data(G_OBJECT(w.gobj()), kAccessibleTextKey, const_cast<std::string*>(text));
}

void setSemantics(Gtk::Widget& w, Semantics s) {
  GtkWidget* raw = w.gobj();
  // Has to come before gtk_widget_get_accessible below, which creates the accessible with whatever
  // type the class has at that moment. An object already made keeps its type.
  if (!s.actions.empty() || s.expanded.has_value()) useKitAccessible(w);
  auto* copy = new Semantics(std::move(s));
  // Deletes the previous record, so pointers got from semanticsOf earlier are dead from here on.
  // The new one is in place before any notice below, and a reader that asks back sees the new
  // states.
  g_object_set_data_full(G_OBJECT(raw), kSemanticsKey, copy,
                         [](gpointer p) { delete static_cast<Semantics*>(p); });
  AtkObject* acc = gtk_widget_get_accessible(raw);
  if (!acc) return;
  // Only a warning: the record stays stored, so runCustomAction still works, and role, name and
  // description are still applied.
  if ((!copy->actions.empty() || copy->expanded.has_value()) && !G_TYPE_CHECK_INSTANCE_TYPE(acc, tk_widget_accessible_get_type()) &&
      !G_TYPE_CHECK_INSTANCE_TYPE(acc, tk_container_accessible_get_type()))
    g_warning("tk: actions or states of \"%s\" are not offered: its accessible was made before its class took the kit's",
              copy->key.c_str());
  // An unset role, label or hint leaves what the accessible has: a second call with an empty label
  // keeps the first call's name.
  if (copy->role != Role::none) atk_object_set_role(acc, atkRole(copy->role));
  if (!copy->label.empty()) atk_object_set_name(acc, copy->label.c_str());
  if (!copy->hint.empty()) atk_object_set_description(acc, copy->hint.c_str());
  // Sent on every call with the present value, without comparing it to the previous record; an
  // optional without a value sends nothing.
  if (copy->selected.has_value())
    atk_object_notify_state_change(acc, ATK_STATE_SELECTED, *copy->selected);
  if (copy->checked.has_value())
    atk_object_notify_state_change(acc, ATK_STATE_CHECKED, *copy->checked);
  if (copy->expanded.has_value())
    atk_object_notify_state_change(acc, ATK_STATE_EXPANDED, *copy->expanded);
  atk_object_notify_state_change(acc, ATK_STATE_ENABLED, copy->enabled);
}

const Semantics* semanticsOf(const Gtk::Widget& w) {
  return semanticsOfRaw(const_cast<GtkWidget*>(w.gobj()));
}

bool runCustomAction(Gtk::Widget& w, std::string_view name) {
  const Semantics* s = semanticsOfRaw(w.gobj());
  if (!s) return false;
  // With equal names the first one runs. It returns straight after the run, since the action may
  // have replaced the record this loop is reading.
  for (const auto& a : s->actions)
    if (a.name == name) return runCopy(&a);
  return false;
}

void announce(Gtk::Widget& w, const std::string& text) {
  if (text.empty()) return;
  // Comes before the lookup on purpose: g_signal_lookup needs the AtkObject class loaded, and its
  // first answer is kept for the life of the process.
  AtkObject* acc = gtk_widget_get_accessible(w.gobj());
  // Looked up by name: an older ATK without announcements leaves readers the name change alone.
  static const guint signal = g_signal_lookup("announcement", ATK_TYPE_OBJECT);
  if (acc && signal) g_signal_emit(acc, signal, 0, text.c_str());
}

void setKey(Gtk::Widget& w, std::string key) {
  if (const Semantics* s = semanticsOf(w)) {
    // A full copy, because setSemantics deletes the record `s` points to. The other semantics are
    // kept, and their state notices go out again.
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
// Parents come before their children. A false from `visit` skips what is under that widget but not
// its siblings, so a caller that wants to stop must go on answering false.
void walk(GtkWidget* w, const std::function<bool(GtkWidget*)>& visit) {
  if (!visit(w)) return;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = nullptr;
    // gtk_container_forall also gives internal children, which foreach leaves out. They are
    // gathered first and reversed back into order; the list holds no references, so `visit` must
    // not destroy widgets.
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
    // Once there is a match every remaining visit ends here, so with duplicate keys the first in
    // tree order wins.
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

void hideFromScreenReaders(Gtk::Widget& w) {
  walk(w.gobj(), [](GtkWidget* g) {
    // Asking for the accessible creates it if needed, for each widget now in the subtree. A later
    // setSemantics with a role other than none replaces the redundant one.
    if (AtkObject* acc = gtk_widget_get_accessible(g)) atk_object_set_role(acc, ATK_ROLE_REDUNDANT_OBJECT);
    return true;
  });
}

std::vector<Gtk::Widget*> findAllWithKeyPrefix(Gtk::Widget& root, std::string_view prefix) {
  std::vector<Gtk::Widget*> out;
  walk(root.gobj(), [&](GtkWidget* w) {
    const Semantics* s = semanticsOfRaw(w);
    if (s && s->key.starts_with(prefix)) out.push_back(Glib::wrap(w));
    // Goes on below a match, so nested keys are listed too, outer first: the prefix "row" finds
    // both "row1" and a "row1-title" inside it.
    return true;
  });
  return out;
}

}  // namespace tk
