// JSON text to blobmsg fields and back, the way the ubus command-line client
// converts requests and prints replies. Both directions walk nested values
// with a stack of their own, so deep nesting costs memory, not call depth.
#include "blobmsg_json.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json; // keeps the fields in the order of the text

// Picks the narrower of two widths: 2147483647 still goes out as int32, 2147483648 becomes int64.
// Negative values are stored as their two's complement bits, which the printer casts back to
// signed.
bool add_integer(blob_buf *buf, const char *name, int64_t v)
{
    if (v >= INT32_MIN && v <= INT32_MAX)
        return blobmsg_add_u32(buf, name, uint32_t(int32_t(v))) == 0;
    return blobmsg_add_u64(buf, name, uint64_t(v)) == 0;
}

// One object or array whose members are still being added. node and next point into the parsed
// tree, so that tree must outlive the walk and stay unmodified.
struct json_level {
    const json *node;
    json::const_iterator next;
    void *cookie; // NULL for the root object, whose fields go straight into buf
};

// Adds one value; a table or an array is opened and pushed for its members.
bool add_value(blob_buf *buf, const std::string &name, const json &v, std::vector<json_level> &open)
{
    const char *n = name.c_str();
    switch (v.type()) {
    case json::value_t::object:
    case json::value_t::array: {
        void *cookie = v.is_object() ? blobmsg_open_table(buf, n) : blobmsg_open_array(buf, n);
        if (!cookie)
            return false;
        // The members are not added here: the loop in add_object finds this level on top of the
        // stack and works through it before returning to the parent.
        open.push_back({&v, v.cbegin(), cookie});
        return true;
    }
    case json::value_t::string: {
        const auto &s = v.get_ref<const std::string &>();
        // The length is size() + 1 so that the terminating NUL is part of the payload, as a string
        // field must end with one.
        return blobmsg_add_field(buf, BLOBMSG_TYPE_STRING, n, s.c_str(), s.size() + 1) == 0;
    }
    case json::value_t::boolean:
        return blobmsg_add_u8(buf, n, v.get<bool>() ? 1 : 0) == 0;
    case json::value_t::number_integer:
        return add_integer(buf, n, v.get<int64_t>());
    case json::value_t::number_unsigned: {
        // Beyond the signed range the value saturates, as the ubus client's
        // JSON reader does.
        uint64_t u = v.get<uint64_t>();
        // The clamp comes before the cast, which would otherwise turn large values negative:
        // 18446744073709551615 is stored as 9223372036854775807.
        return add_integer(buf, n, u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u));
    }
    case json::value_t::number_float:
        return blobmsg_add_double(buf, n, v.get<double>()) == 0;
    case json::value_t::null:
        return blobmsg_add_field(buf, BLOBMSG_TYPE_UNSPEC, n, nullptr, 0) == 0;
    default:
        return false;
    }
}

// Walks the tree depth first. Each turn either closes a finished level or adds one member of the
// innermost open one, so a nested table is complete before its parent's next field is appended.
bool add_object(blob_buf *buf, const json &root)
{
    std::vector<json_level> open{{&root, root.cbegin(), nullptr}};
    while (!open.empty()) {
        json_level &top = open.back();
        if (top.next == top.node->cend()) {
            // The root level has no cookie because nothing was opened for it; its fields land
            // directly in buf.
            if (top.cookie)
                blobmsg_close_table(buf, top.cookie);
            open.pop_back();
            continue;
        }
        // Step past the member before adding it: add_value may push onto open, which can
        // reallocate the vector and leave top dangling. The copy in it stays usable, since it
        // refers to the tree and not to the stack.
        auto it = top.next++;
        const std::string name = top.node->is_object() ? it.key() : std::string();
        // The name length is stored in 16 bits, so a key of 65535 bytes is accepted and one of
        // 65536 fails the whole conversion.
        if (name.size() > UINT16_MAX || !add_value(buf, name, *it, open))
            return false;
    }
    return true;
}

// Builds the text in out_ while open_ holds the containers not yet closed. The fields must have
// been checked for well-formedness beforehand, as lengths are used here without further tests.
// Neither out_ nor level_ is reset, so one object serves one conversion.
class printer {
public:
    // A negative indent turns line breaks off; the level then starts at 0 and is counted but never
    // printed.
    explicit printer(int indent) : indent_(indent >= 0), level_(indent >= 0 ? indent : 0) {}

    // A run of well-formed fields as an object, or as an array.
    std::string list(const blob_attr *data, size_t len, bool array)
    {
        begin(data, len, array);
        run();
        return out_;
    }

    // The value of one well-formed field.
    std::string single(const blob_attr *attr)
    {
        // A scalar is complete after this call and leaves open_ empty, so run returns at once; a
        // table or array leaves a level for run to finish.
        value(attr);
        run();
        return out_;
    }

private:
    struct level {
        const blob_attr *pos;
        size_t rem;
        bool array;
        bool first;
    };

    void run()
    {
        while (!open_.empty()) {
            level &top = open_.back();
            if (top.rem == 0) {
                end(top.array);
                open_.pop_back();
                continue;
            }
            const blob_attr *attr = top.pos;
            // The padding after the last field may lie outside the counted length. With 9 bytes
            // left and a padded length of 12, the step is 9 and rem reaches 0 instead of wrapping
            // round to a huge size.
            size_t step = std::min(blob_pad_len(attr), top.rem);
            top.pos = reinterpret_cast<const blob_attr *>(reinterpret_cast<const char *>(attr) + step);
            top.rem -= step;
            if (!top.first) {
                out_ += ',';
                separator();
            }
            top.first = false;
            // Array elements are printed without their names, as JSON has no place for them.
            if (!top.array) {
                string(blobmsg_name(attr));
                out_ += indent_ ? ": " : ":";
            }
            value(attr); // may open a level: top is not used after this
        }
    }

    // Appends a scalar in full, but for a table or array writes just the opening bracket and
    // pushes a level; run prints the members and the closing bracket.
    void value(const blob_attr *attr)
    {
        char num[32];
        switch (blobmsg_type(attr)) {
        case BLOBMSG_TYPE_TABLE:
        case BLOBMSG_TYPE_ARRAY:
            begin(static_cast<const blob_attr *>(blobmsg_data(attr)), blobmsg_data_len(attr),
                  blobmsg_type(attr) == BLOBMSG_TYPE_ARRAY);
            return;
        case BLOBMSG_TYPE_STRING:
            string(blobmsg_get_string(attr));
            return;
        case BLOBMSG_TYPE_INT8:
            out_ += blobmsg_get_u8(attr) ? "true" : "false";
            return;
        case BLOBMSG_TYPE_INT16:
            // The getter returns unsigned bits; the cast to int16_t restores the sign, so 0xFFFF
            // prints as -1.
            std::snprintf(num, sizeof num, "%d", int(int16_t(blobmsg_get_u16(attr))));
            break;
        case BLOBMSG_TYPE_INT32:
            std::snprintf(num, sizeof num, "%" PRId32, int32_t(blobmsg_get_u32(attr)));
            break;
        case BLOBMSG_TYPE_INT64:
            std::snprintf(num, sizeof num, "%" PRId64, int64_t(blobmsg_get_u64(attr)));
            break;
        case BLOBMSG_TYPE_DOUBLE: {
            double d = blobmsg_get_double(attr);
            // "%f", as the ubus client prints doubles; JSON has no infinities.
            out_ += std::isfinite(d) ? std::to_string(d) : "null";
            return;
        }
        // Unspec fields end up here, which makes a JSON null survive the way through blobmsg and
        // back.
        default:
            out_ += "null";
            return;
        }
        out_ += num;
    }

    void begin(const blob_attr *data, size_t len, bool array)
    {
        out_ += array ? '[' : '{';
        // Raise the level before the line break, so the first member is indented one tab deeper
        // than the line holding the bracket. With indent 1, members get two tabs and the closing
        // bracket one.
        level_++;
        separator();
        open_.push_back({data, len, array, true});
    }

    void end(bool array)
    {
        // Lower the level first, so the closing bracket lines up with the line that opened the
        // container.
        level_--;
        separator();
        out_ += array ? ']' : '}';
    }

    void separator()
    {
        if (!indent_)
            return;
        out_ += '\n';
        out_.append(size_t(level_), '\t');
    }

    void string(const char *s)
    {
        out_ += '"';
        for (; *s; s++) {
            auto c = static_cast<unsigned char>(*s);
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out_ += esc;
                } else {
                    out_ += char(c);
                }
            }
        }
        out_ += '"';
    }

    // The innermost container is last; run is finished when this is empty.
    std::vector<level> open_;
    std::string out_;
    bool indent_;
    int level_;
};

} // namespace

extern "C" {

bool blobmsg_add_json_from_string(blob_buf *buf, const char *str)
{
    if (!buf || !buf->head || !str)
        return false;
    try {
        // With exceptions turned off, malformed text yields a discarded value, which is not an
        // object and so fails the next test.
        json root = json::parse(str, nullptr, false);
        return root.is_object() && add_object(buf, root);
    } catch (...) {
        // No exception may cross into C callers; running out of memory, for instance, is reported
        // as false.
        return false;
    }
}

char *blobmsg_format_json_indent(blob_attr *attr, bool list, int indent)
{
    if (!attr)
        return nullptr;
    try {
        bool extended = blob_is_extended(attr);
        // A root has no field header to check, so its payload is checked as a run of fields; with
        // no policy and no table, blobmsg_parse validates without storing anything.
        if (extended ? !blobmsg_check_attr_len(attr, false, blob_raw_len(attr))
                     : blobmsg_parse(nullptr, 0, nullptr, blob_data(attr), blob_len(attr)) < 0)
            return nullptr;
        int type = extended ? blobmsg_type(attr) : BLOBMSG_TYPE_TABLE;
        bool container = type == BLOBMSG_TYPE_TABLE || type == BLOBMSG_TYPE_ARRAY;
        // A scalar has no members to list.
        if (list && !container)
            return nullptr;
        printer p(indent);
        std::string text =
            list ? p.list(static_cast<const blob_attr *>(blobmsg_data(attr)), blobmsg_data_len(attr),
                          type == BLOBMSG_TYPE_ARRAY)
                 : p.single(attr);
        // The copy comes from malloc, so a C caller can release it with free.
        return strdup(text.c_str());
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
