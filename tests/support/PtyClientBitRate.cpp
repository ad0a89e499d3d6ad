// SPDX-License-Identifier: Apache-2.0
// PtyClient::setBitRate, apart from the rest of PtyClient: the kernel's
// termios2, which takes any rate as a number, cannot be declared beside
// <termios.h>.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "PtyClient.h"

namespace qrk::test {

bool PtyClient::setBitRate(long bitRateBps) {
    termios2 settings{};
    if (ioctl(fd(), TCGETS2, &settings) != 0) {
        return false;
    }
    settings.c_cflag = (settings.c_cflag & ~CBAUD) | BOTHER;
    settings.c_cflag = (settings.c_cflag & ~(CBAUD << IBSHIFT)) | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(bitRateBps);
    settings.c_ospeed = static_cast<speed_t>(bitRateBps);
    return ioctl(fd(), TCSETS2, &settings) == 0;
}

}  // namespace qrk::test
