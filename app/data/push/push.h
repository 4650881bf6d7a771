#pragma once
// Stand-in until the alerts-core work lands the push services; it keeps these operations. On the
// desktop push registers nothing, so each pass is empty.
#include "toolkit/runtime/task.h"

namespace hv {

class HvPush {
 public:
  tk::Task<void> sync() { co_return; }
  tk::Task<bool> beacon() { co_return false; }
};

}  // namespace hv
