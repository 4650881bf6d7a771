#pragma once
// Enumerations that are stored by the value's name. A type opts in by specialising EnumNames with
// its type name and the value names in declaration order.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

template <class E>
struct EnumNames;  // { static constexpr std::string_view type; static constexpr std::array names; }

template <class E>
constexpr std::string_view enumName(E value) {
  const auto& names = EnumNames<E>::names;
  const auto i = static_cast<std::size_t>(value);
  return i < names.size() ? names[i] : std::string_view{};
}

// The value whose name equals the text exactly (case-sensitive), or none.
template <class E>
constexpr std::optional<E> enumByName(std::string_view text) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// "HvLocationMode.basic"
template <class E>
std::string enumText(E value) {
  std::string out(EnumNames<E>::type);
  out += '.';
  out += enumName(value);
  return out;
}

template <class E>
constexpr std::size_t enumCount() {
  return EnumNames<E>::names.size();
}

}  // namespace hv
