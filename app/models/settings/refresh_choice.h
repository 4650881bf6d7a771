/*
 * Ties each palette and contrast choice to a stored name and to the texts that describe it. The
 * enumerator's numeric value is the index into these tables, so a new or moved enumerator needs
 * the same change in each of them.
 */
#pragma once
// The user's choice of the refreshed look: palette name and contrast step, stored by name.
#include <array>
#include <string_view>

#include "app/models/named_enum.h"

namespace hv {

enum class RefreshPaletteName { halvane, harbor, dusk, sandstone, graphite };
enum class RefreshContrast { standard, medium, high };

template <>
struct EnumNames<RefreshPaletteName> {
  static constexpr std::string_view type = "RefreshPaletteName";
  static constexpr std::array<std::string_view, 5> names{"halvane", "harbor", "dusk", "sandstone",
                                                         "graphite"};
};

template <>
struct EnumNames<RefreshContrast> {
  static constexpr std::string_view type = "RefreshContrast";
  static constexpr std::array<std::string_view, 3> names{"standard", "medium", "high"};
};

// The array is local, but its views point at string literals, which live for the whole program, so
// the returned view stays valid. The index is not checked: n must be one of the declared
// enumerators.
constexpr std::string_view label(RefreshPaletteName n) {
  constexpr std::array<std::string_view, 5> labels{"Halvane", "Harbor", "Dusk", "Sandstone", "Graphite"};
  return labels[static_cast<std::size_t>(n)];
}

constexpr std::string_view description(RefreshPaletteName n) {
  constexpr std::array<std::string_view, 5> texts{"Navy and cyan, like the website", "Cool blue",
                                                  "Soft violet", "Warm clay", "Neutral ink"};
  return texts[static_cast<std::size_t>(n)];
}

constexpr std::string_view label(RefreshContrast c) {
  constexpr std::array<std::string_view, 3> labels{"Standard", "Medium", "High"};
  return labels[static_cast<std::size_t>(c)];
}

}  // namespace hv
