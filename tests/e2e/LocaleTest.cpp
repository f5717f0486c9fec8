#include "DesktopTest.h"

#include <string>

namespace {

struct SessionLocale {
    const char* name;
    const char* lang;
};

} // namespace

// A session without a UTF-8 locale (a bare chroot, a cron job, LANG=C) still hands the window manager
// the window's title in the form it reads (WM_NAME, as xdotool matches it), beyond ASCII too.
class EndToEndLocaleTest : public DesktopTest, public ::testing::WithParamInterface<SessionLocale> { };

TEST_P(EndToEndLocaleTest, TitlesBeyondAsciiReachTheWindowManagerWhole)
{
    // Empty values count as unset for the C library, as an unset LANG does.
    SetEnvironment("LANG", GetParam().lang);
    SetEnvironment("LC_ALL", "");
    SetEnvironment("LC_CTYPE", "");
    TestProcess& wendlow = Launch({ "--browse", Entries() });
    std::string browser;
    ASSERT_TRUE(WaitForWindow("Wendlow \xE2\x80\x93 " + Entries(), &browser)) << wendlow.Describe();
    ASSERT_TRUE(Press(browser, { "ctrl+w" }));
    EXPECT_TRUE(ExitsWith(wendlow, 0));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndLocaleTest,
    ::testing::Values(SessionLocale { "Unset", "" }, SessionLocale { "C", "C" }, SessionLocale { "Posix", "POSIX" },
        SessionLocale { "Utf8", "C.UTF-8" }),
    [](const ::testing::TestParamInfo<SessionLocale>& info) { return std::string(info.param.name); });
