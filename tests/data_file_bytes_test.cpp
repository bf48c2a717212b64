// Reading a file whole, in parts side by side when it is big.
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "data/DbfFile.h"

namespace veldra::testing {
namespace {

TEST(FileBytes, PartsReadSideBySideGiveTheWholeFile) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 % 256);
    WriteFileBytes(dir.Path() / "T.DBF", bytes);
    for (const std::size_t partBytes : {std::size_t{1}, std::size_t{7}, std::size_t{333}, std::size_t{999},
                                        std::size_t{1000}, dbf::FileBytes::kPartBytes}) {
        SCOPED_TRACE(partBytes);
        ReadOnlyFile opened;
        std::string why;
        ASSERT_TRUE(opened.Open(dir.Path() / "T.DBF", why)) << why;
        dbf::FileBytes file;
        ASSERT_TRUE(file.Read(opened, why, partBytes)) << why;
        EXPECT_EQ(file.View(), bytes);
    }
    WriteFileBytes(dir.Path() / "EMPTY.DBF", "");
    dbf::FileBytes empty;
    std::string why;
    ASSERT_TRUE(empty.Read(dir.Path() / "EMPTY.DBF", why));
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(empty.Read(dir.Path() / "MISSING.DBF", why));
    EXPECT_FALSE(why.empty());
}

// What was opened (and looked at) is what is read, whatever takes its name meanwhile; a name that
// stands for no regular file is refused without waiting for it.
TEST(FileBytes, ReadsTheFileOpenedAndRefusesWhatIsNoRegularFile) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "T.DBF", "the file opened");
    ReadOnlyFile opened;
    std::string why;
    ASSERT_TRUE(opened.Open(dir.Path() / "T.DBF", why)) << why;
    EXPECT_FALSE(opened.NotRegularKind());
#ifndef _WIN32 // Windows lets no one replace a file open for reading
    WriteFileBytes(dir.Path() / "OTHER.DBF", "another file");
    std::filesystem::rename(dir.Path() / "OTHER.DBF", dir.Path() / "T.DBF");
#endif
    dbf::FileBytes file;
    ASSERT_TRUE(file.Read(opened, why)) << why;
    EXPECT_EQ(file.View(), "the file opened");

    dbf::FileBytes folder;
    EXPECT_FALSE(folder.Read(dir.Path(), why));
#ifndef _WIN32
    EXPECT_EQ(why, "it is not a regular file but a folder");
    ASSERT_EQ(::mkfifo((dir.Path() / "T.FPT").c_str(), 0600), 0);
    dbf::FileBytes fifo;
    EXPECT_FALSE(fifo.Read(dir.Path() / "T.FPT", why));
    EXPECT_EQ(why, "it is not a regular file but a FIFO");
#endif
}

} // namespace
} // namespace veldra::testing
