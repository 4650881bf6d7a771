/*
 * Turns the serial receiver's notifications into one stored position and passes changes on to its
 * own listeners. Each receiver event ends in store() or forget(), while point() applies the age
 * limit at reading time, so the stored value may outlive its validity. The receiver operations
 * write the settings and drive the serial port together, and their completions go through
 * guarded().
 */
#include "app/data/gps/device_location.h"

namespace hv {

std::string_view message(HvWatchRefusal refusal) {
  switch (refusal) {
    case HvWatchRefusal::noReceiver:
      return "No GPS receiver is chosen. Pick its port under Settings, Delivery to follow your location.";
    case HvWatchRefusal::receiverOff:
      return "The GPS receiver is disconnected. Choose it again under Settings, Delivery to follow your location.";
  }
  // Reached only by a value outside the enum; with no default case, the compiler can warn when a
  // new refusal lacks its sentence.
  return {};
}

HvDeviceLocation::HvDeviceLocation(HvSerialGps& serial, HvSettings& settings, tk::Clock& clock)
    : serial_(serial), settings_(settings), clock_(clock) {
  serialSub_ = serial_.listen([this] { onSerial(); });
}

HvDeviceLocation::~HvDeviceLocation() {
  // Disposing first drops the serial subscription and mutes notify(), so nobody is told of changes
  // while the object goes down.
  dispose();
  lifeline_.cut();
}

void HvDeviceLocation::dispose() {
  disposed_ = true;
  serialSub_.reset();
}

void HvDeviceLocation::notify() {
  if (!disposed_) notifier_.notify();
}

std::optional<HvLatLng> HvDeviceLocation::point() const {
  if (!point_ || !storedAt_) return std::nullopt;
  // Exactly 1800 s old still counts; one tick more does not. The stored fields are left alone, and
  // no listener is notified when the age runs out.
  if (clock_.now() - *storedAt_ > kValidFor) return std::nullopt;
  return point_;
}

void HvDeviceLocation::onSerial() {
  if (auto fix = serial_.fix()) {
    std::optional<double> heading;
    // The heading is kept from 1.8 m/s up: 3.5 knots is about 1.801 m/s and passes, 3.4 knots is
    // about 1.749 and does not. Without a speed there is no heading.
    if (fix->speedKnots && *fix->speedKnots * kMetresPerSecondPerKnot >= kHeadingMinSpeed) heading = fix->courseDeg;
    store(fix->point, fix->accuracyM, heading);
  } else if (point_) {
    forget();
  }
}

// Notifies on every call, also when nothing changed: listeners hear after every chunk of a fix.
void HvDeviceLocation::store(HvLatLng point, std::optional<double> accuracy, std::optional<double> heading) {
  point_ = point;
  accuracy_ = accuracy;
  heading_ = heading;
  storedAt_ = clock_.now();
  notify();
}

void HvDeviceLocation::forget() {
  point_.reset();
  accuracy_.reset();
  heading_.reset();
  storedAt_.reset();
  notify();
}

std::optional<std::string> HvDeviceLocation::waitingReason() const {
  if (point()) return std::nullopt;
  // The port in use goes before the saved one. The checks below run from the most specific cause
  // to the general one, and the first match gives the sentence.
  const std::optional<std::string>& port = serial_.port() ? serial_.port() : settings_.serialGpsPort();
  if (!port) return std::string(message(HvWatchRefusal::noReceiver));
  if (serial_.state() == HvSerialState::failed) {
    return serial_.error() ? *serial_.error() : "The GPS receiver on " + *port + " could not be read.";
  }
  if (serial_.silent()) {
    return "The GPS receiver on " + *port +
           " has stopped sending anything. Check the cable, or choose it again in Settings, Delivery.";
  }
  if (serial_.state() == HvSerialState::closed) return std::string(message(HvWatchRefusal::receiverOff));
  return "Waiting for the GPS receiver on " + *port + " to get a fix. It needs a clear view of the sky.";
}

std::optional<HvWatchRefusal> HvDeviceLocation::watch() {
  // Cleared even when following already runs. A refusal is returned to the caller and not stored
  // here; only stopSerial() records one.
  lastRefusal_.reset();
  if (watching_) return std::nullopt;
  if (!settings_.serialGpsPort()) return HvWatchRefusal::noReceiver;
  if (!settings_.serialGpsEnabled()) return HvWatchRefusal::receiverOff;
  watching_ = true;
  notify();
  return std::nullopt;
}

void HvDeviceLocation::unwatch() {
  if (!watching_) return;
  watching_ = false;
  notify();
}

void HvDeviceLocation::setFastFixes(bool on) {
  if (fastFixes_ == on) return;
  fastFixes_ = on;
  notify();
}

void HvDeviceLocation::useSerialPort(std::string port, std::optional<int> baud, std::function<void()> done) {
  // Saved before the port is opened, so the choice stands whatever comes of opening it. Without a
  // given rate, the receiver's current one is stored.
  settings_.setSerialGps(baud.value_or(serial_.baud()), port);
  settings_.setSerialGpsEnabled(true);
  settings_.setLocationSharing();
  serial_.use(std::move(port), baud, guarded([this, done = std::move(done)] {
    notify();
    if (done) done();
  }));
}

void HvDeviceLocation::detectSerialBaud(std::string port, std::function<void(std::optional<int>)> done) {
  serial_.detectBaud(port, guarded([this, port, done = std::move(done)](std::optional<int> rate) {
    // No rate means detection found none: the settings stay untouched, yet listeners and `done`
    // still hear of the end.
    if (rate) {
      settings_.setSerialGps(*rate, port);
      settings_.setSerialGpsEnabled(true);
      settings_.setLocationSharing();
    }
    notify();
    if (done) done(rate);
  }));
}

void HvDeviceLocation::stopSerial(std::function<void()> done) {
  serial_.close(guarded([this, done = std::move(done)] {
    settings_.setSerialGpsEnabled(false);
    // Following ends before forget(), whose notification then covers the refusal, the stopped
    // following and the lost point at once.
    if (watching_) {
      lastRefusal_ = HvWatchRefusal::receiverOff;
      watching_ = false;
    }
    forget();
    if (done) done();
  }));
}

void HvDeviceLocation::restoreSerial(std::function<void()> done) {
  serial_.scan();
  if (settings_.serialGpsPort() && settings_.serialGpsEnabled()) {
    serial_.use(*settings_.serialGpsPort(), settings_.serialGpsBaud(), guarded([done = std::move(done)] {
      if (done) done();
    }));
    return;
  }
  // With nothing to reopen, `done` runs before this call returns; otherwise it waits for the
  // receiver.
  if (done) done();
}

}  // namespace hv
