/*
 * Keeps the settings file as a list of lines, so comments and hand edits survive a save, and
 * judges each value with a check declared per name. Modules call Declare, then Load reads the file
 * once into one Document and reports every refused line; Get and Set afterwards work on that same
 * Document and the same table of keys.
 */
#include "settings/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/config_file.h"
#include "platform/http.h"

namespace settings {

namespace {

// Only space, tab and '\r' are trimmed, so other whitespace stays part of a name or value.
std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

// Valid UTF-8 without control characters (C0, DEL, C1).
bool PrintableUtf8(std::string_view s) {
  // Walks one sequence at a time: a byte below 0x80 is one character, a lead byte gives the
  // length.
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // 0x80 to 0xc1 get length 0 and are refused: stray continuation bytes, and leads that could
    // only make overlong two-byte forms.
    const std::size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (n == 0 || b > 0xf4 || i + n > s.size()) return false;
    // Keeps the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four. For
    // "é" (c3 a9), cp is 0x03, then 0x03 << 6 | 0x29 = 0xe9.
    std::uint32_t cp = b & (0x3fu >> (n - 1));
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3fu);
    }
    // The smallest code point each length may carry, which refuses overlong forms; surrogates,
    // values past 0x10ffff and the C1 range 0x80 to 0x9f are refused as well.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ||
        (cp >= 0x80 && cp < 0xa0))
      return false;
    i += n;
  }
  return true;
}

// For messages: at most the first 80 bytes, control bytes shown as '?', and "..." when the value
// was longer.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s.substr(0, 80)) out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  return out + (s.size() > 80 ? "...\"" : "\"");
}

// Function-local statics, so a module can Declare during its own start-up, whatever order the
// translation units start in.
std::map<std::string, Key, std::less<>>& Keys() {
  static std::map<std::string, Key, std::less<>> keys;
  return keys;
}

Document& File() {
  static Document document;
  return document;
}

}  // namespace

Check Text(std::size_t maxBytes) {
  return [maxBytes](std::string_view v) { return v.size() <= maxBytes && PrintableUtf8(v); };
}

Check Integer(long min, long max) {
  return [min, max](std::string_view v) {
    long n = 0;
    // The whole value must parse: a sign-only value, a trailing space or letters fail the `end`
    // test, and out-of-range input fails `ec`.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return !v.empty() && ec == std::errc() && end == v.data() + v.size() && n >= min &&
           n <= max;
  };
}

Check OneOf(std::vector<std::string> words) {
  return [words = std::move(words)](std::string_view v) {
    return std::find(words.begin(), words.end(), v) != words.end();
  };
}

Check WebAddress() {
  return [](std::string_view v) {
    std::string why;
    // An empty value is taken, so the board can stay unset.
    return v.empty() || http::ParseAddress(v, &why).has_value();
  };
}

Document::Document(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);  // Notepad's byte-order mark
  while (!text.empty()) {
    // A last line without '\n' still becomes a line; a text ending in '\n' adds no empty line
    // after it.
    const std::size_t end = std::min(text.find('\n'), text.size());
    Line line{std::string(text.substr(0, end)), {}, {}};
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::string_view body = Trim(line.text);
    const std::size_t eq = body.find('=');
    // Blank lines, '#' and ';' comments and lines without '=' keep an empty name; "a = b = c"
    // names a with the value "b = c".
    if (!body.empty() && body[0] != '#' && body[0] != ';' && eq != std::string_view::npos) {
      const std::string_view name = Trim(body.substr(0, eq));
      // A name with any other character stays unnamed, so Problems reports it as not a `name =
      // value` line.
      if (!name.empty() && std::all_of(name.begin(), name.end(), NameChar)) {
        line.name = name;
        line.value = Trim(body.substr(eq + 1));
      }
    }
    lines_.push_back(std::move(line));
  }
}

// Searches from the end, so when a name is given twice the later line counts.
std::optional<std::string> Document::Raw(std::string_view name) const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (it->name == name) return it->value;
  return std::nullopt;
}

void Document::Put(const Key& key, std::string_view value) {
  // The rewritten line loses its old spacing and any text around it; other lines keep theirs.
  Line fresh{key.name + " = " + std::string(value), key.name, std::string(value)};
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->name == key.name) {
      *it = std::move(fresh);
      return;
    }
  }
  // A blank line is added first only when the file's last line has text, so repeated adds do not
  // pile up blank lines.
  if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back({});
  if (!key.comment.empty()) lines_.push_back({"# " + key.comment, {}, {}});
  lines_.push_back(std::move(fresh));
}

std::string Document::Text() const {
  std::string text;
  for (const Line& line : lines_) text += line.text + "\n";
  return text;
}

std::vector<std::string> Document::Problems(const std::map<std::string, Key, std::less<>>& keys,
                                            std::string_view file) const {
  std::vector<std::string> problems;
  // Line numbers in messages count from 1, as editors show them.
  const auto say = [&](std::size_t index, const std::string& why) {
    problems.push_back(std::string(file) + ":" + std::to_string(index + 1) + ": " + why);
  };
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const std::string_view body = Trim(line.text);
    if (body.empty() || body[0] == '#' || body[0] == ';') continue;
    if (line.name.empty()) {
      say(i, "not a `name = value` line, passed by");
      continue;
    }
    const auto key = keys.find(line.name);
    if (key == keys.end()) {
      say(i, "no setting is called " + Quoted(line.name) + ", passed by");
      continue;
    }
    // Only the last line of a name is checked; earlier ones are each reported once as overridden,
    // whatever their value.
    const bool later = std::any_of(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   lines_.end(), [&](const Line& l) { return l.name == line.name; });
    if (later) {
      say(i, line.name + " is given again further down; the later line counts");
    } else if (!key->second.check(line.value)) {
      say(i, line.name + " cannot be " + Quoted(line.value) + "; it stays " +
                 Quoted(key->second.fallback));
    }
  }
  return problems;
}

std::string Document::Value(const Key& key) const {
  const auto raw = Raw(key.name);
  return raw && key.check(*raw) ? *raw : key.fallback;
}

// The name is copied before `key` is moved into the map.
void Declare(Key key) {
  std::string name = key.name;
  Keys().insert_or_assign(std::move(name), std::move(key));
}

void Load() {
  std::string why;
  const auto text = config_file::Read(&why);
  // No text with an empty `why` passes silently; either way an empty Document follows, so every
  // Get gives its default.
  if (!text && !why.empty())
    std::fprintf(stderr, "zorvan: %s cannot be read, every setting keeps its default: %s\n",
                 config_file::Where().c_str(), why.c_str());
  File() = Document(text.value_or(""));
  for (const std::string& problem : File().Problems(Keys(), config_file::Where()))
    std::fprintf(stderr, "zorvan: %s\n", problem.c_str());
}

std::string Get(std::string_view name) {
  const auto key = Keys().find(name);
  return key == Keys().end() ? std::string() : File().Value(key->second);
}

long GetInteger(std::string_view name) {
  const std::string value = Get(name);
  long n = 0;
  // A failed parse leaves 0; a declared Integer key only ever hands over a value its check took,
  // and an undeclared name gives 0.
  std::from_chars(value.data(), value.data() + value.size(), n);
  return n;
}

bool Set(std::string_view name, std::string_view value, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  const auto key = Keys().find(name);
  if (key == Keys().end() || !key->second.check(value)) {
    *why = std::string(name) + " cannot be " + Quoted(value);
    return false;
  }
  // The Document is changed before the write, so a failed write still leaves the new value in
  // force until the program ends.
  File().Put(key->second, value);
  return config_file::Write(File().Text(), why);
}

std::string Where() { return config_file::Where(); }

}  // namespace settings
