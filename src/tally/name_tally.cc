#include "tally/name_tally.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace kinreaders {
namespace {

using name_tally_internal::finish;
using name_tally_internal::hashWords;
using name_tally_internal::kFinalMultiplier;
using name_tally_internal::kMultiplier;

constexpr std::size_t kInitialSlots = 16;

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

// A name of at most 16 bytes as two words holding its bytes in memory order, zero-padded.
struct ShortName {
  std::uint64_t word0;
  std::uint64_t word1;
};

// Loads a name of at most 16 bytes with a few overlapping loads put together in
// registers: no byte outside the name is read, and no small stores are read back as one
// word (a store-forwarding stall costs more than the lookup that follows).
ShortName loadShortName(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  if constexpr (std::endian::native != std::endian::little) {
    char bytes[16] = {};
    std::memcpy(bytes, p, n);
    return ShortName{loadPiece<std::uint64_t>(bytes), loadPiece<std::uint64_t>(bytes + 8)};
  }
  if (n >= 8) {
    const std::uint64_t word0 = loadPiece<std::uint64_t>(p);
    if (n == 8) return ShortName{word0, 0};
    // The last 8 bytes, shifted so that those already in word0 drop out.
    return ShortName{word0, loadPiece<std::uint64_t>(p + n - 8) >> (8 * (16 - n))};
  }
  if (n >= 4) {
    // Two 4-byte pieces that overlap on equal bytes.
    return ShortName{
        loadPiece<std::uint32_t>(p) | loadPiece<std::uint32_t>(p + n - 4) << (8 * (n - 4)), 0};
  }
  if (n == 0) return ShortName{0, 0};
  const std::uint64_t first = static_cast<unsigned char>(p[0]);
  const std::uint64_t middle = static_cast<unsigned char>(p[n / 2]);
  const std::uint64_t last = static_cast<unsigned char>(p[n - 1]);
  return ShortName{first | middle << (8 * (n / 2)) | last << (8 * (n - 1)), 0};
}

// A word of name bytes as an unsigned number, its first byte most significant: comparing
// these numbers orders words as their bytes do.
std::uint64_t bigEndianValue(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) return word;
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value = value << 8 | (word & 0xFF);
    word >>= 8;
  }
  return value;
}

}  // namespace

NameTally::NameTally()
    : partitions_(kPartitions),
      pending_(kPartitions * kPendingPerPartition),
      pending_counts_(kPartitions, 0) {
  for (Partition& partition : partitions_) {
    partition.slots.assign(kInitialSlots, Slot{0, 0, {0, 0}});
  }
}

NameTally::Probe NameTally::probeFor(std::string_view name) {
  Probe probe{name, 0, {0, 0}};
  if (name.size() <= kInlineBytes) {
    const ShortName words = loadShortName(name);
    probe.words[0] = words.word0;
    probe.words[1] = words.word1;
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

std::size_t NameTally::findSlot(const Partition& partition, const Probe& probe) const {
  const std::vector<Slot>& slots = partition.slots;
  const std::size_t mask = slots.size() - 1;
  std::size_t i = probe.hash & mask;
  while (slots[i].count != 0 && !holds(slots[i], probe)) i = (i + 1) & mask;
  return i;
}

void NameTally::add(std::string_view name) {
  if (name.size() > kInlineBytes) {
    addLong(probeFor(name));
    return;
  }
  const ShortName words = loadShortName(name);
  addShort(words.word0, words.word1, name.size());
}

void NameTally::addLong(const Probe& probe) const {
  Partition& partition = partitions_[partitionOf(probe.hash)];
  Slot& slot = partition.slots[findSlot(partition, probe)];
  if (slot.count != 0) {
    ++slot.count;
    return;
  }
  slot = Slot{1, probe.name.size(), {keys_.size(), probe.hash}};
  keys_.append(probe.name);
  noteInserted(partition);
}

void NameTally::flush(std::size_t index) const {
  Partition& partition = partitions_[index];
  const Pending* pending = pending_.data() + index * kPendingPerPartition;
  const std::uint32_t n = pending_counts_[index];
  pending_counts_[index] = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const Pending& name = pending[k];
    Slot* slots = partition.slots.data();
    const std::size_t mask = partition.slots.size() - 1;
    std::size_t i = name.hash & mask;
    // Short names compare as their padded words and length alone.
    while (slots[i].count != 0 &&
           !(slots[i].length == name.length && slots[i].words[0] == name.words[0] &&
             slots[i].words[1] == name.words[1])) {
      i = (i + 1) & mask;
    }
    if (slots[i].count != 0) {
      ++slots[i].count;
      continue;
    }
    slots[i] = Slot{1, name.length, {name.words[0], name.words[1]}};
    noteInserted(partition);
  }
}

void NameTally::flushAll() const {
  if (!any_pending_) return;
  for (std::size_t index = 0; index < kPartitions; ++index) flush(index);
  any_pending_ = false;
}

void NameTally::noteInserted(Partition& partition) const {
  ++partition.size;
  ++size_;
  // Linear probing stays short while at most 70% of the slots are taken.
  if (partition.size * 10 > partition.slots.size() * 7) grow(partition);
}

void NameTally::grow(Partition& partition) {
  std::vector<Slot> old(partition.slots.size() * 2, Slot{0, 0, {0, 0}});
  old.swap(partition.slots);
  Slot* slots = partition.slots.data();
  const std::size_t mask = partition.slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.count == 0) continue;
    std::size_t i = hashOf(slot) & mask;
    while (slots[i].count != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
}

void NameTally::clear() {
  for (Partition& partition : partitions_) {
    std::fill(partition.slots.begin(), partition.slots.end(), Slot{0, 0, {0, 0}});
    partition.size = 0;
  }
  std::fill(pending_counts_.begin(), pending_counts_.end(), 0);
  any_pending_ = false;
  keys_.clear();
  read_outs_.clear();
  size_ = 0;
}

std::size_t NameTally::size() const {
  flushAll();
  return size_;
}

std::uint64_t NameTally::count(std::string_view name) const {
  flushAll();
  const Probe probe = probeFor(name);
  const Partition& partition = partitions_[partitionOf(probe.hash)];
  return partition.slots[findSlot(partition, probe)].count;
}

std::vector<TallyEntry> NameTally::entriesInCountOrder(
    std::uint64_t min_count, const std::vector<std::string>& marked_names) const {
  return sortedEntries(min_count, true, &marked_names);
}

std::vector<TallyEntry> NameTally::sortedEntries(
    std::uint64_t min_count, bool count_first, const std::vector<std::string>* marked_names) const {
  flushAll();
  // Which slots hold a marked name, one flag per slot of all partitions in turn.
  std::vector<std::size_t> first_flag(kPartitions);
  std::vector<bool> marks;
  if (marked_names != nullptr) {
    std::size_t slots = 0;
    for (std::size_t p = 0; p < kPartitions; ++p) {
      first_flag[p] = slots;
      slots += partitions_[p].slots.size();
    }
    marks.resize(slots);
    for (const std::string& name : *marked_names) {
      const Probe probe = probeFor(name);
      const std::size_t p = partitionOf(probe.hash);
      const std::size_t i = findSlot(partitions_[p], probe);
      if (partitions_[p].slots[i].count != 0) marks[first_flag[p] + i] = true;
    }
  }
  // The first 16 bytes of each name as two big-endian numbers, zero-padded, after the
  // count when it orders first: the order of these keys is the order wanted, except
  // among names alike in their first 16 bytes, padding included ("ab" and "ab\0", or
  // long names).
  std::vector<SortKey> keys;
  // Room for every name, so that the tables are walked once; the pages of the room not
  // used are never touched.
  keys.reserve(size_);
  for (std::size_t p = 0; p < kPartitions; ++p) {
    const std::vector<Slot>& slots = partitions_[p].slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const Slot& slot = slots[i];
      if (slot.count == 0 || slot.count < min_count) continue;
      ShortName head{slot.words[0], slot.words[1]};
      if (slot.length > kInlineBytes) head = loadShortName(keyOf(slot).substr(0, kInlineBytes));
      const bool marked = !marks.empty() && marks[first_flag[p] + i];
      keys.push_back(SortKey{
          {count_first ? ~slot.count : 0, bigEndianValue(head.word0), bigEndianValue(head.word1)},
          &slot,
          slot.length | (marked ? kMarkedBit : 0)});
    }
  }
  sortKeys(keys);
  // Names are unique, so keys alike go in order by their whole names; string_view
  // compares bytes as unsigned char, a proper prefix first.
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = start + 1;
    while (end < keys.size() && keys[end].words[0] == keys[start].words[0] &&
           keys[end].words[1] == keys[start].words[1] &&
           keys[end].words[2] == keys[start].words[2]) {
      ++end;
    }
    if (end - start > 1) {
      std::sort(
          keys.begin() + start, keys.begin() + end,
          [this](const SortKey& a, const SortKey& b) { return keyOf(*a.slot) < keyOf(*b.slot); });
    }
    start = end;
  }
  std::vector<TallyEntry> entries;
  entries.reserve(keys.size());
  for (SortKey& key : keys) {
    const bool marked = (key.length & kMarkedBit) != 0;
    const std::uint64_t length = key.length & ~kMarkedBit;
    if (length > kInlineBytes) {
      entries.push_back(TallyEntry{keyOf(*key.slot), key.slot->count, marked});
      continue;
    }
    // The name back in memory order, from the key: the slot is a cache miss away.
    key.words[1] = bigEndianValue(key.words[1]);
    key.words[2] = bigEndianValue(key.words[2]);
    entries.push_back(
        TallyEntry{std::string_view(reinterpret_cast<const char*>(&key.words[1]), length),
                   count_first ? ~key.words[0] : key.slot->count, marked});
  }
  // The entries view the keys, which move along with their buffer.
  read_outs_.push_back(std::move(keys));
  return entries;
}

namespace {

// Below this many keys a comparison sort is quicker than another radix pass.
constexpr std::size_t kRadixMinimum = 48;

bool lessByWords(const std::uint64_t* a, const std::uint64_t* b) {
  if (a[0] != b[0]) return a[0] < b[0];
  if (a[1] != b[1]) return a[1] < b[1];
  return a[2] < b[2];
}

}  // namespace

void NameTally::sortKeys(std::vector<SortKey>& keys) {
  // The words, read as one 24-byte big-endian number, sort by a most-significant-digit
  // radix sort a byte at a time: names spread over a few dozen first bytes, so two or
  // three passes leave small groups for a comparison sort. Bytes that every key shares
  // (most of the count's) are skipped without a pass.
  std::uint64_t all_ones[3] = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
  std::uint64_t any_ones[3] = {0, 0, 0};
  for (const SortKey& key : keys) {
    for (int w = 0; w < 3; ++w) {
      all_ones[w] &= key.words[w];
      any_ones[w] |= key.words[w];
    }
  }
  RadixDigits varying;
  for (int d = 0; d < kKeyBytes; ++d) {
    varying[d] = ((all_ones[d / 8] ^ any_ones[d / 8]) >> (56 - 8 * (d % 8)) & 0xFF) != 0;
  }
  std::vector<SortKey> scratch(keys.size());
  radixSort(keys.data(), scratch.data(), keys.size(), 0, varying);
}

void NameTally::radixSort(SortKey* keys, SortKey* scratch, std::size_t n, int digit,
                          const RadixDigits& varying) {
  while (digit < kKeyBytes && !varying[digit]) ++digit;
  if (digit == kKeyBytes) return;
  if (n < kRadixMinimum) {
    std::sort(keys, keys + n,
              [](const SortKey& a, const SortKey& b) { return lessByWords(a.words, b.words); });
    return;
  }
  const int word = digit / 8;
  const int shift = 56 - 8 * (digit % 8);
  std::size_t starts[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++starts[keys[i].words[word] >> shift & 0xFF];
  if (starts[keys[0].words[word] >> shift & 0xFF] == n) {
    radixSort(keys, scratch, n, digit + 1, varying);
    return;
  }
  std::size_t ends[256];
  std::size_t position = 0;
  for (int b = 0; b < 256; ++b) {
    const std::size_t count = starts[b];
    starts[b] = position;
    position += count;
    ends[b] = position;
  }
  for (std::size_t i = 0; i < n; ++i) {
    scratch[starts[keys[i].words[word] >> shift & 0xFF]++] = keys[i];
  }
  std::copy(scratch, scratch + n, keys);
  std::size_t begin = 0;
  for (int b = 0; b < 256; ++b) {
    if (ends[b] - begin > 1) {
      radixSort(keys + begin, scratch + begin, ends[b] - begin, digit + 1, varying);
    }
    begin = ends[b];
  }
}

}  // namespace kinreaders
