/*
 * Installs the built tree with cmake into temporary folders and runs the launcher scripts of the
 * source tree, then checks where the files land, what they say and what they start. Outside
 * programs go through RunProgram, which hands back the exit status and the output for the
 * assertions. Where the real program would be started, some tests put a shell script in its place
 * that writes down its arguments, and ReadText reads that record back. The installs take their
 * files from BUILD_DIR, so the tree must be built before these tests run. A test whose main tool
 * is absent skips itself.
 */
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The launchers, the icons and the MIME package are taken from here as they stand. The menu
// entries and the unit are checked after an install instead, since they carry the paths of their
// prefix.
const fs::path kSource = DESKTOP_SOURCE_DIR;

// The output holds standard error too, so a test that expects it to be empty also fails on a mere
// warning.
struct Ran {
    int status = -1;
    std::string output;
};

// Runs a program without a shell, with extra environment ("NAME=value" sets, "NAME" removes), its
// standard output and error together.
Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
    const std::string& directory = {})
{
    TestProcess::Options options;
    // at() throws on an empty argv, before begin() + 1 in the next line could step past the end.
    options.program = argv.at(0);
    options.arguments.assign(argv.begin() + 1, argv.end());
    options.directory = directory;
    options.mergeErrors = true;
    for (const std::string& setting : environment) {
        // The first equals sign splits, so a value may hold more of them:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" sets the variable to "unix:path=/x".
        // "WENDLOW_HOME=" sets an empty value, which is another case than "WENDLOW_HOME", which
        // removes the variable.
        const size_t equals = setting.find('=');
        if (equals == std::string::npos)
            options.environment[setting] = std::nullopt;
        else
            options.environment[setting.substr(0, equals)] = setting.substr(equals + 1);
    }
    TestProcess program(options);
    // The outcome is held by reference, so its fields are copied into the result while program
    // still exists.
    const TestProcess::Outcome& outcome = program.Finish();
    return { outcome.status, outcome.out };
}

// `command -v` is built into the shell, hence the sh. The name goes into the script unquoted, so
// it must be one plain word.
bool HaveProgram(const char* name)
{
    return RunProgram({ "sh", "-c", std::string("command -v ") + name }).status == 0;
}

// A file that cannot be opened reads as "", just like an empty one. A search for expected text
// then fails as it should, but a check that some text is absent passes, so pair it with one for
// text that must be there.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// googletest makes a new fixture object, and with it a new TempFolder, for each test, so tests can
// use the same names, such as "stage" or "record", for their own files.
class DesktopFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running. With an empty path, fFolder /
        // "stage" would be the relative "stage", and installs would land in the working directory.
        ASSERT_FALSE(fTemp.Path().empty());
        fFolder = fTemp.Path();
    }

    // The home of an install: a prefix under the test's own folder is in no home, wherever that is.
    std::string InstallHome() const { return "HOME=" + (fFolder / "home").string(); }

    // A stand-in program that writes where it was started and with what, one line each.
    void WriteRecorder(const fs::path& path, const std::string& record)
    {
        fs::create_directories(path.parent_path());
        // The record's path stands in single quotes, so it must hold none itself. The redirection
        // empties the file first, so the record tells of the last start alone: `wendlow task`
        // started in /tmp/x leaves "/tmp/x\ntask\n".
        std::ofstream(path) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << record
                            << "'\n";
        // The unnamed stream above is closed at the end of its statement, so the script is
        // complete and no longer open for writing when it is first run.
        fs::permissions(path, fs::perms::owner_all);
    }

    // Owns the folder on disk; fFolder is just its path, kept as an fs::path so that the tests can
    // join names with a slash.
    TempFolder fTemp;
    fs::path fFolder;
};

// Installed into a staging folder for prefixes that a shell would split or expand, the menu entries
// validate and name the programs of that prefix by their full paths, quoted as the Exec key quotes.
TEST_F(DesktopFilesTest, InstalledMenuEntriesNameTheProgramsOfTheirPrefix)
{
    if (!HaveProgram("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is missing (scripts/install-deps installs it)";
    // A quoted word is escaped twice. For /opt/it's $HOME & 100% the file holds \\$HOME: reading
    // the key as a string leaves \$HOME, and reading the quoted argument leaves $HOME. The percent
    // sign is doubled because a single one starts a field code such as %f. Prefixes without
    // reserved characters stay unquoted.
    const struct {
        std::string prefix;
        // The Exec key's word for <prefix>/bin/NAME, with NAME for the program.
        std::string word;
    } cases[] = {
        { "/usr", "/usr/bin/NAME" },
        { "/opt/wendlow-1.0_x", "/opt/wendlow-1.0_x/bin/NAME" },
        { "/opt/my prefix", "\"/opt/my prefix/bin/NAME\"" },
        { "/opt/it's $HOME & 100%", "\"/opt/it's \\\\$HOME & 100%%/bin/NAME\"" },
        // (CMake itself installs into no prefix holding a backslash.)
        { "/opt/a\"b`c", "\"/opt/a\\\\\"b\\\\`c/bin/NAME\"" },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const fs::path stage = fFolder / ("stage" + std::to_string(++round));
        // No shell comes between, so the quotes, dollar signs and spaces of the prefix reach cmake
        // unchanged.
        Ran install = RunProgram(
            { "cmake", "--install", BUILD_DIR, "--prefix", c.prefix }, { InstallHome(), "DESTDIR=" + stage.string() });
        ASSERT_EQ(install.status, 0) << install.output;
        // Joined as strings on purpose: the path operator drops its left side when the right one
        // is absolute, so stage / "/usr" would be plain "/usr", the real system.
        const fs::path applications = stage.string() + c.prefix + "/share/applications";
        const struct {
            const char* file;
            const char* program;
            const char* arguments;
        } entries[] = {
            { "wendlow.desktop", "wendlow", " --open %f" },
            { "wendlow-browse.desktop", "wendlow-browse", "" },
            { "wendlow-new-task.desktop", "wendlow-new-task", "" },
            { "wendlow-new-appointment.desktop", "wendlow-new-appointment", "" },
        };
        for (const auto& entry : entries) {
            const fs::path file = applications / entry.file;
            Ran run = RunProgram({ "desktop-file-validate", file.string() });
            EXPECT_EQ(run.status, 0) << entry.file << ": " << run.output;
            // The validator can print a warning or hint and still exit with 0, so the output has
            // to be empty as well.
            EXPECT_EQ(run.output, "") << entry.file;
            std::string word = c.word;
            // Works on a copy, since the four entries share the word of their case. The first NAME
            // is the one replaced, so a prefix added to the cases must not hold that text.
            word.replace(word.find("NAME"), 4, entry.program);
            const std::string text = ReadText(file);
            // The line breaks on both sides make this a match of the whole line: a TryExec key
            // does not count, nor does a line with further arguments after the expected ones.
            EXPECT_NE(text.find("\nExec=" + word + entry.arguments + "\n"), std::string::npos) << text;
        }
        // What the file manager relies on to open entries.
        EXPECT_NE(ReadText(applications / "wendlow.desktop").find("\nMimeType=text/appointment;text/task;\n"),
            std::string::npos);
        // The file manager's handler stays out of the menus; the browser's entry is the menu's "Wendlow".
        EXPECT_NE(ReadText(applications / "wendlow.desktop").find("\nNoDisplay=true\n"), std::string::npos);
        const std::string browse = ReadText(applications / "wendlow-browse.desktop");
        EXPECT_NE(browse.find("\nName=Wendlow\n"), std::string::npos) << browse;
        EXPECT_EQ(browse.find("NoDisplay"), std::string::npos) << browse;
    }
}

// As a desktop starts them (GLib's launcher), from a prefix off PATH: the file manager's entry gives
// each selected file a launch of its own, and the menu entries start their launchers.
TEST_F(DesktopFilesTest, MenuEntriesStartTheInstalledProgramsOnePerFile)
{
    if (!HaveProgram("gio"))
        GTEST_SKIP() << "gio is missing (libglib2.0-bin; scripts/install-deps installs it)";
    // (GLib finds no program whose path holds a %, which the Exec key doubles.)
    const fs::path prefix = fFolder / "it's my $prefix & (1)";
    // The empty DESTDIR overrides one inherited from the caller's environment, which would move
    // the files away from the prefix that the test goes on to use.
    Ran install
        = RunProgram({ "cmake", "--install", BUILD_DIR, "--prefix", prefix.string() }, { InstallHome(), "DESTDIR=" });
    ASSERT_EQ(install.status, 0) << install.output;
    // Each launch of the stand-in program writes a record of its own.
    const fs::path records = fFolder / "records";
    fs::create_directories(records);
    fs::remove(prefix / "bin" / "wendlow");
    // The shell's process number, $$, gives each launch a file name of its own; it stands outside
    // the single quotes so that it is expanded. The record is written as NUMBER.tmp and then
    // renamed within the folder, so a file without that ending is complete when the loop below
    // reads it.
    std::ofstream(prefix / "bin" / "wendlow")
        << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << records.string()
        << "/'$$.tmp && mv '" << records.string() << "/'$$.tmp '" << records.string() << "/'$$\n";
    fs::permissions(prefix / "bin" / "wendlow", fs::perms::owner_all);
    // PATH leaves out the prefix's bin folder, so an entry works only through the full path in its
    // Exec line. The names without a value are removed, which cuts the launches off from the
    // display and session bus of whoever runs the tests.
    const std::vector<std::string> environment
        = { "PATH=/usr/bin:/bin", "WENDLOW_HOME=" + (fFolder / "entries").string(), "DBUS_SESSION_BUS_ADDRESS",
              "DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME=" + (fFolder / "data").string() };
    const fs::path applications = prefix / "share" / "applications";
    const std::vector<std::string> entries
        = { (fFolder / "one").string(), (fFolder / "two words").string(), (fFolder / "three").string() };
    for (const std::string& entry : entries)
        std::ofstream(entry) << "";

    const struct {
        const char* desktop;
        std::vector<std::string> files;
        // Launches run side by side and may finish in any order, so order must not count, while
        // two equal records must count as two. Three files given to %f are three launches with one
        // file each, not one launch with three.
        std::multiset<std::string> launches;
    } cases[] = {
        { "wendlow.desktop", entries,
            { "--open\n" + entries[0] + "\n", "--open\n" + entries[1] + "\n", "--open\n" + entries[2] + "\n" } },
        { "wendlow.desktop", { entries[1] }, { "--open\n" + entries[1] + "\n" } },
        { "wendlow-new-task.desktop", {}, { "task\n" } },
        { "wendlow-new-appointment.desktop", {}, { "appointment\n" } },
        { "wendlow-browse.desktop", {}, { "--browse\n.\n" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop + std::string(" with ") + std::to_string(c.files.size()) + " files");
        // Records of the case before would count as launches of this one.
        fs::remove_all(records);
        fs::create_directories(records);
        // In a session of its own, so that what it starts outlives the end of its process group.
        std::vector<std::string> argv = { "setsid", "-w", "gio", "launch", (applications / c.desktop).string() };
        argv.insert(argv.end(), c.files.begin(), c.files.end());
        Ran launch = RunProgram(argv, environment);
        ASSERT_EQ(launch.status, 0) << launch.output;
        // gio does not wait for what it starts.
        std::multiset<std::string> seen;
        // Waits up to 10 seconds, 1000 rounds of 10 ms, and reads the folder afresh each round.
        // Stopping at "at least" the expected number lets a surplus record end the wait too and
        // fail the comparison below.
        for (int wait = 0; wait < 1000; wait++) {
            seen.clear();
            for (const auto& record : fs::directory_iterator(records)) {
                if (record.path().extension() != ".tmp")
                    seen.insert(ReadText(record.path()));
            }
            if (seen.size() >= c.launches.size())
                break;
            usleep(10000);
        }
        // Gives a surplus launch another 0.1 seconds to show up. The count then takes in
        // unfinished .tmp files as well, so it catches a launch that came after the records in
        // seen were read.
        usleep(100000);
        size_t count = 0;
        for ([[maybe_unused]] const auto& record : fs::directory_iterator(records))
            count++;
        EXPECT_EQ(seen, c.launches);
        EXPECT_EQ(count, c.launches.size()) << "no launch more";
    }
}

// Builds a database from this package alone, so the list of types must be exactly the two. An
// entry's file name, such as 1766361600, says nothing of its type, so the package must not tie the
// types to name patterns.
TEST_F(DesktopFilesTest, EntryTypesBuildIntoAMimeDatabase)
{
    if (!HaveProgram("update-mime-database"))
        GTEST_SKIP() << "update-mime-database is missing (shared-mime-info)";
    fs::path packages = fFolder / "mime" / "packages";
    fs::create_directories(packages);
    fs::copy_file(kSource / "wendlow-mime.xml", packages / "wendlow.xml");
    Ran run = RunProgram({ "update-mime-database", (fFolder / "mime").string() });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadText(fFolder / "mime" / "types"), "text/appointment\ntext/task\n");
    // A line of globs2 names the type beside its pattern, so a pattern for either type would put
    // "text/" into the file.
    const std::string globs = ReadText(fFolder / "mime" / "globs2");
    EXPECT_EQ(globs.find("text/"), std::string::npos) << "no glob claims other files: " << globs;
}

TEST_F(DesktopFilesTest, IconsAreDrawnAtTheirSizes)
{
    if (!HaveProgram("identify"))
        GTEST_SKIP() << "identify is missing (imagemagick)";
    // The format string prints no line break, so the output must be the bare size, such as
    // "32x32". A warning from the tool would be part of the output and fail the comparison too.
    for (const auto& [file, size] : { std::pair { "wendlow.svg", "32x32" }, std::pair { "wendlow-16.svg", "16x16" } }) {
        Ran run = RunProgram({ "identify", "-format", "%wx%h", (kSource / file).string() });
        EXPECT_EQ(run.status, 0) << file << ": " << run.output;
        EXPECT_EQ(run.output, size) << file;
    }
}

// Runs three launchers in five settings each, from the source folder, with the recorder first on
// PATH in the place of wendlow.
TEST_F(DesktopFilesTest, LaunchersStartWendlowInTheEntriesFolder)
{
    const fs::path bin = fFolder / "bin";
    const fs::path record = fFolder / "record";
    WriteRecorder(bin / "wendlow", record.string());
    const std::string path = "PATH=" + bin.string() + ":/usr/bin:/bin";
    const fs::path home = fFolder / "home";
    fs::create_directories(home);

    // The relative case is resolved against fFolder, the directory the launcher is started in.
    // There a leading dash could be read as an option, and cd looks through CDPATH for relative
    // names. An unset and an empty WENDLOW_HOME must both lead to Wendlow in the home folder.
    const struct {
        const char* what;
        std::vector<std::string> environment;
        fs::path folder;
    } cases[] = {
        { "WENDLOW_HOME", { "WENDLOW_HOME=" + (fFolder / "entries").string() }, fFolder / "entries" },
        { "a folder name that a shell would split and expand",
            { "WENDLOW_HOME=" + (fFolder / "my  entries * $HOME").string() }, fFolder / "my  entries * $HOME" },
        { "a relative folder that starts with a dash", { "WENDLOW_HOME=-entries", "CDPATH=/" }, fFolder / "-entries" },
        { "no WENDLOW_HOME", { "WENDLOW_HOME", "HOME=" + home.string() }, home / "Wendlow" },
        { "an empty WENDLOW_HOME", { "WENDLOW_HOME=", "HOME=" + home.string() }, home / "Wendlow" },
    };
    // Each launcher and the arguments it starts wendlow with, in the entries folder.
    const struct {
        const char* launcher;
        const char* arguments;
    } launchers[] = {
        { "wendlow-new-task", "task\n" },
        { "wendlow-new-appointment", "appointment\n" },
        { "wendlow-browse", "--browse\n.\n" },
    };
    for (const auto& l : launchers) {
        const fs::path launcher = kSource / l.launcher;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(l.launcher) + ", " + c.what);
            // The last two cases expect the same text, so a record left by the first of them would
            // let the second pass even if nothing was started.
            fs::remove(record);
            std::vector<std::string> environment = c.environment;
            environment.push_back(path);
            Ran run = RunProgram({ launcher.string() }, environment, fFolder.string());
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(fs::is_directory(c.folder / "Tasks"));
            EXPECT_TRUE(fs::is_directory(c.folder / "Appointments"));
            // The recorder's first line is its working directory, which shows that "." in the
            // browse launcher's arguments means the entries folder. The record is read as soon as
            // the launcher has ended, so the launcher must not leave wendlow running in the
            // background.
            EXPECT_EQ(ReadText(record), c.folder.string() + "\n" + l.arguments);
        }
    }
}

// Starts from a half-made folder: Tasks exists with an entry in it, Appointments is missing. The
// launcher has to add the one and leave the other as it is.
TEST_F(DesktopFilesTest, LauncherKeepsWhatTheEntriesFolderHolds)
{
    const fs::path entries = fFolder / "entries";
    fs::create_directories(entries / "Tasks");
    std::ofstream(entries / "Tasks" / "1766361600") << "";
    const fs::path record = fFolder / "record";
    WriteRecorder(fFolder / "bin" / "wendlow", record.string());
    Ran run = RunProgram({ (kSource / "wendlow-new-task").string() },
        { "WENDLOW_HOME=" + entries.string(), "PATH=" + (fFolder / "bin").string() + ":/usr/bin:/bin" });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(entries / "Tasks" / "1766361600"));
    EXPECT_TRUE(fs::is_directory(entries / "Appointments"));
}

// Two recorders with different records show which program ran. The launcher is started as
// ./wendlow-new-task, so it has to find its own folder from a relative path, and that folder has a
// space in its name.
TEST_F(DesktopFilesTest, LauncherPrefersTheProgramBesideIt)
{
    const fs::path prefix = fFolder / "prefix with space" / "bin";
    fs::create_directories(prefix);
    fs::copy_file(kSource / "wendlow-new-task", prefix / "wendlow-new-task");
    WriteRecorder(prefix / "wendlow", (fFolder / "beside").string());
    WriteRecorder(fFolder / "bin" / "wendlow", (fFolder / "on-path").string());
    Ran run = RunProgram({ "./wendlow-new-task" },
        { "WENDLOW_HOME=" + (fFolder / "entries").string(), "PATH=" + (fFolder / "bin").string() + ":/usr/bin:/bin" },
        prefix.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadText(fFolder / "beside"), (fFolder / "entries").string() + "\ntask\n");
    EXPECT_FALSE(fs::exists(fFolder / "on-path"));
}

TEST_F(DesktopFilesTest, LauncherFailsClearlyWhenTheFolderCannotBeMade)
{
    // A plain file in the folder's place makes the creation fail for root too, which missing
    // permissions would not. The message must name the folder.
    std::ofstream(fFolder / "a-file") << "x";
    Ran run = RunProgram({ (kSource / "wendlow-new-task").string() },
        { "WENDLOW_HOME=" + (fFolder / "a-file").string(), "PATH=/usr/bin:/bin" });
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("a-file"), std::string::npos) << run.output;
}

// The reminder service's autostart entry and user unit run the installed wendlow-cli of their prefix.
TEST_F(DesktopFilesTest, InstalledSessionStartRunsTheRemindersOfThePrefix)
{
    // The two files quote by different rules. In the last case Exec escapes the dollar sign and
    // ExecStart leaves it bare, while both double the percent sign, which also starts a specifier
    // in systemd units. The autostart entry of /usr belongs in /etc, not in /usr/etc.
    const struct {
        std::string prefix;
        std::string sysconfdir;
        std::string exec;
        std::string execStart;
    } cases[] = {
        { "/usr", "/etc", "/usr/bin/wendlow-cli remind", "\"/usr/bin/wendlow-cli\" remind" },
        { "/usr/local", "/usr/local/etc", "/usr/local/bin/wendlow-cli remind",
            "\"/usr/local/bin/wendlow-cli\" remind" },
        { "/opt/it's $HOME & 100%", "/opt/it's $HOME & 100%/etc",
            "\"/opt/it's \\\\$HOME & 100%%/bin/wendlow-cli\" remind",
            "\"/opt/it's $HOME & 100%%/bin/wendlow-cli\" remind" },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const fs::path stage = fFolder / ("stage" + std::to_string(++round));
        Ran install = RunProgram(
            { "cmake", "--install", BUILD_DIR, "--prefix", c.prefix }, { InstallHome(), "DESTDIR=" + stage.string() });
        ASSERT_EQ(install.status, 0) << install.output;
        const fs::path autostart = stage.string() + c.sysconfdir + "/xdg/autostart/wendlow-reminders.desktop";
        const std::string entry = ReadText(autostart);
        EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << autostart << ":\n" << entry;
        // Hidden=true is how an autostart entry is switched off.
        EXPECT_EQ(entry.find("Hidden="), std::string::npos) << "on once installed";
        // The validator is an extra here: without it the test still checks the paths and the unit.
        if (HaveProgram("desktop-file-validate")) {
            Ran run = RunProgram({ "desktop-file-validate", autostart.string() });
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output, "");
        }
        const fs::path unit = stage.string() + c.prefix + "/lib/systemd/user/wendlow-reminders.service";
        const std::string text = ReadText(unit);
        EXPECT_NE(text.find("\nExecStart=" + c.execStart + "\n"), std::string::npos) << unit << ":\n" << text;
        // `systemctl enable` takes from this line the target to link the unit to; without it,
        // enabling would not make the unit start with the session.
        EXPECT_NE(text.find("\nWantedBy=graphical-session.target\n"), std::string::npos) << text;
    }
}

// The user unit goes where the user manager looks for units of that prefix: the data folder of the home
// for a prefix in it (systemd reads no lib folder there), the prefix's own lib/systemd/user otherwise.
TEST_F(DesktopFilesTest, TheUserUnitGoesWhereTheUserManagerLooksForThePrefix)
{
    const std::string home = (fFolder / "home").string();
    // The cases sit at the edges of "in the home". A bare comparison of text would take
    // /x/home2/.local to be inside /x/home, and with HOME=/ it would take in every prefix. When
    // the prefix is the home itself, the unit goes to .local/share, not to a share folder directly
    // below it.
    const struct {
        const char* what;
        std::string prefix;
        std::vector<std::string> environment;
        std::string unitFolder;
    } cases[] = {
        { "~/.local", home + "/.local", { "HOME=" + home, "XDG_DATA_HOME" }, home + "/.local/share/systemd/user" },
        { "~/.local with a data folder of its own", home + "/.local",
            { "HOME=" + home, "XDG_DATA_HOME=" + home + "/data" }, home + "/data/systemd/user" },
        { "a relative XDG_DATA_HOME, which does not count", home + "/.local", { "HOME=" + home, "XDG_DATA_HOME=data" },
            home + "/.local/share/systemd/user" },
        { "the home itself, given with a slash", home, { "HOME=" + home + "/", "XDG_DATA_HOME" },
            home + "/.local/share/systemd/user" },
        { "a folder that only starts as the home does", home + "2/.local", { "HOME=" + home, "XDG_DATA_HOME" },
            home + "2/.local/lib/systemd/user" },
        { "/usr", "/usr", { "HOME=" + home, "XDG_DATA_HOME" }, "/usr/lib/systemd/user" },
        { "/usr/local under a home of /", "/usr/local", { "HOME=/", "XDG_DATA_HOME" }, "/usr/local/lib/systemd/user" },
        { "/opt/wendlow", "/opt/wendlow", { "HOME=" + home, "XDG_DATA_HOME" }, "/opt/wendlow/lib/systemd/user" },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases share a prefix and even the expected folder, so a common stage would let
        // one case's unit pass for another's.
        const fs::path stage = fFolder / ("units" + std::to_string(++round));
        std::vector<std::string> environment = c.environment;
        environment.push_back("DESTDIR=" + stage.string());
        Ran install = RunProgram({ "cmake", "--install", BUILD_DIR, "--prefix", c.prefix }, environment);
        ASSERT_EQ(install.status, 0) << install.output;
        const fs::path unit = stage.string() + c.unitFolder + "/wendlow-reminders.service";
        // The unit names the program under the prefix, without the staging folder, because that is
        // where the files will be when it is used.
        EXPECT_NE(ReadText(unit).find("\nExecStart=\"" + c.prefix + "/bin/wendlow-cli\" remind\n"), std::string::npos)
            << unit;
        // Collects every copy in the whole stage, so a second unit in another folder fails the
        // test, and the message shows where it lies.
        std::set<std::string> units;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(stage)) {
            if (entry.path().filename() == "wendlow-reminders.service")
                units.insert(entry.path().string());
        }
        EXPECT_EQ(units, std::set<std::string> { unit.string() }) << "one unit, there alone";
    }
}

// `remind --enable` with the unit installed for a prefix in the home folder: the user manager (a stand-in
// that looks where systemd looks for a user's units) finds it, and no unit of the user's own is written.
TEST_F(DesktopFilesTest, EnableFindsTheUnitInstalledForAPrefixInTheHome)
{
    const fs::path home = fFolder / "home";
    const fs::path prefix = home / ".local";
    // XDG_DATA_HOME is removed here and again for the enable below, so the install and the lookup
    // both fall back to .local/share in the same home.
    Ran install = RunProgram({ "cmake", "--install", BUILD_DIR, "--prefix", prefix.string() },
        { "HOME=" + home.string(), "XDG_DATA_HOME", "DESTDIR=" });
    ASSERT_EQ(install.status, 0) << install.output;

    const fs::path tools = fFolder / "tools";
    fs::create_directories(tools);
    // Adds the arguments of each call to systemctl.calls beside the script. For `--user enable
    // UNIT`, $2 is the verb and $3 the unit: it succeeds if one of the folders holds the unit,
    // otherwise it prints an error and exits with 1. Other verbs succeed.
    std::ofstream(tools / "systemctl")
        << "#!/bin/sh\necho \"$*\" >> \"$0.calls\"\n"
           "case \"$2\" in enable)\n"
           "  for d in \"$XDG_CONFIG_HOME/systemd/user\" \"${XDG_DATA_HOME:-$HOME/.local/share}/systemd/user\" "
           "/etc/systemd/user /usr/local/lib/systemd/user /usr/lib/systemd/user; do\n"
           "    [ -f \"$d/$3\" ] && exit 0\n  done\n  echo \"Unit file $3 does not exist.\"; exit 1;;\nesac\nexit 0\n";
    fs::permissions(tools / "systemctl", fs::perms::owner_all);
    fs::create_directories(fFolder / "runtime" / "systemd");
    // Lies where a running user manager has its private socket. The systemctl above does not open
    // it, so an empty file will do.
    std::ofstream(fFolder / "runtime" / "systemd" / "private");

    // The tools folder comes first in PATH, so the script is found before the real systemctl and
    // the session of whoever runs the tests is left alone.
    Ran run = RunProgram({ (prefix / "bin" / "wendlow-cli").string(), "remind", "--enable" },
        { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_DATA_HOME",
            "XDG_RUNTIME_DIR=" + (fFolder / "runtime").string(), "PATH=" + tools.string() + ":/usr/bin:/bin" });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("enabled the systemd user unit wendlow-reminders.service\n"), std::string::npos)
        << run.output;
    // An exact match: enabling takes this one call, and a further one would show as a second line.
    EXPECT_EQ(ReadText(tools / "systemctl.calls"), "--user enable wendlow-reminders.service\n");
    EXPECT_FALSE(fs::exists(home / ".config" / "systemd" / "user" / "wendlow-reminders.service"))
        << "the installed unit is used";
}

// The installed wendlow-cli finds the service's program in libexec of its own prefix, off PATH.
TEST_F(DesktopFilesTest, InstalledCliRunsTheInstalledReminderService)
{
    // The prefix is /opt/wendlow but the program runs from the staging folder, so it can find the
    // service only by its own location, not by a path fixed at install time.
    const fs::path stage = fFolder / "stage";
    Ran install = RunProgram({ "cmake", "--install", BUILD_DIR, "--prefix", "/opt/wendlow" },
        { InstallHome(), "DESTDIR=" + stage.string() });
    ASSERT_EQ(install.status, 0) << install.output;
    const fs::path root = stage / "opt" / "wendlow";
    const fs::path service = root / "libexec" / "wendlow" / "wendlow-remind";
    struct stat info;
    ASSERT_EQ(stat(service.c_str(), &info), 0) << service;
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    // A folder whose parent is missing: the service itself says so, so it was found and ran.
    Ran run
        = RunProgram({ (root / "bin" / "wendlow-cli").string(), "--folder", (fFolder / "no/such").string(), "remind" },
            { "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wendlow-tests" });
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "wendlow-cli remind: " + (fFolder / "no/such").string() + ": no such folder\n");
}

// Installed into a live prefix, systemd finds nothing wrong with the user unit, its program included.
TEST_F(DesktopFilesTest, InstalledUserUnitPassesSystemdsCheck)
{
    if (!HaveProgram("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is missing (systemd)";
    // The check looks for the program that ExecStart names. In a staging folder the unit would
    // name a path where nothing is installed yet.
    const fs::path prefix = fFolder / "prefix";
    Ran install = RunProgram({ "cmake", "--install", BUILD_DIR, "--prefix", prefix.string() }, { InstallHome() });
    ASSERT_EQ(install.status, 0) << install.output;
    const fs::path unit = prefix / "lib" / "systemd" / "user" / "wendlow-reminders.service";
    Ran run = RunProgram({ "systemd-analyze", "verify", unit.string() });
    EXPECT_EQ(run.status, 0) << run.output;
    // A complaint that leaves the exit status at 0 still fails the test.
    EXPECT_EQ(run.output, "");
}

TEST_F(DesktopFilesTest, InstallRulesHonourPrefixAndDestdir)
{
    const fs::path stage = fFolder / "stage";
    Ran run = RunProgram({ "cmake", "--install", BUILD_DIR, "--prefix", "/opt/wendlow" },
        { InstallHome(), "DESTDIR=" + stage.string() });
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path root = stage / "opt" / "wendlow";
    for (const char* file :
        { "bin/wendlow", "bin/wendlow-browse", "bin/wendlow-new-task", "bin/wendlow-new-appointment" }) {
        struct stat info;
        ASSERT_EQ(stat((root / file).c_str(), &info), 0) << file;
        EXPECT_NE(info.st_mode & S_IXUSR, 0u) << file << " is executable";
    }
    for (const char* file : { "share/applications/wendlow.desktop", "share/applications/wendlow-browse.desktop",
             "share/applications/wendlow-new-task.desktop", "share/applications/wendlow-new-appointment.desktop",
             "share/mime/packages/wendlow.xml", "share/icons/hicolor/scalable/apps/wendlow.svg",
             "share/icons/hicolor/32x32/apps/wendlow.svg", "share/icons/hicolor/16x16/apps/wendlow.svg" }) {
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    }
    // update-mime-database writes this cache for all packages of a system together. One built
    // while staging would know this package alone, and would be shipped as if it were the
    // system's.
    EXPECT_FALSE(fs::exists(root / "share" / "mime" / "mime.cache")) << "no cache is built into a staging folder";
}

} // namespace
