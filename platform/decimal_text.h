// UCI keeps numbers as text, and a caller on ubus may send one as text too;
// libzonf and libnurv_uci read them alike.
#pragma once

#include <charconv>
#include <cstring>

// True when the whole text is a decimal number of T, with an optional sign.
template <typename T> bool decimal_text(const char *text, T &value)
{
    const char *end = text + std::strlen(text);
    if (*text == '+' && text[1] != '-')
        text++;
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && text != end;
}
