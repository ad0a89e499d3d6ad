// SPDX-License-Identifier: Apache-2.0
#pragma once

// A sensor's reply exactly as received, as a ROS 2 message:
// std_msgs/msg/UInt8MultiArray in CDR, the bytes in `data`, the layout
// empty (no dimensions: one flat array; data_offset 0). A uint8[] carries
// any byte as it is, where a string would end at a NUL byte and readers
// would decode it as UTF-8. Pure: no I/O.

#include <cstdint>
#include <string>
#include <vector>

#include "CdrReader.h"

namespace qrk {

inline constexpr char RAW_REPLY_SCHEMA_NAME[] = "std_msgs/msg/UInt8MultiArray";

// The schema's data: UInt8MultiArray's .msg text, then std_msgs/MultiArrayLayout
// and std_msgs/MultiArrayDimension (Ros2MessageText.h).
const std::string& rawReplySchemaText();

// Replaces `out` with the message holding `reply`.
void encodeRawReply(const std::string& reply, std::vector<std::uint8_t>& out);

// The bytes the message holds, whatever its layout says. Fails with
// Malformed when it is no UInt8MultiArray in little-endian CDR.
CdrResult<std::string> decodeRawReply(const std::uint8_t* data, std::size_t size);

}  // namespace qrk
