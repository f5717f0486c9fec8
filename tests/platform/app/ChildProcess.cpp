/*
 * Runs a program with fork and execve and collects what it prints through two pipes. The
 * constructor prepares the argument and environment arrays before the fork, ReadLine can then take
 * single lines while the child runs, and Finish reads the rest and reaps the child. Lines taken by
 * ReadLine are therefore not in the outcome.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Reads until every writing end is closed, then closes fd and marks it with -1.
std::string ReadAll(int& fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    fd = -1;
    return text;
}

} // namespace

ChildProcess::ChildProcess(const Options& options)
{
    std::vector<std::string> all = { options.program };
    all.insert(all.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> args;
    // The pointers lead into the strings of `all`, which must not change until execve has run.
    for (std::string& a : all)
        args.push_back(a.data());
    args.push_back(nullptr);

    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; e++) {
        std::string entry(*e);
        size_t equals = entry.find('=');
        if (equals != std::string::npos)
            environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [key, value] : options.environment) {
        if (value.empty())
            environment.erase(key);
        else
            environment[key] = value;
    }
    if (options.gate >= 0)
        environment["LAUNCH_GATE_FD"] = std::to_string(options.gate);
    std::vector<std::string> entries;
    for (const auto& [key, value] : environment)
        entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return;
    const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();
    const uid_t user = options.user;
    fPid = fork();
    if (fPid == 0) {
        // The copies made by dup2 lack the close-on-exec flag, so they survive execve while the
        // pipe ends themselves close.
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (directory != nullptr && chdir(directory) != 0)
            _exit(126);
        // Groups go before the user, because after setuid the child may no longer change them.
        if (user != static_cast<uid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
            _exit(125);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Left open here, the writing ends would keep ReadAll from ever seeing the end.
    close(out[1]);
    close(err[1]);
    fOut = out[0];
    fErr = err[0];
}

ChildProcess::~ChildProcess()
{
    Finish();
}

std::string ChildProcess::ReadLine()
{
    std::string line;
    char c;
    while (read(fOut, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

const ChildProcess::Outcome& ChildProcess::Finish()
{
    // A second call returns the same outcome.
    if (fPid <= 0)
        return fOutcome;
    fOutcome.out += ReadAll(fOut);
    fOutcome.err += ReadAll(fErr);
    int status = 0;
    waitpid(fPid, &status, 0);
    // A child ended by SIGKILL, signal 9, gives 137.
    fOutcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fPid = -1;
    return fOutcome;
}

std::vector<std::string> Lines(const std::string& text)
{
    // A closing newline adds no empty line.
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}
