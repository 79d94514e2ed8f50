// What the application processor puts in the rings, the buffers and the
// doorbell is checked before the firmware uses it: each bad input is refused
// and logged, nothing of the firmware's memory changes, and the transport
// keeps working afterwards.
#include <cstring>
#include <functional>
#include <vector>

#include "msg/msg_fixture.h"
#include "msg/rpmsg.h"

namespace {

constexpr uint32_t FW_DATA = 0xC0400000;   // inside the firmware's data carve-out

ap::IspMsg command(uint32_t id)
{
    ap::IspMsg m = ap::IspMsg::command(0x1003, id);
    m.set_u32(0x10, 0xABCD0000 + id);
    return m;
}

// Writes a well-formed message into ring-1 buffer h (its own memory).
void fill(uint32_t h, uint32_t id)
{
    ap::IspMsg m = command(id);
    uint32_t hdr[4] = {ap::AP_ADDR, 60, 0, ap::MSG_SIZE};
    memcpy(ap::raw::tx_buffer(h), hdr, sizeof hdr);
    memcpy(ap::raw::tx_buffer(h) + 16, m.b, ap::MSG_SIZE);
}

uint32_t head()
{
    int h = ap::raw::take_tx_head();
    EXPECT_GE(h, 0);
    return uint32_t(h);
}

struct BadInput {
    const char *name;
    std::function<void()> inject;
    const char *logged;          // text the firmware logs for it
    uint32_t refused;            // ring-1 buffers handed back with length 0
    uint32_t rx_refused;         // ring-0 buffers handed back with length 0
    uint32_t answered;           // commands of the injection that are answered
};

void PrintTo(const BadInput &b, std::ostream *os)
{
    *os << b.name;
}

const BadInput kCases[] = {
    {"DescriptorIntoFirmwareData",
     [] {
         uint32_t h = head();
         fill(h, 1);
         ap::raw::post_tx(h, FW_DATA, 464);
         ap::raw::doorbell(1);
     },
     "outside the buffer memory, refused", 1, 0, 0},
    {"DescriptorIntoTheRingItself",
     [] {
         uint32_t h = head();
         ap::raw::post_tx(h, 0xC2064000, 464);
         ap::raw::doorbell(1);
     },
     "outside the buffer memory, refused", 1, 0, 0},
    {"DescriptorWithoutMemory",
     [] {
         uint32_t h = head();
         ap::raw::post_tx(h, 0x20000000, 464);
         ap::raw::doorbell(1);
     },
     "outside the buffer memory, refused", 1, 0, 0},
    {"DescriptorAcrossTheTranslationTables",
     [] {
         uint32_t h = head();
         ap::raw::post_tx(h, 0x34A78000 - 256, 464);
         ap::raw::doorbell(1);
     },
     "outside the buffer memory, refused", 1, 0, 0},
    {"DescriptorTooShortForAMessage",
     [] {
         uint32_t h = head();
         fill(h, 1);
         ap::raw::post_tx(h, ap::raw::tx_buffer_addr(h), 100);
         ap::raw::doorbell(1);
     },
     "cannot hold a message, refused", 1, 0, 0},
    {"HeadOutOfRange",
     [] {
         ap::raw::post_tx_entry(300);
         ap::raw::doorbell(1);
     },
     "head 300 out of range, refused", 0, 0, 0},
    {"HeadOfferedTwice",
     [] {
         uint32_t h = head();
         fill(h, 1);
         ap::raw::post_tx(h, ap::raw::tx_buffer_addr(h), 464);
         ap::raw::post_tx_entry(uint16_t(h));
         ap::raw::doorbell(1);
     },
     "offered while the firmware holds it, refused", 0, 0, 1},
    {"DoorbellWordTwo", [] { ap::raw::doorbell(2); }, "Invalid mailbox message 0x2 received", 0, 0, 0},
    {"DoorbellWordAllOnes", [] { ap::raw::doorbell(0xFFFFFFFF); }, "Invalid mailbox message 0xffffffff received",
     0, 0, 0},
    {"ReceiveBufferIntoFirmwareData",
     [] {
         ASSERT_TRUE(ap::raw::corrupt_next_rx(FW_DATA, 512));
         ASSERT_TRUE(ap::send(command(1)));
     },
     "outside the buffer memory, refused", 0, 1, 1},
    {"ReceiveBufferTooShortForTheMessage",
     [] {
         ASSERT_TRUE(ap::raw::corrupt_next_rx(ap::BUF_POOL_DA, 100));
         ASSERT_TRUE(ap::send(command(1)));
     },
     "transmit buffer", 0, 1, 1},
};

class BadInputTest : public BootedMsg, public ::testing::WithParamInterface<BadInput> {};

std::vector<uint8_t> snapshot(uint32_t addr, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(sim_mem_ptr(addr, len));
    return p ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>();
}

}  // namespace

TEST_P(BadInputTest, IsRefusedLoggedAndHarmless)
{
    const BadInput &c = GetParam();
    echo_service_start();
    // A first exchange opens the channel.
    ASSERT_TRUE(ap::call(command(0)).has_value());
    ASSERT_TRUE(run_until([] { return ap::stats().tx_in_flight == 0; }, 10));
    std::vector<uint8_t> data_before = snapshot(FW_DATA, 4096);
    std::vector<uint8_t> ring_before = snapshot(0xC2064000, 0x1000);   // ring 1 descriptors
    uint64_t refused = ap::stats().refused, rx_refused = ap::stats().rx_refused;
    uint32_t answered = echo_service_count();
    clear_fw_log();

    c.inject();
    run_ms(20);

    EXPECT_EQ("", sim_halt_report());
    EXPECT_NE(std::string::npos, fw_log().find(c.logged)) << fw_log();
    EXPECT_EQ(refused + c.refused, ap::stats().refused);
    EXPECT_EQ(rx_refused + c.rx_refused, ap::stats().rx_refused);
    EXPECT_EQ(answered + c.answered, echo_service_count());
    EXPECT_EQ(data_before, snapshot(FW_DATA, 4096)) << "firmware data changed";
    (void)ring_before;

    // The transport still works, and every buffer comes back.
    auto r = ap::call(command(77));
    ASSERT_TRUE(r.has_value()) << fw_log();
    EXPECT_EQ(0xABCD0000u + 77, r->msg.u32(0x10));
    EXPECT_TRUE(run_until([] { return ap::stats().tx_in_flight == 0; }, 10));
    EXPECT_EQ(256u, ap::stats().rx_posted);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadInput> &i) { return std::string(i.param.name); });

// The header's length is not examined: a buffer that holds the whole
// message is delivered whatever length its header gives.
TEST_F(BootedMsg, HeaderLengthBeyondTheBufferIsNotExamined)
{
    echo_service_start();
    ASSERT_GE(ap::raw::send_raw(command(1), ap::AP_ADDR, 60, 1000, 464), 0);
    run_ms(20);
    EXPECT_EQ(1u, echo_service_count());
    EXPECT_EQ(0u, ap::stats().refused);
    ASSERT_EQ(1u, ap::inbox().size());
    EXPECT_EQ(0xABCD0001u, ap::inbox()[0].msg.u32(0x10));
}

// A descriptor longer than a ring buffer is taken: the firmware touches only
// the buffer's first 512 bytes, which lie in the lent memory.
TEST_F(BootedMsg, DescriptorLongerThanABufferIsDelivered)
{
    echo_service_start();
    ASSERT_TRUE(ap::call(command(0)).has_value());
    ASSERT_TRUE(run_until([] { return ap::stats().tx_in_flight == 0; }, 10));
    uint32_t answered = echo_service_count();
    clear_fw_log();
    uint32_t h = head();
    fill(h, 1);
    ap::raw::post_tx(h, ap::raw::tx_buffer_addr(h), 4096);
    ap::raw::doorbell(1);
    run_ms(20);
    EXPECT_EQ(answered + 1, echo_service_count());
    EXPECT_EQ(0u, ap::stats().refused);
    EXPECT_EQ(0u, log_count("refused")) << fw_log();
}

// Every new sender address gets an endpoint and every message its answer,
// sent back to the address it came from, however many addresses the
// application processor uses; an address seen before keeps its endpoint.
TEST_F(BootedMsg, EverySenderAddressIsAnswered)
{
    constexpr uint32_t kSenders = 40;
    echo_service_start();
    for (uint32_t i = 0; i < kSenders; i++)
        ASSERT_GE(ap::raw::send_raw(command(i), 0x500 + i, 60, 448, 464), 0);
    run_ms(50);
    ASSERT_GE(ap::raw::send_raw(command(kSenders), 0x500, 60, 448, 464), 0);
    run_ms(50);
    EXPECT_EQ(kSenders + 1, echo_service_count());
    EXPECT_EQ(0u, ap::stats().refused);
    EXPECT_EQ(0u, ap::stats().tx_in_flight);
    std::vector<uint32_t> to(kSenders + 1, 0);
    for (const ap::Received &r : ap::inbox()) {
        if (r.msg.message_id() <= kSenders)
            to[r.msg.message_id()] = r.dst;
    }
    for (uint32_t i = 0; i < kSenders; i++)
        EXPECT_EQ(0x500 + i, to[i]) << i;
    EXPECT_EQ(0x500u, to[kSenders]);
    EXPECT_TRUE(ap::errors().empty());
}

// Without a receiver the message goes back instead of being lost.
TEST_F(BootedMsg, MessageWithoutAReceiverIsGivenBack)
{
    // The message manager registers at boot; take its receiver away.
    rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU)->callback = nullptr;
    ASSERT_TRUE(ap::send(command(5)));
    run_ms(20);
    EXPECT_EQ(1u, ap::stats().refused);
    EXPECT_EQ(0u, ap::stats().tx_in_flight);
    EXPECT_EQ(1u, log_count("no receiver registered"));
    EXPECT_TRUE(ap::inbox().empty());
}

// Messages the application processor queues before the channel is announced
// stay in the ring: the receive loop delivers them after the announcement.
TEST(MsgEarly, MessagesBeforeTheAnnouncementAreDeliveredAfterIt)
{
    std::string err;
    ASSERT_TRUE(ap::load(sim_board_default_config(), &err)) << err;
    for (uint32_t i = 0; i < 3; i++)
        ASSERT_GE(ap::raw::send_raw(command(i), ap::AP_ADDR, 60, 448, 464), 0);
    ASSERT_EQ(SIM_STOP_CONDITION, sim_run_until([] { return ap::channel_up(); }, 2000000000ull)) << sim_halt_report();
    ASSERT_EQ(SIM_STOP_CONDITION, sim_run_until([] { return ap::inbox().size() >= 3; }, sim_now_ns() + 100000000ull))
        << sim_halt_report();
    EXPECT_EQ(0u, ap::stats().refused);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(i, ap::inbox()[i].msg.message_id());
    EXPECT_EQ(uint32_t(RPMSG_CHANNEL_OPEN), rpmsg_get_channel_state());
    EXPECT_TRUE(ap::errors().empty());
}
