#pragma once
// The settings card of the serial GPS receiver: its ports, its speed (chosen or detected), its
// state and a live status line, and disconnecting it. Drawn with the classic tokens in both looks.
#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/settings_console/settings_console.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

class SerialGpsCard : public Gtk::Box {
 public:
  // Compact: the phone layout of the classic settings and the refreshed look (taller controls).
  SerialGpsCard(SettingsConsole& console, bool compact);
  ~SerialGpsCard() override;

  bool detecting() const { return detecting_; }

 private:
  // What the body draws; the card is rebuilt only when it differs from what was last drawn.
  struct Shown {
    bool on = false, detecting = false, silent = false;
    HvSerialState state = HvSerialState::closed;
    std::optional<std::string> error, port;
    std::optional<HvNmeaFix> fix;
    std::string counts;  // with the time of the last fix in the chosen clock
    std::vector<HvSerialPortChoice> ports;
    int baud = 0;
    bool operator==(const Shown&) const = default;
  };
  Shown shownNow() const;
  // Rebuilds the body when what it shows has changed.
  void refresh();
  Gtk::Widget* build();
  // Whether the receiver is what reports the position now.
  bool on() const;
  void connect(const std::string& port);
  void detect(const std::string& port);

  SettingsConsole& console_;
  bool compact_;
  bool detecting_ = false;
  tk::Rebuild* body_ = nullptr;
  std::optional<Shown> drawn_;
  tk::Subscription watch_;
  tk::SourcePtr firstScan_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The builder the settings screens embed.
Gtk::Widget* buildSerialGpsCard(SettingsConsole& console, bool compact);

}  // namespace hv
