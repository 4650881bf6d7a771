/*
 * Judges how complete a site's current volume is and carries that verdict as text or as a JSON
 * array. VolumeTracker collects chunk numbers per volume and remembers which one ended it;
 * assessVolume() combines them with the store's cut table and the fill of its sweeps. It sorts the
 * cuts into lists first and derives the completeness from those lists afterwards. The encoder and
 * decoder share one fixed slot order, so they have to change together.
 */
#include "app/data/level2/volume_status.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "app/data/level2/sweep_store.h"

namespace hv {

namespace {

// A sweep filled below this share of its slots counts as thin: 0.94 is thin, 0.95 is not.
constexpr double kHeldFraction = 0.95;
// Chunk numbers are three digits in the feed; a larger claimed sequence is not expanded
// into a list of millions of missing chunks.
constexpr int kMaxSequence = 9999;

std::string cutList(const std::vector<int>& cuts) {
  if (cuts.empty()) return "nothing";
  std::string s = "cuts ";
  for (std::size_t i = 0; i < cuts.size(); ++i) s += (i ? ", " : "") + std::to_string(cuts[i]);
  return s;
}

// Duplicates would be kept, but assessVolume() puts a cut in at most one of the lists joined here:
// partial takes confirmed cuts, skipped and awaited take the others.
std::vector<int> merged(std::vector<int> a, const std::vector<int>& b, const std::vector<int>& c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  std::sort(a.begin(), a.end());
  return a;
}

}  // namespace

const char* completenessName(VolumeCompleteness c) {
  switch (c) {
    case VolumeCompleteness::allCutsFlown: return "allCutsFlown";
    case VolumeCompleteness::endedEarly: return "endedEarly";
    case VolumeCompleteness::filling: return "filling";
    case VolumeCompleteness::gapped: return "gapped";
    case VolumeCompleteness::unknownPattern: return "unknownPattern";
  }
  return "unknown";
}

// A gapped volume leaves its awaited cuts out, so describe() names only skipped and thin cuts as
// missing. The remaining states wait on nothing.
std::vector<int> VolumeStatus::waitingOn() const {
  switch (completeness) {
    case VolumeCompleteness::filling: return merged(skipped, partial, awaited);
    case VolumeCompleteness::gapped: return merged(skipped, partial);
    default: return {};
  }
}

std::string VolumeStatus::describe() const {
  const std::string c = std::to_string(confirmed.size()), n = std::to_string(patternCuts);
  switch (completeness) {
    case VolumeCompleteness::allCutsFlown: return "whole volume, all " + n + " cuts flown";
    case VolumeCompleteness::endedEarly:
      return "whole volume, ended early after " + c + " of " + n + " cuts (nothing aloft)";
    case VolumeCompleteness::filling: return "filling, " + c + " of " + n + " cuts, waiting on " + cutList(waitingOn());
    case VolumeCompleteness::gapped: {
      std::string s = "incomplete, missing " + cutList(waitingOn());
      if (!missingChunks.empty()) s += ", " + std::to_string(missingChunks.size()) + " chunks lost";
      return s;
    }
    case VolumeCompleteness::unknownPattern: return "pattern unknown, " + c + " cuts seen, no start chunk";
  }
  return {};
}

std::string VolumeStatus::toString() const {
  return "VolumeStatus(" + site + " v" + volumeId.value_or("?") + ", " + completenessName(completeness) + ", " +
         describe() + ")";
}

namespace {

// Instants count milliseconds and are written as microseconds: 1500 becomes 1500000. optInstant()
// divides by 1000 again and drops any finer part, so 1500999 also reads back as 1500.
nlohmann::json microsOf(const std::optional<UtcInstant>& t) {
  if (!t) return nullptr;
  return std::int64_t(t->time_since_epoch().count()) * 1000;
}

[[noreturn]] void badSlot(int slot, const char* want) {
  throw std::invalid_argument("volume status slot " + std::to_string(slot) + " is not " + want);
}

std::optional<std::int64_t> optInt(const nlohmann::json& v, int slot) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number_integer()) badSlot(slot, "an integer or none");
  return v.get<std::int64_t>();
}

std::int64_t needInt(const nlohmann::json& v, int slot) {
  if (!v.is_number_integer()) badSlot(slot, "an integer");
  return v.get<std::int64_t>();
}

std::optional<UtcInstant> optInstant(const nlohmann::json& v, int slot) {
  auto micros = optInt(v, slot);
  if (!micros) return std::nullopt;
  return UtcInstant(std::chrono::milliseconds(*micros / 1000));
}

std::vector<int> intList(const nlohmann::json& v, int slot) {
  if (!v.is_array()) badSlot(slot, "a list of integers");
  std::vector<int> out;
  for (const auto& e : v) {
    if (!e.is_number_integer()) badSlot(slot, "a list of integers");
    out.push_back(e.get<int>());
  }
  return out;
}

}  // namespace

// Position is the only label a value has. Completeness travels as its enum index, so reordering
// the enumerators would change the meaning of encoded statuses.
nlohmann::json encodeVolumeStatus(const VolumeStatus& s) {
  auto opt = [](const auto& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  return nlohmann::json::array({s.site, opt(s.volumeId), microsOf(s.volumeTime), int(s.completeness),
                                microsOf(s.assessedAt), opt(s.pattern), s.patternCuts, s.confirmed, s.skipped,
                                s.awaited, s.unwanted, s.partial, s.supplemental, s.missingChunks, s.ended,
                                opt(s.oldestCut), microsOf(s.oldestAt), microsOf(s.newestAt)});
}

VolumeStatus decodeVolumeStatus(const nlohmann::json& v) {
  if (!v.is_array() || v.size() != 18) {
    throw std::invalid_argument("a volume status is 18 slots, got " +
                                (v.is_array() ? std::to_string(v.size()) : std::string(v.type_name())));
  }
  VolumeStatus s;
  if (!v[0].is_string()) badSlot(0, "a text");
  s.site = v[0].get<std::string>();
  if (!v[1].is_null() && !v[1].is_string()) badSlot(1, "a text or none");
  if (v[1].is_string()) s.volumeId = v[1].get<std::string>();
  s.volumeTime = optInstant(v[2], 2);
  const auto completeness = needInt(v[3], 3);
  // Checked before the cast, because an index outside 0 to 4 names no completeness state.
  if (completeness < 0 || completeness > 4) badSlot(3, "a completeness index");
  s.completeness = VolumeCompleteness(completeness);
  // optInstant() accepts null and returns nothing for it, so null is refused here before the
  // result is dereferenced.
  if (v[4].is_null()) badSlot(4, "an instant");
  s.assessedAt = *optInstant(v[4], 4);
  if (auto p = optInt(v[5], 5)) s.pattern = int(*p);
  s.patternCuts = int(needInt(v[6], 6));
  s.confirmed = intList(v[7], 7);
  s.skipped = intList(v[8], 8);
  s.awaited = intList(v[9], 9);
  s.unwanted = intList(v[10], 10);
  s.partial = intList(v[11], 11);
  s.supplemental = intList(v[12], 12);
  s.missingChunks = intList(v[13], 13);
  if (!v[14].is_boolean()) badSlot(14, "a boolean");
  s.ended = v[14].get<bool>();
  if (auto c = optInt(v[15], 15)) s.oldestCut = int(*c);
  s.oldestAt = optInstant(v[16], 16);
  s.newestAt = optInstant(v[17], 17);
  return s;
}

// Brings different spellings of one volume number to the same text: " 007 " gives "7", "+5" gives
// "5", "-012" gives "-12" and "-0" gives "0". Text that is not a whole number, such as "A07" or a
// lone "+", is only trimmed. The digits stay text throughout, so a long number cannot overflow.
std::string normaliseVolumeId(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  std::string s = text.substr(first, last - first + 1);
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size() || !std::all_of(s.begin() + i, s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return s;
  }
  const auto nonZero = s.find_first_not_of('0', i);
  if (nonZero == std::string::npos) return "0";
  return (negative ? "-" : "") + s.substr(nonZero);
}

void VolumeTracker::note(bool ended, int sequence, const std::optional<std::string>& volumeId) {
  if (volumeId) {
    std::string id = normaliseVolumeId(*volumeId);
    // An unset id differs from every text, so the first known id also resets the tracker and drops
    // sequences noted before it. A call without an id adds to the volume at hand.
    if (id != volumeId_) {
      reset();
      volumeId_ = std::move(id);
    }
  }
  sequences_.insert(sequence);
  // The first end chunk wins; a later one does not move the end.
  if (ended && !endSequence_) endSequence_ = sequence;
}

VolumeStatus VolumeTracker::assess(const SweepStore& store, UtcInstant now) const {
  return assessVolume(store, endSequence_.has_value(), endSequence_, sequences_, now);
}

void VolumeTracker::reset() {
  volumeId_.reset();
  endSequence_.reset();
  sequences_.clear();
}

// Fills the lists from the cut table and the sweeps, then picks one completeness state. It changes
// neither the store nor the tracker, so it can be repeated at any time.
VolumeStatus assessVolume(const SweepStore& store, bool ended, std::optional<int> endSequence,
                          const std::set<int>& sequences, UtcInstant now) {
  VolumeStatus st;
  st.site = store.site();
  st.volumeId = store.volumeId();
  st.volumeTime = store.volumeTime();
  st.assessedAt = now;
  st.ended = ended;
  if (store.pattern()) {
    st.pattern = store.pattern()->number;
    st.patternCuts = int(store.pattern()->cuts.size());
  }
  const auto table = store.availableCuts();
  const std::set<std::string> wantedMoments = store.moments();

  std::map<int, double> held;  // smallest filled fraction over each cut's sweeps
  for (const auto& [key, sweep] : store.sweeps()) {
    const double f = double(sweep->filled()) / RadarSweep::kSlots;
    // The weakest sweep speaks for its cut: moments filled to 0.99 and 0.60 give 0.60.
    auto [it, fresh] = held.emplace(key.cut, f);
    if (!fresh) it->second = std::min(it->second, f);
  }

  std::optional<double> topAngle;
  for (const auto& c : table) {
    if (c.state != CutState::confirmed) continue;
    st.confirmed.push_back(c.cut);
    if (!topAngle || c.shownAngle() > *topAngle) topAngle = c.shownAngle();
  }
  std::sort(st.confirmed.begin(), st.confirmed.end());
  // Sorted just above, so the last entry is the highest confirmed cut number; 0 stands for none.
  const int highest = st.confirmed.empty() ? 0 : st.confirmed.back();

  for (const auto& c : table) {
    if (c.supplementalOf) st.supplemental.push_back(c.cut);
    if (c.state == CutState::confirmed) {
      auto h = held.find(c.cut);
      // A thin cut is a gap only once nothing more is expected for it, that is, when the volume
      // has ended or a higher cut has begun. A confirmed cut without a held sweep, such as an
      // unwanted one, is not judged.
      if ((ended || c.cut < highest) && h != held.end() && h->second < kHeldFraction) st.partial.push_back(c.cut);
      continue;
    }
    // With no wanted moments, or no expected moments known for the cut, it counts as relevant
    // rather than unwanted.
    bool relevant = wantedMoments.empty() || c.expectedMoments.empty();
    for (const auto& m : c.expectedMoments) relevant = relevant || wantedMoments.count(m);
    if (!relevant) {
      st.unwanted.push_back(c.cut);
    } else if (c.cut < highest || (c.elevation && topAngle && *c.elevation <= *topAngle - 0.1)) {
      st.skipped.push_back(c.cut);
    } else {
      st.awaited.push_back(c.cut);
    }
  }

  if (!sequences.empty()) {
    // Chunk numbers start at 1. With 1, 2 and 4 noted, chunk 3 is missing; if chunk 5 is known to
    // end the volume, 5 is missing as well until it is noted. Without an end, the highest number
    // noted is the limit.
    const int last = std::min(endSequence ? *endSequence : *sequences.rbegin(), kMaxSequence);
    for (int k = 1; k <= last; ++k) {
      if (!sequences.count(k)) st.missingChunks.push_back(k);
    }
  }

  for (const auto& [key, sweep] : store.sweeps()) {
    if (auto o = sweep->oldest(); o && (!st.oldestAt || *o < *st.oldestAt)) {
      st.oldestAt = o;
      st.oldestCut = key.cut;
    }
    if (auto n = sweep->newest(); n && (!st.newestAt || *n > *st.newestAt)) st.newestAt = n;
  }

  // The table runs by angle, so these lists need sorting into cut order. The confirmed and missing
  // chunk lists are already ascending.
  for (auto* list : {&st.skipped, &st.awaited, &st.unwanted, &st.partial, &st.supplemental}) {
    std::sort(list->begin(), list->end());
  }

  // Pattern cuts beyond the cut that ended the volume are left out of the table; a volume that
  // ended without them was cut short, not flown whole.
  bool neverReached = false;
  if (store.pattern()) {
    for (const auto& c : store.pattern()->cuts) {
      neverReached = neverReached || std::none_of(table.begin(), table.end(),
                                                  [&](const RadarCut& r) { return r.cut == c.cut; });
    }
  }

  // The highest cut of a running volume that is still thin is still arriving: the volume is not
  // whole yet even when no later cut is awaited.
  const auto top = held.find(highest);
  const bool thinTop = highest > 0 && top != held.end() && top->second < kHeldFraction;

  // The order of these tests decides. No pattern outranks everything, since there is nothing to
  // compare with, and a gap outranks cuts still to come, so a running volume with a lost chunk is
  // gapped, not filling.
  if (!store.pattern()) {
    st.completeness = VolumeCompleteness::unknownPattern;
  } else if (!st.skipped.empty() || !st.partial.empty() || !st.missingChunks.empty()) {
    st.completeness = VolumeCompleteness::gapped;
  } else if (st.confirmed.empty() || !st.awaited.empty() || (ended && neverReached) || (!ended && thinTop)) {
    // An ended volume needs at least two confirmed cuts to pass as ended early; with one or none
    // it counts as gapped.
    st.completeness = !ended                   ? VolumeCompleteness::filling
                      : st.confirmed.size() < 2 ? VolumeCompleteness::gapped
                                                : VolumeCompleteness::endedEarly;
  } else {
    st.completeness = VolumeCompleteness::allCutsFlown;
  }
  return st;
}

}  // namespace hv
