// A replay as text that fits in a web address: base64url (RFC 4648) without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace replay {

std::string LinkText(std::string_view bytes);
// The bytes back, or none (with `why`, one line) when the text is not a link. Taken as people
// paste it: a page's address holding `run=TEXT` in its fragment or query, `run=TEXT`, quotes
// or angle brackets around it, spaces and line breaks in it, `=` padding, and standard
// base64's `+` and `/`.
std::optional<std::string> LinkBytes(std::string_view text, std::string* why = nullptr);

}  // namespace replay
