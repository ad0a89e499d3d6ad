// SPDX-License-Identifier: Apache-2.0
#include "BridgeOptions.h"

namespace qrk::bridge {

// Returns the whole help text as one string literal, with nothing filled in at run time. The
// defaults in it are typed by hand (8765, 16, 8388608, 1024, 15), so changing a default, an option
// or an exit status elsewhere leaves this text as it was until it is edited too. The queue default
// is written in plain bytes: 8388608 is 8 * 1024 * 1024, or 8 MiB.
std::string usageText() {
    // A raw literal prints as typed: line breaks and indentation reach the terminal unchanged, and
    // the backslash in the third example is a real one, the shell's line continuation, not a C++
    // escape. The text starts right after the opening parenthesis, so no blank line comes first,
    // and it already ends in a newline. A closing parenthesis followed directly by a double quote
    // would end the literal early, so the text must not contain that pair.
    return R"(Usage: urg-bridge [OPTIONS] [DEVICE...]

Streams every sensor live over the Foxglove WebSocket protocol, for Foxglove,
Lichtblick or any client of the protocol, as a recording holds them: per
sensor, under its NAME (--name, or its serial number), /NAME/scan
(sensor_msgs/msg/LaserScan, frame NAME); every sensor's link as a status of
/diagnostics (diagnostic_msgs/msg/DiagnosticArray); and /tf_static placing each
sensor's frame under the parent frame. DEVICE is a serial port's path or an
Ethernet sensor's HOST[:PORT] (default: URG_DEVICE, else /dev/ttyACM0).
Read-only: clients subscribe, nothing else. Prints the address it serves,
ws://ADDR:PORT, on standard output once it is ready; stops on SIGINT, SIGTERM
or SIGHUP (every stream ended, the lasers off, every client closed).

Options:
  --listen ADDR:PORT    serve there (default 127.0.0.1:8765; port 0 picks a
                        free one). An address other machines reach is named
                        in a warning: the protocol has no authentication
  --name NAME           the next sensor's name, in the order of the devices
                        (letters, digits and '_'; default its serial number)
  --pose NAME=X,Y,Z[,YAW[,PITCH,ROLL]]
                        where sensor NAME sits in the parent frame, metres and
                        degrees (default: every sensor at the origin)
  --frame FRAME         the parent frame (default base_link)
  --raw                 also offer each scan's reply as received, on
                        /NAME/scan/scip (std_msgs/msg/UInt8MultiArray)
  --intensity           ask every sensor for each reading's intensity too and
                        fill the LaserScans' intensities (raw counts); a
                        sensor without it ends the start in one line
  --max-clients N       clients served at once (default 16); one more is
                        refused with HTTP 503
  --queue-bytes N       what may wait for one client, in bytes (default
                        8388608); a client further behind loses its oldest
                        messages and is told "Send buffer limit reached"
  --queue-messages N    how many messages may wait for one client (default
                        1024)
  --idle-timeout S      close a client that read nothing, not even a ping,
                        for S seconds (default 15)
  --help                show this text

Exit status: 0 stopped by a signal; 1 a sensor could not be opened or the
address not bound; 2 bad usage; 3 every sensor was lost.

Examples:
  urg-bridge                          then open ws://localhost:8765
  urg-bridge --name front /dev/ttyACM0 --name rear 192.168.0.10
  urg-bridge --pose front=0.2,0,0.1 --pose rear=-0.2,0,0.1,180 \
             --name front /dev/ttyACM0 --name rear /dev/ttyACM1
  urg-sim --replay session.mcap --exec urg-bridge
)";
}

}  // namespace qrk::bridge
