// Whole-file reading: regular files only, exact bytes, size output on failure.
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class LoadFile : public testing::Test {
protected:
    std::string write(const std::string &name, const std::string &content)
    {
        return dir_.write(name, content);
    }

    test_fs::temp_dir dir_;
};

TEST_F(LoadFile, ReadsExactBytes)
{
    // The length is given because of the zero byte at index 2: without it the string would end
    // after two bytes.
    const std::string content("\x30\x82\0\x01 der", 8);
    std::string path = write("cert.der", content);
    size_t size = 0;
    test_log::capture log;
    unsigned char *buf = utl_load_file(path.c_str(), &size);
    const std::string &text = log.stop();
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), content);
    EXPECT_TRUE(test_log::in_order(text, {"opening '" + path + "'", "file '" + path + "' size 8"}));
    free(buf);
}

TEST_F(LoadFile, EmptyFileLoadsWithSizeZero)
{
    std::string path = write("empty", "");
    // Starts at a value other than 0, so the 0 expected below must have been written by the call.
    size_t size = 7;
    unsigned char *buf = utl_load_file(path.c_str(), &size);
    EXPECT_NE(buf, nullptr);
    EXPECT_EQ(size, 0u);
    free(buf);
}

// Up to 1 MiB is read; a byte more is refused, with a line that says why.
TEST_F(LoadFile, RefusesAFileOverOneMebibyte)
{
    // 1048576 bytes load and 1048577 do not, which puts the limit itself on the accepted side. The
    // second round reuses the file name.
    for (size_t n : {size_t(1) << 20, (size_t(1) << 20) + 1}) {
        std::string path = write("big", std::string(n, 'x'));
        size_t size = 0;
        test_log::capture log(3);
        unsigned char *buf = utl_load_file(path.c_str(), &size);
        const std::string &text = log.stop();
        EXPECT_EQ(buf != nullptr, n == size_t(1) << 20) << n;
        // The message must be there exactly when no buffer came back.
        EXPECT_EQ(test_log::in_order(text, {"is larger than 1048576 bytes"}), buf == nullptr);
        free(buf);
    }
}

// A FIFO without a writer, a device that never ends and a folder are all
// refused at once, as files that cannot be opened.
TEST_F(LoadFile, RefusesWhatIsNotARegularFile)
{
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // the test here and not fail it.
    std::string fifo = dir_.at("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {dir_.at("missing"), fifo, dir_.path().string(),
                                    std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        size_t size = 0;
        test_log::capture log;
        EXPECT_EQ(utl_load_file(path.c_str(), &size), nullptr);
        EXPECT_TRUE(test_log::in_order(log.stop(), {"opening '" + path + "'",
                                                    "failed to open '" + path + "'"}));
        // SIZE_MAX separates a failed load from an empty file, whose size is 0.
        EXPECT_EQ(size, SIZE_MAX);
    }
}

TEST_F(LoadFile, NullArgumentsLeaveTheSizeAlone)
{
    // Null arguments are refused before size is written or the file is opened, so 42 stays, unlike
    // the SIZE_MAX after a failed open.
    size_t size = 42;
    test_log::capture log;
    EXPECT_EQ(utl_load_file(nullptr, &size), nullptr);
    EXPECT_EQ(size, 42u);
    std::string path = write("x", "x");
    EXPECT_EQ(utl_load_file(path.c_str(), nullptr), nullptr);
    const std::string &text = log.stop();
    EXPECT_EQ(test_log::count(text, "invalid arguments"), 2u);
    EXPECT_TRUE(test_log::absent(text, "opening"));
}

TEST_F(LoadFile, MessageLevels)
{
    std::string missing = dir_.at("missing");
    size_t size = 0;
    // The load fails each time and returns null, which free() accepts.
    auto load = [&] { free(utl_load_file(missing.c_str(), &size)); };
    EXPECT_EQ(test_log::level_of(load, "opening"), 4);
    EXPECT_EQ(test_log::level_of(load, "failed to open"), 3);
    EXPECT_EQ(test_log::level_of([&] { utl_load_file(nullptr, &size); }, "invalid arguments"), 3);
}

TEST(FileSize, StreamThatCannotSeek)
{
    int fds[2];
    // A pipe has no position to seek to, so the size cannot be measured by moving to the end.
    ASSERT_EQ(pipe(fds), 0);
    FILE *f = fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    test_log::capture log;
    EXPECT_EQ(utl_file_size(f), -1);
    EXPECT_TRUE(test_log::in_order(log.stop(), {"failed to seek to end"}));
    fclose(f);
    // Only the writing end is left to close; fclose() has already closed the reading end along
    // with the stream.
    close(fds[1]);
}

TEST(FileSize, SizeAndPositionBackAtStart)
{
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("12345", f);
    EXPECT_EQ(utl_file_size(f), 5);
    // After measuring, the stream must stand at its start again, or a reader that follows would
    // meet the end of the file.
    EXPECT_EQ(fgetc(f), '1');
    fclose(f);
}

}  // namespace
