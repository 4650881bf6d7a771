#include "app/widgets/alerts/alert_arrival_host.h"

#include <glib.h>

#include "app/data/settings/settings.h"
#include "app/models/local_time.h"
#include "app/theme/palette.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/task.h"

namespace hv {
namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string utf8(gunichar c) {
  char buf[8] = {};
  return std::string(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

Gdk::RGBA rgba(tk::Color c) {
  Gdk::RGBA out;
  out.set_rgba(c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.a() / 255.0);
  return out;
}

}  // namespace

std::string whereAndUntil(const std::optional<std::string>& placeLabel, std::optional<tk::TimePoint> end) {
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += " \u00b7 ";
    out += part;
  };
  if (placeLabel && !placeLabel->empty()) add(*placeLabel);
  if (end) add("until " + hvClock(HvTimeZone::local().timeOfDay(*end)));
  return out;
}

std::string arrivalLine(const AlertArrival& arrival) { return whereAndUntil(arrival.placeLabel, arrival.alert.end()); }

std::string waitingLine(int waiting) {
  if (waiting <= 0) return {};
  if (waiting == 1) return "One more alert after this.";
  return std::to_string(waiting) + " more alerts after this.";
}

AlertArrivalDialog::AlertArrivalDialog(AlertArrival arrival, ArrivalQueue& arrivals, std::function<void()> dismiss,
                                       std::function<void()> view)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), arrival_(std::move(arrival)), arrivals_(arrivals) {
  const tk::Color c(HvSignificance::of(arrival_.alert.severity, arrival_.alert.significance));
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* glyph = Gtk::make_managed<Gtk::Label>(utf8(arrival_.alert.isWarning() ? 58596 : 58592));
  glyph->override_font(Pango::FontDescription("Material Icons 18"));
  glyph->override_color(rgba(c));
  row->pack_start(*glyph, Gtk::PACK_SHRINK);
  title_.set_text(arrival_.alert.event);
  title_.override_font(Pango::FontDescription("IBM Plex Sans Semi-Bold 16"));
  title_.set_xalign(0);
  title_.set_line_wrap(true);
  row->pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(*row, Gtk::PACK_SHRINK);

  // Shown or hidden by their content, whatever show_all does to the dialog.
  for (auto* l : {&headline_, &ended_, &waiting_}) l->set_no_show_all(true);
  for (auto* l : {&line_, &headline_, &ended_, &waiting_}) {
    l->set_xalign(0);
    l->set_line_wrap(true);
    l->override_font(Pango::FontDescription("IBM Plex Sans 14"));
    pack_start(*l, Gtk::PACK_SHRINK);
  }
  line_.set_text(arrivalLine(arrival_));
  line_.override_color(rgba(HvColors::neutral500()));
  const std::string headline = trimmed(arrival_.alert.headline.value_or(""));
  headline_.set_text(headline);
  headline_.set_lines(6);
  headline_.set_ellipsize(Pango::ELLIPSIZE_END);
  headline_.set_visible(!headline.empty());

  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  pack_start(*divider, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_halign(Gtk::ALIGN_END);
  view_.override_background_color(rgba(c));
  buttons->pack_start(dismiss_, Gtk::PACK_SHRINK);
  buttons->pack_start(view_, Gtk::PACK_SHRINK);
  pack_start(*buttons, Gtk::PACK_SHRINK);
  tk::setKey(dismiss_, "alert-arrival-dismiss");
  tk::setKey(view_, "alert-arrival-view");
  tk::setKey(ended_, "alert-arrival-ended");
  tk::setKey(waiting_, "alert-arrival-waiting");
  tk::setKey(line_, "alert-arrival-line");
  tk::setKey(headline_, "alert-arrival-headline");
  tk::setKey(title_, "alert-arrival-title");
  dismiss_.signal_clicked().connect(std::move(dismiss));
  view_.signal_clicked().connect(std::move(view));
  sub_ = arrivals_.listen([this] { refresh(); });
  refresh();
}

void AlertArrivalDialog::refresh() {
  const bool ended = arrivals_.hasEnded(arrival_);
  ended_.set_text(ended ? "No longer in effect." : "");
  ended_.set_visible(ended);
  const std::string waiting = waitingLine(arrivals_.waiting());
  waiting_.set_text(waiting);
  waiting_.set_visible(!waiting.empty());
}

AlertArrivalHost::AlertArrivalHost(tk::OverlayHost& overlay, ArrivalQueue& arrivals, OpenAction open)
    : overlay_(overlay), arrivals_(&arrivals), open_(std::move(open)) {
  sub_ = arrivals_->listen([this] { scheduleSync(); });
  scheduleSync();
}

AlertArrivalHost::~AlertArrivalHost() {
  *alive_ = false;
  sub_.reset();
  pending_.reset();
}

void AlertArrivalHost::setArrivals(ArrivalQueue& arrivals) {
  if (&arrivals == arrivals_) return;
  arrivals_ = &arrivals;
  sub_ = arrivals_->listen([this] { scheduleSync(); });
  scheduleSync();
}

void AlertArrivalHost::scheduleSync() {
  if (pending_) return;
  pending_ = tk::idle([this] {
    pending_.reset();
    sync();
  });
}

void AlertArrivalHost::forgetDialog() {
  dialog_ = nullptr;
  dialogId_ = 0;
  shownKey_.reset();
}

void AlertArrivalHost::sync() {
  const AlertArrival* head = arrivals_->current();
  const std::optional<std::string> key = head ? std::optional(arrivalKey(head->alert)) : std::nullopt;
  if (dialog_ && key == shownKey_) return;
  if (dialog_) {
    // Replaced, not dismissed: the queue stays as it is.
    const int id = dialogId_;
    forgetDialog();
    overlay_.close(id);
  }
  if (!head) return;

  const AlertArrival arrival = *head;
  auto alive = alive_;
  auto* dialog = Gtk::make_managed<AlertArrivalDialog>(
      arrival, *arrivals_,
      [this, alive] {
        if (*alive && dialog_) overlay_.close(dialogId_);
      },
      [this, alive, arrival] {
        if (!*alive || !dialog_) return;
        const int id = dialogId_;
        forgetDialog();
        overlay_.close(id);
        arrivals_->dismiss();
        if (open_) open_(arrival);
      });
  auto* panel = Gtk::make_managed<tk::Surface>(dialog);
  const tk::Color c(HvSignificance::of(arrival.alert.severity, arrival.alert.significance));
  tk::SurfaceLook look;
  look.fill = HvColors::menuFill();
  look.border = c.withOpacity(0.6);
  look.borderWidth = 1;
  look.corners = tk::Corners::all(14);
  panel->setLook(look, false);
  panel->setPadding({20, 20, 20, 20});
  panel->setFixedWidth(420);
  panel->set_margin_start(24);
  panel->set_margin_end(24);
  panel->set_margin_top(24);
  panel->set_margin_bottom(24);
  tk::setKey(*panel, AlertArrivalDialog::kKey);

  tk::ModalStyle style;
  style.scrim = HvColors::scrim();
  dialog_ = dialog;
  shownKey_ = key;
  // Scrim, Escape or Dismiss: the shown arrival is dismissed and the next notice shows the next.
  dialogId_ = overlay_.showDialog(panel, style, [this, alive, dialog](std::any) {
    if (!*alive || dialog_ != dialog) return;
    forgetDialog();
    arrivals_->dismiss();
  });
}

}  // namespace hv
