// SPDX-License-Identifier: Apache-2.0
#include "RawReplyMessage.h"

#include "CdrWriter.h"
#include "Ros2MessageText.h"

namespace qrk {

namespace {

// Holds the schema text of a raw reply message and converts between the reply's bytes and its CDR
// form. CDR carries no field names, so the encoder and decoder must follow the field order of
// these texts: the dimensions, data_offset, then data.
constexpr char UINT8_MULTI_ARRAY_MSG[] =
    R"(# A sensor's reply exactly as received, one byte an element.

MultiArrayLayout layout  # no dimensions: one flat array
uint8[] data
)";

constexpr char MULTI_ARRAY_LAYOUT_MSG[] = R"(# How a multi-dimensional array lies in its flat data.

MultiArrayDimension[] dim  # the dimensions, outermost first; none: flat
uint32 data_offset         # elements before the first one of the array
)";

constexpr char MULTI_ARRAY_DIMENSION_MSG[] = R"(# One dimension of a multi-dimensional array.

string label   # what the dimension is
uint32 size    # its number of elements
uint32 stride  # elements from one of its entries to the next, inner dimensions included
)";

// The smallest a dimension can be in CDR: an empty label (length and NUL,
// padded to 8) and two numbers.
constexpr std::size_t DIMENSION_BYTES_AT_LEAST = 16;

}  // namespace

const std::string& rawReplySchemaText() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::string TEXT =
        std::string(UINT8_MULTI_ARRAY_MSG) +
        schemaDependency("std_msgs/MultiArrayLayout", MULTI_ARRAY_LAYOUT_MSG) +
        schemaDependency("std_msgs/MultiArrayDimension", MULTI_ARRAY_DIMENSION_MSG);
    return TEXT;
}

void encodeRawReply(const std::string& reply, std::vector<std::uint8_t>& out) {
    CdrWriter cdr(out);
    // The zero count stands for the whole dimension list, so data_offset follows it directly.
    cdr.sequenceLength(0);  // layout.dim
    cdr.uint32(0);          // layout.data_offset
    cdr.octets(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
}

CdrResult<std::string> decodeRawReply(const std::uint8_t* data, std::size_t size) {
    CdrReader cdr(data, size);
    const std::uint32_t dimensions = cdr.uint32("layout.dim");
    // Bounds the loop below before a corrupt count can drive it: a 40-byte message allows 40 / 16
    // = 2 dimensions, and a count of 3 is refused.
    if (dimensions > size / DIMENSION_BYTES_AT_LEAST) {
        return failed(CdrFailure::Malformed, "layout.dim: " + std::to_string(dimensions) +
                                                 " dimensions in a message of " +
                                                 std::to_string(size) + " bytes");
    }
    for (std::uint32_t i = 0; i < dimensions; ++i) {
        // The values are dropped, but they must be read to bring the reader to data_offset and
        // data.
        cdr.string("layout.dim.label");
        cdr.uint32("layout.dim.size");
        cdr.uint32("layout.dim.stride");
    }
    cdr.uint32("layout.data_offset");
    std::string bytes = cdr.octets("data");
    // The single check for the reads above; the bytes are returned only once it succeeds.
    CdrResult<Done> read = cdr.finish();
    if (!read.ok()) {
        return read.why();
    }
    return bytes;
}

}  // namespace qrk
