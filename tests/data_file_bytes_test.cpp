// Reading a file whole, in parts side by side when it is big.
#include <string>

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
        dbf::FileBytes file;
        std::string why;
        ASSERT_TRUE(file.Read(dir.Path() / "T.DBF", why, partBytes)) << why;
        EXPECT_EQ(file.View(), bytes);
    }
    WriteFileBytes(dir.Path() / "EMPTY.DBF", "");
    dbf::FileBytes empty;
    std::string why;
    ASSERT_TRUE(empty.Read(dir.Path() / "EMPTY.DBF", why, 1));
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(empty.Read(dir.Path() / "MISSING.DBF", why));
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace veldra::testing
