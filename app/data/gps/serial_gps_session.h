#pragma once
// One open libserialport port, read on the main context that opened it: a watch on the port's
// descriptor wakes it, and it reads what is there without blocking. Closing (which may wait for
// the line to drain) happens on the thread pool, so the main context never waits on the device.
#include <glib.h>
#include <libserialport.h>

#include "app/data/gps/serial_gps_ports.h"

namespace hv {

class LibSerialSession final : public HvSerialConnection {
 public:
  // Takes an open, configured port and starts reading it.
  explicit LibSerialSession(sp_port* port, GMainContext* context = nullptr);
  ~LibSerialSession() override;

  void subscribe(Handlers handlers) override;
  void unsubscribe() override;
  void close(std::function<void(std::optional<std::string>)> done) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  bool closing_ = false;
};

// The operating system's (or the library's) message for a failed libserialport call.
std::string serialErrorText(int code);

}  // namespace hv
