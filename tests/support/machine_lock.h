#pragma once
// A lock that every process of the machine sees: tests of two clones, or two
// ctest runs, that need one thing of which the machine has only one (a fixed
// port, a sound server's name) take turns. The lock file lies in /tmp itself,
// not in a case's own temporary folder, and goes with the process.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace test_support {

class MachineLock {
public:
    enum class Wait { Yes, No };
    MachineLock() = default;  // holds nothing
    MachineLock(const std::string& name, Wait wait) {
        // Read only: flock needs no more, and a lock file another user made opens so.
        fd_ = open(("/tmp/" + name + ".lock").c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0 && flock(fd_, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0)) != 0) Release();
    }
    ~MachineLock() { Release(); }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    MachineLock(MachineLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    MachineLock& operator=(MachineLock&& other) noexcept {
        if (this != &other) {
            Release();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    bool Held() const { return fd_ >= 0; }

private:
    void Release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

}  // namespace test_support
