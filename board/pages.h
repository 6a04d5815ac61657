// A board's page as the API answers it, and the pages a server keeps between reads. The text
// is written straight from the entries, the same bytes nlohmann's dump gives for the page's
// object (keys in order, names escaped), at a fraction of its cost per read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "board/store.h"

namespace board {

// `s` as a JSON string, quoted, appended to `out`: as nlohmann's dump with its replacing
// error handler writes it (UTF-8 kept as it is, control characters escaped).
void AppendJsonString(std::string& out, std::string_view s);

// {"board": ..., "entries": [{"id", "name", "rank", "submitted", "time"}...], "of": N} and a
// line end.
std::string PageText(const std::string& board, const BoardPage& page);

// Rendered pages by (board, offset, limit), each with the board's version it was read at. A
// page is served again only at the version the database gives now, so it is never staler than
// a read of the database would be; several servers on one database each keep their own.
class PageCache {
 public:
  explicit PageCache(std::size_t most) : most_(most) {}

  static std::string Key(const std::string& board, std::int64_t offset, std::int64_t limit);
  // The text kept for `key` at `version`; null when there is none at that version.
  std::shared_ptr<const std::string> Find(const std::string& key, std::int64_t version);
  // Keeps a page read at `version`, unless one of a later version is already kept. At most
  // `most` pages are kept: the one used least lately goes first.
  void Keep(const std::string& key, std::int64_t version, std::shared_ptr<const std::string> text);

 private:
  struct Slot {
    std::int64_t version = 0;
    std::uint64_t used = 0;
    std::shared_ptr<const std::string> text;
  };
  const std::size_t most_;
  std::mutex mutex_;
  std::unordered_map<std::string, Slot> pages_;
  std::uint64_t clock_ = 0;
};

}  // namespace board
