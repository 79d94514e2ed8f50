// The firmware's remote-processor resource table: what the application
// processor's loader maps and sets up before it starts the core (code and data
// carve-outs, device windows, the rpmsg virtio device with its two rings, the
// exception trace buffer, the black box and the shared parameter memory).
// Static data in the image section ".resource_table"; never modified.
#pragma once
#include <cstddef>
#include <cstdint>

enum RscEntryType : uint32_t {
    RSC_DEVMEM = 1,      // device register window
    RSC_VDEV = 3,        // virtio device
    RSC_VERSION = 4,     // version record
    RSC_RDR_MEM = 5,     // black-box memory
    RSC_CARVEOUT = 6,    // firmware image memory
    RSC_DYN_MEM = 7,     // memory at a fixed physical address
    RSC_TRACE = 8,       // trace buffer
    RSC_SHARED_MEM = 9,  // shared parameter memory
};

#define RSC_TABLE_VERSION        1u
#define RSC_TABLE_ENTRIES        18u
#define RSC_TABLE_SIZE           1104u
#define RSC_SECTION_SIZE         4096u
#define RSC_VERSION_MAGIC        0x00abcdefu
#define RSC_VIRTIO_ID_RPMSG      7u
#define RSC_VIRTIO_F_NS          1u

// Ring constants of the rpmsg virtio device (the virtqueue layer lays the
// rings out from the same values).
#define RSC_VRING0_DA            0xc2060000u
#define RSC_VRING1_DA            0xc2064000u
#define RSC_VRING_ALIGN          0x1000u
#define RSC_VRING_NUM            256u

struct RscVersionEntry {
    uint32_t type;
    uint32_t magic;
    char name[8];
    char version[8];
    char build_time[36];
};

struct RscVring {
    uint32_t da;
    uint32_t align;
    uint32_t num;
    uint32_t notifyid;
    uint32_t reserved;
};

struct RscVdevEntry {
    uint32_t type;
    uint32_t id;
    uint32_t notifyid;
    uint32_t dfeatures;
    uint32_t gfeatures;
    uint32_t config_len;
    uint8_t status;
    uint8_t num_of_vrings;
    uint8_t reserved[2];
    RscVring vring[2];
};

struct RscMemEntry {
    uint32_t type;
    uint32_t da;
    uint32_t pa;
    uint32_t len;
    uint32_t flags;
    uint32_t reserved;
    char name[32];
};

typedef RscMemEntry RscDevmemEntry;

struct RscTraceEntry {
    uint32_t type;
    uint32_t da;
    uint32_t len;
    uint32_t reserved;
    char name[32];
};

struct rsc_table_t {
    uint32_t ver;
    uint32_t num;
    uint32_t reserved[2];
    uint32_t offset[RSC_TABLE_ENTRIES];
    RscVersionEntry version;
    RscVdevEntry rpmsg_vdev;
    RscMemEntry isp_mem_text;
    RscMemEntry isp_mem_data;
    RscMemEntry isp_mem_bootware;
    RscMemEntry isp_mem_rdr;
    RscTraceEntry cda_trace;
    RscDevmemEntry devmem_sysctrl;
    RscDevmemEntry devmem_uart;
    RscDevmemEntry devmem_timer;
    RscDevmemEntry devmem_sys_counter;
    RscDevmemEntry devmem_gic;
    RscDevmemEntry devmem_gpio;
    RscDevmemEntry devmem_ioc;
    RscDevmemEntry devmem_isp_ss;
    RscMemEntry devmem_isp_fd;
    RscDevmemEntry devmem_pericfg;
    RscMemEntry isp_shared_mem;
    uint8_t pad[RSC_SECTION_SIZE - RSC_TABLE_SIZE];
};

static_assert(sizeof(RscVersionEntry) == 60, "version record");
static_assert(sizeof(RscVdevEntry) == 68, "vdev record");
static_assert(sizeof(RscMemEntry) == 56, "memory record");
static_assert(sizeof(RscTraceEntry) == 48, "trace record");
static_assert(offsetof(rsc_table_t, version) == 0x58, "entry 0");
static_assert(offsetof(rsc_table_t, rpmsg_vdev) == 0x94, "entry 1");
static_assert(offsetof(rsc_table_t, isp_mem_text) == 0xd8, "entry 2");
static_assert(offsetof(rsc_table_t, cda_trace) == 0x1b8, "entry 6");
static_assert(offsetof(rsc_table_t, devmem_sysctrl) == 0x1e8, "entry 7");
static_assert(offsetof(rsc_table_t, devmem_isp_fd) == 0x3a8, "entry 15");
static_assert(offsetof(rsc_table_t, isp_shared_mem) == 0x418, "entry 17");
static_assert(offsetof(rsc_table_t, pad) == RSC_TABLE_SIZE, "table size");
static_assert(sizeof(rsc_table_t) == RSC_SECTION_SIZE, "section size");

extern const rsc_table_t g_rsc_table;

// The version record's version text ("0.01") and build-time text.
const char *get_fw_version(void);
const char *get_fw_build_time(void);
