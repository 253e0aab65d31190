/* Procedure 2 of the reference server: walks every entry of the decoded
   post, as a subscriber would, then stamps the post's completion into the
   shared table the benchmark named in HOST_UPDATES_SHM. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "host_updates.h"
#include "host_updates_shared.h"

/* Keeps the mapping for the life of the process once attach succeeds. A failed attempt leaves it
   NULL, so the next post tries again. */
static struct HostUpdatesShared* shared;

static struct HostUpdatesShared* attach(void)
{
    if (shared)
        return shared;
    const char* name = getenv("HOST_UPDATES_SHM");
    int fd = name ? shm_open(name, O_RDWR, 0) : -1;
    if (fd < 0)
        return NULL;
    /* The length to map depends on the capacity stored in the object itself, so the header is read
       before mmap. */
    struct HostUpdatesShared header;
    if (pread(fd, &header, sizeof header, 0) != (ssize_t)sizeof header) {
        close(fd);
        return NULL;
    }
    void* map = mmap(NULL, HostUpdatesSharedSize(header.capacity), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    /* The mapping stays valid after its descriptor is closed. */
    close(fd);
    shared = map == MAP_FAILED ? NULL : (struct HostUpdatesShared*)map;
    return shared;
}

/* Being volatile, it forces the compiler to keep the sum, and with it the reads of the entries. */
volatile uint32_t reference_sink;

RPCResult* post_update_3_svc(HostUpdateRequest* request, struct svc_req* caller)
{
    /* Static because the returned pointer must outlive the call; each call rewrites the same
       object. */
    static RPCResult result;
    static char empty[1];
    (void)caller;
    uint32_t sum = 0;
    uint32_t sequence = 0;
    for (u_int b = 0; b < request->blocks.blocks_len; ++b) {
        const DeviceMessage* block = &request->blocks.blocks_val[b];
        /* Later blocks overwrite this, so the last block's number picks the stamp slot. */
        sequence = block->status.status;
        for (u_int e = 0; e < block->updates.updates_len; ++e) {
            const DeviceData* entry = &block->updates.updates_val[e];
            if (entry->type == 5)
                sum += entry->DeviceData_u.uintValue;
            else if (entry->type == 250 && entry->DeviceData_u.bytes.bytes_len)
                sum += (unsigned char)entry->DeviceData_u.bytes.bytes_val[0];
        }
    }
    reference_sink += sum;
    struct HostUpdatesShared* table = attach();
    if (table && sequence < table->capacity) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        /* The cast makes the product 64-bit: 2 s and 5 ns give 2000000005. */
        table->stamps[sequence] = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
        /* The stamp is written first, so a reader that loads this count with acquire order also
           sees the stamp. */
        __atomic_add_fetch(&table->delivered, 1, __ATOMIC_RELEASE);
    }
    result.code = 0;
    result.text = empty;
    result.extra = 0;
    return &result;
}
