// Receiving on the waiting thread: a host thread that waits for what the
// link will bring (a command's reply, the next result of a stream) reads the
// socket itself while no other thread does, instead of sleeping until the
// receive thread has read the frame and woken it.
//
// Why: a result handed from the receive thread to a sleeping host thread
// costs a second thread's wake per frame (on a virtual machine an
// inter-processor interrupt, far more than a system call), and a command's
// round trip needs two threads scheduled where a plain socket needs one.
// With the waiter reading, one thread sleeps per frame, in the socket, as a
// plain blocking reader does.
//
// One thread reads at a time: the client's reader token goes to the receive
// thread or to one waiting caller (the leader); other waiters follow, asleep
// until the leader has handed on a batch of frames or let the token go. The
// frames are handed on in the order they came, one at a time, whoever reads:
// the cutter and its buffers belong to the token, not to a thread.
//
// Host code never runs on a caller's thread for a frame: a frame whose
// handling would call into the host (a data callback, a device callback, an
// exception report's notices) is handed back to the receive thread, with all
// the frames after it, and the caller follows from then on. A broken link is
// always reported from the receive thread. The notify tells which frames a
// caller may hand on (IKoCallerDelivery); a client whose notify does not say
// hands every frame on on its receive thread.
#pragma once

#include "tarsa/base/mem_block.h"

// What a waiting caller waits for; asked after each batch of frames and
// between waits (from the caller's own thread only).
class IKoCallerGoal {
public:
    virtual bool Reached() = 0;

protected:
    ~IKoCallerGoal() = default;
};

// An IKoCallerGoal of a callable.
template <class Test>
class CKoCallerGoal final : public IKoCallerGoal {
public:
    explicit CKoCallerGoal(Test test) : m_test(test) {}
    bool Reached() override { return m_test(); }

private:
    Test m_test;
};

template <class Test>
CKoCallerGoal<Test> KoCallerGoal(Test test)
{
    return CKoCallerGoal<Test>(test);
}

// What ReceiveUntil came to.
enum EKoCallerReceive {
    KoCallerReceive_Reached = 1,      // the goal holds
    KoCallerReceive_TimedOut = 0,     // the time ran out first
    KoCallerReceive_Unavailable = -1  // the caller cannot receive here (no
                                      // connection, a link that broke or is
                                      // being closed, a client that does not
                                      // offer it, or a thread that is already
                                      // receiving): wait the ordinary way
};

// Offered by a TCP client (found with dynamic_cast).
class IKoTCPCallerReceive {
public:
    // Receives on the calling thread, or follows the thread that does, until
    // goal.Reached() or `milliseconds` pass (c_nKoInfinite: no limit).
    virtual int ReceiveUntil(IKoCallerGoal& goal, unsigned int milliseconds) = 0;

protected:
    ~IKoTCPCallerReceive() = default;
};

// Offered by a client's notify (found with dynamic_cast): whether a whole
// frame may be handed to it (OnReceiveData) on a waiting caller's thread.
// Called on that thread, just before it would be; false hands it back to
// the receive thread.
class IKoCallerDelivery {
public:
    virtual bool CanDeliverOnCaller(IKoMemBlock* frame) = 0;

protected:
    ~IKoCallerDelivery() = default;
};
