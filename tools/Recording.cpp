// SPDX-License-Identifier: Apache-2.0
#include "Recording.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>

#include "McapRecords.h"
#include "RawReplyMessage.h"
#include "Ros2MessageText.h"

namespace qrk::sim {

namespace {

using namespace recording;

// Loads a recorded sensor session from an MCAP file in one pass, keeping each scan's log time and
// file position and not its bytes. load() opens the reader and starts a Loader, whose run() feeds
// records to take(), fills the Recording from what was collected, and lets check() decide whether
// it can be played. Damage or a cut end is no failure by itself: the scans before it play, with a
// warning, if the rest a replay needs was found. scanReply() later reads one scan again through
// the same reader, using the layout noted in rawInCdr_ during the load.
SimFailed badFile(const std::string& path, const std::string& what) {
    return failed(SimFailure::BadFile, path + ": " + what);
}

// Both bounds are themselves valid. This judges the interval estimated from log times;
// scanIntervalIn() checks the one written in the file.
bool isScanInterval(std::chrono::nanoseconds interval) {
    return interval >= SHORTEST_SCAN_INTERVAL && interval <= LONGEST_SCAN_INTERVAL;
}

// The raw channel's scan interval: nothing when it gives none; a text that
// is no whole number of microseconds, or none a sensor can have, is damage.
McapResult<std::optional<std::chrono::nanoseconds>> scanIntervalIn(const mcap::Channel& channel,
                                                                   std::uint64_t offset) {
    auto found = channel.metadata.find(SCAN_INTERVAL_KEY);
    if (found == channel.metadata.end()) {
        return std::optional<std::chrono::nanoseconds>();
    }
    long long intervalUs = 0;
    const std::string& text = found->second;
    // from_chars stops at the first character that fits no number, so "25000us" gives 25000 with
    // `end` short of the text's end and is refused. A number too large for long long sets `error`
    // and is refused as well.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), intervalUs);
    const bool whole = error == std::errc() && end == text.data() + text.size();
    // The bounds' bare counts are compared with microseconds, so this holds only while both are
    // declared in microseconds.
    if (!whole || intervalUs < SHORTEST_SCAN_INTERVAL.count() ||
        intervalUs > LONGEST_SCAN_INTERVAL.count()) {
        return failed(McapFailure::Corrupt,
                      std::string("Channel ") + RAW_SCAN_TOPIC + " at offset " +
                          std::to_string(offset) + ": its " + SCAN_INTERVAL_KEY + " is " +
                          (whole ? std::to_string(intervalUs) : std::string("no number")) +
                          ", where a sensor's is " +
                          std::to_string(SHORTEST_SCAN_INTERVAL.count()) + " to " +
                          std::to_string(LONGEST_SCAN_INTERVAL.count()));
    }
    return std::optional<std::chrono::nanoseconds>(std::chrono::microseconds(intervalUs));
}

// "VV, PP and II" of the names in `names`.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // One name stands alone, two are joined by " and ", and from three on the earlier ones get
        // commas.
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

    // Meant for one call on a fresh Recording: scans are appended, and the reader is read to its
    // end or to the first damage.
    SimResult<Done> run();

  private:
    // Corrupt when the record's fields run past it, or an attachment's CRC is wrong.
    McapResult<Done> take(const McapRecordView& record);
    // `damage`: what stopped the reading, if anything did.
    SimResult<Done> check(const std::string& damage) const;

    // Keeps the scan; Corrupt when the scans would span more than a recording can.
    McapResult<Done> takeScan(std::uint64_t logTimeNs, const McapPosition& position);

    // Whether `channel` is the raw channel of either layout; for layout 2
    // (a UInt8MultiArray in CDR), notes that its messages are.
    bool isRawChannel(const mcap::Channel& channel);

    // Filled in place, so it must outlive the Loader; after a failure it may be half filled and
    // load() discards it.
    Recording& recording_;
    // Channels name their schema by id alone, so the names are kept for isRawChannel().
    std::map<std::uint16_t, std::string> schemaNames_;
    // Set by the first channel that matches and not changed after that; until then no message is
    // taken as a scan.
    std::optional<std::uint16_t> rawChannel_;
    // The sum of the forward steps between neighbouring scans, kept within LONGEST_RECORDING by
    // takeScan().
    std::chrono::nanoseconds span_{0};
    // Preferred to sensorCommand_, which comes from the file's metadata and serves only when this
    // is empty.
    std::string channelCommand_;
    std::string sensorCommand_;
    std::optional<std::chrono::nanoseconds> channelInterval_;
    std::map<std::string, std::string> attachments_;  // the replies only
    bool afterDataEnd_ = false;
};

// Adds up time as Playback does, with a step back counting as zero: log times of 10, 30, 20 and 50
// s span 20 + 0 + 30 = 50 s. The bound on the sum therefore also bounds the times Playback builds
// from these scans.
McapResult<Done> Recording::Loader::takeScan(std::uint64_t logTimeNs,
                                             const McapPosition& position) {
    std::vector<Scan>& scans = recording_.scans_;
    if (!scans.empty() && logTimeNs > scans.back().logTimeNs) {
        // Compared before it is added: no sum runs past the bound.
        const std::uint64_t step = logTimeNs - scans.back().logTimeNs;
        // span_ never exceeds LONGEST_RECORDING, so the difference is not negative and the cast to
        // unsigned keeps its value.
        const auto room = static_cast<std::uint64_t>((LONGEST_RECORDING - span_).count());
        if (step > room) {
            return failed(
                McapFailure::Corrupt,
                "scan " + std::to_string(scans.size() + 1) + " (Message at offset " +
                    std::to_string(position.recordOffset) + ") comes more than " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::hours>(LONGEST_RECORDING).count() /
                        24) +
                    " days after the first, longer than a recording can be");
        }
        span_ += std::chrono::nanoseconds(step);
    }
    // A scan whose log time goes back is kept too, in file order.
    scans.push_back(Scan{logTimeNs, position});
    return Done{};
}

bool Recording::Loader::isRawChannel(const mcap::Channel& channel) {
    if (channel.topic != RAW_SCAN_TOPIC) {
        return false;
    }
    if (channel.messageEncoding == RAW_SCAN_ENCODING) {
        return true;
    }
    // Finds only schemas already read, so a CDR channel is recognised only if its schema record
    // came first, as MCAP requires.
    auto schema = schemaNames_.find(channel.schemaId);
    // Written whether or not the channel matches. Since take() stops asking after the first match,
    // the flag ends up describing the chosen channel.
    recording_.rawInCdr_ = channel.messageEncoding == CDR_MESSAGE_ENCODING &&
                           schema != schemaNames_.end() && schema->second == RAW_REPLY_SCHEMA_NAME;
    return recording_.rawInCdr_;
}

McapResult<Done> Recording::Loader::take(const McapRecordView& record) {
    const std::uint64_t offset = record.position.recordOffset;
    switch (record.opcode) {
        case mcap::SCHEMA: {
            McapResult<mcap::Schema> schema = mcap::readSchema(record);
            if (!schema.ok()) {
                return schema.why();
            }
            // When an id is repeated, emplace() keeps the first name.
            schemaNames_.emplace(schema->id, schema->name);
            return Done{};
        }
        case mcap::CHANNEL: {
            McapResult<mcap::Channel> channel = mcap::readChannel(record);
            if (!channel.ok()) {
                return channel.why();
            }
            // rawChannel_ is tested first so that a later channel cannot reach isRawChannel() and
            // change rawInCdr_ under the scans already taken.
            if (!rawChannel_ && isRawChannel(*channel)) {
                rawChannel_ = channel->id;
                auto command = channel->metadata.find(STREAM_COMMAND_KEY);
                if (command != channel->metadata.end()) {
                    channelCommand_ = command->second;
                }
                // A bad interval is met before any scan can have been kept, so although it is
                // reported as damage, check() then fails the load.
                auto interval = scanIntervalIn(*channel, offset);
                if (!interval.ok()) {
                    return interval.why();
                }
                channelInterval_ = *interval;
            }
            return Done{};
        }
        case mcap::MESSAGE: {
            McapResult<mcap::Message> message = mcap::readMessage(record);
            if (!message.ok()) {
                return message.why();
            }
            // Messages of other channels, those ahead of the raw channel's record and those after
            // the data end are passed over without being errors.
            if (rawChannel_ && message->channelId == *rawChannel_ && !afterDataEnd_) {
                if (recording_.rawInCdr_) {
                    // Decoded only to test it; the text is read again by scanReply(). A broken
                    // message thus counts as damage now, and the scans before it can still be
                    // played.
                    CdrResult<std::string> reply =
                        decodeRawReply(message->data.data, message->data.size);
                    if (!reply.ok()) {
                        return failed(McapFailure::Corrupt,
                                      "scan " + std::to_string(recording_.scans_.size() + 1) +
                                          " (Message at offset " + std::to_string(offset) +
                                          ") is no " + RAW_REPLY_SCHEMA_NAME + ": " +
                                          reply.detail());
                    }
                }
                return takeScan(message->logTimeNs, record.position);
            }
            return Done{};
        }
        case mcap::ATTACHMENT: {
            McapResult<mcap::Attachment> attachment = mcap::readAttachment(record);
            if (!attachment.ok()) {
                return attachment.why();
            }
            const auto* named = std::find(std::begin(REPLY_ATTACHMENTS),
                                          std::end(REPLY_ATTACHMENTS), attachment->name);
            // Other attachments are skipped before the size test, so a large one that is no sensor
            // reply does not stop the load.
            if (named == std::end(REPLY_ATTACHMENTS)) {
                return Done{};
            }
            if (attachment->data.size > LARGEST_REPLY_BYTES) {
                // TooLarge is not Corrupt, so run() refuses the whole file instead of playing what
                // came before.
                return failed(McapFailure::TooLarge, "Attachment " + attachment->name +
                                                         " at offset " + std::to_string(offset) +
                                                         " holds " +
                                                         std::to_string(attachment->data.size) +
                                                         " bytes, more than a sensor's reply (" +
                                                         std::to_string(LARGEST_REPLY_BYTES) + ")");
            }
            // With two attachments of one name, the first is kept.
            attachments_.emplace(attachment->name, attachment->data.text());
            return Done{};
        }
        case mcap::METADATA: {
            McapResult<mcap::Metadata> metadata = mcap::readMetadata(record);
            if (!metadata.ok()) {
                return metadata.why();
            }
            auto command = metadata->entries.find(STREAM_COMMAND_KEY);
            // The first non-empty command under this name stays; later metadata records do not
            // replace it.
            if (metadata->name == SENSOR_METADATA && command != metadata->entries.end() &&
                sensorCommand_.empty()) {
                sensorCommand_ = command->second;
            }
            return Done{};
        }
        case mcap::DATA_END:
            // Ends only the taking of messages; attachments and metadata that follow are still
            // read.
            afterDataEnd_ = true;
            return Done{};
        default:
            return Done{};
    }
}

// Reads streamCommand_ and the scans from the Recording, so run() must fill them first. The order
// of the tests matters: damage or a cut before the first scan is named ahead of the channel or
// attachments that are missing because of it. With scans present, a damaged file can still fail
// here, for instance when its attachments lay beyond the damage.
SimResult<Done> Recording::Loader::check(const std::string& damage) const {
    const std::string& path = recording_.path();
    if (!damage.empty() && recording_.scans_.empty()) {
        return badFile(path, "damaged before its first whole scan (" + damage + ")");
    }
    const McapReader& reader = *recording_.reader_;
    if (reader.cutShort() && recording_.scans_.empty()) {
        return badFile(path, "cut short after " + std::to_string(reader.wholeBytes()) +
                                 " bytes (a record there runs past the file's end), before its "
                                 "first whole scan");
    }
    if (!rawChannel_) {
        return badFile(path, std::string("no ") + RAW_SCAN_TOPIC + " channel (" +
                                 RAW_REPLY_SCHEMA_NAME + " in " + CDR_MESSAGE_ENCODING +
                                 ", or message encoding " + RAW_SCAN_ENCODING +
                                 "), the scan replies as received that a replay plays; is it a "
                                 "recording of urg-record?");
    }
    // Gathers all missing names so that one message lists them together.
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
                                 " in the " + RAW_SCAN_TOPIC + " channel's metadata or in the " +
                                 SENSOR_METADATA + " metadata)");
    }
    // Reached by a file that is neither damaged nor cut short but whose raw channel holds no
    // message.
    if (recording_.scans_.empty()) {
        return badFile(path, std::string("no whole scan on ") + RAW_SCAN_TOPIC + " to play");
    }
    return Done{};
}

SimResult<Done> Recording::Loader::run() {
    McapReader& reader = *recording_.reader_;
    std::string damage;
    while (true) {
        McapResult<std::optional<McapRecordView>> record = reader.next();
        // Starts as success, so when next() fails or finds the end, only `record` decides what
        // happens below.
        McapResult<Done> taken = Done{};
        if (record.ok() && *record) {
            taken = take(**record);
        }
        // Corruption in the record itself or in its contents ends the reading but not the load;
        // the reason is kept for check() and the warning.
        if (record.failure() == McapFailure::Corrupt || taken.failure() == McapFailure::Corrupt) {
            damage = record.ok() ? taken.detail() : record.detail();
            break;
        }
        if (record.failure() == McapFailure::ReadFailed) {
            return failed(SimFailure::BadFile, record.detail());
        }
        // What is left, such as TooLarge, fails the load even when scans were already found.
        if (!record.ok() || !taken.ok()) {
            return badFile(recording_.path(), record.ok() ? taken.detail() : record.detail());
        }
        // A good result without a record is the end of the file's records.
        if (!*record) {
            break;
        }
    }
    recording_.streamCommand_ = channelCommand_.empty() ? sensorCommand_ : channelCommand_;
    auto reply = [this](const char* name) {
        auto found = attachments_.find(name);
        // A missing reply becomes an empty text here; check() looks in attachments_ itself and
        // reports it.
        return found == attachments_.end() ? std::string() : found->second;
    };
    recording_.versionReply_ = reply(VERSION_ATTACHMENT);
    recording_.parameterReply_ = reply(PARAMETER_ATTACHMENT);
    recording_.statusReply_ = reply(STATE_ATTACHMENT);
    recording_.scanInterval_ = channelInterval_;
    // Estimated only when the channel states no interval, and that takes two scans at least.
    if (!recording_.scanInterval_ && recording_.scans_.size() > 1) {
        std::vector<std::uint64_t> intervals;
        for (std::size_t i = 1; i < recording_.scans_.size(); ++i) {
            const Scan& earlier = recording_.scans_[i - 1];
            const Scan& later = recording_.scans_[i];
            // Equal or backward log times say nothing about the sensor's pace and would pull the
            // median down.
            if (later.logTimeNs > earlier.logTimeNs) {
                intervals.push_back(later.logTimeNs - earlier.logTimeNs);
            }
        }
        if (!intervals.empty()) {
            // For an even count this is the upper of the two middle values: 25, 25, 26 and 900 ms
            // give 26 ms. A single long pause hardly moves it, where a mean would become 244 ms.
            auto middle = intervals.begin() + static_cast<long>(intervals.size() / 2);
            // Sorts only as far as needed to put the right value at `middle`, which is all that is
            // read.
            std::nth_element(intervals.begin(), middle, intervals.end());
            const std::chrono::nanoseconds median(*middle);
            // Log times far apart are a paused recording, not a sensor's pace.
            if (isScanInterval(median)) {
                // Otherwise scanInterval_ stays empty, which is not an error for check().
                recording_.scanInterval_ = median;
            }
        }
    }
    SimResult<Done> checked = check(damage);
    if (!checked.ok()) {
        return checked;
    }
    const std::string scans = std::to_string(recording_.scans_.size()) + " scan" +
                              (recording_.scans_.size() == 1 ? "" : "s");
    // Damage is named in preference to a cut end, so at most one warning is set.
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
    // The Loader lives only for this statement; what it found stays in the Recording, which is
    // freed if the load fails.
    SimResult<Done> loaded = Loader(*recording).run();
    if (!loaded.ok()) {
        return loaded.why();
    }
    return recording;
}

// In file order and unsorted, so entry i belongs to scanReply(i).
std::vector<std::uint64_t> Recording::logTimesNs() const {
    std::vector<std::uint64_t> times;
    times.reserve(scans_.size());
    for (const Scan& scan : scans_) {
        times.push_back(scan.logTimeNs);
    }
    return times;
}

// Takes an index from 0, while messages count scans from 1; at() throws std::out_of_range for an
// index past the end. The record is read into record_, which the next call overwrites, so the
// reply is returned as a string of its own.
SimResult<std::string> Recording::scanReply(std::size_t index) {
    McapResult<std::uint8_t> opcode = reader_->recordAt(scans_.at(index).position, record_);
    if (!opcode.ok()) {
        return badFile(path(), opcode.detail());
    }
    McapRecordView view{*opcode, record_.data(), record_.size(), scans_[index].position};
    McapResult<mcap::Message> message = mcap::readMessage(view);
    // The file was readable at this position during the load, so a failure here means that its
    // contents have changed since.
    if (*opcode != mcap::MESSAGE || !message.ok()) {
        return badFile(path(), "scan " + std::to_string(index + 1) + " is no longer where it was");
    }
    if (!rawInCdr_) {
        return message->data.text();
    }
    // Decoded again because the load kept only the position, and checked again because the bytes
    // are read anew.
    CdrResult<std::string> reply = decodeRawReply(message->data.data, message->data.size);
    if (!reply.ok()) {
        return badFile(path(), "scan " + std::to_string(index + 1) + " is no longer what it was (" +
                                   reply.detail() + ")");
    }
    return std::move(*reply);
}

bool isMcapFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[sizeof mcap::MAGIC] = {};
    // Fails for a file that cannot be opened as well as for one shorter than the magic; both give
    // false.
    if (!file.read(magic, sizeof magic)) {
        return false;
    }
    // char may be signed, so a byte such as 0x89 would compare as -119 with 137; the cast makes
    // both sides unsigned.
    return std::equal(magic, magic + sizeof magic, mcap::MAGIC,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace qrk::sim
