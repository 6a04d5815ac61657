/*
 * Reads and writes text in the page's localStorage through two JavaScript helpers; any exception,
 * such as storage being refused or full, becomes a missing value or false. Get copies the UTF-8
 * string made on the JavaScript side and then frees it.
 */
#include "platform/web_storage.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

EM_JS(char*, StoredText, (const char* name), {
  try {
    const text = window.localStorage.getItem(UTF8ToString(name));
    return text === null ? 0 : stringToNewUTF8(text);
  } catch (e) {
    return 0;
  }
});

EM_JS(int, StoreText, (const char* name, const char* text, int onlyNew), {
  try {
    const key = UTF8ToString(name);
    // The check and the write happen in one synchronous call.
    if (onlyNew && window.localStorage.getItem(key) !== null) return 0;
    window.localStorage.setItem(key, UTF8ToString(text));
    return 1;
  } catch (e) {
    return 0;
  }
});

}  // namespace

namespace web_storage {

std::optional<std::string> Get(const char* name) {
  char* text = StoredText(name);
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return copy;
}

bool Put(const char* name, const std::string& value, bool onlyNew) {
  return StoreText(name, value.c_str(), onlyNew ? 1 : 0) == 1;
}

}  // namespace web_storage
