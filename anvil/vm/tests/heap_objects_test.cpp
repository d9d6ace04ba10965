/*
 * Tests the VM's heap types. Object tests cover field order, shadowing along the parent chain,
 * borrow misuse and collection. Array tests cover capacity and growth limits. Registry tests cover
 * one singleton per type in each interpreter, nested and failing creation, borrows and write
 * barriers. Further tests check an interpreter's starting state and UserData: its default methods,
 * downcasting, and how payloads are traced, destroyed and account for external memory.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/registry.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/user_data.hpp"

using namespace anvil;
using namespace anvil::vm;

namespace {

// Lists the object's own field names in table order under a shared borrow, which lasts until the
// end of the full expression.
std::vector<std::string> keys_of(const Object& o) {
    std::vector<std::string> out;
    o.borrow().fields().for_each([&](String* k, const Value&) { out.emplace_back(k->view()); });
    return out;
}

}  // namespace

TEST(Object, FieldsKeepInsertionOrderThroughRemovalsAndGrowth) {
    Interpreter interp;
    Context& cx = interp.context();
    Object* o = Object::create(cx);
    std::vector<std::string> expected;
    // Past the size at which the table starts indexing, with removals in between.
    for (int i = 0; i < 40; ++i) {
        std::string k = "k" + std::to_string(i);
        o->set_field(cx, intern_string(cx, k), Value::integer(i));
        expected.push_back(k);
        if (i % 3 == 2) {
            std::string gone = "k" + std::to_string(i - 1);
            EXPECT_EQ(o->remove_field(cx, intern_string(cx, gone))->as_integer(), i - 1);
            std::erase(expected, gone);
        }
    }
    // Replacing keeps the place; re-adding a removed key goes to the end.
    o->set_field(cx, intern_string(cx, "k0"), Value::integer(100));
    // k1 was removed earlier, so setting it again appends it after k39, while the earlier k0
    // replacement keeps first place; 28 keys remain.
    o->set_field(cx, intern_string(cx, "k1"), Value::integer(101));
    expected.push_back("k1");
    EXPECT_EQ(keys_of(*o), expected);
    EXPECT_EQ(o->size(), expected.size());
    EXPECT_EQ(o->get_field(intern_string(cx, "k0"))->as_integer(), 100);
    for (int i = 0; i < 40; ++i) {
        std::string k = "k" + std::to_string(i);
        bool present = std::find(expected.begin(), expected.end(), k) != expected.end();
        EXPECT_EQ(o->get_field(intern_string(cx, k)).has_value(), present) << k;
    }
    // Remove everything but one, then clear.
    for (const std::string& k : expected)
        if (k != "k8") o->remove_field(cx, intern_string(cx, k));
    EXPECT_EQ(keys_of(*o), std::vector<std::string>{"k8"});
    o->clear(cx);
    EXPECT_EQ(o->size(), 0u);
    EXPECT_FALSE(o->get_field(intern_string(cx, "k8")));
}

TEST(Object, ParentChainLookupAndShadowing) {
    Interpreter interp;
    Context& cx = interp.context();
    Object* top = Object::create(cx);
    Object* mid = Object::create(cx);
    Object* child = Object::create(cx);
    mid->borrow_mut(cx).set_parent(top);
    child->borrow_mut(cx).set_parent(mid);
    String* x = intern_string(cx, "x");
    String* only_top = intern_string(cx, "only_top");
    top->set_field(cx, only_top, Value::integer(3));
    mid->set_field(cx, x, Value::integer(2));
    child->set_field(cx, x, Value::integer(1));
    EXPECT_EQ(child->get_field(only_top)->as_integer(), 3);
    EXPECT_EQ(child->get_field(x)->as_integer(), 1);
    // Removal touches only the child's own field, and afterwards the parent's x is found again.
    EXPECT_EQ(child->remove_field(cx, x)->as_integer(), 1);
    EXPECT_EQ(child->get_field(x)->as_integer(), 2);  // the parent's value shows through
    EXPECT_FALSE(child->remove_field(cx, only_top));   // parents are never touched
    EXPECT_EQ(top->get_field(only_top)->as_integer(), 3);
    EXPECT_FALSE(child->get_own(only_top));
    // A key built at run time is the literal's cell.
    child->set_field(cx, intern_string(cx, std::string("a") + "b"), Value::integer(9));
    EXPECT_EQ(child->get_field(intern_string(cx, "ab"))->as_integer(), 9);
}

TEST(Object, BorrowMisuseStops) {
    Interpreter interp;
    Context& cx = interp.context();
    Object* o = Object::create(cx);
    String* k = intern_string(cx, "k");
    // Death tests run the block in a child process; the guard declared in the block keeps the
    // borrow active while the conflicting call is made.
    EXPECT_DEATH(
        {
            auto w = o->borrow_mut(cx);
            o->get_field(k);
        },
        "already mutably borrowed: BorrowError");
    EXPECT_DEATH(
        {
            auto r = o->borrow();
            o->set_field(cx, k, Value());
        },
        "already borrowed: BorrowMutError");
    Array* a = Array::create(cx);
    EXPECT_DEATH(
        {
            auto r = a->borrow();
            a->push(cx, Value());
        },
        "already borrowed: BorrowMutError");
    // Shared borrows stack.
    auto r1 = o->borrow();
    auto r2 = o->borrow();
    EXPECT_EQ(r2.fields().size(), 0u);
}

TEST(Object, SurvivesCollectionOnlyWhileReachable) {
    Interpreter interp;
    Context& cx = interp.context();
    interp.arena().set_stress(false);
    Object* kept = Object::create(cx);
    cx.globals().set_field(cx, intern_string(cx, "kept"), Value::object(kept));
    Array* arr = Array::create(cx);
    kept->set_field(cx, intern_string(cx, "arr"), Value::array(arr));
    arr->push(cx, Value::new_string(cx, "element"));
    // Not stored anywhere, so the next full collection must reduce the live-cell count.
    Object::create(cx);  // garbage
    uint64_t before = interp.metrics().live_cells;
    interp.collect_all();
    EXPECT_LT(interp.metrics().live_cells, before);
    EXPECT_EQ(kept->get_field(intern_string(cx, "arr"))->as_array(), arr);
    EXPECT_EQ(arr->get(0)->as_string()->view(), "element");
    // The tables' memory counts for pacing and is released with the cells.
    uint64_t external = interp.metrics().external_bytes;
    EXPECT_GT(external, 0u);
    cx.globals().remove_field(cx, intern_string(cx, "kept"));
    interp.collect_all();
    EXPECT_LT(interp.metrics().external_bytes, external);
}

TEST(Array, CapacityAndGrowth) {
    Interpreter interp;
    Context& cx = interp.context();
    EXPECT_EQ(Array::create(cx)->capacity(), 0u);
    EXPECT_EQ(Array::with_capacity(cx, 0)->capacity(), 0u);
    Array* a = Array::with_capacity(cx, 4);
    EXPECT_GE(a->capacity(), 4u);
    // Setting index 5 on an empty array grows its size to 6, and slots 0 to 4 read back as
    // undefined.
    EXPECT_TRUE(a->set_growing(cx, 5, Value::integer(5)));
    EXPECT_EQ(a->size(), 6u);
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(a->get(i)->is_undefined());
    EXPECT_FALSE(a->get(6));
    // kMaxArrayLength is 2^27 = 134217728.
    EXPECT_EQ(kMaxArrayLength, uint64_t(1) << 27) << "2 GiB of values";
    // An index equal to the limit is already refused; the error names the index and the size stays
    // 6.
    auto beyond = a->set_growing(cx, kMaxArrayLength, Value());
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message(), "out of bounds access on array for index 134217728");
    EXPECT_EQ(a->size(), 6u);
    // Growth the heap's ceiling does not allow is refused before it is made.
    interp.arena().set_heap_limit(interp.arena().heap_size() + 1000);
    auto too_big = a->set_growing(cx, 1000, Value());
    ASSERT_FALSE(too_big);
    EXPECT_TRUE(too_big.error().is<HeapLimitExceeded>());
    EXPECT_EQ(a->size(), 6u);
    interp.arena().set_heap_limit(gc::Arena::kDefaultHeapLimit);
    Array* b = Array::from_values(cx, {Value::integer(1), Value::integer(2)});
    EXPECT_EQ(b->borrow().values().size(), 2u);
    // A requested capacity beyond the limit aborts rather than returning an error.
    EXPECT_DEATH(Array::with_capacity(cx, size_t(kMaxArrayLength) + 1),
                 "array capacity of 134217729 values asked for, beyond the limit of 134217728");
}

// ---- Registry ---------------------------------------------------------------------------------

namespace {

// Counts Counter constructions, so the test can see the singleton was built only once.
int g_counter_constructed = 0;

// Holds a heap string and reports it in trace, so the string survives collections only through the
// registry.
struct Counter {
    explicit Counter(Context& cx) : name(Value::new_string(cx, "counter")) { ++g_counter_constructed; }
    void trace(gc::Tracer& t) const { name.trace(t); }
    Value name;
    int hits = 0;
};

// CycleA's constructor asks for CycleB, whose constructor asks for CycleA, so creating either one
// re-enters its own creation.
struct CycleB;
struct CycleA {
    explicit CycleA(Context& cx);
};
struct CycleB {
    explicit CycleB(Context& cx) { cx.registry().singleton<CycleA>(cx); }
};
CycleA::CycleA(Context& cx) { cx.registry().singleton<CycleB>(cx); }

struct Leaf {
    explicit Leaf(Context&) {}
};
// Creates the Leaf singleton during its own construction, which tests nested creation.
struct NeedsLeaf {
    explicit NeedsLeaf(Context& cx) : leaf(&cx.registry().singleton<Leaf>(cx)) {}
    Leaf* leaf;
};

}  // namespace

TEST(Registry, SingletonIsCreatedOnceAndKeptAlive) {
    Interpreter interp;
    Context& cx = interp.context();
    g_counter_constructed = 0;
    const Counter& a = cx.registry().singleton<Counter>(cx);
    // The value written through singleton_mut must still be seen after a full collection.
    cx.registry().singleton_mut<Counter>(cx)->hits = 7;
    interp.collect_all();
    const Counter& b = cx.registry().singleton<Counter>(cx);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(b.hits, 7);
    EXPECT_EQ(g_counter_constructed, 1);
    EXPECT_EQ(b.name.as_string()->view(), "counter");  // traced through the registry
}

TEST(Registry, NestedCreationAndSelfDependency) {
    Interpreter interp;
    Context& cx = interp.context();
    NeedsLeaf& n = cx.registry().singleton<NeedsLeaf>(cx);
    EXPECT_TRUE(cx.registry().contains<Leaf>());
    EXPECT_EQ(n.leaf, &cx.registry().singleton<Leaf>(cx));
    EXPECT_DEATH(cx.registry().singleton<CycleA>(cx), "singleton creation depends on itself");
}

namespace {
// Traces every stored value, so strings pushed into names stay alive.
struct Names {
    explicit Names(Context&) {}
    void trace(gc::Tracer& t) const {
        for (const Value& v : names) v.trace(t);
    }
    std::vector<Value> names;
};
}  // namespace

// A singleton that gains a heap reference after the collector traced it keeps that reference
// alive: the mutable borrow barriers the singleton's cell.
TEST(Registry, MutableBorrowBarriersTheSingletonCell) {
    Interpreter interp;
    Context& cx = interp.context();
    cx.registry().singleton<Names>(cx);
    interp.arena().set_stress_mode(gc::StressMode::Incremental);
    // After one step under incremental stress, the singleton has already been traced.
    interp.collect_step();  // every reachable cell is black now, the singleton's too
    ASSERT_EQ(interp.arena().phase(), gc::Phase::Propagate);
    for (int i = 0; i < 3; ++i) {
        Value fresh = Value::new_string(cx, "name " + std::to_string(i));
        // Each push happens after the singleton was traced; the assertions after collect_all show
        // the strings survive only because singleton_mut barriers the cell.
        cx.registry().singleton_mut<Names>(cx)->names.push_back(fresh);
        interp.collect_step();
    }
    interp.collect_all();
    const Names& names = cx.registry().singleton<Names>(cx);
    ASSERT_EQ(names.names.size(), 3u);
    EXPECT_EQ(names.names[2].as_string()->view(), "name 2");
    // The interner still holding "name 0" after a full collection shows that the first pushed
    // string survived.
    EXPECT_TRUE(cx.interner().contains("name 0"));
}

TEST(Registry, OverlappingMutableBorrowsStop) {
    Interpreter interp;
    Context& cx = interp.context();
    // first keeps the mutable borrow held for the rest of the test, so both later requests abort.
    auto first = cx.registry().singleton_mut<Names>(cx);
    EXPECT_DEATH(cx.registry().singleton_mut<Names>(cx), "already borrowed: BorrowMutError");
    EXPECT_DEATH(cx.registry().singleton<Names>(cx), "already mutably borrowed: BorrowError");
}

namespace {
// Each N is a distinct type with its own registry slot; n records N, and heap marks which
// interpreter wrote to it.
template <int N>
struct Numbered {
    explicit Numbered(Context&) : n(N) {}
    int n;
    int heap = 0;
};
// Decides whether the Flaky constructor throws.
bool g_flaky_fails = true;
struct Flaky {
    explicit Flaky(Context&) {
        if (g_flaky_fails) throw std::runtime_error("not now");
    }
};
}  // namespace

// Singletons are found by a number per type: heaps that ask for types in different orders (and a
// heap made after many types were numbered) each get their own cells, each type its own.
TEST(Registry, EachHeapKeepsItsOwnCellPerType) {
    Interpreter first;
    Interpreter second;
    Context& a = first.context();
    Context& b = second.context();
    a.registry().singleton<Numbered<1>>(a).heap = 1;
    a.registry().singleton<Numbered<2>>(a).heap = 1;
    b.registry().singleton<Numbered<3>>(b).heap = 2;
    b.registry().singleton<Numbered<2>>(b).heap = 2;
    // Created after several types already have numbers, to check that later heaps start empty.
    Interpreter third;
    Context& c = third.context();
    c.registry().singleton<Numbered<4>>(c).heap = 3;
    EXPECT_FALSE(a.registry().contains<Numbered<3>>());
    EXPECT_FALSE(b.registry().contains<Numbered<1>>());
    EXPECT_FALSE(c.registry().contains<Numbered<1>>());
    // Each registry counts only the types requested through it.
    EXPECT_EQ(a.registry().size(), 2u);
    EXPECT_EQ(b.registry().size(), 2u);
    EXPECT_EQ(c.registry().size(), 1u);
    first.collect_all();
    second.collect_all();
    EXPECT_EQ(a.registry().singleton<Numbered<1>>(a).n, 1);
    EXPECT_EQ(a.registry().singleton<Numbered<2>>(a).heap, 1);
    EXPECT_EQ(b.registry().singleton<Numbered<2>>(b).heap, 2);
    EXPECT_EQ(b.registry().singleton<Numbered<3>>(b).n, 3);
    EXPECT_NE(&a.registry().singleton<Numbered<2>>(a), &b.registry().singleton<Numbered<2>>(b));
    EXPECT_EQ(c.registry().singleton<Numbered<4>>(c).heap, 3);
    // Asking another heap for a type creates it there, fresh.
    EXPECT_EQ(c.registry().singleton<Numbered<1>>(c).heap, 0);
    EXPECT_EQ(c.registry().size(), 2u);
}

// A singleton whose construction fails leaves no entry behind; a later request creates it.
TEST(Registry, FailedCreationLeavesNoEntry) {
    Interpreter interp;
    Context& cx = interp.context();
    cx.registry().singleton<Leaf>(cx);
    g_flaky_fails = true;
    // The throw propagates out of singleton, and the size stays 1, counting only Leaf.
    EXPECT_THROW(cx.registry().singleton<Flaky>(cx), std::runtime_error);
    EXPECT_FALSE(cx.registry().contains<Flaky>());
    EXPECT_EQ(cx.registry().size(), 1u);
    g_flaky_fails = false;
    cx.registry().singleton<Flaky>(cx);
    EXPECT_TRUE(cx.registry().contains<Flaky>());
    EXPECT_EQ(cx.registry().size(), 2u);
}

TEST(Interpreter, StartsWithEmptyGlobalsAndCollectsUnreferencedStrings) {
    Interpreter interp;
    Context& cx = interp.context();
    EXPECT_EQ(cx.globals().size(), 0u);
    EXPECT_EQ(cx.globals().parent(), nullptr);
    EXPECT_EQ(cx.registry().size(), 0u);
    // Interned but held by no value; after the two full collections the interner must no longer
    // contain it.
    intern_string(cx, "transient");
    interp.arena().set_stress(false);
    interp.collect_all();
    interp.collect_all();
    EXPECT_FALSE(cx.interner().contains("transient"));
}

// ---- User data --------------------------------------------------------------------------------

namespace {

// Plain payload with no trace and no destructor.
struct Small {
    int32_t a;
    int32_t b;
};

struct Big {
    Value held;  // a heap reference inside a boxed payload
    int64_t pad[4] = {};
    int* destroyed = nullptr;
    void trace(gc::Tracer& t) const { held.trace(t); }
    Big(Value v, int* d) : held(v), destroyed(d) {}
    // The move constructor clears the source's pointer, so the moved-from temporary's destructor
    // counts nothing; only the boxed payload's destruction is counted.
    Big(Big&& o) noexcept : held(o.held), destroyed(std::exchange(o.destroyed, nullptr)) {}
    ~Big() {
        if (destroyed) ++*destroyed;
    }
};

// A payload that reports memory of its own to the arena, as containers do.
struct Reporting {
    ExternalBytes external;
    // Called with the arena so the payload's reported bytes are taken out of the arena's external
    // count.
    void finalize(gc::Arena& arena) { external.release(arena); }
};

// Overrides only get_field and returns the Small payload's a; the other methods keep their
// error-returning defaults.
class GetOnly final : public UserDataMethods {
public:
    Result<Value, RuntimeError> get_field(Context&, UserData& ud, String*) override {
        return Value::integer(ud.payload_if<Small>()->a);
    }
};

}  // namespace

TEST(UserData, MethodsDefaultsAndDowncast) {
    Interpreter interp;
    Context& cx = interp.context();
    String* key = intern_string(cx, "f");
    UserData* bare = UserData::create(cx, Small{1, 2});
    // Without methods, get_field returns an error and both coercions come back empty.
    auto r = bare->get_field(cx, key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "UserData does not have methods");
    EXPECT_FALSE(bare->coerce_string(cx));
    EXPECT_FALSE(bare->coerce_integer(cx));

    bare->set_methods(cx, methods_singleton<GetOnly>(cx));
    EXPECT_EQ(bare->get_field(cx, key)->as_integer(), 1);
    auto w = bare->set_field(cx, key, Value());
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(), "`UserDataMethods` impl does not have a set_field method");
    EXPECT_EQ(bare->get_index(cx, {}).error().message(),
              "`UserDataMethods` impl does not have a get_index method");
    // with_iter succeeds but holds no iterator.
    EXPECT_FALSE(bare->with_iter(cx).value().has_value());  // not iterable

    auto wrong = bare->downcast<Big>();
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "UserData type mismatch");
    EXPECT_EQ(bare->downcast<Small>().value()->b, 2);
    // methods_singleton gives the same pointer that set_methods installed.
    EXPECT_EQ(methods_singleton<GetOnly>(cx), bare->methods());
}

TEST(UserData, BoxedPayloadIsTracedAndDestroyed) {
    // Declared outside the interpreter's scope so it can be read after the heap is gone.
    int destroyed = 0;
    {
        Interpreter interp;
        Context& cx = interp.context();
        interp.arena().set_stress(false);
        UserData* ud = UserData::create(cx, Big(Value::new_string(cx, "held by payload"), &destroyed));
        cx.globals().set_field(cx, intern_string(cx, "ud"), Value::user_data(ud));
        interp.collect_all();
        EXPECT_EQ(ud->payload_if<Big>()->held.as_string()->view(), "held by payload");
        cx.globals().remove_field(cx, intern_string(cx, "ud"));
        interp.collect_all();
        EXPECT_EQ(destroyed, 1);
        // Never rooted; it is destroyed with the interpreter at the closing brace, which brings
        // destroyed to 2.
        UserData::create(cx, Big(Value(), &destroyed));  // dropped with the heap
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(UserData, PayloadReportsItsMemoryUntilFreed) {
    Interpreter interp;
    Context& cx = interp.context();
    interp.arena().set_stress(false);
    // Setting the key first lets the globals table grow before base is measured, so that growth is
    // not counted in the differences below.
    cx.globals().set_field(cx, intern_string(cx, "kept"), Value());  // the globals' table grows here
    interp.collect_all();
    const uint64_t base = interp.metrics().external_bytes;
    UserData* kept = UserData::create(cx, Reporting{});
    cx.globals().set_field(cx, intern_string(cx, "kept"), Value::user_data(kept));
    kept->payload_if<Reporting>()->external.update(cx.arena(), 1000);
    // Reports 5000 bytes from an unrooted payload; the collection must finalize it and bring the
    // count back to base + 1000.
    UserData::create(cx, Reporting{})->payload_if<Reporting>()->external.update(cx.arena(), 5000);  // garbage
    EXPECT_EQ(interp.metrics().external_bytes, base + 6000);
    interp.collect_all();
    EXPECT_EQ(interp.metrics().external_bytes, base + 1000);
    // Replacing the only reference lets the next collection release the last 1000 bytes.
    cx.globals().set_field(cx, intern_string(cx, "kept"), Value());
    interp.collect_all();
    EXPECT_EQ(interp.metrics().external_bytes, base);
}
