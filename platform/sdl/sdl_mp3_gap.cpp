// The silence an MP3 encoder adds before and after a tune, which a looping tune must not
// keep. mpg123 drops it by the LAME tag; dr_mp3 (the web and Windows builds) keeps it, so
// the decoded sound is cut to the tag's length here.
#include <cstring>

#include "platform/sdl/sdl_internal.h"

namespace zsdl {
namespace {

// What every MPEG audio decoder adds before the first sample on top of the encoder's delay.
constexpr int kDecoderDelay = 529;

}  // namespace

Mp3Gap ReadMp3Gap(SDL_RWops* file) {
  Mp3Gap gap;
  const Sint64 start = SDL_RWtell(file);
  // An ID3v2 tag, then the first frame with its Info tag: 200 bytes hold the frame's side
  // information, the Info fields and the LAME extension.
  unsigned char head[10] = {};
  Sint64 frameAt = start;
  if (SDL_RWread(file, head, 1, sizeof head) == sizeof head && std::memcmp(head, "ID3", 3) == 0) {
    const std::uint32_t size = (head[6] & 0x7Fu) << 21 | (head[7] & 0x7Fu) << 14 |
                               (head[8] & 0x7Fu) << 7 | (head[9] & 0x7Fu);
    frameAt += 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
  }
  unsigned char f[200] = {};
  const bool read = SDL_RWseek(file, frameAt, RW_SEEK_SET) >= 0 &&
                    SDL_RWread(file, f, 1, sizeof f) == sizeof f;
  SDL_RWseek(file, start, RW_SEEK_SET);
  // Frame sync, Layer III, a known sample rate.
  if (!read || f[0] != 0xFF || (f[1] & 0xE0) != 0xE0 || (f[1] & 0x06) != 0x02) return gap;
  const int version = (f[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int rateIndex = (f[2] >> 2) & 3;
  if (version == 1 || rateIndex == 3) return gap;
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const bool mono = (f[3] & 0xC0) == 0xC0;
  std::size_t at = 4 + ((f[1] & 0x01) == 0 ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (std::memcmp(f + at, "Info", 4) != 0 && std::memcmp(f + at, "Xing", 4) != 0) return gap;
  const std::uint32_t flags = BigEndian(f + at + 4, 4);
  if ((flags & 1) == 0) return gap;  // no frame count
  const std::uint32_t frames = BigEndian(f + at + 8, 4);
  at += 12 + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
  if (std::memcmp(f + at, "LAME", 4) != 0 && std::memcmp(f + at, "Lav", 3) != 0) return gap;
  const std::uint32_t delayAndPadding = BigEndian(f + at + 21, 3);
  gap.found = true;
  gap.rate = kRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
  gap.frameSamples = mpeg1 ? 1152 : 576;
  gap.frames = frames;
  gap.delay = static_cast<int>(delayAndPadding >> 12);
  gap.padding = static_cast<int>(delayAndPadding & 0xFFF);
  return gap;
}

void TrimMp3Gap(Mix_Chunk* chunk, const Mp3Gap& gap, int rate, int frameBytes) {
  if (!gap.found || chunk == nullptr || rate != gap.rate || frameBytes <= 0) return;
  const std::uint64_t decoded = chunk->alen / static_cast<Uint32>(frameBytes);
  const std::uint64_t spf = static_cast<std::uint64_t>(gap.frameSamples);
  const std::uint64_t audio = gap.frames * spf;
  const std::uint64_t cut = static_cast<std::uint64_t>(gap.delay) + kDecoderDelay;
  const std::uint64_t edges = static_cast<std::uint64_t>(gap.delay + gap.padding);
  if (edges >= audio) return;
  const std::uint64_t keep = audio - edges;
  // A decoder that kept the gap gave every frame's samples, the Info frame's silence too
  // or not; any other length was already cut (or is not what the tag describes).
  std::uint64_t skip = 0;
  if (decoded == audio + spf) {
    skip = spf + cut;
  } else if (decoded == audio) {
    skip = cut;
  } else {
    return;
  }
  if (skip + keep > decoded) return;
  std::memmove(chunk->abuf, chunk->abuf + skip * static_cast<std::uint64_t>(frameBytes),
               keep * static_cast<std::uint64_t>(frameBytes));
  chunk->alen = static_cast<Uint32>(keep * static_cast<std::uint64_t>(frameBytes));
}

}  // namespace zsdl
