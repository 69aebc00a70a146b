// Threads of the base runtime layer, on std::thread.
//
// The state the running thread touches (stop event, end flag, thread id)
// lives in a shared record that the thread holds too, so the thread object
// can never be freed under a running thread: its destructor stops and joins
// the thread, or detaches it when the last reference is dropped by the thread
// itself.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "tarsa/base/kernel.h"
#include "tarsa/base/log.h"

namespace {

// Nice values for the scheduling settings 0 (lowest) to 6 (highest). Raising
// a thread above normal needs the privilege to do so; without it the thread
// keeps the normal setting.
const int c_niceOfPriority[7] = {19, 10, 5, 0, -5, -10, -20};

int NiceOf(int priority)
{
    if (priority < 0) {
        priority = 0;
    } else if (priority > 6) {
        priority = 6;
    }
    return c_niceOfPriority[priority];
}

uint64_t CurrentThreadID() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

void ApplyPriority(uint64_t threadID, int priority)
{
    // On Linux the nice value of a thread id applies to that thread alone.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threadID), NiceOf(priority)) != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "thread %llu: scheduling setting %d not applied\n",
                             static_cast<unsigned long long>(threadID), priority);
    }
}

void ApplyAffinity(unsigned int affinity)
{
    if (affinity == 0 || affinity == 0xFFFFFFFFu) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if ((affinity >> cpu) & 1u) {
            CPU_SET(cpu, &set);
        }
    }
    // Best effort: a mask naming no available CPU leaves the thread free.
    (void)::pthread_setaffinity_np(::pthread_self(), sizeof(set), &set);
}

// What the running thread shares with its thread object.
struct ThreadShared {
    ~ThreadShared() { KoSafeRelease(&stopEvent); }

    IKoEvent* stopEvent = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;   // the thread has recorded its id
    bool finished = false;  // the function has returned
    uint64_t threadID = 0;
    int priority = 3;
    bool priorityGiven = false;
};

class CKoThread : public IKoThread {
public:
    static bool CreateInstance(unsigned int affinity, IKoThread** thread)
    {
        if (thread == nullptr) {
            return false;
        }
        CKoThread* object = new (std::nothrow) CKoThread(affinity);
        if (object != nullptr && !object->_Init()) {
            KoSafeRelease(&object);
        }
        *thread = object;
        return *thread != nullptr;
    }

    ~CKoThread() override
    {
        std::lock_guard<std::mutex> control(m_control);
        if (!m_worker.joinable()) {
            return;
        }
        m_shared->stopEvent->Set();
        if (m_worker.get_id() == std::this_thread::get_id()) {
            m_worker.detach();  // released from its own function: it ends on its own
        } else {
            m_worker.join();
        }
    }

    uint64_t GetThreadID() override
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        return m_shared->threadID;
    }

    bool IsRunning() override
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        return m_shared->started && !m_shared->finished;
    }

    bool Start(KoThreadProc function, char const* name, void* user) override
    {
        if (function == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> control(m_control);
        if (m_worker.joinable()) {
            if (!_IsFinished()) {
                return false;  // still running
            }
            m_worker.join();
        }
        m_function = function;
        m_user = user;
        m_name = name != nullptr ? std::string(name).substr(0, 15) : std::string();
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->stopEvent->Reset();
        m_shared->started = false;
        m_shared->finished = false;
        m_shared->threadID = 0;
        return true;
    }

    bool Run(unsigned int /*flags*/) override
    {
        std::lock_guard<std::mutex> control(m_control);
        if (m_function == nullptr || m_worker.joinable()) {
            return false;
        }
        std::shared_ptr<ThreadShared> shared = m_shared;
        const KoThreadProc function = m_function;
        void* const user = m_user;
        const std::string name = m_name;
        const unsigned int affinity = m_nAffinity;
        try {
            m_worker = std::thread([shared, function, user, name, affinity] {
                _Body(shared, function, user, name, affinity);
            });
        } catch (std::system_error const&) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "thread %s: could not be created\n", name.c_str());
            return false;
        }
        m_function = nullptr;  // one Run for each Start
        // Wait for the thread to record its id, so GetThreadID is set on return.
        std::unique_lock<std::mutex> lock(shared->lock);
        shared->changed.wait(lock, [&shared] { return shared->started; });
        return true;
    }

    void Stop() override { m_shared->stopEvent->Set(); }

    bool Wait(unsigned int milliseconds) override
    {
        {
            std::unique_lock<std::mutex> lock(m_shared->lock);
            auto ended = [this] { return !m_shared->started || m_shared->finished; };
            if (milliseconds == c_nKoInfinite) {
                m_shared->changed.wait(lock, ended);
            } else if (!m_shared->changed.wait_until(
                           lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), ended)) {
                return false;
            }
        }
        // The function has returned (or never ran): collect the thread.
        std::lock_guard<std::mutex> control(m_control);
        if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
            m_worker.join();
        }
        return true;
    }

    void SetPriority(int priority) override
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->priority = priority;
        m_shared->priorityGiven = true;
        if (m_shared->started && !m_shared->finished) {
            ApplyPriority(m_shared->threadID, priority);
        }
    }

private:
    explicit CKoThread(unsigned int affinity) : m_nAffinity(affinity) {}

    bool _Init()
    {
        m_shared = std::make_shared<ThreadShared>();
        return KoKernel::KoCreateEvent(true, false, &m_shared->stopEvent);
    }

    bool _IsFinished()
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        return m_shared->finished;
    }

    static void _Body(std::shared_ptr<ThreadShared> const& shared, KoThreadProc function, void* user,
                      std::string const& name, unsigned int affinity)
    {
        if (!name.empty()) {
            (void)::pthread_setname_np(::pthread_self(), name.c_str());
        }
        ApplyAffinity(affinity);
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->threadID = CurrentThreadID();
            if (shared->priorityGiven) {
                ApplyPriority(shared->threadID, shared->priority);
            }
            shared->started = true;
        }
        shared->changed.notify_all();
        function(user, shared->stopEvent);
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->finished = true;
        }
        shared->changed.notify_all();
    }

    const unsigned int m_nAffinity;
    std::shared_ptr<ThreadShared> m_shared;
    std::mutex m_control;  // guards the fields below and the std::thread
    std::thread m_worker;
    KoThreadProc m_function = nullptr;
    void* m_user = nullptr;
    std::string m_name;
};

}  // namespace

namespace KoKernel {

bool KoCreateThread(IKoThread** thread, unsigned int affinity) { return CKoThread::CreateInstance(affinity, thread); }

}  // namespace KoKernel
