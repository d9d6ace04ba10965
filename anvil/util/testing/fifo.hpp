#pragma once
// FIFOs in the place of files, for the tests of readers that must refuse them instead of waiting
// on a writer. A reader that regresses would block for ever; `call_beside_fifo` bounds that.
//
//   const std::string fifo = anvil::test_support::make_fifo(dir + "/settings.json");
//   auto read = anvil::test_support::call_beside_fifo(fifo, [&] { return read_settings(fifo); });
//   ASSERT_TRUE(read.has_value()) << "the reader waited on the FIFO";

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

namespace anvil::test_support {

// Makes a FIFO at `path` and returns the path.
inline std::string make_fifo(const std::string& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path << ": errno " << errno;
    return path;
}

// Runs `read` on a thread of its own and returns its result. A call still running after `limit`
// is taken to be waiting on the FIFO at `fifo`: a writer opens and closes it, which ends any
// reader's wait there, and the result is none.
template <class Read>
std::optional<std::invoke_result_t<Read>> call_beside_fifo(const std::string& fifo, Read read,
                                                           std::chrono::seconds limit = std::chrono::seconds(10)) {
    using Value = std::invoke_result_t<Read>;
    std::packaged_task<Value()> task(std::move(read));
    std::future<Value> done = task.get_future();
    std::thread reader(std::move(task));
    if (done.wait_for(limit) == std::future_status::ready) {
        reader.join();
        return done.get();
    }
    // Opening the write end without blocking succeeds once a reader has the FIFO open or is
    // waiting to; until then it fails with ENXIO.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    return std::nullopt;
}

}  // namespace anvil::test_support
