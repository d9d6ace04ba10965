#include "anvil/vm/field_table.hpp"

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

size_t FieldTable::slot_for(const String* key) const {
    size_t mask = index_.size() - 1;
    size_t i = size_t(key->hash()) & mask;
    for (;;) {
        uint32_t s = index_[i];
        if (s == kEmpty) return i;
        if (s != kRemoved && entries_[s - 1].key == key) return i;
        i = (i + 1) & mask;
    }
}

const Value* FieldTable::find_indexed(const String* key) const {
    uint32_t s = index_[slot_for(key)];
    return s == kEmpty ? nullptr : &entries_[s - 1].value;
}

bool FieldTable::set(String* key, const Value& value) {
    if (Value* v = find(key)) {
        copy_value(*v, value);
        return false;
    }
    if (entries_.size() >= UINT32_MAX - 1) fatal("object field table overflow");
    entries_.push_back({key, value});
    ++live_;
    if (!index_.empty() && (index_used_ + 1) * 4 < index_.size() * 3) {
        index_[slot_for(key)] = uint32_t(entries_.size());
        ++index_used_;
    } else if (entries_.size() > kScanLimit) {
        rebuild();
    }
    return true;
}

std::optional<Value> FieldTable::remove(const String* key) {
    Entry* found = nullptr;
    if (index_.empty()) {
        for (Entry& e : entries_)
            if (e.key == key) found = &e;
    } else {
        size_t slot = slot_for(key);
        if (index_[slot] != kEmpty) {
            found = &entries_[index_[slot] - 1];
            index_[slot] = kRemoved;
        }
    }
    if (!found) return std::nullopt;
    Value old = found->value;
    found->key = nullptr;
    found->value = Value();
    --live_;
    if (entries_.size() - live_ > live_ && entries_.size() > kScanLimit) rebuild();
    else if (index_.empty() && &entries_.back() == found) entries_.pop_back();
    return old;
}

void FieldTable::clear() {
    entries_.clear();
    index_.clear();
    live_ = 0;
    index_used_ = 0;
}

void FieldTable::reserve(size_t n) { entries_.reserve(n); }

void FieldTable::rebuild() {
    if (live_ != entries_.size()) {
        size_t out = 0;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key) entries_[out++] = entries_[i];
        entries_.resize(out);
    }
    index_.clear();
    index_used_ = 0;
    if (entries_.size() <= kScanLimit) {
        index_.shrink_to_fit();
        return;
    }
    size_t cap = 16;
    while (cap < entries_.size() * 2) cap *= 2;
    index_.assign(cap, kEmpty);
    for (size_t i = 0; i < entries_.size(); ++i) index_[slot_for(entries_[i].key)] = uint32_t(i + 1);
    index_used_ = entries_.size();
}

}  // namespace anvil::vm
