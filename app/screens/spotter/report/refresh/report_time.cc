/*
 * Phrases observation times for the wizard's steps and lets the user pick an hour and minute in a
 * modal dialog. The picker takes its starting time from the wizard, then works on copies of the
 * zone and the current instant. One small reader over both spinners serves the day line and OK
 * alike. OK stores the time in a shared slot and closes the overlay, Cancel closes it with the
 * slot empty, and the dialog's close callback decides from that slot whether the caller hears
 * anything.
 */
#include "app/screens/spotter/report/refresh/report_time.h"

#include <gtkmm/spinbutton.h>

#include "app/models/settings/settings_values.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

// The range is 0 to `max` inclusive and wraps at both ends: a step up from 59 minutes gives 0 and
// leaves the hour alone.
Gtk::SpinButton* spinner(int value, int max, const std::string& key, const std::string& name) {
  auto adjustment = Gtk::Adjustment::create(value, 0, max, 1, 5);
  auto* s = Gtk::make_managed<Gtk::SpinButton>(adjustment, 1, 0);
  s->set_numeric(true);
  s->set_wrap(true);
  s->set_width_chars(2);
  // Two digits always: "07", "05".
  s->signal_output().connect([s] {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(s->get_value()));
    s->set_text(text);
    // True tells GTK that the text is already set; otherwise its default formatting would put "7"
    // back over "07".
    return true;
  });
  tk::setKey(*s, key);
  if (auto acc = s->get_accessible()) acc->set_name(name);
  return s;
}

// A plain surface made into a button: the tap handler, a minimum size that keeps a short label
// such as "OK" from shrinking it, and semantics that carry its key, label and role.
tk::Surface* classicButton(const std::string& label, bool primary, std::function<void()> onTap, const std::string& key) {
  auto* t = Gtk::make_managed<tk::Text>(
      label, HvText::control().withSize(15).withColor(primary ? HvColors::onAccent() : HvColors::accent300()));
  t->set_halign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<tk::Surface>(t);
  b->setLook({.fill = primary ? HvColors::accent() : tk::kTransparent,
              .border = primary ? tk::kTransparent : HvColors::neutral700(),
              .borderWidth = primary ? 0.0 : 1.0,
              .corners = tk::Corners::all(10)});
  b->setPadding(tk::Insets::symmetric(18, 0));
  b->setMinSize(96, 48);
  b->setOnTap(std::move(onTap));
  tk::setSemantics(*b, {.key = key, .label = label, .role = tk::Role::button});
  return b;
}

}  // namespace

// Places the picked time on today's date in the zone and compares instants. With now at 00:10, a
// picked 23:50 would still be to come, so it reads "Yesterday"; a time equal to now counts as
// "Today".
std::string reportPickedDay(const HvTimeZone& zone, tk::TimePoint now, HvTimeOfDay picked) {
  const auto today = zone.civil(now);
  const auto at = zone.wallTime(today.year, today.month, today.day, picked.hour, picked.minute);
  return at > now ? "Yesterday" : "Today";
}

std::string reportObservedLine(const HvReportWizard& wizard) {
  return hvClock(wizard.zone().timeOfDay(wizard.occurredAt()), wizard.clock24()) + " · " +
         hvReportAgo(wizard.occurredAgo());
}

bool openReportTimePicker(Gtk::Widget& from, const HvReportWizard& wizard, const std::string& help,
                          std::function<void(HvTimeOfDay)> picked) {
  auto* overlay = tk::OverlayHost::of(from);
  if (!overlay) return false;
  // Both looks share the column, the spinners and the handlers; only colours, type styles, buttons
  // and the frame depend on this flag.
  const bool classic = RefreshTheme::classicOf(from);
  const auto& p = RefreshTheme::of(from);
  const auto start = wizard.zone().timeOfDay(wizard.occurredAt());
  // What the day line needs, copied: the picker may outlive the view that opened it.
  const HvTimeZone zone = wizard.zone();
  // The observation time plus its age: 14:05 and 5 minutes give 14:10. It is taken once, so the
  // day line keeps measuring against the moment the picker opened.
  const tk::TimePoint now = wizard.occurredAt() + wizard.occurredAgo();

  const tk::Color ink = classic ? HvColors::text() : p.onSurface;
  const tk::Color muted = classic ? HvColors::neutral400() : p.onSurfaceMuted;
  auto* col = tk::column(16);
  col->pack_start(*Gtk::make_managed<tk::Text>(help, classic ? HvText::panelTitle().withColor(ink)
                                                             : refreshSans(18, 600, 1.3, ink),
                                               tk::TextOptions{.wrap = true}),
                  false, false);
  auto* hour = spinner(start.hour, 23, "wizard-time-hour", "Hour");
  auto* minute = spinner(start.minute, 59, "wizard-time-minute", "Minute");
  auto* clock = tk::row(8);
  clock->set_halign(Gtk::ALIGN_CENTER);
  clock->pack_start(*hour, false, false);
  clock->pack_start(*Gtk::make_managed<tk::Text>(":", classic ? HvText::panelTitle().withColor(ink) : refreshSans(20, 600, 1.2, ink)),
                    false, false);
  clock->pack_start(*minute, false, false);
  col->pack_start(*clock, false, false);
  auto* day = Gtk::make_managed<tk::Text>(reportPickedDay(zone, now, start),
                                          classic ? HvText::note().withColor(muted) : refreshSans(14, 400, 1.4, muted));
  day->set_halign(Gtk::ALIGN_CENTER);
  tk::setKey(*day, "wizard-time-day");
  col->pack_start(*day, false, false);
  auto current = [hour, minute] {
    return HvTimeOfDay{static_cast<int>(hour->get_value()), static_cast<int>(minute->get_value())};
  };
  auto showDay = [day, zone, now, current] { day->set(reportPickedDay(zone, now, current()), day->style()); };
  // Either spinner can change the day. With now at 14:10, going from 14:10 to 15:10 or to 14:11
  // turns "Today" into "Yesterday".
  hour->signal_value_changed().connect(showDay);
  minute->signal_value_changed().connect(showDay);

  // Shared because the OK handler writes the slot and the overlay's close callback reads it, and
  // the two closures are held in different places.
  auto chosen = std::make_shared<std::optional<HvTimeOfDay>>();
  auto* buttons = tk::row(8);
  buttons->set_halign(Gtk::ALIGN_END);
  // The dialog is found through the column inside it, since the card that is finally shown has not
  // been made at this point.
  auto cancel = [overlay, col] { overlay->closeContaining(*col); };
  // The slot is filled before the close, because the close callback reads it; the other way round
  // OK would look like Cancel.
  auto ok = [overlay, col, chosen, current] {
    *chosen = current();
    overlay->closeContaining(*col);
  };
  if (classic) {
    buttons->pack_start(*classicButton("Cancel", false, cancel, "wizard-time-cancel"), false, false);
    buttons->pack_start(*classicButton("OK", true, ok, "wizard-time-ok"), false, false);
  } else {
    buttons->pack_start(*refreshButton(p, {.label = "Cancel", .onPressed = cancel, .variant = RefreshButtonVariant::text,
                                           .key = "wizard-time-cancel"}),
                        false, false);
    buttons->pack_start(*refreshButton(p, {.label = "OK", .onPressed = ok, .key = "wizard-time-ok"}), false, false);
  }
  col->pack_start(*buttons, false, false);

  tk::Surface* card = nullptr;
  if (classic) {
    card = Gtk::make_managed<tk::Surface>(col);
    card->setLook({.fill = HvColors::surface(), .border = HvColors::neutral800(), .borderWidth = 1,
                   .corners = tk::Corners::all(12)});
    card->setPadding(tk::Insets::all(20));
  } else {
    card = refreshCard(p, {.child = col, .tone = RefreshCardTone::outlined, .radius = 28, .padding = tk::Insets::all(24)});
  }
  card->setMinSize(300, 0);
  tk::setKey(*card, "wizard-time-picker");
  // The overlay's own result is ignored. An empty slot means that the dialog went away without OK,
  // and an empty `picked` is tolerated.
  overlay->showDialog(card, tk::ModalStyle{.scrim = classic ? HvColors::scrim() : p.scrim},
                      [chosen, picked = std::move(picked)](std::any) {
                        // A failure of the caller's action stays here: this runs from the overlay's close.
                        if (!*chosen || !picked) return;
                        try {
                          picked(**chosen);
                        } catch (const std::exception& e) {
                          tk::log::warning("time picker: applying the time failed: {}", e.what());
                        } catch (...) {
                          tk::log::warning("time picker: applying the time failed");
                        }
                      });
  // True means that the dialog was put up, not that a time was picked.
  return true;
}

}  // namespace hv
