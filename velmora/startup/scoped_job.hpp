#pragma once
// One start-up job on a thread of its own, its result kept for the join. The destructor waits for
// the thread whether or not the result was taken, so a scope that returns early (another job
// failed) still waits for every job it started: declare jobs in reverse join order.

#include <optional>
#include <thread>
#include <utility>

#include "anvil/util/fatal.hpp"

namespace velmora::startup {

template <class R>
class ScopedJob {
public:
    template <class F>
    explicit ScopedJob(F body) : thread_([this, body = std::move(body)]() mutable { result_.emplace(body()); }) {}
    ScopedJob(const ScopedJob&) = delete;
    ScopedJob& operator=(const ScopedJob&) = delete;

    R join() {
        thread_.join();
        if (!result_) anvil::fatal("a start-up job ended without a result");
        return std::move(*result_);
    }

private:
    std::optional<R> result_;
    std::jthread thread_;  // last: joined before the result goes
};

}  // namespace velmora::startup
