/*
 * Gathers what a board submission needs and sends it. The caller takes a name from PlayerName and
 * a key from PlayerKey, then calls Submit with the run's link text, and on acceptance may call
 * KeepName. The key and the remembered name are small files in the data folder, and the key is
 * written so that it never replaces an existing one. Submit posts one JSON object to the board's
 * /api/runs and folds any reply into a status, an accepted flag and one printable line.
 */
#include "replay/tool/submit.h"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/config_file.h"
#include "platform/system.h"
#include "replay/tool/http.h"
#include "settings/settings.h"

namespace tool {

namespace {

// Reads in 256-byte chunks and stops once 4096 bytes or more are held, so a huge file is never
// loaded whole; it gives none only when the file cannot be opened.
std::optional<std::string> ReadSmall(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[256];
  while (in && text.size() < 4096) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

// Strips spaces, tabs and line ends from both ends, so "  ab\r\n" gives "ab".
std::string Trim(std::string s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t at = 0;
  while (at < s.size() && space(s[at])) ++at;
  return s.substr(at);
}

// Accepts lowercase digits only, which matches what sodium_bin2hex writes.
bool HexKey(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// mm:ss:ff, as the game shows a time.
std::string Clock(long long frames) {
  // Counts 60 frames as a second, so 3725 frames gives 01:02:05.
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", frames / 3600, frames / 60 % 60,
                frames % 60);
  return text;
}

}  // namespace

std::optional<std::string> PlayerKey(const std::string& folder, std::string* why) {
  const std::string path = folder + "/player.key";
  // The loop makes two passes: the first makes the key if the file is absent, and if another
  // process creates it first, the second pass reads that key.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const auto text = ReadSmall(path)) {
      const std::string key = Trim(*text);
      // A file that exists but holds anything else is refused and is never overwritten.
      if (HexKey(key)) return key;
      *why = path + ": not a player's key (64 hex digits)";
      return std::nullopt;
    }
    if (sodium_init() < 0) {
      *why = "no source of random numbers";
      return std::nullopt;
    }
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    // The raw bytes are wiped once their hex copy exists.
    sodium_memzero(bytes, sizeof bytes);
    // PutPrivate never replaces a file, so two runs making keys at once cannot leave different
    // keys behind.
    if (file_io::PutPrivate(path, std::string(hex) + "\n", why)) return std::string(hex);
    // A nonempty why is a real write failure; an empty one means the file appeared in the
    // meantime.
    if (!why->empty()) {
      *why = path + ": " + *why;
      return std::nullopt;
    }
    // Another run made it first: read that one.
  }
  *why = path + ": cannot be read";
  return std::nullopt;
}

// settings.ini's `name`, when the game would take it.
std::string GameName() {
  std::string ignored;
  // Any failure to read the settings gives an empty name, which sends PlayerName on to
  // player.name.
  const auto text = config_file::Read(&ignored);
  if (!text) return {};
  const auto name = settings::Document(*text).Raw("name");
  if (!name || !settings::Text(16)(*name)) return {};
  return Trim(*name);
}

std::optional<std::string> PlayerName(const std::string& folder, const std::string& given,
                                      std::string* why) {
  if (!given.empty()) {
    std::string name = Trim(given);
    if (name.empty()) {
      *why = "the name is empty";
      return std::nullopt;
    }
    return name;
  }
  if (std::string name = GameName(); !name.empty()) return name;
  if (const auto text = ReadSmall(folder + "/player.name")) {
    const std::string name = Trim(*text);
    if (!name.empty()) return name;
  }
  *why = "a name is needed the first time: --name NAME (or name = NAME in " + config_file::Where() + ")";
  return std::nullopt;
}

void KeepName(const std::string& folder, const std::string& name) {
  // Remembered only as a convenience: a name that cannot be kept was still sent.
  const std::string path = folder + "/player.name";
  const std::string temporary = path + ".new";
  {
    // The name goes to a .new file first, so player.name is never seen half written.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << name << "\n";
  }
  std::string ignored;
  // Errors are ignored; only a leftover temporary file is removed.
  if (!file_io::PutInPlace(temporary, path, &ignored)) std::remove(temporary.c_str());
}

Submitted Submit(const http::Address& board, const std::string& name, const std::string& key,
                 const std::string& linkText) {
  using Json = nlohmann::json;
  const std::string body =
      Json{{"name", name}, {"key", key}, {"run", linkText}}.dump(-1, ' ', false,
                                                                 Json::error_handler_t::replace);
  const HttpReply reply = PostJson(board.Url("/api/runs"), body);
  Submitted out;
  if (reply.status == 0) {
    out.line = "the board cannot be reached: " + reply.error;
    return out;
  }
  // Parsed without exceptions: a body that is not JSON gives a discarded value, which fails each
  // is_object test below.
  const Json answer = Json::parse(reply.body, nullptr, false);
  // Only a 200 or 201 with all four fields of the right type counts as accepted; 200 means the run
  // was already on the board. For example, board B, rank 3 of 40 and time 3725 give "B: rank 3 of
  // 40, time 01:02:05 (3725 frames)".
  if ((reply.status == 200 || reply.status == 201) && answer.is_object() &&
      answer.contains("board") && answer["board"].is_string() && answer.contains("rank") &&
      answer["rank"].is_number_integer() && answer.contains("of") &&
      answer["of"].is_number_integer() && answer.contains("time") &&
      answer["time"].is_number_integer()) {
    const long long time = answer["time"].get<long long>();
    out.status = reply.status;
    out.accepted = true;
    out.line = answer["board"].get<std::string>() + ": rank " +
               std::to_string(answer["rank"].get<long long>()) + " of " +
               std::to_string(answer["of"].get<long long>()) + ", time " + Clock(time) + " (" +
               std::to_string(time) + " frames)" +
               (reply.status == 200 ? ", already on the board" : "");
    return out;
  }
  if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
    std::string line = answer["error"].get<std::string>();
    // Control characters become spaces so the board's message stays on one line.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    out.status = reply.status;
    out.line = line;
    if (reply.retryAfter >= 0) out.line += " (try again in " + std::to_string(reply.retryAfter) + " s)";
    return out;
  }
  // The status stays 0 here, which the caller treats the same as an unreachable board.
  out.line = "the board answered " + std::to_string(reply.status) + " without a board's reply";
  return out;
}

}  // namespace tool
