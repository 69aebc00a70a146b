/*
 * Puts threads to sleep and wakes them through the raw futex system call, using its
 * process-private operations, so the word cannot serve two processes. Call results are dropped,
 * which is why waiters must test their condition again.
 */
#include "foundation/futex.h"

#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");

long Futex(std::atomic<uint32_t>& word, int operation, uint32_t value, timespec const* relative)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, value, relative, nullptr, 0);
}

}  // namespace

void KoFutexWait(std::atomic<uint32_t>& word, uint32_t seen, int64_t nanoseconds)
{
    if (nanoseconds < 0) {
        Futex(word, FUTEX_WAIT_PRIVATE, seen, nullptr);
        return;
    }
    timespec relative{};
    // For example, 1500000000 ns becomes 1 s and 500000000 ns.
    relative.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    relative.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    Futex(word, FUTEX_WAIT_PRIVATE, seen, &relative);
}

void KoFutexWake(std::atomic<uint32_t>& word, int count)
{
    // Advancing first means a waiter about to sleep on the old value returns at once instead of
    // missing the wake.
    word.fetch_add(1, std::memory_order_release);
    Futex(word, FUTEX_WAKE_PRIVATE, static_cast<uint32_t>(count), nullptr);
}
