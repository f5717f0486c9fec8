/*
 * Sorts a command's words into option values and positionals in one pass from left to right. Parse
 * looks each dashed word up in the options the command passes in, takes the following word where a
 * value is due, and stops at the first problem with a message in fProblem. What it stored before
 * that point stays, so a command should read values only after Parse gave true.
 */
#include "wendlow-cli/Arguments.h"

#include <cctype>

bool Arguments::Parse(const std::vector<std::string>& arguments, const std::vector<Option>& known)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        const bool dashed = !optionsEnded && argument.size() >= 2 && argument[0] == '-';
        // A lone "-" and negative numbers ("-1d") are values, not options.
        if (!dashed || (argument[1] != '-' && isdigit(static_cast<unsigned char>(argument[1])))) {
            fPositional.push_back(argument);
            continue;
        }
        if (argument[1] != '-') {
            // One-letter options ("-o FILE") only as they stand.
            const Option* option = nullptr;
            for (const Option& candidate : known) {
                // The whole argument has to be a dash and the letter, so "-ofile" and "-json" are
                // unknown options.
                if (argument.size() == 2 && candidate.name[0] == argument[1] && candidate.name[1] == '\0')
                    option = &candidate;
            }
            if (option == nullptr) {
                fProblem = "unknown option " + argument;
                return false;
            }
            if (option->takesValue) {
                if (i + 1 >= arguments.size()) {
                    fProblem = argument + " needs a value";
                    return false;
                }
                // The next word is taken whatever it looks like, even with a leading dash, and the
                // increment keeps the loop from reading it again.
                fValues[option->name] = arguments[++i];
            } else {
                fValues[option->name] = std::string();
            }
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument.substr(2);
        std::string value;
        bool valueGiven = false;
        // Only the first "=" splits, so "--search=a=b" gives search the value "a=b".
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            valueGiven = true;
        }
        const Option* option = nullptr;
        for (const Option& candidate : known) {
            if (name == candidate.name)
                option = &candidate;
        }
        if (option == nullptr) {
            fProblem = "unknown option --" + name;
            return false;
        }
        if (option->takesValue && !valueGiven) {
            if (i + 1 >= arguments.size()) {
                fProblem = "--" + name + " needs a value";
                return false;
            }
            value = arguments[++i];
        } else if (!option->takesValue && valueGiven) {
            fProblem = "--" + name + " takes no value";
            return false;
        }
        // A repeated option overwrites the earlier value. A flag is stored with an empty value, so
        // it has to be asked for with Has, not Value.
        fValues[name] = value;
    }
    return true;
}

std::string Arguments::Value(const std::string& name) const
{
    auto found = fValues.find(name);
    return found == fValues.end() ? std::string() : found->second;
}
