/*
 * Shows a time picker as a dialog on the overlay host and hands the choice to a callback. While it
 * is open, the spin buttons hold the hour and minute, and a shared flag holds the half of the day;
 * they are put together into a 24-hour time only when OK is pressed. The result travels through
 * the host's close call to the function given to showDialog, which turns anything but a time into
 * "none".
 */
#include "app/screens/settings/notifications/time_picker_dialog.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/spinbutton.h>

#include <any>
#include <memory>

#include "app/refresh/controls.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

// The remainder puts both halves of the day on 0 to 11, and 0 is shown as 12: hours 0 and 12 give
// 12, hour 15 gives 3.
int twelveHourOf(int hour24) {
  const int h = hour24 % 12;
  return h == 0 ? 12 : h;
}

// Taking the remainder first makes 12 count as 0, so 12 AM is 0, 12 PM is 12 and 3 PM is 15.
int hour24Of(int twelveHour, bool afternoon) { return (twelveHour % 12) + (afternoon ? 12 : 0); }

namespace {

// Steps by 1, or by 5 with the page keys. Wrapping stays within the one field: going up from
// minute 59 gives 0 and leaves the hour alone.
Gtk::SpinButton* spin(int lower, int upper, int value, const std::string& key, const std::string& label) {
  auto adj = Gtk::Adjustment::create(value, lower, upper, 1, 5);
  auto* s = Gtk::make_managed<Gtk::SpinButton>(adj, 1, 0);
  s->set_wrap(true);
  s->set_numeric(true);
  s->set_width_chars(2);
  tk::setSemantics(*s, {.key = key, .label = label});
  return s;
}

}  // namespace

bool showTimePicker(Gtk::Widget& context, const std::string& heading, HvTimeOfDay initial, bool clock24,
                    std::function<void(std::optional<HvTimeOfDay>)> done) {
  auto* host = tk::OverlayHost::of(context);
  // Nothing has been built yet, and `done` is not called in this case.
  if (!host) return false;
  const RefreshPalette& p = RefreshTheme::of(context);
  // Shared, because the chips and the OK button all use it after this function has returned.
  auto afternoon = std::make_shared<bool>(initial.hour >= 12);
  auto* col = tk::column(16);
  auto* title = Gtk::make_managed<tk::Text>(heading, refreshSans(20, 600, 1.3, p.onSurface));
  tk::setSemantics(*title, {.label = heading, .role = tk::Role::heading});
  col->pack_start(*title, false, false);
  auto* hour = clock24 ? spin(0, 23, initial.hour, "time-picker-hour", "Hour")
                       : spin(1, 12, twelveHourOf(initial.hour), "time-picker-hour", "Hour");
  auto* minute = spin(0, 59, initial.minute, "time-picker-minute", "Minute");
  auto* row = tk::row(8);
  row->pack_start(*hour, false, false);
  row->pack_start(*Gtk::make_managed<tk::Text>(":", refreshSans(20, 600, 1.2, p.onSurface)), false, false);
  row->pack_start(*minute, false, false);
  if (!clock24) {
    // Only the two chips are redrawn when the half changes. The spin buttons stay outside, so
    // their values survive. The palette is caught by value for these later redraws.
    auto* halves = Gtk::make_managed<tk::Rebuild>([p, afternoon](tk::Rebuild& self) -> Gtk::Widget* {
      auto* r = tk::row(8);
      auto* am = refreshFilterChip(p, "AM", !*afternoon, [afternoon, &self] {
        *afternoon = false;
        self.rebuild();
      });
      tk::setKey(*am, "time-picker-am");
      auto* pm = refreshFilterChip(p, "PM", *afternoon, [afternoon, &self] {
        *afternoon = true;
        self.rebuild();
      });
      tk::setKey(*pm, "time-picker-pm");
      r->pack_start(*am, false, false);
      r->pack_start(*pm, false, false);
      return r;
    });
    row->pack_start(*halves, false, false);
  }
  col->pack_start(*row, false, false);
  auto* actions = tk::row(8);
  actions->set_halign(Gtk::ALIGN_END);
  // The buttons are made before the dialog has a number, so they share a slot that is filled in
  // when showDialog returns and read when one is pressed.
  auto id = std::make_shared<int>(0);
  // Closes without a value, which reaches the callback below as none.
  auto* cancel = refreshButton(p, {.label = "Cancel", .onPressed = [host, id] { host->close(*id); },
                                   .variant = RefreshButtonVariant::text, .key = "time-picker-cancel"});
  auto* ok = refreshButton(p, {.label = "OK",
                               .onPressed =
                                   [host, id, hour, minute, clock24, afternoon] {
                                     const int h = clock24 ? hour->get_value_as_int()
                                                           : hour24Of(hour->get_value_as_int(), *afternoon);
                                     // The time is put together before close is entered, so the
                                     // spin buttons are read while the dialog still stands.
                                     host->close(*id, HvTimeOfDay{h, minute->get_value_as_int()});
                                   },
                               .variant = RefreshButtonVariant::text, .key = "time-picker-ok"});
  actions->pack_start(*cancel, false, false);
  actions->pack_start(*ok, false, false);
  col->pack_start(*actions, false, false);
  auto* panel = Gtk::make_managed<tk::Surface>(col);
  panel->setLook({.fill = p.surface, .corners = tk::Corners::all(28), .shadows = p.sheetShadow()}, false);
  panel->setPadding(tk::Insets::all(24));
  tk::setKey(*panel, "time-picker");
  *id = host->showDialog(panel, {.scrim = p.scrim}, [done = std::move(done)](std::any result) {
    // The pointer form of any_cast gives null for an empty or different result instead of
    // throwing.
    if (auto* t = std::any_cast<HvTimeOfDay>(&result)) return done(*t);
    done(std::nullopt);
  });
  return true;
}

}  // namespace hv
