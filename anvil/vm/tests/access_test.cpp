/*
 * Checks the access layer end to end: turning index values into interned object keys, reading and
 * writing object fields and array elements, the error text for kinds that allow neither, user data
 * with and without methods, field writes on a child object with a parent, and runtime operators.
 * Each test makes its own `Interpreter` and works through its `Context`. Errors are compared by
 * their full message text. Keys are compared by pointer against the cell `intern_string` returns,
 * which holds because the heap keeps one string cell per text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/user_data.hpp"

using namespace anvil;
using namespace anvil::vm;

namespace {

// Records the indexes it is given.
class IndexRecorder final : public UserDataMethods {
public:
    // The result is just the number of indexes received, so a test can see that a multi-index
    // reached the methods whole: three zeros give 3.
    Result<Value, RuntimeError> get_index(Context&, UserData&, std::span<const Value> indexes) override {
        return Value::integer(int64_t(indexes.size()));
    }
};

struct Tagged {
    int v;
};

// A user-data type that coerces to the interned "named", so `index_to_key` can turn it into an
// object key.
class Named final : public UserDataMethods {
public:
    std::optional<String*> coerce_string(Context& cx, UserData&) override { return intern_string(cx, "named"); }
};

std::string message(const RuntimeError& e) { return e.message(); }

}  // namespace

// Every index kind that has a key must map to the same cell as the literal key text. A kind
// without one yields no key, and `set_index` on an object fails with "bad index" for it.
TEST(Access, ObjectKeysFromIndexes) {
    Interpreter interp;
    Context& cx = interp.context();
    Value obj = Value::object(Object::create(cx));
    Value named = Value::user_data(UserData::create(cx, Tagged{1}, methods_singleton<Named>(cx)));
    struct Case {
        Value index;
        const char* key;  // null: not a key
    };
    // Integral numbers print without a fraction (1.0 and 1e21 give all digits), 1.5 keeps its
    // fraction, and NaN and negative infinity have fixed spellings. Undefined, arrays, objects and
    // user data without methods give no key.
    const Case cases[] = {
        {Value::integer(1), "1"},
        {Value::integer(-12), "-12"},
        {Value::number(1.0), "1"},
        {Value::number(1.5), "1.5"},
        {Value::number(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {Value::number(-std::numeric_limits<double>::infinity()), "-inf"},
        {Value::number(1e21), "1000000000000000000000"},
        {Value::boolean(true), "true"},
        {Value::new_string(cx, "1"), "1"},
        {named, "named"},
        {Value(), nullptr},
        {Value::array(Array::create(cx)), nullptr},
        {Value::object(Object::create(cx)), nullptr},
        {Value::user_data(UserData::create(cx, Tagged{2})), nullptr},
    };
    for (const Case& c : cases) {
        // Tags any failure in this round with the quoted index that caused it.
        SCOPED_TRACE(c.index.quoted());
        std::optional<String*> key = index_to_key(cx, c.index);
        if (!c.key) {
            EXPECT_FALSE(key);
            // `{&c.index, 1}` is a one-element span of indexes.
            auto r = set_index(cx, obj, {&c.index, 1}, Value::integer(1));
            EXPECT_EQ(message(r.error()), "bad index " + c.index.quoted() + " of " + obj.quoted());
            continue;
        }
        ASSERT_TRUE(key);
        // Pointer equality, not text equality: a key is correct only if it is the very cell
        // interning hands out.
        EXPECT_EQ(*key, intern_string(cx, c.key));  // the literal's cell
    }
    // a[1] = 5, then the run-time key "1" and a[1.0] and a["1"] read the same entry.
    Value one = Value::integer(1), five = Value::integer(5);
    ASSERT_TRUE(set_index(cx, obj, {&one, 1}, five));
    // `std::to_string` builds "1" at run time rather than from a literal, yet interning still
    // finds the entry written by `a[1]`.
    EXPECT_EQ(get_field(cx, obj, intern_string(cx, std::to_string(1)))->as_integer(), 5);
    Value one_f = Value::number(1.0), one_s = Value::new_string(cx, "1");
    EXPECT_EQ(get_index(cx, obj, {&one_f, 1})->as_integer(), 5);
    EXPECT_EQ(get_index(cx, obj, {&one_s, 1})->as_integer(), 5);
    // Missing entries: a.x fails, a["x"] reads undefined.
    Value x = Value::new_string(cx, "x");
    // A missing field is an error for `get_field`, but the same name read through `get_index`
    // gives undefined.
    EXPECT_EQ(message(get_field(cx, obj, x.as_string()).error()), "no such field `x` in " + obj.quoted());
    EXPECT_TRUE(get_index(cx, obj, {&x, 1})->is_undefined());
    Value two[] = {one, one};
    // Objects take exactly one index; two fail with their own message.
    EXPECT_EQ(message(get_index(cx, obj, two).error()), obj.quoted() + " does not allow multi-indexing");
}

// Writing index 5 into an empty array grows it to 6 elements, leaving 0 through 4 undefined, as
// the read of index 0 shows.
TEST(Access, ArrayIndexes) {
    Interpreter interp;
    Context& cx = interp.context();
    Value arr = Value::array(Array::create(cx));
    Value five = Value::integer(5);
    ASSERT_TRUE(set_index(cx, arr, {&five, 1}, Value::new_string(cx, "v")));
    EXPECT_EQ(arr.as_array()->size(), 6u);
    Value zero = Value::integer(0);
    EXPECT_TRUE(get_index(cx, arr, {&zero, 1})->is_undefined());
    struct Case {
        Value index;
        std::string outcome;  // the element's display or the error message
    };
    // Numbers truncate toward zero (5.9 reads element 5, -0.5 reads element 0). Index 6 equals the
    // size and is out of bounds, while a negative integer, a string or undefined is a bad index.
    const Case cases[] = {
        {Value::integer(5), "v"},
        {Value::number(5.9), "v"},
        {Value::boolean(true), "undefined"},
        {Value::integer(6), "out of bounds access on array for index 6"},
        {Value::integer(-1), "bad index `-1` of " + arr.quoted()},
        {Value::number(-0.5), "undefined"},  // truncates to 0
        {Value::new_string(cx, "1"), "bad index `1` of " + arr.quoted()},
        {Value(), "bad index `undefined` of " + arr.quoted()},
    };
    for (const Case& c : cases) {
        auto r = get_index(cx, arr, {&c.index, 1});
        // One string covers both outcomes: the element's display on success, the error message
        // otherwise.
        EXPECT_EQ(r ? r->display() : message(r.error()), c.outcome) << c.index.quoted();
    }
    // A huge index is an error for the script, not an allocation.
    Value huge = Value::integer(int64_t(1) << 40);
    // 1 << 40 is 1099511627776. The write must fail before the array grows, so the size stays 6.
    auto w = set_index(cx, arr, {&huge, 1}, five);
    ASSERT_FALSE(w);
    EXPECT_EQ(message(w.error()), "out of bounds access on array for index 1099511627776");
    EXPECT_EQ(arr.as_array()->size(), 6u);
    Value two[] = {zero, zero};
    EXPECT_EQ(message(get_index(cx, arr, two).error()), arr.quoted() + " does not allow multi-indexing");
    EXPECT_EQ(message(set_index(cx, arr, two, five).error()), arr.quoted() + " does not allow multi-indexing");
}

// Field access on a non-object reports "bad object". Indexing a string or a boolean reports that
// the kind does not allow indexing. User data reaches its methods with all indexes, and user data
// without methods fails on both reads and writes.
TEST(Access, OtherKindsAndUserData) {
    Interpreter interp;
    Context& cx = interp.context();
    String* key = intern_string(cx, "x");
    Value zero = Value::integer(0);
    Value abc = Value::new_string(cx, "abc");
    EXPECT_EQ(message(get_field(cx, Value::integer(5), key).error()), "bad object `5`");
    EXPECT_EQ(message(set_field(cx, Value(), key, zero).error()), "bad object `undefined`");
    EXPECT_EQ(message(get_index(cx, abc, {&zero, 1}).error()), "`abc` does not allow indexing");
    EXPECT_EQ(message(set_index(cx, Value::boolean(true), {&zero, 1}, zero).error()), "`true` does not allow indexing");

    Value ud = Value::user_data(UserData::create(cx, Tagged{0}, methods_singleton<IndexRecorder>(cx)));
    Value three[] = {zero, zero, zero};
    EXPECT_EQ(get_index(cx, ud, three)->as_integer(), 3);
    Value bare = Value::user_data(UserData::create(cx, Tagged{0}));
    EXPECT_EQ(message(get_index(cx, bare, three).error()), "UserData does not have methods");
    EXPECT_EQ(message(set_field(cx, bare, key, zero).error()), "UserData does not have methods");
}

// A write through the child creates the child's own entry and leaves the parent's value as it was.
TEST(Access, FieldWritesShadowTheParent) {
    Interpreter interp;
    Context& cx = interp.context();
    Object* parent = Object::create(cx);
    Object* child = Object::create(cx);
    child->borrow_mut(cx).set_parent(parent);
    String* x = intern_string(cx, "x");
    parent->set_field(cx, x, Value::integer(1));
    ASSERT_TRUE(set_field(cx, Value::object(child), x, Value::integer(2)));
    EXPECT_EQ(parent->get_field(x)->as_integer(), 1);
    EXPECT_EQ(get_field(cx, Value::object(child), x)->as_integer(), 2);
}

// Adding two strings concatenates them. Mixing a string with an integer, integer division by zero,
// and incrementing a string each fail with the operator's name and the quoted operands. With an
// array operand, the expected text uses the array's display form.
TEST(Access, RuntimeOperatorsConcatenateAndReportErrors) {
    Interpreter interp;
    Context& cx = interp.context();
    Value ab = Value::new_string(cx, "ab"), cd = Value::new_string(cx, "cd");
    Value joined = apply_binary(cx, BinaryOp::Add, ab, cd).value();
    EXPECT_TRUE(equals(joined, Value::new_string(cx, "abcd")));
    EXPECT_EQ(apply_binary(cx, BinaryOp::Add, ab, Value::integer(1)).error().message(), "bad binary op `ab` add `1`");
    EXPECT_EQ(apply_binary(cx, BinaryOp::IntDiv, Value::integer(1), Value::integer(0)).error().message(),
              "integer division by zero `1` int_div `0`");
    EXPECT_EQ(apply_unary(UnaryOp::Increment, ab).error().message(), "bad unary op inc `ab`");
    Value arr = Value::array(Array::create(cx));
    EXPECT_EQ(apply_binary(cx, BinaryOp::IsLess, ab, arr).error().message(),
              "bad binary op `ab` is_less " + arr.display());
}
