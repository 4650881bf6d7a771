/*
 * Small text helpers: the case functions return a changed copy, while the trim returns a narrower
 * view.
 */
#pragma once
// ASCII case and whitespace helpers for codes, keys and event names (locale-independent).
#include <cctype>
#include <string>
#include <string_view>

namespace hv {

inline std::string asciiUpper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline std::string_view asciiTrim(std::string_view s) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  // Still points into the caller's characters, so it must not outlive them; all-blank input gives
  // an empty view.
  return s;
}

}  // namespace hv
