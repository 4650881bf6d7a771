/*
 * Shows the radar loop as a play button, a slider and a time in the refreshed palette, with a note
 * below that appears when there is something to say. The widgets are built once, and update(),
 * which the constructor also runs, refills them from the driver's current status. One label is
 * worked out per update and shared by the slider, the visible time and the accessible label, so
 * the three agree.
 */
#include "app/widgets/map/shell_transport.h"

#include <fmt/format.h>

#include "app/data/settings/settings.h"
#include "app/models/settings/settings_values.h"
#include "app/refresh/controls.h"
#include "app/theme/hv_theme.h"
#include "app/widgets/shell_chrome.h"

namespace hv {

namespace {
LoopSliderLook sliderLook(const RefreshPalette& p) {
  return {.track = p.outlineVariant, .thumb = p.primary, .disabledThumb = p.trackOff, .thumbRadius = 7,
          .trackHeight = 4, .halo = 16};
}
}  // namespace

std::string shellTransportLabel(const RadarLoopStatus& s, bool clock24, const HvTimeZone& zone) {
  // The order matters: an open loop with 3 of 12 ready reads "Loading 3 of 12" even at the live
  // position. Live is tested before the frame time, so "Now" needs no time; without either the
  // label is empty.
  if (s.open && s.ready < s.count) return fmt::format("Loading {} of {}", s.ready, s.count);
  if (loopPosition(s).live) return "Now";
  if (!s.frameTime) return "";
  return hvClock(zone.timeOfDay(*s.frameTime), clock24);
}

ShellTransport::ShellTransport(const RefreshPalette& p, RadarLoopDriver& loop, std::optional<bool> clock24,
                               HvTimeZone zone, GtkWidget* behind)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), palette_(p), loop_(loop), clock24_(clock24), zone_(std::move(zone)) {
  auto* col = tk::column(0);
  auto* line = tk::row(8);

  play_ = Gtk::make_managed<LoopPlayButton>(loop_, 44, 44, "shell-transport/play");
  line->pack_start(*play_, false, false);

  slider_ = Gtk::make_managed<LoopSlider>(loop_, sliderLook(p));
  tk::setKey(*slider_, "shell-transport/slider");
  line->pack_start(*slider_, true, true);

  auto timeStyle = refreshSans(14, 600, 1.2, p.onSurface);
  // Tabular digits have equal widths, which keeps the time from shifting as the frames change.
  timeStyle.tabular = true;
  time_ = Gtk::make_managed<tk::Text>("", timeStyle);
  time_->set_valign(Gtk::ALIGN_CENTER);
  line->pack_start(*time_, false, false);
  col->pack_start(*line, false, false);

  note_ = Gtk::make_managed<tk::Text>("", refreshSans(13, 400, 1.35, p.onSurfaceMuted),
                                      tk::TextOptions{.maxLines = 2, .ellipsize = true, .wrap = true, .shrink = true});
  // Keeps show_all() from revealing the note while it is empty.
  note_->set_no_show_all(true);
  col->pack_start(*note_, false, false);

  auto* surface = shellSurface(p, col, 24, tk::Insets{8, 4, 16, 4}, std::nullopt, behind);
  tk::setKey(*surface, "shell-transport");
  pack_start(*surface, true, true);
  update();
}

std::string ShellTransport::noteText() const { return note_->get_visible() ? note_->text() : ""; }

void ShellTransport::update() {
  const RadarLoopStatus s = loop_.loopStatus();
  const LoopPosition at = loopPosition(s);
  // A clock format given at construction wins; otherwise the setting is read at each update, so a
  // change shows at the next one.
  label_ = shellTransportLabel(s, clock24_.value_or(HvSettings::displayClock24), zone_);

  play_->set(s.playing, {.diameter = 40, .fill = palette_.primary, .ink = palette_.onPrimary, .iconSize = 20},
             s.playing ? "Pause radar loop" : "Play radar loop");

  slider_->set(at.position, at.last, label_, sliderLook(palette_));
  // Passes the text's own style back, so the style set at construction stays and only the words
  // change.
  time_->set(label_, time_->style());
  tk::setSemantics(*time_, {.label = "Radar time, " + label_, .role = tk::Role::liveRegion});

  // A loop short of scans says so first, the replay after it.
  std::string note;
  // With 9 of 12 kept this is "Only 9 of 12 scans are available."; a replay note then follows
  // after one space, or stands alone without a leading space.
  if (auto kept = loopScansKept(s)) note = fmt::format("Only {} of {} scans are available.", *kept, s.count);
  if (auto replay = loop_.replayNote()) note += (note.empty() ? "" : " ") + *replay;
  note_->set(note, note_->style());
  note_->set_visible(!note.empty());
}

}  // namespace hv
