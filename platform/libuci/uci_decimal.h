// UCI keeps numbers as text; this reads one for the stand-ins above libuci.
#pragma once

#include <charconv>
#include <cstring>

// True when the whole text is a decimal number of T, with an optional sign.
template <typename T> bool uci_decimal(const char *text, T &value)
{
    const char *end = text + std::strlen(text);
    if (*text == '+' && text[1] != '-')
        text++;
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && text != end;
}
