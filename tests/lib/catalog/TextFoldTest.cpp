/*
 * Checks the folding that lets texts be compared and searched without regard to case, and the
 * repair of bytes that are not UTF-8. Contains takes the text as it is but a needle that has
 * already been through Fold, so the search tests fold the needle first.
 */
#include "catalog/TextFold.h"

#include <gtest/gtest.h>

TEST(TextFoldTest, FoldsCaseAndCompatibilityFormsOfEveryScript)
{
    struct Case {
        const char* a;
        const char* b;
    } same[] = {
        { "ΣΟΦΟΣ", "σοφος" },
        { "ΣΟΦΟΣ", "σοφοσ" },
        { "ПРИВЕТ", "привет" },
        { "ÉCOLE", "école" },
        { "Straße", "STRASSE" },
        { "ﬁle", "FILE" },
        { "Ｗｅｎｄｌｏｗ", "wendlow" },
        { "İstanbul", "i̇stanbul" },
    };
    for (const Case& c : same)
        EXPECT_EQ(TextFold::Fold(c.a), TextFold::Fold(c.b)) << c.a << " / " << c.b;
    // Folding removes case, not accents.
    EXPECT_NE(TextFold::Fold("école"), TextFold::Fold("ecole"));
}

TEST(TextFoldTest, ContainsFindsFoldedTextAnywhere)
{
    EXPECT_TRUE(TextFold::Contains("Call Άννα about the ΣΥΜΒΌΛΑΙΟ", TextFold::Fold("συμβόλαιο")));
    EXPECT_TRUE(TextFold::Contains("Plain ASCII text", TextFold::Fold("ascii")));
    // The needle has to occur in one piece: "asci text" lacks the second i of "ascii text".
    EXPECT_FALSE(TextFold::Contains("Plain ASCII text", TextFold::Fold("asci text")));
    // An empty needle counts as found.
    EXPECT_TRUE(TextFold::Contains("anything", std::u16string()));
    EXPECT_FALSE(TextFold::Contains("", TextFold::Fold("x")));
    // The Kelvin sign folds to k, so an ASCII needle finds it.
    EXPECT_TRUE(TextFold::Contains("200 \u212A", TextFold::Fold("k")));
}

TEST(TextFoldTest, BadUtf8IsReplacedNeverTrusted)
{
    // Each rejected byte becomes its own U+FFFD, written ef bf bd: the cut e2 82 gives two of
    // them, not one for the whole sequence.
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    } cases[] = {
        { "plain", true, "plain" },
        { "caf\xc3\xa9", true, "caf\xc3\xa9" },
        { "caf\xe9", false, "caf\xef\xbf\xbd" },
        { "\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd" }, // overlong '/'
        { "\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // a surrogate
        { "\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // past U+10FFFF
        { "cut \xe2\x82", false, "cut \xef\xbf\xbd\xef\xbf\xbd" },
        { "\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextFold::IsValidUtf8(BString(c.text)), c.valid) << c.text;
        EXPECT_EQ(TextFold::ValidUtf8(BString(c.text)).Std(), c.repaired) << c.text;
        EXPECT_TRUE(TextFold::IsValidUtf8(TextFold::ValidUtf8(BString(c.text))));
        // No result is compared here; folding just has to get through the malformed bytes too.
        TextFold::Fold(BString(c.text));
    }
}
