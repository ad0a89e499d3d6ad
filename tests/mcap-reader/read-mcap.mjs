// SPDX-License-Identifier: Apache-2.0
// Reads MCAP files with readers written outside this project and prints what
// they hold as JSON, one object per file, for the test suite to compare with
// what it wrote. Any error ends the run with a one-line message and status 1.
//
//   node read-mcap.mjs [--allow-truncated] [--full] FILE...
//
// The streaming reader reads every record, chunk and attachment CRCs checked;
// a file must end with its footer and closing magic unless --allow-truncated
// (a file cut short reads up to its last whole record). A complete file is
// read again with the indexed reader, through its summary: schemas,
// channels, statistics, messages, metadata and attachments must agree with
// the stream, the summary CRC is checked by the reader and the data section's
// CRC here. Every schema is parsed: a "ros2msg" one decodes every message on
// a "cdr" channel, a "jsonschema" one checks every message on a "json"
// channel (each message is given back parsed, in "jsonMessages"); a
// LaserScan is summed up in "scans", a MultiEchoLaserScan in "echoScans"
// (with its readings' echo counts), any other ROS message given back
// decoded in "rosMessages" (a uint8[] as its length). Every file is held to
// the ros2 profile ("ros2Problems", ros2-profile.mjs). --full adds each
// decoded scan's ranges (an echo scan's echoes and their intensities, one
// array per reading), each uint8[] in hexadecimal, and each message's
// bytes on other channels (hexadecimal).

import { readFile } from "node:fs/promises";
import { crc32 } from "@foxglove/crc";
import { McapIndexedReader, McapStreamReader } from "@mcap/core";
import decompressLZ4 from "@foxglove/wasm-lz4";
import zstd from "@foxglove/wasm-zstd";
import { parse as parseDefinition } from "@foxglove/rosmsg";
import { MessageReader } from "@foxglove/rosmsg2-serialization";
import Ajv from "ajv";
import { ros2ProfileProblems } from "./ros2-profile.mjs";

class ReadError extends Error {}

// JSON.stringify's replacer for what JSON lacks: 64-bit numbers as decimal
// text, maps as objects, bytes in hexadecimal.
const asJson = (key, value) => {
  if (typeof value === "bigint") {
    return value.toString();
  }
  if (value instanceof Map) {
    return Object.fromEntries(value);
  }
  if (value instanceof Uint8Array) {
    return Buffer.from(value).toString("hex");
  }
  return value;
};

function check(condition, message) {
  if (!condition) {
    throw new ReadError(message);
  }
}

const utf8 = new TextDecoder("utf-8", { fatal: true });

function decoderFor(schema) {
  const text = utf8.decode(schema.data);
  if (schema.encoding === "jsonschema") {
    let definition;
    try {
      definition = JSON.parse(text);
    } catch (error) {
      throw new ReadError(`schema ${schema.name}: not JSON: ${error.message}`);
    }
    const validate = new Ajv({ strict: true, allErrors: true }).compile(definition);
    return { validate, fields: Object.keys(definition.properties ?? {}) };
  }
  check(schema.encoding === "ros2msg",
    `schema ${schema.id}: encoding ${schema.encoding} is neither ros2msg nor jsonschema`);
  const definitions = parseDefinition(text, { ros2: true });
  check(definitions.length > 0, `schema ${schema.name}: no definition in it`);
  return { reader: new MessageReader(definitions), fields: definitions[0].definitions.map((f) => f.name),
    laserScan: schema.name === "sensor_msgs/msg/LaserScan",
    echoScan: schema.name === "sensor_msgs/msg/MultiEchoLaserScan" };
}

function jsonMessage(message, channel, decoders) {
  let value;
  try {
    value = JSON.parse(utf8.decode(message.data));
  } catch (error) {
    throw new ReadError(`message ${message.sequence} on ${channel.topic}: not JSON: ${error.message}`);
  }
  if (channel.schemaId !== 0) {
    const { validate } = decoders.get(channel.schemaId);
    check(validate !== undefined, `json channel ${channel.id}: its schema is no jsonschema`);
    check(validate(value), `message ${message.sequence} on ${channel.topic}: ` +
      `${JSON.stringify(validate.errors)}`);
  }
  return { channel: message.channelId, sequence: message.sequence, logTime: message.logTime,
    publishTime: message.publishTime, value };
}

// NaN and the infinities have no JSON form: give them as text.
const finiteOrText = (value) => (Number.isFinite(value) ? value : String(value));

function scanSummary(message, decoded, full) {
  const stamp = decoded.header.stamp;
  const scan = {
    channel: message.channelId,
    sequence: message.sequence,
    logTime: message.logTime,
    publishTime: message.publishTime,
    // The CDR reader names the nanoseconds as ROS 1 did.
    stamp: { sec: stamp.sec, nanosec: stamp.nanosec ?? stamp.nsec },
    frameId: decoded.header.frame_id,
    angleMin: decoded.angle_min,
    angleMax: decoded.angle_max,
    angleIncrement: decoded.angle_increment,
    timeIncrement: decoded.time_increment,
    scanTime: decoded.scan_time,
    rangeMin: decoded.range_min,
    rangeMax: decoded.range_max,
    rangeCount: decoded.ranges.length,
    intensityCount: decoded.intensities.length,
  };
  if (full) {
    scan.ranges = Array.from(decoded.ranges, finiteOrText);
    scan.intensities = Array.from(decoded.intensities);
  }
  return scan;
}

// A MultiEchoLaserScan: as a LaserScan, each reading a LaserEcho.
function echoScanSummary(message, decoded, full) {
  const scan = scanSummary(message, decoded, false);
  scan.echoCounts = decoded.ranges.map((reading) => reading.echoes.length);
  if (full) {
    scan.ranges = decoded.ranges.map((reading) => Array.from(reading.echoes, finiteOrText));
    scan.intensities = decoded.intensities.map((reading) => Array.from(reading.echoes));
  }
  return scan;
}

// Chunks compressed as MCAP names them, decompressed by the libraries the
// MCAP project's own tools use.
await Promise.all([decompressLZ4.isLoaded, zstd.isLoaded]);
const decompressHandlers = {
  lz4: (buffer, size) => decompressLZ4(buffer, Number(size)),
  zstd: (buffer, size) => zstd.decompress(buffer, Number(size)),
};

// A decoded message as JSON: a uint8[] as its bytes in hexadecimal (full)
// or their count, other numbers as they are (NaN and the infinities as text).
function decodedValue(value, full) {
  return JSON.parse(JSON.stringify(value, (key, field) => {
    if (field instanceof Uint8Array) {
      return full ? Buffer.from(field).toString("hex") : { bytes: field.length };
    }
    if (typeof field === "number" && !Number.isFinite(field)) {
      return String(field);
    }
    return asJson(key, field);
  }));
}

function readStream(bytes, allowTruncated, full) {
  const reader = new McapStreamReader({ validateCrcs: true, decompressHandlers });
  reader.append(bytes);
  const out = {
    complete: false, records: {}, schemas: [], channels: [], messageCounts: {},
    firstLogTime: null, lastLogTime: null, metadata: [], attachments: [], scans: [], echoScans: [],
    messages: [],
    jsonMessages: [], rosMessages: [],
  };
  const schemas = new Map();
  const channels = new Map();
  const decoders = new Map();
  let inSummary = false;
  for (let record; (record = reader.nextRecord()); ) {
    out.records[record.type] = (out.records[record.type] ?? 0) + 1;
    if (inSummary && (record.type === "Schema" || record.type === "Channel")) {
      // The summary repeats them: the same as in the data section, or wrong.
      const earlier = (record.type === "Schema" ? schemas : channels).get(record.id);
      const same = JSON.stringify(earlier, asJson) === JSON.stringify(record, asJson);
      check(earlier !== undefined && same,
        `summary's ${record.type} ${record.id} differs from the data section's`);
      continue;
    }
    switch (record.type) {
      case "DataEnd":
        inSummary = true;
        break;
      case "Header":
        out.profile = record.profile;
        out.library = record.library;
        break;
      case "Schema":
        schemas.set(record.id, record);
        decoders.set(record.id, decoderFor(record));
        out.schemas.push({ id: record.id, name: record.name, encoding: record.encoding,
          fields: decoders.get(record.id).fields });
        break;
      case "Channel":
        check(record.schemaId === 0 || schemas.has(record.schemaId),
          `channel ${record.id}: schema ${record.schemaId} not seen before it`);
        channels.set(record.id, record);
        out.channels.push({ id: record.id, topic: record.topic, messageEncoding: record.messageEncoding,
          schemaId: record.schemaId, metadata: Object.fromEntries(record.metadata) });
        break;
      case "Message": {
        const channel = channels.get(record.channelId);
        check(channel !== undefined, `message on channel ${record.channelId} before the channel`);
        out.messageCounts[record.channelId] = (out.messageCounts[record.channelId] ?? 0) + 1;
        out.firstLogTime ??= record.logTime;
        out.lastLogTime = record.logTime;
        if (channel.messageEncoding === "cdr") {
          check(channel.schemaId !== 0, `cdr channel ${channel.id} has no schema`);
          const { reader: cdrReader, laserScan, echoScan } = decoders.get(channel.schemaId);
          check(cdrReader !== undefined, `cdr channel ${channel.id}: its schema is no ros2msg`);
          const decoded = cdrReader.readMessage(record.data);
          if (laserScan) {
            out.scans.push(scanSummary(record, decoded, full));
          } else if (echoScan) {
            out.echoScans.push(echoScanSummary(record, decoded, full));
          } else {
            out.rosMessages.push({ channel: record.channelId, sequence: record.sequence,
              logTime: record.logTime, publishTime: record.publishTime,
              type: schemas.get(channel.schemaId).name, value: decodedValue(decoded, full) });
          }
        } else if (channel.messageEncoding === "json") {
          out.jsonMessages.push(jsonMessage(record, channel, decoders));
        } else if (full) {
          out.messages.push({ channel: record.channelId, sequence: record.sequence, logTime: record.logTime,
            publishTime: record.publishTime, data: Buffer.from(record.data).toString("hex") });
        }
        break;
      }
      case "Metadata":
        out.metadata.push({ name: record.name, entries: Object.fromEntries(record.metadata) });
        break;
      case "Attachment":
        out.attachments.push({ name: record.name, mediaType: record.mediaType, logTime: record.logTime,
          createTime: record.createTime, data: Buffer.from(record.data).toString("hex") });
        break;
      default:
        break;
    }
  }
  out.ros2Problems = ros2ProfileProblems({ profile: out.profile, schemas, channels,
    metadataNames: out.metadata.map((m) => m.name) });
  out.complete = reader.done();
  check(out.complete || allowTruncated, "ends before its footer and closing magic");
  check(!out.complete || reader.bytesRemaining() === 0, "bytes after the closing magic");
  return out;
}

async function readIndexed(bytes, streamed) {
  const readable = {
    size: async () => BigInt(bytes.length),
    read: async (offset, length) => bytes.subarray(Number(offset), Number(offset + length)),
  };
  const reader = await McapIndexedReader.Initialize({ readable, decompressHandlers });
  if (reader.dataSectionCrc !== undefined) {
    const computed = crc32(bytes.subarray(0, Number(reader.dataEndOffset)));
    check(computed === reader.dataSectionCrc,
      `data section CRC ${computed}, DataEnd says ${reader.dataSectionCrc}`);
  }
  const ids = (map) => [...map.keys()].sort((a, b) => a - b);
  check(JSON.stringify(ids(reader.schemasById)) === JSON.stringify(streamed.schemas.map((s) => s.id)),
    "summary's schemas differ from the file's");
  check(JSON.stringify(ids(reader.channelsById)) === JSON.stringify(streamed.channels.map((c) => c.id)),
    "summary's channels differ from the file's");
  const counts = {};
  for await (const message of reader.readMessages()) {
    counts[message.channelId] = (counts[message.channelId] ?? 0) + 1;
  }
  check(JSON.stringify(counts) === JSON.stringify(streamed.messageCounts),
    `indexed messages ${JSON.stringify(counts)}, streamed ${JSON.stringify(streamed.messageCounts)}`);
  const metadata = [];
  for await (const record of reader.readMetadata()) {
    metadata.push(record.name);
  }
  const attachments = [];
  for await (const record of reader.readAttachments()) {
    attachments.push(record.name);
  }
  check(JSON.stringify(metadata) === JSON.stringify(streamed.metadata.map((m) => m.name)),
    "summary's metadata differ from the file's");
  check(JSON.stringify(attachments) === JSON.stringify(streamed.attachments.map((a) => a.name)),
    "summary's attachments differ from the file's");
  const statistics = reader.statistics;
  check(statistics !== undefined, "summary without statistics");
  const statisticsCounts = Object.fromEntries(
    [...statistics.channelMessageCounts].filter(([, n]) => n > 0n).map(([id, n]) => [id, Number(n)]));
  check(JSON.stringify(statisticsCounts) === JSON.stringify(streamed.messageCounts),
    `statistics count ${JSON.stringify(statisticsCounts)} messages`);
  return {
    chunkCount: reader.chunkIndexes.length,
    // How the chunks are stored, each name once ("" for uncompressed).
    chunkCompressions: [...new Set(reader.chunkIndexes.map((chunk) => chunk.compression))],
    messageCounts: counts,
    statistics: {
      messageCount: statistics.messageCount, schemaCount: statistics.schemaCount,
      channelCount: statistics.channelCount, chunkCount: statistics.chunkCount,
      metadataCount: statistics.metadataCount, attachmentCount: statistics.attachmentCount,
      messageStartTime: statistics.messageStartTime, messageEndTime: statistics.messageEndTime,
    },
    metadata,
    attachments,
  };
}

async function readMcap(file, options) {
  const bytes = new Uint8Array(await readFile(file));
  const streamed = readStream(bytes, options.allowTruncated, options.full);
  const result = { file, ...streamed };
  if (streamed.complete) {
    result.indexed = await readIndexed(bytes, streamed);
  }
  return result;
}

async function main(args) {
  const options = { allowTruncated: false, full: false };
  const files = [];
  for (const arg of args) {
    if (arg === "--allow-truncated") {
      options.allowTruncated = true;
    } else if (arg === "--full") {
      options.full = true;
    } else if (arg.startsWith("--")) {
      throw new ReadError(`unknown option ${arg}`);
    } else {
      files.push(arg);
    }
  }
  check(files.length > 0, "usage: read-mcap.mjs [--allow-truncated] [--full] FILE...");
  const results = [];
  for (const file of files) {
    try {
      results.push(await readMcap(file, options));
    } catch (error) {
      throw new ReadError(`${file}: ${error.message}`);
    }
  }
  process.stdout.write(`${JSON.stringify(results, asJson)}\n`);
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`read-mcap: ${error.message.split("\n")[0]}\n`);
  process.exitCode = 1;
});
