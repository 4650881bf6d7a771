/*
 * Flattens or searches the block variants a parsed product yields, so that a test can check one
 * kind of block without knowing where it sits.
 */
#pragma once
// Small lookups over parsed blocks for the reader's tests.
#include <string>
#include <vector>

#include "app/models/warning_text/blocks.h"

namespace hv::test {

template <class T>
std::vector<T> all(const std::vector<CapBlock>& blocks) {
  std::vector<T> out;
  for (const auto& b : blocks)
    if (auto* t = std::get_if<T>(&b)) out.push_back(*t);
  return out;
}

// Points into blocks, so the vector must outlive the result: keep it in a named variable. The
// first matching label wins.
inline const CapField* field(const std::vector<CapBlock>& blocks, const std::string& label) {
  for (const auto& b : blocks)
    if (auto* f = std::get_if<CapField>(&b); f && f->label == label) return f;
  return nullptr;
}

inline std::vector<CapTag> tags(const std::vector<CapBlock>& blocks) {
  std::vector<CapTag> out;
  for (const auto& t : all<CapTags>(blocks)) out.insert(out.end(), t.tags.begin(), t.tags.end());
  return out;
}

inline std::string allText(const std::vector<CapBlock>& blocks) {
  std::string out;
  for (const auto& b : blocks) out += toJson(b).dump() + "\n";
  return out;
}

}  // namespace hv::test
