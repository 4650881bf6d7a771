/*
 * Shows a coloured dot beside one wrapping line of text, both driven by a single update function.
 * The constructor builds the two widgets and then runs that update with no count, so the line has
 * text from the start. Later updates alter the same widgets instead of building new ones.
 */
#include "app/screens/radar_map/national_count.h"

#include "app/refresh/controls.h"
#include "app/screens/radar_map/map_layout_rules.h"

namespace hv {

NationalCount::NationalCount(const RefreshPalette& p)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), palette_(p), dot_(p.primary) {
  dotView_ = Gtk::make_managed<tk::Painted>(tk::Size{8, 8}, [this](cairo_t* cr, double w, double h) {
    // dot_ is read at each paint, so a new colour needs only a redraw.
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), dot_);
  });
  dotView_->set_valign(Gtk::ALIGN_CENTER);
  pack_start(*dotView_, false, false);
  text_ = Gtk::make_managed<tk::Text>("", refreshSans(13, 500, 1.3, p.onSurfaceMuted),
                                      tk::TextOptions{.wrap = true, .shrink = true});
  pack_start(*text_, true, true);
  tk::setKey(*this, "national-count");
  set(std::nullopt, true);
}

void NationalCount::set(std::optional<long long> count, bool updating) {
  const auto t = nationalCountText(count, updating);
  const Color dot = t.amber ? Color(kNotUpdatingAmber) : palette_.primary;
  if (dot != dot_) dot_ = dot, dotView_->queue_draw();
  text_->set(t.shown, text_->style());
  tk::setSemantics(*this, {.key = "national-count", .label = t.spoken, .role = tk::Role::liveRegion});
}

}  // namespace hv
