// A module init failing in the device level, on a full boot: the modules of
// this test carry the default order key, so they run after the firmware's
// core modules and before its mailbox.
#include <string>
#include <vector>

#include "platform/init_levels.h"
#include "platform/platform_fixture.h"
#include "platform/task_log.h"
#include "platform/watchdog.h"

namespace {

std::vector<std::string> order;

int core_a_init() { order.push_back("core_a init"); return 0; }
void core_a_exit() { order.push_back("core_a exit"); }
int post_a_init() { order.push_back("post_a init"); return 0; }
void post_a_exit() { order.push_back("post_a exit"); }
int post_b_init() { order.push_back("post_b init"); return 0; }
void post_b_exit() { order.push_back("post_b exit"); }
int dev_a_init() { order.push_back("dev_a init"); return 0; }
void dev_a_exit() { order.push_back("dev_a exit"); }
int dev_fail_init() { order.push_back("dev_fail init"); return -19; }
void dev_fail_exit() { order.push_back("dev_fail exit"); }
int dev_after_init() { order.push_back("dev_after init"); return 0; }
void dev_after_exit() { order.push_back("dev_after exit"); }
int svc_init() { order.push_back("svc init"); return 0; }
void svc_exit() { order.push_back("svc exit"); }

}  // namespace

core_initcall(core_a_init, core_a_exit);
postcore_initcall(post_a_init, post_a_exit);
postcore_initcall(post_b_init, post_b_exit);
device_initcall(dev_a_init, dev_a_exit);
device_initcall(dev_fail_init, dev_fail_exit);
device_initcall(dev_after_init, dev_after_exit);
service_initcall(svc_init, svc_exit);

using InitFailure = PlatformBoot;

TEST_F(InitFailure, DeviceLevelFailureUnwindsEarlierLevelsInReverseEachForward)
{
    // Ending the flush thread waits for its current 300 ms period.
    ASSERT_TRUE(run_until([] { return task_log_flush_thread() == nullptr; }, 1000));
    EXPECT_EQ((std::vector<std::string>{"core_a init", "post_a init", "post_b init", "dev_a init", "dev_fail init",
                                        "dev_a exit", "post_a exit", "post_b exit", "core_a exit"}),
              order);
    // The firmware's own core modules were unwound too, the service level never ran.
    EXPECT_EQ(nullptr, task_log_print_thread());
    EXPECT_EQ(nullptr, task_log_flush_thread());
    EXPECT_EQ(nullptr, g_wdt_ping_task_handle);
    EXPECT_EQ(0xFu, shared_word(0x64) & 0xFu);
    run_ms(5);
    std::string ring(reinterpret_cast<const char *>(rdr_area() + 0x800 + 56), trace_log_write);
    EXPECT_NE(std::string::npos, ring.find("][E/main] <do_isp_initcall,"));
    EXPECT_NE(std::string::npos, ring.find("fail to call init func"));
}
