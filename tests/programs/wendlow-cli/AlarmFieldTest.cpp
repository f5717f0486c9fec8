/*
 * Runs the command-line program to check how the alarm value of a task or an appointment is
 * stored, refused and shown. Entries are made with New, changed with set, and then judged by their
 * extended attributes, not only by what the program prints. Three states must stay distinct
 * throughout: a list of triggers, an empty attribute for off, and no attribute at all for default.
 */
#include "CliFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

class CliAlarmTest : public CliFixture {
protected:
    static std::optional<std::string> AlarmsOf(const std::string& path, const char* attribute)
    {
        auto attributes = Attributes(path);
        auto found = attributes.find(attribute);
        // No value stands for a missing attribute, which is how default is stored; off has the
        // attribute with an empty text.
        if (found == attributes.end())
            return std::nullopt;
        return found->second;
    }
};

} // namespace

TEST_F(CliAlarmTest, AlarmValuesAreStoredAsTriggersForBothKinds)
{
    struct Case {
        const char* value;
        std::optional<std::string> stored; // none: no attribute
    } cases[] = {
        { "-PT15M", "-PT15M" },
        { "-PT15M,-P1D,PT0S", "-PT15M,-P1D,PT0S" },
        { " -PT90M , 20270105T090000Z", "-PT1H30M,20270105T090000Z" }, // written in its plain form
        { "off", "" },
        { "default", std::nullopt },
    };
    const struct {
        const char* kind;
        const char* attribute;
    } kinds[] = { { "task", "user.TASK:alarms" }, { "appointment", "user.APPOINTMENT:alarms" } };
    // Each value is tried twice per kind, once when the entry is made and once when it is changed.
    for (const auto& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.kind) + " " + c.value);
            const std::string made = New({ kind.kind, "summary=a", std::string("alarm=") + c.value });
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(AlarmsOf(made, kind.attribute), c.stored ? std::optional(TypedText(*c.stored)) : std::nullopt);

            // set from other alarms to these.
            ASSERT_EQ(Run({ "set", made, "alarm=-P2D" }).status, 0);
            // The different alarm in between makes the second set do real work. For default it has
            // to remove an attribute that exists, where a fresh entry merely never got one.
            ASSERT_EQ(AlarmsOf(made, kind.attribute), TypedText("-P2D"));
            TestProcess::Outcome outcome = Run({ "set", made, std::string("alarm=") + c.value });
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(AlarmsOf(made, kind.attribute), c.stored ? std::optional(TypedText(*c.stored)) : std::nullopt);
        }
    }
}

TEST_F(CliAlarmTest, AlarmsThatAreNoTriggersAreRefusedAndNothingIsWritten)
{
    const std::string path = New({ "task", "summary=a", "alarm=-PT5M" });
    const auto before = Attributes(path);
    // The refused values include an empty text, a trailing comma, a time without the closing Z, a
    // thirteenth month and OFF in capitals, since the keywords are matched by case.
    for (const char* value : { "", "soon", "-PT15M,", "15m", "20270105T090000", "20271305T090000Z", "OFF" }) {
        SCOPED_TRACE(value);
        // The summary is valid by itself. Comparing all attributes afterwards shows that one bad
        // field stops the whole change, including the fields named before it.
        TestProcess::Outcome outcome = Run({ "set", path, "summary=b", std::string("alarm=") + value });
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("alarm: "), std::string::npos) << outcome.err;
        EXPECT_EQ(Attributes(path), before);
    }
}

TEST_F(CliAlarmTest, ShowAndJsonGiveTheAlarmsAndTellDefaultFromOff)
{
    const std::string own = New({ "task", "summary=own", "alarm=-PT15M,20270105T090000Z" });
    const std::string off = New({ "task", "summary=off", "alarm=off" });
    const std::string plain = New({ "appointment", "summary=plain" });

    TestProcess::Outcome shown = Run({ "show", own, off, plain });
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("alarms: -PT15M,20270105T090000Z\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("alarms: off\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("alarms: default\n"), std::string::npos) << shown.out;

    TestProcess::Outcome listed = Run({ "show", "--json", own, off, plain });
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The closing brace in the expected text pins alarms as the last member of its object. An
    // empty array means off and null means default.
    EXPECT_NE(listed.out.find("\"alarms\":[\"-PT15M\",\"20270105T090000Z\"]}"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"alarms\":[]}"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"alarms\":null}"), std::string::npos) << listed.out;
    TestProcess::Outcome list = Run({ "list", "--json" });
    // The listing has to make the same distinction as show, so the entry with its alarms off
    // appears with an empty array here too.
    EXPECT_NE(list.out.find("\"alarms\":[]}"), std::string::npos) << list.out;
}
