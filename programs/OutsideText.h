// SPDX-License-Identifier: Apache-2.0
#pragma once

// Text that came from outside (a sensor's fields, a recording's names and
// commands) as the programs show it on a terminal: nothing in it can move
// the cursor, clear the screen, forge a line of its own or cut the value
// short. Printable ASCII and valid UTF-8 stay as they are; a backslash
// becomes "\\", a tab, CR and LF "\t", "\r" and "\n", and every other
// control byte (NUL, ESC, DEL, the C1 controls) and every byte that is no
// UTF-8 "\xHH". Text of our own stays as it was, so a whole line may go
// through it.

#include <string>
#include <string_view>

namespace qrk::programs {

std::string escapedText(std::string_view text);

}  // namespace qrk::programs
