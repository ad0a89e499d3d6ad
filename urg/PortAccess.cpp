// SPDX-License-Identifier: Apache-2.0
#include "PortAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace qrk {

namespace {

// The group serial ports belong to on Debian and most other systems.
constexpr char SERIAL_GROUP[] = "dialout";
// grantsReadWrite() wants every bit of the chosen mask, so read permission alone does not count as
// access.
constexpr mode_t READ_WRITE_OWNER = S_IRUSR | S_IWUSR;
constexpr mode_t READ_WRITE_GROUP = S_IRGRP | S_IWGRP;
constexpr mode_t READ_WRITE_OTHERS = S_IROTH | S_IWOTH;
// A buffer for one entry of the user or group database, where the system
// gives no size.
constexpr std::size_t DEFAULT_ENTRY_BYTES = 16384;

// sysconf gives -1 where it has no fixed limit, which must not become a huge unsigned size.
std::size_t entryBytes(int sizeName) {
    const long size = sysconf(sizeName);
    return size > 0 ? static_cast<std::size_t>(size) : DEFAULT_ENTRY_BYTES;
}

struct UserEntry {
    std::string name;
    gid_t primaryGroup = 0;
};

// A lookup can succeed and still find no entry, which leaves `found` null, so both results are
// tested. The entry's strings point into `buffer`, so the name is copied out before the buffer
// goes.
std::optional<UserEntry> userEntry(uid_t uid) {
    std::vector<char> buffer(entryBytes(_SC_GETPW_R_SIZE_MAX));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return UserEntry{entry.pw_name, entry.pw_gid};
}

struct GroupEntry {
    std::string name;
    std::vector<std::string> members;
};

// Works as userEntry() does. The member list ends with a null pointer and lies in `buffer` too, so
// each name is copied.
std::optional<GroupEntry> groupEntry(gid_t gid) {
    std::vector<char> buffer(entryBytes(_SC_GETGR_R_SIZE_MAX));
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    GroupEntry result{entry.gr_name, {}};
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        result.members.emplace_back(*member);
    }
    return result;
}

// The effective group is asked for separately, since getgroups need not include it. The first
// getgroups call only counts, the second fills the list; if either fails, the answer is false.
bool processHasGroup(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = count > 0 ? getgroups(count, groups.data()) : 0;
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the permission bits the kernel looks at for these facts (the
// owner's, the group's or everyone else's) let the process read and write.
bool grantsReadWrite(const PortAccessFacts& facts) {
    // Just one class of bits applies, the first that fits. With mode 0460 an owner who is also in
    // the group is refused: the owner's mask 0600 finds only 0400, and the group's 0060 is not
    // looked at.
    const mode_t needed = facts.isOwner   ? READ_WRITE_OWNER
                          : facts.inGroup ? READ_WRITE_GROUP
                                          : READ_WRITE_OTHERS;
    return facts.isRoot || (facts.mode & needed) == needed;
}

}  // namespace

std::string modeText(mode_t mode) {
    // File types other than these three show as "-".
    std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    constexpr mode_t BITS[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                               S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    // Runs parallel to BITS, letter for bit; the loop is bounded by BITS, so the closing null is
    // not reached.
    constexpr char LETTERS[] = "rwxrwxrwx";
    for (std::size_t i = 0; i < sizeof BITS / sizeof BITS[0]; ++i) {
        text += (mode & BITS[i]) != 0 ? LETTERS[i] : '-';
    }
    return text;
}

std::optional<PortAccessFacts> portAccessFacts(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    PortAccessFacts facts;
    facts.mode = status.st_mode;
    const std::optional<UserEntry> owner = userEntry(status.st_uid);
    // An id without a database entry, as can happen in a container, is shown as its number.
    facts.owner = owner ? owner->name : std::to_string(status.st_uid);
    const std::optional<GroupEntry> group = groupEntry(status.st_gid);
    facts.group = group ? group->name : std::to_string(status.st_gid);
    facts.groupIsRoot = status.st_gid == 0;
    facts.isRoot = geteuid() == 0;
    facts.isOwner = geteuid() == status.st_uid;
    // What the process holds now, while listedInGroup below is what the database would give a new
    // login. The two differ after a user is added to a group during a session, and accessAdvice()
    // builds on that difference.
    facts.inGroup = processHasGroup(status.st_gid);
    const std::optional<UserEntry> user = userEntry(geteuid());
    // The primary group is compared separately, since a group's member list commonly leaves out
    // users who have it as their primary one.
    facts.listedInGroup = user && (user->primaryGroup == status.st_gid ||
                                   (group && std::find(group->members.begin(), group->members.end(),
                                                       user->name) != group->members.end()));
    return facts;
}

// The order of the cases matters: each relies on those before it having been ruled out, in the
// order in which the permission classes apply.
std::string accessAdvice(const PortAccessFacts& facts) {
    const std::string port =
        "the port is " + modeText(facts.mode) + " " + facts.owner + ":" + facts.group;
    const std::string askOwner = ": install the udev rule (see README) or ask the owner";
    if (grantsReadWrite(facts)) {
        return port +
               ", which lets you in, so a security policy refuses (the system's log may "
               "say which)";
    }
    if (facts.isOwner) {
        return port +
               ", and its mode does not let you, its owner, read and write it: chmod u+rw it";
    }
    if (facts.inGroup) {
        return port + ", and its mode does not let group " + facts.group +
               ", yours, read and write it" + askOwner;
    }
    // From here on the process is neither the owner nor in the group, so group membership could
    // help only if the group's bits allow both reading and writing.
    const bool groupMay = (facts.mode & READ_WRITE_GROUP) == READ_WRITE_GROUP;
    // Tested before the dialout case, so that a user already added to dialout is told to log in
    // again and does not get the empty answer.
    if (groupMay && !facts.groupIsRoot && facts.listedInGroup) {
        return port + "; your user is in group " + facts.group +
               ", but this login began before that: log out and in again";
    }
    if (groupMay && facts.group == SERIAL_GROUP) {
        return {};  // the usual advice
    }
    // Another group than serial ports usually have: the user decides whether to join it.
    if (groupMay && !facts.groupIsRoot) {
        return port + ", and you are not in group " + facts.group + ": join it (sudo usermod -aG " +
               facts.group + " $USER, then log in again) or install the udev rule (see README)";
    }
    // Left for ports that joining a group would not open, such as mode 0600, and for group root,
    // even with mode 0660.
    return port + ", and you are neither " + facts.owner + " nor in group " + facts.group +
           askOwner;
}

std::string refusalDetail(const std::string& path) {
    const std::optional<PortAccessFacts> facts = portAccessFacts(path);
    return facts ? accessAdvice(*facts) : std::string();
}

}  // namespace qrk
