// SPDX-License-Identifier: Apache-2.0
#include "SimUsage.h"

#include <cstddef>
#include <sstream>
#include <vector>

#include "ScanDepartures.h"
#include "ScipCodec.h"
#include "SensorClock.h"
#include "SensorModel.h"

namespace qrk::sim {

namespace {

// Puts together the command line's help from three fixed pieces and the paragraphs generated
// between them. The generated ones take their limits and rates from the constants and model tables
// that the option parsers use too, so those numbers follow a change by themselves. optionParagraph
// wraps them to the layout that the fixed pieces keep by hand. Numbers inside the fixed pieces,
// such as the 0.01 to 100 of --speed, are plain text and have to be edited along with the code.
// Nothing is kept between calls: usageText builds the whole text each time.
const char* const USAGE_BEFORE_BIT_RATE = R"(Usage: urg-sim [OPTIONS] [--exec CMD [ARGS...]]

A simulated scanning laser range finder: a pseudo-terminal that speaks SCIP 2.0
like a sensor on a serial port, or with --tcp a TCP port like an Ethernet
sensor. Prints the pseudo-terminal's path (with --tcp the HOST:PORT to connect
to) as one line once it is ready (with --exec none: the command has it in
URG_DEVICE), then serves clients until killed (SIGINT, SIGTERM, SIGHUP).

Options:
  --model A240|C270|C270F|C270E
                        sensor class (default A240)
                          A240: 240 degrees, 20..5600 mm, 1024 steps a turn,
                                steps 44..725, front 384, 100 ms a scan;
                                distances only (GE, ME, HD, HE, ND and NE
                                are answered 0E, "undefined command")
                          C270: 270 degrees, 23..30000 mm, 1440 steps a turn,
                                steps 0..1080, front 540, 25 ms a scan;
                                intensity too (GE, ME)
                          C270F: as C270 at twice the resolution, 2880 steps
                                a turn, steps 0..2160, front 1080
                          C270E: as C270, the outdoor class: every echo of a
                                step too (HD, HE, ND, NE; VV says SCIP 2.2)
  --scene room|reflectors
                        what the sensor sees (default room): the room, or
                        the room with a retro-reflective marker on its front
                        wall (the same distance as the wall, 12 times its
                        intensity) and a glass pane before its back wall on
                        the right (two echoes: the pane, then the wall)
  --replay FILE         serve FILE instead of the room scene. A snapshot file
                        (text): its readings in every scan, lines "angleDeg
                        rangeMm ..." (more fields, blank lines and lines
                        starting with # are ignored); each angle goes to the
                        nearest step, steps without a reading get the error
                        code 1. A recording of urg-record (FILE.mcap, told by
                        its first bytes): the recorded sensor, see "Playing a
                        recording" below
  --speed X             play a recording at X times its pace, 0.01 to 100
                        (default 1)
  --start S             begin S seconds into the recording (default 0)
  --loop                after a recording's last scan, play again from the
                        --start scan, one scan interval later
  --tcp [HOST:]PORT     serve over TCP instead, as an Ethernet sensor: listen
                        on HOST (default 127.0.0.1; an IPv6 address in
                        brackets, [::1]) and PORT (0: a free one). One client
                        at a time: another is accepted and closed at once.
                        When the client goes, the stream stops and the laser
                        goes off, as on QT
)";

// The text starts right after the opening parenthesis, because a line break there would show as a
// blank line among the options. It ends with a line break, so the next paragraph can be appended
// as it is.
const char* const USAGE_LINK_AND_LOG =
    R"(  --link PATH           also make PATH a symlink to the pseudo-terminal
                        (removed at exit; an existing file that is not a
                        symlink is never replaced; not with --tcp)
  --log FILE            write every command received to FILE, one per line,
                        as received minus its terminator
)";

// What a raw string holds is printed as it stands, so the backslash in the last example reaches
// the user as the shell's line continuation. The 2 s before SIGKILL under --exec repeat
// SimLoop::CHILD_STOP_GRACE by hand, and the two have to change together.
const char* const USAGE_AFTER_CLOCK =
    R"(  --seed N              seed for the fault dice and the send jitter
                        (default 1); the same seed and commands give the same
                        faults and delays
  --fault NAME[=VALUE]  inject a fault; may be repeated:
      bad-sum=RATE        that share (0..1) of scan replies has a wrong sum on
                          a data line
      garbage=RATE        that share of replies is preceded by random bytes
                          (printable, and line feeds)
      cut-short=RATE      that share of scan replies stops partway, without
                          the empty line; the next reply follows
      silent-after=N      after N scan replies send nothing more (commands are
                          still read and logged)
      unplug-after=N      after N scan replies close the pseudo-terminal, as
                          an unplugged sensor (with --tcp: reset the
                          connection and stop listening); without --exec,
                          then exit 0
      drop-every=N        every N-th scan of a stream (MD/MS), counted from
                          its start, is not sent at all, as if lost on the
                          way; N at least 1
      scip1               boot in SCIP 1.1: SCIP2.0 is answered "SCIP2.0", "0"
                          and switches to 2.0; before that every other command
                          gets its echo and the one-byte status "E"
      stream-on-open      an unlimited MD stream over the whole range already
                          runs at start, as if an earlier client had died (the
                          unit is then in SCIP 2.0, whatever scip1 says)
      no-ss               a model that refuses SS: every SS gets status 04
                          and the rate stays as it is
      wedge-on-intensity  A240: an intensity or echo command leaves the unit
                          silent (it answers nothing more) until urg-sim
                          restarts, as such units have been reported to
      refuse-first-intensity
                          the first intensity or echo command is answered 0E,
                          as a unit can right after a reconnect
  --exec CMD [ARGS...]  run CMD (everything after --exec) with URG_DEVICE set
                        to the pseudo-terminal (with --tcp: HOST:PORT); stop
                        when it ends and exit with its status (128 + signal
                        when it was killed); a stop signal reaches it as
                        SIGTERM, and SIGKILL follows 2 s later
  --help                show this text

Playing a recording (--replay FILE.mcap):
  VV, PP and II get the recorded replies (the echo line as received). The
  stream command the recording holds (the one tarvik and urg-record ask) gets
  its acknowledgement, then the recorded scan replies byte for byte, their
  stamps included, at the recorded pace, until QT (at another --speed the
  stamps and PP's SCAN are rewritten to run at the replay's pace, their sums
  with them: byte for byte at speed 1 only); after the last one the
  stream stays on without scans (said on stderr). With --loop the stamps jump
  back to the recorded ones: a client sees the sensor's clock restart. Any
  other stream command (MD, MS, ME, ND, NE) a sensor would take gets status
  0A, said in one line on stderr (the sensor cannot build that reply: the
  recording holds no other); GD, GS, GE, HD and HE get the returns of the
  scan played last where the recorded stream carried what they ask for (else
  0A and the line), CR gets 04, the rest is answered as always. A file cut
  short plays its whole scans (said once on stderr); one without the
  /scan/scip channel, the VV, PP and II attachments or a stream command fails
  at start. --model, --clock-offset, --clock-drift and --truth-log do not go
  with a recording: its sensor, stamps and times are the recorded ones.

Examples:
  urg-sim --link /tmp/ttySIM
  urg-sim --model C270 --exec tarvik
  urg-sim --tcp 0 --exec tarvik
  urg-sim --bit-rate 19200 --fault no-ss
  urg-sim --replay data-001.txt --log commands.txt
  urg-sim --replay session.mcap --speed 2 --loop --exec tarvik
  urg-sim --seed 7 --fault bad-sum=0.1 --fault garbage=0.05
  urg-sim --clock-offset 16770000 --clock-drift -80 --send-jitter 3 \
          --truth-log truth.txt
)";

// The help's layout: an option's text starts in this column and no line
// passes the width.
constexpr std::size_t TEXT_COLUMN = 24;
// Counts the indent but not the line break, which leaves 78 - 24 = 54 characters of text on a
// line.
constexpr std::size_t LINE_WIDTH = 78;

// `text` as the help shows an option: `option` and its first words on one
// line, the rest wrapped at LINE_WIDTH and indented to TEXT_COLUMN.
std::string optionParagraph(const std::string& option, const std::string& text) {
    // `option` has to be shorter than TEXT_COLUMN. At 24 characters no gap is left before the
    // text, and beyond that the unsigned subtraction wraps to a huge count and the string's
    // constructor throws. "  --bit-rate N" has 14 characters and gets 10 spaces.
    std::string paragraph = option + std::string(TEXT_COLUMN - option.size(), ' ');
    // Starts at the text column, not at 0, since the option and its padding already fill the line
    // up to there.
    std::size_t lineLength = TEXT_COLUMN;
    bool lineEmpty = true;
    // Reading by words treats any run of blanks or line breaks as one gap, so the callers can
    // break their literals wherever it suits the source.
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // The 1 is the space that would go before the word. At length 70 a word of 7 letters makes
        // 78 and stays, one of 8 makes 79 and moves to the next line. The test for an empty line
        // keeps a word longer than 54 from leaving a blank line before it: it gets a line to
        // itself and runs past the width, as words are not split.
        if (!lineEmpty && lineLength + 1 + word.size() > LINE_WIDTH) {
            paragraph += "\n" + std::string(TEXT_COLUMN, ' ');
            lineLength = TEXT_COLUMN;
            lineEmpty = true;
        }
        // The space is added when another word follows on the same line and not after each word,
        // so no line of text ends in a blank. It is counted as well, or later lines would run past
        // the width.
        if (!lineEmpty) {
            paragraph += ' ';
            ++lineLength;
        }
        paragraph += word;
        lineLength += word.size();
        lineEmpty = false;
    }
    // Ends the last line, so that paragraphs can be joined without a separator.
    return paragraph + "\n";
}

// "19200, 38400 (C270 and C270F only), ...": every rate SS names, with the
// models that have it where not every one does.
std::string bitRateChoices() {
    std::vector<std::string> choices;
    // Keeps the order of the table, the same one parseBitRate lists in its error.
    for (long rate : scip::BIT_RATES_BPS) {
        std::string choice = std::to_string(rate);
        const std::vector<std::string> classes = modelClassesWithBitRate(rate);
        // Numbers are compared, not names: a rate that every model has gives as many classes as
        // there are models and gets no note. A new model without some rate makes the note appear
        // by itself.
        if (classes.size() < sensorModels().size()) {
            // Joined with "and" because all the classes named have the rate, while the rates
            // themselves are alternatives and use listText's default joining.
            choice += " (" + scip::listText(classes, "and") + " only)";
        }
        choices.push_back(choice);
    }
    return scip::listText(choices);
}

// Describes what SimLoop plays on a modelled line: takeIn drops what a client sends at another
// rate, flush garbles what it hears, and serveCommands queues the reply to SS or RS before it
// changes the rate. A change to any of these needs the wording here changed too. The closing "not
// with --tcp" is enforced by checkCombination.
std::string bitRateParagraph() {
    return optionParagraph(
        "  --bit-rate N",
        "model a sensor on RS-232 that sits at N bit/s: " + bitRateChoices() +
            ". A client whose port is set to another rate is line noise to it and hears only "
            "noise; bytes go out at the rate's pace, " +
            std::to_string(scip::LINE_BITS_PER_BYTE) +
            " bits a byte, and a stream's scan that has not begun to go out when the next one "
            "is done is dropped for it. SS changes the rate once its reply has gone out; RS "
            "sets " +
            std::to_string(scip::POWER_UP_BIT_RATE_BPS) +
            " the same way. Without it the sensor is a USB one: SS changes nothing (not with "
            "--tcp)");
}

// The sensor's clock, its stream's departures and the truth log.
std::string clockParagraphs() {
    // Cast to a whole number for display, as in parseClockDrift, so the help and the error show
    // the same bound. One value serves both ends because the range is symmetric.
    const long largestDriftPpm = static_cast<long>(SensorClock::LARGEST_DRIFT_PPM);
    // The largest offset is one below the modulo, since the clock reads 0 again at the modulo
    // itself. "To the microsecond" is the rounding done by parseSendJitter. The scans said to be
    // missing from the truth log match SimLoop: truthRecorder skips a reply that a fault has
    // emptied, and a scan lost to drop-every is not even held for departure.
    return optionParagraph(
               "  --clock-offset MS",
               "what the sensor's clock reads at start in ms, 0 to " +
                   std::to_string(scip::TIMESTAMP_MODULO_MS - 1) +
                   " (default 0; near the top to meet its wrap soon); RS restarts it at 0") +
           optionParagraph(
               "  --clock-drift PPM",
               "how much faster the sensor's clock runs than the host's, in parts per million, "
               "-" +
                   std::to_string(largestDriftPpm) + " to " + std::to_string(largestDriftPpm) +
                   " (negative: slower; default 0). Scan stamps, II's TIME and TM1 read it, and "
                   "the motor turns on it: a turn lasts the scan period of the sensor's time") +
           optionParagraph(
               "  --send-jitter MS",
               "delay the departure of each stream scan (MD/MS) by a random time drawn "
               "uniformly from 0 to MS ms (at most " +
                   std::to_string(ScanDepartures::LARGEST_JITTER.count()) +
                   ", to the microsecond; default 0) from --seed and the scan's number; a "
                   "scan never overtakes the one before") +
           optionParagraph(
               "  --truth-log FILE",
               "write a line \"STAMP_MS SYSTEM_NS\" to FILE for every scan reply sent, also one "
               "a fault damaged (not those silent-after or unplug-after keep back, nor those "
               "drop-every or a slow line drops): the stamp as sent and the host's CLOCK_REALTIME, "
               "in ns since "
               "the epoch, at the instant the sensor took it (its turn began; the offset "
               "between the host's steady and system clocks is taken once, at start). A header "
               "line starting with # comes first; each line is flushed as written");
}

}  // namespace

// The order of this sum is the order on screen, with the generated paragraphs standing among the
// other options. A new generated option goes in here, between two fixed pieces, or next to its
// relatives in clockParagraphs.
std::string usageText() {
    // The fixed pieces are plain character pointers, which cannot be added to each other. The sum
    // works because a std::string is on one side of each plus, so two fixed pieces must not open
    // it side by side.
    return USAGE_BEFORE_BIT_RATE + bitRateParagraph() + USAGE_LINK_AND_LOG + clockParagraphs() +
           USAGE_AFTER_CLOCK;
}

}  // namespace qrk::sim
