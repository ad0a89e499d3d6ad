// SPDX-License-Identifier: Apache-2.0
#include "LineNoise.h"

#include "Mix64.h"
#include "ScipCodec.h"

namespace qrk::sim {

namespace {

constexpr int BYTE_BITS = 8;
// What a line feed that noise would make becomes instead.
constexpr char NOT_LF = static_cast<char>(~scip::LF);

}  // namespace

std::string LineNoise::garble(std::string_view bytes) {
    std::string noise;
    noise.reserve(bytes.size());
    for (char byte : bytes) {
        std::uint64_t x = mix64((garbled_++ << BYTE_BITS) ^ static_cast<unsigned char>(byte));
        char c = static_cast<char>(x);
        noise += c == scip::LF ? NOT_LF : c;
    }
    return noise;
}

}  // namespace qrk::sim
