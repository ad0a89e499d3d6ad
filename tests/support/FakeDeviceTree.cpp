// SPDX-License-Identifier: Apache-2.0
#include "FakeDeviceTree.h"

#include <filesystem>
#include <fstream>

namespace qrk::test {

namespace {

namespace fs = std::filesystem;

bool writeFile(const fs::path& path, const std::string& content) {
    std::error_code error;
    // The error needs no check: without the folder the file does not open, and the stream then
    // reports failure.
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path);
    file << content;
    return static_cast<bool>(file);
}

// A symlink `at` to `target`; one already there (a device's second tty) stays.
bool link(const fs::path& at, const fs::path& target) {
    std::error_code error;
    fs::create_directories(at.parent_path(), error);
    // Ttys with the same parent share its "subsystem" and "driver" links, so the second finds them
    // made. A missing link reads as an empty path; a link to another target makes the creation
    // below fail.
    if (fs::read_symlink(at, error) == target) {
        return true;
    }
    fs::create_directory_symlink(target, at, error);
    return !error;
}

bool folder(const fs::path& path) {
    std::error_code error;
    // create_directories() returns false for a folder that already exists, so success is judged by
    // the error alone.
    fs::create_directories(path, error);
    return !error;
}

}  // namespace

FakeDeviceTree::FakeDeviceTree() : folder_("fake-device-tree") {}

bool FakeDeviceTree::addTty(const FakeTty& tty) {
    const fs::path sys = fs::path(root()) / "sys";
    const fs::path parent = sys / "devices" / (tty.parent != nullptr ? tty.parent : "virtual");
    const fs::path ttyFolder = parent / "tty" / tty.name;
    // `made` gathers the results. Each later step stands before `&& made`, so it is still tried
    // after an earlier one failed.
    bool made = folder(ttyFolder);
    if (tty.parent != nullptr) {
        made = link(ttyFolder / "device", parent) && made;
    }
    // The driver is looked at only when a bus is given, because its folder lies under that bus.
    if (tty.bus != nullptr) {
        const fs::path bus = sys / "bus" / tty.bus;
        made = folder(bus) && link(parent / "subsystem", bus) && made;
        if (tty.driver != nullptr) {
            const fs::path driver = bus / "drivers" / tty.driver;
            made = folder(driver) && link(parent / "driver", driver) && made;
        }
    }
    // Tests whether a value is present, so type 0 is written too, as "0\n".
    if (tty.uartType) {
        made = writeFile(ttyFolder / "type", std::to_string(*tty.uartType) + "\n") && made;
    }
    // Major 166 and minor 0 give the link name "166:0".
    const std::string number = std::to_string(tty.major) + ":" + std::to_string(tty.minor);
    made = link(sys / "dev" / "char" / number, ttyFolder) && made;
    made = link(sys / "class" / "tty" / tty.name, ttyFolder) && made;
    return (!tty.hasNode || addNode(tty.name)) && made;
}

bool FakeDeviceTree::addNode(const std::string& path) {
    // `path` must be relative: joining an absolute one would replace the root folder. Folders
    // within it are made as needed, and a file already there is emptied.
    return writeFile(fs::path(root()) / "dev" / path, "");
}

}  // namespace qrk::test
