// SPDX-License-Identifier: Apache-2.0
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The test's own environment, from which buildEnvironment() starts; POSIX leaves its declaration
// to the program.
extern char** environ;

namespace qrk::test {

namespace {

// Added to a signal's number as shells do: SIGKILL, 9, gives 137.
constexpr int SIGNAL_STATUS_BASE = 128;
constexpr std::size_t READ_CHUNK_BYTES = 4096;
// A killed process ends at once unless it is stuck in the kernel; this bounds
// the wait for that.
constexpr std::chrono::seconds KILL_REAP_LIMIT{5};

// Copies the test's environment without the names in unsetEnv or setEnv, then appends setEnv. A
// name in both lists is therefore set.
std::vector<std::string> buildEnvironment(const SpawnOptions& options) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        std::string name = entry.substr(0, entry.find('='));
        auto sameName = [&](const std::string& other) {
            // Compares whole names: for "PATH", the entry "PATH=/x" matches and "PATHS=/x" does
            // not. The second test rejects an entry without '=', which overrides nothing.
            return other.compare(0, other.find('='), name) == 0 && other.find('=') == name.size();
        };
        return std::find(options.unsetEnv.begin(), options.unsetEnv.end(), name) !=
                   options.unsetEnv.end() ||
               std::any_of(options.setEnv.begin(), options.setEnv.end(), sameName);
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry)) {
            env.emplace_back(*entry);
        }
    }
    env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
    return env;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged while they
// are used. The closing null marks the end of the list for the spawn call.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// glibc 2.36 declares pidfd_open without C linkage in C++, so call the kernel directly.
int openPidFd(pid_t pid) {
    // The descriptor becomes readable when the process ends, so pump() can wait for the exit and
    // for output in one poll().
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Reads what is there; closes and forgets the descriptor at end of output.
void drain(int& fd, std::string& into) {
    char buffer[READ_CHUNK_BYTES];
    for (;;) {
        // Reads until nothing is left, so `fd` must be non-blocking: EAGAIN is what ends the loop
        // while the pipe is still open.
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 || errno != EAGAIN) {
            close(fd);
            fd = -1;
        }
        return;
    }
}

}  // namespace

// Needs at least one entry in options.argv, as argv[0] names the program.
ChildProcess::ChildProcess(const SpawnOptions& options) {
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = buildEnvironment(options);
    std::vector<char*> argPointers = pointersTo(args);
    std::vector<char*> envPointers = pointersTo(env);

    // Set before anything can fail, so each early return leaves an object that counts as ended.
    // running() is then false and no signal is sent, which matters because kill() with pid -1
    // would reach every process the test may signal.
    exitStatus_ = NOT_STARTED_STATUS;
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    stdoutFd_ = outPipe[0];
    stderrFd_ = memfd_create("child-stderr", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry O_CLOEXEC, so the program keeps them while the original
    // descriptors close when it starts.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd_, STDERR_FILENO);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    // A shell's background job inherits SIGINT ignored; the program under
    // test gets the dispositions an interactive user's program has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&defaultSignals, signalNumber);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    // Without this flag the set of signals above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // Unlike fork(), posix_spawn reports a program it could not run here.
    int result = posix_spawnp(&pid_, argPointers[0], &actions, &attributes, argPointers.data(),
                              envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the pipe reports its end once the child and whatever
    // inherited its output have closed theirs.
    close(outPipe[1]);
    if (result != 0) {
        pid_ = -1;
        // posix_spawnp() returns the error number and need not set errno.
        startError_ = options.argv[0] + ": " + std::strerror(result);
        return;
    }
    exitStatus_.reset();
    // Only the read end becomes non-blocking, as drain() needs; the child's standard output stays
    // an ordinary blocking one.
    fcntl(stdoutFd_, F_SETFL, O_NONBLOCK);
    pidFd_ = openPidFd(pid_);
}

ChildProcess::~ChildProcess() {
    kill();
    for (int fd : {pidFd_, stdoutFd_, stderrFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ChildProcess::reap() {
    // A process can be reaped only once, and waitpid() with -1 would take the exit of some other
    // child of the test.
    if (exitStatus_ || pid_ <= 0) {
        return;
    }
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) {
        return;
    }
    // An exit with 3 gives 3; an end by SIGTERM, 15, gives 143.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : SIGNAL_STATUS_BASE + WTERMSIG(status);
    if (WIFSIGNALED(status)) {
        terminatingSignal_ = WTERMSIG(status);
    }
}

void ChildProcess::pump(const Deadline& deadline) {
    pollfd fds[2];
    nfds_t count = 0;
    // The pidfd is left out once the exit is known: it would stay readable and make each poll()
    // return at once.
    for (int fd : {stdoutFd_, exitStatus_ ? -1 : pidFd_}) {
        if (fd >= 0) {
            fds[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (count == 0) {
        return;
    }
    int ready;
    do {
        ready = poll(fds, count, static_cast<int>(deadline.remaining().count()));
    } while (ready < 0 && errno == EINTR);
    // Tried whatever poll() reported, since a read on the non-blocking pipe costs nothing when it
    // is empty.
    if (stdoutFd_ >= 0) {
        drain(stdoutFd_, stdout_);
    }
    reap();
}

std::optional<std::string> ChildProcess::readStdoutLine(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    for (;;) {
        // Buffered lines are handed out before the end of output is considered. From "a\nb" this
        // returns "a"; the unfinished "b" stays in stdout_, where stdoutText() still shows it.
        std::size_t end = stdout_.find('\n');
        if (end != std::string::npos) {
            std::string line = stdout_.substr(0, end);
            stdout_.erase(0, end + 1);
            return line;
        }
        if (stdoutFd_ < 0 || deadline.passed()) {
            return std::nullopt;
        }
        pump(deadline);
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (!exitStatus_ && !deadline.passed()) {
        pump(deadline);
    }
    // The pipe may outlive the child when a process it started holds the write end; drain() then
    // stops at EAGAIN and does not wait for that process.
    if (exitStatus_ && stdoutFd_ >= 0) {
        // What the child wrote before it ended is in the pipe now.
        drain(stdoutFd_, stdout_);
    }
    return exitStatus_;
}

const std::string& ChildProcess::stdoutText() {
    // A deadline of now makes this a single round without waiting. The returned reference is to
    // the live buffer, which later calls extend or shorten.
    pump(Deadline::now());
    return stdout_;
}

std::string ChildProcess::stderrText() const {
    std::string text;
    char chunk[READ_CHUNK_BYTES];
    for (off_t at = 0; stderrFd_ >= 0;) {
        // The child writes through the same file offset, so pread() with its own position is
        // needed: moving the shared offset would misplace the child's next output.
        ssize_t got = pread(stderrFd_, chunk, sizeof chunk, at);
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

bool ChildProcess::running() {
    reap();
    return !exitStatus_;
}

int ChildProcess::terminate(std::chrono::milliseconds timeout) {
    if (running()) {
        ::kill(pid_, SIGTERM);
    }
    // For a process that has already ended this returns the known status at once, 127 if it never
    // started.
    if (std::optional<int> status = waitForExit(timeout)) {
        return *status;
    }
    return kill();
}

int ChildProcess::kill() {
    // Until it is reaped, an ended child keeps its pid, so the signal cannot reach a later process
    // that was given the same number.
    if (running()) {
        ::kill(pid_, SIGKILL);
    }
    return waitForExit(KILL_REAP_LIMIT).value_or(-1);
}

}  // namespace qrk::test
