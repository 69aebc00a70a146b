#include "stream/queue_wake.h"

#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long Futex(std::atomic<uint32_t>* word, int operation, uint32_t value, timespec const* relative)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), operation, value, relative, nullptr, 0);
}

}  // namespace

void CKoQueueWake::NotifyOne()
{
    m_nSequence.fetch_add(1, std::memory_order_release);
    Futex(&m_nSequence, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void CKoQueueWake::_Sleep(uint32_t seen, int64_t nanoseconds)
{
    if (nanoseconds < 0) {
        Futex(&m_nSequence, FUTEX_WAIT_PRIVATE, seen, nullptr);
        return;
    }
    // A relative time-out, measured on the monotonic clock.
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    relative.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    Futex(&m_nSequence, FUTEX_WAIT_PRIVATE, seen, &relative);
}
