// SPDX-License-Identifier: Apache-2.0
#include "Recording.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>

#include "McapContent.h"
#include "McapRecords.h"

namespace qrk::sim {

namespace {

constexpr char SENSOR_METADATA[] = "sensor";
constexpr char STREAM_COMMAND_KEY[] = "stream_command";
constexpr char SCAN_INTERVAL_KEY[] = "scan_interval_us";

SimFailed badFile(const std::string& path, const std::string& what) {
    return failed(SimFailure::BadFile, path + ": " + what);
}

std::optional<std::chrono::nanoseconds> microsecondsIn(const mcap::StringMap& metadata) {
    auto found = metadata.find(SCAN_INTERVAL_KEY);
    if (found == metadata.end()) {
        return std::nullopt;
    }
    long intervalUs = 0;
    const std::string& text = found->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), intervalUs);
    if (error != std::errc() || end != text.data() + text.size() || intervalUs <= 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(intervalUs);
}

// "VV, PP and II" of the names in `names`.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ");
        text += names[i];
    }
    return text;
}

}  // namespace

// Goes through the file once and fills a Recording.
class Recording::Loader {
  public:
    explicit Loader(Recording& recording) : recording_(recording) {}

    SimResult<Done> run();

  private:
    // Corrupt when the record's fields run past it, or an attachment's CRC is wrong.
    McapResult<Done> take(const McapRecordView& record);
    SimResult<Done> check() const;

    Recording& recording_;
    std::optional<std::uint16_t> rawChannel_;
    std::string channelCommand_;
    std::string sensorCommand_;
    std::optional<std::chrono::nanoseconds> channelInterval_;
    std::map<std::string, std::string> attachments_;
    bool afterDataEnd_ = false;
};

McapResult<Done> Recording::Loader::take(const McapRecordView& record) {
    switch (record.opcode) {
        case mcap::CHANNEL: {
            McapResult<mcap::ChannelRecord> channel = mcap::readChannel(record);
            if (!channel.ok()) {
                return channel.why();
            }
            if (!rawChannel_ && channel->topic == RAW_TOPIC &&
                channel->messageEncoding == RAW_ENCODING) {
                rawChannel_ = channel->id;
                auto command = channel->metadata.find(STREAM_COMMAND_KEY);
                if (command != channel->metadata.end()) {
                    channelCommand_ = command->second;
                }
                channelInterval_ = microsecondsIn(channel->metadata);
            }
            return Done{};
        }
        case mcap::MESSAGE: {
            McapResult<mcap::MessageRecord> message = mcap::readMessage(record);
            if (!message.ok()) {
                return message.why();
            }
            if (rawChannel_ && message->channelId == *rawChannel_ && !afterDataEnd_) {
                recording_.scans_.push_back(Scan{message->logTimeNs, record.position});
            }
            return Done{};
        }
        case mcap::ATTACHMENT: {
            McapResult<mcap::AttachmentRecord> attachment = mcap::readAttachment(record);
            if (!attachment.ok()) {
                return attachment.why();
            }
            attachments_.emplace(attachment->name, std::move(attachment->data));
            return Done{};
        }
        case mcap::METADATA: {
            McapResult<mcap::MetadataRecord> metadata = mcap::readMetadata(record);
            if (!metadata.ok()) {
                return metadata.why();
            }
            auto command = metadata->entries.find(STREAM_COMMAND_KEY);
            if (metadata->name == SENSOR_METADATA && command != metadata->entries.end() &&
                sensorCommand_.empty()) {
                sensorCommand_ = command->second;
            }
            return Done{};
        }
        case mcap::DATA_END:
            afterDataEnd_ = true;
            return Done{};
        default:
            return Done{};
    }
}

SimResult<Done> Recording::Loader::check() const {
    const std::string& path = recording_.path();
    if (!rawChannel_) {
        return badFile(path, std::string("no ") + RAW_TOPIC + " channel (message encoding " +
                                 RAW_ENCODING +
                                 "), the scan replies as received that a replay plays; is it a "
                                 "recording of urg-record?");
    }
    std::vector<std::string> missing;
    for (const char* name : REPLY_ATTACHMENTS) {
        if (attachments_.count(name) == 0) {
            missing.push_back(name);
        }
    }
    if (!missing.empty()) {
        return badFile(path, "no " + listed(missing) + " attachment" +
                                 (missing.size() > 1 ? "s" : "") +
                                 " (the sensor's replies, which a replay answers with)");
    }
    if (recording_.streamCommand_.empty()) {
        return badFile(path, std::string("names no stream command (") + STREAM_COMMAND_KEY +
                                 " in the " + RAW_TOPIC + " channel's metadata or in the " +
                                 SENSOR_METADATA + " metadata)");
    }
    if (recording_.scans_.empty()) {
        return badFile(path, std::string("no whole scan on ") + RAW_TOPIC + " to play");
    }
    return Done{};
}

SimResult<Done> Recording::Loader::run() {
    McapReader& reader = *recording_.reader_;
    std::string damage;
    while (true) {
        McapResult<std::optional<McapRecordView>> record = reader.next();
        McapResult<Done> taken = Done{};
        if (record.ok() && *record) {
            taken = take(**record);
        }
        if (record.failure() == McapFailure::Corrupt || taken.failure() == McapFailure::Corrupt) {
            damage = record.ok() ? taken.detail() : record.detail();
            break;
        }
        if (!record.ok()) {
            return failed(SimFailure::BadFile, record.detail());
        }
        if (!*record) {
            break;
        }
    }
    recording_.streamCommand_ = channelCommand_.empty() ? sensorCommand_ : channelCommand_;
    recording_.versionReply_ = attachments_.count("VV") ? attachments_.at("VV") : "";
    recording_.parameterReply_ = attachments_.count("PP") ? attachments_.at("PP") : "";
    recording_.statusReply_ = attachments_.count("II") ? attachments_.at("II") : "";
    recording_.scanInterval_ = channelInterval_;
    if (!recording_.scanInterval_ && recording_.scans_.size() > 1) {
        std::vector<std::uint64_t> intervals;
        for (std::size_t i = 1; i < recording_.scans_.size(); ++i) {
            const Scan& earlier = recording_.scans_[i - 1];
            const Scan& later = recording_.scans_[i];
            if (later.logTimeNs > earlier.logTimeNs) {
                intervals.push_back(later.logTimeNs - earlier.logTimeNs);
            }
        }
        if (!intervals.empty()) {
            auto middle = intervals.begin() + static_cast<long>(intervals.size() / 2);
            std::nth_element(intervals.begin(), middle, intervals.end());
            recording_.scanInterval_ = std::chrono::nanoseconds(*middle);
        }
    }
    SimResult<Done> checked = check();
    if (!checked.ok()) {
        return checked;
    }
    const std::string scans = std::to_string(recording_.scans_.size()) + " scan" +
                              (recording_.scans_.size() == 1 ? "" : "s");
    if (!damage.empty()) {
        recording_.warning_ = recording_.path() + ": damaged (" + damage + "); playing the " +
                              scans + " before the damage";
    } else if (reader.cutShort()) {
        recording_.warning_ =
            recording_.path() + ": cut short after " + std::to_string(reader.wholeBytes()) +
            " bytes (its recorder did not close it); playing its " + scans + " whole";
    }
    return Done{};
}

SimResult<std::unique_ptr<Recording>> Recording::load(const std::string& path) {
    McapResult<std::unique_ptr<McapReader>> reader = McapReader::open(path);
    if (!reader.ok()) {
        return failed(SimFailure::BadFile, reader.detail());
    }
    std::unique_ptr<Recording> recording(new Recording(std::move(*reader)));
    SimResult<Done> loaded = Loader(*recording).run();
    if (!loaded.ok()) {
        return loaded.why();
    }
    return recording;
}

std::vector<std::uint64_t> Recording::logTimesNs() const {
    std::vector<std::uint64_t> times;
    times.reserve(scans_.size());
    for (const Scan& scan : scans_) {
        times.push_back(scan.logTimeNs);
    }
    return times;
}

SimResult<std::string> Recording::scanReply(std::size_t index) {
    McapResult<std::uint8_t> opcode = reader_->recordAt(scans_.at(index).position, record_);
    if (!opcode.ok()) {
        return badFile(path(), opcode.detail());
    }
    McapRecordView view{*opcode, record_.data(), record_.size(), scans_[index].position};
    McapResult<mcap::MessageRecord> message = mcap::readMessage(view);
    if (*opcode != mcap::MESSAGE || !message.ok()) {
        return badFile(path(), "scan " + std::to_string(index + 1) + " is no longer where it was");
    }
    return std::string(reinterpret_cast<const char*>(message->data), message->size);
}

bool isMcapFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[sizeof mcap::MAGIC] = {};
    if (!file.read(magic, sizeof magic)) {
        return false;
    }
    return std::equal(magic, magic + sizeof magic, mcap::MAGIC,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace qrk::sim
