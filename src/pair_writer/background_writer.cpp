#include "pair_writer/background_writer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "system/quiet_thread.h"
#include "system/spin_wait.h"
#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace bmp565 {

struct BackgroundWriter::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    AlignedBlock spare;  // the buffer being written, or free
    // Bytes of `spare` to write; 0 when idle. Changed under the mutex, also
    // read without it while a thread spins.
    std::atomic<std::size_t> pending{0};
    PendingWrite write;  // the write to make, once `pending` says so
    std::atomic<bool> quit{false};
    std::thread thread;
};

BackgroundWriter::BackgroundWriter(std::size_t buffer_size, Write write)
    : buffer_size_(buffer_size), write_(std::move(write))
{
}

BackgroundWriter::~BackgroundWriter()
{
    stop(nullptr);
}

bool BackgroundWriter::running() const
{
    return shared_ && shared_->thread.joinable();
}

bool BackgroundWriter::start()
{
    if (running()) return true;
    try {
        if (!shared_) {
            shared_ = std::make_unique<Shared>();
            shared_->spare.allocate(buffer_size_);
        }
        shared_->quit = false;
        try {
            // A new thread starts on its creator's processor, and Linux was
            // seen to leave it there: the two threads, both spinning, then
            // shared one processor, taking turns at each yield, for the 30
            // to 60 ms until the system balanced its load (an 8000 x 8000
            // picture took 75 ms instead of 50). So the writer moves off it.
            // It takes no signal but SIGALRM, which only wait() sends it,
            // after a stop.
            const int creator = current_processor();
            shared_->thread = start_quiet_thread([this, creator] {
                move_off_processor(creator);
                run();
            });
        } catch (...) {
            // No thread: the writes stay in the caller's.
        }
    } catch (const std::bad_alloc&) {
    }
    return running();
}

void BackgroundWriter::run()
{
    Shared& shared = *shared_;
    const auto ready = [&] { return shared.pending > 0 || shared.quit; };
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        if (!ready()) {
            lock.unlock();
            spin_until(ready);
            lock.lock();
        }
        shared.changed.wait(lock, ready);
        if (shared.pending == 0) return;
        const PendingWrite write = shared.write;
        lock.unlock();
        write_(shared.spare.get() + write.first, write);
        lock.lock();
        shared.pending = 0;
        shared.changed.notify_all();
    }
}

void BackgroundWriter::wait(bool (*stopped)())
{
    if (!running()) return;
    const auto written = [&] { return shared_->pending == 0; };
    if (spin_until(written)) return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // A write to a device can wait for ever (a terminal nobody reads).
    while (!shared_->changed.wait_for(lock, std::chrono::milliseconds(100), written)) {
#ifndef _WIN32
        if (stopped != nullptr && stopped()) pthread_kill(shared_->thread.native_handle(), SIGALRM);
#else
        (void)stopped;
#endif
    }
}

void BackgroundWriter::hand_over(AlignedBlock& full, const PendingWrite& write)
{
    std::swap(full, shared_->spare);
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->write = write;
        shared_->pending = write.n;
    }
    shared_->changed.notify_all();
}

void BackgroundWriter::stop(bool (*stopped)())
{
    if (!running()) return;
    wait(stopped);
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->quit = true;
    }
    shared_->changed.notify_all();
    shared_->thread.join();
}

}  // namespace bmp565
