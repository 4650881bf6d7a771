#include "app/widgets/map/radar_transport.h"

#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/theme/hv_theme.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {
constexpr unsigned kPlayIcon = 0xE3D0, kPauseIcon = 0xE39E;
constexpr double kTrackInset = 8;  // the thumb stays whole at both ends

std::string upper(const std::string& s) { return tk::adoptString(g_utf8_strup(s.c_str(), -1)); }
}  // namespace

std::string transportClock(std::optional<tk::TimePoint> t) {
  if (!t) return "";
  const std::time_t secs = std::chrono::system_clock::to_time_t(*t);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  return fmt::format("{:02}:{:02}Z", utc.tm_hour, utc.tm_min);
}

std::string transportSpan(const RadarLoopStatus& s) {
  if (s.open && s.ready < s.count) return fmt::format("Loading {}/{}…", s.ready, s.count);
  return fmt::format("last {} min", s.spanMinutes);
}

RadarTransport::RadarTransport(RadarLoopDriver& loop, bool compact) : Glib::ObjectBase("HvRadarTransport"), loop_(loop) {
  auto* col = tk::column(0);
  auto* line = tk::row(0);

  play_ = Gtk::make_managed<tk::Surface>();
  play_->setFixedWidth(36);
  play_->setFixedHeight(40);
  play_->setOnTap([this] {
    loop_.engageLoop();
    loop_.toggleLoop();
  });
  line->pack_start(*play_, false, false);

  slider_ = Gtk::make_managed<tk::Painted>();
  slider_->setMeasure([](int) { return tk::Size{60, 28}; });
  slider_->setPaint([this](cairo_t* cr, double w, double h) {
    const double x0 = kTrackInset, x1 = w - kTrackInset, cy = h / 2;
    tk::fillRounded(cr, x0, cy - 1.5, std::max(0.0, x1 - x0), 3, tk::Corners::all(1.5), HvColors::neutral800());
    const double f = last_ >= 1 ? double(value_) / last_ : 0;
    const double tx = x0 + f * (x1 - x0);
    if (dragging_ && sliderEnabled()) {
      tk::fillRounded(cr, tx - 14, cy - 14, 28, 28, tk::Corners::stadium(), HvColors::accent200().withOpacity(0.12));
    }
    const Color thumb = sliderEnabled() ? HvColors::accent200() : HvColors::neutral600();
    tk::fillRounded(cr, tx - 5.5, cy - 5.5, 11, 11, tk::Corners::stadium(), thumb);
  });
  sliderArea_ = Gtk::make_managed<Gtk::EventBox>();
  sliderArea_->set_visible_window(false);
  sliderArea_->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  sliderArea_->add(*slider_);
  sliderArea_->signal_button_press_event().connect([this](GdkEventButton* e) {
    if (e->button != 1 || !sliderEnabled()) return false;
    dragging_ = true;
    lastSeek_ = -1;
    seekAt(e->x);
    return true;
  });
  sliderArea_->signal_motion_notify_event().connect([this](GdkEventMotion* e) {
    if (dragging_) seekAt(e->x);
    return dragging_;
  });
  sliderArea_->signal_button_release_event().connect([this](GdkEventButton*) {
    dragging_ = false;
    slider_->queue_draw();
    return false;
  });
  line->pack_start(*sliderArea_, true, true);
  line->pack_start(*tk::gap(6, 0), false, false);

  auto* right = tk::column(0);
  right->set_valign(Gtk::ALIGN_CENTER);
  time_ = Gtk::make_managed<tk::Text>("", HvText::mono());
  time_->set_halign(Gtk::ALIGN_END);
  right->pack_start(*time_, false, false);
  right->pack_start(*tk::gap(0, 1), false, false);
  span_ = Gtk::make_managed<tk::Text>("", tk::TextStyle{.families = kPlexSans, .size = 14, .lineHeight = 1.2,
                                                        .letterSpacing = 0.84, .color = HvColors::neutral500()},
                                      tk::TextOptions{.maxLines = 1});
  span_->set_halign(Gtk::ALIGN_END);
  right->pack_start(*span_, false, false);
  line->pack_start(*right, false, false);
  col->pack_start(*line, false, false);

  replay_ = Gtk::make_managed<tk::Text>("", tk::TextStyle{.families = kPlexSans, .size = 14, .lineHeight = 1.4,
                                                          .color = HvColors::neutral400()},
                                        tk::TextOptions{.wrap = true});
  replay_->set_margin_top(2);
  replay_->set_margin_bottom(2);
  replay_->set_no_show_all(true);
  col->pack_start(*replay_, false, false);

  add(*col);
  setLook({.fill = HvColors::surface()});
  setPaintOver([](cairo_t* cr, double w, double) { tk::fillRounded(cr, 0, 0, w, 1, {}, HvColors::neutral900()); });
  setPadding(compact ? tk::Insets{12, 6, 16, 6} : tk::Insets{16, 6, 20, 6});
  tk::setKey(*this, "radar-transport");
  update();
}

void RadarTransport::seekAt(double x) {
  const double w = slider_->get_allocated_width() - 2 * kTrackInset;
  const double f = w > 0 ? std::clamp((x - kTrackInset) / w, 0.0, 1.0) : 0;
  const int frame = int(std::lround(f * last_));
  if (frame == lastSeek_) return;  // a move within one frame's stretch asks nothing new
  lastSeek_ = frame;
  loop_.engageLoop();
  loop_.seekLoop(frame);
  // The strip follows at once; the console's notify confirms it.
  value_ = frame;
  slider_->queue_draw();
}

std::string RadarTransport::timeText() const { return time_->text(); }
std::string RadarTransport::spanText() const { return span_->text(); }
std::string RadarTransport::replayText() const { return replay_->get_visible() ? replay_->text() : ""; }

void RadarTransport::update() {
  status_ = loop_.loopStatus();
  const auto& s = status_;
  last_ = std::clamp(s.count - 1, 0, std::max(0, s.count));
  value_ = std::clamp(s.open ? s.index : last_, 0, last_);
  const auto clock = s.open ? s.frameTime : std::nullopt;
  const bool live = s.open ? s.atNewest : true;

  // Play button.
  const bool playing = s.playing;
  play_->setPaintOver([playing, this](cairo_t* cr, double w, double h) {
    const double d = 22, x = (w - d) / 2, y = (h - d) / 2;
    if (playing) tk::fillRounded(cr, x, y, d, d, tk::Corners::stadium(), HvColors::accent().withOpacity(0.16));
    tk::strokeRounded(cr, x, y, d, d, tk::Corners::stadium(), 1, playing ? HvColors::accent600() : HvColors::neutral800());
    const auto layout = tk::makeIconLayout(play_->get_pango_context()->gobj(), playing ? kPauseIcon : kPlayIcon, 11);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout.get(), &tw, &th);
    tk::setColor(cr, playing ? HvColors::accent200() : HvColors::neutral300());
    cairo_move_to(cr, (w - tw) / 2, (h - th) / 2);
    pango_cairo_show_layout(cr, layout.get());
  });
  play_->queue_draw();
  const char* playLabel = playing ? "Pause the radar loop" : "Play the radar loop";
  hvTooltip(*play_, playLabel);
  tk::setSemantics(*play_, {.key = "radar-transport/play", .label = playLabel, .role = tk::Role::toggle,
                            .checked = playing});

  const std::string clockText = transportClock(clock);
  tk::setSemantics(*sliderArea_, {.key = "radar-transport/slider", .label = clockText, .enabled = sliderEnabled()});
  slider_->queue_draw();

  time_->set(live ? "Now" : clockText, HvText::mono({.color = live ? HvColors::accent200() : HvColors::text()}));
  tk::setSemantics(*time_, {.label = time_->text(), .role = tk::Role::liveRegion});
  span_->set(upper(transportSpan(s)), span_->style());

  const auto note = loop_.replayNote();
  replay_->set(note.value_or(""), replay_->style());
  replay_->set_visible(note.has_value());
}

}  // namespace hv
