#pragma once
// Work that may overlap the caller's own: it runs on a thread of its own and
// its answer is waited for where it is needed. Where no thread can be had the
// future is empty (valid() is false), and the caller does the work itself.
// Destroying a future of such work waits for the thread.
#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace platform {

template <typename Work>
std::future<std::invoke_result_t<Work>> StartOnThreadOfItsOwn(Work work) {
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace platform
