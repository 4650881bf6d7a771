#pragma once
// The classic map header's small controls: the chase mode button and panel, the national count
// of active alerts and the account button. Chase mode reaches them through its scope; where there
// is none, the button and the panel take no space.
#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/data/chase/chase_mode.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/state/radar/radar_console.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/handles.h"

namespace hv {

// Scoped to chase mode: rebuilds whenever the scope above it notifies, or it moves under another.
class ChaseScoped : public Gtk::Box {
 protected:
  explicit ChaseScoped(Gtk::Orientation o);
  ~ChaseScoped() override;
  HvChaseMode* chase() const { return chase_; }
  void rebuild();
  virtual Gtk::Widget* build(HvChaseMode& chase) = 0;

 private:
  HvChaseMode* chase_ = nullptr;
  tk::Subscription sub_;
  tk::SourcePtr pending_;
  sigc::connection hierarchy_;
};

class ChaseModePanel : public ChaseScoped {
 public:
  // `signIn` and `openProfile` are the caller's: the sheet closes itself before signing in.
  ChaseModePanel(std::function<void()> signIn, std::function<void()> openProfile);
  ~ChaseModePanel() override;
  static std::string featureKey(HvChaseFeature f) { return "chase-mode/" + std::string(enumName(f)); }

 private:
  Gtk::Widget* build(HvChaseMode& chase) override;
  Gtk::Widget* featureRow(HvChaseMode& chase, HvChaseFeature f);
  Gtk::Widget* problem(HvChaseMode& chase);
  std::function<void()> signIn_, openProfile_;
};

class ChaseModeButton : public ChaseScoped {
 public:
  // `open` opens the panel from this button.
  ChaseModeButton(bool pill, std::function<void(Gtk::Widget&)> open);
  ~ChaseModeButton() override;

 private:
  Gtk::Widget* build(HvChaseMode& chase) override;
  bool pill_;
  std::function<void(Gtk::Widget&)> open_;
};

class ActiveCountChip : public Gtk::Box {
 public:
  ActiveCountChip(RadarConsole& console, bool wide);
  const std::string& text() const { return text_; }
  const std::string& spoken() const { return spoken_; }
  tk::Color dot() const { return dot_; }

 private:
  void update();
  RadarConsole& console_;
  bool wide_;
  std::string text_, spoken_;
  tk::Color dot_;
  tk::Text* label_ = nullptr;
  tk::Surface* dotView_ = nullptr;
  bool dotLit_ = false;
  tk::Subscription sub_;
};

Gtk::Widget* accountButton(RadarConsole& console);

// Opens the panel over the window of `context`: a dialog at most 460 wide from a 700-px window
// up, else a bottom sheet. Signing in and opening the profile close it first.
void openChaseModeSheet(Gtk::Widget& context, RadarConsole& console, std::function<void()> openProfile);

// The slots of the classic header. `openProfile` opens the spotter profile page.
Gtk::Widget* buildChaseButton(const MapSlotArgs& a, std::function<void()> openProfile);
Gtk::Widget* buildCountChip(const MapSlotArgs& a);
Gtk::Widget* buildAccountButton(const MapSlotArgs& a);
std::function<void(Gtk::Widget& anchor)> openChaseSheetFor(RadarConsole& console, std::function<void()> openProfile);

}  // namespace hv
