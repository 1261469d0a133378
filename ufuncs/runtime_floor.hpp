// The oldest C++ runtime the wheel runs on: GCC 11's libstdc++ (GLIBCXX_3.4.29), beside glibc 2.34,
// which is manylinux_2_34 (tests/package fails naming any symbol that needs more).
//
// GCC 12's libstdc++ took noexcept off condition_variable::wait(unique_lock<mutex>&), so that
// pthread_cancel may unwind a thread out of the wait, and gave it a new version, GLIBCXX_3.4.30,
// which headers of GCC 12 and later bind. Its GLIBCXX_3.4.11 entry, exported by every libstdc++
// since GCC 4.4, calls the same function from a noexcept frame: it differs only for a cancelled
// thread (it terminates), and nothing cancels the pool's threads. Binding that entry keeps the
// wheel off GCC 12's runtime. Included by the one source that waits (pool.cpp): a .symver binds
// the references of its own translation unit only.
#pragma once

#include <condition_variable>  // defines __GLIBCXX__ where the runtime is libstdc++

#if defined(__GLIBCXX__) && defined(__x86_64__) && defined(__linux__)
__asm__(
    ".symver _ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE,"
    "_ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE@GLIBCXX_3.4.11");
#endif
