// The CRC-16 of LHA archives (reflected polynomial 0xA001, initial value 0), for member data and
// level-2 headers alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dlls::lha {

// Continues a CRC over more bytes; start with 0.
std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace dlls::lha
