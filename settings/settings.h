// The player's settings: settings.ini, one `name = value` a line. Each module declares the
// names it reads, with a default and a check; a line the check refuses keeps the default.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// Whether a value is one that a name takes.
using Check = std::function<bool(std::string_view)>;

// What a module declares of one name.
struct Key {
  std::string name;      // letters, digits, '.', '_' and '-'
  std::string fallback;  // in force while the file gives no value the check takes
  std::string comment;   // the line written above the name when it is first added to a file
  Check check;
};

// Printable text of at most `maxBytes` bytes of valid UTF-8; empty is taken.
Check Text(std::size_t maxBytes);
// A whole number from `min` to `max`, written in decimal.
Check Integer(long min, long max);
// One of a few words.
Check OneOf(std::vector<std::string> words);
// Empty, or a board's address by http::ParseAddress's rule (platform/http.h).
Check WebAddress();

// The file's text, line by line: comments, blank lines and lines that are not understood
// stay as they were written, so a hand-edited file still reads the same after a save.
class Document {
 public:
  explicit Document(std::string_view text = {});

  // The last value the file gives for `name`, checked by nothing.
  std::optional<std::string> Raw(std::string_view name) const;
  // Rewrites the name's last line, or adds it at the end (after its comment).
  void Put(const Key& key, std::string_view value);
  // The whole text again, each line ending in '\n'.
  std::string Text() const;

  // One line of `file` for each line that keeps a default: not `name = value`, a name no
  // module declared, a value its check refuses, a name given twice.
  std::vector<std::string> Problems(const std::map<std::string, Key, std::less<>>& keys,
                                    std::string_view file) const;
  // The value in force for a declared key.
  std::string Value(const Key& key) const;

 private:
  struct Line {
    std::string text;   // as written, without its line end
    std::string name;   // empty unless a `name = value` line
    std::string value;
  };
  std::vector<Line> lines_;
};

// Declares a name; a name declared again keeps the later declaration. Every module declares
// its names before Load, which judges each line of the file against them.
void Declare(Key key);

// Reads the file once at start-up; each line that keeps a default says why on stderr, once.
void Load();
// The value in force for a declared name: the file's when its check took it, else the
// default. Empty for a name nobody declared.
std::string Get(std::string_view name);
long GetInteger(std::string_view name);
// Sets a declared name's value and writes the whole file; false (and `why`) when the check
// refuses the value or the file cannot be written (the value is in force all the same).
bool Set(std::string_view name, std::string_view value, std::string* why = nullptr);
// Where the file is kept, for messages and the manual.
std::string Where();

}  // namespace settings
