/*
 * Runs a child process with posix_spawn and captures its standard output and error through pipes
 * that the parent drains only when asked. pump is the one reader: WaitForOutput, Stdout, Stderr
 * and WaitExit call it, and it appends to out_ and err_ with carriage returns dropped. WaitExit
 * reaps the child and records exit_. The destructor checks exit_ before killing and reaping the
 * child itself. The /proc readers look up the child by pid and return 0 once its entry is gone.
 */
#include "process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// Copies the current environment and, when pathFirst is set, puts it in front of the PATH entry.
// For example, pathFirst /tmp/x and PATH=/usr/bin give PATH=/tmp/x:/usr/bin. With no PATH entry,
// nothing is added.
std::vector<std::string> environmentWith(const std::string& pathFirst) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (!pathFirst.empty() && entry.starts_with("PATH="))
            entry = "PATH=" + pathFirst + ":" + entry.substr(5);
        env.push_back(entry);
    }
    return env;
}

// The pointers point into the strings, so the strings must stay alive and unchanged until
// posix_spawn has used them. The trailing null ends the array, as exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The program's output is read only when a test asks for it, so a pipe must hold what it may
// write meanwhile: a sanitizer's report alone runs to tens of KiB, and a program blocked on a
// full pipe would look hung instead of failed. 1 MiB is Linux's default upper limit.
constexpr int kPipeCapacity = 1024 * 1024;

void widen(int readEnd) {
    // Best effort: a smaller pipe only brings back the old limit.
    fcntl(readEnd, F_SETPIPE_SZ, kPipeCapacity);
}

} // namespace

Process::Process(std::vector<std::string> argv, std::string pathFirst) {
    int out[2], err[2];
    // Close-on-exec keeps these ends out of the child. The dup2 actions below give the child
    // copies on descriptors 1 and 2 without that flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    widen(out[0]);
    widen(err[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads from /dev/null, so a program waiting for input sees end of file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    auto env = environmentWith(pathFirst);
    auto envp = pointers(env);
    auto args = pointers(argv);
    // posix_spawn does not search PATH, so argv[0] must be a path. pathFirst only affects what the
    // child itself runs.
    int failed = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write ends so that the pipes report hangup once the child, and anything
    // it started, has closed theirs.
    close(out[1]);
    close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
    if (failed)
        throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process() {
    // A process that WaitExit has already reaped is not signalled again; any other is killed and
    // then reaped.
    if (!exit_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(stdout_);
    close(stderr_);
}

void Process::pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    // When nothing is ready within wait, or poll fails, nothing is read.
    if (poll(fds, 2, static_cast<int>(wait.count())) <= 0)
        return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        // Each call makes one read of at most 4096 bytes per pipe, so a single pump may leave
        // output in the pipe.
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
            // On a closed pipe, poll returns at once every time. The sleep stands in for the wait
            // poll would have done, so the callers' loops do not spin.
            if (fds[i].revents & POLLHUP)
                std::this_thread::sleep_for(wait); // closed: nothing more will come on it
            continue;
        }
        // Windows programs end lines with CR LF; tests compare lines as LF-ended text.
        for (ssize_t k = 0; k < n; ++k)
            if (buffer[k] != '\r')
                (i == 0 ? out_ : err_) += buffer[k];
    }
}

bool Process::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    // The search covers everything gathered so far, so text printed before this call counts. Only
    // standard output is searched, though both pipes are drained.
    while (out_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        pump(10ms);
    }
    return true;
}

const std::string& Process::Stdout() {
    // A poll with no wait takes only what is already in the pipes, one read per pipe.
    pump(0ms);
    return out_;
}

const std::string& Process::Stderr() {
    pump(0ms);
    return err_;
}

void Process::Signal(int signal) {
    kill(pid_, signal);
}

std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!exit_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A signal that ended the process gives a negative value; for example, SIGKILL (9)
            // gives -9.
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        pump(10ms);
    }
    for (int i = 0; i < 5; ++i)
        pump(1ms); // collect the last output
    return exit_;
}

int Process::OpenDescriptors() const {
    int count = 0;
    // Counts the entries of /proc/<pid>/fd other than . and .., and gives 0 when the folder cannot
    // be opened.
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

long Process::ResidentKiB() const {
    return statusKiB("VmRSS:");
}

long Process::PeakResidentKiB() const {
    return statusKiB("VmHWM:");
}

// A line such as "VmRSS:    2048 kB" gives 2048, since strtol skips the spaces and stops at the
// unit. The result is 0 when the field or the file is missing.
long Process::statusKiB(std::string_view field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return 0;
}

} // namespace testing_support
