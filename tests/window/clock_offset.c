/* Moves the process's monotonic clocks forward, for running the host tool as
 * if the computer had been up for weeks (LD_PRELOAD). The framework's
 * millisecond counter is CLOCK_MONOTONIC in milliseconds, cut to 32 bits.
 *
 *   TRAMLO_CLOCK_OFFSET_MS=N      adds N milliseconds
 *   TRAMLO_CLOCK_WRAP_IN_MS=N     instead: the counter reaches 2^32 (and wraps)
 *                                 N milliseconds after the process started
 *   TRAMLO_CLOCK_WRAP_ON_SIGNAL_MS=N  also: a SIGUSR2 moves the clock on so that
 *                                 the counter wraps N milliseconds later, where
 *                                 a test wants the wrap. Without one of the two
 *                                 above the counter starts at 2^31, so that the
 *                                 first such step is below 2^31 ms: 32-bit
 *                                 timers (the framework's) take a larger one
 *                                 for a step back and stall. Once per process,
 *                                 for the same reason.
 *
 * clock_gettime reads CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW,
 * CLOCK_MONOTONIC_COARSE and CLOCK_BOOTTIME moved by the offset; the calls
 * that wait until an absolute time on a named clock (condition variables,
 * which std::condition_variable's timed waits use, semaphores, timed
 * mutexes, clock_nanosleep) get the deadline moved back, so timed waits still
 * end when they should. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#define NS_PER_S 1000000000LL

static int64_t offset_ns; /* read and written atomically: a signal handler moves it */
static int64_t wrap_on_signal_ms = -1;
static int (*real_clock_gettime) (clockid_t, struct timespec*);

static int64_t offset (void) { return __atomic_load_n (&offset_ns, __ATOMIC_RELAXED); }

static int moved (clockid_t clock)
{
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE
           || clock == CLOCK_BOOTTIME;
}

static int64_t to_ns (const struct timespec* t) { return (int64_t) t->tv_sec * NS_PER_S + t->tv_nsec; }

static struct timespec from_ns (int64_t ns)
{
    if (ns < 0)
        ns = 0;
    struct timespec t = { (time_t) (ns / NS_PER_S), (long) (ns % NS_PER_S) };
    return t;
}

#define REAL(name) ((__typeof__ (&name)) dlsym (RTLD_NEXT, #name))

int clock_gettime (clockid_t clock, struct timespec* t)
{
    if (real_clock_gettime == NULL)
        real_clock_gettime = REAL (clock_gettime);
    const int result = real_clock_gettime (clock, t);
    if (result == 0 && moved (clock))
        *t = from_ns (to_ns (t) + offset());
    return result;
}

/* A deadline on a moved clock, as the real clock counts it. */
static struct timespec back (clockid_t clock, const struct timespec* deadline)
{
    return moved (clock) ? from_ns (to_ns (deadline) - offset()) : *deadline;
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* deadline)
{
    const struct timespec d = back (clock, deadline);
    return REAL (pthread_cond_clockwait) (c, m, clock, &d);
}

int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t clock, const struct timespec* deadline)
{
    const struct timespec d = back (clock, deadline);
    return REAL (pthread_mutex_clocklock) (m, clock, &d);
}

int sem_clockwait (sem_t* s, clockid_t clock, const struct timespec* deadline)
{
    const struct timespec d = back (clock, deadline);
    return REAL (sem_clockwait) (s, clock, &d);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* request, struct timespec* remain)
{
    if ((flags & TIMER_ABSTIME) == 0)
        return REAL (clock_nanosleep) (clock, flags, request, remain);
    const struct timespec d = back (clock, request);
    return REAL (clock_nanosleep) (clock, flags, &d, remain);
}

/* SIGUSR2: the counter now reads 2^32 - wrap_on_signal_ms, reached by moving
 * the clock on (never back). Timed waits already under way keep the deadlines
 * they were given. */
static void place_wrap (int signal_number)
{
    (void) signal_number;
    struct timespec now;
    real_clock_gettime (CLOCK_MONOTONIC, &now);
    const int64_t wrapAt = (int64_t) 1 << 32;
    const int64_t moved_ms = (to_ns (&now) + offset()) / 1000000;
    const int64_t target = wrapAt - wrap_on_signal_ms % wrapAt;
    const int64_t step = ((target - moved_ms % wrapAt) % wrapAt + wrapAt) % wrapAt;
    __atomic_add_fetch (&offset_ns, step * 1000000, __ATOMIC_RELAXED);
}

__attribute__ ((constructor)) static void read_offset (void)
{
    if (real_clock_gettime == NULL)
        real_clock_gettime = REAL (clock_gettime);
    const char* wrap = getenv ("TRAMLO_CLOCK_WRAP_IN_MS");
    const char* offset = getenv ("TRAMLO_CLOCK_OFFSET_MS");
    const char* on_signal = getenv ("TRAMLO_CLOCK_WRAP_ON_SIGNAL_MS");
    const int wrap_on_signal = on_signal != NULL && *on_signal != '\0';
    const int64_t wrap_in = wrap != NULL && *wrap != '\0' ? strtoll (wrap, NULL, 10)
                            : wrap_on_signal && offset == NULL ? (int64_t) 1 << 31
                                                               : -1;
    if (wrap_in >= 0)
    {
        struct timespec now;
        REAL (clock_gettime) (CLOCK_MONOTONIC, &now);
        const int64_t nowMs = to_ns (&now) / 1000000;
        const int64_t wrapAt = (int64_t) 1 << 32;
        int64_t ms = wrapAt - wrap_in - nowMs % wrapAt;
        if (ms < 0)
            ms += wrapAt;
        offset_ns = ms * 1000000;
    }
    else if (offset != NULL)
    {
        offset_ns = strtoll (offset, NULL, 10) * 1000000;
    }

    if (wrap_on_signal)
    {
        wrap_on_signal_ms = strtoll (on_signal, NULL, 10);
        struct sigaction action = { 0 };
        action.sa_handler = place_wrap;
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);
        sigaction (SIGUSR2, &action, NULL);
    }
}
