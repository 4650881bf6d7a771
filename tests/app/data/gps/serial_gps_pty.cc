/*
 * Plays a recorded receiver log into a pseudo-terminal, so that the real serial code can open a
 * port without hardware. A thread writes the bytes to the master side at the pace of a 4800 baud
 * line, garbling them while the slave side is set to another rate. The functions with C linkage at
 * the end stand in for the C library's own: they answer modem line and sysfs queries for pty
 * devices and hand other calls on to the system.
 */
#include "tests/app/data/gps/serial_gps_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hv::test {

// getline removes the line feed, so it is put back. A carriage return in the log stays in place.
std::string receiverBytes(const char* log) {
  std::ifstream in(std::string(HV_TEST_DATA_DIR) + "/nmea/" + log, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string out, line;
  while (std::getline(s, line)) {
    if (!line.empty() && line[0] != '#') out += line + "\n";
  }
  return out;
}

namespace {

speed_t speedOf(int baud) {
  switch (baud) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
  }
  throw std::invalid_argument("baud");
}

}  // namespace

// `bytes` must not be empty, since run() takes remainders by its size. The slave side is kept open
// here so that run() can read the settings made by whoever opens the port by name. The master is
// non-blocking, so a full buffer cannot hold up the thread and with it the join in unplug().
PtyReceiver::PtyReceiver(std::string bytes, int baud) : bytes_(std::move(bytes)), speed_(static_cast<int>(speedOf(baud))) {
  char name[128];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  name_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

PtyReceiver::~PtyReceiver() { unplug(); }

void PtyReceiver::unplug() {
  running_ = false;
  // Joined before the descriptors are closed, so run() never touches a closed one. A second call,
  // as from the destructor, finds nothing left to do.
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

void PtyReceiver::run() {
  // 4800 baud with 8N1 is 480 bytes a second: 24 bytes every 50 ms.
  std::size_t at = 0;
  char piece[24];
  while (running_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (paused_) continue;
    termios t{};
    // Nothing talks before the port is opened and set up (raw mode, a rate).
    if (tcgetattr(slave_, &t) != 0 || (t.c_lflag & ICANON)) continue;
    // A pty carries bytes unchanged at any rate, so a mismatch has to be acted out. Setting bit 7
    // keeps garbled bytes out of ASCII: '$' (0x24) becomes 0x81.
    const bool sameRate = cfgetispeed(&t) == static_cast<speed_t>(speed_);
    for (char& c : piece) {
      const auto b = static_cast<unsigned char>(bytes_[at]);
      at = (at + 1) % bytes_.size();
      // At the wrong rate the bits land in the wrong places: never a '$' or a line feed.
      c = sameRate ? static_cast<char>(b) : static_cast<char>(((b * 7u) + 0x85u) | 0x80u);
    }
    // EAGAIN means that nobody is reading and the buffer is full. The piece is lost and the log
    // moves on, as on a real line.
    if (::write(master_, piece, sizeof piece) < 0 && errno != EAGAIN) break;
  }
}

}  // namespace hv::test

// --- What a pty lacks for libserialport, supplied for /dev/pts devices only -------------------

namespace {

bool isPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned major = ::major(st.st_rdev);
  return major >= 136 && major <= 143;  // UNIX98 pty slaves
}

// "/sys/class/tty/pts/N" → "/dev/pts/N", else null.
bool ptySysfsEntry(const char* path, char* device, std::size_t size) {
  // The length without the terminator makes this a prefix test and leaves "3" of
  // "/sys/class/tty/pts/3", giving "/dev/pts/3".
  static const char prefix[] = "/sys/class/tty/pts/";
  if (path == nullptr || std::strncmp(path, prefix, sizeof prefix - 1) != 0) return false;
  std::snprintf(device, size, "/dev/pts/%s", path + sizeof prefix - 1);
  return true;
}

// One set of lines shared by every pty in the process, starting with the inputs raised as if a
// device were attached.
int modemLines = TIOCM_DSR | TIOCM_CTS | TIOCM_CD;

}  // namespace

extern "C" {

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) && isPtySlave(fd)) {
    int* bits = static_cast<int*>(arg);
    if (request == TIOCMGET) *bits = modemLines;
    if (request == TIOCMSET) modemLines = *bits;
    if (request == TIOCMBIS) modemLines |= *bits;
    if (request == TIOCMBIC) modemLines &= ~*bits;
    return 0;
  }
  // Goes straight to the kernel, because calling ioctl here would call this function again.
  return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

// The sysfs entry of a pty: a link, present while the pty exists.
int __lxstat(int, const char* path, struct stat* buf) noexcept {
  char device[64];
  if (ptySysfsEntry(path, device, sizeof device)) {
    struct stat st {};
    if (stat(device, &st) != 0) return -1;  // errno from the missing device
    std::memset(buf, 0, sizeof *buf);
    buf->st_mode = S_IFLNK | 0777;
    return 0;
  }
  return lstat(path, buf);
}

ssize_t readlink(const char* path, char* out, size_t size) noexcept {
  char device[64];
  if (ptySysfsEntry(path, device, sizeof device)) {
    struct stat st {};
    if (stat(device, &st) != 0) return -1;
    static const char target[] = "../../devices/virtual/tty/ptmx";
    // As with the real readlink, the result is cut to the buffer and has no terminator.
    const std::size_t n = std::min(size, sizeof target - 1);
    std::memcpy(out, target, n);
    return static_cast<ssize_t>(n);
  }
  return syscall(SYS_readlinkat, AT_FDCWD, path, out, size);
}

}  // extern "C"
