#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Deadline.h"

extern char** environ;

namespace qrk::test {

namespace {

constexpr int SIGNAL_STATUS_BASE = 128;
constexpr std::size_t READ_CHUNK_BYTES = 4096;

std::string startError;

// glibc 2.36 declares pidfd_open without C linkage in C++, so call the kernel directly.
int openPidFd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

struct Spawned {
    pid_t pid = -1;
    int pidFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Starts `argv` with stdin from /dev/null, stdout into a pipe and stderr into
// an in-memory file.
std::optional<Spawned> spawn(const std::vector<std::string>& argv, std::string& error) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    int stderrFd = memfd_create("child-stderr", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    std::vector<char*> words;
    for (const std::string& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    Spawned child;
    int result = posix_spawn(&child.pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (result != 0) {
        error = argv[0] + ": " + std::strerror(result);
        close(pipeFds[0]);
        close(stderrFd);
        return std::nullopt;
    }
    child.pidFd = openPidFd(child.pid);
    child.stdoutFd = pipeFds[0];
    child.stderrFd = stderrFd;
    fcntl(child.stdoutFd, F_SETFL, O_NONBLOCK);
    return child;
}

std::string readWholeFile(int fd) {
    std::string text;
    char chunk[READ_CHUNK_BYTES];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd, chunk, sizeof chunk, at);
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
}

// Reads what the pipe holds now; false at its end.
bool drainPipe(int fd, std::string& into) {
    char chunk[READ_CHUNK_BYTES];
    while (true) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0;
        }
    }
}

// Reaps `pid` if it has ended; waits on `pidFd` up to `timeout` for that.
std::optional<int> reap(pid_t pid, int pidFd, std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    pollfd watch{pidFd, POLLIN, 0};
    while (poll(&watch, 1, static_cast<int>(deadline.remaining().count())) < 0 && errno == EINTR) {
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        return std::nullopt;
    }
    return WIFSIGNALED(status) ? SIGNAL_STATUS_BASE + WTERMSIG(status) : WEXITSTATUS(status);
}

int killAndReap(pid_t pid, int pidFd) {
    kill(pid, SIGKILL);
    constexpr std::chrono::milliseconds KILL_REAP_LIMIT{5000};
    return reap(pid, pidFd, KILL_REAP_LIMIT).value_or(-1);
}

}  // namespace

const char* simulatorPath() {
    return URG_SIM_PATH;
}

const std::string& lastStartError() {
    return startError;
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProcessResult result;
    std::optional<Spawned> child = spawn(argv, result.stderrText);
    if (!child) {
        return result;
    }
    const Deadline deadline = Deadline::after(timeout);
    bool stdoutOpen = true;
    std::optional<int> status;
    while (!status && !deadline.passed()) {
        pollfd fds[2] = {{child->pidFd, POLLIN, 0}, {stdoutOpen ? child->stdoutFd : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(deadline.remaining().count())) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents) {
            stdoutOpen = drainPipe(child->stdoutFd, result.stdoutText);
        }
        if (fds[0].revents) {
            status = reap(child->pid, child->pidFd, std::chrono::milliseconds(0));
        }
    }
    if (!status) {
        result.timedOut = true;
        status = killAndReap(child->pid, child->pidFd);
    }
    drainPipe(child->stdoutFd, result.stdoutText);
    result.exitStatus = *status;
    result.stderrText = readWholeFile(child->stderrFd);
    close(child->stdoutFd);
    close(child->stderrFd);
    close(child->pidFd);
    return result;
}

std::unique_ptr<SimProcess> SimProcess::start(const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{simulatorPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::optional<Spawned> child = spawn(argv, startError);
    if (!child) {
        return nullptr;
    }
    std::unique_ptr<SimProcess> sim(
        new SimProcess(child->pid, child->pidFd, child->stdoutFd, child->stderrFd));
    std::optional<std::string> path = sim->readStdoutLine(timeout);
    if (!path || path->empty()) {
        sim->stop();
        startError = "urg-sim printed no device path; its stderr: " + sim->stderrText();
        return nullptr;
    }
    sim->devicePath_ = *path;
    return sim;
}

SimProcess::SimProcess(pid_t pid, int pidFd, int stdoutFd, int stderrFd)
    : pid_(pid), pidFd_(pidFd), stdoutFd_(stdoutFd), stderrFd_(stderrFd) {}

SimProcess::~SimProcess() {
    stop();
    closeIfOpen(stdoutFd_);
    closeIfOpen(stderrFd_);
    closeIfOpen(pidFd_);
}

int SimProcess::stop(std::chrono::milliseconds timeout) {
    if (exitStatus_) {
        return *exitStatus_;
    }
    kill(pid_, SIGTERM);
    if (!waitForExit(timeout)) {
        exitStatus_ = killAndReap(pid_, pidFd_);
    }
    return *exitStatus_;
}

std::optional<int> SimProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (!exitStatus_) {
        exitStatus_ = reap(pid_, pidFd_, timeout);
    }
    return exitStatus_;
}

std::optional<std::string> SimProcess::readStdoutLine(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    bool open = true;
    while (true) {
        std::size_t end = stdoutBuffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = stdoutBuffer_.substr(0, end);
            stdoutBuffer_.erase(0, end + 1);
            return line;
        }
        if (!open || deadline.passed()) {
            return std::nullopt;
        }
        pollfd watch{stdoutFd_, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(deadline.remaining().count())) > 0) {
            open = drainPipe(stdoutFd_, stdoutBuffer_);
        }
    }
}

std::string SimProcess::stderrText() const {
    return readWholeFile(stderrFd_);
}

}  // namespace qrk::test
