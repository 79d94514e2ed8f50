// The message manager on a booted firmware, driven by the application-processor
// model: dispatch, responses, bad input, events for the application processor,
// the interrupt events it carries to the dataflow, and the hardware table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dataflow/dataflow.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "msg_fixture.h"
#include "support/golden.h"
#include "platform/isr_manager.h"
#include "ap/ap_model.h"
#include "ap/cmd_client.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"

namespace {

// Fills the words from 0x10 up to 0x1a8 with 0xa5000000 plus their own offset, so the word at 0x10
// is 0xa5000010 and the next 0xa5000014. As no two words are equal, a shifted, partial or cleared
// copy shows up in a comparison. The words before 0x10 and from 0x1a8 on stay as command() set
// them.
ap::IspMsg filled_command(uint32_t api, uint32_t id)
{
    ap::IspMsg m = ap::IspMsg::command(api, id);
    for (uint32_t off = 0x10; off < 0x1a8; off += 4)
        m.set_u32(off, 0xa5000000u + off);
    return m;
}

// The first message in the inbox with this api name and message id, taken out.
bool take_from_inbox(uint32_t api, uint32_t id, ap::Received *out)
{
    auto &in = ap::inbox();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i].msg.api_name() == api && in[i].msg.message_id() == id) {
            *out = in[i];
            // The message is copied out before the erase, and the loop ends at once because the
            // erase shifts the later entries down. The rest of the inbox keeps its order.
            in.erase(in.begin() + long(i));
            return true;
        }
    }
    return false;
}

// A dataflow operation table that records what the message manager hands
// the dataflow (the real table is swapped back after each test).
struct dataflow_standin_rec {
    uint32_t op;   // 0 on_event, 1 on_request, 2 on_error
    uint32_t type;
    uint32_t id;   // event id or request api name
    uint32_t arg;  // event argument or request message id
};
// Filled by the rec_ functions when the manager calls them and read by the test body, in order of
// arrival. SetUp and raise() empty it, so an index counts from the last clearing.
std::vector<dataflow_standin_rec> g_recs;
uint32_t dataflow_standin_count() { return uint32_t(g_recs.size()); }
const dataflow_standin_rec *dataflow_standin_get(uint32_t i) { return i < g_recs.size() ? &g_recs[i] : nullptr; }
void dataflow_standin_clear() { g_recs.clear(); }
int rec_event(irq_event_t *ev)
{
    g_recs.push_back({0, ev->type, ev->id, ev->arg});
    return 0;
}
// A request has no event type, so that field is stored as 0 and the two remaining ones hold its
// name and message id.
int rec_request(isp_msg_t *msg)
{
    g_recs.push_back({1, 0, msg->api_name, msg->message_id});
    return 0;
}
int rec_error(irq_event_t *ev)
{
    g_recs.push_back({2, ev->type, ev->id, ev->arg});
    return 0;
}
// The dataflow object is given only a pointer to this table, so the table has to outlive each test
// that installs it.
const dataflow_ops_t RECORDING_OPS = {.on_event = rec_event, .on_request = rec_request, .on_error = rec_error};

// Requests and errors are left out, so a list returned here shows on_event calls alone, in the
// order they were made.
std::vector<uint32_t> standin_events()
{
    std::vector<uint32_t> ev;
    for (uint32_t i = 0; i < dataflow_standin_count(); i++) {
        const dataflow_standin_rec *r = dataflow_standin_get(i);
        if (r != nullptr && r->op == 0)
            ev.push_back(r->id);
    }
    return ev;
}

// Boots the firmware and puts the recording table in place of the dataflow's own, so a test sees
// what the manager passes on without the real dataflow acting on it. Boot itself still runs with
// the real table, because the swap comes after BootedMsg::SetUp.
class MsgManager : public BootedMsg {
protected:
    void SetUp() override
    {
        BootedMsg::SetUp();
        g_recs.clear();
        // Without a dataflow object nothing is swapped, saved_ops_ stays null and TearDown has
        // nothing to put back.
        if (g_msg_mgr.dataflow != nullptr) {
            saved_ops_ = g_msg_mgr.dataflow->p_ops;
            g_msg_mgr.dataflow->p_ops = &RECORDING_OPS;
        }
    }
    void TearDown() override
    {
        // A test may have shut the manager down, so the table is written only while g_df exists
        // and the manager still points at it. This has to come before the base TearDown, so that
        // the real table is back when the session is taken down.
        if (g_df != nullptr && g_msg_mgr.dataflow == g_df && saved_ops_ != nullptr)
            g_msg_mgr.dataflow->p_ops = saved_ops_;
        BootedMsg::TearDown();
    }
    const dataflow_ops_t *saved_ops_ = nullptr;
    // Raises source bits in a group and runs until the dataflow stand-in has
    // seen `expected` events (or a short while when none are expected).
    std::vector<uint32_t> raise(uint32_t group, uint32_t bits, size_t expected)
    {
        // Cleared before the raise, so both the wait and the returned list cover only the events
        // of this call.
        dataflow_standin_clear();
        sim_isp_irq_raise(group, bits);
        if (expected == 0)
            run_ms(2);
        else
            run_until([&] { return dataflow_standin_count() >= expected; }, 10);
        // The wait above ends as soon as the expected number is there. This extra time lets a
        // surplus event arrive, so a fifth one where four were expected makes the caller's
        // comparison fail.
        run_ms(1);
        return standin_events();
    }
};

}  // namespace

TEST_F(MsgManager, BootRegistersTheEightSubInterruptsAndStartsTheLooper)
{
    const std::string out = uart();
    // The handler address varies, so the searched text stops right after its 0x and only the
    // interrupt number is checked.
    for (int irq : {42, 43, 44, 45, 47, 48, 49, 50}) {
        EXPECT_NE(std::string::npos,
                  out.find("[pelvar_isp_register_subirq] Successful register irq." + std::to_string(irq) + ", handler.0x"))
            << irq;
    }
    EXPECT_NE(std::string::npos, out.find("<message_manager> START"));
    for (uint32_t g : {0u, 1u, 2u, 6u, 7u})
        EXPECT_EQ(0xffffffffu, sim_isp_irq_enable(g)) << g;
    // These three groups must stay fully disabled. The test of the diagnostic printers relies on
    // such a group, raising bits there without causing an interrupt.
    for (uint32_t g : {3u, 4u, 5u})
        EXPECT_EQ(0u, sim_isp_irq_enable(g)) << g;
    // A full pool shows that no event message is still out once boot has finished.
    EXPECT_EQ(MSG_MGR_IRQ_MSG_NUM, msg_mgr_free_event_msgs());
}

// The ISP-space accesses at the given addresses, by address: block models of
// later drivers take these windows over and name them their own way.
std::vector<std::string> accesses_at(const std::vector<uint32_t> &addrs)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < sim_isp_trace_count(); i++) {
        const sim_isp_access *a = sim_isp_trace_get(i);
        // The loop follows the trace and uses addrs only as a filter, so the result is in order of
        // access, whatever the order of the addresses passed in. Comparing it with a list
        // therefore checks the sequence as well as the values.
        if (std::find(addrs.begin(), addrs.end(), a->addr) == addrs.end())
            continue;
        char line[64];
        // A write of 0x3fff to 0xe8420010 becomes "W 0xe8420010 = 0x00003fff", and a read uses R
        // and an arrow. Either form has 26 characters, well inside the buffer.
        snprintf(line, sizeof line, "%c 0x%08x %s 0x%08x", a->write ? 'W' : 'R', a->addr, a->write ? "=" : "->",
                 a->value);
        out.push_back(line);
    }
    return out;
}

TEST_F(MsgManager, StartUpRegisterTrace)
{
    // The firmware's start-up writes in order, from the recorded trace of the ISP space.
    const std::vector<std::string> expected = {
        "W 0xe8420010 = 0x00003fff", "W 0xe8420014 = 0x0000003f", "W 0xe8420018 = 0x0000003f",
        "W 0xe842001c = 0x000000ff", "W 0xe8420020 = 0x000000ff", "W 0xe8420024 = 0x00001fff",
        "W 0xe8420028 = 0x00001fff", "R 0xfff350c8 -> 0x00000000", "W 0xfff350c8 = 0xffff0002",
        "W 0xe8422450 = 0x00000000", "W 0xe8421120 = 0x00000000",
    };
    // 0xfff350c8 is named once here but gives two entries, the read and the write that follows it.
    // An additional access to one of these addresses during start-up would lengthen the list and
    // fail the test.
    EXPECT_EQ(expected, accesses_at({0xe8420010, 0xe8420014, 0xe8420018, 0xe842001c, 0xe8420020, 0xe8420024,
                                     0xe8420028, 0xfff350c8, 0xe8422450, 0xe8421120}));
    const std::vector<std::string> cleared = {
        "W 0xe844d050 = 0x00000000", "W 0xe84ad050 = 0x00000000", "W 0xe8484050 = 0x00000000",
        "W 0xe84e4050 = 0x00000000", "W 0xe8485050 = 0x00000000", "W 0xe84e5050 = 0x00000000",
        "W 0xe8429050 = 0x00000000", "W 0xe846b0a0 = 0x00000000", "W 0xe84cb0a0 = 0x00000000",
        "W 0xe8405130 = 0x00000000",
    };
    // Compared apart from the list above, so this test fixes the order within each of the two
    // groups but not between them.
    EXPECT_EQ(cleared, accesses_at({0xe844d050, 0xe84ad050, 0xe8484050, 0xe84e4050, 0xe8485050, 0xe84e5050,
                                    0xe8429050, 0xe846b0a0, 0xe84cb0a0, 0xe8405130}));
}

TEST_F(MsgManager, HardwareTableHoldsOneReferenceOnEveryBlockDevice)
{
    hw_modules_t *hw = get_hardware_modules();
    ASSERT_NE(nullptr, hw);
    // Each of these devices must have a count of exactly 1: a 0 means the table did not take it, a
    // 2 means it was taken twice or by another user as well. Devices with a second known user are
    // checked separately below.
    const uint32_t ids[] = {3, 4, 5, 13, 92, 93, 94, 95, 46, 67, 47, 68, 21, 19, 22, 6, 42, 43, 44, 65, 45, 66, 69};
    for (uint32_t id : ids) {
        hw_dev *d = hw_query_by_id(id);
        ASSERT_NE(nullptr, d) << id;
        EXPECT_EQ(1u, d->refcount) << id;
    }
    // Temporal noise reduction: the table's reference and the first back end's.
    ASSERT_NE(nullptr, hw_query_by_id(38));
    EXPECT_EQ(2u, hw_query_by_id(38)->refcount);
    // The router: the table's reference and the JPEG encoder's, taken by its initialisation.
    EXPECT_EQ(2u, hw_query_by_id(ISP_CVDR_RT)->refcount);
    // The addresses of the embedded dev are compared, which proves that the table holds the
    // registered object itself and not another one with the same id.
    EXPECT_EQ(&cvdr_dev_query(14)->dev, &hw->cvdr_dev->dev);
    // The index in the table is not the number in the device's name: ISP_SCALER_3 sits at index 4
    // and ISP_FBDRAW_2 at index 1.
    EXPECT_EQ(ISP_SCALER_3, hw->scaler_dev[4]->dev.id);
    EXPECT_EQ(ISP_FBDRAW_2, hw->fbdraw_dev[1]->dev.id);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(nullptr, hw->sensor_dev[i]);
    ASSERT_NE(nullptr, g_fd.priv);
    EXPECT_EQ(&msg_mgr_fd_finish, g_fd.priv->callback);
}

// Every access of the start-up to the ISP space, in order: the hand-checked
// writes above sit inside it; the file catches any other change.
TEST_F(MsgManager, StartUpTraceOfTheIspSpaceIsGolden)
{
    EXPECT_TRUE(matches_golden_file("msg/golden/startup_isp_trace.txt", sim_isp_trace_lines()));
}

// A failing step stops the start-up; the devices taken before it keep their
// references (the caller only frees the table) and none after it is taken.
TEST_F(MsgManager, FailingStartUpStepKeepsTheReferencesTakenBeforeIt)
{
    // The router refuses its debug set-up with 5.
    static cvdr_ops_t failing;
    // The whole table is copied and one entry replaced, so the other router operations keep
    // working and start-up gets as far as the debug set-up. The copy is static because the device
    // holds a pointer to it beyond this statement.
    failing = *g_cvdrs[0].ops;
    failing.set_debug_enable = [](cvdr_dev_t *, uint32_t, uint32_t) { return 5; };
    const cvdr_ops_t *saved = g_cvdrs[0].ops;
    g_cvdrs[0].ops = &failing;
    ASSERT_TRUE(in_task([] {
        // Boot has already taken the devices once. Dropping those references first means the
        // counts checked below come from the failing start-up alone.
        ASSERT_EQ(0, hardware_modules_deinit());
        EXPECT_EQ(5, hardware_modules_init());
    }));
    // The real table has to be back before the second start-up at the end of the test, which is
    // expected to succeed.
    g_cvdrs[0].ops = saved;
    EXPECT_EQ(1u, log_count("'g_hw->cvdr_dev->ops->set_debug_enable(g_hw->cvdr_dev, 0x1, 0x1)' failed"));
    for (uint32_t id : {3u, 4u, 5u, 13u}) {
        EXPECT_EQ(1u, hw_query_by_id(id)->refcount) << id;
    }
    // These come after the failing step, so their count stays at the 0 that
    // hardware_modules_deinit left.
    for (uint32_t id : {92u, 21u, 19u, 22u, 6u, 42u, 69u}) {
        EXPECT_EQ(0u, hw_query_by_id(id)->refcount) << id;
    }
    EXPECT_EQ(2u, hw_query_by_id(ISP_CVDR_RT)->refcount);   // the table's and the JPEG encoder's own
    EXPECT_NE(nullptr, get_hardware_modules()->cvdr_dev);
    // The deinit must also release a table that was only partly filled. If it left the reference
    // on device 3 in place, the start-up after it would raise the count to 2 instead of the 1
    // expected below.
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, hardware_modules_deinit());
        EXPECT_EQ(0, hardware_modules_init());
    }));
    EXPECT_EQ(1u, hw_query_by_id(3)->refcount);
    EXPECT_EQ(1u, hw_query_by_id(69)->refcount);
}

TEST_F(MsgManager, MissingDeviceStopsStartUpAndKeepsTheDevicesTakenBeforeIt)
{
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, hardware_modules_deinit());
        // The device is removed only after the table has dropped its references, and before the
        // start-up that will look for it.
        ASSERT_EQ(0, hw_unregister(hw_query_by_id(ISP_SCALER_3)));
        // A missing device gives 1, where the refused router call in the test above gave its own
        // code, 5: a failing operation's value is passed through.
        EXPECT_EQ(1, hardware_modules_init());
    }));
    EXPECT_EQ(1u, log_count("'NULL == g_hw->scaler_dev[i]' failed"));
    for (uint32_t id : {92u, 95u, 46u, 68u, 3u})
        EXPECT_EQ(1u, hw_query_by_id(id)->refcount) << id;
    for (uint32_t id : {19u, 22u, 69u})
        EXPECT_EQ(0u, hw_query_by_id(id)->refcount) << id;
    // The failed lookup leaves its slot null. Index 4 is the place where a complete start-up holds
    // ISP_SCALER_3.
    EXPECT_EQ(nullptr, get_hardware_modules()->scaler_dev[4]);
}

TEST_F(MsgManager, MmuAlreadyUpIsLoggedAndEveryDeviceIsStillTaken)
{
    // Starts at a value other than 0, so the 0 checked below can only have come from
    // hardware_modules_init.
    int ret = -5;
    ASSERT_TRUE(in_task([&] {
        ASSERT_EQ(0, hardware_modules_deinit());
        ret = hardware_modules_init();
    }));
    EXPECT_EQ(0, ret);
    // Boot has brought the MMU up already, so the second start-up meets it enabled. That is logged
    // but does not end the start-up, as the result 0 and the counts below show.
    EXPECT_EQ(1u, log_count("ispmmu has already been enabled, fail to probe ispmmu"));
    for (uint32_t id : {3u, 92u, 21u, 22u, 6u, 69u})
        EXPECT_EQ(1u, hw_query_by_id(id)->refcount) << id;
    EXPECT_EQ(2u, hw_query_by_id(ISP_CVDR_RT)->refcount);   // with the JPEG encoder's
}

TEST_F(MsgManager, RegisterCommandsAnswerZeroWithTheirMessageId)
{
    struct Case {
        uint32_t cmd;
        const char *done;
    };
    const Case cases[] = {
        {0x100a, "successfully response SET_ISP_REGISTERS_RESPONSE. "},
        {0x100b, "successfully response GET_ISP_REGISTER_RESPONSE. "},
        {0x100c, "successfully response SET_IIC_REGISTER_RESPONSE. "},
        {0x100d, "successfully response GET_IIC_REGISTER_RESPONSE. "},
        {0x1012, "successfully response INV_TLB_RESPONSE. "},
    };
    set_shared_word(0x18, 0x27u | 0x20u);
    uint32_t id = 0x5000;
    for (const Case &c : cases) {
        ap::Received r;
        // The id is raised before use, so the five commands carry 0x5001 to 0x5005 and an answer
        // to an earlier command cannot pass for the current one.
        ASSERT_TRUE(call(filled_command(c.cmd, ++id), &r)) << std::hex << c.cmd;
        // An answer has the command's name plus 0x1000, so 0x100a is answered by 0x200a.
        EXPECT_EQ(c.cmd + 0x1000u, r.msg.api_name());
        EXPECT_EQ(id, r.msg.message_id());
        EXPECT_EQ(448u, r.msg.size());
        EXPECT_EQ(0u, r.msg.u32(0x10));
        // The command carried a non-zero pattern in these words, so a zero here proves the answer
        // was not made by reusing the command's body.
        for (uint32_t off = 0x14; off < 0x1a8; off += 4)
            ASSERT_EQ(0u, r.msg.u32(off)) << std::hex << c.cmd << " at " << off;
    }
    EXPECT_EQ(5u, log_count("msg api name is: COMMAND_"));
    // Gives a late refusal time to be counted before the statistics are read.
    run_ms(5);
    EXPECT_EQ(0u, ap::stats().refused);
}

TEST_F(MsgManager, UnknownIdsComeBackUnchanged)
{
    uint32_t id = 0x7000;
    // None of these is a command the firmware knows: 0x100e is a gap in the range 0x1000 to
    // 0x1019, 0x101a is the first value after it, and the rest lie outside.
    for (uint32_t api : {0x0u, 0x100eu, 0x101au, 0x2005u, 0x3000u}) {
        ap::IspMsg cmd = filled_command(api, ++id);
        ASSERT_TRUE(send(cmd));
        ap::Received r;
        // The message returns under its own name and not under name plus 0x1000, so it is looked
        // up by the name that was sent.
        ASSERT_TRUE(run_until([&] { return take_from_inbox(api, id, &r); }, 100)) << std::hex << api;
        EXPECT_EQ(0, memcmp(cmd.b, r.msg.b, 0x1a8)) << std::hex << api;
        // The log prints the name in decimal, so 0x100e is searched for as [4110]. The brackets
        // keep the search for 0 from matching a longer number that contains it.
        EXPECT_EQ(1u, log_count("upper layer check error: invalid message [" + std::to_string(api) + "]")) << api;
    }
    // Nothing after them was disturbed.
    ap::Received r;
    ASSERT_TRUE(call(filled_command(0x100b, 0x99), &r));
    EXPECT_EQ(0x200bu, r.msg.api_name());
}

TEST_F(MsgManager, WrongSizeIsNotCheckedAndTheAnswerCarries448)
{
    ap::IspMsg cmd = filled_command(0x100c, 0x42);
    // Overwrites the message's own size word. The answer is still complete and states 448, so its
    // size is not taken from the command.
    cmd.set_u32(0, 12);
    ap::Received r;
    ASSERT_TRUE(call(cmd, &r));
    EXPECT_EQ(448u, r.msg.size());
    EXPECT_EQ(0x200cu, r.msg.api_name());
}

// The header's length is not examined: a header that says 16 bytes still
// delivers the whole message the buffer holds.
TEST_F(MsgManager, ShortHeaderLengthStillDeliversTheWholeMessage)
{
    // An unknown name is used on purpose: such a message comes back unchanged, which lets the test
    // read the body the firmware received.
    ap::IspMsg shortcmd = filled_command(0x100e, 0x555);
    // The header states 0x10 bytes, while 16 + 448 = 464 are given as the length actually placed
    // in the buffer.
    ASSERT_LE(0, ap::raw::send_raw(shortcmd, ap::AP_ADDR, 60, 0x10, 16 + 448));
    ap::Received r;
    ASSERT_TRUE(run_until([&] { return take_from_inbox(0x100e, 0x555, &r); }, 100));
    for (uint32_t off = 0x10; off < 0x1a8; off += 4)
        ASSERT_EQ(shortcmd.u32(off), r.msg.u32(off)) << off;
}

TEST_F(MsgManager, ManyCommandsPostedAtOnceAreAllAnsweredInOrder)
{
    for (uint32_t i = 0; i < 256; i++)
        ASSERT_TRUE(send(filled_command(0x100a + (i % 4), 0x9000 + i)));
    ASSERT_TRUE(run_until([] { return ap::inbox().size() >= 256; }, 2000));
    // The wait accepts 256 or more; the exact count here catches a command that was answered
    // twice.
    ASSERT_EQ(256u, ap::inbox().size());
    for (uint32_t i = 0; i < 256; i++) {
        // The position in the inbox is the position in which the command was posted, so this
        // comparison is what checks the order.
        EXPECT_EQ(0x9000 + i, ap::inbox()[i].msg.message_id());
        EXPECT_EQ(0x200a + (i % 4), ap::inbox()[i].msg.api_name());
    }
}

// ---- interrupt events ------------------------------------------------------------------------

TEST_F(MsgManager, FrameEndBitsReachTheDataflowLowestBitFirst)
{
    auto ev = raise(SIM_ISP_IRQ_FRPROC0, (1u << 14) | (1u << 17) | (1u << 2) | (1u << 18), 4);
    // The events belong to bits 14, 17, 2 and 18 in that order. The order rises within 14 to 17,
    // but bit 2 is reported after them, so the list cannot be derived by sorting the raised bits.
    EXPECT_EQ((std::vector<uint32_t>{0x20, 0x8, 0x80000, 0x10000}), ev);
    EXPECT_NE(0u, g_stat3a_eof_time[0]);
    // Only the first time slot may be stamped by these bits; the second must keep its 0.
    EXPECT_EQ(0u, g_stat3a_eof_time[1]);
    // The status bits have been cleared and, below, the four event messages are back in the pool,
    // so the next interrupt starts from a clean state.
    EXPECT_EQ(0u, sim_isp_irq_raw(SIM_ISP_IRQ_FRPROC0));
    EXPECT_EQ(MSG_MGR_IRQ_MSG_NUM, msg_mgr_free_event_msgs());
}

TEST_F(MsgManager, EveryBitToEventList)
{
    struct Case {
        uint32_t group;
        uint32_t bits;
        std::vector<uint32_t> events;
    };
    // Turns bit numbers into a mask: b({5, 29}) is 0x20000020.
    auto b = [](std::initializer_list<int> l) {
        uint32_t v = 0;
        for (int x : l)
            v |= 1u << x;
        return v;
    };
    // A case with an empty list raises bits that produce no event. The order inside a list
    // matters: DEBUG1 bits 5 and 29 must give 0x1 before 0x8000000.
    const Case cases[] = {
        {SIM_ISP_IRQ_DEBUG0, b({9, 13, 17, 21, 26}), {0x80000000, 0x2000000, 0x800000, 0x200000, 0x800}},
        {SIM_ISP_IRQ_DEBUG0, b({26}), {0x800}},
        {SIM_ISP_IRQ_DEBUG0, b({25}), {}},
        {SIM_ISP_IRQ_DEBUG1, b({5, 29}), {0x1, 0x8000000}},
        {SIM_ISP_IRQ_DEBUG1, b({3, 5, 7, 9, 27, 29}), {0x10, 0x1, 0x40, 0x4, 0x4000000, 0x8000000}},
        {SIM_ISP_IRQ_DEBUG1, b({28}), {}},
        {SIM_ISP_IRQ_DEBUG2, b({23, 24, 25, 26}), {0x1000, 0x2000, 0x4000, 0x8000}},
        {SIM_ISP_IRQ_FRPROC0, b({14, 15, 16, 17}), {0x20, 0x2, 0x80, 0x8}},
        {SIM_ISP_IRQ_FRPROC0, b({2, 4, 6, 8, 10}), {0x80000, 0x40000000, 0x1000000, 0x400000, 0x100000}},
        {SIM_ISP_IRQ_FRPROC0, b({19}), {0x20000}},
        {SIM_ISP_IRQ_FRPROC0, b({21, 22}), {0x400, 0x40000}},
        {SIM_ISP_IRQ_FRPROC1, b({5, 6, 12, 18}), {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.events, raise(c.group, c.bits, c.events.size())) << c.group << " " << std::hex << c.bits;
        // Holds for the empty cases too: a bit that gives no event must still be cleared.
        EXPECT_EQ(0u, sim_isp_irq_raw(c.group)) << c.group;
    }
    // Checked after the loop, since the start-of-frame time is set by one of the raises and not by
    // a case of its own.
    EXPECT_NE(0u, fe_sof);
}

namespace {
uint32_t g_fd_seen_raw;
int fd_probe(void *arg)
{
    (void)arg;
    // Takes the status while the callback is running, the one moment at which the test can see
    // which bits are still pending.
    g_fd_seen_raw = sim_isp_irq_raw(SIM_ISP_IRQ_FRPROC1);
    return 0;
}
}  // namespace

TEST_F(MsgManager, FaceDetectionBitStaysPendingUntilItsCallbackHasRun)
{
    ASSERT_TRUE(in_task([] {
        isr_extint_cfg cfg = {6, fd_probe, nullptr};
        EXPECT_EQ(0, isr_manager_extInt_register(&cfg));
        // Number 8 is refused, and so is a null handler under an otherwise different number. Both
        // must give -1 and leave the registration of 6 in force, as the raise below needs it.
        isr_extint_cfg bad = {8, fd_probe, nullptr};
        EXPECT_EQ(-1, isr_manager_extInt_register(&bad));
        isr_extint_cfg null_handler = {1, nullptr, nullptr};
        EXPECT_EQ(-1, isr_manager_extInt_register(&null_handler));
    }));
    sim_isp_irq_raise(SIM_ISP_IRQ_FRPROC1, (1u << 13) | (1u << 16));
    run_ms(2);
    // Two bits were raised and the callback saw only 13. Bit 16 had been cleared before the
    // callback ran, while 13 is cleared after it, as the 0 below confirms.
    EXPECT_EQ(1u << 13, g_fd_seen_raw);
    EXPECT_EQ(0u, sim_isp_irq_raw(SIM_ISP_IRQ_FRPROC1));
}

TEST_F(MsgManager, DryPoolKeepsTheLowerBitsAndCountsTheLostOnes)
{
    std::vector<isp_event_msg *> held;
    ASSERT_TRUE(in_task([&] {
        // Interrupts are locked while the pool is emptied, so no handler can take or return a
        // message between the check and the take. One message is left on purpose.
        uint32_t s = os_irq_lock();
        while (msg_mgr_free_event_msgs() > 1)
            held.push_back(msg_mgr_get_event_msg());
        os_irq_restore(s);
    }));
    uint32_t dropped = isr_manager_dropped_events();
    // Three bits compete for one message. Bit 14 is handled first and gets it, giving event 0x20;
    // those of bits 15 and 17 are lost, which makes the counter rise by 2.
    auto ev = raise(SIM_ISP_IRQ_FRPROC0, (1u << 14) | (1u << 15) | (1u << 17), 1);
    EXPECT_EQ((std::vector<uint32_t>{0x20}), ev);
    EXPECT_EQ(dropped + 2u, isr_manager_dropped_events());
    // Two events were lost, yet each of these lines appears only once.
    EXPECT_EQ(1u, log_count("isr send irq event fail!"));
    EXPECT_EQ(1u, log_count("can not find available irq msg body"));
    ASSERT_TRUE(in_task([&] {
        uint32_t s = os_irq_lock();
        for (size_t i = 0; i < held.size(); i++)
            g_irq_msg[i] = held[i];
        os_irq_restore(s);
    }));
}

TEST_F(MsgManager, FortyFirstEventFailsAndChangesNoSlot)
{
    dataflow_standin_clear();
    std::vector<int> results;
    std::vector<isp_event_msg *> before, after;
    ASSERT_TRUE(in_task([&] {
        // The lock spans the whole loop, so no event message can return to the pool while the 41
        // sends are made. Released earlier, the last send might find a free slot.
        uint32_t s = os_irq_lock();
        for (uint32_t i = 0; i < 41; i++) {
            isp_event_msg m = {};
            m.kind = ISP_EVENT_KIND_IRQ;
            // The event id cycles through eight bits while the argument counts on: send 10 carries
            // id 0x4 and argument 10.
            m.u.irq_event = {IRQ_EVENT_TYPE_EVENT, 1u << (i % 8), i};
            // The pool is recorded just before the last send, when i is 40 and the 40 earlier ones
            // have emptied it.
            if (i == 40)
                before.assign(g_irq_msg, g_irq_msg + MSG_MGR_IRQ_MSG_NUM);
            results.push_back(msg_mgr_send_event(msg_mgr_get(), &m));
        }
        after.assign(g_irq_msg, g_irq_msg + MSG_MGR_IRQ_MSG_NUM);
        os_irq_restore(s);
    }, 1));
    for (uint32_t i = 0; i < 40; i++)
        EXPECT_EQ(0, results[i]) << i;
    EXPECT_EQ(-1, results[40]);
    EXPECT_EQ(before, after);
    // After 40 events have been passed on, messages have returned to the pool and the send that
    // follows can succeed.
    ASSERT_TRUE(run_until([] { return dataflow_standin_count() >= 40; }, 10));
    ASSERT_TRUE(in_task([] {
        isp_event_msg m = {};
        m.u.irq_event = {IRQ_EVENT_TYPE_EVENT, 0x4, 99};
        uint32_t s = os_irq_lock();
        EXPECT_EQ(0, msg_mgr_send_event(msg_mgr_get(), &m));
        os_irq_restore(s);
    }));
    ASSERT_TRUE(run_until([] { return dataflow_standin_count() >= 41; }, 10));
    // Index 40 is the 41st record. Its argument 99 shows that it is the new event, so the refused
    // one, with argument 40, was never delivered.
    EXPECT_EQ(99u, dataflow_standin_get(40)->arg);
}

TEST_F(MsgManager, EventTheLooperRefusesGoesBackToThePool)
{
    // Between start-up steps 1 and 6 (or after shut-down) there is no looper to take an event.
    size_t before = 0, after = 0;
    int ret = 0;
    ASSERT_TRUE(in_task([&] {
        // The looper pointer is null only while interrupts are locked, and it is put back before
        // they are released, so nothing else runs without a looper.
        uint32_t s = os_irq_lock();
        msg_looper *looper = g_msg_mgr.looper;
        g_msg_mgr.looper = nullptr;
        // A null slot stands for a message that has been taken, so the non-null ones are counted
        // before and after the send.
        before = size_t(std::count_if(g_irq_msg, g_irq_msg + MSG_MGR_IRQ_MSG_NUM, [](isp_event_msg *m) { return m != nullptr; }));
        isp_event_msg m = {};
        m.u.irq_event = {IRQ_EVENT_TYPE_EVENT, 0x4, 7};
        ret = msg_mgr_send_event(msg_mgr_get(), &m);
        after = size_t(std::count_if(g_irq_msg, g_irq_msg + MSG_MGR_IRQ_MSG_NUM, [](isp_event_msg *m) { return m != nullptr; }));
        g_msg_mgr.looper = looper;
        os_irq_restore(s);
    }));
    // The send must report the failure and also undo its own taking of a message: with a full pool
    // before it, the pool is full again after it.
    EXPECT_NE(0, ret);
    EXPECT_EQ(size_t(MSG_MGR_IRQ_MSG_NUM), before);
    EXPECT_EQ(before, after);
}

TEST_F(MsgManager, ErrorAndOtherBodyTypesAndUnknownKind)
{
    dataflow_standin_clear();
    ASSERT_TRUE(in_task([] {
        uint32_t s = os_irq_lock();
        // The kind is left at 0 for the first two sends, and the error event still arrives as an
        // interrupt event.
        isp_event_msg m = {};
        m.u.irq_event = {IRQ_EVENT_TYPE_ERROR, 0x2, 7};
        EXPECT_EQ(0, msg_mgr_send_event(msg_mgr_get(), &m));
        m.u.irq_event = {2, 0x2, 8};
        // The send succeeds for a body type that is neither event nor error, and for kind 9 below
        // as well: it does not judge the contents. That happens later, when the looper handles the
        // message.
        EXPECT_EQ(0, msg_mgr_send_event(msg_mgr_get(), &m));
        m.kind = 9;
        EXPECT_EQ(0, msg_mgr_send_event(msg_mgr_get(), &m));
        os_irq_restore(s);
    }));
    run_ms(2);
    // Of the three messages only the error reaches the dataflow, recorded with op 2 and argument
    // 7. The other two leave no record.
    ASSERT_EQ(1u, dataflow_standin_count());
    EXPECT_EQ(2u, dataflow_standin_get(0)->op);
    EXPECT_EQ(7u, dataflow_standin_get(0)->arg);
    EXPECT_EQ(1u, log_count("failed! undefined EVENT!"));
    // A message that was not understood has to return to the pool like one that was; otherwise
    // each of them would make the pool smaller for good.
    EXPECT_EQ(MSG_MGR_IRQ_MSG_NUM, msg_mgr_free_event_msgs());
}

// ---- events for the application processor ----------------------------------------------------

namespace {
// Has to be called from a firmware task, as the callers do through in_task. The payload is filled
// to its full size whatever the type, so the receiving test can tell how much of it the manager
// copied: byte k holds 0x80 + k, and no byte of the longest payload is 0.
void queue_ap_event(uint32_t cam, uint32_t type, uint32_t a0, uint32_t a1)
{
    isp_event_msg m = {};
    m.kind = ISP_EVENT_KIND_AP;
    m.u.event.camera_id = cam;
    m.u.event.type = type;
    m.u.event.arg0 = a0;
    m.u.event.arg1 = a1;
    for (uint32_t i = 0; i < ISP_EVENT_PAYLOAD_SIZE; i++)
        m.u.event.payload[i] = uint8_t(0x80 + i);
    uint32_t s = os_irq_lock();
    EXPECT_EQ(0, msg_mgr_send_event(msg_mgr_get(), &m));
    os_irq_restore(s);
}
}  // namespace

TEST_F(MsgManager, EventsCarryTheirPayloadByTypeAndConsecutiveIds)
{
    ap::Received r;
    ASSERT_TRUE(call(filled_command(0x100b, 1), &r));   // opens the endpoint
    struct Case {
        uint32_t type;
        uint32_t len;
    };
    // Type and number of payload bytes the firmware must pass on. Types 9 and 0 carry none,
    // although queue_ap_event filled their payload as well.
    const Case cases[] = {{3, 64}, {4, 28}, {5, 24}, {6, 30}, {7, 60}, {9, 0}, {0, 0}};
    ASSERT_TRUE(in_task([&] {
        for (const Case &c : cases)
            queue_ap_event(2, c.type, 0x11110000 + c.type, 0x22220000 + c.type);
    }));
    ASSERT_TRUE(run_until([] { return ap::inbox().size() >= 7; }, 100));
    ASSERT_EQ(7u, ap::inbox().size());
    for (size_t i = 0; i < 7; i++) {
        const ap::IspMsg &m = ap::inbox()[i].msg;
        const Case &c = cases[i];
        EXPECT_EQ(0x3000u, m.api_name());
        EXPECT_EQ(448u, m.size());
        // The numbering starts at 0 and ignores the type. The command sent first used id 1 of its
        // own and did not advance it.
        EXPECT_EQ(uint32_t(i), m.message_id());
        EXPECT_EQ(2u, m.u32(0x10));
        EXPECT_EQ(c.type, m.u32(0x14));
        EXPECT_EQ(0u, m.u32(0x18));
        EXPECT_EQ(0u, m.u32(0x1c));
        EXPECT_EQ(0x11110000 + c.type, m.u32(0x20));
        EXPECT_EQ(0x22220000 + c.type, m.u32(0x24));
        // For type 4 the 28 bytes at 0x28 to 0x43 hold 0x80 to 0x9b, and from 0x44 on the message
        // must be 0. A copy that went too far would leave pattern bytes there.
        for (uint32_t k = 0; k < 0x1a8 - 0x28; k++)
            ASSERT_EQ(k < c.len ? uint8_t(0x80 + k) : 0, m.b[0x28 + k]) << "type " << c.type << " byte " << k;
    }
}

// Before the first command there is no transport object: the send fails as
// for any missing object, and the event still takes its number.
TEST_F(MsgManager, EventBeforeTheFirstCommandFailsItsSendButIsCounted)
{
    ASSERT_TRUE(in_task([] { queue_ap_event(0, 3, 1, 2); }));
    // The failed send has to be over before the command below creates the transport object;
    // otherwise the event could still go out.
    run_ms(2);
    EXPECT_EQ(1u, log_count("'0 != rpmsg_obj_send_msg(tmp_rpmsg_obj, (void *)&event, sizeof(isp_msg_t))' failed"));
    EXPECT_TRUE(ap::inbox().empty());
    ap::Received r;
    ASSERT_TRUE(call(filled_command(0x100b, 1), &r));
    ASSERT_TRUE(in_task([] { queue_ap_event(0, 4, 1, 2); }));
    ASSERT_TRUE(run_until([] { return !ap::inbox().empty(); }, 100));
    // The first event that arrives has number 1, since the failed one used 0.
    EXPECT_EQ(1u, ap::inbox()[0].msg.message_id());
}

TEST_F(MsgManager, NewerFaceResultDoesNotOverwriteOneNotPassedOn)
{
    // The dataflow takes face results without keeping them; what shows is
    // that a result waiting for the looper blocks the next one, and that the
    // slot is free again once the looper has passed it on.
    ASSERT_TRUE(in_task([] {
        uint8_t result[FD_RESULT_SIZE] = {};
        msg_mgr_fd_finish(3, result, 1);
        // The slot still holds the result for 3, so this one is dropped and counted instead of
        // replacing it.
        msg_mgr_fd_finish(5, result, 2);   // before the looper ran
    }, 1));
    EXPECT_EQ(1u, msg_mgr_fd_dropped());
    run_ms(2);
    ASSERT_TRUE(in_task([] {
        uint8_t result[FD_RESULT_SIZE] = {};
        msg_mgr_fd_finish(4, result, 0);
    }));
    run_ms(2);
    // Still 1: the third result was accepted, because the looper had emptied the slot in the
    // meantime.
    EXPECT_EQ(1u, msg_mgr_fd_dropped());
    EXPECT_EQ(MSG_MGR_IRQ_MSG_NUM, msg_mgr_free_event_msgs());
    EXPECT_EQ(0u, log_count("dataflow_set_fd_result"));
}

TEST_F(MsgManager, BufferDoneAndFlushDoneResponses)
{
    ap::Received r;
    // The request and the flush below borrow the endpoint of tmp_rpmsg_obj, which exists only
    // after a first command.
    ASSERT_TRUE(call(filled_command(0x100b, 1), &r));
    ASSERT_TRUE(in_task([] {
        static isp_msg_t req;
        memset(&req, 0, sizeof(req));
        req.api_name = COMMAND_REQUEST;
        req.message_id = 0x77;
        req.endpoint = tmp_rpmsg_obj->ept;
        req.u.req_request.cam_id = 1;
        req.u.req_request.frame_num = 12;
        req.u.req_request.buffers[BO_YUV_PRE] = 0x1000;
        req.u.req_request.buffers[BO_RAW_ZSL] = 0x2000;
        req.u.req_request.timestampL = 0xabc;
        msg_mgr_on_buffer_done(&req, 0, 1);
        static isp_msg_t fl;
        memset(&fl, 0, sizeof(fl));
        fl.api_name = COMMAND_FLUSH;
        fl.message_id = 0x78;
        fl.endpoint = tmp_rpmsg_obj->ept;
        fl.u.req_flush.cam_id = 2;
        msg_mgr_on_flush_done(&fl);
    }));
    ASSERT_TRUE(receive(0x1005, 0x77, &r));
    EXPECT_EQ(1u, r.msg.u32(0x10));
    EXPECT_EQ(12u, r.msg.u32(0x1c));
    // Buffers start at 0x20 and take 24 bytes each, so slot 2 begins at 0x50 and its last word is
    // at 0x64. Slot 6 begins at 0xb0 with its last word at 0xc4.
    EXPECT_EQ(0x1000u, r.msg.u32(0x20 + 24 * 2));
    EXPECT_EQ(1u, r.msg.u32(0x20 + 24 * 2 + 20));
    // Slot 3 was given no buffer in the request, so its last word stays 0, unlike that of slot 2.
    EXPECT_EQ(0u, r.msg.u32(0x20 + 24 * 3 + 20));
    EXPECT_EQ(0x2000u, r.msg.u32(0x20 + 24 * 6));
    EXPECT_EQ(0u, r.msg.u32(0x20 + 24 * 6 + 20));   // raw marked invalid
    EXPECT_EQ(0xabcu, r.msg.u32(0x118));
    EXPECT_EQ(0u, r.msg.u32(0x120));
    ASSERT_TRUE(receive(0x100f, 0x78, &r));
    EXPECT_EQ(0u, r.msg.u32(0x10));
}

TEST_F(MsgManager, ReceivingRefusedBeforeInitialisation)
{
    ASSERT_TRUE(in_task([] {
        msg_mgr_t m = {};
        isp_msg_t msg = {};
        // An all-zero manager and a null message give the same -22. Only the log lines checked
        // below tell the two refusals apart.
        EXPECT_EQ(-22, msg_mgr_send_msg(&m, &msg));
        EXPECT_EQ(-22, msg_mgr_send_msg(msg_mgr_get(), nullptr));
    }));
    EXPECT_EQ(1u, log_count("uninitialized resource manager!"));
    EXPECT_EQ(1u, log_count("invalid parameter!"));
}

TEST_F(MsgManager, UseCaseFlagsAndStateMachine)
{
    EXPECT_EQ(-1, get_cam_cnt());
    EXPECT_EQ(3u, g_cam_inst[CAM_INST_MAIN]);
    EXPECT_EQ(3u, g_cam_inst[CAM_INST_AUX]);
    EXPECT_EQ(3u, uc_init_cam);
    EXPECT_EQ(DF_MAX, msg_mgr_get()->df_type);
    ASSERT_TRUE(in_task([] {
        uint32_t v = 0;
        set_tuning_flag(1);
        get_tuning_flag(&v);
        EXPECT_EQ(1u, v);
        set_stream_mode(1);
        get_stream_mode(&v);
        EXPECT_EQ(1u, v);
        EXPECT_EQ(0, valid_upper_action_single(0, 1));
        EXPECT_EQ(1u, fw_flow_state[1]);
        // A refused action returns 0 just like an accepted one. The refusal shows only in the
        // state, which stays at 1, and in the one log line checked below.
        EXPECT_EQ(0, valid_upper_action_single(3, 1));   // refused
        EXPECT_EQ(1u, fw_flow_state[1]);
    }));
    EXPECT_EQ(1u, log_count("set stream mode 1"));
    EXPECT_EQ(1u, log_count("valid_upper_action error"));
}

// ---- the application processor's command client ----------------------------------------------

TEST_F(MsgManager, EveryCommandIsAnsweredOrComesBackAndNoneIsLost)
{
    ap::cmd::Client client;
    std::vector<uint32_t> ids;
    const std::vector<ap::IspMsg> cmds = ap::cmd::all_commands();
    for (const ap::IspMsg &m : cmds)
        ids.push_back(client.send(m));
    // The names 0x1000 to 0x1019 are 26 values, and leaving out 0x100e makes 25. With the six
    // silent ones removed, 19 answers are expected.
    ASSERT_EQ(25u, client.sent());
    // With every word 0, request (camera 0 not acquired), JPEG encode (no
    // buffers), map and unmap (no region), calibration data (no block) and
    // flush (camera 0 has no pipe) are refused without an answer.
    const std::vector<uint32_t> silent = {0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100f};
    ASSERT_TRUE(run_until([&] {
        client.poll();
        return client.unanswered() == silent.size();
    }, 500));
    // The wait ends when six commands are left. This extra time would let a late answer to one of
    // them arrive and change the count.
    run_ms(5);
    client.poll();
    EXPECT_EQ(silent.size(), client.unanswered());
    std::vector<uint32_t> answered;
    for (uint32_t api = 0x1000; api <= 0x1019; api++)
        if (api != 0x100e && std::find(silent.begin(), silent.end(), api) == silent.end())
            answered.push_back(api);
    std::vector<uint32_t> got, quiet;
    size_t came_back = 0;
    for (size_t i = 0; i < ids.size(); i++) {
        ap::IspMsg r;
        if (client.response(ids[i], &r)) {
            // Taking off 0x1000 turns the answer's name back into the command's, so the list can
            // be compared with the names sent, in the same order.
            got.push_back(r.api_name() - 0x1000);
            EXPECT_EQ(0u, r.u32(0x10));
        } else if (!client.echoed(ids[i])) {
            // Neither answered nor returned. Both lists are checked by name, so an answer to the
            // wrong command fails even if the totals agree.
            quiet.push_back(cmds[i].api_name());
        }
        came_back += client.echoed(ids[i]) ? 1 : 0;
    }
    EXPECT_EQ(answered, got);
    EXPECT_EQ(silent, quiet);
    EXPECT_EQ(0u, came_back);
    EXPECT_EQ(1u, log_count("upper layer check error: request non-exist camera id 0"));
}

TEST_F(MsgManager, ClientDecodesEvents)
{
    ap::cmd::Client client;
    // A first command is needed to open the endpoint; an event queued before that would fail its
    // send.
    client.send(ap::cmd::inv_tlb());
    ASSERT_TRUE(run_until([&] {
        client.poll();
        return client.unanswered() == 0;
    }, 100));
    ASSERT_TRUE(in_task([] { queue_ap_event(1, 4, 7, 8); }));
    ASSERT_TRUE(run_until([&] {
        client.poll();
        return !client.events().empty();
    }, 100));
    const ap::cmd::Event &e = client.events()[0];
    EXPECT_EQ(1u, e.cam);
    EXPECT_EQ(4u, e.type);
    EXPECT_EQ(7u, e.arg0);
    EXPECT_EQ(8u, e.arg1);
    // The client must cut the payload to the length for type 4, which is the same 28 bytes the raw
    // message test expects.
    EXPECT_EQ(28u, e.payload.size());
}

// ---- shut-down, start-up failure and the diagnostic printers ----------------------------------

TEST_F(MsgManager, ShutDownStopsTakingCommandsBeforeFreeingWhatTheyUse)
{
    ap::Received r;
    ASSERT_TRUE(call(filled_command(0x100b, 1), &r));
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, module_exit_msg_mgr()); }));
    EXPECT_EQ(nullptr, get_hardware_modules());
    // The JPEG encoder keeps its own until its device is unregistered.
    EXPECT_EQ(1u, hw_query_by_id(ISP_CVDR_RT)->refcount);
    // A later command is refused by the transport, not run on freed memory.
    ASSERT_TRUE(send(filled_command(0x100b, 2)));
    run_ms(20);
    EXPECT_TRUE(ap::inbox().empty());
    EXPECT_EQ(1u, ap::stats().refused);
    EXPECT_EQ(1u, log_count("no receiver registered"));
    // An interrupt event finds no message and is dropped.
    uint32_t dropped = isr_manager_dropped_events();
    // The interrupt is still taken after the shut-down, so its handler has to cope with a pool
    // that gives it nothing. One bit raised means one event dropped.
    sim_isp_irq_raise(SIM_ISP_IRQ_FRPROC0, 1u << 14);
    run_ms(2);
    EXPECT_EQ(dropped + 1, isr_manager_dropped_events());
}

TEST_F(MsgManager, InterruptManagerStartFailsOnTheFirstTakenLine)
{
    int ret = 0;
    // Boot has already registered these interrupts, so a second start is refused at interrupt 0
    // and must stop there with -1.
    ASSERT_TRUE(in_task([&] { ret = isr_manager_init(); }));
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(1u, log_count("isr_manager_init register interrupt 0 failed."));
}

TEST_F(MsgManager, DiagnosticPrintersNameUnnamedBitsUnknown)
{
    // As no handler runs for this group, both bits are still pending when
    // isr_manager_error_handler is called directly below.
    sim_isp_irq_raise(SIM_ISP_IRQ_ERROR0, (1u << 1) | (1u << 15));   // error0 is not enabled: no interrupt
    ASSERT_TRUE(in_task([] {
        // One bit with a name and one without in the same call: bit 9 must still be printed after
        // the unknown bit 8.
        debug_check(1, (1u << 8) | (1u << 9));
        debug_check(2, 1u << 0);
        debug_check(6, (1u << 0) | (1u << 31));
        EXPECT_EQ(0, isr_manager_error_handler());
    }));
    // debug1 bit 8 has no name, nor has any bit of debug2.
    EXPECT_EQ(2u, log_count("[debug_check]: unknown"));
    EXPECT_EQ(1u, log_count("[debug_check]: stream_router_2__cvdr_rt__sof_vpwr_19b"));
    // The first and last names of a table.
    EXPECT_EQ(1u, log_count("[debug_check]: otap_1_1__cvdr_rt__eof_vpwr_0"));
    EXPECT_EQ(1u, log_count("[debug_check]: scaler_1_1_uv__fcm__sw_rd_ack_3"));
    EXPECT_EQ(1u, log_count("[isr_manager_error_handler]: cvdr_sram__axi_wr_full"));
    // One of the two raised error bits has a name and the other has none, so each line appears
    // once.
    EXPECT_EQ(1u, log_count("[isr_manager_error_handler]: unknown"));
}

TEST_F(MsgManager, AnEventTheTransportRefusesStillUsesItsId)
{
    ap::Received r;
    ASSERT_TRUE(call(filled_command(0x100b, 1), &r));   // opens the endpoint
    ASSERT_NE(nullptr, tmp_rpmsg_obj);
    // The transport refuses the first event only.
    static rpmsg_ops refusing;
    static const rpmsg_ops *real;
    static int sends;
    // Set on each run, since static variables would otherwise keep the values of an earlier one.
    real = tmp_rpmsg_obj->ops;
    refusing = *real;
    sends = 0;
    refusing.send_msg = [](rpmsg_obj *obj, isp_msg_t *msg, uint32_t len) {
        // The first send fails without reaching the transport; later ones are passed to the real
        // function unchanged.
        return sends++ == 0 ? -1 : real->send_msg(obj, msg, len);
    };
    tmp_rpmsg_obj->ops = &refusing;
    ASSERT_TRUE(in_task([&] {
        queue_ap_event(0, 3, 1, 2);
        queue_ap_event(0, 4, 3, 4);
    }));
    ASSERT_TRUE(run_until([] { return ap::inbox().size() >= 1; }, 100));
    // Leaves time for a repeat of the refused event, which would raise the inbox count above 1.
    run_ms(5);
    // Put back before the checks, so the object does not keep the refusing table when one of them
    // ends the test.
    tmp_rpmsg_obj->ops = real;
    ASSERT_EQ(1u, ap::inbox().size());
    // Type 4 identifies the second event, so the refused first one was not sent in its place.
    EXPECT_EQ(4u, ap::inbox()[0].msg.u32(0x14));
    EXPECT_EQ(1u, ap::inbox()[0].msg.message_id());   // the refused one had 0
    EXPECT_EQ(1u, log_count("'0 != rpmsg_obj_send_msg(tmp_rpmsg_obj, (void *)&event, sizeof(isp_msg_t))' failed"));
}
