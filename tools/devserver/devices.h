#pragma once
// Anonymous devices of the backend API: `PUT /notifications/anonymous/devices/<id>` registers a
// device under the secret of its x-device-secret header (201 the first time, 200 after, 403 for
// another secret); the position reports under the same prefix go to the handler given.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"

namespace hv::devserver {

// A device id as the API takes it in a path: one segment of 1–64 letters, digits and dashes.
bool isDeviceId(std::string_view id);

struct AnonymousDevice {
  std::string secret, pushToken;
  nlohmann::json prefs;
  int registrations = 0;
};

class AnonymousDevices {
 public:
  AnonymousDevices(Origin& api, Origin& control, Handler positions);

  // The device as last registered, or none.
  const AnonymousDevice* device(const std::string& id) const;
  // The id taken under `secret`, as if another installation had registered it first.
  void claim(const std::string& id, const std::string& secret);

 private:
  void put(const Request& r, const std::string& id);

  std::map<std::string, AnonymousDevice> devices_;
};

}  // namespace hv::devserver
