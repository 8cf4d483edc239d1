#include "tests/support/RealtimeGuard.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

namespace
{
    // Set only on the watched thread, while it is watched.
    thread_local bool watching = false;

    std::atomic<long> lockCount { 0 };
    std::atomic<long> systemCallCount { 0 };
    std::atomic<long> yieldCount { 0 };
    std::atomic<long> firstSystemCall { -1 };

    inline void noteLock() noexcept
    {
        if (watching)
            lockCount.fetch_add (1, std::memory_order_relaxed);
    }

    // Every system call of the watched thread arrives here instead of in the
    // kernel. It returns -ENOSYS to the caller.
    void onSystemCall (int, siginfo_t* info, void* context) noexcept
    {
        if (watching)
        {
            if (info->si_syscall == __NR_sched_yield)
            {
                yieldCount.fetch_add (1, std::memory_order_relaxed);
            }
            else
            {
                long expected = -1;
                firstSystemCall.compare_exchange_strong (expected, info->si_syscall);
                systemCallCount.fetch_add (1, std::memory_order_relaxed);
            }
        }

        static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
    }

    // Traps every system call of the calling thread except the return from a
    // signal handler and the end of the thread.
    bool trapSystemCalls() noexcept
    {
        static std::once_flag handlerInstalled;
        std::call_once (handlerInstalled, []
        {
            struct sigaction action {};
            action.sa_sigaction = onSystemCall;
            action.sa_flags = SA_SIGINFO;
            sigemptyset (&action.sa_mask);
            sigaction (SIGSYS, &action, nullptr);
        });

        sock_filter program[] = {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        };
        sock_fprog filter { (unsigned short) (sizeof (program) / sizeof (program[0])), program };

        return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    }
}

//==============================================================================
// Replacements that count on the watched thread and forward unchanged.
// The C library's own entry points, bound by their versioned names so that
// they do not resolve to the replacements below.
__asm__ (".symver zavLibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver zavLibcRwlockRdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver zavLibcRwlockWrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C"
{
    int zavLibcMutexLock (pthread_mutex_t*);
    int zavLibcRwlockRdlock (pthread_rwlock_t*);
    int zavLibcRwlockWrlock (pthread_rwlock_t*);

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        return zavLibcMutexLock (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return zavLibcRwlockRdlock (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return zavLibcRwlockWrlock (lock);
    }

    // The C library's rand is random's generator under the library's lock;
    // this is the same call, so the sequence of numbers is unchanged.
    int rand() noexcept
    {
        noteLock();
        return (int) random();
    }
}

namespace zavtest
{
RealtimeReport runWatched (const std::function<void()>& setup, const std::function<void()>& body)
{
    RealtimeReport report;

    std::thread watched ([&]
    {
        setup();

        // A thread's first allocation sets up its allocator arena with system
        // calls, and the arena maps more of its memory as it grows. Do both
        // here, so that a small allocation while watched is counted and
        // served rather than failed, and the thread's end can still free.
        static void* volatile warmUp = nullptr;
        warmUp = std::malloc (64 * 1024);
        std::free (warmUp);

        lockCount = 0;
        systemCallCount = 0;
        yieldCount = 0;
        firstSystemCall = -1;
        report.guarded = trapSystemCalls();

        {
            ScopedAllocationCount allocations;
            watching = true;
            body();
            watching = false;
            report.allocations = allocations.count();
        }

        report.locks = lockCount.load();
        report.systemCalls = systemCallCount.load();
        report.yields = yieldCount.load();
        report.firstSystemCall = firstSystemCall.load();
    });

    watched.join();
    return report;
}
}
