// SPDX-License-Identifier: Apache-2.0
// A client of the Foxglove WebSocket protocol for the test suite, built on
// the protocol's own client (@foxglove/ws-protocol over ws): connects, and
// prints what it sees as JSON, one object per line, for the test to check:
//
//   {"event":"open","protocol":...}       {"event":"serverInfo",...}
//   {"event":"advertise","channels":[...]} {"event":"unadvertise","ids":[...]}
//   {"event":"status","level":N,"message":...}
//   {"event":"message","topic":...,"logTime":"NS","receivedNs":"NS","bytes":N,"hex":...,"decoded":{...}}
//   {"event":"refused","status":N}        {"event":"close","code":N,"reason":...}
//
//   node bridge-client.mjs URL [--subscribe all|TOPIC,...] [--protocols A,B]
//       [--seconds S] [--messages N] [--stall FROM_MS-[TO_MS]]...
//       [--send TEXT]... [--send-binary] [--try-publish] [--no-decode] [--quiet-messages]
//       [--count-only]
//
// Subscribes to the wanted channels as they are advertised; CDR messages
// with a ros2msg schema are decoded (ranges as numbers). --stall stops
// reading the socket FROM_MS after the start (the kernel's buffers fill, the
// server must cope) until TO_MS, or for good. Ends after --seconds, after --messages
// messages, or when the server closes. --quiet-messages leaves out each
// message's bytes; --count-only prints no message at all, only the counts
// per topic in the "done" event.

import WebSocket from "ws";
import wsProtocol from "@foxglove/ws-protocol";
import { parse as parseDefinition } from "@foxglove/rosmsg";
import { MessageReader } from "@foxglove/rosmsg2-serialization";

const args = process.argv.slice(2);
const url = args.shift();
const options = { subscribe: "all", protocols: "foxglove.websocket.v1,foxglove.sdk.v1", send: [], stall: [] };
while (args.length > 0) {
    const name = args.shift();
    const takesValue = !["--send-binary", "--try-publish", "--no-decode", "--quiet-messages", "--count-only"].includes(name);
    const value = takesValue ? args.shift() : true;
    const key = name.replace(/^--/, "").replace(/-([a-z])/g, (_, c) => c.toUpperCase());
    if (key === "send" || key === "stall") {
        options[key].push(value);
    } else {
        options[key] = value;
    }
}

const print = (object) =>
    process.stdout.write(JSON.stringify(object, (_, v) => (typeof v === "bigint" ? v.toString() : v)) + "\n");

const { FoxgloveClient } = wsProtocol;
// Ends once everything printed has gone out: the test's end of the pipe may
// be slower than this client, and process.exit() drops what still waits.
const exit = (code) => process.stdout.write("", () => process.exit(code));

const ws = new WebSocket(url, options.protocols.split(","));
ws.on("unexpected-response", (_request, response) => {
    print({ event: "refused", status: response.statusCode });
    exit(0);
});
ws.on("error", (error) => {
    print({ event: "error", message: String(error.message) });
});
const client = new FoxgloveClient({ ws });
const channels = new Map();
const subscriptions = new Map();
let messages = 0;
const counts = {};

const wanted = (topic) => options.subscribe === "all" || options.subscribe.split(",").includes(topic);

client.on("open", () => {
    print({ event: "open", protocol: ws.protocol });
    for (const text of options.send) {
        ws.send(text);
    }
    if (options.sendBinary) {
        ws.send(Buffer.from([0x01, 0, 0, 0, 0, 0x68, 0x69]));
    }
    if (options.tryPublish) {
        client.advertise({ topic: "/cmd", encoding: "json", schemaName: "x" });
        client.getParameters(["a"]);
        client.fetchAsset("package://x", 1);
    }
    for (const window of options.stall) {
        const [from, to] = window.split("-");
        setTimeout(() => {
            print({ event: "stalled" });
            ws._socket.pause();
        }, Number(from));
        if (to !== "") {
            setTimeout(() => {
                print({ event: "resumed" });
                ws._socket.resume();
            }, Number(to));
        } else {
            // A paused socket keeps no process alive.
            setInterval(() => {}, 60 * 60 * 1000);
        }
    }
});
client.on("serverInfo", (info) => print({ event: "serverInfo", ...info }));
client.on("status", (status) => print({ event: "status", level: status.level, message: status.message }));
client.on("advertise", (advertised) => {
    print({ event: "advertise", channels: advertised });
    for (const channel of advertised) {
        let reader = null;
        if (!options.noDecode && channel.encoding === "cdr" && channel.schemaEncoding === "ros2msg") {
            reader = new MessageReader(parseDefinition(channel.schema, { ros2: true }));
        }
        channels.set(channel.id, { ...channel, reader });
        if (wanted(channel.topic)) {
            subscriptions.set(client.subscribe(channel.id), channel.id);
        }
    }
});
client.on("unadvertise", (ids) => print({ event: "unadvertise", ids }));
client.on("message", ({ subscriptionId, timestamp, data }) => {
    const channel = channels.get(subscriptions.get(subscriptionId));
    const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    ++messages;
    counts[channel?.topic] = (counts[channel?.topic] ?? 0) + 1;
    if (options.countOnly) {
        return;
    }
    const line = { event: "message", subscriptionId, topic: channel?.topic, logTime: timestamp, bytes: bytes.length };
    // On the host's wall clock, as the log time is: to the microsecond.
    line.receivedNs = BigInt(Math.round((performance.timeOrigin + performance.now()) * 1000)) * 1000n;
    if (!options.quietMessages) {
        line.hex = Buffer.from(bytes).toString("hex");
        if (channel?.reader) {
            const decoded = channel.reader.readMessage(bytes);
            line.decoded = decoded;
        }
    }
    print(line);
    if (options.messages !== undefined && messages >= Number(options.messages)) {
        client.close();
    }
});
client.on("close", (event) => {
    print({ event: "close", code: event.code, reason: String(event.reason ?? "") });
    exit(0);
});

if (options.seconds !== undefined) {
    setTimeout(() => {
        print({ event: "done", messages, counts });
        client.close();
        setTimeout(() => exit(0), 1000);
    }, Number(options.seconds) * 1000);
}
