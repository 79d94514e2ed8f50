// The booted-test base itself: it boots to the idle task, catches an access
// no board model decodes, and the session helper says what the model saw when
// a response does not come.
#include <string>

#include "support/ap_session.h"
#include "support/firmware.h"

namespace {

// Nothing on the board decodes this address.
constexpr uint32_t kNowhere = 0x5A5A0000u;

using BootedBase = BootedFirmware;

TEST_F(BootedBase, BootsToTheIdleTask)
{
    EXPECT_TRUE(fw_idle_running());
    EXPECT_TRUE(fw_unmodelled_accesses(0));
}

TEST_F(BootedBase, AnUnmodelledAccessFailsTheCheckUnlessAnnounced)
{
    sim_bus_write32(kNowhere + 4, 0x1234);
    (void)sim_bus_read32(kNowhere);
    ::testing::AssertionResult r = fw_unmodelled_accesses(0);
    ASSERT_FALSE(r);
    EXPECT_NE(std::string::npos, std::string(r.message()).find("2 access(es) to addresses no board model decodes, 0 expected"))
        << r.message();
    EXPECT_NE(std::string::npos, std::string(r.message()).find("\n  write 0x5a5a0004 = 0x00001234 at ")) << r.message();
    EXPECT_NE(std::string::npos, std::string(r.message()).find("\n  read  0x5a5a0000 at ")) << r.message();
    EXPECT_FALSE(fw_unmodelled_accesses(1));
    expect_unmodelled_access(2);   // so that TearDown passes
}

using SessionBase = ApSession;

TEST_F(SessionBase, AMissingResponseReportsTheChannelAndTheInbox)
{
    ap::Received r;
    ::testing::AssertionResult got = receive(0x1005, 7, &r, 5);
    ASSERT_FALSE(got);
    EXPECT_EQ("no response to 0x1005/0x7 within 5 ms: channel up at address 60; inbox: empty",
              std::string(got.message()));
}

}  // namespace
