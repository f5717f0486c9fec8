#pragma once

#include <map>
#include <string>
#include <vector>

// A command's arguments after its name: options ("--open", "--sort FIELD", "--sort=FIELD") anywhere,
// "--" ending them, everything else positional, in order. Arguments are data: nothing here is ever
// handed to a shell or taken as anything but the bytes it is.
class Arguments {
public:
    struct Option {
        const char* name; // without the dashes
        bool takesValue;
    };

    // False, with Problem() naming the argument, for an unknown option or one without its value.
    bool Parse(const std::vector<std::string>& arguments, const std::vector<Option>& known);

    bool Has(const std::string& name) const { return fValues.count(name) != 0; }
    // The last value given for the option; empty when absent.
    std::string Value(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return fPositional; }
    const std::string& Problem() const { return fProblem; }

private:
    std::map<std::string, std::string> fValues;
    std::vector<std::string> fPositional;
    std::string fProblem;
};
