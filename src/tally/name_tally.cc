#include "tally/name_tally.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kinreaders {
namespace {

constexpr std::size_t kInitialSlots = 1024;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kFinalMultiplier = 0xBF58476D1CE4E5B9ull;

// The table indexes by the low bits, so the high bits are folded into them.
std::uint64_t finish(std::uint64_t hash) {
  hash ^= hash >> 29;
  hash *= kFinalMultiplier;
  return hash ^ (hash >> 32);
}

std::uint64_t hashWords(std::uint64_t length, std::uint64_t word0, std::uint64_t word1) {
  std::uint64_t hash = (length * kFinalMultiplier ^ word0) * kMultiplier;
  hash ^= hash >> 32;
  return finish((hash ^ word1) * kMultiplier);
}

// A multiply-and-shift hash over 8-byte words, for names too long to keep in a slot.
std::uint64_t hashLongName(std::string_view name) {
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
  return finish((hash ^ tail) * kMultiplier);
}

template <typename T>
std::uint64_t loadPiece(const char* bytes) {
  T piece;
  std::memcpy(&piece, bytes, sizeof piece);
  return piece;
}

// Puts a piece of `size` bytes, loaded as a number, at byte `offset` of `word`'s memory.
void placePiece(std::uint64_t& word, std::uint64_t piece, std::size_t offset, std::size_t size) {
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::little) {
    word |= piece << (8 * offset);
  } else {
    word |= piece << (8 * (8 - offset - size));
  }
}

// Copies a name of at most 16 bytes into `words`, zero-padded, in pieces of 8, 4, 2 and 1
// bytes put together in registers: a call to memcpy, or small stores read back as one
// word, would cost more than the lookup that follows.
void copyShortName(std::string_view name, std::uint64_t words[2]) {
  const char* from = name.data();
  const std::size_t n = name.size();
  words[0] = 0;
  words[1] = 0;
  if (n == 16) {
    words[0] = loadPiece<std::uint64_t>(from);
    words[1] = loadPiece<std::uint64_t>(from + 8);
    return;
  }
  std::size_t at = 0;
  if (n & 8) {
    words[0] = loadPiece<std::uint64_t>(from);
    at = 8;
  }
  std::uint64_t& word = words[at / 8];
  std::size_t offset = 0;
  if (n & 4) {
    placePiece(word, loadPiece<std::uint32_t>(from + at), offset, 4);
    offset += 4;
  }
  if (n & 2) {
    placePiece(word, loadPiece<std::uint16_t>(from + at + offset), offset, 2);
    offset += 2;
  }
  if (n & 1) placePiece(word, static_cast<unsigned char>(from[at + offset]), offset, 1);
}

// The first 8 bytes of `name` as an unsigned number, the first byte most significant and
// missing bytes zero: comparing these numbers orders names as their first 8 bytes do.
std::uint64_t sortPrefix(std::string_view name) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned char byte = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    prefix = prefix << 8 | byte;
  }
  return prefix;
}

}  // namespace

NameTally::NameTally() : slots_(kInitialSlots, Slot{0, 0, {0, 0}}) {}

NameTally::Probe NameTally::probeFor(std::string_view name) {
  Probe probe{name, 0, {0, 0}};
  if (name.size() <= kInlineBytes) {
    copyShortName(name, probe.words);
    probe.hash = hashWords(name.size(), probe.words[0], probe.words[1]);
  } else {
    probe.hash = hashLongName(name);
  }
  return probe;
}

std::uint64_t NameTally::hashOf(const Slot& slot) {
  if (slot.length <= kInlineBytes) return hashWords(slot.length, slot.words[0], slot.words[1]);
  return slot.words[1];
}

std::string_view NameTally::keyOf(const Slot& slot) const {
  const char* bytes = slot.length <= kInlineBytes ? reinterpret_cast<const char*>(slot.words)
                                                  : keys_.data() + slot.words[0];
  return std::string_view(bytes, slot.length);
}

bool NameTally::holds(const Slot& slot, const Probe& probe) const {
  if (slot.length != probe.name.size()) return false;
  if (slot.length <= kInlineBytes) {
    return slot.words[0] == probe.words[0] && slot.words[1] == probe.words[1];
  }
  return slot.words[1] == probe.hash &&
         std::memcmp(keys_.data() + slot.words[0], probe.name.data(), slot.length) == 0;
}

std::size_t NameTally::findSlot(const Probe& probe) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = probe.hash & mask;
  while (slots_[i].count != 0 && !holds(slots_[i], probe)) i = (i + 1) & mask;
  return i;
}

void NameTally::add(std::string_view name) {
  const Probe probe = probeFor(name);
  Slot& slot = slots_[findSlot(probe)];
  if (slot.count != 0) {
    ++slot.count;
    return;
  }
  slot = Slot{1, name.size(), {probe.words[0], probe.words[1]}};
  if (name.size() > kInlineBytes) {
    slot.words[0] = keys_.size();
    slot.words[1] = probe.hash;
    keys_.append(name);
  }
  ++size_;
  // Linear probing stays short while at most 70% of the slots are taken.
  if (size_ * 10 > slots_.size() * 7) grow();
}

void NameTally::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0, {0, 0}});
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.count == 0) continue;
    std::size_t i = hashOf(slot) & mask;
    while (slots_[i].count != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::uint64_t NameTally::count(std::string_view name) const {
  return slots_[findSlot(probeFor(name))].count;
}

std::vector<TallyEntry> NameTally::entriesInKeyOrder(std::uint64_t min_count) const {
  struct Keyed {
    std::uint64_t prefix;
    TallyEntry entry;
  };
  std::vector<Keyed> keyed;
  for (const Slot& slot : slots_) {
    if (slot.count != 0 && slot.count >= min_count) {
      const std::string_view name = keyOf(slot);
      keyed.push_back(Keyed{sortPrefix(name), TallyEntry{name, slot.count}});
    }
  }
  // Most names differ in their first 8 bytes, so most comparisons are one of numbers.
  // Names are unique, so any sort gives the one order; string_view compares its bytes
  // as unsigned char, a proper prefix first.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.entry.name < b.entry.name;
  });
  std::vector<TallyEntry> entries;
  entries.reserve(keyed.size());
  for (const Keyed& k : keyed) entries.push_back(k.entry);
  return entries;
}

}  // namespace kinreaders
