/*
 * Renders a board page as JSON text by hand, and keeps rendered pages tagged with the board
 * version they were read at. PageText writes through AppendJsonString and AppendNumber. Find and
 * Keep share one mutex-guarded map and a use counter: Find serves only an exact version match, and
 * Keep evicts the least recently used page when full.
 */
#include "board/pages.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "board/core_runs.h"
#include "replay/store.h"

namespace board {

namespace {

// Twenty-four characters hold any int64 in decimal (at most nineteen digits and a sign), so
// to_chars always has room.
void AppendNumber(std::string& out, std::int64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  if (!IsUtf8(s)) {
    // Not from the store's checked names: nlohmann's own replacement of the bad bytes.
    out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string PageText(const std::string& board, const BoardPage& page) {
  std::string out;
  out.reserve(64 + page.entries.size() * 128);
  out += "{\"board\":";
  AppendJsonString(out, board);
  out += ",\"entries\":[";
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    const Entry& e = page.entries[i];
    out += i == 0 ? "{\"id\":" : ",{\"id\":";
    AppendJsonString(out, e.id);
    out += ",\"name\":";
    AppendJsonString(out, e.name);
    out += ",\"rank\":";
    AppendNumber(out, e.rank);
    out += ",\"submitted\":";
    // Milliseconds are cut to whole seconds for the stamp, e.g. 1500 gives second 1.
    AppendJsonString(out, replay::UtcStamp(e.submittedMs / 1000));
    out += ",\"time\":";
    AppendNumber(out, e.time);
    out += '}';
  }
  out += "],\"of\":";
  AppendNumber(out, page.of);
  out += "}\n";
  return out;
}

std::string PageCache::Key(const std::string& board, std::int64_t offset, std::int64_t limit) {
  std::string key = board;
  key += '?';
  AppendNumber(key, offset);
  key += ',';
  AppendNumber(key, limit);
  return key;
}

std::shared_ptr<const std::string> PageCache::Find(const std::string& key, std::int64_t version) {
  std::lock_guard lock(mutex_);
  const auto it = pages_.find(key);
  // A page kept at another version counts as absent, so the caller renders it afresh.
  if (it == pages_.end() || it->second.version != version) return nullptr;
  it->second.used = ++clock_;
  return it->second.text;
}

void PageCache::Keep(const std::string& key, std::int64_t version,
                     std::shared_ptr<const std::string> text) {
  if (most_ == 0) return;
  std::lock_guard lock(mutex_);
  auto it = pages_.find(key);
  if (it == pages_.end()) {
    // The least lately used slot is found by scanning every slot, at most most_ of them.
    if (pages_.size() >= most_) {
      auto oldest = pages_.begin();
      for (auto p = pages_.begin(); p != pages_.end(); ++p)
        if (p->second.used < oldest->second.used) oldest = p;
      pages_.erase(oldest);
    }
    it = pages_.emplace(key, Slot{}).first;
  } else if (it->second.version > version) {
    return;
  }
  it->second = Slot{version, ++clock_, std::move(text)};
}

}  // namespace board
