// Device core: registry, reference counts, the id table.
#include <string>
#include <vector>

#include "platform/hw_dev.h"
#include "platform/platform_fixture.h"

namespace {

std::vector<std::string> calls;
int open_result;

int fake_open(hw_dev *d)
{
    calls.push_back(std::string("open ") + d->name);
    return open_result;
}

int fake_release(hw_dev *d)
{
    calls.push_back(std::string("release ") + d->name);
    return 0;
}

void fake_dump(hw_dev *d)
{
    calls.push_back(std::string("dump ") + d->name);
}

const hw_dev_ops fake_ops = {fake_open, fake_release, fake_dump};

class DeviceCore : public PlatformBoot {
protected:
    void SetUp() override
    {
        PlatformBoot::SetUp();
        calls.clear();
        open_result = 0;
    }
};

}  // namespace

TEST_F(DeviceCore, RegisterQueryAndUnregister)
{
    static hw_dev a, b, dup;
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, hw_dev_init(&a, FLASH_A, "FLASH_A", &fake_ops));
        ASSERT_EQ(0, hw_dev_init(&b, ISP_FCM, "ISP_FCM", &fake_ops));
        ASSERT_EQ(0, hw_dev_init(&dup, FLASH_A, "flash-again", &fake_ops));
        EXPECT_EQ(0, hw_register(&a));
        EXPECT_EQ(0, hw_register(&b));
        EXPECT_EQ(-1, hw_register(&dup));   // id already present
        EXPECT_EQ(&a, hw_query_by_id(FLASH_A));
        EXPECT_EQ(&b, hw_query_by_name("ISP_FCM"));
        EXPECT_EQ(nullptr, hw_query_by_name("flash-again"));
        hw_dump_all();
        EXPECT_EQ(0, hw_unregister(&a));
        EXPECT_EQ((list_node *)0x100100, a.node.next);
        EXPECT_EQ((list_node *)0x200200, a.node.prev);
        EXPECT_EQ(nullptr, hw_query_by_id(FLASH_A));
        EXPECT_EQ(-1, hw_unregister(&a));
        EXPECT_EQ(&b, hw_query_by_id(ISP_FCM));
        EXPECT_EQ(0, hw_unregister(&b));
        hw_dev_exit(&a);
        hw_dev_exit(&b);
        hw_dev_exit(&dup);
    }));
    // Only the registered devices are dumped, in list order.
    std::vector<std::string> dumps;
    for (auto &c : calls)
        if (c.rfind("dump", 0) == 0)
            dumps.push_back(c);
    EXPECT_EQ((std::vector<std::string>{"dump FLASH_A", "dump ISP_FCM"}), dumps);
}

// Unregistering goes by the id: while a device with the id is registered
// the call succeeds without a log line, and unlinks the object itself when it
// is linked, on the list or to itself (a duplicate whose registration was
// refused). A node already unlinked or never set up is left alone.
TEST_F(DeviceCore, UnregisterGoesByTheRegisteredId)
{
    static hw_dev a, dup, blank;
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, hw_dev_init(&a, FLASH_A, "FLASH_A", &fake_ops));
        ASSERT_EQ(0, hw_dev_init(&dup, FLASH_A, "flash-again", &fake_ops));
        ASSERT_EQ(0, hw_register(&a));
        ASSERT_EQ(-1, hw_register(&dup));
        EXPECT_EQ(0, hw_unregister(&dup));   // linked to itself
        EXPECT_EQ((list_node *)0x100100, dup.node.next);
        EXPECT_EQ(&a, hw_query_by_id(FLASH_A));
        EXPECT_EQ(0, hw_unregister(&a));
        EXPECT_EQ(nullptr, hw_query_by_id(FLASH_A));
        ASSERT_EQ(0, hw_register(&dup));
        EXPECT_EQ(0, hw_unregister(&a));   // already unlinked
        blank = hw_dev{};
        blank.id = FLASH_A;
        blank.name = "blank";
        EXPECT_EQ(0, hw_unregister(&blank));   // never set up
        EXPECT_EQ(&dup, hw_query_by_id(FLASH_A));
        EXPECT_EQ(0, hw_unregister(&dup));
        EXPECT_EQ(nullptr, hw_query_by_id(FLASH_A));
        hw_dev_exit(&a);
        hw_dev_exit(&dup);
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(std::string::npos, uart().find("no device <")) << uart();
}

TEST_F(DeviceCore, FirstGetOpensLastPutReleases)
{
    static hw_dev d;
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, hw_dev_init(&d, ISP_FD, "ISP_FD", &fake_ops));
        EXPECT_EQ(0, hw_get(&d));
        EXPECT_EQ(0, hw_get(&d));
        EXPECT_EQ(2u, d.refcount);
        hw_put(&d);
        hw_put(&d);
        EXPECT_EQ(0u, d.refcount);
        hw_put(&d);   // count 0: only logged
        EXPECT_EQ(0u, d.refcount);
        EXPECT_EQ(1, hw_get(nullptr));
    }));
    EXPECT_EQ((std::vector<std::string>{"open ISP_FD", "release ISP_FD"}), calls);
}

TEST_F(DeviceCore, FailingOpenLeavesTheCountAtZeroSoTheNextGetTriesAgain)
{
    static hw_dev d;
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, hw_dev_init(&d, ISP_FD, "ISP_FD", &fake_ops));
        open_result = -5;
        EXPECT_EQ(-5, hw_get(&d));
        EXPECT_EQ(0u, d.refcount);
        open_result = 0;
        EXPECT_EQ(0, hw_get(&d));
        EXPECT_EQ(1u, d.refcount);
    }));
    EXPECT_EQ((std::vector<std::string>{"open ISP_FD", "open ISP_FD"}), calls);
}

TEST_F(DeviceCore, LockNeedsTheDeviceMutex)
{
    static hw_dev d, bare;
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, hw_dev_init(&d, ISP_FD, "ISP_FD", &fake_ops));
        EXPECT_EQ(0, hw_lock(&d));
        EXPECT_EQ(0, hw_unlock(&d));
        EXPECT_EQ(1, hw_lock(nullptr));
        bare = hw_dev{};
        EXPECT_EQ(-1, hw_lock(&bare));
        EXPECT_EQ(-1, hw_unlock(&bare));
        // Without a mutex there is nothing to destroy: the destroy says so.
        EXPECT_EQ((int)OS_MALLOC_FAILED, hw_dev_exit(&bare));
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("[E/os_talmor] <os_mutex_destroy,")) << uart();
}

// The core's exit destroys the list mutex and clears the handle; a second
// exit finds no mutex and logs the failed destroy.
TEST_F(DeviceCore, CoreExitDestroysTheListMutex)
{
    ASSERT_TRUE(flush_log());
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] {
        hw_core_exit();
        hw_core_exit();
        EXPECT_EQ(0, hw_core_init());
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("'os_mutex_destroy(g_mutex)' failed")) << uart();
}

TEST(DeviceIdTable, NamesAndIds)
{
    EXPECT_EQ(nullptr, dev_get_name(76));
    EXPECT_EQ(nullptr, dev_get_name(81));
    EXPECT_STREQ("ISP_I2C_3", dev_get_name(2));
    EXPECT_STREQ("ISP_BACK_END_2", dev_get_name(95));
    EXPECT_EQ(85, dev_get_id("MAILBOX_9"));
    EXPECT_EQ(7, dev_get_id("ISP_SSMMU"));
    EXPECT_EQ(-1, dev_get_id("NONE"));
    // Every id 0..95 except the four gaps has exactly one row.
    int rows = 0;
    for (uint32_t id = 0; id < 100; id++)
        if (dev_get_name(id) != nullptr) {
            rows++;
            EXPECT_EQ(int(id), dev_get_id(dev_get_name(id)));
        }
    EXPECT_EQ(92, rows);
}
