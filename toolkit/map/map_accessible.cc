/*
 * Offers the map's labelled, tappable markers to assistive technologies as ATK children of the map
 * widget's accessible. Each marker goes by an identity string, so its object can outlive a new
 * marker list. A refresh takes the markers in view from reachableMarkers, compares them with the
 * list exposed before, swaps the lists and emits the changes; nodeFor creates an AtkObject when
 * one is first needed, and evict lets old ones go. The marker objects hold just an owner pointer
 * and an id and ask the owner for the rest. That pointer is cleared before an object is declared
 * defunct.
 */
#include "toolkit/map/map_accessible.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/map/map_view.h"

namespace tk::map {

namespace {

// Parts the label from the point in a keyless identity, which is the label, this byte and 16 bytes
// for the two doubles; a label of four bytes gives 21 in all.
constexpr char kPointMark = '\x1f';
constexpr std::size_t kPointBytes = 2 * sizeof(double);

bool reachable(const Marker& m) { return m.takesTaps && !m.label.empty(); }

bool hasIdentity(const Marker& m, const std::string& id) {
  if (!m.key.empty()) return id == m.key;
  const std::size_t n = m.label.size();
  return id.size() == n + 1 + kPointBytes && id.compare(0, n, m.label) == 0 && id[n] == kPointMark &&
         std::memcmp(id.data() + n + 1, &m.point.lat, sizeof(double)) == 0 &&
         std::memcmp(id.data() + n + 1 + sizeof(double), &m.point.lon, sizeof(double)) == 0;
}

// Bitwise, to agree with the byte strings of markerIdentity: 0.0 and -0.0 differ here though ==
// calls them equal, and a NaN matches its own copy.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Whether two markers' identity strings would be equal, without making them.
bool sameIdentity(const Marker& a, const Marker& b) {
  if (!a.key.empty() || !b.key.empty()) return a.key == b.key;
  return a.label == b.label && sameBits(a.point.lat, b.point.lat) && sameBits(a.point.lon, b.point.lon);
}

std::size_t identityHash(const Marker& m) {
  // Must use just what sameIdentity compares, or twins would get different hashes and never meet
  // in reachableMarkers. Multiplying lat first matters because a bare XOR would give 0 for every
  // point whose lat and lon have equal bits.
  if (!m.key.empty()) return std::hash<std::string>{}(m.key);
  std::uint64_t lat, lon;
  std::memcpy(&lat, &m.point.lat, sizeof lat);
  std::memcpy(&lon, &m.point.lon, sizeof lon);
  return std::hash<std::string>{}(m.label) ^ std::hash<std::uint64_t>{}(lat * 0x9E3779B97F4A7C15ull ^ lon);
}

// Calls visit(layer, index) for each labelled marker that takes taps, in hit order, until it
// returns false.
template <typename Visit>
void eachInHitOrder(const std::vector<std::shared_ptr<Layer>>& layers, Visit visit) {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    auto* layer = dynamic_cast<MarkerLayer*>(it->get());
    if (!layer || layer->opacity() <= 0) continue;
    const auto& markers = layer->markers();
    for (int i = static_cast<int>(markers.size()) - 1; i >= 0; --i) {
      if (reachable(markers[i]) && !visit(layer, i)) return;
    }
  }
}

}  // namespace

// Identities are compared often and never shown: the point goes in as its raw bytes.
std::string markerIdentity(const Marker& m) {
  if (!m.key.empty()) return m.key;
  std::string id;
  id.reserve(m.label.size() + 1 + kPointBytes);
  id += m.label;
  id += kPointMark;
  id.append(reinterpret_cast<const char*>(&m.point.lat), sizeof(double));
  id.append(reinterpret_cast<const char*>(&m.point.lon), sizeof(double));
  return id;
}

// Collects in hit order, drops repeated identities, cuts the rest to the limit and only then
// builds the strings. A marker's position in found doubles as its hit-order rank throughout.
std::vector<MarkerRef> reachableMarkers(const std::vector<std::shared_ptr<Layer>>& layers, const Camera& camera,
                                        std::size_t limit) {
  // Identity strings are made only for the markers kept, so a screenful of thousands stays cheap.
  struct Candidate {
    MarkerLayer* layer;
    int index;
    double distance;  // squared, of the box centre from the view centre
  };
  std::vector<Candidate> found;
  eachInHitOrder(layers, [&](MarkerLayer* layer, int i) {
    const ScreenBox b = markerBox(layer->markers()[i], camera);
    if (b.intersects(camera.width, camera.height)) {
      const double dx = b.x + b.width / 2 - camera.width / 2, dy = b.y + b.height / 2 - camera.height / 2;
      found.push_back({layer, i, dx * dx + dy * dy});
    }
    return true;
  });
  // Drop all but the topmost of each identity: sort by hash, then compare within equal hashes.
  std::vector<std::pair<std::size_t, std::size_t>> byHash(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    byHash[k] = {identityHash(found[k].layer->markers()[found[k].index]), k};
  }
  // Pairs sort by hash and then by position, so the first in a run of equal hashes is the topmost.
  // Different identities can share a hash, which is why the inner loop still calls sameIdentity.
  std::sort(byHash.begin(), byHash.end());
  std::vector<bool> repeated(found.size(), false);
  for (std::size_t a = 0; a < byHash.size(); ++a) {
    if (repeated[byHash[a].second]) continue;  // its twins were marked by the one above it
    for (std::size_t b = a + 1; b < byHash.size() && byHash[b].first == byHash[a].first; ++b) {
      const Candidate& x = found[byHash[a].second];
      const Candidate& y = found[byHash[b].second];
      if (!repeated[byHash[b].second] && sameIdentity(x.layer->markers()[x.index], y.layer->markers()[y.index])) {
        repeated[byHash[b].second] = true;  // b comes later in hit order: a's index is smaller
      }
    }
  }
  std::vector<std::size_t> kept;
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (!repeated[k]) kept.push_back(k);
  }
  // With a limit of 2 and squared distances 9, 1 and 4 at positions 0, 1 and 2, nth_element moves
  // positions 1 and 2 to the front and position 0 is cut. It leaves no set order among those kept,
  // hence the sort at the end.
  if (kept.size() > limit) {
    // Those nearest the centre, back in hit order.
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end(),
                     [&](std::size_t a, std::size_t b) { return found[a].distance < found[b].distance; });
    kept.resize(limit);
    std::sort(kept.begin(), kept.end());
  }
  std::vector<MarkerRef> out;
  out.reserve(kept.size());
  for (std::size_t k : kept) {
    out.push_back({found[k].layer, found[k].index, markerIdentity(found[k].layer->markers()[found[k].index])});
  }
  return out;
}

std::optional<MarkerRef> findMarker(const std::vector<std::shared_ptr<Layer>>& layers, const Camera& camera,
                                    const std::string& id) {
  std::optional<MarkerRef> found;
  // An identity can occur twice, so a match in view is preferred to one higher in the stack but
  // off the screen. The second pass takes the topmost match anywhere.
  for (const bool onScreenOnly : {true, false}) {
    eachInHitOrder(layers, [&](MarkerLayer* layer, int i) {
      const Marker& m = layer->markers()[i];
      if (!hasIdentity(m, id)) return true;
      if (onScreenOnly && !markerBox(m, camera).intersects(camera.width, camera.height)) return true;
      found = MarkerRef{layer, i, id};
      return false;
    });
    if (found) break;
  }
  return found;
}

}  // namespace tk::map

// The GObject side, in the kit's style: a drawing area type whose class names its accessible
// type, an accessible for the map and one for each marker.
extern "C" {
typedef struct { GtkDrawingArea parent; } TkMapArea;
typedef struct { GtkDrawingAreaClass parent; } TkMapAreaClass;
typedef struct { GtkWidgetAccessible parent; } TkMapAccessible;
typedef struct { GtkWidgetAccessibleClass parent; } TkMapAccessibleClass;
// GObject hands out zeroed memory and runs no C++ constructors, so the string is held by pointer:
// made in init, deleted in finalize. The parent must stay the first field, as the casts between
// the types rest on it.
typedef struct {
  AtkObject parent;
  tk::map::MarkerAccessibility* owner;  // null once the marker's object was dropped
  std::string* id;
} TkMarkerAccessible;
typedef struct { AtkObjectClass parent; } TkMarkerAccessibleClass;
}

static GType tk_map_accessible_get_type();
static void tk_marker_component_init(AtkComponentIface* iface);
static void tk_marker_action_init(AtkActionIface* iface);

G_DEFINE_TYPE(TkMapArea, tk_map_area, GTK_TYPE_DRAWING_AREA)
G_DEFINE_TYPE(TkMapAccessible, tk_map_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)
G_DEFINE_TYPE_WITH_CODE(TkMarkerAccessible, tk_marker_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, tk_marker_component_init)
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, tk_marker_action_init))

static void tk_map_area_class_init(TkMapAreaClass* k) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(k), tk_map_accessible_get_type());
}
static void tk_map_area_init(TkMapArea*) {}

namespace {

tk::map::MarkerAccessibility* modelOf(AtkObject* map) {
  // Each link can be null: the widget, the view stored on it under kMapViewKey, and the view's
  // model. Callers then report a map without children.
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(map));
  auto* view = w ? static_cast<tk::map::MapView*>(g_object_get_data(G_OBJECT(w), tk::map::kMapViewKey)) : nullptr;
  return view ? view->accessibility() : nullptr;
}

// An unchecked cast: the AtkObject, AtkComponent and AtkAction pointers that ATK passes in all
// address the same instance.
TkMarkerAccessible* markerOf(gpointer p) { return reinterpret_cast<TkMarkerAccessible*>(p); }

}  // namespace

static void tk_map_accessible_initialize(AtkObject* obj, gpointer data) {
  // The data argument is the widget, and the MapView must be stored on it under kMapViewKey by
  // now, or nothing is attached here.
  ATK_OBJECT_CLASS(tk_map_accessible_parent_class)->initialize(obj, data);
  if (auto* view = static_cast<tk::map::MapView*>(g_object_get_data(G_OBJECT(data), tk::map::kMapViewKey))) {
    view->attachAccessible(obj);
  }
}
static gint tk_map_accessible_get_n_children(AtkObject* obj) {
  auto* m = modelOf(obj);
  return m ? m->count() : 0;
}
static AtkObject* tk_map_accessible_ref_child(AtkObject* obj, gint i) {
  auto* m = modelOf(obj);
  return m ? m->refChild(i) : nullptr;
}
static AtkStateSet* tk_map_accessible_ref_state_set(AtkObject* obj) {
  AtkStateSet* set = ATK_OBJECT_CLASS(tk_map_accessible_parent_class)->ref_state_set(obj);
  // Tells clients to follow active-descendant-changed, which focusChanged emits, for the focus
  // inside the map.
  atk_state_set_add_state(set, ATK_STATE_MANAGES_DESCENDANTS);
  return set;
}
static void tk_map_accessible_class_init(TkMapAccessibleClass* k) {
  auto* a = ATK_OBJECT_CLASS(k);
  a->initialize = tk_map_accessible_initialize;
  a->get_n_children = tk_map_accessible_get_n_children;
  a->ref_child = tk_map_accessible_ref_child;
  a->ref_state_set = tk_map_accessible_ref_state_set;
}
static void tk_map_accessible_init(TkMapAccessible*) {}

static void tk_marker_accessible_finalize(GObject* o) {
  delete markerOf(o)->id;
  G_OBJECT_CLASS(tk_marker_accessible_parent_class)->finalize(o);
}
static gint tk_marker_accessible_get_index_in_parent(AtkObject* obj) {
  auto* m = markerOf(obj);
  return m->owner ? m->owner->indexOf(*m->id) : -1;
}
static AtkStateSet* tk_marker_accessible_ref_state_set(AtkObject* obj) {
  AtkStateSet* set = ATK_OBJECT_CLASS(tk_marker_accessible_parent_class)->ref_state_set(obj);
  auto* m = markerOf(obj);
  // Clients may hold their reference after the marker's object was dropped, so each callback that
  // uses the owner has to cope with null; here the answer is defunct, with none of the marker's
  // own states.
  if (!m->owner) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  // Only markers in the current list count as visible. The cached object of one that left the view
  // stays enabled and focusable but is not showing.
  if (m->owner->indexOf(*m->id) >= 0) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  if (m->owner->hasFocus(*m->id)) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  return set;
}
static AtkAttributeSet* tk_marker_accessible_get_attributes(AtkObject* obj) {
  auto* m = markerOf(obj);
  const std::string* key = m->owner ? m->owner->keyOf(*m->id) : nullptr;
  if (!key || key->empty()) return nullptr;
  auto* a = g_new(AtkAttribute, 1);
  // The receiver releases the set with atk_attribute_set_free, so name and value must be GLib
  // allocations, not literals.
  a->name = g_strdup("id");
  a->value = g_strdup(key->c_str());
  return g_slist_append(nullptr, a);
}
static void tk_marker_accessible_class_init(TkMarkerAccessibleClass* k) {
  G_OBJECT_CLASS(k)->finalize = tk_marker_accessible_finalize;
  auto* a = ATK_OBJECT_CLASS(k);
  a->get_index_in_parent = tk_marker_accessible_get_index_in_parent;
  a->ref_state_set = tk_marker_accessible_ref_state_set;
  a->get_attributes = tk_marker_accessible_get_attributes;
}
static void tk_marker_accessible_init(TkMarkerAccessible* m) {
  m->owner = nullptr;
  m->id = new std::string;
  ATK_OBJECT(m)->role = ATK_ROLE_PUSH_BUTTON;
  ATK_OBJECT(m)->layer = ATK_LAYER_WIDGET;
}

static void tk_marker_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  *x = *y = *w = *h = -1;
  // The -1 values stand wherever this returns early, which is how ATK reports extents that cannot
  // be had.
  auto* m = markerOf(c);
  if (!m->owner) return;
  GtkWidget* widget = m->owner->widget();
  const auto box = m->owner->boxOf(*m->id);
  if (!widget || !box || !gtk_widget_get_realized(widget)) return;
  // The widget's origin in the asked-for frame: its parent (the map), its toplevel or the screen.
  int ox = 0, oy = 0;
  // Parent coordinates are the view's own, so the offset stays 0. Window coordinates add the
  // widget's place in its toplevel, and screen coordinates add the toplevel's origin to that.
  if (type != ATK_XY_PARENT) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &ox, &oy)) return;
    if (type == ATK_XY_SCREEN) {
      int tx = 0, ty = 0;
      gdk_window_get_origin(gtk_widget_get_window(top), &tx, &ty);
      ox += tx;
      oy += ty;
    }
  }
  // Rounded outwards on both sides: a box from 10.4 to 15.6 gives x = 10 and a width of 16 - 10 =
  // 6.
  const int x0 = static_cast<int>(std::floor(box->x)), y0 = static_cast<int>(std::floor(box->y));
  *x = ox + x0;
  *y = oy + y0;
  *w = static_cast<int>(std::ceil(box->x + box->width)) - x0;
  *h = static_cast<int>(std::ceil(box->y + box->height)) - y0;
}
static gboolean tk_marker_grab_focus(AtkComponent* c) {
  auto* m = markerOf(c);
  return m->owner && m->owner->grabFocus(*m->id);
}
static AtkLayer tk_marker_get_layer(AtkComponent*) { return ATK_LAYER_WIDGET; }
static void tk_marker_component_init(AtkComponentIface* iface) {
  iface->get_extents = tk_marker_get_extents;
  iface->grab_focus = tk_marker_grab_focus;
  iface->get_layer = tk_marker_get_layer;
}

static gint tk_marker_get_n_actions(AtkAction*) { return 1; }
static gboolean tk_marker_do_action(AtkAction* a, gint i) {
  auto* m = markerOf(a);
  return i == 0 && m->owner && m->owner->activate(*m->id);
}
static const gchar* tk_marker_action_name(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }
static const gchar* tk_marker_action_description(AtkAction*, gint i) {
  return i == 0 ? "Does what a tap on the marker does" : nullptr;
}
static void tk_marker_action_init(AtkActionIface* iface) {
  iface->get_n_actions = tk_marker_get_n_actions;
  iface->do_action = tk_marker_do_action;
  iface->get_name = tk_marker_action_name;
  iface->get_description = tk_marker_action_description;
}

namespace tk::map {

GType mapAreaType() { return tk_map_area_get_type(); }

MarkerAccessibility::MarkerAccessibility(MapView& view, AtkObject* map)
    : view_(view), map_(tk::GObjectPtr<AtkObject>::share(map)) {
  refresh(false);
}

MarkerAccessibility::~MarkerAccessibility() {
  // The timer's callback holds this, so it is cancelled first. Clients can keep the objects
  // longer; the owner is cleared before the signal so that one asking for the states in response
  // already gets defunct.
  timer_.cancel();
  for (auto& [id, node] : cache_) {
    markerOf(node.object.get())->owner = nullptr;
    atk_object_notify_state_change(node.object.get(), ATK_STATE_DEFUNCT, TRUE);
  }
}

GtkWidget* MarkerAccessibility::widget() const { return gtk_accessible_get_widget(GTK_ACCESSIBLE(map_.get())); }

void MarkerAccessibility::changed() {
  // A pending refresh is not pushed back, so a steady stream of changes still gets one about every
  // kRefreshInterval instead of waiting for a pause.
  if (!timer_.active()) timer_ = view_.clock().after(kRefreshInterval, [this] { refresh(); });
}

void MarkerAccessibility::refresh(bool announce) {
  timer_.cancel();
  ++refreshes_;
  GtkWidget* w = widget();
  std::vector<Entry> next;
  // An unmapped map exposes an empty list, so its markers go out as removed.
  if (w && gtk_widget_get_mapped(w)) {
    for (auto& r : reachableMarkers(view_.layers(), view_.camera())) {
      const Marker& m = r.marker();
      next.push_back({std::move(r.id), m.label, m.key, r.layer, r.index});
    }
  }
  std::unordered_map<std::string, int> nextIndex;
  for (int i = 0; i < static_cast<int>(next.size()); ++i) nextIndex.emplace(next[i].id, i);

  // Compared before camera_ is overwritten below. A pan that keeps the same markers still moves
  // their boxes, so it too ends in visible-data-changed.
  const bool moved = camera_.center.lat != view_.camera().center.lat ||
                     camera_.center.lon != view_.camera().center.lon || camera_.zoom != view_.camera().zoom ||
                     camera_.width != view_.camera().width || camera_.height != view_.camera().height;
  camera_ = view_.camera();
  markerGeneration_ = view_.markerGeneration();
  // Removals from the last index down, then additions in order, so that a client applying
  // them one by one keeps its copy of the list right.
  // An added child is always named (a removed one nobody asked for may go out as null, as ATK
  // allows): told without it, the bridge looks the child up by index when it gets to the change,
  // and the list may have moved on by then, leaving it none.
  std::vector<std::pair<int, AtkObject*>> removed;
  std::vector<int> added;
  // Going from A, B, C, D to A, D, E sends remove 2 (C), remove 1 (B) and then add 2 (E): each
  // index is right for the list as the client has it by then.
  for (int i = static_cast<int>(exposed_.size()) - 1; i >= 0; --i) {
    if (nextIndex.count(exposed_[i].id)) continue;
    auto c = cache_.find(exposed_[i].id);
    removed.emplace_back(i, c == cache_.end() ? nullptr : c->second.object.get());
  }
  for (int i = 0; i < static_cast<int>(next.size()); ++i) {
    auto c = cache_.find(next[i].id);
    if (c != cache_.end()) {
      c->second.lastSeen = refreshes_;
      if (atk_object_get_name(c->second.object.get()) != next[i].label) {
        atk_object_set_name(c->second.object.get(), next[i].label.c_str());
      }
    }
    // Here index_ still describes the old list, so this must stay ahead of the swap.
    if (!index_.count(next[i].id)) added.push_back(i);
  }
  // Swapped before the signals go out, so a client that calls back from its handler finds the new
  // list.
  exposed_ = std::move(next);
  index_ = std::move(nextIndex);
  if (announce) {
    for (auto& [i, obj] : removed) g_signal_emit_by_name(map_.get(), "children-changed::remove", i, obj);
    for (int i : added) g_signal_emit_by_name(map_.get(), "children-changed::add", i, nodeFor(exposed_[i]));
    if (moved || !removed.empty() || !added.empty()) g_signal_emit_by_name(map_.get(), "visible-data-changed");
  }
  // Comes last, since removed holds bare pointers to objects that the cache keeps alive.
  evict();
}

void MarkerAccessibility::evict() {
  // Objects of markers that left the view are kept for a while (panning back reuses them), up to
  // as many again as can be shown; the least recently shown go first.
  if (cache_.size() <= 2 * kMaxReachableMarkers) return;
  std::vector<std::pair<std::uint64_t, std::string>> idle;
  for (const auto& [id, node] : cache_) {
    if (!index_.count(id) && id != view_.focusedMarker()) idle.emplace_back(node.lastSeen, id);
  }
  std::sort(idle.begin(), idle.end());
  for (const auto& [seen, id] : idle) {
    if (cache_.size() <= 2 * kMaxReachableMarkers) break;
    // Moved out of the cache first: this reference keeps the object alive through the erase and
    // its last signal.
    const tk::GObjectPtr<AtkObject> obj = std::move(cache_[id].object);
    cache_.erase(id);
    markerOf(obj.get())->owner = nullptr;
    atk_object_notify_state_change(obj.get(), ATK_STATE_DEFUNCT, TRUE);
  }
}

const MarkerAccessibility::Entry* MarkerAccessibility::entry(const std::string& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &exposed_[it->second];
}

AtkObject* MarkerAccessibility::nodeFor(const Entry& e) {
  // One object per id for as long as it is cached, so clients keep seeing the same one. The cache
  // adopts the reference from g_object_new; the pointer returned is borrowed, and refChild adds a
  // reference for its caller.
  auto it = cache_.find(e.id);
  if (it != cache_.end()) return it->second.object.get();
  auto* obj = ATK_OBJECT(g_object_new(tk_marker_accessible_get_type(), nullptr));
  markerOf(obj)->owner = this;
  *markerOf(obj)->id = e.id;
  atk_object_set_name(obj, e.label.c_str());
  atk_object_set_parent(obj, map_.get());
  cache_.emplace(e.id, Node{tk::GObjectPtr<AtkObject>::adopt(obj), refreshes_});
  return obj;
}

AtkObject* MarkerAccessibility::refChild(int i) {
  if (i < 0 || i >= count()) return nullptr;
  return ATK_OBJECT(g_object_ref(nodeFor(exposed_[i])));
}

int MarkerAccessibility::indexOf(const std::string& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? -1 : it->second;
}

const std::string* MarkerAccessibility::keyOf(const std::string& id) const {
  const Entry* e = entry(id);
  return e ? &e->key : nullptr;
}

std::optional<ScreenBox> MarkerAccessibility::boxOf(const std::string& id) const {
  const Entry* e = entry(id);
  if (!e) return std::nullopt;
  // The layer and index still point at this marker unless markers changed since the refresh.
  std::optional<MarkerRef> ref;
  if (markerGeneration_ == view_.markerGeneration()) ref = MarkerRef{e->layer, e->index, e->id};
  else ref = findMarker(view_.layers(), view_.camera(), id);
  if (!ref) return std::nullopt;
  const Camera& cam = view_.camera();
  const ScreenBox b = markerBox(ref->marker(), cam);
  // Clipped to the view: a box from -6 to 20 becomes 0 to 20, and one with nothing inside gives no
  // box, which tk_marker_get_extents reports as -1.
  const double x0 = std::max(0.0, b.x), y0 = std::max(0.0, b.y);
  const double x1 = std::min(cam.width, b.x + b.width), y1 = std::min(cam.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return ScreenBox{x0, y0, x1 - x0, y1 - y0};
}

bool MarkerAccessibility::activate(const std::string& id) { return view_.activateMarker(id); }

bool MarkerAccessibility::grabFocus(const std::string& id) {
  // An id the view refuses leaves the keyboard focus where it is. Otherwise the marker is set
  // first and the widget takes the focus after it.
  if (!view_.focusMarker(id)) return false;
  if (GtkWidget* w = widget()) gtk_widget_grab_focus(w);
  return true;
}

bool MarkerAccessibility::hasFocus(const std::string& id) const {
  GtkWidget* w = widget();
  return w && gtk_widget_has_focus(w) && view_.focusedMarker() == id;
}

void MarkerAccessibility::focusChanged() {
  GtkWidget* w = widget();
  std::string want = w && gtk_widget_has_focus(w) ? view_.focusedMarker() : std::string();
  // The newly focused marker may have come into view since the last refresh.
  if (!want.empty() && !entry(want)) refresh();
  // Still not exposed after the refresh, for instance because the limit cut it: treated as no
  // focus, so that entry(want) further down cannot be null.
  if (!want.empty() && !entry(want)) want.clear();
  // Repeated calls stay silent. On a change the old marker loses the state before the new one
  // gains it; one already evicted is skipped.
  if (want == announced_) return;
  if (auto it = cache_.find(announced_); it != cache_.end()) {
    atk_object_notify_state_change(it->second.object.get(), ATK_STATE_FOCUSED, FALSE);
  }
  announced_ = want;
  if (want.empty()) return;
  AtkObject* obj = nodeFor(*entry(want));
  atk_object_notify_state_change(obj, ATK_STATE_FOCUSED, TRUE);
  g_signal_emit_by_name(map_.get(), "active-descendant-changed", obj);
}

}  // namespace tk::map
