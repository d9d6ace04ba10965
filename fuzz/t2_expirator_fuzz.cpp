// Saved expiration queues from random text: every read ends in a queue or the one failure, and a
// queue that reads writes a text that reads back to the same entries and the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "t2/database/expirator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto queue = t2::expirator_from_json(text);
    if (!queue) {
        if (queue.error().message() != "failed to deserialize data") std::abort();
        return 0;
    }
    if (queue->current_time() != 0) std::abort();
    std::string written = t2::serialize_expirator(*queue);
    auto again = t2::expirator_from_json(written);
    if (!again) std::abort();
    auto a = t2::expirator_entries(*queue), b = t2::expirator_entries(*again);
    if (a.size() != b.size()) std::abort();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].due != b[i].due || !t2::same_expiration(a[i].expiration, b[i].expiration)) std::abort();
    if (t2::serialize_expirator(*again) != written) std::abort();
    // Applying everything never fails either.
    t2::FactMap facts;
    (void)t2::expire_due(*again, UINT64_MAX - 1, facts);
    return 0;
}
