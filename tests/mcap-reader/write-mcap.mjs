// SPDX-License-Identifier: Apache-2.0
// Writes an MCAP file with the MCAP project's own writer (@mcap/core), its
// chunks compressed with zstd, for the test of this project's reader on a
// file another tool wrote. The file: a Header, one channel /scan/scip
// (encoding scip2, no schema) and COUNT messages; message i holds the text
// "scan i\n" repeated i % 7 + 1 times, log time 1700000000000000000 +
// i * 25000000 ns, publish time 2000000 ns before it; chunks of 4096 bytes.
//
//   node write-mcap.mjs OUT COUNT

import { writeFile } from "node:fs/promises";
import { McapWriter, TempBuffer } from "@mcap/core";
import zstd from "@foxglove/wasm-zstd";

const [out, countText] = process.argv.slice(2);
const count = Number(countText);
if (!out || !Number.isInteger(count) || count < 1) {
  process.stderr.write("usage: node write-mcap.mjs OUT COUNT\n");
  process.exit(2);
}
await zstd.isLoaded;
const buffer = new TempBuffer();
const writer = new McapWriter({
  writable: buffer,
  chunkSize: 4096,
  compressChunk: (data) => ({ compression: "zstd", compressedData: zstd.compress(data, 3) }),
});
await writer.start({ profile: "", library: "mcap-core test writer" });
const channel = await writer.registerChannel({
  topic: "/scan/scip", messageEncoding: "scip2", schemaId: 0, metadata: new Map(),
});
const encoder = new TextEncoder();
for (let i = 0; i < count; ++i) {
  const logTime = 1700000000000000000n + BigInt(i) * 25000000n;
  await writer.addMessage({
    channelId: channel, sequence: i, logTime, publishTime: logTime - 2000000n,
    data: encoder.encode(`scan ${i}\n`.repeat((i % 7) + 1)),
  });
}
await writer.end();
await writeFile(out, buffer.get());
