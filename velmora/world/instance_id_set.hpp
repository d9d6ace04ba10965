#pragma once
// A set of instance ids (the instances of an object and its descendants, or of a layer). Iteration
// follows the insertions and removals alone: an id joins at the end, and a removed id's place is
// taken by the last one. Small sets are searched in place; larger ones keep an index of positions
// (open addressing, linear probing, backward-shift deletion), so insertion and removal stay
// constant time and allocate nothing once grown.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "anvil/util/id_map.hpp"
#include "velmora/world/instance_id.hpp"

namespace velmora::world {

class InstanceIdSet {
public:
    // False when the id was already present.
    bool insert(InstanceId id);
    // False when the id was absent.
    bool remove(InstanceId id);
    bool contains(InstanceId id) const;

    size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    // The ids in iteration order.
    std::span<const InstanceId> ids() const { return ids_; }
    auto begin() const { return ids_.begin(); }
    auto end() const { return ids_.end(); }
    void clear();

private:
    // Sets up to this size are searched by scanning `ids_`.
    static constexpr size_t kScanned = 16;

    size_t mask() const { return table_.size() - 1; }
    size_t home(InstanceId id) const { return anvil::util::IdHash{}(id) & mask(); }
    // The table slot holding `id`, or the table size when absent.
    size_t find_slot(InstanceId id) const;
    // The position of `id` in `ids_`, or `ids_.size()` when absent.
    size_t position(InstanceId id) const;
    void rebuild(size_t capacity);
    void erase_slot(size_t slot);

    std::vector<InstanceId> ids_;
    std::vector<uint32_t> table_;  // empty while scanned; else 0 = free, p + 1 = position p
};

}  // namespace velmora::world
