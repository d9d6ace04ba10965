/*
 * Keeps the ids in a vector. Once more than 16 are held, it also keeps a power-of-two table of
 * positions into that vector, where a lookup hashes to a home slot and probes forward. Every
 * change to the vector keeps the table's stored positions in step: insertion appends and records
 * the new position, and removal moves the last id into the gap and repoints its entry. Rebuilds
 * only ever double the table, and only clear returns the set to scanning.
 */
#include "velmora/world/instance_id_set.hpp"

#include <algorithm>

namespace velmora::world {

size_t InstanceIdSet::find_slot(InstanceId id) const {
    for (size_t s = home(id);; s = (s + 1) & mask()) {
        const uint32_t p = table_[s];
        // An empty slot ends the probe run, so the id is absent; the table is kept at most half
        // full, so a free slot is always reached.
        if (p == 0) return table_.size();
        if (ids_[p - 1] == id) return s;
    }
}

size_t InstanceIdSet::position(InstanceId id) const {
    if (table_.empty()) return size_t(std::find(ids_.begin(), ids_.end(), id) - ids_.begin());
    const size_t s = find_slot(id);
    return s == table_.size() ? ids_.size() : table_[s] - 1;
}

bool InstanceIdSet::contains(InstanceId id) const { return position(id) != ids_.size(); }

void InstanceIdSet::rebuild(size_t capacity) {
    table_.assign(capacity, 0);
    for (size_t p = 0; p < ids_.size(); ++p) {
        size_t s = home(ids_[p]);
        while (table_[s] != 0) s = (s + 1) & mask();
        table_[s] = uint32_t(p + 1);
    }
}

bool InstanceIdSet::insert(InstanceId id) {
    if (contains(id)) return false;
    ids_.push_back(id);
    if (table_.empty()) {
        // The 17th id switches the set to hashing, with a 64-slot table that is well under half
        // full.
        if (ids_.size() > kScanned) rebuild(64);
        return true;
    }
    // At most half full.
    if (ids_.size() * 2 > table_.size()) {
        rebuild(table_.size() * 2);
        return true;
    }
    size_t s = home(id);
    while (table_[s] != 0) s = (s + 1) & mask();
    // The new id sits at position size − 1, which the table stores as size.
    table_[s] = uint32_t(ids_.size());
    return true;
}

void InstanceIdSet::erase_slot(size_t slot) {
    // Backward shift: later entries of the probe run move into the hole when their home allows.
    size_t hole = slot;
    for (size_t s = (hole + 1) & mask();; s = (s + 1) & mask()) {
        const uint32_t p = table_[s];
        if (p == 0) break;
        const size_t h = home(ids_[p - 1]);
        // The entry may fill the hole unless its home lies cyclically in (hole, s].
        const bool stays = hole < s ? (hole < h && h <= s) : (hole < h || h <= s);
        if (stays) continue;
        table_[hole] = p;
        hole = s;
    }
    table_[hole] = 0;
}

bool InstanceIdSet::remove(InstanceId id) {
    if (table_.empty()) {
        auto it = std::find(ids_.begin(), ids_.end(), id);
        if (it == ids_.end()) return false;
        *it = ids_.back();
        ids_.pop_back();
        return true;
    }
    const size_t slot = find_slot(id);
    if (slot == table_.size()) return false;
    const size_t p = table_[slot] - 1;
    const size_t last = ids_.size() - 1;
    if (p != last) {
        // The last id moves into the freed position; its table entry follows it.
        const InstanceId moved = ids_[last];
        // The moved id is found through its old entry, which still holds last + 1 and matches
        // because ids_[last] is unchanged until pop_back.
        table_[find_slot(moved)] = uint32_t(p + 1);
        ids_[p] = moved;
    }
    erase_slot(slot);
    ids_.pop_back();
    return true;
}

void InstanceIdSet::clear() {
    ids_.clear();
    table_.clear();
}

}  // namespace velmora::world
