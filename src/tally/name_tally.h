#ifndef KINREADERS_TALLY_NAME_TALLY_H_
#define KINREADERS_TALLY_NAME_TALLY_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/vocabulary.h"
#include "base/word_scan.h"
#include "platform/large_memory.h"

namespace kinreaders {

namespace name_tally_internal {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kFinalMultiplier = 0xBF58476D1CE4E5B9ull;

// The table indexes by the low bits, so the high bits are folded into them.
inline std::uint64_t finish(std::uint64_t hash) {
  hash ^= hash >> 29;
  hash *= kFinalMultiplier;
  return hash ^ (hash >> 32);
}

// The hash of a name of at most 16 bytes, given as its length and zero-padded words.
inline std::uint64_t hashWords(std::uint64_t length, std::uint64_t word0, std::uint64_t word1) {
  std::uint64_t hash = (length * kFinalMultiplier ^ word0) * kMultiplier;
  hash ^= hash >> 32;
  return finish((hash ^ word1) * kMultiplier);
}

// For each length up to 16, the masks that keep that many bytes of two little-endian
// words.
struct WordMasks {
  std::uint64_t word0;
  std::uint64_t word1;
};
inline constexpr std::array<WordMasks, 17> kShortNameMasks = [] {
  std::array<WordMasks, 17> masks{};
  for (int n = 0; n <= 16; ++n) {
    const int low = n < 8 ? n : 8;
    const int high = n - low;
    masks[n].word0 = low == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * low)) - 1;
    masks[n].word1 = high == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * high)) - 1;
  }
  return masks;
}();

}  // namespace name_tally_internal

// One name of a NameTally and how often it was counted, as a read-out gives it: `name`
// views the tally's or the read-out's copy, valid during the call given the entry.
struct TallyEntry {
  std::string_view name;
  std::uint64_t count = 0;
  // True when the read-out was asked to mark this name.
  bool marked = false;
};

// Counts of user names with exact key equality (bytes, no folding), read out in
// character-code order, a proper prefix first: the results of an ordered map.
//
// Counting a million names is cache misses more than anything (a tree costs one per
// comparison), so the counts live in hash tables whose 24-byte slots also hold the name
// when it has at most 16 bytes, as nearly all user names do. Longer names live back to
// back in one arena. One table for all names outgrows the processor's cache and costs a
// miss (and a TLB miss) per name, so the names are split by hash over many small tables:
// each name is first put in its table's small pending buffer, and a full buffer is
// counted into its table at once, while that table's few pages are in cache. The order
// is made once, when the entries are read out.
//
// Fresh memory costs more than the counting on a virtual machine, so the tables share
// one block of huge pages, sized in whole huge pages, that clear() keeps for the next
// count; the sort keys of a read-out take one more such block, sorted in place. That
// block is the largest one let go before (the tables outgrown, the keys of the last
// read-out) when it is large enough: its pages are in memory already.
class NameTally {
 public:
  NameTally();
  NameTally(const NameTally&) = delete;
  NameTally& operator=(const NameTally&) = delete;

  // Counts one occurrence of `name`: inserts it with count 1 or adds 1 to its count.
  void add(std::string_view name);

  // The same as add(name.name), reading the text up to its readable end: a short name
  // far enough from it is loaded as two whole words, without a branch on its length.
  void add(NameInText in_text) {
    using namespace name_tally_internal;
    const std::string_view name = in_text.name;
    if (std::endian::native != std::endian::little || name.size() > kInlineBytes ||
        in_text.readable_end - name.data() < static_cast<std::ptrdiff_t>(kInlineBytes)) {
      add(name);
      return;
    }
    // Names of every length from 3 to 16 bytes are common, so the branches of a load by
    // length guess wrong often; masks cut the two words to the name instead.
    const WordMasks& keep = kShortNameMasks[name.size()];
    addShort(loadWord(name.data()) & keep.word0, loadWord(name.data() + 8) & keep.word1,
             name.size());
  }

  // Makes room for about `names` distinct names, before any is counted: every growth of
  // the tables moves each name counted so far. The room never passes what the tables
  // reach by doubling (a few hundred thousand names), so a guess too high costs little.
  void expect(std::size_t names);

  // Forgets every name, as a new tally would, but keeps the memory of its tables, so
  // that counting as many names again neither grows them nor touches fresh pages. The
  // entries read out before are no longer valid.
  void clear();

  // Calls `take(entry)` for each entry whose count is at least `min_count`, highest
  // count first and equal counts in ascending name order (unsigned bytes of UTF-8, which
  // is character-code order; a proper prefix first), after `expect(number_of_entries)`,
  // without a vector of them: the entry's name is valid during the call only. Each is
  // marked when its name equals one of `marked_names` (exact bytes): cheaper than a
  // lookup per entry, the marked names are looked up once each. The sort's memory is
  // given back before `expect` is called; the keys' block is kept, on return, for the
  // next read-out. The names still pending are counted first.
  template <typename Expect, typename Take>
  void forEachEntryInCountOrder(std::uint64_t min_count,
                                const std::vector<std::string>& marked_names, Expect&& expect,
                                Take&& take) {
    LargeMemory keys_memory;
    CountGroups ends;
    const std::size_t n = sortInLargeMemory(min_count, marked_names, keys_memory, ends);
    expect(n);
    SortKey* keys = static_cast<SortKey*>(keys_memory.data());
    // A key holds no count: each group's gives it, but for the highest counts, which
    // share the first group and are read from their slots.
    std::size_t i = 0;
    for (; i < ends[0]; ++i) take(entryOf(keys[i], countOf(keys[i])));
    for (std::size_t g = 1; g < ends.size(); ++g) {
      for (; i < ends[g]; ++i) take(entryOf(keys[i], kGroupedCounts - g));
    }
    keepAsSpare(std::move(keys_memory));
  }

 private:
  static constexpr std::size_t kInlineBytes = 16;
  static constexpr int kPartitionBits = 6;
  static constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;
  static constexpr std::size_t kPendingPerPartition = 512;

  // The count and the name's length share a word: 56 bits count more names than any
  // input holds.
  static constexpr int kLengthShift = 56;
  static constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kLengthShift) - 1;
  // The length field of a name longer than kInlineBytes, whose real length is kept in
  // the arena before its bytes.
  static constexpr std::uint64_t kLongName = kInlineBytes + 1;

  struct Slot {
    // A name of up to kInlineBytes: its bytes, zero-padded. A longer one: the offset of
    // its length and bytes in long_names_, then its hash.
    std::uint64_t words[2];
    // The count, and the length field above it; 0 marks an empty slot.
    std::uint64_t meta;
  };

  // A short name waiting to be counted into its partition's table.
  struct Pending {
    std::uint64_t words[2];
    std::uint32_t length;
    std::uint32_t hash;  // the low bits of the name's hash, which index the table
  };

  // What a lookup compares slots with, worked out once per name.
  struct Probe {
    std::string_view name;
    std::uint64_t hash;
    std::uint64_t words[2];
  };

  // What the entries of one count are put in order by: two numbers compared in turn,
  // then the name. After sorting, a key for a name of at most kInlineBytes holds the
  // name's bytes in its words, in memory order, so that the entries read out need not
  // visit the slots again: in ranking order they lie all over the tables.
  struct SortKey {
    std::uint64_t words[2];
    std::uint32_t slot;    // the index of the name's slot in the tables
    std::uint32_t length;  // the slot's length field, with kMarkedBit set when marked
  };
  static constexpr std::uint32_t kMarkedBit = std::uint32_t{1} << 31;
  static constexpr int kKeyBytes = 16;
  using RadixDigits = std::array<bool, kKeyBytes>;

  // Puts a name of at most kInlineBytes, given as its zero-padded words, in its
  // partition's buffer.
  void addShort(std::uint64_t word0, std::uint64_t word1, std::size_t length) {
    // Straight from registers: a Probe would be stored and read back as a whole.
    const std::uint64_t hash = name_tally_internal::hashWords(length, word0, word1);
    const std::size_t index = partitionOf(hash);
    std::uint32_t& filled = pending_counts_[index];
    pendingOf(index)[filled] = Pending{
        {word0, word1}, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(hash)};
    any_pending_ = true;
    if (++filled == kPendingPerPartition) flush(index);
  }
  Pending* pendingOf(std::size_t index) {
    return static_cast<Pending*>(pending_.data()) + index * kPendingPerPartition;
  }
  Slot* slotsOf(std::size_t index) { return static_cast<Slot*>(table_.data()) + index * capacity_; }
  const Slot* slotsOf(std::size_t index) const {
    return static_cast<const Slot*>(table_.data()) + index * capacity_;
  }
  static Probe probeFor(std::string_view name);
  std::uint64_t hashOf(const Slot& slot) const;
  static std::size_t partitionOf(std::uint64_t hash) { return hash >> (64 - kPartitionBits); }
  // The slot where a name's probe starts in a table of `capacity` slots: the low 32 bits
  // of its hash scaled to the table, which needs no power of two.
  static std::size_t homeOf(std::uint64_t hash, std::size_t capacity) {
    return static_cast<std::size_t>((hash & 0xFFFFFFFFu) * capacity >> 32);
  }
  static std::size_t nextOf(std::size_t i, std::size_t capacity) {
    return i + 1 == capacity ? 0 : i + 1;
  }
  std::string_view keyOf(const Slot& slot) const;
  bool holds(const Slot& slot, const Probe& probe) const;
  // The slot of partition `index` holding the probe's name, or the empty slot where it
  // belongs.
  Slot& findSlot(std::size_t index, const Probe& probe);
  // Counts one occurrence of a name longer than kInlineBytes.
  void addLong(const Probe& probe);
  // Counts the pending names of partition `index` into its table and empties its buffer.
  void flush(std::size_t index);
  // Flushes every partition.
  void flushAll();
  // Counts a new name in partition `index`; true when the tables had to grow (which moves
  // every slot).
  bool tablesGrewForNewName(std::size_t index);
  // Grows every partition's table by half: in the same block where its pages can be
  // moved, or else into a new one.
  void grow();
  // The capacity of each partition's table in `huge_pages` huge pages.
  static std::size_t capacityIn(std::size_t huge_pages);
  // Spreads the partitions' tables of `old_capacity` slots, at the front of the block
  // extended to room for tables of `capacity`, over their new places.
  void rehashInPlace(std::size_t old_capacity, std::size_t capacity);
  // Keeps `block`, no longer used, for the sort keys of a later read-out when it is
  // larger than the one kept so far.
  void keepAsSpare(LargeMemory&& block) {
    if (block.size() > spare_.size()) spare_ = std::move(block);
  }

  // Counts below this each have a group of sort keys of their own; the higher ones share
  // the first group.
  static constexpr std::uint64_t kGroupedCounts = 4096;
  // The number of keys in each group, highest count first; the last one, for the count 0
  // of an empty slot, stays empty.
  using CountGroups = std::array<std::size_t, kGroupedCounts + 1>;
  static std::size_t groupOf(std::uint64_t count) {
    return count >= kGroupedCounts ? 0 : static_cast<std::size_t>(kGroupedCounts - count);
  }

  // Writes the sort keys of the entries counted at least `min_count` times to `keys`
  // (room for a key per such entry, `groups` of them with each count) and puts them in
  // order, by descending count and then by name; entries whose name is in `marked_names`
  // are marked. Returns the number of keys; `groups` then holds where each group ends.
  std::size_t sortEntries(SortKey* keys, std::uint64_t min_count,
                          const std::vector<std::string>& marked_names, CountGroups& groups);
  // sortEntries into `keys`: the block kept from before when it has room for a key per
  // entry counted at least `min_count` times, or else a new one.
  std::size_t sortInLargeMemory(std::uint64_t min_count,
                                const std::vector<std::string>& marked_names, LargeMemory& keys,
                                CountGroups& ends);
  // The count of the name of `key`, from its slot.
  std::uint64_t countOf(const SortKey& key) const { return slotsOf(0)[key.slot].meta & kCountMask; }
  // The entry of a sorted key counted `count` times; turns a short name in the key back
  // into memory order.
  TallyEntry entryOf(SortKey& key, std::uint64_t count) const;
  // Sorts the `n` keys at `keys`, which agree on their first `digit` bytes; `varying`
  // marks the bytes in which any two keys differ.
  static void radixSort(SortKey* keys, std::size_t n, int digit, const RadixDigits& varying);
  // The same, with a first pass that moves the keys through `scratch`, room for `n` keys.
  static void radixSortThrough(SortKey* keys, std::size_t n, int digit, const RadixDigits& varying,
                               SortKey* scratch);
  // Turns the number of keys of each of 256 buckets, in `heads`, into the buckets'
  // places: bucket b runs from heads[b] to ends[b].
  static void bucketRanges(std::size_t* heads, std::size_t* ends);
  // Sorts each bucket of the keys from `digit` on, bucket b ending at ends[b].
  static void sortEachBucket(SortKey* keys, const std::size_t* ends, int digit,
                             const RadixDigits& varying);
  // Moves each of the keys into its bucket by the byte at `shift` of word kWord: bucket b
  // runs from heads[b] to ends[b].
  template <int kWord>
  static void permute(SortKey* keys, int shift, std::size_t* heads, const std::size_t* ends);

  LargeMemory table_;     // kPartitions tables of capacity_ slots, one after another
  std::size_t capacity_;  // slots of each partition's table
  std::array<std::size_t, kPartitions> partition_sizes_{};
  LargeMemory pending_;  // kPendingPerPartition Pending per partition
  std::array<std::uint32_t, kPartitions> pending_counts_{};
  bool any_pending_ = false;
  std::string long_names_;  // the names longer than kInlineBytes, each after its length
  std::size_t distinct_names_ = 0;
  LargeMemory spare_;  // see keepAsSpare
};

}  // namespace kinreaders

#endif  // KINREADERS_TALLY_NAME_TALLY_H_
