// The raw noise filter's per-field driver: never registered at boot, able to
// take the block's ids once the register-image driver gives them up, and each
// operation replacing exactly its own fields.
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/rawnf.h"
#include "drivers/rawnf_fields.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t LAST = 0x84;

const rawnf_ops *rops()
{
    return static_cast<const rawnf_ops *>(g_rawnfs[0].ops);
}

class RawnfFields : public DriversBoot {
protected:
    // The per-field devices in place of the register-image driver's.
    void take_over()
    {
        ASSERT_TRUE(in_task([] {
            ASSERT_EQ(0, rawnf_dev_unregister(&rawnf_drvs[0]));
            ASSERT_EQ(0, rawnf_dev_unregister(&rawnf_drvs[1]));
            ASSERT_EQ(0, rawnf_module_init());
        }));
        clear_trace();
    }
    static void fill(uint32_t pipe, uint32_t v)
    {
        for (uint32_t off = 0; off <= LAST; off += 4)
            sim_isp_reg_poke(SIM_ISP_RAWNF_BASE[pipe] + off, v);
    }
};

// One operation called with every value 0 (`ones` false) or all ones.
struct Case {
    const char *name;
    std::function<int(isp_block_dev *, bool ones)> call;
    std::map<uint32_t, uint32_t> fields;   // register offset -> the bits the operation owns
};

std::vector<Case> cases()
{
    auto all = [](bool ones) { return ones ? 0xFFFFFFFFu : 0u; };
    std::map<uint32_t, uint32_t> nll = {{0x00, 0x20}};
    for (uint32_t off = 0x10; off <= 0x50; off += 4)
        nll[off] = 0x3ff;
    return {
        {"set_enable", [=](isp_block_dev *d, bool o) { return rops()->set_enable(d, all(o)); }, {{0x00, 0x1}}},
        {"set_filt_method", [=](isp_block_dev *d, bool o) { return rops()->set_filt_method(d, all(o)); },
         {{0x00, 0x200}}},
        {"set_orgn_blend",
         [=](isp_block_dev *d, bool o) {
             rawnf_orgn_blend_t b;
             memset(&b, o ? 0xFF : 0, sizeof(b));
             return rops()->set_orgn_blend(d, &b);
         },
         {{0x00, 0x800}, {0x74, 0x3f00}, {0x84, 0x3fff3fff}}},
        {"set_gauss_blend",
         [=](isp_block_dev *d, bool o) {
             rawnf_gauss_blend_t b;
             memset(&b, o ? 0xFF : 0, sizeof(b));
             return rops()->set_gauss_blend(d, &b);
         },
         {{0x00, 0x400}, {0x70, 0xffffff}, {0x74, 0x1ff00ff}, {0x78, 0x3ffff}, {0x7c, 0x3ffff}, {0x80, 0xffff}}},
        {"set_lsc_gain_offset",
         [=](isp_block_dev *d, bool o) {
             rawnf_lsc_gain_offset_t b;
             memset(&b, o ? 0xFF : 0, sizeof(b));
             return rops()->set_lsc_gain_offset(d, &b);
         },
         {{0x00, 0x80}, {0x6c, 0x3f3f3f}}},
        {"set_lsc_gain_comp", [=](isp_block_dev *d, bool o) { return rops()->set_lsc_gain_comp(d, all(o)); },
         {{0x00, 0x80}}},
        {"set_nll_segment",
         [=](isp_block_dev *d, bool o) {
             rawnf_nll_segment_t b;
             memset(&b, o ? 0xFF : 0, sizeof(b));
             return rops()->set_nll_segment(d, &b);
         },
         nll},
        {"set_pixel_filter",
         [=](isp_block_dev *d, bool o) {
             rawnf_pixel_filter_t b;
             memset(&b, o ? 0xFF : 0, sizeof(b));
             return rops()->set_pixel_filter(d, &b);
         },
         {{0x00, 0x1e}, {0x04, 0xff}, {0x08, 0xff}, {0x0c, 0xff}}},
        {"set_gic_ctrl", [=](isp_block_dev *d, bool o) { return rops()->set_gic_ctrl(d, all(o), all(o)); },
         {{0x64, 0x3}, {0x68, 0xfff}}},
    };
}

}  // namespace

// Booted, the ids belong to the register-image driver: the per-field devices
// are in no init level, cannot be locked, and their module init is refused
// until the other driver's devices are gone.
TEST_F(RawnfFields, NoInitLevelRegistersItAndItTakesTheIdsOnlyOnceFree)
{
    EXPECT_EQ(reinterpret_cast<isp_block_dev *>(&rawnf_drvs[0]), rawnf_query(ISP_RAWNF_1));
    EXPECT_EQ(reinterpret_cast<isp_block_dev *>(&rawnf_drvs[1]), rawnf_query(ISP_RAWNF_2));
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(-1, rops()->set_enable(&g_rawnfs[0], 1));   // never initialised: no lock
        EXPECT_EQ(1, rawnf_module_init());
    }));
    EXPECT_TRUE(trace(SIM_ISP_RAWNF_BASE[0], 0x1000).empty());
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/RAWNF] <rawnf_register,"));
    EXPECT_NE(std::string::npos, log.find("'NULL != hw_query_by_id(rawnf->dev.id)' failed"));
    EXPECT_NE(std::string::npos, log.find("'rawnf_register(&g_rawnfs[0])' failed"));

    take_over();
    EXPECT_EQ(&g_rawnfs[0], rawnf_query(ISP_RAWNF_1));
    EXPECT_EQ(&g_rawnfs[1], rawnf_query(ISP_RAWNF_2));
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, rawnf_get(&g_rawnfs[1]));
        EXPECT_EQ(0, rops()->set_enable(&g_rawnfs[1], 1));
        EXPECT_EQ(0, rawnf_put(&g_rawnfs[1]));
        rawnf_module_exit();
    }));
    EXPECT_EQ(nullptr, rawnf_query(ISP_RAWNF_1));
    EXPECT_EQ(nullptr, rawnf_query(ISP_RAWNF_2));
    EXPECT_EQ(0x1u, sim_isp_reg_peek(SIM_ISP_RAWNF_BASE[1]) & 0x1u);
}

// Each operation on pipe 2 changes exactly the bits its fields own, however
// wide the values it is given, and no register of pipe 1.
TEST_F(RawnfFields, EachOperationReplacesExactlyItsOwnFields)
{
    take_over();
    for (const Case &c : cases()) {
        for (bool ones : {false, true}) {
            const uint32_t before = ones ? 0u : 0xFFFFFFFFu;
            fill(0, 0x5A5A5A5A);
            fill(1, before);
            static const Case *cur;
            static bool o;
            cur = &c;
            o = ones;
            ASSERT_TRUE(in_task([] { EXPECT_EQ(0, cur->call(&g_rawnfs[1], o)) << cur->name; }));
            for (uint32_t off = 0; off <= LAST; off += 4) {
                auto it = c.fields.find(off);
                const uint32_t mask = it == c.fields.end() ? 0u : it->second;
                const uint32_t expect = ones ? mask : ~mask;
                EXPECT_EQ(expect, sim_isp_reg_peek(SIM_ISP_RAWNF_BASE[1] + off))
                    << c.name << (ones ? " ones" : " zeros") << " at +0x" << std::hex << off;
                EXPECT_EQ(0x5A5A5A5Au, sim_isp_reg_peek(SIM_ISP_RAWNF_BASE[0] + off)) << c.name;
            }
        }
    }
}

// A missing device is refused by the lock (1), before its record is looked
// at, and a missing record with -1; neither touches a register. A missing
// device has no pipe (255).
TEST_F(RawnfFields, MissingDeviceOrRecordTouchesNothing)
{
    take_over();
    ASSERT_TRUE(in_task([] {
        static const rawnf_pixel_filter_t f = {0xf, {1, 2, 3}};
        EXPECT_EQ(1, rops()->set_pixel_filter(nullptr, &f));
        EXPECT_EQ(1, rops()->set_gic_ctrl(nullptr, 1, 1));
        EXPECT_EQ(1, rops()->set_pixel_filter(nullptr, nullptr));
        EXPECT_EQ(1, rops()->set_orgn_blend(nullptr, nullptr));
        EXPECT_EQ(1, rops()->set_gauss_blend(nullptr, nullptr));
        EXPECT_EQ(1, rops()->set_lsc_gain_offset(nullptr, nullptr));
        EXPECT_EQ(1, rops()->set_nll_segment(nullptr, nullptr));
        EXPECT_EQ(-1, rops()->set_pixel_filter(&g_rawnfs[0], nullptr));
        EXPECT_EQ(-1, rops()->set_orgn_blend(&g_rawnfs[0], nullptr));
        EXPECT_EQ(-1, rops()->set_gauss_blend(&g_rawnfs[0], nullptr));
        EXPECT_EQ(-1, rops()->set_lsc_gain_offset(&g_rawnfs[0], nullptr));
        EXPECT_EQ(-1, rops()->set_nll_segment(&g_rawnfs[0], nullptr));
        EXPECT_EQ(255, get_rawnf_idx(nullptr));
        EXPECT_EQ(0, rops()->set_enable(&g_rawnfs[0], 1));   // every failure above left the lock free
    }));
    EXPECT_EQ(2u, trace(SIM_ISP_RAWNF_BASE[0], 0x1000).size());   // the last call's read and write
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/RAWNF] <get_rawnf_idx,"));
    EXPECT_NE(std::string::npos, log.find("[get_rawnf_idx] NULL parameters!"));
    EXPECT_NE(std::string::npos, log.find("[rawnf_set_nll_segment]: input param is NULL!!"));
}

// The dump lists 0x00 to 0x84 at info level in the block dump format.
TEST_F(RawnfFields, DumpListsTheRegisterFile)
{
    take_over();
    fill(1, 0);
    sim_isp_reg_poke(SIM_ISP_RAWNF_BASE[1] + LAST, 0xDEADBEEF);
    ASSERT_TRUE(in_task([] { g_rawnfs[1].dev.ops->dump(&g_rawnfs[1].dev); }));
    const std::string log = log_text();
    std::regex line(R"(\]\[I/RAWNF\] <[^>]*> (.*)\r\n)");
    std::vector<std::string> msgs;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        msgs.push_back((*it)[1]);
    ASSERT_EQ(3u + 34u + 1u, msgs.size());
    EXPECT_EQ("START_NUM                          0", msgs[0]);
    EXPECT_EQ("1    000000    00000000", msgs[3]);
    EXPECT_EQ("1    000084    DEADBEEF", msgs[36]);
    EXPECT_EQ("1    FFFFFE    00000000", msgs[37]);
}
