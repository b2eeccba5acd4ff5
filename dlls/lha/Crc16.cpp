#include "dlls/lha/Crc16.h"

#include <array>

namespace dlls::lha {
namespace {

using TTable = std::array<std::uint16_t, 256>;

// Table k gives the CRC of a byte followed by k zero bytes, so that eight bytes are taken at once
// (tables[0] is the usual byte-at-a-time table).
constexpr std::array<TTable, 8> MakeTables() {
  std::array<TTable, 8> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xA001 : value >> 1;
    tables[0][i] = static_cast<std::uint16_t>(value);
  }
  for (std::size_t k = 1; k < tables.size(); ++k)
    for (unsigned i = 0; i < 256; ++i)
      tables[k][i] =
          static_cast<std::uint16_t>((tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF]);
  return tables;
}

constexpr std::array<TTable, 8> kTables = MakeTables();

}  // namespace

std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  const auto& t = kTables;
  for (; size >= 8; data += 8, size -= 8) {
    const unsigned x = crc ^ (data[0] | (unsigned{data[1]} << 8));
    crc = static_cast<std::uint16_t>(t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                     t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  for (std::size_t i = 0; i < size; ++i)
    crc = static_cast<std::uint16_t>(t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace dlls::lha
