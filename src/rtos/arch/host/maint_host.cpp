// Host side of the maintenance services: which addresses are firmware memory.
// In the host build that is the program's own loaded segments (the image's
// code and data) and the board's memory regions.
#include <link.h>

#include <cstring>

#include "rtos/arch/host/port_base_host.h"
#include "rtos/arch/maint_port.h"
#include "sim/core/memory.h"

namespace {

struct SegmentQuery {
    uintptr_t start;
    uintptr_t end;
    bool write;
    bool found;
};

int visit_object(struct dl_phdr_info *info, size_t, void *arg)
{
    SegmentQuery *q = static_cast<SegmentQuery *>(arg);
    // Only the program itself (the first object, with an empty name).
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        uintptr_t s = info->dlpi_addr + ph.p_vaddr;
        uintptr_t e = s + ph.p_memsz;
        if (q->start >= s && q->end <= e && (!q->write || (ph.p_flags & PF_W) != 0)) {
            q->found = true;
            return 1;
        }
    }
    return 1;
}

}  // namespace

uint32_t osPortMemAccessible(uint32_t addr, uint32_t len, uint32_t write)
{
    if (len == 0 || addr == 0 || addr + len - 1u < addr) {
        return 0;
    }
    uintptr_t start = addr;
    uintptr_t end = start + len;
    for (size_t i = 0; i < sim_mem_region_count(); i++) {
        const sim_mem_region_info *r = sim_mem_region_get(i);
        uintptr_t hs = reinterpret_cast<uintptr_t>(r->host);
        if (r->host != nullptr && start >= hs && end <= hs + r->size) {
            return 1;
        }
    }
    SegmentQuery q = {start, end, write != 0, false};
    dl_iterate_phdr(visit_object, &q);
    return q.found ? 1 : 0;
}

namespace {

uint32_t port_writable_range(uint32_t addr, uint32_t len)
{
    return osPortMemAccessible(addr, len, 1);
}

// Installed before the firmware starts: the cache stand-ins know the
// program's segments only, this side knows the board's memory too.
const bool s_writable_range_hook = (g_pfnPortWritableRange = port_writable_range, true);

}  // namespace
