/*
 * Runs a test as a conversation with the firmware over its channel. SetUp() goes through the
 * loader in open() instead of the bare-board boot() of the base class, and waits for the channel
 * before the test sends anything. After that call() chains send() and receive(), whose failures
 * carry session_state() as the explanation.
 */
#include "support/ap_session.h"

#include <cstdio>

void ApSession::SetUp()
{
    sim_board_config cfg = sim_board_default_config();
    configure(cfg);
    open(cfg);
}

void ApSession::TearDown()
{
    // front() is evaluated only when the check fails, which means the list is not empty. The
    // checks do not stop at the first failure, so the base class still runs its own.
    EXPECT_TRUE(ap::errors().empty()) << ap::errors().front();
    EXPECT_EQ("", sim_halt_report());
    BootedFirmware::TearDown();
}

void ApSession::open(const sim_board_config &cfg, uint64_t limit_ms)
{
    log.clear();
    ASSERT_TRUE(fw_load(cfg));
    // The deadline is a point on the virtual clock in nanoseconds: 2000 ms becomes now +
    // 2000000000.
    sim_stop_reason r = sim_run_until(ap::channel_up, sim_now_ns() + limit_ms * 1000000ull);
    ASSERT_EQ(SIM_STOP_CONDITION, r) << "no channel announcement: "
                                     << (r == SIM_STOP_HALTED     ? "firmware halted: " + sim_halt_report()
                                         : r == SIM_STOP_DEADLOCK ? std::string("firmware waits for nothing")
                                                                  : std::string("time limit"))
                                     << "\n"
                                     << uart();
}

std::string ApSession::session_state()
{
    std::string s = ap::channel_up() ? "channel up at address " + std::to_string(ap::channel_addr())
                                     : std::string("channel not announced");
    s += "; inbox:";
    for (const ap::Received &r : ap::inbox()) {
        char item[48];
        // Two values of at most 8 hex digits make 22 characters, which fits the buffer.
        std::snprintf(item, sizeof item, " 0x%x/0x%x", r.msg.api_name(), r.msg.message_id());
        s += item;
    }
    if (ap::inbox().empty())
        s += " empty";
    for (const std::string &e : ap::errors())
        s += "\nwire fault: " + e;
    if (!sim_halt_report().empty())
        s += "\nfirmware halted: " + sim_halt_report();
    return s;
}

::testing::AssertionResult ApSession::send(const ap::IspMsg &m)
{
    if (ap::send(m))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the model refused to send: " << session_state();
}

::testing::AssertionResult ApSession::receive(uint32_t api_name, uint32_t message_id, ap::Received *response,
                                              uint64_t timeout_ms)
{
    // Takes the command's own api name, not that of the response.
    std::optional<ap::Received> r = ap::wait_response(api_name, message_id, timeout_ms);
    if (!r.has_value()) {
        char what[96];
        std::snprintf(what, sizeof what, "no response to 0x%x/0x%x within %llu ms: ", api_name, message_id,
                      (unsigned long long)timeout_ms);
        return ::testing::AssertionFailure() << what << session_state();
    }
    // A null response means that the caller only cares that an answer came.
    if (response != nullptr)
        *response = *r;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ApSession::call(const ap::IspMsg &cmd, ap::Received *response, uint64_t timeout_ms)
{
    ::testing::AssertionResult sent = send(cmd);
    // Without this, a refused send would be reported as a timeout.
    if (!sent)
        return sent;
    return receive(cmd.api_name(), cmd.message_id(), response, timeout_ms);
}
