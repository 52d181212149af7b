// The package tree that `cmake --install` lays out with --prefix /usr and
// DESTDIR, against the OpenWrt recipe that copies it: the tree holds
// exactly the files that the recipe's install section names, each where the
// recipe puts it on the router, with the contents of their sources.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string recipe_dir = SOURCE_DIR "/openwrt/opcua-client";

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of `define NAME` ... `endef` in the recipe.
std::vector<std::string> recipe_block(const std::string &name)
{
    std::istringstream in(read_file(recipe_dir + "/Makefile"));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "define " + name)
            inside = true;
        else if (line == "endef")
            inside = false;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// One copy of the install section: $(INSTALL_...) $(PKG_INSTALL_DIR)/FILE $(1)DIR
struct recipe_copy {
    std::string file;         // in the install tree, without a leading slash
    std::string target_dir;   // on the router, with a trailing slash
    bool needs_tool = false;  // inside the block guarded by the identity tool
};

std::vector<recipe_copy> recipe_copies()
{
    static const std::regex copy(R"(\$\((?:INSTALL_BIN|INSTALL_DATA|INSTALL_CONF|CP)\) )"
                                 R"(\$\(PKG_INSTALL_DIR\)/(\S+) \$\(1\)([^\s;]+))");
    std::vector<recipe_copy> copies;
    bool guarded = false;
    for (const std::string &line : recipe_block("Package/opcua-client/install")) {
        if (line.find("if [") != std::string::npos)
            guarded = true;
        if (std::smatch m; std::regex_search(line, m, copy))
            copies.push_back({m[1], m[2], guarded});
        if (std::regex_match(line, std::regex(R"(\s*fi\s*)")))
            guarded = false;
    }
    return copies;
}

bool tool_built()
{
    return IDENTITY_TOOL;
}

// The files that the recipe copies out of this build's tree.
std::set<std::string> expected_files()
{
    std::set<std::string> files;
    for (const recipe_copy &c : recipe_copies())
        if (!c.needs_tool || tool_built())
            files.insert(c.file);
    return files;
}

// cmake --install BUILD_DIR --prefix /usr with DESTDIR at a new folder.
class package_tree : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        staging_ = new test_fs::temp_dir;
        install_ = run_process("cmake", {"--install", BUILD_DIR, "--prefix", "/usr"},
                               {.env = {{"DESTDIR", staging_->path().string()}}});
    }
    static void TearDownTestSuite()
    {
        delete staging_;
        staging_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_.exit_code, 0) << install_.out << install_.err; }

    static std::string at(const std::string &file) { return staging_->at(file); }

    static std::set<std::string> installed_files()
    {
        std::set<std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(staging_->path()))
            if (!entry.is_directory())
                files.insert(fs::relative(entry.path(), staging_->path()).string());
        return files;
    }

    static test_fs::temp_dir *staging_;
    static process_result install_;
};

test_fs::temp_dir *package_tree::staging_ = nullptr;
process_result package_tree::install_;

TEST_F(package_tree, holds_exactly_the_files_that_the_recipe_copies)
{
    ASSERT_GE(recipe_copies().size(), 4u);
    EXPECT_EQ(installed_files(), expected_files());
}

TEST_F(package_tree, recipe_puts_each_file_where_the_tree_has_it)
{
    // A pattern that matches no line of the recipe would leave nothing to check.
    ASSERT_GE(recipe_copies().size(), 4u);
    for (const recipe_copy &c : recipe_copies())
        EXPECT_EQ(c.target_dir, "/" + fs::path(c.file).parent_path().string() + "/") << c.file;
}

TEST_F(package_tree, holds_every_conffile_of_the_recipe)
{
    std::vector<std::string> conffiles = recipe_block("Package/opcua-client/conffiles");
    EXPECT_EQ(conffiles, std::vector<std::string>{"/etc/config/opcua_client"});
    for (const std::string &file : conffiles)
        EXPECT_TRUE(fs::is_regular_file(at(file.substr(1)))) << file;
}

TEST_F(package_tree, files_of_the_source_tree_come_unchanged)
{
    struct source_case {
        std::string file, source;
        bool needs_tool;
    };
    const source_case cases[] = {
        {"usr/share/rpcd/acl.d/opcua_client.json", "openwrt/opcua-client/files/opcua_client.json",
         false},
        {"etc/config/opcua_client", "examples/uci/opcua_client", false},
        {"www/opcua_client/index.html", "www/opcua_client/index.html", false},
        {"etc/init.d/opcua-client-identity",
         "openwrt/opcua-client/files/opcua-client-identity.init", true},
    };
    for (const source_case &c : cases) {
        if (c.needs_tool && !tool_built())
            continue;
        EXPECT_EQ(read_file(at(c.file)), read_file(SOURCE_DIR "/" + c.source)) << c.file;
    }
}

// Stock rpcd's plug-in publishes its object itself; the vendor's leaves
// that to its daemon and never calls ubus_add_object.
TEST_F(package_tree, plugin_is_the_one_for_stock_rpcd)
{
    std::string plugin = read_file(at("usr/lib/rpcd/opcua_client.so"));
    EXPECT_EQ(plugin.substr(0, 4), "\x7f" "ELF");
    EXPECT_NE(plugin.find("ubus_add_object"), std::string::npos);
}

TEST_F(package_tree, tool_and_its_boot_script_are_executable)
{
    if (!tool_built())
        GTEST_SKIP() << "no target opcua-client-identity in this build";
    for (const char *file : {"usr/sbin/opcua-client-identity", "etc/init.d/opcua-client-identity"})
        EXPECT_NE(fs::status(at(file)).permissions() & fs::perms::owner_exec, fs::perms::none)
            << file;
}

}  // namespace
