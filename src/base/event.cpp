// Events: a flag behind a mutex and a condition variable. Timed waits measure
// against the steady clock, so a change of the wall clock neither cuts a wait
// short nor stretches it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "tarsa/base/kernel.h"

namespace {

class CKoEvent : public IKoEvent {
public:
    static bool CreateInstance(bool manualReset, bool initiallySet, IKoEvent** event)
    {
        if (event == nullptr) {
            return false;
        }
        *event = new (std::nothrow) CKoEvent(manualReset, initiallySet);
        return *event != nullptr;
    }

    void Set() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bSet = true;
        if (m_bManualReset) {
            m_changed.notify_all();
        } else {
            m_changed.notify_one();
        }
    }

    void Reset() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bSet = false;
    }

    bool Wait(unsigned int milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        auto isSet = [this] { return m_bSet; };
        bool set = false;
        if (milliseconds == 0) {
            // A poll: receive loops call this between frames, so it must not
            // enter a timed wait on the condition variable.
            set = m_bSet;
        } else if (milliseconds == c_nKoInfinite) {
            m_changed.wait(lock, isSet);
            set = true;
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            set = m_changed.wait_until(lock, deadline, isSet);
        }
        if (set && !m_bManualReset) {
            m_bSet = false;  // an auto-reset event wakes one waiter per Set
        }
        return set;
    }

private:
    CKoEvent(bool manualReset, bool initiallySet) : m_bManualReset(manualReset), m_bSet(initiallySet) {}

    const bool m_bManualReset;
    bool m_bSet;
    std::mutex m_lock;
    std::condition_variable m_changed;
};

}  // namespace

namespace KoKernel {

bool KoCreateEvent(bool manualReset, bool initiallySet, IKoEvent** event)
{
    return CKoEvent::CreateInstance(manualReset, initiallySet, event);
}

}  // namespace KoKernel
