/*
 * Runs a program as a child process, captures its stdout and stderr through pipes and watches for
 * its end through a pidfd. The constructor forks and execs; from then on pump() does the waiting:
 * it polls the descriptors, drains the pipes into stdout_ and stderr_ and reaps without blocking.
 * readStdoutLine() and waitForExit() repeat it until they have their result or the deadline
 * passes. A set exitStatus_ means that the child was reaped or never started, and no signal is
 * sent after that.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace e2e {

namespace {

constexpr int EXIT_SPAWN_FAILED = 127;
// As shells report it: a child ended by SIGKILL (9) gets 137.
constexpr int SIGNAL_STATUS_BASE = 128;
constexpr std::size_t READ_CHUNK_BYTES = 4096;

// Inherited entries that are unset or set anew are left out before setEnv is appended, so an old
// value cannot stand beside a new one. A name in both lists ends up set.
std::vector<std::string> buildEnvironment(const SpawnOptions& options) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        std::string name = entry.substr(0, entry.find('='));
        auto sameName = [&](const std::string& other) {
            // Compares whole names, so "PATHEXT=x" does not displace PATH; an entry without '='
            // displaces nothing.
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

// The pointers borrow from `texts`, which must outlive them unchanged. exec needs the null at the
// end.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Reads what is there; closes and forgets the descriptor at end of output.
void drain(int& fd, std::string& into) {
    char buffer[READ_CHUNK_BYTES];
    // Ends only when the pipe is empty or closed, so the descriptor must be non-blocking or read()
    // would hang here.
    for (;;) {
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

ChildProcess::ChildProcess(const SpawnOptions& options) {
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = buildEnvironment(options);
    std::vector<char*> argPointers = pointersTo(args);
    std::vector<char*> envPointers = pointersTo(env);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of other programs started from here; a write end
    // held there would delay the end of output. The dup2() copies do not inherit the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        exitStatus_ = EXIT_SPAWN_FAILED;
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            // _exit() skips the exit handlers and stdio buffers copied from the parent.
            _exit(EXIT_SPAWN_FAILED);
        }
        execvpe(argPointers[0], argPointers.data(), envPointers.data());
        _exit(EXIT_SPAWN_FAILED);
    }
    // While the parent held a write end, read() could never report the end of output.
    close(outPipe[1]);
    close(errPipe[1]);
    stdoutFd_ = outPipe[0];
    stderrFd_ = errPipe[0];
    fcntl(stdoutFd_, F_SETFL, O_NONBLOCK);
    fcntl(stderrFd_, F_SETFL, O_NONBLOCK);
    if (pid_ < 0) {
        exitStatus_ = EXIT_SPAWN_FAILED;
        return;
    }
    // Becomes readable when the child ends, which wakes poll() even if a grandchild keeps the
    // pipes open.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
    // Once reaped, the process number may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !exitStatus_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    for (int fd : {pidFd_, stdoutFd_, stderrFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ChildProcess::reap(bool block) {
    if (exitStatus_ || pid_ <= 0) {
        return;
    }
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // 0 means that the child is still running; exitStatus_ stays empty.
    if (done != pid_) {
        return;
    }
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : SIGNAL_STATUS_BASE + WTERMSIG(status);
}

void ChildProcess::pump(const qrk::Deadline& deadline) {
    pollfd fds[3];
    nfds_t count = 0;
    // After the exit the pidfd would stay readable and make each poll() return at once.
    for (int fd : {stdoutFd_, stderrFd_, exitStatus_ ? -1 : pidFd_}) {
        if (fd >= 0) {
            fds[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (count == 0) {
        return;
    }
    int ready;
    do {
        // Computed again after an interruption, so signals do not lengthen the wait.
        ready = poll(fds, count, static_cast<int>(deadline.remaining().count()));
    } while (ready < 0 && errno == EINTR);
    if (stdoutFd_ >= 0) {
        drain(stdoutFd_, stdout_);
    }
    if (stderrFd_ >= 0) {
        drain(stderrFd_, stderr_);
    }
    reap(false);
}

std::optional<std::string> ChildProcess::readStdoutLine(std::chrono::milliseconds timeout) {
    const qrk::Deadline deadline = qrk::Deadline::after(timeout);
    for (;;) {
        std::size_t end = stdout_.find('\n');
        if (end != std::string::npos) {
            std::string line = stdout_.substr(0, end);
            // A line handed out is gone from stdoutText() too.
            stdout_.erase(0, end + 1);
            return line;
        }
        // An unfinished last line is not returned but stays in stdout_.
        if (stdoutFd_ < 0 || deadline.passed()) {
            return std::nullopt;
        }
        pump(deadline);
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const qrk::Deadline deadline = qrk::Deadline::after(timeout);
    while (!exitStatus_ && !deadline.passed()) {
        pump(deadline);
    }
    if (exitStatus_) {
        // What the child wrote before it ended is in the pipes now.
        for (int* fd : {&stdoutFd_, &stderrFd_}) {
            if (*fd >= 0) {
                drain(*fd, fd == &stdoutFd_ ? stdout_ : stderr_);
            }
        }
    }
    return exitStatus_;
}

// Takes in what has come so far; the reference is to the live buffer, which later calls change.
const std::string& ChildProcess::stdoutText() {
    pump(qrk::Deadline::now());
    return stdout_;
}

const std::string& ChildProcess::stderrText() {
    pump(qrk::Deadline::now());
    return stderr_;
}

bool ChildProcess::running() {
    reap(false);
    return !exitStatus_;
}

int ChildProcess::terminate(std::chrono::milliseconds timeout) {
    if (running()) {
        kill(pid_, SIGTERM);
    }
    if (std::optional<int> status = waitForExit(timeout)) {
        return *status;
    }
    kill(pid_, SIGKILL);
    reap(true);
    // Set by the blocking reap, since SIGKILL cannot be caught or ignored.
    return *exitStatus_;
}

}  // namespace e2e
