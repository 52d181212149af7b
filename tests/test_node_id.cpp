// The text form of node identifiers.
#include "support/log_capture.h"
#include "base/node_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the conversion between a triple of texts and a UA_NodeId in both directions, driven by
// one table. A row holds the three inputs and either the refusal to find in the log or the
// identifier to expect. The scan test runs the whole table, while the print test takes the rows
// without a message, prints the scanned identifier and scans it again, so a new accepted row is
// tried both ways. Identifiers from successful scans can own heap memory and are cleared by the
// test that scanned them.
struct node_id_case {
    const char *ns;
    const char *type;
    const char *id;
    const char *message;  // the refusal, or null for a result
    UA_UInt16 ns_index = 0;
    UA_NodeIdType id_type = UA_NODEIDTYPE_NUMERIC;
    UA_UInt32 numeric = 0;
    const char *bytes = nullptr;  // string or decoded byte-string identifier
};

constexpr auto NUM = UA_NODEIDTYPE_NUMERIC;
constexpr auto STR = UA_NODEIDTYPE_STRING;
constexpr auto GUID = UA_NODEIDTYPE_GUID;
constexpr auto BIN = UA_NODEIDTYPE_BYTESTRING;
// These texts are searched for in the captured log, so they have to stay in step with what the
// scanner writes.
const char *const NS = "invalid namespace index";
const char *const TYPE = "invalid node id type";
const char *const NUMERIC = "invalid numeric node id";
const char *const MISSING = "one of ns, type or data is unavailable";

// Rows that stop at the message leave the expected values at their defaults, which a refusal never
// reads. Leading blanks and a plus sign are accepted (" 7" and "+7" give 7), trailing characters
// are not ("1 ", "1x"). 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32 bits;
// 18446744073709551617 is 2^64 + 1 and would do the same at 64 bits.
const node_id_case cases[] = {
    {"0", "0", "2258", nullptr, 0, NUM, 2258, nullptr},
    {"3", "1", "Pump.Speed", nullptr, 3, STR, 0, "Pump.Speed"},
    {"65535", "0", "1", nullptr, 65535, NUM, 1, nullptr},
    {" 7", "0", "1", nullptr, 7, NUM, 1, nullptr},
    {"+7", "0", "1", nullptr, 7, NUM, 1, nullptr},
    {"0", " 1", "x", nullptr, 0, STR, 0, "x"},
    {"0", "0", "4294967295", nullptr, 0, NUM, 4294967295u, nullptr},
    {"1", "3", "aGVsbG8=", nullptr, 1, BIN, 0, "hello"},
    {"2", "2", "72962B91-FA75-4AE6-8D28-B404DC7DAF63", nullptr, 2, GUID, 0, nullptr},
    // Namespace 0 and numeric 0 is the null identifier itself, without a message.
    {"0", "0", "0", nullptr, 0, NUM, 0, nullptr},
    {"65536", "0", "1", NS},
    {"-1", "0", "1", NS},
    {"", "0", "1", NS},
    {"1x", "0", "1", NS},
    {"1 ", "0", "1", NS},
    {" ", "0", "1", NS},
    // Values that a 32-bit view of a 64-bit long would wrap into range.
    {"4294967297", "0", "1", NS},
    {"-4294967295", "0", "1", NS},
    {"99999999999999999999", "0", "1", NS},
    {"0", "4", "1", TYPE},
    {"0", "-1", "1", TYPE},
    {"0", "", "1", TYPE},
    {"0", "numeric", "1", TYPE},
    {"0", "4294967296", "1", TYPE},
    {"0", "4294967297", "1", TYPE},
    {"0", "0", "4294967296", NUMERIC},
    {"0", "0", "-5", NUMERIC},
    {"0", "0", "", NUMERIC},
    {"1", "1", "", "empty string or byte string node id"},
    {"1", "3", "", "empty string or byte string node id"},
    {"0", "0", "12abc", NUMERIC},
    {"0", "0", "18446744073709551617", NUMERIC},
    {"0", "2", "not-a-guid", "invalid guid node id"},
    {"0", "3", "!!!!", "invalid binary node id (from base64)"},
    {nullptr, "0", "1", MISSING},
    {"0", nullptr, "1", MISSING},
    {"0", "0", nullptr, MISSING},
    {"bad", "bad", nullptr, MISSING},  // before any other check
};

std::string describe(const node_id_case &c)
{
    // A null input is shown without quotes, which keeps it apart from an empty text, shown as ''.
    auto show = [](const char *t) { return t ? "'" + std::string(t) + "'" : std::string("null"); };
    return "ns=" + show(c.ns) + " type=" + show(c.type) + " id=" + show(c.id);
}

void expect_identifier(const node_id_case &c, const UA_NodeId &id)
{
    EXPECT_EQ(id.namespaceIndex, c.ns_index);
    // The type is asserted before the switch because it tells which union member is valid. A
    // failure returns from this helper only, so the caller still clears the identifier.
    ASSERT_EQ(id.identifierType, c.id_type);
    switch (c.id_type) {
    case UA_NODEIDTYPE_NUMERIC:
        EXPECT_EQ(id.identifier.numeric, c.numeric);
        break;
    case UA_NODEIDTYPE_STRING:
    case UA_NODEIDTYPE_BYTESTRING: {
        const UA_String &s = id.identifier.string;
        // The length is passed explicitly because the identifier's bytes carry no terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.data), s.length), c.bytes);
        break;
    }
    case UA_NODEIDTYPE_GUID: {
        // The expected GUID is fixed here rather than taken from the row, so another accepted GUID
        // row needs a field of its own for it.
        UA_Guid expected = UA_GUID("72962B91-FA75-4AE6-8D28-B404DC7DAF63");
        EXPECT_TRUE(UA_Guid_equal(&id.identifier.guid, &expected));
        break;
    }
    }
}

TEST(ScanNodeId, TextForms)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c));
        test_log::capture log;
        UA_NodeId id = utl_scan_node_id(c.ns, c.type, c.id);
        const std::string &text = log.stop();
        if (c.message) {
            EXPECT_TRUE(UA_NodeId_isNull(&id));
            // UA_NodeId_isNull also accepts an empty string identifier in namespace 0, so the
            // numeric type is checked separately.
            EXPECT_EQ(id.identifierType, UA_NODEIDTYPE_NUMERIC);
            EXPECT_EQ(test_log::count(text, c.message), 1u) << text;
        } else {
            expect_identifier(c, id);
            EXPECT_TRUE(test_log::absent(text, "invalid"));
        }
        UA_NodeId_clear(&id);
    }
}

TEST(ScanNodeId, StringIdentifierIsACopyWithoutTerminator)
{
    char text[] = "Pump.Speed";
    UA_NodeId id = utl_scan_node_id("3", "1", text);
    // The array has 11 bytes with its NUL, and the identifier must hold the 10 before it.
    ASSERT_EQ(id.identifier.string.length, 10u);
    EXPECT_NE(reinterpret_cast<char *>(id.identifier.string.data), text);
    // Changing the source after the scan shows that the identifier does not share its storage.
    text[0] = 'X';
    EXPECT_EQ(id.identifier.string.data[0], 'P');
    UA_NodeId_clear(&id);
}

TEST(ScanNodeId, RefusalsAreErrors)
{
    for (const char *ns : {"-1", "0"}) {
        // Namespace "-1" comes with a valid type and namespace "0" with the unknown type "9", so
        // one pass is refused for the namespace and the other for the type.
        const char *type = strcmp(ns, "0") == 0 ? "9" : "0";
        EXPECT_EQ(test_log::level_of([&] { utl_scan_node_id(ns, type, "1"); }, "invalid"), 3);
    }
    EXPECT_EQ(test_log::level_of([] { utl_scan_node_id(nullptr, "0", "1"); }, "unavailable"), 3);
}

// What browse_node answers with scans back into the same identifier: a
// node id it returns can be pasted into a server_node table.
TEST(PrintNodeId, ScansBackToTheSameIdentifier)
{
    for (const auto &c : cases) {
        if (c.message)
            continue;
        SCOPED_TRACE(describe(c));
        UA_NodeId id = utl_scan_node_id(c.ns, c.type, c.id);
        node_id_text text;
        ASSERT_TRUE(utl_print_node_id(id, text));
        // The temporary strings live until the end of the full expression, so their c_str pointers
        // hold for the whole call.
        UA_NodeId again = utl_scan_node_id(std::to_string(text.ns).c_str(),
                                           std::to_string(text.type).c_str(), text.id.c_str());
        // Identifiers are compared, not texts, since " 7" legitimately comes back as "7".
        EXPECT_TRUE(UA_NodeId_equal(&id, &again)) << text.ns << " " << text.type << " " << text.id;
        UA_NodeId_clear(&again);
        UA_NodeId_clear(&id);
    }
}

// No table's text carries these string identifiers.
TEST(PrintNodeId, RefusesStringIdentifiersNoTextCarries)
{
    // The explicit length 3 keeps the embedded NUL. The bytes ff and fe never occur in UTF-8, and
    // c0 80 is an overlong form of NUL.
    for (std::string bytes : {std::string("a\0b", 3), std::string("\xff\xfe"), std::string("\xc0\x80")}) {
        UA_NodeId id = UA_NODEID_NULL;
        id.identifierType = UA_NODEIDTYPE_STRING;
        // The identifier borrows the string's bytes, so it must not be cleared: that would free
        // memory the string owns.
        id.identifier.string = {bytes.size(), reinterpret_cast<UA_Byte *>(bytes.data())};
        node_id_text text;
        EXPECT_FALSE(utl_print_node_id(id, text));
    }
}

}  // namespace
