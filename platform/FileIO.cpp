#include "platform/FileIO.h"

#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Calls transfer(at, count, done), which moves some of the count bytes at `at`, done bytes
// into the whole, until size bytes moved or a transfer moved nothing. 0 or the errno.
template <class TByte, class TTransfer>
int TransferAll(TByte* bytes, std::size_t size, std::size_t& done, TTransfer transfer) {
  done = 0;
  while (done < size) {
    const ssize_t n = transfer(bytes + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// For transfers that must move every byte: one that stopped early is an I/O error (a file that
// ended before the bytes asked for, a write that made no progress).
template <class TByte, class TTransfer>
int TransferExactly(TByte* bytes, std::size_t size, TTransfer transfer) {
  std::size_t done = 0;
  const int error = TransferAll(bytes, size, done, transfer);
  return error != 0 ? error : done < size ? EIO : 0;
}

}  // namespace

int ReadAll(int fd, void* data, std::size_t size, std::size_t& got) {
  return TransferAll(
      static_cast<std::uint8_t*>(data), size, got,
      [fd](std::uint8_t* at, std::size_t count, std::size_t) { return ::read(fd, at, count); });
}

int PReadAll(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return TransferExactly(static_cast<std::uint8_t*>(data), size,
                         [fd, offset](std::uint8_t* at, std::size_t count, std::size_t done) {
                           return ::pread(fd, at, count, static_cast<off_t>(offset + done));
                         });
}

int PReadAll(int fd, std::vector<std::uint8_t>& out, std::size_t size, std::uint64_t offset) {
  out.resize(size);
  return PReadAll(fd, out.data(), size, offset);
}

int WriteAll(int fd, const void* data, std::size_t size) {
  return TransferExactly(static_cast<const std::uint8_t*>(data), size,
                         [fd](const std::uint8_t* at, std::size_t count, std::size_t) {
                           return ::write(fd, at, count);
                         });
}

int PWriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return TransferExactly(static_cast<const std::uint8_t*>(data), size,
                         [fd, offset](const std::uint8_t* at, std::size_t count, std::size_t done) {
                           return ::pwrite(fd, at, count, static_cast<off_t>(offset + done));
                         });
}

}  // namespace platform
