// The receiver's settings card over a real pty receiver replaying a BU-353S4 log at 4800 baud,
// with the service's timers on the manual clock.
#include "app/screens/settings/widgets/serial_gps/serial_gps_card.h"

#include <gtkmm/window.h>


#include "app/theme/theme_host.h"
#include "tests/app/data/gps/serial_gps_pty.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/secure_store.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// Members are built in this order and destroyed in reverse, so it matters: the stores and the
// clock come before the services that use them, the services before the console, and the window
// last so that it goes first. The card pointer is set by the theme host's builder in `SetUp`.
struct SerialGpsCardOnPty : ::testing::Test {
  testing::FeedWorld w;
  tk::MemorySecureStore secrets;
  HvAuth auth{secrets, w.prefs, w.clock};
  HvSerialGps serial{std::make_unique<HvLibSerialPorts>(), w.clock};
  HvDeviceLocation device{serial, w.settings, w.clock};
  HvDiagnostics diagnostics{{.prefs = [this]() -> tk::PreferenceStore& { return w.prefs; }, .clock = &w.clock}};
  std::unique_ptr<AlertsConsole> alerts = w.console();
  SettingsConsole console{{*alerts, auth, device, serial, diagnostics, w.places, w.settings, nullptr, w.clock}};
  // 4800 is the speed the receiver really talks at. A test picks the right or wrong speed through
  // the one it passes to `useSerialPort`.
  test::PtyReceiver receiver{test::receiverBytes("bu353s4.log"), 4800};
  Gtk::Window win;
  SerialGpsCard* card = nullptr;

  void SetUp() override {
    testing::ensureGtk();
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = true},
                                               [this](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                 card = Gtk::make_managed<SerialGpsCard>(console, false);
                                                 return card;
                                               });
    win.set_default_size(700, 900);
    win.add(*host);
    win.show_all();
    settle();
  }
  void TearDown() override {
    win.hide();
    // The service stops before the console and the alerts do, and the wait lets its threads
    // finish, so that no reader reports into something already disposed.
    serial.dispose();
    settle(300);  // the reader threads close their ports
    console.dispose();
    alerts->dispose();
  }
  // The condition is never true, so this runs the main loop for the full time given, in real time;
  // the service's timers do not move. Use `until` where there is something to wait for.
  void settle(int ms = 100) { testing::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
  template <class P>
  bool until(P p) {
    return testing::pumpUntil(p, 10s);
  }
  std::string label(const std::string& key) {
    auto* x = tk::findByKey(win, key);
    // A missing control, or one without semantics, gives a text with its key in it, such as
    // "<missing serial-gps-pill>", so a failed comparison says which one was sought.
    return x && tk::semanticsOf(*x) ? tk::semanticsOf(*x)->label : "<missing " + key + ">";
  }
  // The words a control shows (its first text).
  std::string shown(const std::string& key) {
    auto* x = tk::findByKey(win, key);
    std::string found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      // Keeps the first text that is not empty; an empty one leaves `found` empty and the search
      // goes on.
      if (auto* t = dynamic_cast<tk::Text*>(&w); t && found.empty()) found = t->text();
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (auto* child : c->get_children()) walk(*child);
      }
    };
    if (x) walk(*x);
    return found;
  }
  void press(const std::string& key) {
    auto* s = dynamic_cast<tk::Surface*>(tk::findByKey(win, key));
    // A fatal failure inside a helper ends only the helper; the test that called it runs on.
    ASSERT_TRUE(s) << key;
    s->activate();
    settle();
  }
};

// One run through the card's states, each step starting from what the last one left: off, garbled
// at the wrong speed, detecting, fix, silent, failed.
TEST_F(SerialGpsCardOnPty, WrongSpeedThenDetectFindsTheReceiverWhichThenFallsSilentAndIsUnplugged) {
  EXPECT_EQ(label("serial-gps-line"), "No receiver chosen");
  EXPECT_FALSE(tk::findByKey(win, "serial-gps-detect"));
  EXPECT_EQ(label("serial-gps-pill"), "OFF");

  // At 9600 the receiver's bytes never make a sentence.
  device.useSerialPort(receiver.name(), 9600);
  // Waits for bytes to have arrived, so that the zero sentences checked below mean garbling and
  // not silence.
  ASSERT_TRUE(until([&] { return serial.stats().bytes > 100; }));
  settle();
  EXPECT_EQ(label("serial-gps-line"), "Listening on " + receiver.name() + " at 9600 baud");
  EXPECT_NE(label("serial-gps-counts").find("0 sentences"), std::string::npos) << label("serial-gps-counts");
  EXPECT_EQ(label("serial-gps-hint"),
            "Bytes are arriving but none of them is NMEA. That is almost always the wrong baud rate: try Detect.");
  EXPECT_NE(label("serial-gps-header").find("This machine reports its position"), std::string::npos);

  press("serial-gps-detect");
  ASSERT_TRUE(card->detecting());
  EXPECT_EQ(label("serial-gps-detect"), "Try every baud rate until one works");
  // The label, which names the action, stays the same during the detection; only the drawn words
  // change. That is why the two are read by different helpers.
  EXPECT_EQ(shown("serial-gps-detect"), "Trying…");
  press("serial-gps-detect");  // ignored while trying
  EXPECT_EQ(shown("serial-gps-detect"), "Trying…");
  // 9600 first, then 4800, 2.5 s each.
  w.clock.advance(2500ms);
  // Opening the port and reading it take real time, so this waits for the fix before the clock
  // moves again. Moving it sooner could end the 4800 try before a sentence had come.
  ASSERT_TRUE(until([&] { return serial.baud() == 4800 && serial.fix().has_value(); }));
  w.clock.advance(2500ms);
  ASSERT_TRUE(until([&] { return !card->detecting(); }));
  settle();
  EXPECT_EQ(label("serial-gps-pill"), "FIX");
  EXPECT_EQ(shown("serial-gps-detect"), "Detect");
  // Compares the first six characters only, so the position's later decimals do not matter.
  EXPECT_EQ(label("serial-gps-line").substr(0, 6), "-37.78");
  // The next GGA sentence brings the satellite count.
  EXPECT_TRUE(until([&] { return label("serial-gps-counts").find("8 satellites") != std::string::npos; }))
      << label("serial-gps-counts");
  EXPECT_FALSE(tk::findByKey(win, "serial-gps-hint"));
  // A second detection never started: the port stays at 4800 with its fix.
  w.clock.advance(2500ms);
  settle();
  EXPECT_EQ(serial.baud(), 4800);
  EXPECT_EQ(serial.state(), HvSerialState::fixed);

  receiver.pause(true);
  // Bytes already on their way are read before the clock jumps. One read after the jump would
  // count as fresh and put off the silence.
  settle(200);
  w.clock.advance(12000ms);
  settle();
  EXPECT_EQ(label("serial-gps-pill"), "SILENT");
  EXPECT_NE(label("serial-gps-hint").find("was talking and has stopped"), std::string::npos);
  // With nothing arriving, the time of the last fix still follows the chosen clock.
  auto updated = [&] {
    const std::string counts = label("serial-gps-counts");
    const auto at = counts.find("updated ");
    // Skips the 8 characters of "updated " and stops before the next separator: "updated 3:05 PM ·
    // x" gives "3:05 PM". With no separator after it, the count is far too large and `substr` cuts
    // it at the end of the text.
    return at == std::string::npos ? std::string() : counts.substr(at + 8, counts.find(" \u00b7", at) - at - 8);
  };
  // Starts with the opposite of the present setting, so the first pass is a real change, and the
  // second changes it back. The list is filled before the loop, so setting the clock inside does
  // not alter it.
  for (bool clock24 : {!HvSettings::displayClock24, HvSettings::displayClock24}) {
    w.settings.setClock24(clock24);
    settle();
    ASSERT_FALSE(updated().empty()) << label("serial-gps-counts");
    // The M of AM or PM tells the two apart: "2:05 PM" has one and "14:05" has none.
    EXPECT_EQ(updated().find('M') == std::string::npos, clock24) << updated();
  }

  receiver.unplug();
  ASSERT_TRUE(until([&] { return serial.state() == HvSerialState::failed; }));
  settle();
  EXPECT_EQ(label("serial-gps-pill"), "FAILED");
  // The ending is the system's own text for the read error EIO, in English.
  EXPECT_EQ(label("serial-gps-error"), "Could not read " + receiver.name() + ": Input/output error");
}

// Opens at the right speed, so a fix comes without detection. Disconnecting then closes the port
// but does not forget which one was chosen.
TEST_F(SerialGpsCardOnPty, AfterDisconnectTheCardReadsOffAndKeepsThePort) {
  device.useSerialPort(receiver.name(), 4800);
  ASSERT_TRUE(until([&] { return serial.fix().has_value(); }));
  settle();
  ASSERT_TRUE(tk::findByKey(win, "serial-gps-disconnect"));
  press("serial-gps-disconnect");
  // The port closes some time after the press, so the card is read only once the service reports
  // it closed.
  ASSERT_TRUE(until([&] { return serial.state() == HvSerialState::closed; }));
  settle();
  EXPECT_EQ(label("serial-gps-pill"), "OFF");
  EXPECT_EQ(label("serial-gps-header").substr(0, 4), "Off.");
  EXPECT_FALSE(tk::findByKey(win, "serial-gps-disconnect"));
  // The name and the speed outlive the closing, and the card's line is still written from them.
  EXPECT_EQ(serial.port(), receiver.name());
  EXPECT_EQ(label("serial-gps-line"), "Listening on " + receiver.name() + " at 4800 baud");
}

}  // namespace
}  // namespace hv
