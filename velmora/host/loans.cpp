/*
 * Builds the stop message for a failed borrow: the access kind, the lent type's name, then the
 * freeze error's name in place of a debug text.
 */
#include "velmora/host/loans.hpp"

#include <string>

namespace velmora::host {

void loan_failed(bool exclusive, std::string_view name, FreezeAccessError e) {
    std::string what = exclusive ? "failed to get mutable access to " : "failed to get immutable access to ";
    what += name;
    stop_with_debug(what, anvil::util::freeze_access_error_name(e));
}

}  // namespace velmora::host
