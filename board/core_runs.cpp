/*
 * Enforces a board's rules on what a client sends. Names are checked as trimmed UTF-8, keys become
 * the hex of a hash, and run ids and layout names come from libsodium generic hashes of different
 * lengths, which IsRunId and ParseBoard check by length. CheckRun decodes a run and bounds its
 * frames and skip. For a daily run it asks DailyOpen whether the board's window holds the server's
 * clock, and Judge re-rides only runs that CheckRun passed.
 */
#include "board/core_runs.h"

#include <sodium.h>

#include <cstdio>

#include "replay/store.h"
#include "replay/text.h"

namespace board {

namespace {


// Unkeyed generic hash at `size` output bytes, returned as 2*size hex digits: 16 gives a 32-digit
// run id, 8 a 16-digit layout id, 32 a 64-digit key hash.
std::string Hash(std::string_view bytes, std::size_t size) {
  unsigned char out[crypto_generichash_BYTES_MAX];
  crypto_generichash(out, size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return Hex(std::string_view(reinterpret_cast<const char*>(out), size));
}

// The next code point of valid UTF-8 (no overlong forms, no surrogates), or -1.
long NextCodePoint(std::string_view s, std::size_t& at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(at);
  int more = 0;
  long cp = 0;
  long least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xe0) == 0xc0) {
    // `least` is the smallest code point each length may carry; anything below it is an overlong
    // form.
    more = 1, cp = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    more = 2, cp = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    more = 3, cp = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  // The last continuation byte is at at + more, so a sequence cut off by the end of the string is
  // refused.
  if (at + more >= s.size()) return -1;
  for (int i = 1; i <= more; ++i) {
    if ((b(at + i) & 0xc0) != 0x80) return -1;
    cp = (cp << 6) | (b(at + i) & 0x3f);
  }
  // Example: 0xC0 0x80 decodes to 0, below least 0x80, so it is overlong; 0xED 0xA0 0x80 decodes
  // to 0xD800, a surrogate.
  if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
  at += more + 1;
  return cp;
}

// The ASCII space, the no-break space, the Unicode space separators and the line and paragraph
// separators; PlayerName trims these but keeps them inside a name.
bool IsSpace(long cp) {
  return cp == 0x20 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

// C0 controls, DEL and the C1 range, so a tab or newline refuses a name rather than being trimmed.
bool IsControl(long cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// Midnight UTC of a yyyymmdd date from 1970 to 9999 in seconds since 1970; none for a date
// that does not exist.
std::optional<std::int64_t> Midnight(std::uint32_t date) {
  if (date < 19700101 || date > 99991231) return std::nullopt;
  return replay::DayStart(date);
}

// "2026-12-18 00:15 UTC", for a line a player reads.
std::string Minute(std::int64_t seconds) {
  const std::string stamp = replay::UtcStamp(seconds);  // yyyy-mm-ddThh:mm:ssZ
  return stamp.substr(0, 10) + " " + stamp.substr(11, 5) + " UTC";
}

}  // namespace

bool IsUtf8(std::string_view s) {
  // An empty string is valid; the loop stops at the first -1.
  for (std::size_t at = 0; at < s.size();)
    if (NextCodePoint(s, at) < 0) return false;
  return true;
}

std::optional<std::string> PlayerName(std::string_view raw, std::string* why) {
  // Where the first and after the last code point that is not a space are.
  std::size_t at = 0, first = std::string_view::npos, end = 0;
  while (at < raw.size()) {
    const std::size_t start = at;
    const long cp = NextCodePoint(raw, at);
    if (cp < 0) {
      *why = "the name is not UTF-8";
      return std::nullopt;
    }
    if (IsControl(cp)) {
      *why = "the name holds a control character";
      return std::nullopt;
    }
    // Spaces leave `end` where it was, so trailing ones fall outside the name while those between
    // words stay in.
    if (IsSpace(cp)) continue;
    if (first == std::string_view::npos) first = start;
    end = at;
  }
  if (first == std::string_view::npos) {
    *why = "the name is empty";
    return std::nullopt;
  }
  const std::string_view name = raw.substr(first, end - first);
  std::size_t chars = 0;
  // Counts code points, not bytes: sixteen two-byte letters, 32 bytes, pass.
  for (std::size_t i = 0; i < name.size(); NextCodePoint(name, i)) ++chars;
  if (chars > 16) {
    *why = "the name is longer than 16 characters";
    return std::nullopt;
  }
  return std::string(name);
}

std::optional<std::string> KeyHash(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  unsigned char key[32];
  std::size_t len = 0;
  const char* endp = nullptr;
  // The decode must yield exactly 32 bytes and consume all 64 digits, so any non-hex character
  // fails.
  if (sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), nullptr, &len, &endp) != 0 ||
      len != 32 || endp != hex.data() + hex.size())
    return std::nullopt;
  return Hash(std::string_view(reinterpret_cast<const char*>(key), sizeof key), 32);
}

std::string Hex(std::string_view bytes) {
  // sodium_bin2hex also writes a terminating NUL, hence the size one past the string's.
  std::string out(bytes.size() * 2, '\0');
  sodium_bin2hex(out.data(), out.size() + 1, reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  return out;
}

std::string RunId(std::string_view bytes) { return Hash(bytes, 16); }

bool IsRunId(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string BoardOf(const replay::Replay& run) {
  if (run.dailyDate != 0) return "daily/" + replay::DateText(run.dailyDate);
  // Runs sharing seed, skip and all three counters share a board; the 8-byte hash gives the 16 hex
  // digits ParseBoard requires.
  const std::string layout = std::to_string(run.seed) + " " + std::to_string(run.skip) + " " +
                             std::to_string(run.counters[0]) + " " +
                             std::to_string(run.counters[1]) + " " +
                             std::to_string(run.counters[2]);
  return "layout/" + Hash(layout, 8);
}

std::optional<std::uint32_t> ParseBoard(std::string_view name) {
  constexpr std::string_view kDaily = "daily/", kLayout = "layout/";
  const auto digits = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (name.substr(0, kDaily.size()) == kDaily) {
    const std::string_view d = name.substr(kDaily.size());
    if (d.size() != 10 || d[4] != '-' || d[7] != '-' || !digits(d.substr(0, 4)) ||
        !digits(d.substr(5, 2)) || !digits(d.substr(8, 2)))
      return std::nullopt;
    // yyyy-mm-dd becomes yyyy*10000 + mm*100 + dd, the yyyymmdd form that Midnight and dailyDate
    // use.
    const std::uint32_t date = static_cast<std::uint32_t>(std::stoul(std::string(d.substr(0, 4))) * 10000 +
                                                          std::stoul(std::string(d.substr(5, 2))) * 100 +
                                                          std::stoul(std::string(d.substr(8, 2))));
    if (!Midnight(date)) return std::nullopt;
    return date;
  }
  if (name.substr(0, kLayout.size()) == kLayout) {
    const std::string_view id = name.substr(kLayout.size());
    if (id.size() != 16) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return 0u;
  }
  return std::nullopt;
}

bool DailyOpen(std::uint32_t date, std::int64_t now, std::string* why) {
  const auto start = Midnight(date);
  if (!start) {
    *why = "its daily date " + std::to_string(date) + " is no date";
    return false;
  }
  const std::string board = "the daily board of " + replay::DateText(date);
  if (now < *start) {
    *why = board + " opens at " + Minute(*start);
    return false;
  }
  // Open for 86400 seconds from its midnight plus the 900-second grace: runs are taken until 87300
  // seconds after the start and refused from that second on.
  const std::int64_t close = *start + 86400 + kDailyGraceSeconds;
  if (now >= close) {
    *why = board + " closed at " + Minute(close);
    return false;
  }
  return true;
}

std::optional<replay::Replay> CheckRun(std::string_view bytes, std::int64_t now, std::string* why) {
  replay::Decoded decoded = replay::Decode(bytes);
  if (!decoded.replay) {
    *why = decoded.why;
    return std::nullopt;
  }
  const replay::Replay& run = *decoded.replay;
  // 36000 frames over ten minutes is 60 a second; a longer run is refused before it costs a
  // worker.
  if (run.frames > kMaxBoardFrames) {
    *why = "it runs " + std::to_string(run.frames) + " frames; a board takes at most " +
           std::to_string(kMaxBoardFrames) + " (10 minutes)";
    return std::nullopt;
  }
  if (run.skip > kMaxBoardSkip) {
    *why = "it draws " + std::to_string(run.skip) +
           " engine numbers before the race; a board takes at most " + std::to_string(kMaxBoardSkip);
    return std::nullopt;
  }
  if (run.dailyDate != 0 && !DailyOpen(run.dailyDate, now, why)) return std::nullopt;
  return std::move(decoded.replay);
}

// The re-run rides a race value of its own: any number of workers at once.
replay::Verdict Judge(const replay::Replay& run) { return replay::VerifyRun(run); }

}  // namespace board
