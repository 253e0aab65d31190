#include "alloc_probe.h"

#include <cstdlib>

// The probe passes every call on to the allocator it stands in front of:
// AddressSanitizer's when the program is built with it, else the C library's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TB_PROBE_UNDER_ASAN 1
#endif
#endif
// The sanitizer calls them while it sets itself up, before its checks could
// run: the probe's own code carries none.
#if defined(__SANITIZE_ADDRESS__) || defined(TB_PROBE_UNDER_ASAN)
#define TB_REAL(name) __interceptor_##name
#define TB_PROBE __attribute__((no_sanitize("address", "undefined")))
#else
#define TB_REAL(name) __libc_##name
#define TB_PROBE
#endif

extern "C" {
void* TB_REAL(malloc)(size_t);
void* TB_REAL(calloc)(size_t, size_t);
void* TB_REAL(realloc)(void*, size_t);
void TB_REAL(free)(void*);
}

// Plain words with atomic built-ins: the entry points call no other function
// of this program (an unoptimised std::atomic member would be one).
namespace {
bool g_on = false;
long g_allocations = 0;
long g_frees = 0;
size_t g_largest = 0;

TB_PROBE inline bool on()
{
    return __atomic_load_n(&g_on, __ATOMIC_RELAXED);
}

TB_PROBE inline void noteSize(size_t size)
{
    size_t seen = __atomic_load_n(&g_largest, __ATOMIC_RELAXED);
    while (size > seen
           && !__atomic_compare_exchange_n(&g_largest, &seen, size, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

TB_PROBE inline void note(size_t size)
{
    if (!on())
        return;
    __atomic_fetch_add(&g_allocations, 1, __ATOMIC_RELAXED);
    noteSize(size);
}
} // namespace

// The probe replaces the allocator entry points of this test program only.
extern "C" TB_PROBE void* malloc(size_t size)
{
    note(size);
    return TB_REAL(malloc)(size);
}

extern "C" TB_PROBE void* calloc(size_t count, size_t size)
{
    note(count * size);
    return TB_REAL(calloc)(count, size);
}

extern "C" TB_PROBE void* realloc(void* p, size_t size)
{
    if (!p)
        note(size);
    else if (on())
        noteSize(size);
    return TB_REAL(realloc)(p, size);
}

extern "C" TB_PROBE void free(void* p)
{
    if (p && on())
        __atomic_fetch_add(&g_frees, 1, __ATOMIC_RELAXED);
    TB_REAL(free)(p);
}

namespace AllocProbe {

void start()
{
    __atomic_store_n(&g_allocations, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_frees, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_largest, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_on, true, __ATOMIC_SEQ_CST);
}

Figures stop()
{
    __atomic_store_n(&g_on, false, __ATOMIC_SEQ_CST);
    Figures f;
    f.allocations = __atomic_load_n(&g_allocations, __ATOMIC_RELAXED);
    f.frees = __atomic_load_n(&g_frees, __ATOMIC_RELAXED);
    f.largest = __atomic_load_n(&g_largest, __ATOMIC_RELAXED);
    return f;
}

} // namespace AllocProbe
