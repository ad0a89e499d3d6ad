// SPDX-License-Identifier: Apache-2.0
#include "RecordingFile.h"

#include <cstdio>

#include "HealthMessage.h"
#include "LaserScanSchema.h"

namespace qrk::record {

McapResult<std::unique_ptr<RecordingFile>> RecordingFile::create(const std::string& path,
                                                                 bool replaceExisting) {
    McapWriterOptions options;
    options.profile = RECORDING_PROFILE;
    options.library = recorderLibraryName();
    options.replaceExisting = replaceExisting;
    auto writer = McapWriter::create(path, options);
    if (!writer.ok()) {
        return writer.why();
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(*writer), path));
}

McapResult<Done> RecordingFile::begin(const SessionSensor& sensor) {
    McapWriter& writer = *writer_;
    auto written = writer.writeMetadata(SENSOR_METADATA_NAME, sensorMetadata(sensor));
    const McapAttachment replies[] = {
        {VERSION_ATTACHMENT, REPLY_MEDIA_TYPE, sensor.identityReadAt, sensor.identityReadAt,
         sensor.identity.versionReply},
        {PARAMETER_ATTACHMENT, REPLY_MEDIA_TYPE, sensor.identityReadAt, sensor.identityReadAt,
         sensor.identity.parameterReply},
        {STATE_ATTACHMENT, REPLY_MEDIA_TYPE, sensor.stateReadAt, sensor.stateReadAt,
         sensor.state.reply},
    };
    for (const McapAttachment& reply : replies) {
        if (written.ok()) {
            written = writer.writeAttachment(reply);
        }
    }
    if (!written.ok()) {
        return written;
    }
    auto laserScanSchema =
        writer.addSchema(LASER_SCAN_SCHEMA_NAME, ROS2MSG_SCHEMA_ENCODING, laserScanSchemaText());
    if (!laserScanSchema.ok()) {
        return laserScanSchema.why();
    }
    auto healthSchema =
        writer.addSchema(HEALTH_SCHEMA_NAME, HEALTH_SCHEMA_ENCODING, healthSchemaText());
    if (!healthSchema.ok()) {
        return healthSchema.why();
    }
    auto rawScan =
        writer.addChannel(RAW_SCAN_TOPIC, RAW_SCAN_ENCODING, 0, rawScanChannelMetadata(sensor));
    if (!rawScan.ok()) {
        return rawScan.why();
    }
    auto laserScan = writer.addChannel(LASER_SCAN_TOPIC, CDR_MESSAGE_ENCODING, *laserScanSchema);
    if (!laserScan.ok()) {
        return laserScan.why();
    }
    auto health = writer.addChannel(HEALTH_TOPIC, HEALTH_MESSAGE_ENCODING, *healthSchema);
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
    auto written = writer_->writeMetadata(SESSION_METADATA_NAME, sessionMetadata(health, end));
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
