// SPDX-License-Identifier: Apache-2.0
#include "RecordingFile.h"

#include <cstdio>

#include "DiagnosticArrayMessage.h"
#include "LaserScanSchema.h"
#include "OfferedQos.h"
#include "RawReplyMessage.h"

namespace qrk::record {

// Carries one MCAP file from its first byte to its last. The writer is opened first; begin then
// puts down the sensor's metadata and replies, and after them the schemas and channels that
// messages refer to. channels_ doubles as the mark that this preamble is complete, so write can
// start a file by itself on its first message. write also counts the scans, and close puts that
// count into the session metadata before the writer finishes the file. A failed step is returned
// at once and the steps after it are not tried.
McapResult<std::unique_ptr<RecordingFile>> RecordingFile::create(const std::string& path,
                                                                 bool replaceExisting,
                                                                 mcap::ChunkCompression compression,
                                                                 bool echoes) {
    McapWriterOptions options;
    options.profile = recording::PROFILE;
    options.library = recorderLibraryName();
    options.replaceExisting = replaceExisting;
    options.compression = compression;
    auto writer = McapWriter::create(path, options);
    if (!writer.ok()) {
        return writer.why();
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(*writer), path, echoes));
}

McapResult<Done> RecordingFile::begin(const SessionSensor& sensor) {
    McapWriter& writer = *writer_;
    auto written = writer.writeMetadata(recording::SENSOR_METADATA, sensorMetadata(sensor));
    // Both times of an attachment are the moment the reply was read from the sensor, not the
    // moment this file is written, so later files of a session carry the same times as the first.
    auto attached = [](const char* name, WallTimeNs readAt, const std::string& bytes) {
        const auto ns = static_cast<std::uint64_t>(readAt.time_since_epoch().count());
        return mcap::Attachment{ns, ns, name, recording::REPLY_MEDIA_TYPE, bytes};
    };
    const mcap::Attachment replies[] = {
        attached(recording::VERSION_ATTACHMENT, sensor.identityReadAt,
                 sensor.identity.versionReply),
        attached(recording::PARAMETER_ATTACHMENT, sensor.identityReadAt,
                 sensor.identity.parameterReply),
        attached(recording::STATE_ATTACHMENT, sensor.stateReadAt, sensor.state.reply),
    };
    for (const mcap::Attachment& reply : replies) {
        // After a failure the loop runs on without writing, so `written` still holds the first
        // failure when it is checked below.
        if (written.ok()) {
            written = writer.writeAttachment(reply);
        }
    }
    if (!written.ok()) {
        return written;
    }
    struct ChannelOf {
        const char* topic;
        const char* schemaName;
        const std::string& schemaText;
        mcap::StringMap metadata;
    };
    // The order of these rows is fixed: ids are stored by row and handed to ChannelIds by
    // position, as raw scan, LaserScan, health, echoes. The echoes have to stay last, because they
    // are left out by shortening the count.
    const ChannelOf all[] = {
        {recording::RAW_SCAN_TOPIC, RAW_REPLY_SCHEMA_NAME, rawReplySchemaText(),
         rawScanChannelMetadata(sensor)},
        {recording::LASER_SCAN_TOPIC, LASER_SCAN_SCHEMA_NAME, laserScanSchemaText(), {}},
        {recording::DIAGNOSTICS_TOPIC,
         DIAGNOSTIC_ARRAY_SCHEMA_NAME,
         diagnosticArraySchemaText(),
         {}},
        {recording::MULTI_ECHO_SCAN_TOPIC,
         MULTI_ECHO_LASER_SCAN_SCHEMA_NAME,
         multiEchoLaserScanSchemaText(),
         {}},
    };
    // The echoes' channel, the last, only in a recording of them.
    const std::size_t count = std::size(all) - (echoes_ ? 0 : 1);
    // Zeroed so that the echoes' id is 0 when their row is skipped.
    std::uint16_t ids[std::size(all)] = {};
    const std::string qos = offeredQosProfiles(recording::CHANNEL_QOS);
    for (std::size_t i = 0; i < count; ++i) {
        const ChannelOf& channel = all[i];
        auto schema =
            writer.addSchema(channel.schemaName, ROS2MSG_SCHEMA_ENCODING, channel.schemaText);
        if (!schema.ok()) {
            return schema.why();
        }
        mcap::StringMap metadata = channel.metadata;
        metadata[OFFERED_QOS_KEY] = qos;
        auto id = writer.addChannel(channel.topic, CDR_MESSAGE_ENCODING, *schema, metadata);
        if (!id.ok()) {
            return id.why();
        }
        ids[i] = *id;
    }
    // Set only after the last channel is in, so a begin that failed halfway leaves begun() false.
    channels_ = ChannelIds{ids[0], ids[1], ids[2], ids[3]};
    return Done{};
}

McapResult<Done> RecordingFile::write(const SessionSensor& sensor, const SessionMessage& message) {
    if (!begun()) {
        auto begun = begin(sensor);
        if (!begun.ok()) {
            return begun;
        }
    }
    std::uint16_t channel = channels_->health;
    if (message.topic == Topic::RawScan) {
        channel = channels_->rawScan;
    } else if (message.topic == Topic::LaserScan) {
        channel = channels_->laserScan;
    } else if (message.topic == Topic::Echoes) {
        channel = channels_->echoes;
    }
    auto written =
        writer_->writeMessage(channel, message.logTime, message.publishTime, message.data);
    // One scan may bring a raw reply, a LaserScan and an echoes message; counting the raw reply
    // alone makes that 1 scan, not 3. A message that failed to write is not counted.
    if (written.ok() && message.topic == Topic::RawScan) {
        ++scans_;
        if (!firstScanArrival_) {
            firstScanArrival_ = message.arrival;
        }
    }
    return written;
}

McapResult<Done> RecordingFile::close(const LinkHealth& health, FileEnd end) {
    end.fileScans = scans_;
    // The metadata has to go in before the writer closes, since nothing can follow the summary.
    auto written =
        writer_->writeMetadata(recording::SESSION_METADATA, sessionMetadata(health, end));
    if (!written.ok()) {
        return written;
    }
    return writer_->close();
}

void RecordingFile::discard() {
    (void)writer_->close();
    // Removed by path only after the writer has closed, so that closing cannot write to a file
    // already gone.
    std::remove(path_.c_str());
}

}  // namespace qrk::record
