// A 32-bit word a thread sleeps on until another changes it (Linux futex),
// for the hand-overs whose cost is counted in system calls and wakes: a
// waker that finds nobody asleep makes no call at all, and the waiter needs
// no lock (a condition variable re-takes its mutex after every wake).
//
// The protocol is the usual one: the waiter reads the word, checks its
// condition, and sleeps only while the word still holds what it read; the
// waker changes the condition, advances the word, then wakes.
#pragma once

#include <atomic>
#include <cstdint>

// Sleeps while *word reads `seen`, at most `nanoseconds` (< 0: no limit,
// measured on the monotonic clock). Returns at once when the word differs,
// and on a wake or a signal: the caller tests its condition whatever ended
// the sleep.
void KoFutexWait(std::atomic<uint32_t>& word, uint32_t seen, int64_t nanoseconds);

// Advances *word and wakes up to `count` of its sleepers.
void KoFutexWake(std::atomic<uint32_t>& word, int count);
