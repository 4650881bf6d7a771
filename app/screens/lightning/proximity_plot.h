#pragma once
// The square scope of the lightning screens: the watched place at the centre, north up, rings
// every 10 miles to 40, the alarm radius as a dashed red circle, each flash of the window as a dot
// (brighter when recent, larger when energetic), the storm cells as dashed circles, a brief
// expanding ring when a new flash has just arrived, and compass letters. It takes no input.
//
// A frame is prepared from the snapshot as plain values and then painted with Cairo; the glows
// are pre-blurred sprites, so a repaint blurs nothing.
#include <gtkmm/drawingarea.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/lightning/lightning_view.h"
#include "app/theme/palette.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/animation.h"
#include "toolkit/map/sprites.h"
#include "toolkit/runtime/cairo_handles.h"

typedef struct _cairo cairo_t;

namespace hv {

inline constexpr Color kAlarmRed{0xFFF04A46};

struct PlotInk {
  Color axis, ring, label, north, dot, glow, fresh, home, halo, cell;
  std::string sansFamily = "IBM Plex Sans";
  std::string serifFamily = "Newsreader";

  // The classic palette current when called.
  static PlotInk classic();
  bool operator==(const PlotInk& o) const {
    return axis == o.axis && ring == o.ring && label == o.label && north == o.north && dot == o.dot && glow == o.glow &&
           fresh == o.fresh && home == o.home && halo == o.halo && cell == o.cell;
  }
};
// The refreshed look's ink.
PlotInk plotInkOf(const RefreshPalette& palette);

struct PlotOptions {
  int maxDots = 260;
  double dotScale = 5;
  double homeSize = 10;
  std::string ringSuffix = " mi";
  bool showCells = true;
  bool axes = true;
  bool compass = true;

  static PlotOptions large() { return {}; }
  static PlotOptions small() { return {150, 4.5, 9, "", true, true, true}; }
  bool operator==(const PlotOptions&) const = default;
};

// One dot as it is drawn.
struct PlotDot {
  double x = 0, y = 0;
  double radius = 0;   // the core
  double opacity = 0;  // of the core; the glow takes a share of it
  bool fresh = false;  // under 1.5 s old
  bool operator==(const PlotDot&) const = default;
};

struct PlotCellRing {
  double x = 0, y = 0, radius = 0;
  bool inside = false;  // within the alarm radius
  std::string label;
  bool operator==(const PlotCellRing&) const = default;
};

// Everything one frame draws, at a given width.
struct PlotFrame {
  double width = 0;
  double cx = 0, cy = 0, scale = 0;  // pixels a mile
  int radiusMi = 8;
  std::vector<int> rings;            // solid rings (the alarm radius is dashed instead)
  std::vector<PlotDot> dots;         // oldest first
  std::vector<PlotCellRing> cells;
  std::optional<std::pair<double, double>> pingAt;  // where a ping would ring
  bool operator==(const PlotFrame&) const = default;
};

// Where a point at `miles` and `bearing` lies in a square of `width`.
std::pair<double, double> plotPoint(double width, double miles, double bearing);
// The dot of one fix: its core radius and opacity.
PlotDot plotDot(const FlashFix& fix, const LightningView& view, double dotScale, double width);
PlotFrame preparePlotFrame(const LightningView& view, std::optional<int> selectedCell, const PlotOptions& options,
                           double width);
// Where a cell's label stands, its box in the square's pixels.
struct PlotLabelBox {
  double x = 0, y = 0, w = 0, h = 0;
  bool meets(const PlotLabelBox& o, double gap) const {
    return x < o.x + o.w + gap && o.x < x + w + gap && y < o.y + o.h + gap && o.y < y + h + gap;
  }
};
// The boxes of the frame's cell labels, given each label's size in cell order: under its ring
// where that is free, else above, beside or further out, never on another label, inside the
// square where it fits, and over as few flashes as the free places allow.
std::vector<PlotLabelBox> placeCellLabels(const PlotFrame& frame, const std::vector<std::pair<double, double>>& sizes);
// Paints a frame; `ping` is the ping's progress (none while at rest).
void paintPlot(cairo_t* cr, const PlotFrame& frame, const PlotInk& ink, const PlotOptions& options,
               std::optional<double> ping, tk::map::SpriteCache& sprites, int deviceScale = 1);
// Paints the frames of one plot, keeping what does not change from tick to tick: the rings and
// labels under the dots and the centre marker and compass over them are drawn once per size, ink
// and alarm radius into images, the glow sprites once per size, the cell labels' layouts once per
// label. Each frame is put together on an image and handed to `cr` in one piece: drawn straight
// onto an X surface, every small disc was tessellated on our side and sent on its own.
class PlotPainter {
 public:
  void paint(cairo_t* cr, const PlotFrame& frame, const PlotInk& ink, const PlotOptions& options,
             std::optional<double> ping, int deviceScale = 1);
  // How often the fixed layers were drawn.
  int layersMade() const { return layersMade_; }

 private:
  struct LayerKey {
    double width = 0;
    int radiusMi = 0;
    std::vector<int> rings;
    PlotInk ink;
    std::string sans, serif;
    PlotOptions options;
    int deviceScale = 0;
    unsigned long fontOptions = 0;
    bool operator==(const LayerKey&) const = default;
  };
  LayerKey key_;
  tk::CairoSurface back_, front_, image_;
  tk::GObjectPtr<PangoContext> labelContext_;
  std::map<std::string, tk::PangoLayoutPtr> labels_;
  tk::map::SpriteCache sprites_{128};
  int layersMade_ = 0;
};

// Whether a new newest flash should ping: heard under four whole seconds before the view's now.
bool shouldPing(const LightningView& view, const std::optional<std::string>& lastId);

class ProximityPlot : public Gtk::DrawingArea {
 public:
  static constexpr int kPingMs = 900;

  ProximityPlot(PlotOptions options, std::optional<PlotInk> ink = std::nullopt);
  // A new snapshot: repaints when what it draws differs, and pings for a newly arrived flash.
  void set(std::shared_ptr<const LightningView> view, std::optional<int> selectedCell,
           std::optional<PlotInk> ink = std::nullopt);
  void setMaxWidth(int px) { maxWidth_ = px; queue_resize(); }
  const PlotFrame& frame() const { return frame_; }
  bool pinging() const { return ping_.running(); }
  // Pings started so far.
  int pings() const { return pings_; }
  int repaints() const { return repaints_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;
  void on_size_allocate(Gtk::Allocation& a) override;
  // A ping stops when the plot leaves the screen: its tick belongs to the widget, which may go next.
  void on_unmap() override;

 private:
  void rebuildFrame();

  PlotOptions options_;
  std::optional<PlotInk> ink_;
  std::shared_ptr<const LightningView> view_;
  std::optional<int> selected_;
  PlotFrame frame_;
  std::optional<std::string> lastPingId_;
  tk::Tween ping_;
  std::optional<double> pingValue_;
  PlotPainter painter_;
  int maxWidth_ = 0;
  int repaints_ = 0;
  int pings_ = 0;
};

}  // namespace hv
