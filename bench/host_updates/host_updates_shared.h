/* The table both servers stamp: completion time (CLOCK_MONOTONIC, ns) of
   every post by its sequence number, and how many posts were completed. */
#pragma once

#include <stddef.h>
#include <stdint.h>

struct HostUpdatesShared {
    uint64_t capacity;
    uint64_t delivered;
    int64_t stamps[];
};

static inline size_t HostUpdatesSharedSize(uint64_t capacity)
{
    return sizeof(struct HostUpdatesShared) + capacity * sizeof(int64_t);
}
