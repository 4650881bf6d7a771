#pragma once
// The serial-port layer under the GPS receiver: lists ports with their USB details and opens one
// for reading. The real layer is libserialport; the receiver service only sees the interfaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv {

// One listed port. The texts come from the device (USB descriptors) and are shown as plain text.
struct HvSerialPortChoice {
  std::string name;         // system name, the device path
  std::string description;  // empty when the port has none
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  bool isUsb = false;

  // The text that names the port to the user.
  std::string label() const;
  // Offered as a likely receiver: every USB port.
  bool likelyGps() const { return isUsb; }
  bool operator==(const HvSerialPortChoice&) const = default;
};

// Drops an appended web address ("- www.maker.com") and tidies white space.
std::string serialLabelClean(std::string_view text);
// Whether the product text already names the maker (the manufacturer's first word, 3+ letters).
bool serialLabelSaysWho(std::string_view product, std::string_view manufacturer);

// An open port: its byte chunks, a stream error and the end of the stream are delivered on the
// main context of the thread that opened it, in the order they were read.
class HvSerialConnection {
 public:
  struct Handlers {
    std::function<void(std::span<const std::uint8_t>)> chunk;
    std::function<void(const std::string& error)> error;
    std::function<void()> end;
  };
  virtual ~HvSerialConnection() = default;
  // Events read before subscribing wait for it.
  virtual void subscribe(Handlers handlers) = 0;
  // No handler is called afterwards.
  virtual void unsubscribe() = 0;
  // Stops the reader, closes the port and frees it; `done` runs on the main context afterwards,
  // with the close error if there was one. The connection may be destroyed right after calling.
  virtual void close(std::function<void(std::optional<std::string> error)> done) = 0;
};

template <typename T>
struct HvSerialResult {
  std::optional<T> value;
  std::string error;  // carries the operating system's message for the failed call
  bool ok() const { return value.has_value(); }
};

class HvSerialPorts {
 public:
  virtual ~HvSerialPorts() = default;
  virtual HvSerialResult<std::vector<HvSerialPortChoice>> list() = 0;
  virtual HvSerialResult<std::unique_ptr<HvSerialConnection>> open(const std::string& name, int baud) = 0;
};

// The layer over libserialport. Opening is read-only, 8N1, RTS and DTR on, no flow control;
// a reader thread does blocking reads of up to 1024 bytes with a 100 ms time-out.
class HvLibSerialPorts final : public HvSerialPorts {
 public:
  HvSerialResult<std::vector<HvSerialPortChoice>> list() override;
  HvSerialResult<std::unique_ptr<HvSerialConnection>> open(const std::string& name, int baud) override;
};

}  // namespace hv
