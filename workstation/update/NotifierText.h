#pragma once
// Text helpers the senders share (Notifiers.cpp, NotifierMail.cpp).
#include <string>
#include <string_view>

namespace notify::detail {

// The text without its CR and LF characters.
std::string StripLineBreaks(std::string_view text);

}  // namespace notify::detail
