// SPDX-License-Identifier: Apache-2.0
// Holds a file to the MCAP "ros2" profile the way ROS 2's bag tools read it
// (their MCAP storage plugin): the Header names the profile; every channel
// has a ros2msg schema named package/msg/Type, a valid absolute topic of its
// own, and the message encoding cdr (one serialisation format for the file);
// its metadata offered_qos_profiles is the recorder's YAML, integer policies
// only (the form every distribution parses); there is no "rosbag2" metadata
// record, which the newer distributions would parse. Gives the problems
// found, each a line; none when the file keeps the profile.

import { parse as parseYaml } from "yaml";

const ROS_NAME = /^(\/[A-Za-z_][A-Za-z0-9_]*)+$/;
const TYPE_NAME = /^[A-Za-z][A-Za-z0-9_]*\/msg\/[A-Za-z][A-Za-z0-9_]*$/;
const QOS_KEY = "offered_qos_profiles";
// Each policy's numbers as the middleware interface has them.
const POLICIES = {
  history: [0, 1, 2, 3],
  reliability: [0, 1, 2, 3],
  durability: [0, 1, 2, 3],
  liveliness: [0, 1, 2, 3],
};
const DURATIONS = ["deadline", "lifespan", "liveliness_lease_duration"];
const PROFILE_KEYS = [...Object.keys(POLICIES), "depth", ...DURATIONS, "avoid_ros_namespace_conventions"];

function qosProblems(text) {
  if (text.endsWith("\n")) {
    return ["ends in a newline"];
  }
  let profiles;
  try {
    profiles = parseYaml(text, { strict: true, uniqueKeys: true, prettyErrors: false });
  } catch (error) {
    return [`not YAML: ${error.message.split("\n")[0]}`];
  }
  if (!Array.isArray(profiles) || profiles.length === 0) {
    return ["not a sequence of profiles"];
  }
  const problems = [];
  profiles.forEach((profile, index) => {
    const at = `profile ${index}`;
    if (profile === null || typeof profile !== "object" || Array.isArray(profile)) {
      problems.push(`${at}: not a map`);
      return;
    }
    const keys = Object.keys(profile).sort();
    if (JSON.stringify(keys) !== JSON.stringify([...PROFILE_KEYS].sort())) {
      problems.push(`${at}: keys ${keys.join(", ")}`);
    }
    for (const [policy, values] of Object.entries(POLICIES)) {
      if (!Number.isInteger(profile[policy]) || !values.includes(profile[policy])) {
        problems.push(`${at}: ${policy} ${JSON.stringify(profile[policy])} is none of ${values.join(", ")}`);
      }
    }
    if (!Number.isInteger(profile.depth) || profile.depth < 0) {
      problems.push(`${at}: depth ${JSON.stringify(profile.depth)}`);
    }
    for (const name of DURATIONS) {
      const duration = profile[name];
      const whole = duration !== null && typeof duration === "object" &&
        JSON.stringify(Object.keys(duration).sort()) === '["nsec","sec"]' &&
        Number.isInteger(duration.sec) && Number.isInteger(duration.nsec) &&
        duration.sec >= 0 && duration.nsec >= 0 && duration.nsec < 1e9;
      if (!whole) {
        problems.push(`${at}: ${name} is no {sec, nsec}: ${JSON.stringify(duration)}`);
      }
    }
    if (typeof profile.avoid_ros_namespace_conventions !== "boolean") {
      problems.push(`${at}: avoid_ros_namespace_conventions is no boolean`);
    }
  });
  return problems;
}

// `file`: the Header's profile, the schemas and channels by id, and the
// names of the metadata records.
export function ros2ProfileProblems({ profile, schemas, channels, metadataNames }) {
  const problems = [];
  if (profile !== "ros2") {
    problems.push(`header: profile ${JSON.stringify(profile)}, not ros2`);
  }
  const topics = new Set();
  const encodings = new Set();
  for (const channel of channels.values()) {
    const at = `channel ${channel.id} (${channel.topic})`;
    encodings.add(channel.messageEncoding);
    if (!ROS_NAME.test(channel.topic)) {
      problems.push(`${at}: no absolute ROS name`);
    }
    if (topics.has(channel.topic)) {
      problems.push(`${at}: a second channel of the topic`);
    }
    topics.add(channel.topic);
    if (channel.messageEncoding !== "cdr") {
      problems.push(`${at}: message encoding ${channel.messageEncoding}, not cdr`);
    }
    const schema = schemas.get(channel.schemaId);
    if (channel.schemaId === 0 || schema === undefined) {
      problems.push(`${at}: no schema`);
    } else {
      if (schema.encoding !== "ros2msg") {
        problems.push(`${at}: schema encoding ${schema.encoding}, not ros2msg`);
      }
      if (!TYPE_NAME.test(schema.name)) {
        problems.push(`${at}: schema name ${schema.name} is not package/msg/Type`);
      }
    }
    const qos = channel.metadata.get(QOS_KEY);
    if (qos === undefined) {
      problems.push(`${at}: no ${QOS_KEY}`);
    } else {
      problems.push(...qosProblems(qos).map((problem) => `${at}: ${QOS_KEY} ${problem}`));
    }
  }
  if (encodings.size > 1) {
    problems.push(`message encodings ${[...encodings].join(", ")}: more than one serialisation format`);
  }
  if (metadataNames.includes("rosbag2")) {
    problems.push("a rosbag2 metadata record");
  }
  return problems;
}
