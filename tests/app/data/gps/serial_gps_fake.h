#pragma once
// A scripted serial-port layer for tests of the receiver and what is built on it: the test drives
// the last opened connection's stream by hand (delivered at once, no thread).
#include <cstdio>

#include "app/data/gps/serial_gps_ports.h"

namespace hv::test {

struct FakeConnection : HvSerialConnection {
  Handlers handlers;
  bool subscribed = false, closed = false;
  void subscribe(Handlers h) override {
    handlers = std::move(h);
    subscribed = true;
  }
  void unsubscribe() override { handlers = {}; }
  void close(std::function<void(std::optional<std::string>)> done) override {
    closed = true;
    if (done) done(std::nullopt);
  }
};

// Opens succeed unless `openError` is set; the last opened connection is kept for the test to
// drive. Connections stay alive after release so the test can still poke them.
// What the service holds: forwards to a connection the test keeps.
struct FakeHandle : HvSerialConnection {
  std::shared_ptr<FakeConnection> c;
  explicit FakeHandle(std::shared_ptr<FakeConnection> c) : c(std::move(c)) {}
  void subscribe(Handlers h) override { c->subscribe(std::move(h)); }
  void unsubscribe() override { c->unsubscribe(); }
  void close(std::function<void(std::optional<std::string>)> done) override { c->close(std::move(done)); }
};

struct FakePorts : HvSerialPorts {
  std::vector<HvSerialPortChoice> listed;
  std::optional<std::string> listError;
  std::optional<std::string> openError;
  std::vector<std::pair<std::string, int>> opens;
  FakeConnection* last = nullptr;
  std::vector<std::shared_ptr<FakeConnection>> all;

  HvSerialResult<std::vector<HvSerialPortChoice>> list() override {
    if (listError) return {std::nullopt, *listError};
    return {listed, {}};
  }
  HvSerialResult<std::unique_ptr<HvSerialConnection>> open(const std::string& name, int baud) override {
    opens.emplace_back(name, baud);
    if (openError) return {std::nullopt, *openError};
    all.push_back(std::make_shared<FakeConnection>());
    last = all.back().get();
    return {std::unique_ptr<HvSerialConnection>(new FakeHandle(all.back())), {}};
  }
};

// A scripted layer for a receiver to own; `ports` is pointed at it for the test to drive.
inline std::unique_ptr<HvSerialPorts> scriptedPorts(FakePorts*& ports) {
  auto layer = std::make_unique<FakePorts>();
  ports = layer.get();
  return layer;
}

inline std::string sentence(const std::string& payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum ^= c;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return "$" + payload + "*" + hex + "\r\n";
}

// Feeds bytes to the last opened connection.
inline void feed(FakePorts* ports, const std::string& bytes) {
  if (ports->last && ports->last->handlers.chunk)
    ports->last->handlers.chunk(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace hv::test
