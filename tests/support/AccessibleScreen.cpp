/*
 * Turns the tab-separated lines of the dump program into windows, tables and controls, and looks
 * them up for a test. Parse splits a line with Fields and lets its first field, a kind letter,
 * choose where the rest goes. Lines about a table's headers, rows and descriptions don't name
 * their table: they belong to the last table begun, so the order of lines matters. The lookups
 * return pointers into the screen's own vectors, good only while the screen lives and is not
 * parsed into again.
 */
#include "tests/support/AccessibleScreen.h"

#include <cstdlib>
#include <sstream>

namespace {

// Empty fields are kept, since their position carries meaning: "a", tab, tab, "b" gives three
// fields. An empty line still gives one empty field, so the result has a first element in every
// case.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

std::vector<std::string> AccessibleTable::Column(const std::string& header) const
{
    std::vector<std::string> texts;
    for (size_t column = 0; column < headers.size(); column++) {
        if (headers[column] != header)
            continue;
        // A row shorter than its headers adds an empty text instead of being skipped, so that
        // entry i of the result is still row i.
        for (const std::vector<std::string>& row : rows)
            texts.push_back(column < row.size() ? row[column] : std::string());
        // With two columns of the same header, the leftmost is the one read.
        break;
    }
    return texts;
}

bool AccessibleControl::Has(const std::string& state) const
{
    // The added commas make it match whole states only: "focusable,enabled" becomes
    // ",focusable,enabled,", where ",enabled," is found but ",focus," is not.
    return ("," + states + ",").find("," + state + ",") != std::string::npos;
}

std::ostream& operator<<(std::ostream& out, const AccessibleControl& control)
{
    return out << control.role << " '" << control.name << "' text '" << control.text << "' value '" << control.value
               << "' [" << control.states << "]";
}

std::string AccessibleScreen::Program()
{
    return ACCESSIBLE_DUMP_PY;
}

// Stops at the first line it cannot place, and the screen then holds what the lines before it
// gave. Empty output is accepted and gives an empty screen.
bool AccessibleScreen::Parse(const std::string& output, AccessibleScreen* screen)
{
    *screen = AccessibleScreen();
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        std::vector<std::string> fields = Fields(line);
        const std::string kind = fields[0];
        // The counts below are without the kind letter. A known letter with a wrong count, or a
        // row before any table, falls through to the last branch and fails the parse.
        fields.erase(fields.begin());
        if (kind == "F" && fields.size() >= 2) {
            screen->windows.push_back(AccessibleWindow { fields[0], fields[1], fields.size() > 2 ? fields[2] : "" });
        } else if (kind == "U" && !fields.empty()) {
            screen->unnamedFocusable.push_back(fields[0]);
        } else if (kind == "T") {
            screen->tables.push_back(AccessibleTable { fields.empty() ? std::string() : fields[0], {}, {}, {} });
        } else if (kind == "H" && !screen->tables.empty()) {
            screen->tables.back().headers = fields;
        } else if (kind == "R" && !screen->tables.empty()) {
            screen->tables.back().rows.push_back(fields);
            // One empty entry per row keeps descriptions in step with rows, so a D line can add to
            // the row just read through back().
            screen->tables.back().descriptions.emplace_back();
        } else if (kind == "D" && fields.size() == 2 && !screen->tables.empty()
            && !screen->tables.back().descriptions.empty()) {
            screen->tables.back().descriptions.back().emplace_back(atoi(fields[0].c_str()), fields[1]);
        } else if (kind == "W" && (fields.size() == 6 || fields.size() == 9)) {
            // Six fields leave text, value and states empty; nine fill them in. Seven or eight are
            // refused.
            AccessibleControl control;
            control.role = fields[0];
            control.name = fields[1];
            control.x = atoi(fields[2].c_str());
            control.y = atoi(fields[3].c_str());
            control.width = atoi(fields[4].c_str());
            control.height = atoi(fields[5].c_str());
            if (fields.size() == 9) {
                control.text = fields[6];
                control.value = fields[7];
                control.states = fields[8];
            }
            screen->controls.push_back(control);
        } else {
            return false;
        }
    }
    return true;
}

const AccessibleTable* AccessibleScreen::TableStartingWith(const std::string& header) const
{
    for (const AccessibleTable& table : tables) {
        // A table that had no H line has no headers to compare and is passed over.
        if (!table.headers.empty() && table.headers[0] == header)
            return &table;
    }
    return nullptr;
}

const AccessibleWindow* AccessibleScreen::FindWindow(const std::string& name) const
{
    for (const AccessibleWindow& window : windows) {
        if (window.name == name)
            return &window;
    }
    return nullptr;
}

const AccessibleControl* AccessibleScreen::Find(const std::string& role, const std::string& name) const
{
    for (const AccessibleControl& control : controls) {
        if (control.role == role && control.name == name)
            return &control;
    }
    return nullptr;
}

::testing::AssertionResult FindOnlyControl(const std::vector<AccessibleControl>& controls, const std::string& role,
    const std::string& name, AccessibleControl* found)
{
    // Each match overwrites found, so after a failure it may hold the last of several; with no
    // match it is left as it was.
    int count = 0;
    for (const AccessibleControl& each : controls) {
        if (each.role == role && each.name == name) {
            *found = each;
            count++;
        }
    }
    if (count != 1)
        return ::testing::AssertionFailure() << count << " " << role << " controls are called '" << name << "'";
    return ::testing::AssertionSuccess();
}
