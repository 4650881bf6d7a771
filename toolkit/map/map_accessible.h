#pragma once
// Markers as keyboard stops and as accessible objects. Markers are painted, not widgets, so the
// map's own accessible object (ATK, like the kit's painted controls) lists them as children: one
// push button per reachable marker, named by its label, with the marker's box as extents and a
// "click" action that does what a tap does. Child objects are made only when asked for and are
// kept by marker identity, so camera moves reuse them; the list is refreshed at most every
// kRefreshInterval and announced with children-changed and visible-data-changed.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/map/layers.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/gobject_ptr.h"

namespace tk::map {

// At most this many markers are reachable at once (the ones nearest the view centre), so that
// thousands of markers cost a screen reader and the keyboard no more than a long list does.
inline constexpr std::size_t kMaxReachableMarkers = 200;
inline constexpr Duration kRefreshInterval{250};

struct MarkerRef {
  MarkerLayer* layer = nullptr;
  int index = -1;
  std::string id;
  const Marker& marker() const { return layer->markers()[index]; }
};

// The key, or else the label and point.
std::string markerIdentity(const Marker& m);

// The markers a keyboard or screen-reader user can reach: labelled, taking taps, in a shown
// layer, with a box on screen; in hit order (top layer first, topmost marker first), at most
// `limit` of them (those nearest the view centre). Markers that let taps through are left out:
// they decorate or repeat what another object says, and a button that does nothing misleads.
// Of markers on screen with the same identity only the topmost counts.
std::vector<MarkerRef> reachableMarkers(const std::vector<std::shared_ptr<Layer>>& layers, const Camera& camera,
                                        std::size_t limit = kMaxReachableMarkers);
// The topmost labelled marker that takes taps with this identity, preferring one on screen.
std::optional<MarkerRef> findMarker(const std::vector<std::shared_ptr<Layer>>& layers, const Camera& camera,
                                    const std::string& id);

// The map's drawing area type, whose accessible object is the one described above; it finds its
// MapView under this key of the widget's data.
GType mapAreaType();
inline constexpr const char* kMapViewKey = "tk-map-view";

// Keeps the map accessible object's children in step with the view. Made when something first
// asks for the map's accessible object, so views no assistive technology looks at pay nothing.
class MarkerAccessibility {
 public:
  MarkerAccessibility(MapView& view, AtkObject* map);
  ~MarkerAccessibility();
  MarkerAccessibility(const MarkerAccessibility&) = delete;
  MarkerAccessibility& operator=(const MarkerAccessibility&) = delete;

  // Something on screen may have changed: refresh within kRefreshInterval.
  void changed();
  // Refresh now; announce tells assistive technologies what came and went.
  void refresh(bool announce = true);

  int count() const { return static_cast<int>(exposed_.size()); }
  AtkObject* refChild(int i);  // a new reference, or null
  int indexOf(const std::string& id) const;
  // The marker's box in view coordinates, clipped to the view; null when it is gone.
  std::optional<ScreenBox> boxOf(const std::string& id) const;
  bool activate(const std::string& id);
  bool grabFocus(const std::string& id);
  bool hasFocus(const std::string& id) const;
  const std::string* keyOf(const std::string& id) const;
  GtkWidget* widget() const;

  // The focused marker or the widget's focus changed: tells assistive technologies which
  // marker, if any, now has the keyboard.
  void focusChanged();

  std::size_t cachedObjects() const { return cache_.size(); }

 private:
  struct Entry {
    std::string id, label, key;
    MarkerLayer* layer;
    int index;
  };
  struct Node {
    tk::GObjectPtr<AtkObject> object;
    std::uint64_t lastSeen;
  };
  AtkObject* nodeFor(const Entry& e);
  const Entry* entry(const std::string& id) const;
  void evict();

  MapView& view_;
  tk::GObjectPtr<AtkObject> map_;
  std::vector<Entry> exposed_;
  std::unordered_map<std::string, int> index_;
  std::unordered_map<std::string, Node> cache_;
  std::string announced_;  // the marker last announced as focused
  std::uint64_t refreshes_ = 0;
  std::uint64_t markerGeneration_ = 0;  // the view's marker generation exposed_ was built from
  Camera camera_;
  tk::Timer timer_;
};

}  // namespace tk::map
