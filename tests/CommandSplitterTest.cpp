// SPDX-License-Identifier: Apache-2.0
#include "CommandSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds a CommandSplitter text in pieces cut at awkward places and compares the commands that
// next() hands out, one at a time, until it has no finished one left.
std::vector<std::string> drain(qrk::sim::CommandSplitter& splitter) {
    std::vector<std::string> commands;
    while (std::optional<std::string> command = splitter.next()) {
        commands.push_back(*command);
    }
    return commands;
}

}  // namespace

TEST(CommandSplitter, AcceptsEveryTerminatorAndPiecesOfAnySize) {
    qrk::sim::CommandSplitter splitter;
    // "MD0044" has no terminator yet, so it must wait for the piece that completes it.
    splitter.append("PP\nVV\r\nII\rMD0044");
    EXPECT_EQ(drain(splitter), (std::vector<std::string>{"PP", "VV", "II"}));
    // The "\r" ends the command, and the "\n" that arrives in the next piece belongs to it: it
    // must not produce an empty command.
    splitter.append("072501000;x\r");
    splitter.append("\nQT");
    EXPECT_EQ(drain(splitter), (std::vector<std::string>{"MD0044072501000;x"}));
    // The first newline ends "QT"; the empty lines after it give nothing.
    splitter.append("\n\n\n");
    EXPECT_EQ(drain(splitter), (std::vector<std::string>{"QT"}));
}

TEST(CommandSplitter, DropsAnOverlongLineAndKeepsTheNext) {
    qrk::sim::CommandSplitter splitter;
    splitter.append("VV\n");
    // One byte over the limit. What follows up to the newline is still the same line and must go
    // with it, or its tail would pass for a command.
    splitter.append(std::string(qrk::sim::CommandSplitter::MAX_COMMAND_BYTES + 1, 'A'));
    splitter.append(std::string(10000, 'B'));
    splitter.append("C\nPP\n");
    EXPECT_EQ(drain(splitter), (std::vector<std::string>{"VV", "PP"}));
}
