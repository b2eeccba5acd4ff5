// Whole reads and writes on a file descriptor, retried over short transfers and signals. Each
// answers 0 or the errno of the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Reads until size bytes arrived or the file ends; got counts them, also after a failure.
int ReadAll(int fd, void* data, std::size_t size, std::size_t& got);
// Reads exactly size bytes at an offset; a file that ends before them answers EIO.
int PReadAll(int fd, void* data, std::size_t size, std::uint64_t offset);
// The same into out, resized to size.
int PReadAll(int fd, std::vector<std::uint8_t>& out, std::size_t size, std::uint64_t offset);
// Writes every byte (at an offset).
int WriteAll(int fd, const void* data, std::size_t size);
int PWriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset);

}  // namespace platform
