// SPDX-License-Identifier: Apache-2.0
#pragma once

// A TCP listener on 127.0.0.1 that behaves as a network sensor gone wrong
// would, for the library's failure tests: one that never completes a
// connection, one that accepts and says nothing, one that closes at once,
// one that answers in something other than SCIP, one that closes once the
// start-up commands are through. Everything stays on the
// loopback interface; the listener thread ends with the object.

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace qrk::test {

class LoopbackListener {
  public:
    enum class Behaviour {
        NeverAccepts,  // its queue is full: a new connection is never completed
        Silent,        // the connection is made, nothing is ever sent back
        ClosesAtOnce,  // each connection is closed as soon as it is accepted
        Answers,       // whatever comes is answered with the given bytes
        // QT and SCIP2.0 are answered as a sensor does; the next other command
        // closes the connection, as a sensor that another client has may do.
        ClosesAfterStart,
        // Commands answered from a script (startScripted()).
        Scripted,
    };

    // Listens on a free port of 127.0.0.1. Null when the machine refuses.
    static std::unique_ptr<LoopbackListener> start(Behaviour behaviour, std::string answer = {});

    // Answers each command (without its LF) found in `replies` with its
    // bytes; after the reply to `closeAfter`, or at a command not in
    // `replies`, closes the connection in the orderly way (a FIN, not a
    // reset), as a sensor whose server ends the session does.
    static std::unique_ptr<LoopbackListener> startScripted(
        std::map<std::string, std::string> replies, std::string closeAfter);

  private:
    // start(), with the script set before the thread that serves it starts.
    static std::unique_ptr<LoopbackListener> start(Behaviour behaviour, std::string answer,
                                                   std::map<std::string, std::string> replies,
                                                   std::string closeAfter);

  public:
    // "127.0.0.1:PORT", for a device string.
    std::string address() const;

    // A port on 127.0.0.1 that nothing listens on now: it was free a moment
    // ago and has been closed again.
    static std::string refusingAddress();

    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

  private:
    LoopbackListener() = default;
    void serve();
    // Takes what `client` sent; false when the connection is to be closed.
    bool answer(int client, std::string& received);

    Behaviour behaviour_ = Behaviour::Silent;
    std::string answer_;
    std::map<std::string, std::string> replies_;  // Scripted, ClosesAfterStart
    std::string closeAfter_;
    int listenFd_ = -1;
    int fillerFd_ = -1;  // the connection that fills a NeverAccepts queue
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread server_;
};

}  // namespace qrk::test
