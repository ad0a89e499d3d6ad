// SPDX-License-Identifier: Apache-2.0
#include "PortAccess.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>

#include "AsNobody.h"
#include "CaseName.h"
#include "Result.h"
#include "ScratchFolder.h"
#include "SerialPort.h"

namespace {

using qrk::test::operator<<;

using qrk::PortAccessFacts;

// Checks the explanation a user gets when a serial port refuses to open. Most cases build
// PortAccessFacts by hand and compare the text accessAdvice makes of them, so they need no device,
// group or second user. The last test goes the whole way: SerialPort::open is refused on a real
// file, and its detail must carry the same kind of advice.
constexpr mode_t CHAR_DEVICE = S_IFCHR;

// One set of facts about a port and its user, with the exact text expected; the name becomes part
// of the test's name.
struct AdviceCase {
    const char* name;
    PortAccessFacts facts;
    const char* advice;
};

// A character device as someone unrelated to it sees it; the helpers below add what the user is to
// the port.
PortAccessFacts port(mode_t permissions, const char* owner, const char* group) {
    PortAccessFacts facts;
    facts.mode = CHAR_DEVICE | permissions;
    facts.owner = owner;
    facts.group = group;
    // Kept as a flag of its own because the advice must not tell anyone to join root's group.
    facts.groupIsRoot = std::string(group) == "root";
    return facts;
}

// Sets both flags: the user is listed in the group and this login has it. The helpers take and
// return a copy, so they can be wrapped around port() inside the table.
PortAccessFacts inGroup(PortAccessFacts facts) {
    facts.inGroup = true;
    facts.listedInGroup = true;
    return facts;
}

// Listed in the group while inGroup stays unset: the state after usermod, until the next login.
PortAccessFacts listedOnly(PortAccessFacts facts) {
    facts.listedInGroup = true;
    return facts;
}

PortAccessFacts asOwner(PortAccessFacts facts) {
    facts.isOwner = true;
    return facts;
}

PortAccessFacts asRoot(PortAccessFacts facts) {
    facts.isRoot = true;
    return facts;
}

// The mode decides first whether a remedy can work. With 0660 the group may read and write, so
// joining it helps; with 0640 it may only read, so even a member is sent to the udev rule. An
// owner can change the mode and is told to. Where the mode already lets the user in, as 0666 does,
// or the user is root, the refusal must come from elsewhere.
const AdviceCase ADVICE_CASES[] = {
    // The usual case: nothing to add to the text users already know.
    {"JoinDialout", port(0660, "root", "dialout"), ""},
    {"AnotherGroupThatMay", port(0660, "root", "uucp"),
     "the port is crw-rw---- root:uucp, and you are not in group uucp: join it (sudo usermod -aG "
     "uucp $USER, then log in again) or install the udev rule (see README)"},
    {"JoinedButNotInThisLogin", listedOnly(port(0660, "root", "dialout")),
     "the port is crw-rw---- root:dialout; your user is in group dialout, but this login began "
     "before that: log out and in again"},
    {"InTheGroupThatMayNotWrite", inGroup(port(0640, "root", "dialout")),
     "the port is crw-r----- root:dialout, and its mode does not let group dialout, yours, read "
     "and write it: install the udev rule (see README) or ask the owner"},
    {"OwnerAndGroupOnly", port(0600, "root", "root"),
     "the port is crw------- root:root, and you are neither root nor in group root: install the "
     "udev rule (see README) or ask the owner"},
    // Joining root's group is no advice to give.
    {"GroupRoot", port(0660, "root", "root"),
     "the port is crw-rw---- root:root, and you are neither root nor in group root: install the "
     "udev rule (see README) or ask the owner"},
    {"PseudoTerminalOfAnotherUser", port(0620, "ann", "tty"),
     "the port is crw--w---- ann:tty, and you are neither ann nor in group tty: install the udev "
     "rule (see README) or ask the owner"},
    {"OwnerShutOut", asOwner(port(0000, "ann", "ann")),
     "the port is c--------- ann:ann, and its mode does not let you, its owner, read and write "
     "it: chmod u+rw it"},
    {"ModeLetsIn", port(0666, "root", "root"),
     "the port is crw-rw-rw- root:root, which lets you in, so a security policy refuses (the "
     "system's log may say which)"},
    {"RootIsRefused", asRoot(port(0600, "root", "root")),
     "the port is crw------- root:root, which lets you in, so a security policy refuses (the "
     "system's log may say which)"},
};

class PortAccessAdvice : public testing::TestWithParam<AdviceCase> {};

TEST_P(PortAccessAdvice, NamesTheCauseAndTheFixThatHelps) {
    const AdviceCase& c = GetParam();
    // Compares the whole sentence, so the mode text, owner and group in it are checked as well.
    EXPECT_EQ(qrk::accessAdvice(c.facts), c.advice);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortAccessAdvice, testing::ValuesIn(ADVICE_CASES),
                         qrk::test::CaseName());

TEST(PortAccess, ModeTextIsAsLsShowsIt) {
    // The first letter comes from the file type bits, the other nine from the permission bits,
    // three for each octal digit: 0660 is rw-, rw-, ---.
    EXPECT_EQ(qrk::modeText(S_IFCHR | 0660), "crw-rw----");
    EXPECT_EQ(qrk::modeText(S_IFREG | 0754), "-rwxr-xr--");
    EXPECT_EQ(qrk::modeText(S_IFDIR | 0700), "drwx------");
}

TEST(PortAccess, NothingToSayAboutAPortThatIsNotThere) {
    // A missing path gives no facts and an empty detail, not an error.
    EXPECT_FALSE(qrk::portAccessFacts("/nonexistent/port").has_value());
    EXPECT_EQ(qrk::refusalDetail("/nonexistent/port"), "");
}

// The name of `uid` as the user database has it.
std::string userName(uid_t uid) {
    // Null when the user database has no such entry, as in some containers; the number then stands
    // in for the name.
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// A real refused open: a scratch file that only its owner may use, opened
// as someone else (nobody, when the test runs as root) or, for an ordinary
// user, the owner shut out by the mode.
TEST(PortAccess, ARefusedOpenSaysWhoOwnsThePortAndWhy) {
    qrk::test::ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);  // nobody may look inside
    const std::string path = folder.path() + "/port";
    // The temporary stream is closed at the end of this statement. The file must be written before
    // the chmod below, since mode 0000 would keep an ordinary user from opening it.
    std::ofstream(path).put('x');
    const bool asRootUser = getuid() == 0;
    // Root passes any mode, so a root run needs another user to be refused; an ordinary user owns
    // the file and has to be shut out by mode 0000.
    ASSERT_EQ(chmod(path.c_str(), asRootUser ? 0600 : 0000), 0);
    const std::string text = qrk::test::resultAsNobody([&] {
        // The outcome has to leave as one string, so the failure's number and the detail are
        // joined, the number first.
        qrk::Result<std::unique_ptr<qrk::SerialPort>> port = qrk::SerialPort::open(path, 115200);
        return port.ok() ? std::string("opened")
                         : std::to_string(static_cast<int>(port.failure())) + " " + port.detail();
    });
    const std::string owner = userName(getuid());
    const std::string denied = std::to_string(static_cast<int>(qrk::Failure::PermissionDenied));
    if (asRootUser) {
        EXPECT_EQ(text, denied +
                            " the port is -rw------- root:root, and you are neither root nor "
                            "in group root: install the udev rule (see README) or ask the "
                            "owner");
    } else {
        // The file's group depends on who runs the test, so it is read from the file, not assumed.
        const qrk::PortAccessFacts facts = *qrk::portAccessFacts(path);
        EXPECT_EQ(text, denied + " the port is ---------- " + owner + ":" + facts.group +
                            ", and its mode does not let you, its owner, read and write it: "
                            "chmod u+rw it");
    }
}

}  // namespace
