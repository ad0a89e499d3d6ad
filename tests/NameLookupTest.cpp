// SPDX-License-Identifier: Apache-2.0
// A host name whose lookup never ends: the resolver asks a name server that
// takes every query and never answers, as one behind a broken link does.
// The system's resolver would go on for its own time-outs (10 s with the
// defaults); a connect must give up at its deadline all the same.
//
// The test points the resolver at a silent server of its own on a loopback
// address: in a private mount namespace it puts its own resolv.conf and
// nsswitch.conf over the system's. That needs root (CI runs as root); without
// it, or where the namespace is refused (a container without the right), the
// test is skipped and says why. Nothing it mounts is seen outside this
// process, and it runs in a program of its own so that no other test shares
// the namespace.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>

#include "Deadline.h"
#include "TcpStream.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Loopback addresses that no name server of the machine is likely to use;
// the first free one is taken, so that the tests can run side by side.
constexpr char SILENT_SERVER_NETWORK[] = "127.83.84.";
constexpr int SILENT_SERVER_HOSTS = 16;
constexpr std::uint16_t DNS_PORT = 53;
constexpr char HOST_NAME[] = "sensor.tarvik-test.invalid";
constexpr std::uint16_t SENSOR_PORT = 10940;
constexpr long BAUD_RATE = 115200;
// A deadline of the test's own for the stream's connect.
constexpr auto LOOKUP_DEADLINE = 1500ms;
// UrgCtrl::connect blocks CONNECT_BUDGET at most; the resolver, left to
// itself, would take 10 s. Room for a loaded machine, well below that.
constexpr auto CONNECT_BOUND = 5s;
constexpr auto LATENESS_BOUND = 3s;

// In whole milliseconds, which a failed check shows as a number.
long long msOf(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

class SilentNameServer : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root, to listen on port 53 and to put its own "
                            "resolv.conf in place in a private mount namespace";
        }
        server_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(server_, 0) << systemError("socket");
        if (!listenOnAFreeAddress()) {
            GTEST_SKIP() << reason_;
        }
        if (unshare(CLONE_NEWNS) != 0) {
            GTEST_SKIP() << systemError("no private mount namespace");
        }
        // Private before anything is mounted, so that nothing reaches the
        // system's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << systemError("cannot make the mount namespace private");
        }
        char folder[] = "/tmp/tarvik-name-lookup.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr) << systemError("mkdtemp");
        folder_ = folder;
        // Names are asked of DNS only (no hosts file, no local caches), and
        // DNS is the silent server, with the resolver's default time-outs.
        if (!putInPlace("resolv.conf", "nameserver " + serverAddress_ + "\n") ||
            !putInPlace("nsswitch.conf", "hosts: dns\n")) {
            GTEST_SKIP() << reason_;
        }
    }

    void TearDown() override {
        for (const std::string& target : mounted_) {
            umount2(target.c_str(), MNT_DETACH);
        }
        if (server_ >= 0) {
            close(server_);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    // Binds the server to port 53 of the first free address of the network;
    // false, with the reason kept, when none is.
    bool listenOnAFreeAddress() {
        for (int host = 1; host <= SILENT_SERVER_HOSTS; ++host) {
            serverAddress_ = SILENT_SERVER_NETWORK + std::to_string(host);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(DNS_PORT);
            inet_pton(AF_INET, serverAddress_.c_str(), &address.sin_addr);
            if (bind(server_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                return true;
            }
            if (errno != EADDRINUSE) {
                break;
            }
        }
        reason_ = systemError(("cannot listen on " + serverAddress_ + ":53").c_str());
        return false;
    }

    // Mounts a file holding `content` over /etc/`name`; false, with the
    // reason kept, when that cannot be done.
    bool putInPlace(const std::string& name, const std::string& content) {
        const std::string file = folder_ + "/" + name;
        std::ofstream(file) << content;
        const std::string target = "/etc/" + name;
        if (mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            reason_ = systemError(("cannot mount over " + target).c_str());
            return false;
        }
        mounted_.push_back(target);
        return true;
    }

    // True when a query reached the silent server: the lookup was really
    // waiting for it, not refused for some other reason.
    bool serverWasAsked() {
        char datagram[512];
        return recv(server_, datagram, sizeof datagram, MSG_DONTWAIT) > 0;
    }

    int server_ = -1;
    std::string serverAddress_;
    std::string folder_;
    std::string reason_;
    std::vector<std::string> mounted_;
};

TEST_F(SilentNameServer, StreamConnectGivesUpTheLookupAtItsDeadline) {
    const Clock::time_point start = Clock::now();
    auto stream =
        qrk::TcpStream::connect(HOST_NAME, SENSOR_PORT, qrk::Deadline::after(LOOKUP_DEADLINE));
    const auto took = Clock::now() - start;
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.failure(), qrk::Failure::NameNotResolved) << stream.detail();
    EXPECT_GE(msOf(took), msOf(LOOKUP_DEADLINE)) << "the lookup was not waited for";
    EXPECT_LT(msOf(took), msOf(LOOKUP_DEADLINE + LATENESS_BOUND));
    EXPECT_TRUE(serverWasAsked()) << "the resolver never asked the silent server";
}

TEST_F(SilentNameServer, UrgCtrlConnectEndsWithinItsBound) {
    qrk::UrgCtrl urg;
    const std::string device = std::string(HOST_NAME) + ":" + std::to_string(SENSOR_PORT);
    unsetenv("URG_DEVICE");
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(urg.connect(device.c_str(), BAUD_RATE));
    const auto took = Clock::now() - start;
    EXPECT_LT(msOf(took), msOf(CONNECT_BOUND));
    EXPECT_NE(std::string(urg.what()).find(HOST_NAME), std::string::npos) << urg.what();
    EXPECT_TRUE(serverWasAsked()) << "the resolver never asked the silent server";
}

}  // namespace
