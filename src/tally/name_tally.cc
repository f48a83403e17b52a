#include "tally/name_tally.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/compiler_hints.h"

namespace kinreaders {
namespace {

using name_tally_internal::finish;
using name_tally_internal::hashWords;
using name_tally_internal::kFinalMultiplier;
using name_tally_internal::kMultiplier;

constexpr std::size_t kInitialSlots = 16;

// The tables double up to this many huge pages, then grow by half.
constexpr std::size_t kDoublingHugePages = 4;

// From this many keys on, a group's first radix pass moves them through a second block:
// in place, each swap would wait on a cache miss for the one before.
constexpr std::size_t kScatterMinimum = 4096;

// A multiply-and-shift hash over 8-byte words, for names too long to keep in a slot.
std::uint64_t hashLongName(std::string_view name) {
  const char* p = name.data();
  std::size_t rest = name.size();
  std::uint64_t hash = name.size() * kFinalMultiplier;
  while (rest >= 8) {
    hash = (hash ^ loadWord(p)) * kMultiplier;
    hash ^= hash >> 32;
    p += 8;
    rest -= 8;
  }
  return finish((hash ^ loadWordPrefix(p, rest)) * kMultiplier);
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
    return ShortName{loadWord(bytes), loadWord(bytes + 8)};
  }
  if (n >= 8) {
    const std::uint64_t word0 = loadWord(p);
    if (n == 8) return ShortName{word0, 0};
    // The last 8 bytes, shifted so that those already in word0 drop out.
    return ShortName{word0, loadWord(p + n - 8) >> (8 * (16 - n))};
  }
  if (n >= 4) {
    // Two 4-byte pieces that overlap on equal bytes.
    const std::uint64_t first = loadWord<std::uint32_t>(p);
    const std::uint64_t last = loadWord<std::uint32_t>(p + n - 4);
    return ShortName{first | last << (8 * (n - 4)), 0};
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

// Below this many keys a comparison sort is quicker than another radix pass.
constexpr std::size_t kRadixMinimum = 48;

bool lessByWords(const std::uint64_t* a, const std::uint64_t* b) {
  if (a[0] != b[0]) return a[0] < b[0];
  return a[1] < b[1];
}

}  // namespace

NameTally::NameTally()
    : table_(kPartitions * kInitialSlots * sizeof(Slot)),
      capacity_(kInitialSlots),
      // One huge page, one fault, for the 768 KiB that every run fills at once: in small
      // pages they would cost 192 faults.
      pending_(std::max(kPartitions * kPendingPerPartition * sizeof(Pending), kHugePageBytes)) {}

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

std::uint64_t NameTally::hashOf(const Slot& slot) const {
  const std::uint64_t length = slot.meta >> kLengthShift;
  if (length <= kInlineBytes) return hashWords(length, slot.words[0], slot.words[1]);
  return slot.words[1];
}

std::string_view NameTally::keyOf(const Slot& slot) const {
  const std::uint64_t length = slot.meta >> kLengthShift;
  if (length <= kInlineBytes)
    return std::string_view(reinterpret_cast<const char*>(slot.words), length);
  const char* const stored = long_names_.data() + slot.words[0];
  const std::uint64_t long_length = loadWord(stored);
  return std::string_view(stored + sizeof long_length, long_length);
}

bool NameTally::holds(const Slot& slot, const Probe& probe) const {
  if (probe.name.size() <= kInlineBytes) {
    return slot.meta >> kLengthShift == probe.name.size() && slot.words[0] == probe.words[0] &&
           slot.words[1] == probe.words[1];
  }
  return slot.meta >> kLengthShift == kLongName && slot.words[1] == probe.hash &&
         keyOf(slot) == probe.name;
}

NameTally::Slot& NameTally::findSlot(std::size_t index, const Probe& probe) {
  Slot* slots = slotsOf(index);
  std::size_t i = homeOf(probe.hash, capacity_);
  while (slots[i].meta != 0 && !holds(slots[i], probe)) i = nextOf(i, capacity_);
  return slots[i];
}

void NameTally::add(std::string_view name) {
  if (name.size() > kInlineBytes) {
    addLong(probeFor(name));
    return;
  }
  const ShortName words = loadShortName(name);
  addShort(words.word0, words.word1, name.size());
}

void NameTally::addLong(const Probe& probe) {
  const std::size_t index = partitionOf(probe.hash);
  Slot& slot = findSlot(index, probe);
  if (slot.meta != 0) {
    ++slot.meta;
    return;
  }
  const std::uint64_t length = probe.name.size();
  slot = Slot{{long_names_.size(), probe.hash}, 1 | kLongName << kLengthShift};
  long_names_.append(reinterpret_cast<const char*>(&length), sizeof length);
  long_names_.append(probe.name);
  // `slot` is not used again, so a growth that moves it is of no concern here.
  tablesGrewForNewName(index);
}

void NameTally::flush(std::size_t index) {
  const Pending* pending = pendingOf(index);
  const std::uint32_t n = pending_counts_[index];
  pending_counts_[index] = 0;
  Slot* slots = slotsOf(index);
  std::size_t capacity = capacity_;
  // The table is mostly out of cache by now (63 other tables were flushed since), so the
  // home slots of all the names are asked for first: their misses overlap, instead of
  // one at a time as each name is counted.
  // The home slot and the one after it, where a probe most often ends, span 48 bytes:
  // at most two cache lines, both asked for (the same line twice where they share one).
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uintptr_t home =
        reinterpret_cast<std::uintptr_t>(&slots[homeOf(pending[k].hash, capacity)]);
    prefetchForReading(reinterpret_cast<const void*>(home));
    prefetchForReading(reinterpret_cast<const void*>(home + 2 * sizeof(Slot) - 1));
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    const Pending& name = pending[k];
    const std::uint64_t length_field = std::uint64_t{name.length} << kLengthShift;
    std::size_t i = homeOf(name.hash, capacity);
    // Short names compare as their padded words and length alone.
    while (slots[i].meta != 0 &&
           !((slots[i].meta & ~kCountMask) == length_field && slots[i].words[0] == name.words[0] &&
             slots[i].words[1] == name.words[1])) {
      i = nextOf(i, capacity);
    }
    if (slots[i].meta != 0) {
      ++slots[i].meta;
      continue;
    }
    slots[i] = Slot{{name.words[0], name.words[1]}, 1 | length_field};
    if (tablesGrewForNewName(index)) {
      slots = slotsOf(index);
      capacity = capacity_;
    }
  }
}

void NameTally::flushAll() {
  if (!any_pending_) return;
  for (std::size_t index = 0; index < kPartitions; ++index) flush(index);
  any_pending_ = false;
}

bool NameTally::tablesGrewForNewName(std::size_t index) {
  ++distinct_names_;
  // Linear probing stays short while at most two thirds of the slots are taken: a name
  // not there yet is looked for through twice as many slots at four fifths.
  if (++partition_sizes_[index] * 3 <= capacity_ * 2) return false;
  grow();
  return true;
}

std::size_t NameTally::capacityIn(std::size_t huge_pages) {
  return huge_pages * kHugePageBytes / (kPartitions * sizeof(Slot));
}

void NameTally::expect(std::size_t names) {
  if (distinct_names_ != 0 || any_pending_) return;
  std::size_t huge_pages = 1;
  while (huge_pages < kDoublingHugePages && kPartitions * capacityIn(huge_pages) * 2 < names * 3) {
    huge_pages *= 2;
  }
  if (kPartitions * capacity_ * 2 >= names * 3 || capacityIn(huge_pages) <= capacity_) return;
  table_ = LargeMemory(kPartitions * capacityIn(huge_pages) * sizeof(Slot));
  capacity_ = capacityIn(huge_pages);
}

void NameTally::grow() {
  // The tables grow in whole huge pages (a part page at the end would be small pages,
  // each its own fault). Small tables go straight to one huge page and double up to four
  // (each growth moves every name, and circles of a few hundred thousand names are
  // common); larger ones grow by about half, rather than doubling, which keeps them
  // within half again the room their names need.
  constexpr std::size_t kRowBytes = kPartitions * sizeof(Slot);
  const std::size_t huge_pages = (capacity_ * kRowBytes + kHugePageBytes / 2) / kHugePageBytes;
  const std::size_t grown_pages = huge_pages < kDoublingHugePages
                                      ? std::max<std::size_t>(1, 2 * huge_pages)
                                      : huge_pages + huge_pages / 2;
  const std::size_t capacity = capacityIn(grown_pages);
  // Sort keys name their slot in 32 bits; tables past that (96 GiB) are out of memory.
  if (kPartitions * capacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const std::size_t old_capacity = capacity_;
  if (table_.extend(kPartitions * capacity * sizeof(Slot))) {
    rehashInPlace(old_capacity, capacity);
    return;
  }
  LargeMemory grown(kPartitions * capacity * sizeof(Slot));
  Slot* const grown_slots = static_cast<Slot*>(grown.data());
  for (std::size_t p = 0; p < kPartitions; ++p) {
    const Slot* const old = slotsOf(p);
    Slot* const slots = grown_slots + p * capacity;
    for (std::size_t k = 0; k < capacity_; ++k) {
      if (old[k].meta == 0) continue;
      std::size_t i = homeOf(hashOf(old[k]), capacity);
      while (slots[i].meta != 0) i = nextOf(i, capacity);
      slots[i] = old[k];
    }
  }
  keepAsSpare(std::exchange(table_, std::move(grown)));
  capacity_ = capacity;
}

void NameTally::rehashInPlace(std::size_t old_capacity, std::size_t capacity) {
  // Partition p moves from p * old_capacity to p * capacity, no lower: taken from the
  // last to the first, each lands on its own old slots and on those of partitions
  // already moved, never on those of one still to come. Its slots are copied aside
  // first (a table of a few dozen KiB, in cache), then counted into its new place.
  // Past the old tables the block is fresh, zeroed, and written only by partitions
  // already moved, which lie beyond this one: only the old slots need clearing.
  std::vector<Slot> moving(old_capacity);
  Slot* const all = static_cast<Slot*>(table_.data());
  const std::size_t old_end = kPartitions * old_capacity;
  for (std::size_t p = kPartitions; p-- > 0;) {
    std::memcpy(moving.data(), all + p * old_capacity, old_capacity * sizeof(Slot));
    Slot* const slots = all + p * capacity;
    const std::size_t start = p * capacity;
    if (start < old_end)
      std::memset(slots, 0, (std::min(start + capacity, old_end) - start) * sizeof(Slot));
    for (const Slot& slot : moving) {
      if (slot.meta == 0) continue;
      std::size_t i = homeOf(hashOf(slot), capacity);
      while (slots[i].meta != 0) i = nextOf(i, capacity);
      slots[i] = slot;
    }
  }
  capacity_ = capacity;
}

void NameTally::clear() {
  std::memset(table_.data(), 0, kPartitions * capacity_ * sizeof(Slot));
  partition_sizes_.fill(0);
  pending_counts_.fill(0);
  any_pending_ = false;
  long_names_.clear();
  distinct_names_ = 0;
}

std::size_t NameTally::sortEntries(SortKey* keys, std::uint64_t min_count,
                                   const std::vector<std::string>& marked_names,
                                   CountGroups& groups) {
  flushAll();
  // The slots holding a marked name, in the order the tables are walked below.
  std::vector<std::uint32_t> marked_slots;
  Slot* const first = slotsOf(0);
  for (const std::string& name : marked_names) {
    const Probe probe = probeFor(name);
    const Slot& slot = findSlot(partitionOf(probe.hash), probe);
    if (slot.meta != 0) marked_slots.push_back(static_cast<std::uint32_t>(&slot - first));
  }
  std::sort(marked_slots.begin(), marked_slots.end());
  std::size_t next_mark = 0;
  // Each group's first place, highest count first: a key goes straight to its group as it
  // is made, so the count needs no pass of the sort. Moving keys in place from one group
  // to another would wait on a cache miss at every move.
  std::size_t n = 0;
  for (std::size_t& place : groups) place = std::exchange(n, n + place);
  // The first 16 bytes of each name as two big-endian numbers, zero-padded, after the
  // inverted count: the order of these keys is the order wanted, except
  // among names alike in their first 16 bytes, padding included ("ab" and "ab\0", or
  // long names).
  const Slot* const slots = slotsOf(0);
  const std::size_t total = kPartitions * capacity_;
  std::uint64_t all_ones[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
  std::uint64_t any_ones[2] = {0, 0};
  // The slots to make keys of are picked a stretch at a time without a branch, which
  // would guess wrong for about every third slot, then made into keys.
  constexpr std::size_t kStretch = 256;
  std::uint32_t picked[kStretch];
  for (std::size_t base = 0; base < total; base += kStretch) {
    const std::size_t stretch_end = std::min(total, base + kStretch);
    std::size_t picked_count = 0;
    for (std::size_t i = base; i < stretch_end; ++i) {
      picked[picked_count] = static_cast<std::uint32_t>(i);
      picked_count += (slots[i].meta & kCountMask) >= min_count;
    }
    for (std::size_t k = 0; k < picked_count; ++k) {
      const std::size_t i = picked[k];
      const Slot& slot = slots[i];
      const std::uint64_t count = slot.meta & kCountMask;
      const std::uint64_t length = slot.meta >> kLengthShift;
      ShortName head{slot.words[0], slot.words[1]};
      if (length > kInlineBytes) head = loadShortName(keyOf(slot).substr(0, kInlineBytes));
      while (next_mark < marked_slots.size() && marked_slots[next_mark] < i) ++next_mark;
      const bool marked = next_mark < marked_slots.size() && marked_slots[next_mark] == i;
      const SortKey key{{bigEndianValue(head.word0), bigEndianValue(head.word1)},
                        static_cast<std::uint32_t>(i),
                        static_cast<std::uint32_t>(length) | (marked ? kMarkedBit : 0)};
      for (int w = 0; w < 2; ++w) {
        all_ones[w] &= key.words[w];
        any_ones[w] |= key.words[w];
      }
      keys[groups[groupOf(count)]++] = key;
    }
  }
  // Each group now ends where the next one begins, and its names are put in order. The
  // first group's few counts, too high for groups of their own, are compared as well.
  RadixDigits varying;
  for (int d = 0; d < kKeyBytes; ++d) {
    varying[d] = ((all_ones[d / 8] ^ any_ones[d / 8]) >> (56 - 8 * (d % 8)) & 0xFF) != 0;
  }
  // Names are unique, so keys alike go in order by their whole names; string_view
  // compares bytes as unsigned char, a proper prefix first.
  const auto by_name = [this, slots](const SortKey& a, const SortKey& b) {
    return keyOf(slots[a.slot]) < keyOf(slots[b.slot]);
  };
  std::sort(keys, keys + groups[0], [this, &by_name](const SortKey& a, const SortKey& b) {
    const std::uint64_t count_a = countOf(a);
    const std::uint64_t count_b = countOf(b);
    if (count_a != count_b) return count_a > count_b;
    if (a.words[0] != b.words[0] || a.words[1] != b.words[1]) return lessByWords(a.words, b.words);
    return by_name(a, b);
  });
  // The pending buffers are empty now: their block is room for the largest groups' first
  // pass.
  SortKey* const scratch = static_cast<SortKey*>(pending_.data());
  const std::size_t scratch_keys = pending_.size() / sizeof(SortKey);
  for (std::size_t g = 1, begin = groups[0]; g < groups.size(); begin = groups[g++]) {
    const std::size_t size = groups[g] - begin;
    if (size >= kScatterMinimum && size <= scratch_keys) {
      radixSortThrough(keys + begin, size, 0, varying, scratch);
    } else if (size > 1) {
      radixSort(keys + begin, size, 0, varying);
    }
    for (std::size_t start = begin; start < groups[g];) {
      std::size_t end = start + 1;
      while (end < groups[g] && keys[end].words[0] == keys[start].words[0] &&
             keys[end].words[1] == keys[start].words[1]) {
        ++end;
      }
      if (end - start > 1) std::sort(keys + start, keys + end, by_name);
      start = end;
    }
  }
  return n;
}

std::size_t NameTally::sortInLargeMemory(std::uint64_t min_count,
                                         const std::vector<std::string>& marked_names,
                                         LargeMemory& keys, CountGroups& ends) {
  flushAll();
  // Every name held was counted once at least.
  min_count = std::max<std::uint64_t>(min_count, 1);
  // A key for each name counted often enough, and how many fall in each count's group,
  // found by a walk over the counts alone: cheaper than keeping them up to date as names
  // are counted. Only the pages of the keys written are ever touched, and a block let go
  // before needs no fresh ones.
  CountGroups& groups = ends;
  groups.fill(0);
  const Slot* const slots = slotsOf(0);
  const std::size_t total = kPartitions * capacity_;
  // Without a branch, which would guess wrong for about every third slot: an empty slot
  // (count 0) and a name counted too rarely add nothing to their groups.
  for (std::size_t i = 0; i < total; ++i) {
    const std::uint64_t count = slots[i].meta & kCountMask;
    groups[groupOf(count)] += count >= min_count;
  }
  std::size_t entries = 0;
  for (const std::size_t size : groups) entries += size;
  std::size_t bytes = entries * sizeof(SortKey);
  // Keys of a megabyte or more in whole huge pages, a fault for each: the part past the
  // last whole one would fault a small page at a time.
  if (bytes >= kHugePageBytes / 2) {
    bytes = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  }
  if (spare_.size() >= bytes) {
    keys = std::move(spare_);
  } else {
    keys = LargeMemory(bytes);
  }
  return sortEntries(static_cast<SortKey*>(keys.data()), min_count, marked_names, groups);
}

TallyEntry NameTally::entryOf(SortKey& key, std::uint64_t count) const {
  const bool marked = (key.length & kMarkedBit) != 0;
  const std::uint64_t length = key.length & ~kMarkedBit;
  if (length > kInlineBytes) return TallyEntry{keyOf(slotsOf(0)[key.slot]), count, marked};
  // The name back in memory order, from the key: the slot is a cache miss away.
  key.words[0] = bigEndianValue(key.words[0]);
  key.words[1] = bigEndianValue(key.words[1]);
  return TallyEntry{std::string_view(reinterpret_cast<const char*>(key.words), length), count,
                    marked};
}

void NameTally::bucketRanges(std::size_t* heads, std::size_t* ends) {
  std::size_t position = 0;
  for (int b = 0; b < 256; ++b) {
    const std::size_t count = heads[b];
    heads[b] = position;
    position += count;
    ends[b] = position;
  }
}

void NameTally::sortEachBucket(SortKey* keys, const std::size_t* ends, int digit,
                               const RadixDigits& varying) {
  std::size_t begin = 0;
  for (int b = 0; b < 256; ++b) {
    if (ends[b] - begin > 1) radixSort(keys + begin, ends[b] - begin, digit, varying);
    begin = ends[b];
  }
}

void NameTally::radixSortThrough(SortKey* keys, std::size_t n, int digit,
                                 const RadixDigits& varying, SortKey* scratch) {
  while (digit < kKeyBytes && !varying[digit]) ++digit;
  if (digit == kKeyBytes) return;
  const int word = digit / 8;
  const int shift = 56 - 8 * (digit % 8);
  std::size_t heads[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++heads[keys[i].words[word] >> shift & 0xFF];
  std::size_t ends[256];
  bucketRanges(heads, ends);
  // Each key is read once, in order, and written to its bucket's next place: no move
  // waits on the one before, as the swaps of a pass in place do.
  for (std::size_t i = 0; i < n; ++i)
    scratch[heads[keys[i].words[word] >> shift & 0xFF]++] = keys[i];
  std::memcpy(keys, scratch, n * sizeof(SortKey));
  sortEachBucket(keys, ends, digit + 1, varying);
}

template <int kWord>
void NameTally::permute(SortKey* keys, int shift, std::size_t* heads, const std::size_t* ends) {
  // The word is fixed for the whole pass, so the key in hand stays in registers.
  const auto bucketOf = [shift](const SortKey& key) {
    return static_cast<int>(key.words[kWord] >> shift & 0xFF);
  };
  // In place, without a second buffer of keys: each key out of place is swapped into
  // the next free place of its bucket until the one found belongs here.
  for (int b = 0; b < 256; ++b) {
    while (heads[b] < ends[b]) {
      SortKey key = keys[heads[b]];
      for (int d = bucketOf(key); d != b; d = bucketOf(key)) std::swap(key, keys[heads[d]++]);
      keys[heads[b]++] = key;
    }
  }
}

void NameTally::radixSort(SortKey* keys, std::size_t n, int digit, const RadixDigits& varying) {
  while (digit < kKeyBytes && !varying[digit]) ++digit;
  if (digit == kKeyBytes) return;
  if (n < kRadixMinimum) {
    std::sort(keys, keys + n,
              [](const SortKey& a, const SortKey& b) { return lessByWords(a.words, b.words); });
    return;
  }
  const int word = digit / 8;
  const int shift = 56 - 8 * (digit % 8);
  const auto bucketOf = [word, shift](const SortKey& key) {
    return static_cast<int>(key.words[word] >> shift & 0xFF);
  };
  std::size_t heads[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++heads[bucketOf(keys[i])];
  if (heads[bucketOf(keys[0])] == n) {
    radixSort(keys, n, digit + 1, varying);
    return;
  }
  std::size_t ends[256];
  bucketRanges(heads, ends);
  if (word == 0) {
    permute<0>(keys, shift, heads, ends);
  } else {
    permute<1>(keys, shift, heads, ends);
  }
  sortEachBucket(keys, ends, digit + 1, varying);
}

}  // namespace kinreaders
