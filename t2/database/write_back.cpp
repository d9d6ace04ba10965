/*
 * Carries out compiled writes against the fact database and, for writes with `expires`, queues an
 * ExpirationWriteBack that reverses them later. The name is rendered first, because both the
 * stored fact and the undo are keyed on that rendered text rather than on the template. The amount
 * an Add or Subtract applies is kept, so its undo reverses exactly that amount.
 */
#include "t2/database/write_back.hpp"

#include <string>

#include "anvil/util/saturate.hpp"
#include "t2/diagnostics/log.hpp"

namespace t2 {

namespace {

float amount_of(const WorldFact& value) {
    if (const float* f = value.if_f32()) return *f;
    if (const int64_t* i = value.if_i64()) return float(*i);
    return 0.0f;  // the compiler lets only numbers through to Add and Subtract
}

// Set maps to Set, because its undo restores a stored value instead of reversing an amount.
WriteOperator inverse(WriteOperator op) {
    switch (op) {
        case WriteOperator::Add: return WriteOperator::Subtract;
        case WriteOperator::Subtract: return WriteOperator::Add;
        case WriteOperator::Set: break;
    }
    return WriteOperator::Set;
}

}  // namespace

void write_back(const Write& write, uint64_t now, Database& database, Expirator& expirator,
                const NameMap<InitFact>& init_facts) {
    std::string name;
    // A truthy result means some part could not be rendered; the write still goes ahead under the
    // name as rendered.
    if (format_template(write.name, database, name)) {
        log_warn(database_log(), "FAILED TO RESOLVE: `{}`! Resolved it to `{}`! This is almost definitely a bad thing!",
                                 display_template(write.name), name);
    }

    // Declared outside the branch so the undo below can reuse the same amount; it stays 0 for Set,
    // where it is unused.
    float amount = 0.0f;
    if (write.op == WriteOperator::Set) {
        database.insert(std::string_view(name), write.value);
    } else {
        amount = amount_of(write.value);
        const WorldFact* current = database.get(name);
        const float* held = current ? current->if_f32() : nullptr;
        const float base = held ? *held : 0.0f;
        const float result = write.op == WriteOperator::Add ? base + amount : base - amount;
        database.insert(std::string_view(name), WorldFact::f32(result));
    }

    if (!write.expires) return;
    ExpirationWriteBack undo;
    undo.op = inverse(write.op);
    if (write.op == WriteOperator::Set) {
        // Looked up by the rendered name, so a name filled in from queries restores that
        // particular fact's initial value.
        auto init = init_facts.find(name);
        undo.rhs = init == init_facts.end() ? WorldFact::undefined() : init->second.value;
    } else {
        undo.rhs = WorldFact::f32(amount);
    }
    undo.lhs = std::move(name);
    // Example: with now 100 and expires 30 the undo is due at 130. With now near the top of
    // uint64_t, the sum stays at the maximum instead of wrapping to an early time.
    expirator_insert(expirator, anvil::util::saturating_add(now, *write.expires), Expiration(std::move(undo)));
}

void apply_writes(Database& database, uint64_t now, Expirator& expirator, const NameMap<InitFact>& init_facts,
                  std::span<const Write> writes) {
    for (const Write& write : writes) write_back(write, now, database, expirator, init_facts);
}

}  // namespace t2
