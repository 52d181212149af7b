// Lines of a UCI package: `package NAME`, `config TYPE [NAME]`,
// `option KEY VALUE` and `list KEY VALUE`; words bare or in single or double
// quotes, `#` starting a comment between words.
#include "uci_parse.h"

#include <cstdio>
#include <functional>
#include <unordered_map>

namespace uci_parse {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into words; nothing for an unterminated quote or a NUL.
std::optional<std::vector<std::string>> words(std::string_view line)
{
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && is_space(line[i]))
            i++;
        if (i == line.size() || line[i] == '#')
            return out;
        std::string word;
        while (i < line.size() && !is_space(line[i])) {
            char c = line[i++];
            if (c == '\'') {
                size_t close = line.find('\'', i);
                if (close == std::string_view::npos)
                    return std::nullopt;
                word.append(line.substr(i, close - i));
                i = close + 1;
            } else if (c == '"') {
                for (;;) {
                    if (i == line.size())
                        return std::nullopt;
                    char d = line[i++];
                    if (d == '"')
                        break;
                    if (d == '\\' && i < line.size())
                        d = line[i++];
                    word += d;
                }
            } else if (c == '\\') {
                if (i == line.size())
                    return std::nullopt;
                word += line[i++];
            } else {
                word += c;
            }
        }
        if (word.find('\0') != std::string::npos)
            return std::nullopt;
        out.push_back(std::move(word));
    }
}

// Indexes by name keep a large hostile file from taking quadratic time.
class reader {
public:
    bool line(const std::vector<std::string> &w)
    {
        if (w.empty())
            return true;
        if (w[0] == "package")
            return w.size() == 2 && valid_name(w[1]);
        if (w[0] == "config")
            return config(w);
        if (w[0] == "option" || w[0] == "list")
            return w.size() == 3 && !sections_.empty() && valid_name(w[1]) &&
                   value(w[1], w[2], w[0] == "list");
        return false;
    }

    std::vector<section> finish()
    {
        name_anonymous();
        return std::move(sections_);
    }

private:
    bool config(const std::vector<std::string> &w)
    {
        if (w.size() < 2 || w.size() > 3 || !valid_name(w[1]))
            return false;
        std::string name = w.size() == 3 ? w[2] : std::string();
        if (!name.empty() && !valid_name(name))
            return false;
        if (!name.empty()) {
            // A name seen before continues that section.
            auto [it, fresh] = named_.try_emplace(name, sections_.size());
            if (!fresh) {
                sections_[it->second].type = w[1];
                current_ = it->second;
                return true;
            }
        }
        current_ = sections_.size();
        sections_.push_back({w[1], name, name.empty(), {}});
        keys_.emplace_back();
        return true;
    }

    bool value(const std::string &key, const std::string &v, bool list)
    {
        auto &options = sections_[current_].options;
        auto [it, fresh] = keys_[current_].try_emplace(key, options.size());
        if (fresh) {
            options.push_back({key, list, {v}});
            return true;
        }
        option &o = options[it->second];
        if (list) {
            o.list = true;
            o.values.push_back(v);
        } else {
            o.list = false;
            o.values = {v};
        }
        return true;
    }

    // "cfg", the section's index and a hash of its type and index, in hex;
    // the hash is bumped, and past its range a counter added, until the name
    // is free.
    void name_anonymous()
    {
        for (size_t i = 0; i < sections_.size(); i++) {
            section &s = sections_[i];
            if (!s.anonymous)
                continue;
            size_t hash = std::hash<std::string>{}(s.type + '/' + std::to_string(i));
            hash = (hash ^ hash >> 16 ^ hash >> 32) & 0xffff;
            char name[48];
            for (size_t attempt = 0;; attempt++) {
                if (attempt <= 0xffff)
                    std::snprintf(name, sizeof name, "cfg%02zx%04zx", i & 0xff, (hash + attempt) & 0xffff);
                else
                    std::snprintf(name, sizeof name, "cfg%02zx%04zx%zx", i & 0xff, hash, attempt);
                if (named_.try_emplace(name, i).second)
                    break;
            }
            s.name = name;
        }
    }

    std::vector<section> sections_;
    std::vector<std::unordered_map<std::string, size_t>> keys_; // option index per section
    std::unordered_map<std::string, size_t> named_;            // section index by name
    size_t current_ = 0;                                        // where options go
};

} // namespace

bool valid_name(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::optional<std::vector<section>> parse(std::string_view text)
{
    reader r;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        auto w = words(line);
        if (!w || !r.line(*w))
            return std::nullopt;
    }
    return r.finish();
}

} // namespace uci_parse
