// The section store: sections from blobmsg tables and UCI packages, lenient
// reads, and the rule that the last of two options of one key holds.
#include <zonf.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct buffer {
    blob_buf b{};
    buffer() { EXPECT_EQ(blob_buf_init(&b, 0), 0); }
    ~buffer() { blob_buf_free(&b); }
};

struct store {
    zonf_context *ctx;
    explicit store(zonf_context *c = zonf_context_init_blobmsg()) : ctx(c) {}
    ~store() { zonf_context_free(ctx); }

    std::optional<std::string> text(zonf_section *s, const char *key)
    {
        char *t = zonf_section_get_string(ctx, s, key);
        if (!t)
            return std::nullopt;
        std::string out = t;
        std::free(t);
        return out;
    }

    std::optional<std::vector<std::string>> list(zonf_section *s, const char *key)
    {
        zonf_string_list l{};
        if (zonf_section_get_string_list(ctx, s, key, &l) != 0) {
            EXPECT_EQ(l.count, 0u);
            return std::nullopt;
        }
        std::vector<std::string> out(l.items, l.items + l.count);
        zonf_string_list_free(l);
        return out;
    }
};

using texts = std::vector<std::string>;

void add_sample_fields(blob_buf *b)
{
    blobmsg_add_u8(b, "bool", 1);
    blobmsg_add_u8(b, "i8", uint8_t(-3));
    blobmsg_add_u16(b, "i16", uint16_t(-300));
    blobmsg_add_u32(b, "i32", uint32_t(-70000));
    blobmsg_add_u64(b, "i64", uint64_t(1) << 40);
    blobmsg_add_string(b, "dec", "-42");
    blobmsg_add_string(b, "plus", "+42");
    blobmsg_add_string(b, "junk", "42x");
    blobmsg_add_string(b, "empty", "");
    blobmsg_add_double(b, "real", 2.0);
    blobmsg_add_string(b, "word", "opc.tcp://host");
    void *a = blobmsg_open_array(b, "arr");
    blobmsg_add_string(b, nullptr, "a");
    blobmsg_add_u32(b, nullptr, 7);
    blobmsg_close_array(b, a);
    void *m = blobmsg_open_array(b, "mixed");
    blobmsg_add_string(b, nullptr, "a");
    void *t = blobmsg_open_table(b, nullptr);
    blobmsg_close_table(b, t);
    blobmsg_close_array(b, m);
    void *e = blobmsg_open_array(b, "none");
    blobmsg_close_array(b, e);
    void *tt = blobmsg_open_table(b, "tab");
    blobmsg_add_string(b, "inner", "x");
    blobmsg_close_table(b, tt);
}

TEST(Zonf, BlobmsgReadsAreLenient)
{
    store z;
    zonf_section *s;
    {
        buffer buf;
        add_sample_fields(&buf.b);
        s = zonf_context_append_section_blobmsg(z.ctx, buf.b.head);
        ASSERT_NE(s, nullptr);
        // The section keeps its own copy: the buffer goes here.
    }
    EXPECT_EQ(s->name, nullptr);
    EXPECT_EQ(s->type, nullptr);
    EXPECT_EQ(s->parent, nullptr);

    struct integer_case {
        const char *key;
        int64_t want;
    };
    const int64_t def = 99;
    const integer_case integers[] = {
        {"bool", 1},     {"i8", -3},   {"i16", -300},  {"i32", -70000},   {"i64", int64_t(1) << 40},
        {"dec", -42},    {"plus", 42}, {"junk", def},  {"empty", def},    {"real", def},
        {"word", def},   {"arr", def}, {"tab", def},   {"absent", def},
    };
    for (const auto &c : integers)
        EXPECT_EQ(zonf_section_get_i64(z.ctx, s, c.key, INT64_MIN, INT64_MAX, def), c.want) << c.key;
    EXPECT_EQ(zonf_section_get_i64(z.ctx, s, "i16", -300, 0, def), -300);
    EXPECT_EQ(zonf_section_get_i64(z.ctx, s, "i16", -299, 0, def), def);
    EXPECT_EQ(zonf_section_get_i64(z.ctx, s, "i64", 0, INT32_MAX, def), def);

    EXPECT_EQ(z.text(s, "word"), "opc.tcp://host");
    EXPECT_EQ(z.text(s, "i32"), "-70000");
    EXPECT_EQ(z.text(s, "bool"), "1");
    EXPECT_EQ(z.text(s, "empty"), "");
    for (const char *absent : {"real", "arr", "tab", "absent", "inner"})
        EXPECT_EQ(z.text(s, absent), std::nullopt) << absent;

    EXPECT_EQ(z.list(s, "word"), texts{"opc.tcp://host"});
    EXPECT_EQ(z.list(s, "i8"), texts{"-3"});
    EXPECT_EQ(z.list(s, "arr"), (texts{"a", "7"}));
    EXPECT_EQ(z.list(s, "none"), texts{});
    for (const char *failing : {"mixed", "tab", "real", "absent"})
        EXPECT_EQ(z.list(s, failing), std::nullopt) << failing;
}

TEST(Zonf, TheLastOfTwoFieldsHolds)
{
    buffer buf;
    blobmsg_add_u32(&buf.b, "period", 60);
    blobmsg_add_string(&buf.b, "name", "request");
    blobmsg_add_u32(&buf.b, "period", 1);
    blobmsg_add_string(&buf.b, "name", "patched");
    store z;
    zonf_section *s = zonf_context_append_section_blobmsg(z.ctx, buf.b.head);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(zonf_section_get_i64(z.ctx, s, "period", 0, 100, -1), 1);
    EXPECT_EQ(z.text(s, "name"), "patched");
}

TEST(Zonf, KeysMatchWholeNamesAndALaterFieldHidesAnEarlierOne)
{
    buffer buf;
    blobmsg_add_string(&buf.b, "url", "opc.tcp://a");
    blobmsg_add_double(&buf.b, "url", 1.5);  // unreadable as text, and it holds
    blobmsg_add_string(&buf.b, "names", "plural");
    blobmsg_add_u8(&buf.b, "n", 1);
    store z;
    zonf_section *s = zonf_context_append_section_blobmsg(z.ctx, buf.b.head);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(z.text(s, "url"), std::nullopt);
    EXPECT_EQ(z.list(s, "url"), std::nullopt);
    EXPECT_EQ(z.text(s, "names"), "plural");
    EXPECT_EQ(z.text(s, "n"), "1");
    for (const char *other : {"name", "namesx", "nam", "", "URL"})
        EXPECT_EQ(z.text(s, other), std::nullopt) << other;
}

TEST(Zonf, SectionsFromTablesRootsAndNothing)
{
    buffer buf;
    void *t = blobmsg_open_table(&buf.b, "server");
    blobmsg_add_string(&buf.b, "id", "s1");
    blobmsg_close_table(&buf.b, t);
    void *a = blobmsg_open_array(&buf.b, "list");
    blobmsg_close_array(&buf.b, a);
    const blobmsg_policy policy[] = {{"server", BLOBMSG_TYPE_TABLE}, {"list", BLOBMSG_TYPE_ARRAY},
                                     {"missing", BLOBMSG_TYPE_TABLE}};
    blob_attr *tb[3];
    ASSERT_EQ(blobmsg_parse(policy, 3, tb, blob_data(buf.b.head), blob_len(buf.b.head)), 0);

    store z;
    zonf_section *table = zonf_context_append_section_blobmsg(z.ctx, tb[0]);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(z.text(table, "id"), "s1");
    zonf_section *empty = zonf_context_append_section_blobmsg(z.ctx, tb[2]);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(z.text(empty, "id"), std::nullopt);
    EXPECT_EQ(zonf_context_append_section_blobmsg(z.ctx, tb[1]), nullptr);
    EXPECT_EQ(zonf_context_append_section_blobmsg(nullptr, tb[0]), nullptr);

    // A table whose string lost its NUL is refused.
    std::vector<uint32_t> bad(blob_pad_len(tb[0]) / 4);
    std::memcpy(bad.data(), tb[0], blob_raw_len(tb[0]));
    auto *bytes = reinterpret_cast<uint8_t *>(bad.data());
    bytes[blob_raw_len(tb[0]) - 2] = 'x'; // "s1\0" -> "s1x" (the last byte is padding)
    EXPECT_EQ(zonf_context_append_section_blobmsg(z.ctx, reinterpret_cast<blob_attr *>(bytes)), nullptr);

    // Reading through a section of another store gives nothing.
    store other;
    EXPECT_EQ(other.text(table, "id"), std::nullopt);
    zonf_section_list list = zonf_context_list_sections(z.ctx);
    EXPECT_EQ(list.count, 2u);
    zonf_section_list_free(list);
}

TEST(Zonf, StructureOfAContext)
{
    store z;
    zonf_section *group = zonf_context_append_section_blobmsg(z.ctx, nullptr);
    zonf_section *v1 = zonf_context_append_section_blobmsg(z.ctx, nullptr);
    zonf_section *v2 = zonf_context_append_section_blobmsg(z.ctx, nullptr);
    zonf_section *server = zonf_context_append_section_blobmsg(z.ctx, nullptr);
    ASSERT_TRUE(group && v1 && v2 && server);
    group->type = strdup("value_group");
    v1->type = strdup("value");
    v2->type = strdup("value");
    server->type = strdup("server");
    server->name = strdup("s1");
    v1->parent = v2->parent = group;

    EXPECT_EQ(zonf_context_count_by_type(z.ctx, "value"), 2u);
    EXPECT_EQ(zonf_context_count_by_type(z.ctx, "server_node"), 0u);
    EXPECT_EQ(zonf_context_count_by_parent(z.ctx, group), 2u);
    EXPECT_EQ(zonf_context_count_by_parent(z.ctx, server), 0u);
    std::string id = "s1";
    EXPECT_EQ(zonf_context_find_by_id(z.ctx, id.c_str()), server);
    EXPECT_EQ(zonf_context_find_by_id(z.ctx, "s2"), nullptr);

    zonf_section_list list = zonf_context_list_sections(z.ctx);
    ASSERT_EQ(list.count, 4u);
    EXPECT_EQ(list.items[0], group);
    EXPECT_EQ(list.items[3], server);
    list = zonf_section_list_free(list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    zonf_context_free(nullptr);
}

TEST(Zonf, SectionsFromAUciPackage)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zonf-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "opcua_client") << "config server 'srv'\n"
                                           "\toption timeout '5000'\n"
                                           "\toption bad '5s'\n"
                                           "\toption url 'opc.tcp://127.0.0.1:4840'\n"
                                           "\tlist tcl '/a.der'\n"
                                           "\tlist tcl '/b.der'\n"
                                           "config server_node\n"
                                           "\toption id 7\n";
    setenv("UCI_CONFIG_DIR", dir.c_str(), 1);
    store z(zonf_context_init_uci("opcua_client"));
    store missing(zonf_context_init_uci("absent"));
    unsetenv("UCI_CONFIG_DIR");
    fs::remove_all(dir);

    EXPECT_EQ(missing.ctx, nullptr);
    ASSERT_NE(z.ctx, nullptr);
    zonf_section_list list = zonf_context_list_sections(z.ctx);
    ASSERT_EQ(list.count, 2u);
    zonf_section *srv = list.items[0], *node = list.items[1];
    zonf_section_list_free(list);
    EXPECT_STREQ(srv->name, "srv");
    EXPECT_STREQ(srv->type, "server");
    EXPECT_EQ(srv->parent, nullptr);
    EXPECT_STREQ(node->type, "server_node");
    ASSERT_NE(node->name, nullptr);
    EXPECT_EQ(std::string(node->name, 3), "cfg");

    EXPECT_EQ(zonf_section_get_i64(z.ctx, srv, "timeout", 0, 100000, -1), 5000);
    EXPECT_EQ(zonf_section_get_i64(z.ctx, srv, "bad", 0, 100000, -1), -1);
    EXPECT_EQ(zonf_section_get_i64(z.ctx, srv, "tcl", 0, 100000, -1), -1);
    EXPECT_EQ(zonf_section_get_i64(z.ctx, node, "id", 0, 10, -1), 7);
    EXPECT_EQ(z.text(srv, "url"), "opc.tcp://127.0.0.1:4840");
    EXPECT_EQ(z.text(srv, "tcl"), std::nullopt);
    EXPECT_EQ(z.list(srv, "tcl"), (texts{"/a.der", "/b.der"}));
    EXPECT_EQ(z.list(srv, "url"), texts{"opc.tcp://127.0.0.1:4840"});
    EXPECT_EQ(z.list(srv, "absent"), std::nullopt);
}

} // namespace
