#ifndef KINREADERS_TALLY_NAME_TALLY_H_
#define KINREADERS_TALLY_NAME_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinreaders {

// One name of a NameTally and how often it was counted. `name` views the tally's own
// copy, valid until the tally is destroyed or added to.
struct TallyEntry {
  std::string_view name;
  std::uint64_t count = 0;
};

// Counts of user names with exact key equality (bytes, no folding), read out in
// character-code order, a proper prefix first: the results of an ordered map.
//
// Counting a million names is cache misses more than anything (a tree costs one per
// comparison), so the counts live in an open-addressing hash table whose slots also hold
// the name when it has at most 16 bytes, as nearly all user names do: a lookup then
// touches one slot and nothing else. Longer names live back to back in one arena. The
// order is made once, when the entries are read out.
class NameTally {
 public:
  NameTally();
  NameTally(const NameTally&) = delete;
  NameTally& operator=(const NameTally&) = delete;

  // Counts one occurrence of `name`: inserts it with count 1 or adds 1 to its count.
  void add(std::string_view name);

  // The count of `name`; 0 when it was never added.
  std::uint64_t count(std::string_view name) const;

  // The number of distinct names.
  std::size_t size() const { return size_; }

  // The entries whose count is at least `min_count`, in ascending name order (unsigned
  // bytes of UTF-8, which is character-code order; a proper prefix first).
  std::vector<TallyEntry> entriesInKeyOrder(std::uint64_t min_count = 1) const;

 private:
  static constexpr std::size_t kInlineBytes = 16;

  struct Slot {
    std::uint64_t count;   // 0 marks an empty slot
    std::uint64_t length;  // of the name
    // A name of up to kInlineBytes: its bytes, zero-padded. A longer one: its offset in
    // keys_, then its hash.
    std::uint64_t words[2];
  };

  // What a lookup compares slots with, worked out once per name.
  struct Probe {
    std::string_view name;
    std::uint64_t hash;
    std::uint64_t words[2];
  };

  static Probe probeFor(std::string_view name);
  static std::uint64_t hashOf(const Slot& slot);
  std::string_view keyOf(const Slot& slot) const;
  bool holds(const Slot& slot, const Probe& probe) const;
  // The slot holding the probe's name, or the empty slot where it belongs.
  std::size_t findSlot(const Probe& probe) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size
  std::string keys_;         // the names longer than kInlineBytes
  std::size_t size_ = 0;
};

}  // namespace kinreaders

#endif  // KINREADERS_TALLY_NAME_TALLY_H_
