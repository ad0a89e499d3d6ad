// SPDX-License-Identifier: Apache-2.0
// Writes the replay target's seeds into the folder given: short recordings
// in the layout (RecordingLayout.h) of the simulator's C270 and A240, their
// chunks stored uncompressed, with lz4 and with zstd, small enough that each
// file holds several; and one of each class in layout 1 (the raw replies as
// they are), which a replay still plays.
//
//   fuzz_replay_seeds FOLDER

#include <cstdio>
#include <string>
#include <vector>

#include "McapWriter.h"
#include "RawReplyMessage.h"
#include "RecordingLayout.h"
#include "RoomScene.h"
#include "Ros2MessageText.h"
#include "ScanCommand.h"
#include "ScipResponder.h"
#include "SensorModel.h"

namespace {

using namespace qrk;

// main() calls writeSeed() once per file, and each call builds its own model, scene, responder and
// writer, so nothing carries over between files. Within a call the stream command and the
// identifying replies go in first, then the channel, then SCANS scan replies spaced one scan
// period apart. Success is carried in one flag that stops further writes to a file after its first
// failure. The other files are still attempted, and the exit code is 1 if one of them failed.
constexpr int SCANS = 6;
constexpr std::size_t SEED_CHUNK_BYTES = 4096;
constexpr std::uint64_t FIRST_ARRIVAL_NS = 1'709'294'400'250'000'000;

bool writeSeed(const std::string& path, const std::string& modelClass,
               mcap::ChunkCompression compression, bool firstLayout) {
    const sim::SensorModel model = *sim::sensorModelNamed(modelClass);
    sim::RoomScene room(model);
    sim::ScipResponder responder(model, room, sim::UnitSetup{});
    McapWriterOptions options;
    options.replaceExisting = true;
    options.chunkBytesLimit = SEED_CHUNK_BYTES;
    options.compression = compression;
    auto writer = McapWriter::create(path, options);
    if (!writer.ok()) {
        std::fprintf(stderr, "fuzz_replay_seeds: %s\n", writer.detail().c_str());
        return false;
    }
    McapWriter& w = **writer;
    scip::ScanRequest request;
    request.startStep = model.firstStep;
    request.endStep = model.lastStep;
    std::string command = scip::streamCommand(request);
    // Drops the command's closing character; the metadata and the responder both take the command
    // without it.
    command.pop_back();
    const auto intervalUs = std::chrono::microseconds(model.scanPeriod()).count();
    bool ok =
        w.writeMetadata(recording::SENSOR_METADATA, {{recording::STREAM_COMMAND_KEY, command}})
            .ok();
    for (const char* name : recording::REPLY_ATTACHMENTS) {
        // Each name serves twice: as the command the simulated sensor answers and as the name of
        // the attachment holding that answer.
        const std::string reply = responder.respond(name, sim::SinceStart{0}).bytes;
        ok = ok && w.writeAttachment({FIRST_ARRIVAL_NS, FIRST_ARRIVAL_NS, name,
                                      recording::REPLY_MEDIA_TYPE, reply})
                       .ok();
    }
    const mcap::StringMap metadata = {{recording::STREAM_COMMAND_KEY, command},
                                      {recording::SCAN_INTERVAL_KEY, std::to_string(intervalUs)}};
    // Starts as a success holding 0 so that either branch can assign its own result; the value is
    // replaced before use.
    McapResult<std::uint16_t> raw = std::uint16_t{0};
    if (firstLayout) {
        // Schema id 0 is MCAP's way of saying a channel has no schema, which suits replies stored
        // as plain bytes.
        raw = w.addChannel(recording::RAW_SCAN_TOPIC, recording::RAW_SCAN_ENCODING, 0, metadata);
    } else {
        auto schema =
            w.addSchema(RAW_REPLY_SCHEMA_NAME, ROS2MSG_SCHEMA_ENCODING, rawReplySchemaText());
        // A failed schema is passed on as the channel's result, so the single raw.ok() check
        // covers both steps.
        raw = schema.ok()
                  ? w.addChannel(recording::RAW_SCAN_TOPIC, CDR_MESSAGE_ENCODING, *schema, metadata)
                  : schema;
    }
    (void)responder.respond(command, sim::SinceStart{0});
    std::vector<std::uint8_t> message;
    // The loop ends at the first failed write, and does not run at all if the metadata, an
    // attachment or the channel failed.
    for (int i = 0; ok && raw.ok() && i < SCANS; ++i) {
        // Arrival times are computed from the index, not summed: with a 100 ms period, scan 5
        // arrives 500 ms after the first.
        const WallTimeNs arrival{std::chrono::nanoseconds(FIRST_ARRIVAL_NS) +
                                 model.scanPeriod() * i};
        const std::string reply = responder.scanReply(i).value_or("");
        if (firstLayout) {
            ok = w.writeMessage(*raw, arrival, arrival, reply).ok();
        } else {
            encodeRawReply(reply, message);
            ok = w.writeMessage(*raw, arrival, arrival, message).ok();
        }
    }
    // close() is reached only when everything before it succeeded, and its own result decides too
    // whether the file counts as written.
    ok = ok && raw.ok() && w.close().ok();
    if (!ok) {
        std::fprintf(stderr, "fuzz_replay_seeds: %s: not written\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, apart from the 1 that means a file could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_replay_seeds FOLDER\n");
        return 2;
    }
    bool ok = true;
    for (const char* modelClass : {"C270", "A240"}) {
        for (mcap::ChunkCompression compression :
             {mcap::ChunkCompression::None, mcap::ChunkCompression::Lz4,
              mcap::ChunkCompression::Zstd}) {
            const std::string path = std::string(argv[1]) + "/" + modelClass + "-" +
                                     mcap::chunkCompressionOption(compression) + ".mcap";
            // The call stands left of && so that it runs even when an earlier file has failed.
            ok = writeSeed(path, modelClass, compression, false) && ok;
        }
        const std::string first = std::string(argv[1]) + "/" + modelClass + "-layout-1.mcap";
        ok = writeSeed(first, modelClass, mcap::ChunkCompression::None, true) && ok;
    }
    return ok ? 0 : 1;
}
