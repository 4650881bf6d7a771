/*
 * Runs one receiver connection as a small state machine. use closes the current port and then
 * calls connect, which opens the new one and subscribes to its events; chunks go through onBytes
 * to the decoder and update the fix, while a failure sets a sentence to show and arms the retry
 * timer. detectBaud goes through use for one rate after another and watches the decoder's sentence
 * counter. Timer and completion callbacks that touch this object are wrapped by guarded, so they
 * do nothing once it is gone.
 */
#include "app/data/gps/serial_gps.h"

#include <algorithm>

#include "toolkit/runtime/log.h"

namespace hv {

const char* toString(HvSerialState state) {
  switch (state) {
    case HvSerialState::closed: return "closed";
    case HvSerialState::opening: return "opening";
    case HvSerialState::searching: return "searching";
    case HvSerialState::fixed: return "fixed";
    case HvSerialState::failed: return "failed";
  }
  return "closed";
}

// Matching runs on a lower-case copy, while the fallback quotes the error as it came.
std::string explainSerialError(std::string_view error, std::string_view port) {
  std::string t(error);
  for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (t.find("permission") != std::string::npos) {
    return "No permission to open " + std::string(port) +
           ". On Linux your account usually has to be in the \"dialout\" group before it can read a USB serial "
           "device.";
  }
  if (t.find("no such") != std::string::npos || t.find("not found") != std::string::npos) {
    return std::string(port) + " is not there any more. Is the receiver still plugged in?";
  }
  return "Could not read " + std::string(port) + ": " + std::string(error);
}

HvSerialGps::HvSerialGps(std::unique_ptr<HvSerialPorts> layer, tk::Clock& clock)
    : layer_(std::move(layer)), clock_(clock) {}

HvSerialGps::~HvSerialGps() {
  dispose();
  // lifeline_ is declared before the timers and would be destroyed after them; cutting it here
  // keeps wrapped callbacks from running while those members go away.
  lifeline_.cut();
}

void HvSerialGps::notify() {
  if (!disposed_) notifier_.notify();
}

// Age is worked out on each call, so a fix expires even if no timer has fired. At exactly 30 s it
// still counts.
std::optional<HvNmeaFix> HvSerialGps::fix() const {
  if (!lastFix_ || !fixAt_) return std::nullopt;
  if (clock_.now() - *fixAt_ > kStale) return std::nullopt;
  return lastFix_;
}

void HvSerialGps::scan() {
  auto listed = layer_->list();
  std::vector<HvSerialPortChoice> ports;
  if (listed.ok()) {
    ports = std::move(*listed.value);
    std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
      if (a.likelyGps() != b.likelyGps()) return a.likelyGps();
      return a.name < b.name;  // character-code order
    });
  } else {
    // The list stays empty here, so a failed listing also clears the ports shown before.
    tk::log::debug("Could not list serial ports: {}", listed.error);
  }
  // Only a list that changed is news: a view that rescans whenever it is drawn anew would
  // otherwise redraw itself for ever.
  if (ports == ports_) return;
  ports_ = std::move(ports);
  notify();
}

void HvSerialGps::use(std::string port, std::optional<int> baud, std::function<void()> done) {
  const int rate = baud.value_or(baud_);
  // Without an open connection the same port and rate are tried again, which lets a caller retry
  // by hand before the timer does.
  if (port_ == port && rate == baud_ && connection_) {
    if (done) done();
    return;
  }
  // port_ and baud_ change only once the old port has closed, so until then the getters still
  // report the old choice.
  close(guarded([this, port = std::move(port), rate, done = std::move(done)]() mutable {
    port_ = std::move(port);
    baud_ = rate;
    connect(std::move(done));
  }));
}

void HvSerialGps::connect(std::function<void()> done) {
  if (!port_ || disposed_) {
    if (done) done();
    return;
  }
  state_ = HvSerialState::opening;
  error_.reset();
  // A new decoder keeps half a line from the last connection from being joined to new bytes, and
  // starts the counters at zero. lastFix_ stays, so a recent fix survives a reconnect.
  decoder_ = std::make_unique<HvNmeaDecoder>();
  notify();

  auto opened = layer_->open(*port_, baud_);
  if (!opened.ok()) {
    error_ = explainSerialError(opened.error, *port_);
    state_ = HvSerialState::failed;
    notify();
    scheduleRetry();
    // done runs after state_ is set, because detectStep reads the state to tell a failed attempt
    // from an open port.
    if (done) done();
    return;
  }
  connection_ = std::move(*opened.value);
  const std::uint64_t id = ++connectionId_;
  state_ = HvSerialState::searching;
  silent_ = false;
  // Started before the first byte, so a port that never sends anything is noticed as well.
  silence_ = clock_.after(kSilence, guarded([this] {
    if (!disposed_ && connection_ && !silent_) {
      silent_ = true;
      notify();
    }
  }));
  notify();
  // Events of a connection that was given up (taken out, or replaced) are ignored.
  auto current = [this, id] { return connection_ && connectionId_ == id; };
  connection_->subscribe({
      .chunk = guarded([this, current](std::span<const std::uint8_t> chunk) {
        if (current()) onBytes(chunk);
      }),
      .error = guarded([this, current](const std::string& error) {
        if (current()) onStreamFailure(explainSerialError(error, port_.value_or("")));
      }),
      .end = guarded([this, current] {
        if (current()) onStreamFailure("The receiver on " + port_.value_or("") + " stopped responding.");
      }),
  });
  // Success means that the port is open; no byte need have arrived yet.
  if (done) done();
}

void HvSerialGps::onBytes(std::span<const std::uint8_t> chunk) {
  silent_ = false;
  silence_ = clock_.after(kSilence, guarded([this] {
    if (!disposed_ && connection_ && !silent_) {
      silent_ = true;
      notify();
    }
  }));
  fixes_.clear();
  decoder_->addBytes(chunk, fixes_);
  if (!fixes_.empty()) {
    // If one chunk completes several fixes, the newest wins.
    lastFix_ = fixes_.back();
    fixAt_ = clock_.now();
    state_ = HvSerialState::fixed;
    // Fires just after the fix stops being live (it is live for exactly kStale, inclusive).
    stale_ = clock_.after(kStale + tk::Duration{1}, guarded([this] {
      if (!disposed_ && connection_ && !fix()) {
        state_ = HvSerialState::searching;
        notify();
      }
    }));
  }
  // Listeners hear of each chunk, with or without a fix, since the decoder's counters have moved.
  notify();
}

void HvSerialGps::onStreamFailure(std::string sentence) {
  error_ = std::move(sentence);
  state_ = HvSerialState::failed;
  notify();
  reopen();
}

void HvSerialGps::reopen() {
  // Emptying connection_ first makes late events of this connection fail the current() test and
  // lets the retry timer connect again.
  auto connection = std::move(connection_);
  if (connection) release(std::move(connection), nullptr);
  scheduleRetry();
}

void HvSerialGps::scheduleRetry() {
  if (disposed_ || !port_) return;
  retry_ = clock_.after(kRetry, guarded([this] {
    // A connection opened in the meantime is left alone.
    if (!disposed_ && !connection_) connect(nullptr);
  }));
}

void HvSerialGps::release(std::unique_ptr<HvSerialConnection> connection, std::function<void()> done) {
  connection->unsubscribe();
  // Taken before ownership moves into keep, which the close callback holds.
  HvSerialConnection* raw = connection.get();
  // The connection lives until its port is closed; `done` may outlive this service.
  std::shared_ptr<HvSerialConnection> keep(std::move(connection));
  raw->close([keep, done = std::move(done)](std::optional<std::string> error) {
    if (error) tk::log::debug("Serial port did not close cleanly: {}", *error);
    if (done) done();
  });
}

void HvSerialGps::close(std::function<void()> done) {
  retry_.cancel();
  stale_.cancel();
  silence_.cancel();
  silent_ = false;
  // The reset waits for the port to close, so the state turns to closed only then. With no
  // connection it runs at once, before close returns.
  auto finish = guarded([this, done = std::move(done)] {
    decoder_ = std::make_unique<HvNmeaDecoder>();
    lastFix_.reset();
    fixAt_.reset();
    state_ = HvSerialState::closed;
    error_.reset();
    notify();
    if (done) done();
  });
  auto connection = std::move(connection_);
  if (connection) {
    release(std::move(connection), std::move(finish));
  } else {
    finish();
  }
}

void HvSerialGps::detectBaud(std::string port, std::function<void(std::optional<int>)> done) {
  // The current rate goes first and is not repeated: at 19200 the order is 19200, 4800, 9600,
  // 38400 and so on.
  std::vector<int> candidates{baud_};
  for (int rate : kRates) {
    if (rate != baud_) candidates.push_back(rate);
  }
  detectStep(std::move(port), std::move(candidates), 0, std::move(done));
}

void HvSerialGps::detectStep(std::string port, std::vector<int> candidates, std::size_t index,
                             std::function<void(std::optional<int>)> done) {
  if (disposed_) {
    if (done) done(std::nullopt);
    return;
  }
  if (index == candidates.size()) {
    // close clears error_ and sets the state to closed, so the failure has to be written in its
    // completion or it would be lost. No retry is armed here.
    close(guarded([this, done = std::move(done)] {
      error_ = "No NMEA sentences at any of the usual baud rates. Check that this is the right device.";
      state_ = HvSerialState::failed;
      notify();
      if (done) done(std::nullopt);
    }));
    return;
  }
  const int rate = candidates[index];
  use(port, rate, guarded([this, port, candidates, index, rate, done = std::move(done)]() mutable {
    if (state_ == HvSerialState::failed) {
      // connect has armed a retry for the failed rate; the next use, or the final close, cancels
      // it.
      detectStep(std::move(port), std::move(candidates), index + 1, std::move(done));
      return;
    }
    // use keeps a connection that already fits, whose decoder may have counted sentences before;
    // only new ones prove the rate.
    const std::int64_t before = decoder_->stats().sentences;
    detectWait_ = clock_.after(kDetectListen, guarded([this, port = std::move(port), candidates = std::move(candidates),
                                                       index, rate, before, done = std::move(done)]() mutable {
      if (disposed_) {
        if (done) done(std::nullopt);
      } else if (decoder_->stats().sentences > before) {
        if (done) done(rate);
      } else {
        detectStep(std::move(port), std::move(candidates), index + 1, std::move(done));
      }
    }));
  }));
}

void HvSerialGps::dispose() {
  if (disposed_) return;
  // Set first so that nothing below notifies listeners. detectWait_ is not cancelled: if it fires
  // after dispose alone, it answers done with no rate.
  disposed_ = true;
  retry_.cancel();
  stale_.cancel();
  silence_.cancel();
  if (auto connection = std::move(connection_)) release(std::move(connection), nullptr);
}

}  // namespace hv
