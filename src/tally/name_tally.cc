#include "tally/name_tally.h"

#include <algorithm>
#include <cstring>

namespace kinreaders {
namespace {

constexpr std::size_t kInitialSlots = 1024;

// A multiply-and-shift hash over 8-byte words: user names are short, so a few
// multiplications per name are all the work it takes.
std::uint64_t hashName(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t kFinalMultiplier = 0xBF58476D1CE4E5B9ull;
  const char* p = name.data();
  std::size_t rest = name.size();
  std::uint64_t hash = name.size() * kFinalMultiplier;
  while (rest >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
    p += 8;
    rest -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, rest);
  hash = (hash ^ tail) * kMultiplier;
  // The table indexes by the low bits, so the high bits are folded into them.
  hash ^= hash >> 29;
  hash *= kFinalMultiplier;
  return hash ^ (hash >> 32);
}

}  // namespace

NameTally::NameTally() : slots_(kInitialSlots, Slot{0, 0, 0, 0}) {}

std::size_t NameTally::findSlot(std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (;;) {
    const Slot& slot = slots_[i];
    if (slot.count == 0) return i;
    if (slot.hash == hash && keyOf(slot) == name) return i;
    i = (i + 1) & mask;
  }
}

void NameTally::add(std::string_view name) {
  const std::uint64_t hash = hashName(name);
  Slot& slot = slots_[findSlot(name, hash)];
  if (slot.count != 0) {
    ++slot.count;
    return;
  }
  slot = Slot{hash, 1, keys_.size(), name.size()};
  keys_.append(name);
  ++size_;
  // Linear probing stays short while at most 70% of the slots are taken.
  if (size_ * 10 > slots_.size() * 7) grow();
}

void NameTally::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0, 0, 0});
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.count == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].count != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::uint64_t NameTally::count(std::string_view name) const {
  return slots_[findSlot(name, hashName(name))].count;
}

std::vector<TallyEntry> NameTally::entriesInKeyOrder(std::uint64_t min_count) const {
  std::vector<TallyEntry> entries;
  for (const Slot& slot : slots_) {
    if (slot.count != 0 && slot.count >= min_count) {
      entries.push_back(TallyEntry{keyOf(slot), slot.count});
    }
  }
  // Names are unique, so any sort gives the one order; string_view compares its bytes
  // as unsigned char.
  std::sort(entries.begin(), entries.end(),
            [](const TallyEntry& a, const TallyEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace kinreaders
