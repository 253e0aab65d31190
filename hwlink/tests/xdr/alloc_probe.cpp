#include "alloc_probe.h"

#include <atomic>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> g_on{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};
std::atomic<size_t> g_largest{0};

void note(size_t size)
{
    if (!g_on.load(std::memory_order_relaxed))
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}
} // namespace

// The probe replaces the allocator entry points of this test program only.
extern "C" void* malloc(size_t size)
{
    note(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    note(count * size);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    if (!p) {
        note(size);
    } else if (g_on.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    return __libc_realloc(p, size);
}

extern "C" void free(void* p)
{
    if (p && g_on.load(std::memory_order_relaxed))
        g_frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}

namespace AllocProbe {

void start()
{
    g_allocations = 0;
    g_frees = 0;
    g_largest = 0;
    g_on = true;
}

Figures stop()
{
    g_on = false;
    Figures f;
    f.allocations = g_allocations;
    f.frees = g_frees;
    f.largest = g_largest;
    return f;
}

} // namespace AllocProbe
