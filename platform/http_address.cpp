/*
 * Checks a board address and splits it into origin, host, port and path prefix, refusing with a
 * one-line reason at the first rule the text breaks. The checks run in order: length and
 * characters first, then the scheme, then the authority up to the first '/', '?' or '#'. After
 * that come a bracketed or plain host, the port and, last, the path.
 */
#include <algorithm>
#include <charconv>

#include "platform/http.h"

namespace http {

std::optional<Address> ParseAddress(std::string_view text, std::string* why) {
  const auto refuse = [why](const char* line) {
    *why = line;
    return std::nullopt;
  };
  if (text.size() > 2000) return refuse("an address of more than 2,000 characters");
  for (const char c : text) {
    // Printable ASCII less what RFC 3986 leaves out: a host is written in its ASCII form.
    const auto u = static_cast<unsigned char>(c);
    // Refuses control characters, space, DEL, every byte above ASCII and the characters in the
    // list.
    if (u <= 0x20 || u >= 0x7f || std::string_view(" \"<>\\^`{|}").find(c) != std::string_view::npos)
      return refuse("an address holds no space and no character a URL has not");
  }
  std::size_t schemeEnd = 0;
  int defaultPort = 0;
  if (text.starts_with("http://")) {
    schemeEnd = 7;
    defaultPort = 80;
  } else if (text.starts_with("https://")) {
    schemeEnd = 8;
    defaultPort = 443;
  } else {
    return refuse("a board's address begins with http:// or https://");
  }
  const std::string_view rest = text.substr(schemeEnd);
  // `end` is the authority's length: with no '/', '?' or '#', the whole rest is the authority.
  const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos)
    return refuse("a board's address holds no user name or password");

  Address address;
  address.origin = std::string(text.substr(0, schemeEnd + end));
  // For a plain host, the last ':' starts the port. For [IPv6], the search restarts after ']',
  // since the address has colons of its own.
  std::size_t colon = authority.rfind(':');
  if (!authority.empty() && authority[0] == '[') {  // [::1]:8080
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return refuse("an address with an unclosed [");
    colon = authority.find(':', close);
    if (colon != std::string_view::npos && colon != close + 1)
      return refuse("an address with something between ] and its port");
    if (colon == std::string_view::npos && close + 1 != authority.size())
      return refuse("an address with something after its ]");
    address.host = std::string(authority.substr(1, close - 1));
  } else {
    address.host = std::string(authority.substr(0, colon));
  }
  if (address.host.empty()) return refuse("the board's address names no host");
  address.port = defaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    // The port must be all digits from 1 to 65535. "host:" and "host:80x" are refused, and a
    // number too large for an int fails through ec.
    const auto [at, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    if (port.empty() || ec != std::errc{} || at != port.data() + port.size() ||
        address.port < 1 || address.port > 65535)
      return refuse("the board's port is a number from 1 to 65535");
  }
  if (end < rest.size() && rest[end] == '/') {
    const std::string_view path = rest.substr(end);
    address.prefix = std::string(path.substr(0, path.find_first_of("?#")));
    while (!address.prefix.empty() && address.prefix.back() == '/') address.prefix.pop_back();
  }
  return address;
}

}  // namespace http
