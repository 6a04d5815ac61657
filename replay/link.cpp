#include "replay/link.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace replay {

namespace {

constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Space(text.front())) text.remove_prefix(1);
  while (!text.empty() && Space(text.back())) text.remove_suffix(1);
  return text;
}

// The value of `run=` in an address's fragment or query, or in `run=TEXT` alone.
std::string_view RunParameter(std::string_view text) {
  for (std::size_t at = text.find("run="); at != std::string_view::npos;
       at = text.find("run=", at + 1)) {
    if (at != 0 && text[at - 1] != '#' && text[at - 1] != '&' && text[at - 1] != '?' &&
        text[at - 1] != ';')
      continue;
    std::string_view value = text.substr(at + 4);
    return value.substr(0, value.find_first_of("&#"));
  }
  return text;
}

}  // namespace

std::string LinkText(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), kVariant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> LinkBytes(std::string_view text, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  // As people paste it: around it quotes or angle brackets, spaces and line breaks in and
  // about it, an address holding it, padding, or standard base64's two letters.
  text = Trimmed(text);
  for (int layers = 0; layers < 4 && text.size() >= 2; ++layers) {
    const char open = text.front(), close = text.back();
    if ((open == '"' && close == '"') || (open == '\'' && close == '\'') ||
        (open == '<' && close == '>') || (open == '(' && close == ')') ||
        (open == '[' && close == ']') || (open == '`' && close == '`'))
      text = Trimmed(text.substr(1, text.size() - 2));
    else
      break;
  }
  text = RunParameter(text);
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (Space(c)) continue;
    clean += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  while (!clean.empty() && clean.back() == '=') clean.pop_back();
  if (clean.empty()) {
    *why = "an empty link";
    return std::nullopt;
  }
  const auto bad = std::find_if(clean.begin(), clean.end(), [](char c) {
    return !(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) &&
           c != '-' && c != '_';
  });
  if (bad != clean.end()) {
    *why = std::string("not the text of a replay's link: it holds ") +
           (static_cast<unsigned char>(*bad) >= 0x20 && static_cast<unsigned char>(*bad) < 0x7f
                ? std::string("'") + *bad + "'"
                : std::string("a byte that is not a letter"));
    return std::nullopt;
  }
  std::string out(clean.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  // libsodium refuses a length that ends inside a byte and stray bits after the last one:
  // neither is what LinkText writes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(),
                        clean.size(), nullptr, &length, nullptr, kVariant) != 0) {
    *why = "not the text of a replay's link: it ends part way through a byte";
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace replay
