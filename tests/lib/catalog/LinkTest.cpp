#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The catalog is for programs without a display: what links it must not pull a display library in.
TEST(CatalogLinkTest, NoDisplayLibraryIsNeeded)
{
    FILE* pipe = popen("readelf -d /proc/self/exe", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    ASSERT_EQ(pclose(pipe), 0) << "readelf failed";
    ASSERT_NE(output.find("(NEEDED)"), std::string::npos) << output;
    for (const char* library : { "libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libGL" })
        EXPECT_EQ(output.find(library), std::string::npos) << library << " is needed:\n" << output;
}
