/*
 * Fills an entries folder with a small fixed set of tasks and appointments, runs list, show and
 * the other reading commands on it as a child process, and checks the output in its forms:
 * tab-separated lines when piped, a table on a terminal, JSON and labelled lines. SetUp pins the
 * program's clock and places deadlines relative to it, so overdue and "today" give the same
 * answers whenever the tests run. Paths and Fields take the piped lines apart, which works because
 * tabs and newlines in stored text are escaped before printing.
 */
#include "CliFixture.h"

#include "tests/support/Files.h"

#include <sys/stat.h>

namespace {

// The last field of each tab-separated line: the path.
std::vector<std::string> Paths(const std::string& output)
{
    std::vector<std::string> paths;
    // For a line without a tab, rfind returns npos, adding 1 wraps it to 0, and the whole line is
    // kept. A line of unexpected shape therefore shows up in the comparison.
    for (const std::string& line : Lines(output))
        paths.push_back(line.substr(line.rfind('\t') + 1));
    return paths;
}

// Splits at tabs and keeps empty fields, so columns hold their positions: "a\t\tb" gives "a", ""
// and "b", and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    while (true) {
        size_t tab = line.find('\t', begin);
        fields.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
        if (tab == std::string::npos)
            return fields;
        begin = tab + 1;
    }
}

} // namespace

// Sets up four tasks, two appointments and a plain file for every test in the suite. Expected
// lists and counts below depend on exactly this set, so adding an entry here changes them, such as
// the 7 rows in the JSON test.
class ListTest : public CliFixture {
protected:
    void SetUp() override
    {
        // The base must go first, since the lines below already use the entries folder and the
        // environment.
        CliFixture::SetUp();
        ASSERT_EQ(mkdir((Entries() + "/Tasks").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((Entries() + "/Appointments").c_str(), 0755), 0);
        // The programs' clocks start here: the cases' "late" and "soon" hold on any day they run.
        const time_t now = 1813051200; // 2027-06-15 09:20 UTC
        fEnvironment["WENDLOW_NOW"] = std::to_string(now);
        MakeTask(Task("late"), "File taxes", 3, 20, now - 86400 * 2, "Home");
        MakeTask(Task("soon"), "Write report", 2, 50, now + 86400 * 3, "Work", "quarterly numbers");
        // Its deadline is five days past but its status is 100, so it tells "overdue" apart from
        // "deadline has passed".
        MakeTask(Task("finished"), "Buy STRASSE map", 1, 100, now - 86400 * 5, "Home");
        // A deadline of 0 passed to MakeTask stands for none. This task sorts after the dated ones
        // and is shown as null in JSON.
        MakeTask(Task("someday"), "Learn Go", 1, 0, 0);
        MakeAppointment(
            Appointment("dentist"), "Dentist", Local(2026, 1, 10, 9, 0, 0), Local(2026, 1, 10, 10, 0, 0), "Health");
        MakeAppointment(Appointment("party"), "Party", Local(2026, 12, 31, 20, 0, 0), Local(2027, 1, 1, 2, 0, 0));
        ASSERT_TRUE(WriteFileForTest(Entries() + "/Tasks/readme.txt"));
    }

    // These two only build paths; a file exists there once MakeTask or MakeAppointment has written
    // it.
    std::string Task(const std::string& name) const { return Entries() + "/Tasks/" + name; }
    std::string Appointment(const std::string& name) const { return Entries() + "/Appointments/" + name; }
};

TEST_F(ListTest, FiltersPickTheEntriesTheyName)
{
    // Several rules show only by comparing rows. Category matches exactly, so "home" finds
    // nothing, and "" finds entries without a category; search ignores case and reads descriptions
    // too. Task-only filters such as --open drop appointments. A task without a deadline is
    // neither before nor after today. Priority ties keep deadline order in both directions:
    // "finished" precedes "someday" under priority and under -priority, although the rest is
    // reversed.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> paths; // in the default order: tasks by deadline, then appointments by start
    } cases[] = {
        { { "list" },
            { Task("finished"), Task("late"), Task("soon"), Task("someday"), Appointment("dentist"),
                Appointment("party") } },
        { { "list", "tasks" }, { Task("finished"), Task("late"), Task("soon"), Task("someday") } },
        { { "list", "appointments" }, { Appointment("dentist"), Appointment("party") } },
        { { "list", "--open" }, { Task("late"), Task("soon"), Task("someday") } },
        { { "list", "tasks", "--done" }, { Task("finished") } },
        { { "list", "--overdue" }, { Task("late") } },
        { { "list", "--category", "Home" }, { Task("finished"), Task("late") } },
        { { "list", "--category", "home" }, {} },
        { { "list", "--category", "Health" }, { Appointment("dentist") } },
        { { "list", "--category", "" }, { Task("someday"), Appointment("party") } },
        { { "list", "--search", "strasse" }, { Task("finished") } },
        { { "list", "--search", "QUARTERLY" }, { Task("soon") } },
        { { "list", "--search", "nothing like it" }, {} },
        { { "list", "appointments", "--after", "2026-06-01" }, { Appointment("party") } },
        { { "list", "appointments", "--before", "2026-06-01" }, { Appointment("dentist") } },
        { { "list", "tasks", "--before", "today" }, { Task("finished"), Task("late") } },
        { { "list", "tasks", "--after", "today", "--open" }, { Task("soon") } },
        { { "list", "tasks", "--sort", "priority" },
            { Task("finished"), Task("someday"), Task("soon"), Task("late") } },
        { { "list", "tasks", "--sort=-priority" }, { Task("late"), Task("soon"), Task("finished"), Task("someday") } },
        { { "list", "tasks", "--sort", "summary" }, { Task("finished"), Task("late"), Task("someday"), Task("soon") } },
    };
    for (const Case& c : cases) {
        TestProcess::Outcome outcome = Run(c.arguments);
        std::string described;
        for (const std::string& argument : c.arguments)
            described += argument + " ";
        // Finding nothing is still success, as the rows with an empty list require.
        ASSERT_EQ(outcome.status, 0) << described << outcome.err;
        // Comparing whole vectors checks the order as well as the selection, and shows that
        // readme.txt is left out.
        EXPECT_EQ(Paths(outcome.out), c.paths) << described;
    }
}

TEST_F(ListTest, PipedOutputIsTabSeparatedWithLocalIsoDates)
{
    TestProcess::Outcome outcome = Run({ "list", "appointments" });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    // A listing of one kind has just that kind's columns, here start, end, category, summary and
    // path. Times are local and carry no offset, unlike those in JSON.
    EXPECT_EQ(Fields(lines[0]),
        (std::vector<std::string> {
            "2026-01-10T09:00:00", "2026-01-10T10:00:00", "Health", "Dentist", Appointment("dentist") }));

    // Without a kind named, both kinds share one layout of nine fields. The kind comes first, and
    // fields that an appointment does not have stay empty, so a column means the same on every
    // line.
    TestProcess::Outcome both = Run({ "list", "--search", "Party" });
    ASSERT_EQ(Lines(both.out).size(), 1u);
    EXPECT_EQ(Fields(Lines(both.out)[0]),
        (std::vector<std::string> { "appointment", "", "", "", "2026-12-31T20:00:00", "2027-01-01T02:00:00", "",
            "Party", Appointment("party") }));
}

TEST_F(ListTest, StoredTextCannotBreakTheLinesOrReachTheTerminal)
{
    // In the summary below, the literal is split after \x9b because a hex escape takes as many hex
    // digits as follow, and would otherwise swallow the "1" of "1m".
    const std::string path = Task("odd");
    // C1 controls too: CSI (U+009B) and NEL (U+0085).
    MakeTask(path,
        "tab\there\nnew line \x1b]0;owned\x07 back\\slash \xc2\x9b"
        "1m\xc2\x85",
        1, 0, 0, "a\tb");
    TestProcess::Outcome piped = Run({ "list", "tasks", "--search", "here" });
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(Lines(piped.out).size(), 1u) << piped.out;
    // Tab and newline become \t and \n, other control characters become \x followed by two hex
    // digits for each byte, and a backslash is doubled so that escaped text can be told from text
    // that held a backslash already. With that, the entry stays one line of six fields.
    EXPECT_EQ(Fields(Lines(piped.out)[0]),
        (std::vector<std::string> { "1", "0", "", "a\\tb",
            "tab\\there\\nnew line \\x1b]0;owned\\x07 back\\\\slash \\xc2\\x9b1m\\xc2\\x85", path }));

    // On a terminal (script(1) gives the program one) no control character comes through.
    TestProcess::Options options;
    options.program = "script";
    // -c gives the command to run, -e passes its exit status on, which the check below needs, and
    // -q leaves out script's own messages. The recording goes to /dev/null.
    options.arguments = { "-qec", std::string(WENDLOW_CLI) + " list tasks --search here", "/dev/null" };
    options.clearEnvironment = true;
    options.environment = { { "HOME", Home() }, { "WENDLOW_HOME", Entries() }, { "TZ", kZone },
        { "PATH", "/usr/bin:/bin" }, { "TERM", "dumb" } };
    KeepSanitizerOptions(&options);
    TestProcess terminal(options);
    const TestProcess::Outcome& shown = terminal.Finish();
    ASSERT_EQ(shown.status, 0) << shown.err << shown.out;
    std::vector<std::string> lines = Lines(shown.out);
    // A heading and one row: the heading appears on a terminal only, as the piped run above
    // printed a single line.
    ASSERT_EQ(lines.size(), 2u) << shown.out;
    EXPECT_EQ(lines[0].rfind("PRIORITY  STATUS  DEADLINE  CATEGORY  SUMMARY", 0), 0u) << lines[0];
    // The path must begin at the same offset as its heading, so column widths have to be computed
    // from the escaped text and not from the stored one.
    EXPECT_EQ(lines[0].find("PATH"), lines[1].find(path)) << shown.out;
    // The last character is left out because a terminal turns the newline into a carriage return
    // and newline, and Lines leaves the carriage return at the end.
    for (char c : lines[1].substr(0, lines[1].size() - 1))
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            << "control character " << int(c) << " in " << lines[1];
    // The loop above cannot catch these two: in UTF-8 they consist of bytes above 0x7f, so the
    // pairs are searched for directly.
    EXPECT_EQ(lines[1].find("\xc2\x9b"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("\xc2\x85"), std::string::npos) << lines[1];
}

TEST_F(ListTest, JsonIsOneDocumentInTheReadmeSchema)
{
    const std::string path = Task("quoted");
    // Quotes, a newline and a control character have to be escaped in JSON, and \xff is not valid
    // UTF-8. The reader must get the first three back unchanged and the last as U+FFFD, the bytes
    // ef bf bd.
    MakeTask(path, "say \"hi\"\n\x01", 2, 10, Local(2026, 7, 1, 12, 0, 0), "Work", "bad \xff byte");
    TestProcess::Outcome outcome = Run({ "list", "--json" });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Python's strict reader checks the document and the schema; its verdict comes back in lines.
    const std::string json = fTemp / "out.json";
    ASSERT_TRUE(WriteFileForTest(json, outcome.out));
    TestProcess::Options options;
    options.program = "python3";
    // The script asserts that each row has exactly the keys of its kind, and a failed assertion
    // ends Python with a nonzero status. The summary is printed through repr so that its newline
    // stays within one line of output.
    options.arguments = { "-c",
        "import json,sys\n"
        "rows=json.load(open(sys.argv[1]))\n"
        "task={'path','kind','summary','description','category','priority','status','deadline','alarms'}\n"
        "app={'path','kind','summary','description','category','start','end','alarms'}\n"
        "for r in rows:\n"
        "  assert set(r)==(task if r['kind']=='task' else app), r\n"
        "q=[r for r in rows if r['path'].endswith('/quoted')][0]\n"
        "print(len(rows)); print(repr(q['summary'])); print(q['description']); print(q['deadline'])\n"
        "print([r['deadline'] for r in rows if r['path'].endswith('/someday')][0])\n"
        "d=[r for r in rows if r['path'].endswith('/dentist')][0]; print(d['start'], d['end'], d['category'])\n",
        json };
    TestProcess python(options);
    const TestProcess::Outcome& read = python.Finish();
    ASSERT_EQ(read.status, 0) << read.err << outcome.out;
    // Seven rows are the six entries from SetUp plus this one. The offsets follow the date and not
    // the current season: +02:00 in July, +01:00 in January.
    EXPECT_EQ(Lines(read.out),
        (std::vector<std::string> { "7", "'say \"hi\"\\n\\x01'", "bad \xef\xbf\xbd byte", "2026-07-01T12:00:00+02:00",
            "None", "2026-01-10T09:00:00+01:00 2026-01-10T10:00:00+01:00 Health" }));
}

TEST_F(ListTest, ShowGivesEveryFieldOfEachFile)
{
    TestProcess::Outcome outcome = Run({ "show", "entries/Tasks/soon", Appointment("dentist") });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> lines = Lines(outcome.out);
    std::vector<std::string> expected = { "path: " + Task("soon"), "kind: task", "summary: Write report",
        "category: Work", "priority: 2", "status: 50" };
    // Ten lines for the task, counting the blank separator, and eight for the appointment. This
    // has to hold before the lines are indexed below.
    ASSERT_GE(lines.size(), 18u) << outcome.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), expected);
    EXPECT_EQ(lines[7], "alarms: default");
    EXPECT_EQ(lines[8], "description: quarterly numbers");
    EXPECT_EQ(lines[9], "");
    // Taken to the end of the output, so nothing may follow the second entry. An empty description
    // still gets its labelled line.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()),
        (std::vector<std::string> { "path: " + Appointment("dentist"), "kind: appointment", "summary: Dentist",
            "category: Health", "start: 2026-01-10T09:00:00", "end: 2026-01-10T10:00:00", "alarms: default",
            "description: " }));

    TestProcess::Outcome json = Run({ "show", "--json", Appointment("party") });
    ASSERT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"start\":\"2026-12-31T20:00:00+01:00\""), std::string::npos) << json.out;
}

// A mistyped --folder is said by every command that reads the folder, and writes nothing there; a new
// entry makes the folder, as it always has.
TEST_F(ListTest, AMissingEntriesFolderIsAnErrorForEveryCommandThatReadsItAndNewMakesIt)
{
    const std::string missing = fTemp / "none";
    struct Row {
        std::vector<std::string> arguments;
        int status;
    };
    // The order matters: new creates the folder, so it has to come last, after the reading
    // commands have been shown to fail and to leave the folder missing.
    const Row rows[] = {
        { { "list" }, 1 },
        { { "list", "tasks", "--json" }, 1 },
        { { "list", "appointments", "--search", "x" }, 1 },
        { { "export" }, 1 },
        { { "export", "tasks" }, 1 },
        { { "new", "task", "summary=Buy milk" }, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[0] + (row.arguments.size() > 1 ? " " + row.arguments[1] : ""));
        std::vector<std::string> arguments = { "--folder", missing };
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        TestProcess::Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, row.status) << outcome.err;
        if (row.status != 0) {
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "wendlow-cli: " + missing + ": No such file or directory\n");
            struct stat info;
            EXPECT_NE(stat(missing.c_str(), &info), 0) << "nothing is made by a command that reads";
        }
    }
    // One entry and no more: the failed commands before it left nothing behind, and new made both
    // the folder and its Tasks subfolder.
    std::optional<std::vector<std::string>> tasks = ListFolder(missing + "/Tasks");
    ASSERT_TRUE(tasks.has_value()) << "new made the folder";
    EXPECT_EQ(tasks->size(), 1u);

    // A path that exists but is a file is refused as well, with a message that names it.
    TestProcess::Outcome file = Run({ "list", "--folder", Task("someday") });
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.err.find("someday"), std::string::npos) << file.err;
}

TEST_F(ListTest, VersionIsTheProjectsOne)
{
    TestProcess::Outcome version = Run({ "--version" });
    EXPECT_EQ(version.status, 0) << version.err;
    // The expected number comes from the build's WENDLOW_VERSION and is not written out here, so a
    // new release needs no change to this test.
    EXPECT_EQ(version.out, std::string("wendlow-cli ") + WENDLOW_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}
