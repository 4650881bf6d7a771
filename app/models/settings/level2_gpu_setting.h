#pragma once
// The user's Level II GPU choice, stored by name.
#include <array>
#include <string_view>

#include "app/models/named_enum.h"

namespace hv {

enum class Level2GpuSetting { automatic, forcedOn, forcedOff };

template <>
struct EnumNames<Level2GpuSetting> {
  static constexpr std::string_view type = "Level2GpuSetting";
  static constexpr std::array<std::string_view, 3> names{"automatic", "forcedOn", "forcedOff"};
};

// Unknown or absent names fall back to automatic.
inline Level2GpuSetting level2GpuSettingByName(std::string_view name) {
  return enumByName<Level2GpuSetting>(name).value_or(Level2GpuSetting::automatic);
}

}  // namespace hv
