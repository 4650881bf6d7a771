#pragma once
// The settings card of the serial GPS receiver: its ports, its speed (chosen or detected), its
// state and a live status line, and disconnecting it. Drawn with the classic tokens in both looks.
#include <gtkmm/box.h>

#include <memory>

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
  Gtk::Widget* build();
  // Whether the receiver is what reports the position now.
  bool on() const;
  void connect(const std::string& port);
  void detect(const std::string& port);

  SettingsConsole& console_;
  bool compact_;
  bool detecting_ = false;
  tk::Rebuild* body_ = nullptr;
  tk::Subscription watch_;
  tk::SourcePtr firstScan_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The builder the settings screens embed.
Gtk::Widget* buildSerialGpsCard(SettingsConsole& console, bool compact);

}  // namespace hv
