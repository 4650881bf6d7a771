#pragma once
// The one source of the device's position: the serial GPS receiver's live fix, kept as a point
// with its accuracy and, when moving, its heading. Applies the location-sharing setting, explains
// in one sentence why no position is shown, holds whether the map follows the position, and is
// the entry through which the receiver card chooses, detects, stops and restores the receiver.
//
// Everything runs on the UI thread. The operations that wait take a completion callback.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/gps/serial_gps.h"
#include "app/data/settings/settings.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class HvWatchRefusal { noReceiver, receiverOff };
// What the follow control shows for a refusal.
std::string_view message(HvWatchRefusal refusal);

class HvDeviceLocation {
 public:
  static constexpr std::chrono::microseconds kValidFor{1'800'000'000};  // inclusive
  static constexpr double kMetresPerSecondPerKnot = 0.514444;
  static constexpr double kHeadingMinSpeed = 1.8;  // m/s

  HvDeviceLocation(HvSerialGps& serial, HvSettings& settings, tk::Clock& clock = tk::Clock::system());
  ~HvDeviceLocation();
  HvDeviceLocation(const HvDeviceLocation&) = delete;
  HvDeviceLocation& operator=(const HvDeviceLocation&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  // The stored point while valid, else none.
  std::optional<HvLatLng> point() const;
  std::optional<double> accuracyM() const { return point() ? accuracy_ : std::nullopt; }
  std::optional<double> headingDeg() const { return point() ? heading_ : std::nullopt; }
  // Location sharing on and a point.
  bool available() const { return settings_.locationSharing() && point().has_value(); }
  // The point where the position decides alerts or a report's place: none while sharing is off.
  std::optional<HvLatLng> current() const { return settings_.locationSharing() ? point() : std::nullopt; }
  // True while the receiver has a live fix.
  bool locationPermitted() const { return serial_.fix().has_value(); }
  // For the position beacon: the point while the receiver has a live fix; ignores sharing.
  std::optional<HvLatLng> currentForPublish() const { return locationPermitted() ? point() : std::nullopt; }
  // Why no position is shown, or none when there is one.
  std::optional<std::string> waitingReason() const;

  bool watching() const { return watching_; }
  const std::optional<HvWatchRefusal>& lastRefusal() const { return lastRefusal_; }
  // None when following starts or already runs, else why not.
  std::optional<HvWatchRefusal> watch();
  void unwatch();

  bool fastFixes() const { return fastFixes_; }
  void setFastFixes(bool on);

  // Chooses and opens a receiver port (switching the receiver and location sharing on).
  void useSerialPort(std::string port, std::optional<int> baud = std::nullopt, std::function<void()> done = {});
  // The working rate, saved with the port, or none (settings left as they were).
  void detectSerialBaud(std::string port, std::function<void(std::optional<int>)> done = {});
  // Disconnects the receiver and switches it off; the port and rate stay saved.
  void stopSerial(std::function<void()> done = {});
  // Reopens the saved receiver at start-up, once the settings are loaded.
  void restoreSerial(std::function<void()> done = {});

  void dispose();

 private:
  void onSerial();
  void store(HvLatLng point, std::optional<double> accuracy, std::optional<double> heading);
  void forget();
  void notify();
  template <typename F>
  auto guarded(F fn) {
    return lifeline_.wrap(std::move(fn));
  }

  HvSerialGps& serial_;
  HvSettings& settings_;
  tk::Clock& clock_;
  tk::Notifier notifier_;
  tk::Subscription serialSub_;
  HvLifeline lifeline_;
  bool disposed_ = false;

  std::optional<HvLatLng> point_;
  std::optional<double> accuracy_;
  std::optional<double> heading_;
  std::optional<tk::TimePoint> storedAt_;
  bool watching_ = false;
  std::optional<HvWatchRefusal> lastRefusal_;
  bool fastFixes_ = false;
};

}  // namespace hv
