// Widens the encoder delay and padding recorded in an MP3's LAME tag. A looping tune is
// encoded with a stretch of its own end before it and of its start after it, so the codec
// sees the loop's true neighbours at both edges; the tag then tells the decoder to drop
// those stretches again, leaving exactly one turn of the loop.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sound.h"

namespace zsound {
namespace {

std::uint16_t Crc16(const unsigned char* p, std::size_t n) {  // the tag's CRC-16/ARC
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc >> 1) ^ ((crc & 1) ? 0xA001 : 0));
  }
  return crc;
}

}  // namespace

void WidenMp3Gap(const std::string& path, int extraDelay, int extraPadding) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fail = [&](const std::string& why) { throw std::runtime_error(path + ": " + why); };
  if (f.size() < 400 || f[0] != 0xFF || (f[1] & 0xE0) != 0xE0) fail("does not start with an MPEG frame");
  const bool mpeg1 = (f[1] & 0x18) == 0x18;
  const bool mono = (f[3] & 0xC0) == 0xC0;
  const bool crcProtected = (f[1] & 0x01) == 0;
  std::size_t at = 4 + (crcProtected ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (std::memcmp(&f[at], "Info", 4) != 0 && std::memcmp(&f[at], "Xing", 4) != 0) fail("no Info tag");
  const std::uint32_t flags = static_cast<std::uint32_t>(f[at + 4]) << 24 | f[at + 5] << 16 | f[at + 6] << 8 | f[at + 7];
  at += 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  if (std::memcmp(&f[at], "LAME", 4) != 0) fail("no LAME extension in the Info tag");
  const std::size_t gap = at + 21, crcAt = at + 34;
  if (Crc16(f.data(), crcAt) != (f[crcAt] << 8 | f[crcAt + 1])) fail("LAME tag checksum does not match");
  int delay = f[gap] << 4 | f[gap + 1] >> 4;
  int padding = (f[gap + 1] & 0x0F) << 8 | f[gap + 2];
  delay += extraDelay;
  padding += extraPadding;
  if (delay > 0xFFF || padding > 0xFFF) fail("delay or padding past the tag's 12 bits");
  f[gap] = static_cast<unsigned char>(delay >> 4);
  f[gap + 1] = static_cast<unsigned char>((delay & 0x0F) << 4 | padding >> 8);
  f[gap + 2] = static_cast<unsigned char>(padding & 0xFF);
  const std::uint16_t crc = Crc16(f.data(), crcAt);
  f[crcAt] = static_cast<unsigned char>(crc >> 8);
  f[crcAt + 1] = static_cast<unsigned char>(crc & 0xFF);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  if (!out) fail("cannot rewrite");
}

}  // namespace zsound
