#pragma once
// A GPS receiver on a pseudo-terminal for tests: the test side of the pty plays a receiver that
// talks at one baud rate. While the port is set to that rate it sends the log's bytes at the
// line's pace; at any other rate it sends what a UART makes of them at the wrong speed (bytes
// that never form a sentence).
//
// libserialport 0.1.1 cannot open a pty by itself: it looks every port up under /sys/class/tty
// (ptys have no entry there) and reads the modem lines (TIOCMGET, which a pty lacks). The test
// program therefore supplies exactly those two things for /dev/pts devices (serial_gps_pty.cc);
// the open, the configuration, the blocking reads and the reader thread are the real ones.
#include <atomic>
#include <string>
#include <thread>

namespace hv::test {

// A log of tests/data/nmea as the receiver sends it: its sentence lines, comments left out.
std::string receiverBytes(const char* log);

class PtyReceiver {
 public:
  PtyReceiver(std::string bytes, int baud);
  ~PtyReceiver();

  const std::string& name() const { return name_; }  // /dev/pts/N
  // Stops sending (a silent receiver) or resumes.
  void pause(bool on) { paused_ = on; }
  // Closes both ends: the receiver is unplugged.
  void unplug();

 private:
  void run();

  std::string bytes_;
  int speed_;  // termios speed constant
  int master_ = -1, slave_ = -1;
  std::string name_;
  std::atomic<bool> running_{true}, paused_{false};
  std::thread thread_;
};

}  // namespace hv::test
