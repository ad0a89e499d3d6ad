// SPDX-License-Identifier: Apache-2.0
// urg-record --help.

#include "RecordCommandLine.h"

namespace qrk::record {

// Returns the whole help text as one constant string; nothing in it is put together at run time.
// Limits, defaults and exit codes are typed out as words, such as port 10940, 600 seconds at most
// for --before and 10 seconds for --after. None of them comes from a constant, so a change to an
// option has to be made in this text by hand as well. The function takes no plan and keeps no
// state, so it can be called at any moment, before a sensor or file is touched.
std::string usageText() {
    // The raw literal prints line breaks, spaces and backslashes exactly as typed. Text starts
    // right behind the opening parenthesis, so no blank line comes first, and the last example
    // ends with its own newline. Parentheses are fine inside, but a closing one directly followed
    // by a double quote would end the literal early. Columns are lined up with spaces, since a tab
    // would shift with the terminal's settings.
    return R"(Usage: urg-record [OPTIONS] [DEVICE] -o FILE.mcap
Records every scan of the scanning laser range finder on DEVICE into an MCAP
file, each as received and as a ROS 2 LaserScan with its time, and the link's
health once a second, until Ctrl-C, SIGTERM or SIGHUP (or --duration); then
switches the laser off and closes the file. urg-record(1) lists the channels.

DEVICE              the sensor's serial port (a path) or network address
                    (HOST[:PORT], port 10940 when none is given); without it
                    URG_DEVICE, or /dev/ttyACM0 when that is not set
-o, --output FILE   the file to write (required); numbered files (below) are
                    FILE's name with _0, _1, ... in front of .mcap
-f, --force         replace files that exist (without it, that is an error)
--duration S        stop after S seconds
--split-size MB     numbered files: a new one before a scan would take this
                    one past MB megabytes (10^6 bytes, at least 0.1)
--split-duration S  numbered files: a new one every S seconds (at least 1)
--trigger           numbered files of moments: keep the last --before seconds
                    in memory and, on SIGUSR1, write them and the next --after
                    seconds to a new file; a SIGUSR1 meanwhile extends it
--before S          seconds kept before a SIGUSR1, up to 600 (default 30);
                    implies --trigger
--after S           seconds written after it (default 10); implies --trigger
--compression C     how the file's chunks are stored: zstd (the default), lz4
                    or none
--intensity         ask the sensor for each reading's intensity too and write
                    it in the LaserScan's intensities (a sensor without it
                    fails at start, in one line)
--echoes            ask for every echo of each step too and write them as a
                    MultiEchoLaserScan on /scan/echoes, the nearest still on
                    /scan (a sensor without them fails at start, in one line)
--time-offset S     added to the time of every scan, up to 1 s either way: the
                    sensor's calibration (minus how much later than the end
                    of its turn it sends each scan)
--help, -h          this text

S is a number of seconds such as 60 or 2.5. On a terminal a status line
shows the time, the scans, their rate against the sensor's, the scans lost
and the file's size; lost scans, damaged replies and a lost link are told on
standard error as they happen.

Exit status: 0 when the recording ran to its end (a signal, --duration) and
its files are complete; 1 when nothing could be recorded (the sensor, the
output); 2 for bad usage; 3 when the sensor ended it (link lost, no more
scans, the laser not confirmed off), the files complete up to there; 4 when a
file could not be written (disk full), what was written before readable.

Examples:
  urg-record -o run.mcap
  urg-record 192.168.0.10 --split-duration 600 -o run.mcap
  urg-record --trigger --before 60 -o moment.mcap    then: kill -USR1 PID
  urg-sim --model C270 --exec urg-record --duration 60 -o sim.mcap
)";
}

}  // namespace qrk::record
