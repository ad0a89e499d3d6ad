// SPDX-License-Identifier: Apache-2.0
#include "FakeByteStream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qrk::test {

namespace {

// Lets a session own a stream while the test keeps the fake. It has no destructor of its own, so
// dropping it does not mark the fake closed: closed() turns true only through a call of close().
class FakeConnection final : public ByteStream {
  public:
    explicit FakeConnection(FakeByteStream& fake) : fake_(fake) {}
    LinkStatus read(std::string& bytes, Deadline deadline) override {
        return fake_.read(bytes, deadline);
    }
    LinkStatus write(std::string_view bytes, Deadline deadline) override {
        return fake_.write(bytes, deadline);
    }
    int errorNumber() const override { return fake_.errorNumber(); }
    std::size_t readsTakenElsewhere() const override { return fake_.readsTakenElsewhere(); }
    Transport transport() const override { return fake_.transport(); }
    LineSpeed* lineSpeed() override { return fake_.lineSpeed(); }
    void interruptRead() override { fake_.interruptRead(); }
    void clearInterrupt() override { fake_.clearInterrupt(); }
    void close() override { fake_.close(); }

  private:
    FakeByteStream& fake_;
};

}  // namespace

FakeByteStream::FakeByteStream(FakeClock& clock, Transport transport)
    : clock_(clock), transport_(transport) {
    // From here on the clock notifies changed_ when time moves or a wait begins. Without it a
    // reader asleep in readInOtherThread() would sleep on after advance() had made a chunk due.
    clock_.watchWaits(mutex_, changed_);
}

FakeByteStream::~FakeByteStream() {
    // The clock holds bare pointers to mutex_ and changed_, so they must be taken back before
    // these members are destroyed.
    clock_.forgetWaitWatcher(changed_);
}

std::unique_ptr<ByteStream> FakeByteStream::connection() {
    return std::make_unique<FakeConnection>(*this);
}

void FakeByteStream::queueChunk(Clock::Duration delay, std::string bytes) {
    // Makes an empty reply mean silence: a queued empty chunk would let a read return Ok with no
    // bytes.
    if (bytes.empty()) {
        return;
    }
    // Reads the clock with mutex_ held, so the lock order is the stream's mutex first, then the
    // clock's. The clock keeps to it by releasing its own mutex before it locks a watcher's.
    Clock::TimePoint arrival = clock_.now() + delay;
    // With a chunk due in 50 ms already queued, one delivered now also arrives in 50 ms. The queue
    // thus stays sorted, and the reads need to look only at its front.
    if (!chunks_.empty() && chunks_.back().arrival > arrival) {
        arrival = chunks_.back().arrival;  // bytes on a line keep their order
    }
    chunks_.push_back(Chunk{arrival, std::move(bytes)});
    changed_.notify_all();
}

void FakeByteStream::deliverAfter(Clock::Duration delay, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    queueChunk(delay, std::move(bytes));
}

void FakeByteStream::deliverInPieces(const std::string& bytes, std::size_t pieceBytes) {
    // Ten bytes in pieces of 4 give chunks of 4, 4 and 2. pieceBytes must be above zero, as the
    // loop advances by it.
    for (std::size_t at = 0; at < bytes.size(); at += pieceBytes) {
        deliver(bytes.substr(at, pieceBytes));
    }
}

void FakeByteStream::hangUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    hungUp_ = true;
    changed_.notify_all();
}

void FakeByteStream::answer(const std::string& command, std::string reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[command] = {std::move(reply)};
}

void FakeByteStream::answerInTurn(const std::string& command, std::deque<std::string> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Needs at least one reply, since write() takes the front one without looking.
    answers_[command] = std::move(replies);
}

void FakeByteStream::respondWith(std::function<void(const std::string& command)> responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<std::string> FakeByteStream::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

bool FakeByteStream::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

bool FakeByteStream::isHungUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hungUp_;
}

std::size_t FakeByteStream::readsTakenElsewhere() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readsTakenElsewhere_;
}

void FakeByteStream::takeReadsElsewhere(std::size_t reads) {
    std::lock_guard<std::mutex> lock(mutex_);
    readsTakenElsewhere_ += reads;
}

void FakeByteStream::interruptRead() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
}

void FakeByteStream::clearInterrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = false;
}

void FakeByteStream::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

LinkStatus FakeByteStream::read(std::string& bytes, Deadline deadline) {
    if (&deadline.clock() != &clock_) {
        std::fprintf(stderr, "FakeByteStream: a deadline on another clock than the fake's\n");
        std::abort();
    }
    return std::this_thread::get_id() == owner_ ? readInOwnThread(bytes, deadline)
                                                : readInOtherThread(bytes, deadline);
}

LinkStatus FakeByteStream::readInOwnThread(std::string& bytes, Deadline deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
        return LinkStatus::HungUp;
    }
    // With a deadline at 100 ms, a chunk due at 30 is returned and the clock stops at 30. One due
    // at 150 stays queued, and the read times out with the clock at 100.
    if (!chunks_.empty() && chunks_.front().arrival <= deadline.timePoint()) {
        const Clock::TimePoint arrival = chunks_.front().arrival;
        bytes += chunks_.front().bytes;
        chunks_.pop_front();
        // Moving the clock notifies this stream under mutex_, so holding the lock here would
        // deadlock.
        lock.unlock();
        clock_.sleepUntil(arrival);
        return LinkStatus::Ok;
    }
    if (chunks_.empty() && hungUp_) {
        return LinkStatus::HungUp;
    }
    lock.unlock();
    clock_.sleepUntil(deadline.timePoint());
    return LinkStatus::TimedOut;
}

LinkStatus FakeByteStream::readInOtherThread(std::string& bytes, Deadline deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (closed_) {
            return LinkStatus::HungUp;
        }
        // Stays set until clearInterrupt(), so later reads in this thread return at once too.
        if (interrupted_) {
            return LinkStatus::TimedOut;
        }
        const Clock::TimePoint now = clock_.now();
        if (!chunks_.empty() && chunks_.front().arrival <= now) {
            bytes += chunks_.front().bytes;
            chunks_.pop_front();
            return LinkStatus::Ok;
        }
        if (chunks_.empty() && hungUp_) {
            return LinkStatus::HungUp;
        }
        if (deadline.timePoint() <= now) {
            return LinkStatus::TimedOut;
        }
        // A thread waits on the clock, so this reader may move it. With that wait ending at 40 ms,
        // a deadline at 100 and a chunk at 25, it moves to 25; without the chunk, to 40.
        if (std::optional<Clock::TimePoint> waited = clock_.earliestWait()) {
            const Clock::TimePoint until = std::min(*waited, deadline.timePoint());
            const bool chunkFirst = !chunks_.empty() && chunks_.front().arrival <= until;
            const Clock::TimePoint next = chunkFirst ? chunks_.front().arrival : until;
            lock.unlock();
            if (chunkFirst) {
                // Leaves a wait that ends at this same instant asleep, so the next pass can hand
                // over the chunk first. A later read then ends the wait through sleepUntil().
                clock_.moveToArrival(next);
            } else {
                clock_.sleepUntil(next);
            }
            lock.lock();
            continue;
        }
        // Nothing is due and no one waits on the clock, so time stands still until the test acts.
        // Telling changed_ releases waitForReader().
        readerIdle_ = chunks_.empty() || chunks_.front().arrival > now;
        changed_.notify_all();
        changed_.wait(lock);
        readerIdle_ = false;
    }
}

void FakeByteStream::waitForReader() const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag alone is not enough: after a delivery it stays true until the reader wakes, so the
    // queue is checked as well.
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] {
            return readerIdle_ && (chunks_.empty() || chunks_.front().arrival > clock_.now());
        })) {
        std::fprintf(stderr, "FakeByteStream: no reader in another thread came to wait\n");
        std::abort();
    }
}

LinkStatus FakeByteStream::write(std::string_view bytes, Deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (hungUp_ || closed_) {
        return LinkStatus::HungUp;
    }
    // A command may come in parts: "Q" and then "T\n" are recorded as one "QT".
    partialCommand_ += bytes;
    for (std::size_t end = partialCommand_.find('\n'); end != std::string::npos;
         end = partialCommand_.find('\n')) {
        std::string command = partialCommand_.substr(0, end);
        partialCommand_.erase(0, end + 1);
        commands_.push_back(command);
        auto found = answers_.find(command);
        if (found == answers_.end()) {
            // Called through a copy, since respondWith() may replace the member while the lock is
            // released.
            if (std::function<void(const std::string&)> responder = responder_) {
                // Unlocked: a responder scripts the fake as a test does.
                lock.unlock();
                responder(command);
                lock.lock();
            }
            continue;
        }
        std::deque<std::string>& replies = found->second;
        queueChunk(Clock::Duration::zero(), replies.front());
        // The last reply is kept: replies a and b are given as a, b, b and so on.
        if (replies.size() > 1) {
            replies.pop_front();
        }
    }
    return LinkStatus::Ok;
}

}  // namespace qrk::test
