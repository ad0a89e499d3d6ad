// SPDX-License-Identifier: Apache-2.0
// Apart from the rest of PtyTransport: the kernel's termios2, which carries
// rates as numbers (also those without a Bnnn code, such as 250000), cannot be
// declared beside <termios.h>.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "PtyTransport.h"

namespace qrk::sim {

std::optional<ClientBitRates> readClientBitRates(int masterFd) {
    termios2 settings{};
    if (masterFd < 0 || ioctl(masterFd, TCGETS2, &settings) != 0) {
        return std::nullopt;
    }
    // An input rate of 0 means "the same as the output rate".
    long hears = settings.c_ispeed != 0 ? settings.c_ispeed : settings.c_ospeed;
    return ClientBitRates{static_cast<long>(settings.c_ospeed), hears};
}

}  // namespace qrk::sim
