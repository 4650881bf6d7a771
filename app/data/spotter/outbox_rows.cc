/*
 * Works out new text for the outbox's stored values from whatever is stored at the moment an
 * update runs. mergeList, mergeObject and appendTexts write nothing themselves: each returns a
 * function that takes the current value and gives the one to keep. Changes are laid over the rows
 * found at that moment, so what the caller did not touch is carried along. In lists, rowKey()
 * tells rows apart and readableRow() decides which unfamiliar ones stay.
 */
#include <algorithm>

#include "app/data/spotter/spotter_queue_internals.h"

namespace hv {

using namespace outbox_detail;

namespace outbox_detail {

// Nothing stored and a value that is not text both give none, so the merges below start from an
// empty list or object in either case.
std::optional<std::string> textOf(const std::optional<tk::PrefValue>& v) {
  if (!v) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

// A refusal's key sits inside its draft, a photo row's under "key", and otherwise it is
// "submission_key" on the row itself. An empty result means the row cannot be matched, and
// mergeList() leaves it out.
std::string rowKey(const J& row, const char* kind) {
  const J* holder = &row;
  if (std::string_view(kind) == "refused") {
    if (!row.is_object() || !row.contains("draft")) return {};
    holder = &row["draft"];
  }
  const char* field = std::string_view(kind) == "photos" ? "key" : "submission_key";
  if (!holder->is_object() || !holder->contains(field) || !(*holder)[field].is_string()) return {};
  return (*holder)[field].get<std::string>();
}

bool readableRow(const J& row, const char* kind) {
  if (std::string_view(kind) == "outbox") return HvSpotterDraft::fromStored(row).has_value();
  if (std::string_view(kind) == "refused") return HvOutboxRefusal::fromStored(row).has_value();
  return !rowKey(row, kind).empty();
}

// A change pairs a key with its new row, or with none to remove it. Keys in `known` are kept
// without the cost of reading the whole row again. `kind` is held as a bare pointer and must
// outlive the returned function.
tk::PreferenceStore::Update mergeList(std::vector<std::pair<std::string, std::optional<J>>> changes,
                                      const char* kind, std::set<std::string> known,
                                      std::shared_ptr<HvSpotterQueue::ListRows> rows) {
  return [changes = std::move(changes), kind, known = std::move(known), rows = std::move(rows)](
             std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
    auto change = [&changes](const std::string& key) {
      // Searched from the end so that the last change to a key wins: a new row followed by none
      // removes the key.
      for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->first == key) return &*it;
      }
      return static_cast<const std::pair<std::string, std::optional<J>>*>(nullptr);
    };
    // The stored rows, key and text (a row a change replaces needs no text).
    std::vector<std::pair<std::string, std::string>> list;
    const auto text = textOf(now);
    bool remembered = false;
    if (rows && text) {
      std::lock_guard lock(rows->mutex);
      // When the stored text is exactly what the last merge produced, its rows are reused and
      // nothing is parsed.
      if (rows->text == *text) {
        list = rows->rows;
        remembered = true;
      }
    }
    if (text && !remembered) {
      J doc = J::parse(*text, nullptr, false);
      if (doc.is_array()) {
        for (const auto& row : doc) {
          std::string key = rowKey(row, kind);
          if (key.empty()) continue;
          if (change(key)) {
            list.emplace_back(std::move(key), std::string());
          } else if (known.count(key) || readableRow(row, kind)) {
            list.emplace_back(std::move(key), row.dump());
          }
        }
      }
    }
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> done;
    for (auto& [key, rowText] : list) {
      const auto* c = change(key);
      if (!c) {
        out.emplace_back(std::move(key), std::move(rowText));
        continue;
      }
      // A changed key that is stored twice keeps its first place only.
      if (!done.insert(key).second) continue;
      if (c->second) out.emplace_back(key, c->second->dump());
    }
    for (const auto& [key, row] : changes) {
      // New keys go to the end. A removal that matched nothing stored adds nothing.
      if (done.count(key) || !change(key)->second) continue;
      done.insert(key);
      out.emplace_back(key, change(key)->second->dump());
    }
    if (out.empty()) return std::nullopt;
    // What J::dump() writes for an array of these rows.
    std::size_t size = 1 + out.size();
    // Two brackets and n - 1 commas make n + 1, so three rows need 4 characters beyond their own
    // text.
    for (const auto& [key, rowText] : out) size += rowText.size();
    std::string merged;
    merged.reserve(size);
    merged.push_back('[');
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i > 0) merged.push_back(',');
      merged += out[i].second;
    }
    merged.push_back(']');
    if (rows) {
      std::lock_guard lock(rows->mutex);
      rows->text = merged;
      rows->rows = std::move(out);
    }
    return tk::PrefValue(std::move(merged));
  };
}

// Changes are applied in order, so a later one to the same key wins. Text that is not a JSON
// object counts as empty.
tk::PreferenceStore::Update mergeObject(std::vector<std::pair<std::string, std::optional<J>>> changes) {
  return [changes = std::move(changes)](std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
    J doc = J::object();
    if (auto text = textOf(now)) {
      J parsed = J::parse(*text, nullptr, false);
      if (parsed.is_object()) doc = std::move(parsed);
    }
    for (const auto& [key, row] : changes) {
      if (row) {
        doc[key] = *row;
      } else {
        doc.erase(key);
      }
    }
    if (doc.empty()) return std::nullopt;
    return tk::PrefValue(doc.dump());
  };
}

// Adds only texts the list does not hold yet and keeps the order of the others.
tk::PreferenceStore::Update appendTexts(std::vector<std::string> texts) {
  return [texts = std::move(texts)](std::optional<tk::PrefValue> now) -> std::optional<tk::PrefValue> {
    J list = J::array();
    if (auto text = textOf(now)) {
      J parsed = J::parse(*text, nullptr, false);
      if (parsed.is_array()) list = std::move(parsed);
    }
    for (const auto& t : texts) {
      if (std::find(list.begin(), list.end(), J(t)) == list.end()) list.push_back(t);
    }
    return tk::PrefValue(list.dump());
  };
}

std::optional<tk::TimePoint> storedTime(const J& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string()) return std::nullopt;
  return parseSpotterTime(obj[key].get<std::string>());
}

}  // namespace outbox_detail

}  // namespace hv
