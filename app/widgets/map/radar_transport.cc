/*
 * Builds the strip's widgets once and from then on refills them in place from a snapshot of the
 * loop. The constructor ends in update(), so the strip has content before its owner first calls
 * it. Each update() takes the status from the driver, derives the position from it and passes both
 * to the button, slider and texts, with the colours read afresh. The driver is held by reference
 * and must outlive the strip.
 */
#include "app/widgets/map/radar_transport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/theme/hv_theme.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {
LoopSliderLook sliderLook() {
  return {.track = HvColors::neutral800(), .thumb = HvColors::accent200(), .disabledThumb = HvColors::neutral600()};
}

// Works on UTF-8, so the ellipsis of a loading text survives: "Loading 3/12…" becomes "LOADING
// 3/12…". g_utf8_strup returns a newly allocated string, which is handed to adoptString.
std::string upper(const std::string& s) { return tk::adoptString(g_utf8_strup(s.c_str(), -1)); }

// Read at every update: a brightness change keeps the strip and updates it.
tk::TextStyle spanStyle() {
  return {.families = kPlexSans, .size = 14, .lineHeight = 1.2, .letterSpacing = 0.84, .color = HvColors::neutral500()};
}
tk::TextStyle replayStyle() { return {.families = kPlexSans, .size = 14, .lineHeight = 1.4, .color = HvColors::neutral400()}; }
}  // namespace

std::string transportClock(std::optional<tk::TimePoint> t) {
  if (!t) return "";
  const std::time_t secs = std::chrono::system_clock::to_time_t(*t);
  // gmtime_r fills this local struct instead of a shared static one, and gives UTC whatever the
  // desktop's zone. Seconds are dropped: 21:05:59 reads "21:05Z".
  std::tm utc{};
  gmtime_r(&secs, &utc);
  return fmt::format("{:02}:{:02}Z", utc.tm_hour, utc.tm_min);
}

std::string transportSpan(const RadarLoopStatus& s) {
  // Loading outranks the other texts: open with 3 of 12 ready gives "Loading 3/12…". After that a
  // count from loopScansKept, say 9, gives "9 of 12 scans", and the span in minutes is the
  // fallback.
  if (s.open && s.ready < s.count) return fmt::format("Loading {}/{}…", s.ready, s.count);
  if (auto kept = loopScansKept(s)) return fmt::format("{} of {} scans", *kept, s.count);
  return fmt::format("last {} min", s.spanMinutes);
}

// Glib::ObjectBase is a virtual base, so this class has to initialise it itself, which is where
// its GType name is given.
RadarTransport::RadarTransport(RadarLoopDriver& loop, bool compact) : Glib::ObjectBase("HvRadarTransport"), loop_(loop) {
  auto* col = tk::column(0);
  auto* line = tk::row(0);

  play_ = Gtk::make_managed<LoopPlayButton>(loop_, 36, 40, "radar-transport/play");
  line->pack_start(*play_, false, false);

  slider_ = Gtk::make_managed<LoopSlider>(loop_, sliderLook());
  tk::setKey(*slider_, "radar-transport/slider");
  line->pack_start(*slider_, true, true);
  line->pack_start(*tk::gap(6, 0), false, false);

  auto* right = tk::column(0);
  right->set_valign(Gtk::ALIGN_CENTER);
  time_ = Gtk::make_managed<tk::Text>("", HvText::mono());
  time_->set_halign(Gtk::ALIGN_END);
  right->pack_start(*time_, false, false);
  right->pack_start(*tk::gap(0, 1), false, false);
  span_ = Gtk::make_managed<tk::Text>("", spanStyle(), tk::TextOptions{.maxLines = 1});
  span_->set_halign(Gtk::ALIGN_END);
  tk::setKey(*span_, "radar-transport/span");
  right->pack_start(*span_, false, false);
  line->pack_start(*right, false, false);
  col->pack_start(*line, false, false);

  replay_ = Gtk::make_managed<tk::Text>("", replayStyle(), tk::TextOptions{.wrap = true});
  replay_->set_margin_top(2);
  replay_->set_margin_bottom(2);
  // Keeps a show_all() on a parent from revealing an empty note; update() alone decides its
  // visibility.
  replay_->set_no_show_all(true);
  col->pack_start(*replay_, false, false);

  add(*col);
  setPaintOver([](cairo_t* cr, double w, double) { tk::fillRounded(cr, 0, 0, w, 1, {}, HvColors::neutral900()); });
  setPadding(compact ? tk::Insets{12, 6, 16, 6} : tk::Insets{16, 6, 20, 6});
  tk::setKey(*this, "radar-transport");
  update();
}

std::string RadarTransport::timeText() const { return time_->text(); }
std::string RadarTransport::spanText() const { return span_->text(); }
std::string RadarTransport::replayText() const { return replay_->get_visible() ? replay_->text() : ""; }

void RadarTransport::update() {
  const RadarLoopStatus s = loop_.loopStatus();
  const LoopPosition at = loopPosition(s);
  // A frame time counts only while the loop is open; a closed loop leaves the clock text empty.
  const auto clock = s.open ? s.frameTime : std::nullopt;
  const bool live = at.live;
  // The look is replaced only when the fill has changed, so an ordinary frame step leaves the
  // surface alone.
  if (look().fill != HvColors::surface()) setLook({.fill = HvColors::surface()}, false);

  // Play button.
  const bool playing = s.playing;
  if (playing) {
    play_->set(true, {.diameter = 22, .fill = HvColors::accent().withOpacity(0.16), .ring = HvColors::accent600(),
                      .ringWidth = 1, .ink = HvColors::accent200(), .iconSize = 11},
               "Pause the radar loop");
  } else {
    play_->set(false, {.diameter = 22, .ring = HvColors::neutral800(), .ringWidth = 1, .ink = HvColors::neutral300(),
                       .iconSize = 11},
               "Play the radar loop");
  }

  const std::string clockText = transportClock(clock);
  slider_->set(at.position, at.last, clockText, sliderLook());

  // Live wins over the clock here, while the slider above still gets the frame's time: a live
  // frame of 21:05 reads "Now" beside a slider told "21:05Z".
  time_->set(live ? "Now" : clockText, HvText::mono({.color = live ? HvColors::accent200() : HvColors::text()}));
  // Must follow the set() above, since the label is read back from the text just shown.
  tk::setSemantics(*time_, {.label = time_->text(), .role = tk::Role::liveRegion});
  span_->set(upper(transportSpan(s)), spanStyle());

  const auto note = loop_.replayNote();
  replay_->set(note.value_or(""), replayStyle());
  replay_->set_visible(note.has_value());
}

}  // namespace hv
