#pragma once
// Other spotters on the map: their reports (a marker at the event, and a dashed ray from where the
// spotter stood when that was more than 0.2 km away) and their shared positions (a green dot, or
// a photo over their initials), plus the card of a selected position.
#include <cairo.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/spotter/spotter_photo_cache.h"
#include "app/models/spotter/map_spotter.h"
#include "toolkit/map/layers.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/cairo_handles.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

inline constexpr std::uint32_t kSpotterGreen = 0xFF3FB68B;
// The map's colour of a report's confidence band (HvSpotterReport::band).
std::uint32_t spotterMapBandColour(SpotterBand band);

std::vector<HvSpotterReport> spotterReportsShown(const std::vector<HvSpotterReport>& drawn,
                                                 std::optional<tk::TimePoint> replayAt);
struct SpotterReportLayerData {
  std::vector<tk::map::Polyline> rays;
  std::vector<tk::map::Circle> origins;
  std::vector<tk::map::Marker> markers;
};
SpotterReportLayerData spotterReportLayers(const std::vector<HvSpotterReport>& shown,
                                           const std::optional<std::string>& selectedRef,
                                           std::function<void(const HvSpotterReport&)> onTap);
void paintSpotterReportMarker(cairo_t* cr, double w, double h, const HvSpotterReport& report, bool selected);

void paintSpotterPositionMark(cairo_t* cr, double w, double h, const HvSpotterPosition& p, bool selected,
                              cairo_surface_t* photo);
std::vector<tk::map::Marker> spotterPositionMarkers(const std::vector<HvSpotterPosition>& drawn,
                                                    const std::optional<HvSpotterPosition>& selected,
                                                    std::function<void(const HvSpotterPosition&)> onTap,
                                                    std::shared_ptr<SpotterPhotos> photos);

// The floating card of a selected spotter position: the mark, "HALVANE SPOTTER", who, when last
// seen and a note that the position is approximate, and a close button (the only thing that
// reacts, to the pointer and to the keyboard).
class SpotterPositionCard {
 public:
  SpotterPositionCard(HvSpotterPosition position, std::function<void()> onClose, std::optional<double> width,
                      SpotterPhotos* photos = nullptr, tk::Clock& clock = tk::Clock::system());
  ~SpotterPositionCard();
  GtkWidget* widget() const { return card_; }

 private:
  GtkWidget* card_;
  GtkWidget* mark_;
  tk::Subscription photosSub_;
};

}  // namespace hv
