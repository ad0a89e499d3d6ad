// SPDX-License-Identifier: Apache-2.0
// Preloaded into a GLUT program (LD_PRELOAD): logs when each glutSwapBuffers
// returns, to the file TARVIK_SWAP_LOG names, and otherwise changes nothing.
// The program under test stays as it ships.
#include <GL/glut.h>
#include <dlfcn.h>

#include "MonotonicTimeLog.h"

namespace {

qrk::bench::MonotonicTimeLog swapLog("TARVIK_SWAP_LOG", ::write);

using SwapFunction = void (*)();

SwapFunction realSwap() {
    static const auto real = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    return real;
}

}  // namespace

extern "C" void glutSwapBuffers() {
    realSwap()();
    swapLog.recordNow();
}
