// The flash-strobe timing block: registration, the read-modify-write of each
// setter, the prescaled counts, refused input and the register dump.
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/flash.h"
#include "sim/isp/flash.h"
#include "sim/isp/isp_regs.h"

namespace {

const flash_ops *fops()
{
    return static_cast<const flash_ops *>(g_flash.ops);
}

uint32_t flash_reg(uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_FLASH_BASE + off);
}

void flash_poke(uint32_t off, uint32_t v)
{
    sim_isp_reg_poke(SIM_ISP_FLASH_BASE + off, v);
}

using Flash = DriversBoot;

}  // namespace

TEST_F(Flash, RegisteredAtBootTakenByReferenceAndUnregisteredOnce)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(&g_flash, flash_dev_query(ISP_FLASH));
        EXPECT_STREQ("ISP_FLASH", g_flash.dev.name);
        EXPECT_EQ(1, flash_dev_register(&g_flash));
        EXPECT_EQ(0, flash_dev_get(&g_flash));
        EXPECT_EQ(1u, g_flash.dev.refcount);
        EXPECT_EQ(0, flash_dev_put(&g_flash));
        EXPECT_EQ(0u, g_flash.dev.refcount);
        EXPECT_EQ(0, flash_dev_unregister(&g_flash));
        EXPECT_EQ(nullptr, flash_dev_query(ISP_FLASH));
        EXPECT_EQ(-1, flash_dev_unregister(&g_flash));
        EXPECT_EQ(0, flash_dev_register(&g_flash));
        EXPECT_EQ(&g_flash, flash_dev_query(ISP_FLASH));
    }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/FLASH_DRV] <flash_dev_register,"));
    EXPECT_NE(std::string::npos, log.find("> 'NULL != hw_query_by_id(flash->dev.id)' failed"));
    EXPECT_NE(std::string::npos, log.find("> device <ISP_FLASH> has been unregistered"));
}

TEST_F(Flash, FailedDeviceExitIsLoggedAndReturnedAndTheDeviceStays)
{
    ASSERT_TRUE(hold_device_mutex(&g_flash.dev));
    int ret = 0;
    ASSERT_TRUE(in_task([&] { ret = flash_dev_unregister(&g_flash); }));
    EXPECT_NE(0, ret);
    EXPECT_EQ(&g_flash, flash_dev_query(ISP_FLASH));
    EXPECT_NE(nullptr, g_flash.dev.mutex);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/FLASH_DRV] <flash_dev_unregister,"));
    EXPECT_NE(std::string::npos, log.find("> 'hw_dev_exit(&flash->dev)' failed"));
}

// Every setter rewrites only its own field: the neighbouring bits poked to
// ones (or a pattern) survive, and arguments wider than the field are cut.
TEST_F(Flash, SettersReadModifyWriteOnlyTheirOwnBits)
{
    flash_poke(0x00, 0xF2);
    flash_poke(0x04, 0xFFFFFE00);
    flash_poke(0x08, 0xFFFFC000);
    flash_poke(0x0C, 0xFFFC0000);
    flash_poke(0x10, 0xFFFFFF00);
    flash_poke(0x14, 0xA5A5A500);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, fops()->set_prelight(&g_flash, 1));
        EXPECT_EQ(0, fops()->set_flash(&g_flash, 2));   // bit 0 clear: off
        EXPECT_EQ(0, fops()->set_preflash(&g_flash, 0xFFFFFFFF));
        const flash_config_t cfg = {.value1 = 1, .value2 = 0, .value3 = 1, .value4 = 2, .value5 = 0x19};
        EXPECT_EQ(0, fops()->set_config(&g_flash, &cfg));
        EXPECT_EQ(0, fops()->set_prediv(&g_flash, 0x4009));   // bit 14 dropped: prescaler 9
        EXPECT_EQ(0, fops()->set_delay(&g_flash, 100, 24));    // 2400 / 10 - 1
        EXPECT_EQ(0, fops()->set_time(&g_flash, 1, 0));        // 0 / 10 - 1, low byte
        EXPECT_EQ(0, fops()->set_max_period(&g_flash, 2140, 1));
    }));
    const std::vector<std::string> expect = {
        "R ISP_FLASH+0x000 -> 0x000000f2", "W ISP_FLASH+0x000 = 0x000000f3",
        "R ISP_FLASH+0x000 -> 0x000000f3", "W ISP_FLASH+0x000 = 0x000000f1",
        "R ISP_FLASH+0x000 -> 0x000000f1", "W ISP_FLASH+0x000 = 0x000000f5",
        "R ISP_FLASH+0x004 -> 0xfffffe00", "W ISP_FLASH+0x004 = 0xffffff35",
        "R ISP_FLASH+0x008 -> 0xffffc000", "W ISP_FLASH+0x008 = 0xffffc009",
        "R ISP_FLASH+0x008 -> 0xffffc009", "R ISP_FLASH+0x00c -> 0xfffc0000", "W ISP_FLASH+0x00c = 0xfffc00ef",
        "R ISP_FLASH+0x008 -> 0xffffc009", "R ISP_FLASH+0x010 -> 0xffffff00", "W ISP_FLASH+0x010 = 0xffffffff",
        "R ISP_FLASH+0x014 -> 0xa5a5a500", "W ISP_FLASH+0x014 = 0xa5a5a509",
    };
    EXPECT_EQ(expect, trace(SIM_ISP_FLASH_BASE, 0x1000));
}

// The delay and pulse counts divide by the prescaler in the register at the
// time of the call; the period count never does. All in 32-bit arithmetic.
TEST_F(Flash, CountsFollowTheProgrammedPrescaler)
{
    struct Case {
        uint32_t prediv, a, b;
        uint32_t delay, time, max_period;
    };
    static const Case cases[] = {
        {9, 100, 24, 239, 0xEF, 0x0A},            // 1200 / 107 - 1 = 10 for the period
        {0, 1000000, 1, 0x3423F, 0x3F, 0x3F},     // 999999 cut to 18 and 8 bits; period 4671
        {2, 100000, 3, 99999, 0x9F, 0x78},        // 300000 / 3 - 1; period 1400
        {0x3FFF, 16384, 5, 4, 4, 0x7D},           // the widest divisor; period 381
        {0, 1, 0, 0x3FFFF, 0xFF, 0xFF},           // 0 - 1 wraps
        {7, 65536, 65536, 0x3FFFF, 0xFF, 0xFF},   // the product wraps to 0
        {9, 213, 1, 20, 20, 0xFF},                // 106 / 107 = 0: the period wraps alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "prediv " << c.prediv << " a " << c.a << " b " << c.b);
        static const Case *cur;
        cur = &c;
        ASSERT_TRUE(in_task([] {
            EXPECT_EQ(0, fops()->set_prediv(&g_flash, cur->prediv));
            EXPECT_EQ(0, fops()->set_delay(&g_flash, cur->a, cur->b));
            EXPECT_EQ(0, fops()->set_time(&g_flash, cur->a, cur->b));
            EXPECT_EQ(0, fops()->set_max_period(&g_flash, cur->a, cur->b));
        }));
        EXPECT_EQ(c.delay, flash_reg(0x0C));
        EXPECT_EQ(c.time, flash_reg(0x10));
        EXPECT_EQ(c.max_period, flash_reg(0x14));
    }
}

TEST_F(Flash, MissingDeviceOrRecordAndAnUninitialisedLockAreRefusedWithoutAccess)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, fops()->set_prelight(nullptr, 1));
        EXPECT_EQ(1, fops()->set_delay(nullptr, 100, 24));
        EXPECT_EQ(1, fops()->set_config(&g_flash, nullptr));   // a missing record of a back-end block
        // A device never registered has no lock: the lock's error comes back.
        isp_block_dev stray = {.dev = {.refcount = 0, .id = ISP_FLASH, .name = nullptr, .ops = nullptr, .node = {},
                                       .mutex = nullptr},
                               .ops = g_flash.ops};
        EXPECT_EQ(-1, fops()->set_max_period(&stray, 2140, 1));
        // The record is looked at only once the lock is held.
        EXPECT_EQ(1, fops()->set_config(nullptr, nullptr));
        EXPECT_EQ(-1, fops()->set_config(&stray, nullptr));
        g_flash.dev.ops->dump(nullptr);
    }));
    EXPECT_TRUE(trace().empty());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/FLASH_DRV] <flash_set_max_period,"));
    EXPECT_NE(std::string::npos, log.find("> 'hw_lock(&dev->dev)' failed"));
    EXPECT_EQ(1u, count_of(log, "> 'NULL == config' failed"));
    EXPECT_NE(std::string::npos, log.find("[E/FLASH_DRV] <flash_set_config,"));
    EXPECT_EQ(5u, count_of(log, "> 'hw_lock(&dev->dev)' failed")) << log;   // all but the good device
    EXPECT_NE(std::string::npos, log.find("> 'NULL == flash' failed"));
}

// The lock is recursive for its owner: a setter inside a caller's own hold
// of the device does not deadlock.
TEST_F(Flash, SetterRunsInsideTheOwnersHoldOfTheLock)
{
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, hw_lock(&g_flash.dev));
        EXPECT_EQ(0, fops()->set_flash(&g_flash, 1));
        EXPECT_EQ(0, hw_unlock(&g_flash.dev));
    }));
    EXPECT_EQ(0x2u, flash_reg(0x00) & 0x2u);
}

TEST_F(Flash, DumpListsTheSixRegistersBetweenHeadersAndTerminator)
{
    const uint32_t values[] = {0x5, 0x1FF, 0x9, 0xEF, 0xFF, 0x9};
    for (uint32_t i = 0; i < 6; i++)
        flash_poke(4 * i, values[i]);
    ASSERT_TRUE(in_task([] { g_flash.dev.ops->dump(&g_flash.dev); }));
    std::string log = log_text();
    std::regex line(R"(\]\[I/FLASH_DRV\] <[^>]*> (.*)\r\n)");
    std::vector<std::string> msgs;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        msgs.push_back((*it)[1]);
    const std::vector<std::string> expect = {
        "START_NUM                          0",
        "END_NUM                            2",
        "SUB_FRAME_INDEX                    0",
        "1    000000    00000005",
        "1    000004    000001FF",
        "1    000008    00000009",
        "1    00000C    000000EF",
        "1    000010    000000FF",
        "1    000014    00000009",
        "1    FFFFFE    00000000",
    };
    EXPECT_EQ(expect, msgs);
}
