// The reason's text: cut at a character boundary, never invalid UTF-8,
// whatever bytes a request or a server gave.
#include "base/outcome.h"
#include "log/reason.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace {

struct part_case {
    const char *label;
    std::string text;
    size_t limit;
    std::string expected;
};

class ReasonPart : public testing::TestWithParam<part_case> {};

TEST_P(ReasonPart, EndsOnACharacterAndShowsStrayBytes)
{
    const part_case &c = GetParam();
    EXPECT_EQ(reason_part(c.text, c.limit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, ReasonPart,
    testing::Values(
        part_case{"ascii_cut", "abcdef", 4, "abcd"},
        part_case{"two_byte_not_split", "a\xc3\xa4\xc3\xa4", 4, "a\xc3\xa4"},
        part_case{"three_byte_not_split", "\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
        part_case{"four_byte_not_split", "ab\xf0\x9f\x98\x80", 5, "ab"},
        part_case{"whole_four_byte", "ab\xf0\x9f\x98\x80", 6, "ab\xf0\x9f\x98\x80"},
        part_case{"cut_character_at_the_end", "ab\xe2\x82", 10, "ab??"},
        part_case{"stray_continuation", "a\x80" "b", 10, "a?b"},
        part_case{"overlong_form", "\xc0\xaf", 10, "??"},
        part_case{"surrogate", "\xed\xa0\x80", 10, "???"},
        part_case{"beyond_unicode", "\xf4\x90\x80\x80", 10, "????"},
        part_case{"lead_byte_ff", "x\xff", 10, "x?"}),
    [](const auto &info) { return std::string(info.param.label); });

std::string json_text(const std::string &reason)
{
    // nlohmann refuses ill-formed UTF-8 when it parses, as a client would.
    return nlohmann::json::parse("\"" + reason + "\"", nullptr, false).is_discarded() ? "invalid"
                                                                                    : "valid";
}

// A long label of multi-byte characters under a scope, as a server's node
// name may be: the noted reason is kept to its length and stays UTF-8.
TEST(Reason, LongMultiByteTextIsCutToValidUtf8)
{
    std::string name;
    for (int i = 0; i < 150; ++i)
        name += "\xc3\xa4";
    const outcome failed =
        failure(UA_STATUSCODE_BADNODEIDUNKNOWN, "cannot be read (%s)", name.c_str())
            .under("node " + name);
    const std::string &text = failed.reason();
    EXPECT_LE(text.size(), 199u);
    EXPECT_GT(text.size(), 190u);
    EXPECT_EQ(json_text(text), "valid") << text;
    EXPECT_EQ(reason_cut(text), text);
}

}  // namespace
