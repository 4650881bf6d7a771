/*
 * Draws the GPS receiver's state, its port list and its speed choice, and passes the user's
 * choices on. Apart from whether a speed detection is running, what it shows is read from the
 * console's serial service and settings at each draw. build() remembers what it drew, and
 * refresh() rebuilds only when a new snapshot differs from that. Taps do not change the card
 * directly: they go to the console, whose notices lead back to refresh(). Detection is the
 * exception, as it raises its own flag and rebuilds at once.
 */
#include "app/screens/settings/widgets/serial_gps/serial_gps_card.h"

#include <fmt/format.h>

#include <cmath>

#include "app/models/alerts/alert.h"
#include "app/models/icon_glyphs.h"
#include "app/models/local_time.h"
#include "app/theme/text.h"
#include "app/widgets/settings/settings_controls.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

constexpr unsigned kGpsGlyph = glyph::gpsFix, kWarningGlyph = glyph::warning, kPortGlyph = glyph::usb;
constexpr unsigned kRescan = glyph::refresh, kDetect = glyph::search, kStop = glyph::close;

// A function and not a constant, so the colour comes from the palette in force at each draw.
Color warningRed() { return HvColors::palette().warningInk; }

// Without a key the text gets no semantics entry of its own from here.
tk::Text* text(const std::string& s, tk::TextStyle style, tk::TextOptions o = {}, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setSemantics(*t, {.key = key, .label = s});
  return t;
}

struct Pill {
  std::string label;
  Color colour;
};

Pill pillFor(const HvSerialGps& gps) {
  // Silence outranks the port's state, so a receiver that had a fix and went quiet reads SILENT
  // and not FIX. A failed port keeps FAILED, which says more.
  if (gps.silent() && gps.state() != HvSerialState::failed) return {"SILENT", warningRed()};
  switch (gps.state()) {
    case HvSerialState::closed: return {"OFF", HvColors::neutral600()};
    case HvSerialState::opening: return {"OPENING", HvColors::neutral400()};
    case HvSerialState::searching: return {"SEARCHING", warningRed()};
    case HvSerialState::fixed: return {"FIX", HvColors::accent300()};
    case HvSerialState::failed: return {"FAILED", warningRed()};
  }
  // Reached only by a value outside the cases above. Leaving out a default lets the compiler point
  // at a state that was added and not handled.
  return {"OFF", HvColors::neutral600()};
}

// Parts that are unknown are left out. With 8 satellites, an accuracy of 4.6 m, no fix time, 1200
// bytes, one sentence and nothing rejected, the line reads "8 satellites · ±5 m · 1200 bytes · 1
// sentence". The line is also part of the snapshot that refresh() compares, so a change in its
// text redraws the card.
std::string countsLine(const HvSerialGps& gps) {
  std::vector<std::string> parts;
  if (const auto fix = gps.fix()) {
    if (fix->sats) parts.push_back(fmt::format("{} satellites", *fix->sats));
    if (fix->accuracyM) parts.push_back(fmt::format("±{} m", std::llround(*fix->accuracyM)));
  }
  if (const auto& at = gps.lastFixAt()) parts.push_back("updated " + hvClock(HvTimeZone::local().timeOfDay(*at)));
  const auto& st = gps.stats();
  parts.push_back(fmt::format("{} bytes", st.bytes));
  parts.push_back(fmt::format("{} {}", st.sentences, st.sentences == 1 ? "sentence" : "sentences"));
  if (st.checksumRejected > 0) parts.push_back(fmt::format("{} corrupt", st.checksumRejected));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

// Silence is looked at first, and the byte count then tells a receiver that stopped from one that
// never spoke. Bytes without a single sentence point to the speed. With 300 bytes and 0 sentences
// the baud hint appears; after the first sentence it goes. No value means there is nothing to
// advise.
std::optional<std::string> hintFor(const HvSerialGps& gps) {
  const auto& st = gps.stats();
  const std::string port = gps.port().value_or("");
  if (gps.silent()) {
    if (st.bytes > 0)
      return "The receiver on " + port + " was talking and has stopped. Unplugging it and plugging it back in usually brings it back.";
    return "Nothing has arrived from " + port + ". Check that this is the GPS receiver, then unplug it and plug it back in.";
  }
  if (st.bytes > 0 && st.sentences == 0)
    return "Bytes are arriving but none of them is NMEA. That is almost always the wrong baud rate: try Detect.";
  return std::nullopt;
}

}  // namespace

SerialGpsCard::SerialGpsCard(SettingsConsole& console, bool compact)
    : Glib::ObjectBase("HvSerialGpsCard"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), console_(console), compact_(compact) {
  body_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return build(); });
  // The console speaks of every service the settings follow, and of every chunk the receiver
  // reads: most notices leave the card as it is.
  watch_ = console_.listen([this] { refresh(); });
  pack_start(*body_, true, true);
  // One rescan once the card has been drawn, only while it is still shown.
  signal_map().connect([this] {
    // The handle is not cleared after the scan has run, so hiding the card and showing it again
    // does not scan a second time.
    if (firstScan_) return;
    firstScan_ = tk::idle([this] {
      // The card may have been hidden between the map signal and this idle call, hence the second
      // look.
      if (get_mapped()) console_.serial().scan();
      refresh();
    });
  });
}

// Tells a speed detection that is still running that its callback must leave the card alone.
SerialGpsCard::~SerialGpsCard() { *alive_ = false; }

bool SerialGpsCard::on() const {
  // The receiver must be switched on as well: after Disconnect the port stays chosen but nothing
  // is read, and the card must not claim otherwise.
  auto& settings = const_cast<SettingsConsole&>(console_).settings();
  // All three have to hold: sharing allowed, receiver switched on, port chosen.
  return settings.locationSharing() && settings.serialGpsEnabled() && const_cast<SettingsConsole&>(console_).serial().port().has_value();
}

// Holds everything build() draws that can change. A new value drawn there must be added here as
// well, or its changes will not reach the screen. The hint needs no entry, because it follows from
// `silent`, the port and the numbers spelled out in `counts`.
SerialGpsCard::Shown SerialGpsCard::shownNow() const {
  const HvSerialGps& gps = const_cast<SettingsConsole&>(console_).serial();
  return {.on = on(), .detecting = detecting_, .silent = gps.silent(), .state = gps.state(), .error = gps.error(),
          .port = gps.port(), .fix = gps.fix(), .counts = countsLine(gps), .ports = gps.ports(), .baud = gps.baud()};
}

void SerialGpsCard::refresh() {
  // Before the first draw `drawn_` is empty, so the card is rebuilt without comparing.
  if (drawn_ && *drawn_ == shownNow()) return;
  body_->rebuild();
}

void SerialGpsCard::connect(const std::string& port) { console_.device().useSerialPort(port); }

// Runs one detection at a time. The flag goes up before the device is asked, and the card is
// redrawn so that the button reads "Trying…" and the speeds are locked meanwhile.
void SerialGpsCard::detect(const std::string& port) {
  if (detecting_) return;
  detecting_ = true;
  body_->rebuild();
  auto alive = alive_;
  try {
    // The rate that was found is not used here: the redraw takes the speed from the serial
    // service.
    console_.device().detectSerialBaud(port, [this, alive](std::optional<int>) {
      // Uses the captured copy of the flag, since the card and its members may be gone by the time
      // detection ends.
      if (!*alive) return;
      detecting_ = false;
      body_->rebuild();
    });
  } catch (const std::exception& e) {
    // Nothing may escape into the main loop's callback: the card stops waiting and says why in the log.
    tk::log::warning("serial GPS speed detection failed: {}", e.what());
    // If the flag stayed up after a throw, each later call of detect() would return at once and
    // the speeds would stay locked.
    detecting_ = false;
    body_->rebuild();
  }
}

Gtk::Widget* SerialGpsCard::build() {
  // Taken before anything is drawn, so that the next refresh() compares against this draw.
  drawn_ = shownNow();
  {
    HvSerialGps& gps = console_.serial();
    const bool isOn = on();
    // Each entry becomes one cell of the group at the end, in the order it is added.
    std::vector<Gtk::Widget*> parts;

    // Header.
    auto* header = tk::row(10);
    header->pack_start(*Gtk::make_managed<tk::IconGlyph>(kGpsGlyph, 18, isOn ? HvColors::accent300() : HvColors::neutral700()), false, false);
    auto* titles = tk::column(3);
    tk::TextStyle title = HvText::rowTitle();
    title.color = isOn ? HvColors::text() : HvColors::neutral500();
    titles->pack_start(*text("Alert me where I am", title), false, false);
    titles->pack_start(*text(isOn ? "This machine reports its position from a GPS receiver, so warnings find you away from your saved places"
                                  : "Off. You will still be told about your saved places, just not about wherever you are. Choose the port "
                                    "your USB GPS receiver is on below to turn it on",
                             HvText::rowMeta(), {.wrap = true}, "serial-gps-header"),
                     false, false);
    header->pack_start(*titles, true, true);
    const Pill pill = pillFor(gps);
    tk::TextStyle pillStyle = HvText::sectionLabel();
    pillStyle.color = pill.colour;
    auto* pillBox = Gtk::make_managed<tk::Surface>(text(pill.label, pillStyle));
    pillBox->setPadding(tk::Insets::symmetric(6, 2));
    pillBox->setLook({.border = pill.colour.withOpacity(0.5), .borderWidth = 1, .corners = tk::Corners::all(4)});
    pillBox->set_valign(Gtk::ALIGN_START);
    tk::setSemantics(*pillBox, {.key = "serial-gps-pill", .label = pill.label});
    header->pack_start(*pillBox, false, false);
    parts.push_back(header);

    // Status.
    auto* status = tk::column(4);
    // An error takes the whole status area; the position, the counts and the hint are drawn only
    // without one.
    if (const auto& error = gps.error()) {
      auto* r = tk::row(8);
      r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 14, warningRed()), false, false);
      tk::TextStyle s = HvText::body();
      s.color = warningRed();
      r->pack_start(*text(*error, s, {.wrap = true}, "serial-gps-error"), true, true);
      status->pack_start(*r, false, false);
    } else {
      std::string first;
      // A position wins over the listening line, and that over "No receiver chosen". Five decimals
      // are always written, so 35.2226 and -97.4395 read "35.22260, -97.43950".
      if (const auto fix = gps.fix()) {
        first = fmt::format("{:.5f}, {:.5f}", fix->point.latitude, fix->point.longitude);
      } else if (gps.port()) {
        first = fmt::format("Listening on {} at {} baud", *gps.port(), gps.baud());
      } else {
        first = "No receiver chosen";
      }
      status->pack_start(*text(first, HvText::mono(), {.ellipsize = true, .shrink = true}, "serial-gps-line"), false, false);
      status->pack_start(*text(countsLine(gps), HvText::rowMeta(), {.wrap = true}, "serial-gps-counts"), false, false);
      if (const auto hint = hintFor(gps)) {
        tk::TextStyle s = HvText::rowMeta();
        s.color = warningRed();
        status->pack_start(*text(*hint, s, {.wrap = true}, "serial-gps-hint"), false, false);
      }
    }
    parts.push_back(hvSettingsWell(status, tk::Insets::all(10)));

    // Ports.
    auto* portsHead = tk::row(8);
    portsHead->pack_start(*text("GPS receiver port", HvText::sectionLabel()), true, true);
    portsHead->pack_start(*hvIconToggle({.icon = kRescan, .semanticLabel = "Look for receivers again",
                                         .onTap = [this] {
                                           // The scan comes first, so that refresh() compares the
                                           // list as it stands after it.
                                           console_.serial().scan();
                                           refresh();
                                         },
                                         .label = "Rescan", .key = "serial-gps-rescan"}),
                          false, false);
    parts.push_back(portsHead);
    if (gps.ports().empty()) {
      parts.push_back(hvSettingsWell(text("No serial devices found. Plug in a USB GPS receiver and press Rescan. On Linux your account also "
                                          "has to be in the \"dialout\" group to see one.",
                                          HvText::rowMeta(), {.wrap = true}, "serial-gps-no-ports"),
                                     tk::Insets::all(10)));
    } else {
      auto* rows = tk::column(6);
      for (const auto& port : gps.ports()) {
        // With no port chosen the optional is empty and equals no name, so no row is marked.
        const bool chosen = gps.port() == port.name;
        auto* r = tk::row(10);
        r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kPortGlyph, 15, chosen ? HvColors::accent300() : HvColors::neutral500()), false, false);
        auto* names = tk::column(2);
        tk::TextStyle labelStyle = HvText::rowTitle();
        labelStyle.color = chosen ? HvColors::text() : HvColors::neutral300();
        names->pack_start(*text(port.label(), labelStyle, {.ellipsize = true, .shrink = true}), false, false);
        names->pack_start(*text(port.name, HvText::mono(), {.ellipsize = true, .shrink = true}), false, false);
        r->pack_start(*names, true, true);
        // The tag helps in choosing a port, so the chosen row goes without it.
        if (!chosen && port.likelyGps()) {
          tk::TextStyle tag = HvText::sectionLabel();
          tag.color = HvColors::neutral600();
          r->pack_start(*text("LIKELY", tag), false, false);
        }
        auto* rowBox = Gtk::make_managed<tk::Surface>(r);
        rowBox->setPadding(tk::Insets::symmetric(10, compact_ ? 12 : 8));
        rowBox->setLook({.border = chosen ? HvColors::accent600() : HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(8)});
        // The name is copied, because `port` refers into the service's list and the tap comes long
        // after this loop. The chosen row can be tapped as well and asks for the same port again.
        rowBox->setOnTap([this, name = port.name] { connect(name); });
        // The port name in the key keeps the rows apart when there are several.
        tk::setSemantics(*rowBox, {.key = "serial-gps-port:" + port.name, .label = port.label(), .role = tk::Role::button, .selected = chosen});
        rows->pack_start(*rowBox, false, false);
      }
      parts.push_back(rows);
    }

    // Speed.
    auto* rateHead = tk::row(8);
    rateHead->pack_start(*text("Speed", HvText::sectionLabel()), true, true);
    // Detection tries rates on a particular port, so the button appears only once one is chosen.
    // The port is copied into the tap handler.
    if (const auto port = gps.port()) {
      rateHead->pack_start(*hvIconToggle({.icon = kDetect, .semanticLabel = "Try every baud rate until one works",
                                          .selected = detecting_,
                                          .onTap = [this, p = *port] { detect(p); },
                                          .label = detecting_ ? "Trying…" : "Detect", .key = "serial-gps-detect"}),
                           false, false);
    }
    parts.push_back(rateHead);
    std::vector<HvSegment<int>> speeds;
    for (int rate : HvSerialGps::kRates) speeds.push_back({rate, std::to_string(rate)});
    auto* seg = hvSegmented<int>(speeds, gps.baud(),
                                 [this](const int& rate) {
                                   // Looked up at the tap and not at the draw. With a port, the
                                   // device is asked to use it at the new rate; without one, the
                                   // rate only goes into the settings, ready for a port chosen
                                   // later.
                                   if (const auto port = console_.serial().port()) {
                                     console_.device().useSerialPort(*port, rate);
                                   } else {
                                     console_.settings().setSerialGps(rate);
                                   }
                                 },
                                 // Six rates are wider than a phone-width window: the compact row
                                 // takes a second line rather than hide the last past the edge.
                                 {.height = compact_ ? 32.0 : 28.0, .expand = !compact_, .wrap = compact_,
                                  .enabled = !detecting_, .key = "serial-gps-speed"});
    // Dims the control for as long as `enabled` above is false, since both follow the detection
    // flag.
    if (detecting_) seg->set_opacity(0.35);
    parts.push_back(hvSettingsWell(seg, tk::Insets::all(6), true));

    if (isOn) {
      // Drawn only while the card counts as on, so a port that is chosen but switched off has no
      // Disconnect.
      parts.push_back(hvIconToggle({.icon = kStop, .semanticLabel = "Stop reading the receiver",
                                    .onTap = [this] { console_.device().stopSerial(); }, .label = "Disconnect",
                                    .key = "serial-gps-disconnect"}));
    }
    // Each part stands clear of the group's border and of the line under it, which otherwise
    // ran through the last line of the header's words.
    for (auto*& part : parts) {
      auto* cell = Gtk::make_managed<tk::Surface>(part);
      cell->setPadding(tk::Insets::symmetric(12, 10));
      // `part` refers to the slot in the vector, so the padded cell takes the place of the bare
      // widget before the group is built.
      part = cell;
    }
    auto* col = tk::column(10);
    col->pack_start(*hvSettingsGroup(parts), false, false);
    col->pack_start(*hvSettingsNote("A receiver is watched as well as the places you saved, never instead of one. Turn it off and your "
                                    "saved places carry on exactly as they were.",
                                    640),
                    false, false);
    return col;
  }
}

Gtk::Widget* buildSerialGpsCard(SettingsConsole& console, bool compact) { return Gtk::make_managed<SerialGpsCard>(console, compact); }

}  // namespace hv
