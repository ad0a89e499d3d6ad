// SPDX-License-Identifier: Apache-2.0
#pragma once

// The serial number as `urg-info --id` prints it. A udev rule makes it part
// of a device's name (/dev/laser-scanner/by-serial/SERIAL), and it comes from
// the sensor: whatever the sensor sends, the line printed is one safe file
// name that stays inside that folder.

#include <cstddef>
#include <string>

namespace qrk::info {

// The longest name a folder entry may have (NAME_MAX), so the longest serial
// number the udev rule can name a device by.
constexpr std::size_t LONGEST_SERIAL_NAME = 255;

// `serial` with the spaces around it left out, and every byte other than an
// ASCII letter, a digit, '-', '_' and '.' as '_', and a leading '.' too (no
// ".", ".." or hidden name). Serial numbers as sensors send them
// ("H0614967") stay as they are. Empty when nothing but spaces was sent.
std::string serialAsName(const std::string& serial);

}  // namespace qrk::info
