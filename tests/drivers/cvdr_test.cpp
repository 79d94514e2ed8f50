// The video DMA router: port arming as golden traces, the per-frame entry's
// order and flags, prefetch IDs, refused ports and addresses, instances.
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "drivers/cvdr.h"
#include "drivers/drivers_fixture.h"
#include "rtos/arch/hw_io.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/isp_regs.h"

namespace {

// The real-time instance, which almost every test here drives through its ops table, so calls go
// through the same slots that other code would use.
cvdr_dev_t *rt()
{
    return &g_cvdrs[0];
}

// Takes an offset within the real-time instance and returns what the simulated register holds now.
// Tests use it where the end value matters rather than the order of accesses.
uint32_t cvdr_reg(uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_CVDR_RT_BASE + off);
}

// Plants a value straight in the simulated register. A poke does not show up in trace(), so tests
// can preset neighbour bits and still compare the whole trace exactly.
void cvdr_poke(uint32_t off, uint32_t v)
{
    sim_isp_reg_poke(SIM_ISP_CVDR_RT_BASE + off, v);
}

// Field values are chosen to be recognisable once packed: page 0x1234 shifted by 15 gives
// 0x091a0000, and a line wrap of 0x3fff fills all 14 bits of its field.
const vp_wr_fmt WR_FMT = {.pix_fmt = 4, .pix_expan = 1, .access_limiter = 4, .spare = {}, .last_page = 0x1234,
                          .line_stride = 239, .line_wrap = 0x3fff};

// As above for a read port: page 0x4321 shifted by 15 gives 0x21908000, and the remaining sizes
// sit in the low and high halves of their own registers.
const vp_rd_fmt RD_FMT = {.pix_fmt = 14, .pix_expan = 0, .allocated_du = 6, .access_limiter = 15,
                          .last_page = 0x4321, .line_size = 31, .hblank = 2, .frame_size = 6249, .vblank = 3,
                          .line_stride = 15, .line_wrap = 0x1fff};

// With every byte zero, each to_use flag is clear, so do_config skips whatever a test does not
// fill in. The caller owns the record.
std::unique_ptr<cvdr_cfg_t> empty_entry()
{
    std::unique_ptr<cvdr_cfg_t> c(new cvdr_cfg_t);
    std::memset(c.get(), 0, sizeof(cvdr_cfg_t));
    return c;
}

using Cvdr = DriversBoot;

}  // namespace

TEST_F(Cvdr, BothInstancesRegisteredTheHardwareTableHoldsTheRealTimeOne)
{
    EXPECT_EQ(&g_cvdrs[0], cvdr_dev_query(ISP_CVDR_RT));
    EXPECT_EQ(&g_cvdrs[1], cvdr_dev_query(ISP_CVDR_SRAM));
    EXPECT_STREQ("ISP_CVDR_SRAM", g_cvdrs[1].dev.name);
    EXPECT_EQ(2u, g_cvdrs[0].dev.refcount);   // the hardware table's and the JPEG encoder's
    EXPECT_EQ(0u, g_cvdrs[1].dev.refcount);
    // A null device and an ID that is already registered are both answered with 1. The two log
    // lines checked below tell which check refused each call.
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, cvdr_dev_get(nullptr));
        EXPECT_EQ(1, cvdr_dev_register(&g_cvdrs[1]));
    }));
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'NULL == cvdr' failed"));
    EXPECT_NE(std::string::npos, log.find("'NULL != hw_query_by_id(cvdr->dev.id)' failed"));
}

// Start-up (the message manager): thresholds, both peak monitors, and the
// prefetch IDs of every port with the prefetch flag clear.
TEST_F(Cvdr, StartUpProgrammedThresholdsMonitorsAndPortIds)
{
    // Packed from the top byte down: write transactions 0x1f, read ID limit 0xf, stall threshold
    // 0x20, write threshold 0. The global part of do_config below produces the same word from
    // named fields.
    EXPECT_EQ(0x1f0f2000u, cvdr_reg(0x000));
    EXPECT_EQ(0x101u, cvdr_reg(0x004));
    // Port p gets IDs 2p in the low byte and 2p + 1 in the next one, so port 25 holds 50 and 51,
    // which reads as 0x3332.
    EXPECT_EQ(0x0706u, cvdr_reg(0x028 + 16 * 3));   // write port 3: IDs 6 and 7
    EXPECT_EQ(0x3332u, cvdr_reg(0x028 + 16 * 25));
    EXPECT_EQ(0x0706u, cvdr_reg(0x1d0 + 32 * 3));   // read port 3 counts from 0 again
    EXPECT_EQ(0x1312u, cvdr_reg(0x1d0 + 32 * 9));
}

// Each field by read-modify-write of its register: poked neighbour bits survive.
TEST_F(Cvdr, ArmingAWritePortWritesConfigurationLineAndFrameStartInOrder)
{
    // Only bits outside the port's own fields are set: bits 5 to 8 and 13 to 14 here, 10 to 14 and
    // 29 to 31 in the line register, and the low four of the frame start.
    cvdr_poke(0x05c, 0x000061e0);
    cvdr_poke(0x064, 0xe0007c00);
    cvdr_poke(0x060, 0x0000000f);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, rt()->ops->set_vp_wr_ready(rt(), 4, &WR_FMT, 0x10000000)); }));
    // Configuration word: format 4, expansion at bit 4, limiter 4 at bit 9 (0x800) and page at bit
    // 15, over the poked 0x61e0, make 0x091a69f4. In the line word, stride 239 is 0xef and the
    // wrap starts at bit 15. The frame start goes last, after the registers that describe the
    // frame.
    const std::vector<std::string> expect = {
        "R ISP_CVDR_RT+0x05c -> 0x000061e0", "W ISP_CVDR_RT+0x05c = 0x091a69f4",
        "R ISP_CVDR_RT+0x064 -> 0xe0007c00", "W ISP_CVDR_RT+0x064 = 0xfffffcef",
        "R ISP_CVDR_RT+0x060 -> 0x0000000f", "W ISP_CVDR_RT+0x060 = 0x1000000f",
    };
    EXPECT_EQ(expect, trace());
}

TEST_F(Cvdr, ArmingAReadPortWritesItsFiveRegistersInOrder)
{
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, rt()->ops->set_vp_rd_ready(rt(), 2, &RD_FMT, 0x20000010)); }));
    // Port 2 starts at 0x1bc + 2 x 32 = 0x1fc. Its first word holds format 14, allocation 6 at bit
    // 5 (0xc0), limiter 15 at bit 10 (0x3c00) and the page. Offset 0x20c comes before 0x208
    // because the frame start is again the last write.
    const std::vector<std::string> expect = {
        "R ISP_CVDR_RT+0x1fc -> 0x00000000", "W ISP_CVDR_RT+0x1fc = 0x2190bcce",
        "R ISP_CVDR_RT+0x200 -> 0x00000000", "W ISP_CVDR_RT+0x200 = 0x0002001f",
        "R ISP_CVDR_RT+0x204 -> 0x00000000", "W ISP_CVDR_RT+0x204 = 0x00031869",
        "R ISP_CVDR_RT+0x20c -> 0x00000000", "W ISP_CVDR_RT+0x20c = 0x1fff000f",
        "R ISP_CVDR_RT+0x208 -> 0x00000000", "W ISP_CVDR_RT+0x208 = 0x20000010",
    };
    EXPECT_EQ(expect, trace());
}

TEST_F(Cvdr, UnalignedFrameStartReturnsItsLowBitsAndWritesNothing)
{
    // The return value is the address modulo 16: 0x1008 gives 8 and 0x2003 gives 3. A caller
    // therefore sees a positive number here, unlike the -1 of a port out of range.
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(8, rt()->ops->set_vp_wr_ready(rt(), 4, &WR_FMT, 0x1008));
        EXPECT_EQ(3, rt()->ops->set_vp_rd_ready(rt(), 0, &RD_FMT, 0x2003));
    }));
    EXPECT_TRUE(trace().empty());
    EXPECT_NE(std::string::npos, log_text().find("'addr & 0xF' failed"));
}

// The slots index register arrays by port: a port past the table would
// reach another port's or another block's registers. The refusal is the
// register access's: the frame-start check and the lock answer first.
TEST_F(Cvdr, PortsOutsideTheTablesAreRefusedWhereTheyAddressRegisters)
{
    ASSERT_TRUE(in_task([] {
        cvdr_dev_t *d = rt();
        const cvdr_ops_t *o = d->ops;
        EXPECT_EQ(-1, o->set_vp_wr_ready(d, 26, &WR_FMT, 0x1000));
        EXPECT_EQ(-1, o->set_vp_wr_prefetch(d, 26, 1));
        EXPECT_EQ(-1, o->set_axi_config_vp_wr(d, 0xffffffffu, 1));
        EXPECT_EQ(-1, o->set_vp_rd_ready(d, 10, &RD_FMT, 0x1000));
        EXPECT_EQ(-1, o->set_vp_rd_prefetch(d, 10, 1));
        EXPECT_EQ(-1, o->set_axi_config_vp_rd(d, 10, 1));
        EXPECT_EQ(-1, o->set_nr_rd_config(d, 2, 1, 1, 1));
        EXPECT_EQ(-1, o->set_axi_config_nr_rd(d, 2, 1));
        EXPECT_EQ(1, o->set_vp_wr_ready(d, 0, nullptr, 0x1000));   // a missing format
        EXPECT_EQ(8, o->set_vp_wr_ready(d, 26, &WR_FMT, 0x1008));   // the frame start first
        // Port, format and address are all wrong here, yet the answer is 3, so the frame-start
        // check comes ahead of the other two.
        EXPECT_EQ(3, o->set_vp_rd_ready(d, 10, nullptr, 0x2003));
        // No device: the lock's answer, whatever the port.
        EXPECT_EQ(1, o->set_vp_wr_ready(nullptr, 26, &WR_FMT, 0x1000));
        EXPECT_EQ(1, o->set_axi_config_vp_rd(nullptr, 10, 1));
        EXPECT_EQ(1, o->set_nr_rd_config(nullptr, 2, 1, 1, 1));
        EXPECT_EQ(1, o->set_vp_rd_prefetch(nullptr, 10, 1));
        // The last port of each kind is taken.
        EXPECT_EQ(0, o->set_axi_config_vp_wr(d, 25, 0x3f));
        EXPECT_EQ(0, o->set_axi_config_vp_rd(d, 9, 7));
        EXPECT_EQ(0, o->set_axi_config_nr_rd(d, 1, 9));
    }));
    // Only the three accepted calls appear, so none of the refusals above touched a register, not
    // even to read it. The 0x3f given for write port 25 arrives as 0x1f, the five bits its field
    // has room for.
    const std::vector<std::string> expect = {
        "R ISP_CVDR_RT+0x6dc -> 0x00000000", "W ISP_CVDR_RT+0x6dc = 0x0000001f",
        "R ISP_CVDR_RT+0x74c -> 0x00000000", "W ISP_CVDR_RT+0x74c = 0x00000007",
        "R ISP_CVDR_RT+0x65c -> 0x00000000", "W ISP_CVDR_RT+0x65c = 0x00000009",
    };
    EXPECT_EQ(expect, trace());
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[cvdr_set_vp_wr_ready]: port 26 out of range"));
    EXPECT_NE(std::string::npos, log.find("'NULL == fmt' failed"));
    // One for each of the four calls made with a null device.
    EXPECT_EQ(4u, count_of(log, "'hw_lock(&dev->dev)' failed"));
    // Every refusal gave the lock back: another task takes it at once.
    int locked = -9;
    // The lock is tried from a second task because a lock left held by the first would block it.
    // The start value -9 differs from both success and the -1 of a failed lock.
    ASSERT_TRUE(in_task([&] { locked = hw_lock(&rt()->dev) == 0 ? hw_unlock(&rt()->dev) : -1; }, 21, 100));
    EXPECT_EQ(0, locked);
}

// The read-backs and the spare words fill or read a record they are given:
// a missing one is refused under the lock with 1 (a missing record of a
// back-end block); without a device the lock answers.
TEST_F(Cvdr, MissingRecordsAreRefusedUnderTheLock)
{
    ASSERT_TRUE(in_task([] {
        uint8_t wr = 0;
        EXPECT_EQ(1, rt()->ops->get_debug_info(rt(), &wr, nullptr));
        EXPECT_EQ(1, rt()->ops->get_reset_result(rt(), nullptr));
        EXPECT_EQ(1, rt()->ops->set_spare(rt(), nullptr));
        EXPECT_EQ(1, rt()->ops->set_spare(nullptr, nullptr));
    }));
    // Reads are tolerated before a refusal, but a write would mean that a missing record had still
    // changed the hardware.
    for (const std::string &l : trace())
        EXPECT_EQ('R', l[0]) << l;
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/CVDR_DRV] <cvdr_get_debug_info,"));
    EXPECT_NE(std::string::npos, log.find("'NULL == result' failed"));
    // set_spare got a null record twice but logs this only once: with a null device as well, the
    // lock fails first and the record is never looked at.
    EXPECT_EQ(1u, count_of(log, "'NULL == words' failed"));
    EXPECT_EQ(1u, count_of(log, "'hw_lock(&dev->dev)' failed"));
}

TEST_F(Cvdr, DoConfigAppliesFlaggedPortsWritePortsFirstAndClearsTheirFlags)
{
    // Static storage lets the captureless lambda reach the record. It also outlives the test,
    // which is why the test releases it by hand at the end.
    static std::unique_ptr<cvdr_cfg_t> c;
    c = empty_entry();
    c->vp_wr_cfg[12] = {.to_use = 1, .id = 12, .spare = {}, .fmt = WR_FMT, .fs = 0x30000000};
    c->vp_rd_cfg[0] = {.to_use = 1, .id = 0, .spare = {}, .fmt = RD_FMT, .fs = 0x40000000};
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, rt()->ops->do_config(rt(), c.get())); }));
    std::vector<std::string> t = trace();
    // Each register costs a read and a write: three registers for the write port make 6 lines and
    // five for the read port make 10.
    ASSERT_EQ(16u, t.size());
    EXPECT_EQ("R ISP_CVDR_RT+0x0dc -> 0x00000000", t[0]);   // write port 12 configuration
    EXPECT_EQ("W ISP_CVDR_RT+0x0e0 = 0x30000000", t[5]);
    EXPECT_EQ("R ISP_CVDR_RT+0x1bc -> 0x00000000", t[6]);   // then read port 0
    EXPECT_EQ("W ISP_CVDR_RT+0x1c8 = 0x40000000", t[15]);
    // do_config clears a flag once the port is armed, so passing the same record again would not
    // arm it twice.
    EXPECT_EQ(0u, c->vp_wr_cfg[12].to_use);
    EXPECT_EQ(0u, c->vp_rd_cfg[0].to_use);
    c.reset();
}

TEST_F(Cvdr, DoConfigGlobalPartThenReadPortsDescendingThenNrPorts)
{
    static std::unique_ptr<cvdr_cfg_t> c;
    c = empty_entry();
    c->global = {.to_use = 1, .du_wr_thr = 0, .stall_du_thr = 0x20, .max_axi_rd_id = 0xf, .max_axi_wr_tx = 0x1f,
                 .wr_pressure_mask = 1};
    c->vp_rd_cfg[3] = {.to_use = 1, .id = 3, .spare = {}, .fmt = RD_FMT, .fs = 0x1000};
    c->vp_rd_cfg[8] = {.to_use = 1, .id = 8, .spare = {}, .fmt = RD_FMT, .fs = 0x2000};
    c->nr_rd_cfg[1] = {.to_use = 1, .du = 6, .limitter = 7, .en = 1};
    // Start-up already left 0x1f0f2000 in this register. Clearing it first makes the later check
    // prove that do_config wrote the value.
    cvdr_poke(0x000, 0);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, rt()->ops->do_config(rt(), c.get())); }));
    std::vector<std::string> writes;
    // Keeps the writes only and cuts each line after the equals sign, 22 characters in, so the
    // list below compares order and address without the values.
    for (const std::string &l : trace())
        if (l[0] == 'W')
            writes.push_back(l.substr(0, 22));
    // The global part writes 0x000 and the pressure mask at 0x00c. Read port 8 (0x1bc + 8 x 32 =
    // 0x2bc) then precedes port 3 (0x21c), and the NR port closes the list.
    const std::vector<std::string> expect = {
        "W ISP_CVDR_RT+0x000 = ", "W ISP_CVDR_RT+0x00c = ",
        "W ISP_CVDR_RT+0x2bc = ", "W ISP_CVDR_RT+0x2c0 = ", "W ISP_CVDR_RT+0x2c4 = ", "W ISP_CVDR_RT+0x2cc = ",
        "W ISP_CVDR_RT+0x2c8 = ",
        "W ISP_CVDR_RT+0x21c = ", "W ISP_CVDR_RT+0x220 = ", "W ISP_CVDR_RT+0x224 = ", "W ISP_CVDR_RT+0x22c = ",
        "W ISP_CVDR_RT+0x228 = ",
        "W ISP_CVDR_RT+0x018 = ",
    };
    EXPECT_EQ(expect, writes);
    EXPECT_EQ(0x1f0f2000u, cvdr_reg(0x000));
    EXPECT_EQ(0x80000000u, cvdr_reg(0x00c));
    // Enable is bit 31, the limiter 7 sits at bit 10 (0x1c00) and the allocation 6 at bit 5
    // (0xc0).
    EXPECT_EQ(0x80001cc0u, cvdr_reg(0x018));
    EXPECT_EQ(0u, c->global.to_use);
    EXPECT_EQ(0u, c->nr_rd_cfg[1].to_use);
    c.reset();
}

TEST_F(Cvdr, DoConfigStopsAtTheFirstFailingPortAndLeavesTheRestFlagged)
{
    static std::unique_ptr<cvdr_cfg_t> c;
    static int ret;
    c = empty_entry();
    for (uint32_t p = 4; p < CVDR_VP_WR_NUM; p++)
        c->vp_wr_cfg[p] = {.to_use = 1, .id = (uint8_t)p, .spare = {}, .fmt = WR_FMT, .fs = 0x1000 * p};
    // The one bad address: every other write port from 4 up has a multiple of 0x1000. Write ports
    // are taken in ascending order, so port 4 is armed before the failure.
    c->vp_wr_cfg[5].fs = 0x5004;
    for (cvdr_vp_rd_cfg_t &r : c->vp_rd_cfg)
        r.to_use = 1;
    c->nr_rd_cfg[0].to_use = 1;
    ASSERT_TRUE(in_task([] {
        ret = rt()->ops->do_config(rt(), c.get());
        EXPECT_EQ(-1, rt()->ops->do_config(nullptr, c.get()));
        EXPECT_EQ(-1, rt()->ops->do_config(rt(), nullptr));
    }));
    // The port's own answer is passed on: 0x5004 modulo 16 is 4. A missing device or table gives
    // -1 instead.
    EXPECT_EQ(4, ret);
    EXPECT_EQ(0u, c->vp_wr_cfg[4].to_use);
    // The failing port keeps its flag too, so the flags that remain show exactly what was not
    // applied.
    for (uint32_t p = 5; p < CVDR_VP_WR_NUM; p++)
        EXPECT_EQ(1u, c->vp_wr_cfg[p].to_use) << p;
    for (const cvdr_vp_rd_cfg_t &r : c->vp_rd_cfg)
        EXPECT_EQ(1u, r.to_use);
    EXPECT_EQ(1u, c->nr_rd_cfg[0].to_use);
    const std::string log = log_text();
    EXPECT_NE(std::string::npos,
              log.find("'dev->ops->set_vp_wr_ready(dev, i, &(table->vp_wr_cfg[i].fmt), table->vp_wr_cfg[i].fs)' failed"));
    EXPECT_NE(std::string::npos, log.find("[cvdr_do_config]: input param is invalid!!"));
    c.reset();
}

TEST_F(Cvdr, PrefetchWithTheFlagSetChangesOnlyTheFirstIdAndTheFlag)
{
    // The second byte is preset to 0x55, which is not an ID of port 3 (6 and 7), so the result
    // shows whether that byte was written.
    cvdr_poke(0x058, 0x00005500);
    cvdr_poke(0x1d0 + 32 * 3, 0x00005500);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, rt()->ops->set_vp_wr_prefetch(rt(), 3, 1));
        EXPECT_EQ(0, rt()->ops->set_vp_rd_prefetch(rt(), 3, 0));
    }));
    // With the flag set, the low byte becomes 6, bit 31 goes up and 0x55 stays. With it clear,
    // both IDs are written and 0x55 gives way to 7.
    EXPECT_EQ(0x80005506u, cvdr_reg(0x058));
    EXPECT_EQ(0x00000706u, cvdr_reg(0x1d0 + 32 * 3));
}

TEST_F(Cvdr, ReadBacksSpareWordsResetTriggerAndTheOtherInstance)
{
    // The write count is the low byte and the read count the next one. The upper half, 0x1234,
    // must not leak into either.
    cvdr_poke(0x008, 0x1234beef);
    cvdr_poke(0x768, 0xa5a5a5a5);
    ASSERT_TRUE(in_task([] {
        uint8_t wr = 0, rd = 0;
        EXPECT_EQ(0, rt()->ops->get_debug_info(rt(), &wr, &rd));
        EXPECT_EQ(0xefu, wr);
        EXPECT_EQ(0xbeu, rd);
        uint32_t result = 0;
        EXPECT_EQ(0, rt()->ops->get_reset_result(rt(), &result));
        EXPECT_EQ(0xa5a5a5a5u, result);
        const uint32_t spare[4] = {1, 2, 3, 4};
        EXPECT_EQ(0, rt()->ops->set_spare(rt(), spare));
        EXPECT_EQ(0, rt()->ops->set_reset_trigger(rt()));
        EXPECT_EQ(0, rt()->ops->set_nr_wr_config(rt(), 0xa, 1));
        EXPECT_EQ(0, rt()->ops->set_axi_config_nr_wr(rt(), 0xff));
        // The SRAM instance is a device of its own: registered, never taken.
        ASSERT_EQ(0, cvdr_dev_get(&g_cvdrs[1]));
        EXPECT_EQ(0, g_cvdrs[1].ops->set_wr_pressure_mask(&g_cvdrs[1], 1));
        EXPECT_EQ(0, cvdr_dev_put(&g_cvdrs[1]));
    }));
    // The last of the four spare words lands here, so the set was written to its end.
    EXPECT_EQ(4u, cvdr_reg(0x764));
    EXPECT_EQ(1u, cvdr_reg(0x76c));
    // Enable at bit 31 and 0xa at bit 9 (0x1400), the same limiter position as in a write port's
    // configuration word.
    EXPECT_EQ(0x80001400u, cvdr_reg(0x010));
    EXPECT_EQ(0x1fu, cvdr_reg(0x328));
    EXPECT_EQ(0x80000000u, sim_isp_reg_peek(SIM_ISP_CVDR_SRAM_BASE + 0x00c));
}

TEST_F(Cvdr, DumpListsGlobalAndFirstPortRegistersAtDebugLevel)
{
    set_shared_word(0x68, 0x80000000u | 0x27u | 0x08u);   // the log-level word, debug on
    cvdr_poke(0x0ac, 0xdeadbeef);
    ASSERT_TRUE(in_task([] { rt()->dev.ops->dump(&rt()->dev); }));
    const std::string log = log_text();
    // Captures the text after the function name on the driver's debug lines, so the checks do not
    // depend on the prefix or on other modules' output.
    std::regex line(R"(\]\[D/CVDR_DRV\] <[^>]*> (.*)\r\n)");
    std::vector<std::string> msgs;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        msgs.push_back((*it)[1]);
    // Three heading lines, then one row per register from 0x000 to 0x0ac in steps of 4 (0xac / 4 +
    // 1 = 44), then a closing row marked FFFFFE.
    ASSERT_EQ(3u + 44u + 1u, msgs.size());
    EXPECT_EQ("SUB_FRAME_INDEX                    0", msgs[2]);
    EXPECT_EQ("1    000000    1F0F2000", msgs[3]);
    EXPECT_EQ("1    0000AC    DEADBEEF", msgs[46]);
    EXPECT_EQ("1    FFFFFE    00000000", msgs[47]);
}

TEST_F(Cvdr, SubsystemResetBitClearsOnlyItsInstance)
{
    // A mark in the other instance: it must survive the reset, while the thresholds that start-up
    // left in the real-time one must go.
    sim_isp_reg_poke(SIM_ISP_CVDR_SRAM_BASE + 0x000, 0x77);
    ASSERT_TRUE(in_task([] { hw_reg_write32(0xE8420060u, 0x10); }));
    EXPECT_EQ(0u, cvdr_reg(0x000));
    EXPECT_EQ(0u, cvdr_reg(0x028));
    EXPECT_EQ(0x77u, sim_isp_reg_peek(SIM_ISP_CVDR_SRAM_BASE + 0x000));
}

// A failed lock is logged under the slot's name, whether the slot takes the
// lock itself or through the driver's register helper.
TEST_F(Cvdr, AFailedLockIsLoggedUnderTheSlot)
{
    ASSERT_TRUE(in_task([] {
        cvdr_dev_t c = {.dev = {.refcount = 0, .id = ISP_CVDR_RT, .name = nullptr, .ops = nullptr, .node = {},
                                .mutex = nullptr},
                        .ops = g_cvdrs[0].ops};   // never registered: no lock
        // One of these slots takes the lock itself and the other goes through the helper. Both
        // must fail without a mutex, and the helper's own name must not appear in the log.
        EXPECT_NE(0, c.ops->set_config(&c, 0, 0x20, 0xF, 0x1F));
        EXPECT_NE(0, c.ops->set_reset_trigger(&c));
    }));
    const std::string log = log_text();
    for (const char *h : {"[E/CVDR_DRV] <cvdr_set_config,", "[E/CVDR_DRV] <cvdr_set_reset_trigger,"})
        EXPECT_NE(std::string::npos, log.find(h)) << h;
    EXPECT_EQ(std::string::npos, log.find("<cvdr_lock,"));
}
