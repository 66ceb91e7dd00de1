#pragma once
// A fixed-size array of megabytes that starts as zeros without being
// written: its pages come fresh from the kernel, which serves every page
// from its shared zero page until the page is first written. A buffer that
// is only partly used (a ring that fills over a run, a window longer than
// the one set) therefore costs neither a fill nor page faults for what
// nobody has touched. For large buffers only: each one takes whole pages.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <class T>
class ZeroPageBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "all bits zero must be a valid value");

public:
    ZeroPageBuffer() = default;
    explicit ZeroPageBuffer(std::size_t count) : size_(count) {
        if (count == 0) return;
        void* pages = mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<T*>(pages);
    }
    ~ZeroPageBuffer() { Release(); }

    ZeroPageBuffer(ZeroPageBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ZeroPageBuffer& operator=(ZeroPageBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ZeroPageBuffer(const ZeroPageBuffer&) = delete;
    ZeroPageBuffer& operator=(const ZeroPageBuffer&) = delete;

    // Every element reads as zero again. The pages written so far go back
    // to the kernel instead of being filled, so an idle buffer stays cheap.
    // Not while another thread reads or writes the buffer.
    void Zero() {
        if (data_ != nullptr && madvise(data_, Bytes(), MADV_DONTNEED) != 0) std::fill(begin(), end(), T{});
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    std::size_t Bytes() const { return size_ * sizeof(T); }
    void Release() {
        if (data_ != nullptr) munmap(data_, Bytes());
        data_ = nullptr;
        size_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
