#pragma once
// Tropical systems and winter products under /v1: bearer only, quiet by default (no system, winter
// categories "none"); the test interface switches on one made-up Atlantic storm or a winter case.
#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

class TropicalWinter {
 public:
  TropicalWinter(Origin& api, Origin& control, const AccountState& accounts, tk::Clock& clock);
  void setTropicalActive(bool on) { tropical_ = on; }
  void setWinterCase(bool on) { winter_ = on; }
  // A made-up central Pacific hurricane whose cone and tracks cross the 180th meridian.
  void setCentralPacific(bool on) { centralPacific_ = on; }

 private:
  const AccountState& accounts_;
  tk::Clock& clock_;
  bool tropical_ = false, winter_ = false, centralPacific_ = false;
};

}  // namespace hv::devserver
