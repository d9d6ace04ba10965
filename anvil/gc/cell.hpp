#pragma once
// The header every cell of the collected heap starts with.

#include <cstddef>
#include <cstdint>

namespace anvil::gc {

class Arena;
class Tracer;

enum class Color : uint8_t {
    White0 = 0,
    White1 = 1,
    Grey = 2,
    Black = 3,
};

// Base of every collected object. A cell is created by `Arena::make`, lives in the arena's cell
// list and is freed by the sweep once no traced place refers to it.
// Bytes a cell keeps right behind itself (see `Arena::make_with_trailing`).
struct TrailingBytes {
    size_t size;
};

class Cell {
public:
    Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    virtual ~Cell() = default;

    // Marks every cell this one refers to. Must visit exactly the references it holds now.
    virtual void trace(Tracer& tracer) const { (void)tracer; }
    // Runs just before the sweep frees the cell, while the arena's root is still intact; must not
    // touch other cells, which may already be gone. Not run when the whole arena is dropped.
    virtual void finalize(Arena& arena) { (void)arena; }

    Color color() const { return color_; }

private:
    friend class Arena;
    friend class Tracer;

    Cell* next_ = nullptr;
    uint32_t alloc_size_ = 0;
    Color color_ = Color::White0;
    uint8_t flags_ = 0;
};

}  // namespace anvil::gc
