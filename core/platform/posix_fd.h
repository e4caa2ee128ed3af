// Small POSIX helpers shared by the stand-in's platform files.
#pragma once

#include <unistd.h>

#include <cstring>

#include "platform/api.h"

namespace varnowlet::posix {

// File errors of the real system keep their own numbers and texts.
inline OsError errno_error(int error) {
    return OsError{static_cast<std::uint32_t>(error), std::strerror(error)};
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and reports whether that worked: a delayed write error shows only here.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

} // namespace varnowlet::posix
