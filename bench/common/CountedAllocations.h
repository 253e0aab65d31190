// Every allocation of the process, counted (operator new ends here too).
// Defines malloc: include it in exactly one source of a program.
#pragma once

#include <atomic>
#include <cstddef>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
