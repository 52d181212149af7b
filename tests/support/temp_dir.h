// A private folder under /tmp for a test's files, removed with its contents.
#pragma once

#include <filesystem>
#include <string>

namespace test_fs {

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The path of name inside the folder.
    std::string at(const std::string &name) const;
    // Writes content (binary) to name and returns its path.
    std::string write(const std::string &name, const std::string &content) const;

private:
    std::filesystem::path path_;
};

}  // namespace test_fs
