// The floor's output: bytes gathered into one of two page-aligned buffers,
// each full one written by a second thread while the other fills. The two
// sides wait for each other as the converter's run and writer do: a spin
// of up to FLOOR_SPIN_US microseconds (default the converter's, 50) where
// the process may run on more than one processor, never yielding, then a
// sleep on a condition variable. The writer moves off
// its creator's processor as it starts (Linux leaves a new thread there).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace floor_bench {

inline bool may_spin()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

inline std::chrono::microseconds spin_length()
{
    const char* setting = std::getenv("FLOOR_SPIN_US");
    return std::chrono::microseconds(setting != nullptr ? std::atoi(setting) : 50);
}

template <class Ready>
bool spin_until(Ready ready)
{
    static const bool worth_it = may_spin();
    static const auto length = spin_length();
    if (!worth_it || length.count() <= 0) return ready();
    const auto until = std::chrono::steady_clock::now() + length;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            __builtin_ia32_pause();
        }
    } while (std::chrono::steady_clock::now() < until);
    return ready();
}

class HandOver {
public:
    HandOver(int fd, std::size_t size) : fd_(fd), size_(size)
    {
        filling_ = static_cast<unsigned char*>(std::aligned_alloc(4096, size));
        spare_ = static_cast<unsigned char*>(std::aligned_alloc(4096, size));
        const int creator = sched_getcpu();
        thread_ = std::thread([this, creator] {
            move_off(creator);
            run();
        });
    }
    ~HandOver()
    {
        finish();
        std::free(filling_);
        std::free(spare_);
    }

    void put(const unsigned char* bytes, std::size_t n)
    {
        while (n > 0) {
            if (used_ == size_) flush();
            const std::size_t chunk = std::min(n, size_ - used_);
            std::memcpy(filling_ + used_, bytes, chunk);
            used_ += chunk;
            bytes += chunk;
            n -= chunk;
        }
    }
    // Hands over what is gathered and waits until it is written.
    void write_through()
    {
        flush();
        wait();
    }
    bool finish()
    {
        if (thread_.joinable()) {
            write_through();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                quit_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return !failed_;
    }

private:
    static void move_off(int processor)
    {
        cpu_set_t all, others;
        if (processor < 0 || sched_getaffinity(0, sizeof all, &all) != 0) return;
        others = all;
        CPU_CLR(processor, &others);
        if (CPU_COUNT(&others) == 0 || sched_setaffinity(0, sizeof others, &others) != 0) return;
        sched_setaffinity(0, sizeof all, &all);
    }
    void wait()
    {
        const auto written = [this] { return pending_ == 0; };
        if (spin_until(written)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, written);
    }
    void flush()
    {
        if (used_ == 0) return;
        wait();
        std::swap(filling_, spare_);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            pending_ = used_;
        }
        changed_.notify_all();
        used_ = 0;
    }
    void run()
    {
        const auto ready = [this] { return pending_ > 0 || quit_; };
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!ready()) {
                lock.unlock();
                spin_until(ready);
                lock.lock();
            }
            changed_.wait(lock, ready);
            if (pending_ == 0) return;
            const std::size_t n = pending_;
            lock.unlock();
            for (std::size_t done = 0; done < n && !failed_;) {
                const ssize_t got = ::write(fd_, spare_ + done, n - done);
                if (got <= 0) failed_ = true;
                done += got > 0 ? static_cast<std::size_t>(got) : 0;
            }
            lock.lock();
            pending_ = 0;
            changed_.notify_all();
        }
    }

    int fd_;
    std::size_t size_, used_ = 0;
    unsigned char *filling_, *spare_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::size_t> pending_{0};
    std::atomic<bool> quit_{false}, failed_{false};
    std::thread thread_;
};

}  // namespace floor_bench
