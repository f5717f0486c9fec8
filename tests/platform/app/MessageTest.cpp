/*
 * Exercises BMessage as a typed store of ordered values: what is added under a name is looked up
 * again by name, index and type, refused when malformed, and carried through flattening and
 * copying. Two helpers serve the cases, one turning a message into its flat bytes so that two
 * messages can be compared whole, the other gathering the strings under a name into a vector. Each
 * case builds its own messages, so no state passes from one case to the next. Additions and
 * lookups report through status codes, and the refusals are checked by their exact code.
 */
#include <app/Message.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The buffer is sized once from FlattenedSize(), so that figure must cover all that Flatten()
// writes. A failure is recorded with EXPECT because ASSERT returns without a value and cannot
// stand in a function that returns a string.
std::string Flat(const BMessage& message)
{
    std::string bytes(static_cast<size_t>(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    return bytes;
}

// The walk ends at the first index that does not answer B_OK. A missing name or one of another
// type therefore gives an empty vector, not a failure, and callers compare with the whole expected
// list.
std::vector<std::string> Strings(const BMessage& message, const char* name)
{
    std::vector<std::string> values;
    BString value;
    for (int32 i = 0; message.FindString(name, i, &value) == B_OK; i++)
        values.push_back(value.Std());
    return values;
}

} // namespace

TEST(MessageTest, AddAndFindEveryType)
{
    BMessage message('tEST');
    // Only the address matters here: it goes in as a pointer and must come back the same.
    int anchor;
    entry_ref ref("/home/user/Tasks", "1766361600");
    BMessage inner('innr');
    inner.AddString("text", "inside");
    // The explicit length of 3 keeps 'a', the NUL and 'b'; built from the bare literal, the string
    // would end at the NUL.
    BString withNul(std::string("a\0b", 3));
    const char raw[] = { 0, 1, 2, '\xff' };

    ASSERT_EQ(message.AddString("string", "hello"), B_OK);
    ASSERT_EQ(message.AddString("bstring", withNul), B_OK);
    // The type is spelled out because the literal is an int and would otherwise be deduced as one.
    // The integer fields hold the lowest or highest value of their width, so a lost sign or a
    // cut-off byte would show.
    ASSERT_EQ(message.AddNumber<int8>("int8", -128), B_OK);
    ASSERT_EQ(message.AddNumber<int16>("int16", -32768), B_OK);
    ASSERT_EQ(message.AddInt32("int32", std::numeric_limits<int32>::min()), B_OK);
    ASSERT_EQ(message.AddInt64("int64", std::numeric_limits<int64>::max()), B_OK);
    ASSERT_EQ(message.AddBool("bool", true), B_OK);
    ASSERT_EQ(message.AddNumber("float", 1.5f), B_OK);
    ASSERT_EQ(message.AddNumber("double", -2.25), B_OK);
    ASSERT_EQ(message.AddPointer("pointer", &anchor), B_OK);
    ASSERT_EQ(message.AddRef("ref", &ref), B_OK);
    ASSERT_EQ(message.AddMessage("message", &inner), B_OK);
    ASSERT_EQ(message.AddData("raw", B_RAW_TYPE, raw, sizeof(raw), false), B_OK);

    BString string;
    BString bstring;
    int8 i8 = 0;
    int16 i16 = 0;
    int32 i32;
    int64 i64;
    bool flag;
    float f;
    double d;
    void* pointer;
    entry_ref foundRef;
    BMessage foundInner;
    const void* data;
    ssize_t size;
    // Several outputs start without a value, so each status is asserted first: a failed lookup
    // ends the case before its output is compared.
    ASSERT_EQ(message.FindString("string", &string), B_OK);
    EXPECT_EQ(string, "hello");
    ASSERT_EQ(message.FindString("bstring", &bstring), B_OK);
    EXPECT_EQ(bstring, withNul) << "every byte of a BString is kept";
    ASSERT_EQ(message.FindNumber("int8", 0, &i8), B_OK);
    EXPECT_EQ(i8, -128);
    ASSERT_EQ(message.FindNumber("int16", 0, &i16), B_OK);
    EXPECT_EQ(i16, -32768);
    ASSERT_EQ(message.FindInt32("int32", &i32), B_OK);
    EXPECT_EQ(i32, std::numeric_limits<int32>::min());
    ASSERT_EQ(message.FindInt64("int64", &i64), B_OK);
    EXPECT_EQ(i64, std::numeric_limits<int64>::max());
    ASSERT_EQ(message.FindBool("bool", &flag), B_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(message.FindFloat("float", &f), B_OK);
    EXPECT_EQ(f, 1.5f);
    ASSERT_EQ(message.FindNumber("double", 0, &d), B_OK);
    EXPECT_EQ(d, -2.25);
    ASSERT_EQ(message.FindPointer("pointer", &pointer), B_OK);
    EXPECT_EQ(pointer, &anchor);
    ASSERT_EQ(message.FindRef("ref", &foundRef), B_OK);
    EXPECT_EQ(foundRef, ref);
    ASSERT_EQ(message.FindMessage("message", 0, &foundInner), B_OK);
    EXPECT_EQ(foundInner.what, static_cast<uint32>('innr'));
    EXPECT_EQ(Strings(foundInner, "text"), std::vector<std::string> { "inside" });
    ASSERT_EQ(message.FindData("raw", B_RAW_TYPE, 0, &data, &size), B_OK);
    ASSERT_EQ(size, static_cast<ssize_t>(sizeof(raw)));
    EXPECT_EQ(memcmp(data, raw, sizeof(raw)), 0);
    ASSERT_EQ(message.FindData("string", B_STRING_TYPE, 0, &data, &size), B_OK);
    // The five characters of "hello" and the closing NUL make 6.
    EXPECT_EQ(size, 6) << "a string's data ends with its NUL";
    // Each of the 13 additions used a name of its own.
    EXPECT_EQ(message.CountNames(B_ANY_TYPE), 13);
}

TEST(MessageTest, ValuesKeepTheirOrder)
{
    BMessage message;
    // The empty string sits in the middle on purpose: it must take index 1 like any other value,
    // neither dropped nor ending the list.
    for (const char* value : { "one", "", "three" })
        ASSERT_EQ(message.AddString("names", value), B_OK);
    EXPECT_EQ(Strings(message, "names"), (std::vector<std::string> { "one", "", "three" }));
    type_code type;
    int32 count;
    ASSERT_EQ(message.GetInfo("names", &type, &count), B_OK);
    EXPECT_EQ(type, B_STRING_TYPE);
    EXPECT_EQ(count, 3);
}

// A launch of a million arguments becomes a message of a million strings: appending must not copy what
// is there each time (that took minutes), and every value must come back, also after a round trip.
TEST(MessageTest, AMillionAppendsKeepEveryValue)
{
    constexpr int32 kCount = 1'000'000;
    // Every seventh value is empty and the others grow with their number: 0 and 7 give "", 1 gives
    // "/home/user/Tasks/1". As the word depends only on the index, the check can compute it again
    // instead of keeping a second list.
    auto word = [](int32 i) { return i % 7 == 0 ? std::string() : "/home/user/Tasks/" + std::to_string(i); };
    BMessage message;
    for (int32 i = 0; i < kCount; i++) {
        ASSERT_EQ(message.AddString("argv", word(i).c_str()), B_OK) << i;
        // Strings of varying length and integers of fixed size grow in turns, so both kinds of
        // field are extended while the other is growing too.
        ASSERT_EQ(message.AddInt32("index", i), B_OK) << i;
    }

    BMessage read;
    const std::string bytes = Flat(message);
    ASSERT_EQ(read.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    // The built message and the one read back from its bytes go through the same checks.
    for (const BMessage* each : { &message, &read }) {
        type_code type;
        int32 count = 0;
        ASSERT_EQ(each->GetInfo("argv", &type, &count), B_OK);
        ASSERT_EQ(count, kCount);
        BString value;
        int32 index = -1;
        for (int32 i = 0; i < kCount; i++) {
            ASSERT_EQ(each->FindString("argv", i, &value), B_OK) << i;
            ASSERT_EQ(value.Std(), word(i)) << i;
            ASSERT_EQ(each->FindInt32("index", i, &index), B_OK) << i;
            ASSERT_EQ(index, i);
        }
        // Valid indexes run from 0 to kCount - 1, so kCount is the first one past the end.
        EXPECT_EQ(each->FindString("argv", kCount, &value), B_BAD_INDEX);
    }
}
TEST(MessageTest, LookupsReportWhatIsWrong)
{
    BMessage message;
    message.AddInt32("number", 7);
    message.AddString("text", "x");
    int32 value = 0;
    int64 wide = 0;
    BString string;
    const void* data = nullptr;
    // One lookup, run only when the loop reaches it. The calls capture the locals by reference, so
    // they all work on the same message and outputs.
    struct Case {
        const char* what;
        std::function<status_t()> call;
        status_t expected;
    };
    // "number" holds a single value, so index 0 alone is valid and both 1 and -1 are refused.
    // Widening is not done either: an int32 is not handed out as an int64 or a float.
    const std::vector<Case> cases = {
        { "missing name", [&] { return message.FindInt32("missing", &value); }, B_NAME_NOT_FOUND },
        { "wrong type", [&] { return message.FindString("number", &string); }, B_BAD_TYPE },
        { "int64 asked of an int32", [&] { return message.FindInt64("number", &wide); }, B_BAD_TYPE },
        { "null output", [&] { return message.FindInt32("number", static_cast<int32*>(nullptr)); }, B_BAD_VALUE },
        { "index past the end", [&] { return message.FindInt32("number", 1, &value); }, B_BAD_INDEX },
        { "negative index", [&] { return message.FindInt32("number", -1, &value); }, B_BAD_INDEX },
        { "null name", [&] { return message.FindInt32(nullptr, &value); }, B_BAD_VALUE },
        { "any type matches", [&] { return message.FindData("text", B_ANY_TYPE, 0, &data, nullptr); }, B_OK },
        { "float asked of an int32",
            [&] {
                // The type of the output pointer decides which type is asked for.
                float f;
                return message.FindNumber("number", 0, &f);
            },
            B_BAD_TYPE },
        { "GetInfo of a missing name", [&] { return message.GetInfo("missing", nullptr); }, B_NAME_NOT_FOUND },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The stored number is 7, so anything but 0 would mean that one of the refused lookups had
    // written through its pointer.
    EXPECT_EQ(value, 0) << "failed lookups leave the output alone";
}

TEST(MessageTest, AddRefusesBadValuesAndLeavesTheMessageAlone)
{
    BMessage message;
    message.AddInt32("number", 7);
    message.AddString("text", "x");
    // The flat bytes taken before the refused additions are the reference for the comparison at
    // the end.
    std::string before = Flat(message);
    int32 four = 4;
    const char garbage[] = "not a message";
    struct Case {
        const char* what;
        std::function<status_t()> call;
        status_t expected;
    };
    // Apart from the first two rows, the names are unused or invalid, so the refusal comes from
    // the name or value itself and not from a clash with an existing field. "abc" with size 3
    // leaves out the NUL that the literal has as its fourth byte.
    const std::vector<Case> cases = {
        { "another type under a used name", [&] { return message.AddString("number", "7"); }, B_BAD_TYPE },
        { "another size in a fixed-size field", [&] { return message.AddData("number", B_INT32_TYPE, &four, 2); },
            B_BAD_VALUE },
        { "int32 of two bytes", [&] { return message.AddData("short", B_INT32_TYPE, &four, 2); }, B_BAD_VALUE },
        { "empty name", [&] { return message.AddInt32("", 1); }, B_BAD_VALUE },
        { "null name", [&] { return message.AddInt32(nullptr, 1); }, B_BAD_VALUE },
        { "null string", [&] { return message.AddString("s", static_cast<const char*>(nullptr)); }, B_BAD_VALUE },
        { "string without its NUL", [&] { return message.AddData("s", B_STRING_TYPE, "abc", 3, false); }, B_BAD_VALUE },
        { "message that is not one",
            [&] { return message.AddData("m", B_MESSAGE_TYPE, garbage, sizeof(garbage), false); }, B_BAD_VALUE },
        { "the wildcard type", [&] { return message.AddData("w", B_ANY_TYPE, &four, 4); }, B_BAD_VALUE },
        { "empty fixed-size value", [&] { return message.AddData("e", 'QQQQ', &four, 0, true); }, B_BAD_VALUE },
        { "negative size", [&] { return message.AddData("n", B_RAW_TYPE, &four, -1, false); }, B_BAD_VALUE },
        { "null ref", [&] { return message.AddRef("r", nullptr); }, B_BAD_VALUE },
        { "null message", [&] { return message.AddMessage("m", nullptr); }, B_BAD_VALUE },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // Comparing all the bytes also catches half-done work, such as a field created for a value
    // that was then refused.
    EXPECT_EQ(Flat(message), before);
}

TEST(MessageTest, RemoveNameFreesTheNameAndLeavesTheOthers)
{
    BMessage message;
    // The name to be removed comes first, with a field of three strings and a single bool behind
    // it that must survive the removal.
    message.AddInt32("a", 1);
    for (const char* value : { "x", "yy", "zzz" })
        message.AddString("b", value);
    message.AddBool("c", true);

    ASSERT_EQ(message.RemoveName("a"), B_OK);
    EXPECT_FALSE(message.HasName("a"));
    EXPECT_EQ(message.RemoveName("a"), B_NAME_NOT_FOUND);
    // Names are counted, not values: "b" holds three strings but counts once, and "c" is the
    // other.
    EXPECT_EQ(message.CountNames(B_ANY_TYPE), 2);
    // While "a" held an int32, adding a string under it would have been refused with B_BAD_TYPE.
    ASSERT_EQ(message.AddString("a", "now a string"), B_OK) << "a removed name is free for any type";
    EXPECT_EQ(Strings(message, "b"), (std::vector<std::string> { "x", "yy", "zzz" }));
    bool flag = false;
    EXPECT_EQ(message.FindBool("c", &flag), B_OK);
    EXPECT_TRUE(flag);
}

TEST(MessageTest, GetInfoWalksTheNamesByType)
{
    BMessage message;
    message.AddString("first", "1");
    message.AddInt32("second", 2);
    message.AddString("third", "3");
    message.AddString("third", "3b");

    char* name = nullptr;
    type_code type = 0;
    int32 count = 0;
    // The index counts only the names that match the type asked for. With B_ANY_TYPE index 1 is
    // "second"; among the strings it is "third", because the int32 is passed over.
    ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 1, &name, &type, &count), B_OK);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(type, B_INT32_TYPE);
    ASSERT_EQ(message.GetInfo(B_STRING_TYPE, 1, &name, &type, &count), B_OK);
    EXPECT_STREQ(name, "third");
    EXPECT_EQ(count, 2);
    // There are three string values but two string names, so index 2 is past the end. A type that
    // no name has is told apart from that by B_BAD_TYPE.
    EXPECT_EQ(message.GetInfo(B_STRING_TYPE, 2, &name, &type), B_BAD_INDEX);
    EXPECT_EQ(message.GetInfo(B_DOUBLE_TYPE, 0, &name, &type), B_BAD_TYPE);
    EXPECT_EQ(message.CountNames(B_STRING_TYPE), 2);
    EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
    EXPECT_EQ(message.CountNames(B_DOUBLE_TYPE), 0);
    // With the wildcard there is no type to miss, so an empty message answers with a bad index.
    EXPECT_EQ(BMessage().GetInfo(B_ANY_TYPE, 0, &name, &type), B_BAD_INDEX);
}

TEST(MessageTest, CopiesAreDeepAndMakeEmptyKeepsTheCode)
{
    BMessage original('orig');
    original.AddString("text", "kept");
    BMessage copy(original);
    // The copy replaces a value under a name both messages have and adds one of its own; shared
    // storage would let either change show in the original.
    copy.RemoveName("text");
    copy.AddString("text", "changed");
    copy.AddInt32("extra", 1);
    EXPECT_EQ(Strings(original, "text"), std::vector<std::string> { "kept" });
    EXPECT_FALSE(original.HasName("extra"));

    BMessage assigned;
    assigned = original;
    EXPECT_EQ(Flat(assigned), Flat(original));

    // The original is emptied after the assignment, so the assigned message can pass the last
    // check only if it holds its own values.
    original.MakeEmpty();
    EXPECT_TRUE(original.IsEmpty());
    EXPECT_EQ(original.what, static_cast<uint32>('orig'));
    EXPECT_EQ(Strings(assigned, "text"), std::vector<std::string> { "kept" });
}

TEST(MessageTest, NestingHasALimitThatFlatteningKeeps)
{
    // Messages nest up to a limit; every message that could be built reads back.
    BMessage deepest('leaf');
    int32 depth = 0;
    // Each round wraps the deepest message so far in a new one. A refusal leaves "deepest" as the
    // last message that was accepted, with "depth" counting its wrappers around the leaf.
    for (;;) {
        BMessage outer('node');
        status_t status = outer.AddMessage("child", &deepest);
        if (status != B_OK) {
            EXPECT_EQ(status, B_BAD_VALUE);
            break;
        }
        deepest = outer;
        // Bounds the loop in case no limit is enforced.
        ASSERT_LT(++depth, 1000) << "nesting is never refused";
    }
    // The exact limit is left open; at least 16 levels must be possible.
    EXPECT_GE(depth, 16);
    std::string bytes = Flat(deepest);
    BMessage read;
    ASSERT_EQ(read.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    EXPECT_EQ(Flat(read), bytes);
}
