// The resource table in its own image section. The loader reads it from the
// image before the core runs; the firmware itself only reads the version record.
#include "msg/rsc_table.h"

// Gives an entry's distance from the start of the table. For version that is 16 header bytes plus
// 18 offsets of 4 bytes, 88 or 0x58.
#define RSC_OFF(field) ((uint32_t)offsetof(rsc_table_t, field))
// Passes addr as both da and pa, so the window is mapped one to one; a window whose two addresses
// differ, such as devmem:isp_fd, has to be written out in full.
#define DEVMEM(name, addr, size, flags) {RSC_DEVMEM, (addr), (addr), (size), (flags), 0, name}

// Values are matched to fields by position, so the order must follow rsc_table_t. Another memory
// entry needs its offset here too and grows RSC_TABLE_SIZE by 60 (56 plus 4); a forgotten offset
// would silently become 0.
__attribute__((section(".resource_table"), used, aligned(4096)))
const rsc_table_t g_rsc_table = {
    RSC_TABLE_VERSION,
    RSC_TABLE_ENTRIES,
    {0, 0},
    {
        RSC_OFF(version), RSC_OFF(rpmsg_vdev), RSC_OFF(isp_mem_text), RSC_OFF(isp_mem_data),
        RSC_OFF(isp_mem_bootware), RSC_OFF(isp_mem_rdr), RSC_OFF(cda_trace), RSC_OFF(devmem_sysctrl),
        RSC_OFF(devmem_uart), RSC_OFF(devmem_timer), RSC_OFF(devmem_sys_counter), RSC_OFF(devmem_gic),
        RSC_OFF(devmem_gpio), RSC_OFF(devmem_ioc), RSC_OFF(devmem_isp_ss), RSC_OFF(devmem_isp_fd),
        RSC_OFF(devmem_pericfg), RSC_OFF(isp_shared_mem),
    },
    {RSC_VERSION, RSC_VERSION_MAGIC, "isp", "0.01", __DATE__ " " __TIME__},
    {
        RSC_VDEV, RSC_VIRTIO_ID_RPMSG, 0, RSC_VIRTIO_F_NS, 0, 0, 0, 2, {0, 0},
        {
            {RSC_VRING0_DA, RSC_VRING_ALIGN, RSC_VRING_NUM, 1, 0},
            {RSC_VRING1_DA, RSC_VRING_ALIGN, RSC_VRING_NUM, 2, 0},
        },
    },
    {RSC_CARVEOUT, 0xc0000000u, 0x0u, 0x300000u, 0xdu, 0, "ISP_MEM_TEXT"},
    {RSC_CARVEOUT, 0xc0300000u, 0x300000u, 0x1400000u, 0x7u, 0, "ISP_MEM_DATA"},
    {RSC_DYN_MEM, 0xffff0000u, 0x34df0000u, 0xf000u, 0xdu, 0, "ISP_MEM_BOOTWARE"},
    {RSC_RDR_MEM, 0xc2070000u, 0x0u, 0x40000u, 0x7u, 0, "ISP_MEM_RDR"},
    {RSC_TRACE, 0xc16f8000u, 0x8000u, 0, "trace:cda"},
    DEVMEM("devmem:sysctrl", 0xfff0a000u, 0x1000u, 0x10u),
    DEVMEM("devmem:uart", 0xfff32000u, 0x1000u, 0x10u),
    DEVMEM("devmem:timer", 0xfff14000u, 0x1000u, 0x10u),
    DEVMEM("devmem:sys_counter", 0xfff09000u, 0x1000u, 0x10u),
    DEVMEM("devmem:gic", 0xe82b0000u, 0x8000u, 0x30u),
    DEVMEM("devmem:gpio", 0xe8a0b000u, 0x16000u, 0x10u),
    DEVMEM("devmem:ioc", 0xe896c000u, 0x1000u, 0x10u),
    DEVMEM("devmem:isp_ss", 0xe8400000u, 0x200000u, 0x10u),
    {RSC_DYN_MEM, 0xce400000u, 0x34b00000u, 0x280000u, 0x7u, 0, "devmem:isp_fd"},
    DEVMEM("devmem:pericfg", 0xfff35000u, 0x1000u, 0x10u),
    {RSC_SHARED_MEM, 0xc20c0000u, 0x34dff000u, 0x1000u, 0x3u, 0, "ISP_SHARED_MEM"},
    {0},
};

// The pointer leads into the constant table, so it stays valid and must not be freed.
const char *get_fw_version(void)
{
    return g_rsc_table.version.version;
}

const char *get_fw_build_time(void)
{
    // Date, space and time take 20 characters plus the terminator, within the 36 bytes; they
    // change only when rsc_table.cpp is recompiled.
    return g_rsc_table.version.build_time;
}
