// The blob and blobmsg stand-in: wire layout, round trips, and parsing of
// malformed or hostile buffers.
#include <libubox/blobmsg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds blobmsg buffers through the append functions, then compares their bytes, parses them back
// or damages them first. An owning wrapper initialises and frees the buffer, and a detached copy
// of the root's contents lets a case change bytes or length without touching the original.
// Validation is tried both with a policy, which hands back matching fields, and without one, where
// just the return code counts. Containers are opened and closed in nested order, the innermost
// closed first.
struct buffer {
    blob_buf b{};
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed init
    // is only recorded here.
    buffer() { EXPECT_EQ(blob_buf_init(&b, 0), 0); }
    ~buffer() { blob_buf_free(&b); }
    std::vector<uint8_t> bytes() const
    {
        // The raw length counts the root's own 4-byte header, which blob_len leaves out.
        auto *p = reinterpret_cast<const uint8_t *>(b.head);
        return {p, p + blob_raw_len(b.head)};
    }
};

// Copies the root's fields into 4-aligned storage that a case may corrupt.
struct fields {
    std::vector<uint32_t> store;
    // Kept apart from the storage so that a case can shorten or lengthen what the parser is told
    // without resizing anything.
    size_t len;
    // The extra word rounds up and leaves zeroed room behind the fields: 32 bytes give 9 words, or
    // 36 bytes, so a case may claim 34 bytes and still stay inside the storage.
    explicit fields(const buffer &buf) : store(blob_len(buf.b.head) / 4 + 1), len(blob_len(buf.b.head))
    {
        std::memcpy(store.data(), blob_data(buf.b.head), len);
    }
    uint8_t *data() { return reinterpret_cast<uint8_t *>(store.data()); }
};

// With no policy and no result table the call only validates, nested containers included.
int parse_all(void *data, size_t len)
{
    return blobmsg_parse(nullptr, 0, nullptr, data, len);
}

TEST(Blob, WireLayoutIsBigEndianAndPadded)
{
    buffer buf;
    ASSERT_EQ(blobmsg_add_u32(&buf.b, "a", 1), 0);
    ASSERT_EQ(blobmsg_add_string(&buf.b, "b", "xy"), 0);
    // The top bit of a field's first byte marks it as extended and the rest is the type. The int32
    // counts 4 header bytes, 4 for the name header and 4 of value, 12 in all. The string counts 4
    // + 4 + 3 = 11 (0x0b) and is followed by one pad byte that its own length omits but the root's
    // includes: 4 + 12 + 12 = 28.
    std::vector<uint8_t> want = {
        0x00, 0x00, 0x00, 0x1c,                                         // root, 28 bytes
        0x85, 0x00, 0x00, 0x0c, 0x00, 0x01, 'a', 0x00, 0x00, 0x00, 0x00, 0x01, // int32 a = 1
        0x83, 0x00, 0x00, 0x0b, 0x00, 0x01, 'b', 0x00, 'x', 'y', 0x00, 0x00,   // string b, padded
    };
    EXPECT_EQ(buf.bytes(), want);
    // A name header is a 2-byte length, the name and a NUL, rounded up to 4: one character needs
    // exactly 4 bytes, two need 5 and so take 8.
    EXPECT_EQ(blobmsg_hdrlen(1), 4u);
    EXPECT_EQ(blobmsg_hdrlen(2), 8u);
}

TEST(Blob, EveryTypeRoundTrips)
{
    buffer buf;
    ASSERT_EQ(blobmsg_add_string(&buf.b, "s", "text"), 0);
    ASSERT_EQ(blobmsg_add_u8(&buf.b, "u8", 1), 0);
    ASSERT_EQ(blobmsg_add_u16(&buf.b, "u16", 0xbeef), 0);
    ASSERT_EQ(blobmsg_add_u32(&buf.b, "u32", 0xdeadbeef), 0);
    ASSERT_EQ(blobmsg_add_u64(&buf.b, "u64", 0x0123456789abcdefull), 0);
    ASSERT_EQ(blobmsg_add_double(&buf.b, "d", -2.5), 0);
    ASSERT_EQ(blobmsg_add_field(&buf.b, BLOBMSG_TYPE_UNSPEC, "n", nullptr, 0), 0);
    void *t = blobmsg_open_table(&buf.b, "t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(blobmsg_add_string(&buf.b, "inner", "v"), 0);
    void *a = blobmsg_open_array(&buf.b, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(blobmsg_add_u32(&buf.b, nullptr, 7), 0);
    ASSERT_EQ(blobmsg_add_u32(&buf.b, nullptr, 8), 0);
    blobmsg_close_array(&buf.b, a);
    blobmsg_close_table(&buf.b, t);
    // Added once both containers are closed, so finding it with the root's policy below shows that
    // closing returned to the root level.
    ASSERT_EQ(blobmsg_add_u8(&buf.b, "after", 0), 0);

    // A result's index is its position in this policy, not in the buffer. "u8" and "after" are
    // both written by blobmsg_add_u8, yet one is asked for as a bool and the other as an int8, and
    // both must match.
    const blobmsg_policy policy[] = {
        {"s", BLOBMSG_TYPE_STRING}, {"u8", BLOBMSG_TYPE_BOOL},     {"u16", BLOBMSG_TYPE_INT16},
        {"u32", BLOBMSG_TYPE_INT32}, {"u64", BLOBMSG_TYPE_INT64},  {"d", BLOBMSG_TYPE_DOUBLE},
        {"n", BLOBMSG_TYPE_UNSPEC},  {"t", BLOBMSG_TYPE_TABLE},    {"after", BLOBMSG_TYPE_INT8},
    };
    constexpr int n = sizeof policy / sizeof policy[0];
    blob_attr *tb[n];
    ASSERT_EQ(blobmsg_parse(policy, n, tb, blob_data(buf.b.head), blob_len(buf.b.head)), 0);
    for (int i = 0; i < n; i++)
        ASSERT_NE(tb[i], nullptr) << policy[i].name;
    EXPECT_STREQ(blobmsg_get_string(tb[0]), "text");
    EXPECT_TRUE(blobmsg_get_bool(tb[1]));
    EXPECT_EQ(blobmsg_get_u16(tb[2]), 0xbeef);
    EXPECT_EQ(blobmsg_get_u32(tb[3]), 0xdeadbeefu);
    EXPECT_EQ(blobmsg_get_u64(tb[4]), 0x0123456789abcdefull);
    // -2.5 has an exact binary form, so exact comparison is right here.
    EXPECT_EQ(blobmsg_get_double(tb[5]), -2.5);
    EXPECT_EQ(blobmsg_data_len(tb[6]), 0u);
    EXPECT_EQ(blobmsg_get_u8(tb[8]), 0);
    EXPECT_STREQ(blobmsg_name(tb[7]), "t");

    const blobmsg_policy inner[] = {{"inner", BLOBMSG_TYPE_STRING}, {"a", BLOBMSG_TYPE_ARRAY}};
    blob_attr *itb[2];
    ASSERT_EQ(blobmsg_parse(inner, 2, itb, blobmsg_data(tb[7]), blobmsg_data_len(tb[7])), 0);
    EXPECT_STREQ(blobmsg_get_string(itb[0]), "v");
    std::vector<uint32_t> elements;
    blob_attr *pos;
    size_t rem;
    // Array elements have no names for a policy to match, so they are walked in order.
    blobmsg_for_each_attr(pos, itb[1], rem) elements.push_back(blobmsg_get_u32(pos));
    EXPECT_EQ(elements, (std::vector<uint32_t>{7, 8}));
    // The length given is exactly the table's raw length, the least that can hold it.
    EXPECT_TRUE(blobmsg_check_attr_len(tb[7], true, blob_raw_len(tb[7])));
}

TEST(Blob, CookiesSurviveTheBufferGrowing)
{
    buffer buf;
    void *outer = blobmsg_open_table(&buf.b, "outer");
    void *list = blobmsg_open_array(&buf.b, "list");
    // Both containers stay open while the buffer grows, and its storage may move meanwhile. The
    // cookies must still lead to the right headers when the containers are closed afterwards.
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(blobmsg_add_string(&buf.b, nullptr, std::to_string(i).c_str()), 0);
    blobmsg_close_array(&buf.b, list);
    ASSERT_EQ(blobmsg_add_u32(&buf.b, "tail", 5), 0);
    blobmsg_close_table(&buf.b, outer);

    const blobmsg_policy policy[] = {{"outer", BLOBMSG_TYPE_TABLE}};
    blob_attr *tb[1];
    ASSERT_EQ(blobmsg_parse(policy, 1, tb, blob_data(buf.b.head), blob_len(buf.b.head)), 0);
    ASSERT_NE(tb[0], nullptr);
    const blobmsg_policy inner[] = {{"list", BLOBMSG_TYPE_ARRAY}, {"tail", BLOBMSG_TYPE_INT32}};
    blob_attr *itb[2];
    ASSERT_EQ(blobmsg_parse(inner, 2, itb, blobmsg_data(tb[0]), blobmsg_data_len(tb[0])), 0);
    int count = 0;
    blob_attr *pos;
    size_t rem;
    blobmsg_for_each_attr(pos, itb[0], rem)
    {
        EXPECT_EQ(blobmsg_get_string(pos), std::to_string(count));
        count++;
    }
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(blobmsg_get_u32(itb[1]), 5u);
}

TEST(Blob, ParseMatchesNameAndTypeAndKeepsTheFirst)
{
    buffer buf;
    blobmsg_add_string(&buf.b, "x", "first");
    blobmsg_add_string(&buf.b, "x", "second");
    blobmsg_add_u32(&buf.b, "num", 3);
    blobmsg_add_u32(&buf.b, "nu", 4);
    // "num" is an int32, so asking for a string finds nothing while the unspecified type takes it.
    // "n" must not match as a prefix of "nu" or "num", and an entry without a name stays empty.
    const blobmsg_policy policy[] = {
        {"x", BLOBMSG_TYPE_STRING}, {"num", BLOBMSG_TYPE_STRING}, {"num", BLOBMSG_TYPE_UNSPEC},
        {"n", BLOBMSG_TYPE_UNSPEC}, {nullptr, BLOBMSG_TYPE_UNSPEC}};
    blob_attr *tb[5];
    // Filled with non-null garbage, so the null results below prove that the parser wrote those
    // entries itself.
    std::memset(tb, 0xff, sizeof tb);
    ASSERT_EQ(blobmsg_parse(policy, 5, tb, blob_data(buf.b.head), blob_len(buf.b.head)), 0);
    EXPECT_STREQ(blobmsg_get_string(tb[0]), "first");
    EXPECT_EQ(tb[1], nullptr);
    EXPECT_EQ(blobmsg_get_u32(tb[2]), 3u);
    EXPECT_EQ(tb[3], nullptr);
    EXPECT_EQ(tb[4], nullptr);
    // Null data is accepted as an empty buffer, but not together with a length.
    EXPECT_EQ(blobmsg_parse(policy, 5, tb, nullptr, 0), 0);
    EXPECT_EQ(blobmsg_parse(policy, 5, tb, nullptr, 8), -1);
}

// Two fields, "a" a string "xy" and "t" a table holding the int32 "n": byte
// offsets below refer to this layout.
//   0: a header   4: name hdr   8: "xy\0" pad
//  12: t header  16: name hdr  20: n header  24: name hdr  28: value
void build_sample(buffer &buf)
{
    blobmsg_add_string(&buf.b, "a", "xy");
    void *t = blobmsg_open_table(&buf.b, "t");
    blobmsg_add_u32(&buf.b, "n", 9);
    blobmsg_close_table(&buf.b, t);
}

TEST(Blob, MalformedBuffersAreRefused)
{
    struct malformed {
        const char *what;
        std::function<void(uint8_t *, size_t &)> corrupt;
    };
    // Lengths are stored big-endian, so the header is written byte by byte whatever the host's
    // order.
    auto set32 = [](uint8_t *p, uint32_t v) {
        p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    };
    // The sample is 32 bytes long. 0x83000040 claims 64 of them, and 0x83000002 is less than the
    // 4-byte header. At offset 20, 0x8500000b leaves 3 bytes of value, and 0x85000010 ends at 36,
    // past the table's end at 32. 0x82000010 ends the table at 28, in the middle of its child.
    const malformed cases[] = {
        {"field longer than the buffer", [&](uint8_t *p, size_t &) { set32(p, 0x83000040); }},
        {"length shorter than a header", [&](uint8_t *p, size_t &) { set32(p, 0x83000002); }},
        {"name header longer than the field", [](uint8_t *p, size_t &) { p[5] = 0x20; }},
        {"name without its NUL", [](uint8_t *p, size_t &) { p[7] = 'z'; }},
        {"string without its NUL", [](uint8_t *p, size_t &) { p[10] = 'z'; }},
        {"empty name in a table", [](uint8_t *p, size_t &) { p[5] = 0, p[6] = 0; }},
        {"not extended", [](uint8_t *p, size_t &) { p[0] = 0x03; }},
        {"unknown type", [](uint8_t *p, size_t &) { p[0] = 0x89; }},
        {"int32 of three bytes", [&](uint8_t *p, size_t &) { set32(p + 20, 0x8500000b); }},
        {"int32 as int8", [](uint8_t *p, size_t &) { p[20] = 0x87; }},
        {"int32 as int64", [](uint8_t *p, size_t &) { p[20] = 0x84; }},
        {"child beyond its table", [&](uint8_t *p, size_t &) { set32(p + 20, 0x85000010); }},
        {"table cut short", [&](uint8_t *p, size_t &) { set32(p + 12, 0x82000010); }},
        {"buffer cut inside a field", [](uint8_t *, size_t &len) { len -= 2; }},
        {"trailing bytes", [](uint8_t *, size_t &len) { len += 2; }},
    };
    buffer buf;
    build_sample(buf);
    for (const auto &c : cases) {
        fields f(buf);
        // Each case starts from a fresh copy that parses, so the refusal that follows comes from
        // the damage alone.
        ASSERT_EQ(parse_all(f.data(), f.len), 0);
        c.corrupt(f.data(), f.len);
        const blobmsg_policy policy[] = {{"a", BLOBMSG_TYPE_UNSPEC}, {"t", BLOBMSG_TYPE_UNSPEC}};
        blob_attr *tb[2];
        EXPECT_EQ(blobmsg_parse(policy, 2, tb, f.data(), f.len), -1) << c.what;
        // A refusal must leave no partial result: damage inside "t" also clears the entry for the
        // intact "a" before it.
        EXPECT_EQ(tb[0], nullptr) << c.what;
        EXPECT_EQ(tb[1], nullptr) << c.what;
    }
}

TEST(Blob, TruncatedBuffersNeverReadPastTheirEnd)
{
    buffer buf;
    build_sample(buf);
    void *t = blobmsg_open_table(&buf.b, "deep");
    void *a = blobmsg_open_array(&buf.b, "list");
    blobmsg_add_string(&buf.b, nullptr, "element");
    blobmsg_add_double(&buf.b, nullptr, 1.0);
    blobmsg_close_array(&buf.b, a);
    blobmsg_close_table(&buf.b, t);
    // The length runs through every cut short of the full buffer. Whole fields end at 12 and 32,
    // and 11 drops just the pad byte after "xy"; later cuts fall inside "deep".
    fields whole(buf);
    for (size_t len = 0; len < whole.len; len++) {
        // A copy of exactly len bytes, so that the sanitizers see any overread.
        std::vector<uint8_t> cut(whole.data(), whole.data() + len);
        int rc = parse_all(cut.data(), cut.size());
        // The last field of a buffer may go without its padding.
        bool at_boundary = len == 0 || len == 11 || len == 12 || len == 32;
        EXPECT_EQ(rc, at_boundary ? 0 : -1) << len;
    }
    auto *first = reinterpret_cast<const blob_attr *>(whole.data());
    // The first field's own length is 11, so 12 holds it with its padding, while 10 loses the
    // string's NUL.
    EXPECT_TRUE(blobmsg_check_attr_len(first, true, 12));
    EXPECT_FALSE(blobmsg_check_attr_len(first, true, 10));
    EXPECT_FALSE(blobmsg_check_attr_len(first, true, 0));
}

TEST(Blob, DeepNestingIsCheckedWithoutRecursion)
{
    constexpr int depth = 100000;
    buffer buf;
    std::vector<void *> cookies;
    // The outermost array needs a name because it sits directly in the root, where an empty one is
    // refused; the arrays inside it are elements and go without.
    cookies.push_back(blobmsg_open_array(&buf.b, "t"));
    for (int i = 1; i < depth; i++)
        cookies.push_back(blobmsg_open_array(&buf.b, nullptr));
    // "bottom" and its NUL take 7 bytes and one pad byte follows, which puts the NUL at the
    // second-last byte of the buffer.
    ASSERT_EQ(blobmsg_add_string(&buf.b, nullptr, "bottom"), 0);
    // Closed in reverse, since an outer array's length has to cover the finished inner ones.
    for (auto it = cookies.rbegin(); it != cookies.rend(); ++it)
        blobmsg_close_array(&buf.b, *it);
    fields f(buf);
    EXPECT_EQ(parse_all(f.data(), f.len), 0);
    // Strip the NUL of the innermost string.
    f.data()[f.len - 2] = 'x';
    EXPECT_EQ(parse_all(f.data(), f.len), -1);
}

TEST(Blob, AppendingRefusesBadArguments)
{
    buffer buf;
    EXPECT_EQ(blobmsg_add_field(&buf.b, 9, "x", nullptr, 0), -1);
    // Null data is fine for a field of length 0, as the round trip does, but not when 3 bytes are
    // to be copied.
    EXPECT_EQ(blobmsg_add_field(&buf.b, BLOBMSG_TYPE_STRING, "x", nullptr, 3), -1);
    EXPECT_EQ(blobmsg_add_string(&buf.b, "x", nullptr), -1);
    // The name's length is stored in 16 bits, so 70000 is beyond the 65535 it can express.
    std::string long_name(70000, 'n');
    EXPECT_EQ(blobmsg_add_u8(&buf.b, long_name.c_str(), 1), -1);
    // None of the refused appends may leave a partial field behind.
    EXPECT_EQ(blob_len(buf.b.head), 0u);
    blob_buf fresh{};
    // A zeroed buffer that was never initialised has no root to append to.
    EXPECT_EQ(blobmsg_add_u8(&fresh, "x", 1), -1);
    // The id shares its byte with the extended bit and has 7 bits, so 127 is the largest.
    EXPECT_EQ(blob_buf_init(&fresh, 128), -1);
    // Initialising again empties the buffer and keeps its memory.
    ASSERT_EQ(blobmsg_add_u8(&buf.b, "x", 1), 0);
    ASSERT_EQ(blob_buf_init(&buf.b, 0), 0);
    EXPECT_EQ(blob_len(buf.b.head), 0u);
}

} // namespace
