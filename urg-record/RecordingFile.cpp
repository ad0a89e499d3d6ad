// SPDX-License-Identifier: Apache-2.0
#include "RecordingFile.h"

#include <cstdio>

#include "HealthMessage.h"
#include "LaserScanSchema.h"

namespace qrk::record {

McapResult<std::unique_ptr<RecordingFile>> RecordingFile::create(
    const std::string& path, bool replaceExisting, mcap::ChunkCompression compression) {
    McapWriterOptions options;
    options.profile = recording::PROFILE;
    options.library = recorderLibraryName();
    options.replaceExisting = replaceExisting;
    options.compression = compression;
    auto writer = McapWriter::create(path, options);
    if (!writer.ok()) {
        return writer.why();
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(*writer), path));
}

McapResult<Done> RecordingFile::begin(const SessionSensor& sensor) {
    McapWriter& writer = *writer_;
    auto written = writer.writeMetadata(recording::SENSOR_METADATA, sensorMetadata(sensor));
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
        if (written.ok()) {
            written = writer.writeAttachment(reply);
        }
    }
    if (!written.ok()) {
        return written;
    }
    auto laserScanSchema =
        writer.addSchema(LASER_SCAN_SCHEMA_NAME, LASER_SCAN_SCHEMA_ENCODING, laserScanSchemaText());
    if (!laserScanSchema.ok()) {
        return laserScanSchema.why();
    }
    auto healthSchema = writer.addSchema(recording::HEALTH_SCHEMA_NAME,
                                         recording::HEALTH_SCHEMA_ENCODING, healthSchemaText());
    if (!healthSchema.ok()) {
        return healthSchema.why();
    }
    auto rawScan = writer.addChannel(recording::RAW_SCAN_TOPIC, recording::RAW_SCAN_ENCODING, 0,
                                     rawScanChannelMetadata(sensor));
    if (!rawScan.ok()) {
        return rawScan.why();
    }
    auto laserScan = writer.addChannel(recording::LASER_SCAN_TOPIC, LASER_SCAN_MESSAGE_ENCODING,
                                       *laserScanSchema);
    if (!laserScan.ok()) {
        return laserScan.why();
    }
    auto health = writer.addChannel(recording::HEALTH_TOPIC, recording::HEALTH_MESSAGE_ENCODING,
                                    *healthSchema);
    if (!health.ok()) {
        return health.why();
    }
    channels_ = ChannelIds{*rawScan, *laserScan, *health};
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
    }
    auto written =
        writer_->writeMessage(channel, message.logTime, message.publishTime, message.data);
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
    auto written =
        writer_->writeMetadata(recording::SESSION_METADATA, sessionMetadata(health, end));
    if (!written.ok()) {
        return written;
    }
    return writer_->close();
}

void RecordingFile::discard() {
    (void)writer_->close();
    std::remove(path_.c_str());
}

}  // namespace qrk::record
