#pragma once
// The methods-table base of the library's container user data: a buffer, map, list, queue or grid
// used where a number is needed stands for its id. Field and index access stay the defaults
// (`MethodUnimplemented`) unless the type overrides them.

#include <cstdint>
#include <optional>

#include "anvil/vm/user_data.hpp"

namespace anvil::stdlib {

template <class Payload>
class IdMethods : public vm::UserDataMethods {
public:
    std::optional<int64_t> coerce_integer(vm::Context&, vm::UserData& ud) override { return int64_t(id(ud)); }
    std::optional<double> coerce_float(vm::Context&, vm::UserData& ud) override { return double(id(ud)); }

private:
    static uint64_t id(vm::UserData& ud) {
        const Payload* p = ud.payload_if<Payload>();
        if constexpr (requires { p->id(); }) return p->id();
        else return p->id;
    }
};

}  // namespace anvil::stdlib
