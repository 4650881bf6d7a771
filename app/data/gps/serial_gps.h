#pragma once
// The serial GPS receiver service: keeps the port list, opens the chosen port at the chosen baud
// rate, feeds the bytes to an NMEA decoder, tracks the connection, explains failures in plain
// sentences, reconnects every 5 s after a failure, notices silence (12 s without a byte) and stale
// fixes (30 s), and finds a receiver's baud rate by trying the usual rates.
//
// Everything runs on the UI thread. Operations that wait (use, close, detectBaud) take a
// completion callback; it runs on the UI thread, possibly before the call returns.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/gps/nmea_decoder.h"
#include "app/data/gps/serial_gps_lifeline.h"
#include "app/data/gps/serial_gps_ports.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class HvSerialState { closed, opening, searching, fixed, failed };
const char* toString(HvSerialState state);

// The sentence shown for a failure to open or read `port`, chosen from the error's text.
std::string explainSerialError(std::string_view error, std::string_view port);

class HvSerialGps {
 public:
  static constexpr tk::Duration kRetry{5000};
  static constexpr tk::Duration kSilence{12000};
  static constexpr tk::Duration kStale{30000};  // a fix is live while at most this old
  static constexpr tk::Duration kDetectListen{2500};
  static constexpr int kRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

  explicit HvSerialGps(std::unique_ptr<HvSerialPorts> layer, tk::Clock& clock = tk::Clock::system());
  ~HvSerialGps();
  HvSerialGps(const HvSerialGps&) = delete;
  HvSerialGps& operator=(const HvSerialGps&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  // Makes `port` the chosen port at `baud` (else the current rate) and connects; `done` runs
  // once the attempt has succeeded or failed.
  void use(std::string port, std::optional<int> baud = std::nullopt, std::function<void()> done = {});
  // Closes any open port and forgets the fix; keeps the chosen port and rate.
  void close(std::function<void()> done = {});
  // Lists the ports again; notifies only when the list changed.
  void scan();
  // Tries the current rate, then the others ascending, 2.5 s each; leaves the port open at the
  // rate that delivered a valid sentence. `done` gets that rate, or none.
  void detectBaud(std::string port, std::function<void(std::optional<int>)> done);
  void dispose();

  std::optional<HvNmeaFix> fix() const;
  const HvNmeaStats& stats() const { return decoder_->stats(); }
  const std::vector<HvSerialPortChoice>& ports() const { return ports_; }
  const std::optional<std::string>& port() const { return port_; }
  int baud() const { return baud_; }
  HvSerialState state() const { return state_; }
  const std::optional<std::string>& error() const { return error_; }
  bool silent() const { return silent_; }
  // When the last fix arrived; none once the port is closed.
  const std::optional<tk::TimePoint>& lastFixAt() const { return fixAt_; }
  bool disposed() const { return disposed_; }

 private:
  void connect(std::function<void()> done);
  void onBytes(std::span<const std::uint8_t> chunk);
  void onStreamFailure(std::string sentence);
  void reopen();
  void scheduleRetry();
  void release(std::unique_ptr<HvSerialConnection> connection, std::function<void()> done);
  void detectStep(std::string port, std::vector<int> candidates, std::size_t index,
                  std::function<void(std::optional<int>)> done);
  void notify();
  template <typename F>
  auto guarded(F fn) {
    return lifeline_.wrap(std::move(fn));
  }

  std::unique_ptr<HvSerialPorts> layer_;
  tk::Clock& clock_;
  tk::Notifier notifier_;
  HvLifeline lifeline_;

  std::vector<HvSerialPortChoice> ports_;
  std::optional<std::string> port_;
  int baud_ = 9600;
  HvSerialState state_ = HvSerialState::closed;
  std::optional<std::string> error_;
  std::unique_ptr<HvNmeaDecoder> decoder_ = std::make_unique<HvNmeaDecoder>();
  std::vector<HvNmeaFix> fixes_;  // scratch, reused across chunks
  std::optional<HvNmeaFix> lastFix_;
  std::optional<tk::TimePoint> fixAt_;
  std::unique_ptr<HvSerialConnection> connection_;
  std::uint64_t connectionId_ = 0;  // which connection the stream handlers belong to
  tk::Timer retry_, stale_, silence_, detectWait_;
  bool silent_ = false;
  bool disposed_ = false;
};

}  // namespace hv
