// The resource table as the application processor's loader reads it from the
// image, checked field by field against the layout with the model's own parser.
#include <cstring>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "ap/ap_model.h"
#include "msg/rsc_table.h"
#include "msg/virtqueue.h"

namespace {

// The field `third` is compared with a record's `pa`. Trace records (kind 8) have neither that
// word nor flags, so for them both columns hold 0 and are not checked.
struct Expected {
    uint32_t offset, kind;
    const char *name;
    uint32_t da, third, len, flags;
};

// The memory, trace and device-window records (entries 2 to 17).
const Expected kEntries[] = {
    {0x0d8, 6, "ISP_MEM_TEXT", 0xc0000000, 0, 0x300000, 0xd},
    {0x110, 6, "ISP_MEM_DATA", 0xc0300000, 0x300000, 0x1400000, 0x7},
    {0x148, 7, "ISP_MEM_BOOTWARE", 0xffff0000, 0x34df0000, 0xf000, 0xd},
    {0x180, 5, "ISP_MEM_RDR", 0xc2070000, 0, 0x40000, 0x7},
    {0x1b8, 8, "trace:cda", 0xc16f8000, 0, 0x8000, 0},
    {0x1e8, 1, "devmem:sysctrl", 0xfff0a000, 0xfff0a000, 0x1000, 0x10},
    {0x220, 1, "devmem:uart", 0xfff32000, 0xfff32000, 0x1000, 0x10},
    {0x258, 1, "devmem:timer", 0xfff14000, 0xfff14000, 0x1000, 0x10},
    {0x290, 1, "devmem:sys_counter", 0xfff09000, 0xfff09000, 0x1000, 0x10},
    {0x2c8, 1, "devmem:gic", 0xe82b0000, 0xe82b0000, 0x8000, 0x30},
    {0x300, 1, "devmem:gpio", 0xe8a0b000, 0xe8a0b000, 0x16000, 0x10},
    {0x338, 1, "devmem:ioc", 0xe896c000, 0xe896c000, 0x1000, 0x10},
    {0x370, 1, "devmem:isp_ss", 0xe8400000, 0xe8400000, 0x200000, 0x10},
    {0x3a8, 7, "devmem:isp_fd", 0xce400000, 0x34b00000, 0x280000, 0x7},
    {0x3e0, 1, "devmem:pericfg", 0xfff35000, 0xfff35000, 0x1000, 0x10},
    {0x418, 9, "ISP_SHARED_MEM", 0xc20c0000, 0x34dff000, 0x1000, 0x3},
};

// A failed read is reported but does not stop the caller, which still gets whatever bytes were
// read, possibly none.
std::vector<uint8_t> section()
{
    std::vector<uint8_t> bytes;
    std::string err;
    EXPECT_TRUE(ap::read_image_section(".resource_table", &bytes, &err)) << err;
    return bytes;
}

// Copies the value byte for byte, so `off` needs no alignment. There is no bounds check: `off + 4`
// must stay within the vector.
void put32(std::vector<uint8_t> &b, uint32_t off, uint32_t v)
{
    memcpy(b.data() + off, &v, 4);
}

}  // namespace

TEST(ResourceTable, ImageSectionHoldsTheTableAsLaidOut)
{
    std::vector<uint8_t> sec = section();
    // Must stop the test on a mismatch, because the size bounds the memcmp below and the later
    // indexing. An empty section would otherwise compare equal over zero bytes.
    ASSERT_EQ(4096u, sec.size());
    // What the loader reads from the file is what the firmware has in memory.
    EXPECT_EQ(0, memcmp(sec.data(), &g_rsc_table, sec.size()));

    ap::RscTable t;
    // The parser reports success as an empty error string.
    ASSERT_EQ("", ap::parse_resource_table(sec.data(), sec.size(), &t));
    EXPECT_EQ(1u, t.version);
    EXPECT_EQ(18u, t.num);
    EXPECT_EQ(0u, t.reserved[0]);
    EXPECT_EQ(0u, t.reserved[1]);
    // The last record starts at 0x418 (1048) and takes 56 bytes, which ends the table at 1104.
    EXPECT_EQ(1104u, t.table_bytes);
    // The first record follows 16 header bytes and 18 offset words: 16 + 72 = 88 = 0x58. The
    // records are packed without gaps, so each later offset is the previous one plus that record's
    // size, e.g. 0x58 + 60 = 0x94 and 0x94 + 68 = 0xd8.
    const std::vector<uint32_t> offsets = {0x58,  0x94,  0xd8,  0x110, 0x148, 0x180, 0x1b8, 0x1e8, 0x220,
                                           0x258, 0x290, 0x2c8, 0x300, 0x338, 0x370, 0x3a8, 0x3e0, 0x418};
    EXPECT_EQ(offsets, t.offsets);
    for (size_t i = 1104; i < sec.size(); i++)
        ASSERT_EQ(0, sec[i]) << "byte " << i << " after the table";

    const ap::RscEntry &ver = t.entries[0];
    EXPECT_EQ(4u, ver.kind);
    EXPECT_EQ(60u, ver.size);
    EXPECT_EQ(0x00abcdefu, ver.magic);
    EXPECT_EQ("isp", ver.name);
    EXPECT_EQ("0.01", ver.version);
    // `__DATE__` pads a one-digit day with a space, hence the space allowed before the second day
    // digit.
    EXPECT_TRUE(std::regex_match(ver.build_time, std::regex("[A-Z][a-z]{2} [ 0-3][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << ver.build_time;
    // Zero padding after the texts.
    for (uint32_t i = 0x58 + 8 + 3; i < 0x58 + 16; i++)
        EXPECT_EQ(0, sec[i]);
    // Starts at the terminating NUL. A 20-character build time leaves 0x84 up to 0x93 to be zero.
    for (uint32_t i = 0x58 + 24 + uint32_t(ver.build_time.size()); i < 0x94; i++)
        EXPECT_EQ(0, sec[i]);

    const ap::RscEntry &vdev = t.entries[1];
    EXPECT_EQ(3u, vdev.kind);
    // 28 bytes come before the rings, then each of the two rings takes five 32-bit words: 28 + 2 *
    // 20 = 68.
    EXPECT_EQ(68u, vdev.size);
    EXPECT_EQ(7u, vdev.virtio_id);
    EXPECT_EQ(0u, vdev.notifyid);
    EXPECT_EQ(1u, vdev.dfeatures);
    EXPECT_EQ(0u, vdev.gfeatures);
    EXPECT_EQ(0u, vdev.config_len);
    EXPECT_EQ(0u, vdev.status);
    EXPECT_EQ(2u, vdev.num_vrings);
    // The ring count is the byte at 25, so bytes 26 and 27 pad the part before the rings to 28
    // bytes.
    EXPECT_EQ(0u, sec[0x94 + 26]);
    EXPECT_EQ(0u, sec[0x94 + 27]);
    const uint32_t ring_da[2] = {0xc2060000, 0xc2064000};
    for (uint32_t r = 0; r < 2; r++) {
        EXPECT_EQ(ring_da[r], vdev.vring[r].da);
        EXPECT_EQ(0x1000u, vdev.vring[r].align);
        EXPECT_EQ(256u, vdev.vring[r].num);
        // Ring 0 has notify id 1 and ring 1 has id 2; id 0 is the device's own, checked above.
        EXPECT_EQ(r + 1, vdev.vring[r].notifyid);
        EXPECT_EQ(0u, vdev.vring[r].reserved);
    }
    // The virtqueue layer lays its rings out from the same values.
    EXPECT_EQ(uint32_t(VQ_TO_HOST_ADDR), vdev.vring[0].da);
    EXPECT_EQ(uint32_t(VQ_FROM_HOST_ADDR), vdev.vring[1].da);
    EXPECT_EQ(uint32_t(VQ_RING_NUM), vdev.vring[0].num);
    EXPECT_EQ(uint32_t(VQ_RING_ALIGN), vdev.vring[0].align);

    ASSERT_EQ(18u, t.entries.size());
    // `kEntries` leaves out the version and virtio device records, so its row i is table entry i +
    // 2.
    for (size_t i = 0; i < 16; i++) {
        const Expected &x = kEntries[i];
        const ap::RscEntry &e = t.entries[i + 2];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.offset, e.offset);
        EXPECT_EQ(x.kind, e.kind);
        EXPECT_EQ(x.name, e.name);
        EXPECT_EQ(x.da, e.da);
        EXPECT_EQ(x.len, e.len);
        EXPECT_EQ(0u, e.reserved);
        // A trace record has a 16-byte head before its 32-byte name, 48 in all. The others have 24
        // bytes there, the two extra words being `pa` and `flags`.
        if (x.kind == 8) {
            EXPECT_EQ(48u, e.size);
        } else {
            EXPECT_EQ(56u, e.size);
            EXPECT_EQ(x.third, e.pa);
            EXPECT_EQ(x.flags, e.flags);
        }
        // Names are zero-padded to 32 bytes.
        uint32_t name_off = e.offset + (x.kind == 8 ? 16 : 24);
        for (uint32_t k = uint32_t(strlen(x.name)); k < 32; k++)
            ASSERT_EQ(0, sec[name_off + k]);
    }
}

TEST(ResourceTable, VersionGettersPointIntoTheVersionRecord)
{
    EXPECT_STREQ("0.01", get_fw_version());
    // EXPECT_EQ on `const char *` compares addresses, so this requires a pointer into the table
    // itself; an equal string stored elsewhere would fail.
    EXPECT_EQ(reinterpret_cast<const char *>(&g_rsc_table) + 0x58 + 16, get_fw_version());
    EXPECT_EQ(reinterpret_cast<const char *>(&g_rsc_table) + 0x58 + 24, get_fw_build_time());
    // Only the lengths are compared, 11 + 1 + 8 = 20, because the date and time macros here give
    // this file's compile time, which can differ from the firmware's.
    EXPECT_EQ(std::string(__DATE__).size() + 1 + std::string(__TIME__).size(), strlen(get_fw_build_time()));
}

// The parser the loader relies on refuses malformed tables.
TEST(ResourceTable, LoaderParserRefusesBrokenTables)
{
    // Each case edits its own copy of this, so one case's damage never reaches the next.
    const std::vector<uint8_t> good = section();
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> edit;
        const char *error;
    };
    // Byte 0 holds the version, byte 4 the entry count, and the offset of entry i is at 16 + 4 *
    // i. `error` need only occur somewhere in the parser's message.
    const Case cases[] = {
        {"version 2", [](std::vector<uint8_t> &b) { put32(b, 0, 2); }, "table version 2"},
        {"no entries", [](std::vector<uint8_t> &b) { put32(b, 4, 0); }, "entries do not fit"},
        {"too many entries", [](std::vector<uint8_t> &b) { put32(b, 4, 5000); }, "entries do not fit"},
        {"offset past the section", [](std::vector<uint8_t> &b) { put32(b, 16 + 4 * 3, 4094); }, "outside the table"},
        {"offset into the header", [](std::vector<uint8_t> &b) { put32(b, 16, 8); }, "outside the table"},
        {"misaligned offset", [](std::vector<uint8_t> &b) { put32(b, 16 + 4 * 2, 0xda); }, "misaligned"},
        {"shared offset", [](std::vector<uint8_t> &b) { put32(b, 16 + 4 * 3, 0xd8); }, "share offset"},
        {"overlapping entries",
         [](std::vector<uint8_t> &b) {
             // Entry 2 covers 0xd8 up to 0x110, so moving entry 3 to 0x108 puts it 8 bytes inside.
             // The kind written there is a known one, so that the overlap is what gets reported.
             put32(b, 16 + 4 * 3, 0x108);
             put32(b, 0x108, 6);
         },
         "overlaps"},
        {"unknown kind", [](std::vector<uint8_t> &b) { put32(b, 0x1e8, 2); }, "unknown kind 2"},
        {"record past the end",
         [](std::vector<uint8_t> &b) {
             // The last entry moves to 4080 with a valid kind, but only 16 bytes remain there for
             // a 56-byte record.
             put32(b, 16 + 4 * 17, 4096 - 16);
             put32(b, 4096 - 16, 9);
         },
         "runs past"},
        {"three rings", [](std::vector<uint8_t> &b) { b[0x94 + 25] = 3; }, "at most 2"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.edit(b);
        ap::RscTable t;
        std::string err = ap::parse_resource_table(b.data(), b.size(), &t);
        // An accepted table returns an empty string, which contains none of the expected texts and
        // so fails here too.
        EXPECT_NE(std::string::npos, err.find(c.error)) << c.what << ": '" << err << "'";
    }
}

// The loader lays every carve-out out as memory of the board, leaves the
// register windows to the models, fills the shared block and offers every
// receive buffer.
TEST(ResourceTable, LoaderLaysOutWhatTheTableAsksFor)
{
    sim_board_config cfg = sim_board_default_config();
    cfg.platform_id = 1;
    cfg.log_level = 0x2F;
    std::string err;
    ASSERT_TRUE(ap::load(cfg, &err)) << err;
    // As many as `kEntries` has rows: the 18 entries without the version and virtio device
    // records.
    EXPECT_EQ(16u, ap::mappings().size());
    for (const ap::Mapping &mp : ap::mappings()) {
        SCOPED_TRACE(mp.name);
        // The kind decides, not the name: "devmem:isp_fd" has kind 7 and must be backed by memory.
        if (mp.kind == 1) {
            EXPECT_FALSE(mp.memory);
        } else {
            EXPECT_TRUE(mp.memory);
            EXPECT_NE(nullptr, sim_mem_ptr(mp.da, mp.len));
        }
    }
    const uint8_t *sp = static_cast<const uint8_t *>(sim_mem_ptr(0xc20c0000, 0x1000));
    ASSERT_NE(nullptr, sp);
    uint32_t w;
    memcpy(&w, sp, 4);
    EXPECT_EQ(1u, w);
    memcpy(&w, sp + 0x68, 4);
    EXPECT_EQ(0x2Fu, w);
    const uint8_t *ring0 = static_cast<const uint8_t *>(sim_mem_ptr(0xc2060000, 0x3000));
    ASSERT_NE(nullptr, ring0);
    uint16_t idx;
    // 256 descriptors of 16 bytes fill the first 0x1000 bytes. The available ring follows, its
    // index after 2 bytes of flags. The index counts buffers offered and does not wrap at the ring
    // size, so a full ring reads 256.
    memcpy(&idx, ring0 + 0x1000 + 2, 2);
    EXPECT_EQ(256u, idx);
    uint32_t addr, len;
    // Descriptor 5 starts at byte 80, with the low half of its address first and the length at +8.
    // Buffers are 512 bytes apart, so it points 2560 bytes into the pool.
    memcpy(&addr, ring0 + 16 * 5, 4);
    memcpy(&len, ring0 + 16 * 5 + 8, 4);
    EXPECT_EQ(ap::BUF_POOL_DA + 5 * 512, addr);
    EXPECT_EQ(512u, len);
    EXPECT_EQ(256u, ap::stats().rx_posted);
}
