// SPDX-License-Identifier: Apache-2.0
#pragma once

// Snapshot files: the readings that one frame draws, written on request to a
// new numbered file data-001.txt, data-002.txt, ... in the working directory,
// one line per reading:
//
//   angleDeg rangeMm xMm yMm
//
// the angle in degrees, the range in millimetres as captured, and the
// reading's Cartesian position in millimetres (x along angle 0, y along
// +90 degrees), separated by single spaces. An existing file is never
// overwritten.
//
// The frame calls the three steps in order: beginSnapshot while saveTextFile
// is set and the frame has a scan, the other two while the file it gave is
// open. beginSnapshot clears saveTextFile when no file could be created.
// A frame without a scan calls holdSnapshotRequest instead, and the request
// waits for the next frame that has one.
//
// The program that links these defines saveTextFile (ProcessState.h).

#include <cstdio>
#include <string>

// Number of the next snapshot file: 1 at start, one more for every name
// tried, never reset during a run.
extern int currentFile;

// Creates the next snapshot file, exclusively: a name that already exists
// (file, directory or symlink; a symlink is never followed) uses up its
// number and the next one is tried. Stores the name of the file in
// `fileName` and returns its stream. When a file cannot be created, prints
// "Error opening <name> for writing" on standard error, clears saveTextFile
// and returns null.
std::FILE* beginSnapshot(std::string& fileName);

// For a frame whose capture failed: writes no file and keeps saveTextFile
// set. Prints "No scan to save, the snapshot waits for the next one: " and
// `captureFailure` (the library's text) as one line on standard error, once
// per request however many frames it waits. Uses up no number.
void holdSnapshotRequest(const char* captureFailure);

// Writes one reading's line and flushes it. `angleRad` is the angle as the
// frame holds it (single precision), `rangeMm` the range as captured. Once a
// write to `file` has failed, adds nothing more to it, so the file keeps a
// prefix of the snapshot and no gaps.
void writeSnapshotReading(std::FILE* file, float angleRad, long rangeMm);

// Closes `file` and clears saveTextFile. When a write or the close failed,
// prints "Error writing <fileName>" on standard error; what was written stays.
void endSnapshot(std::FILE* file, const std::string& fileName);
