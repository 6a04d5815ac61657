// The replay corpus as the test programs hold it (tests/replay/corpus.cmake makes
// replay_corpus.inc), and what the tests do to its files.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace corpus {

struct File {
  const char* name;
  std::int32_t time;     // what the re-run must give
  std::uint32_t frames;
  std::string_view bytes;
};

inline constexpr File kFiles[] = {
#include "replay_corpus.inc"
};

inline std::string Bytes(const char* name) {
  for (const File& file : kFiles)
    if (std::string_view(file.name) == name) return std::string(file.bytes);
  return {};
}

// CRC-32 as the format's check sum has it.
inline std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}

// The file with its body length and check sum made to fit again, so that a change to a field
// reaches the reader's own checks of it.
inline std::string Mended(std::string bytes) {
  if (bytes.size() < 20) return bytes;
  const std::uint32_t body = static_cast<std::uint32_t>(bytes.size() - 20);
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(body >> (8 * i));
  const std::uint32_t sum = Crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<char>(sum >> (8 * i));
  return bytes;
}

}  // namespace corpus
