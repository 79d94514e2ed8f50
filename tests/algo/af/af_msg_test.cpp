// The factory-test message transport: the pool of ten, reference counts of a
// conversation, the three chains, and what extended command 102 delivers.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "algo/af/af_fakes.h"
#include "algo/af/af_msg.h"

namespace {

struct Answer {
    void *ctx = nullptr;
    uint32_t first_word = 0;
    int calls = 0;
};

void on_answer(void *ctx, const void *payload)
{
    auto *a = static_cast<Answer *>(ctx);
    a->ctx = ctx;
    std::memcpy(&a->first_word, payload, sizeof(a->first_word));
    a->calls++;
}

af_msg_in_t block(uint32_t id, uint32_t cmd, uint32_t ack, uint32_t first_word)
{
    af_msg_in_t in{};
    in.id = id;
    in.cmd = cmd;
    in.ack = ack;
    std::memcpy(in.payload, &first_word, sizeof(first_word));
    return in;
}

std::vector<uint32_t> ids(const af_msg_chain_t *chain)
{
    std::vector<uint32_t> out;
    af_msg_t *m = nullptr;
    for (uint32_t id = 1; id <= AF_MSG_POOL_SIZE; id++)
        if (find_msg_from_chain(chain, &m, id) == 0)
            out.push_back(id);
    return out;
}

class AfMsg : public ::testing::Test {
protected:
    void SetUp() override { af_fakes::reset(); }
};

TEST_F(AfMsg, PoolOfTenKeepsIdsAcrossRecycling)
{
    af_msg_t *m[AF_MSG_POOL_SIZE] = {};
    for (uint32_t i = 0; i < AF_MSG_POOL_SIZE; i++) {
        ASSERT_EQ(get_idle_msg(&m[i]), 0);
        EXPECT_EQ(m[i]->id, i + 1);
        EXPECT_EQ(m[i]->ref, 1);
    }
    af_msg_t *extra = nullptr;
    EXPECT_EQ(get_idle_msg(&extra), -1);

    m[3]->cmd = 7;
    m[3]->length = 12;
    put_msg(m[3]);
    af_msg_t *again = nullptr;
    ASSERT_EQ(get_idle_msg(&again), 0);
    EXPECT_EQ(again, m[3]);
    EXPECT_EQ(again->id, 4u);
    EXPECT_EQ(again->cmd, 0u);
    EXPECT_EQ(again->length, 0u);
}

TEST_F(AfMsg, ReleaseAtZeroIsLoggedAndChangesNothing)
{
    af_msg_t *m = nullptr;
    ASSERT_EQ(get_idle_msg(&m), 0);
    put_msg(m);
    put_msg(m);
    EXPECT_EQ(m->ref, 0);
    EXPECT_TRUE(af_fakes::logged("[E/AFMSGCONTROLLER]"));
    EXPECT_TRUE(af_fakes::logged("[ZEL_AF_ALGO_v0.0.1_E] msg_remove_ref fail,msg ref is 0!"));
    put_msg(nullptr);
}

TEST_F(AfMsg, ConversationCountsDownToIdle)
{
    Answer ans;
    af_msg_t *m = nullptr;
    ASSERT_EQ(get_idle_msg(&m), 0);
    m->cmd = 7;
    m->length = 4;
    m->callback = on_answer;
    m->callback_ctx = &ans;
    ASSERT_EQ(af_send_sync_msg(m), 0);
    EXPECT_EQ(m->ref, 3);

    af_msg_t *out = nullptr;
    ASSERT_EQ(af_get_pre_send_msg(&out), 0);
    ASSERT_EQ(out, m);
    EXPECT_EQ(m->ref, 2);
    put_msg(out);
    EXPECT_EQ(m->ref, 1);
    ASSERT_EQ(af_get_pre_send_msg(&out), 0);
    EXPECT_EQ(out, nullptr);

    const af_msg_in_t in = block(m->id, 7, AF_MSG_ACK_ANSWER, 0x1234);
    ASSERT_EQ(af_receive_msg(&in), 0);
    EXPECT_EQ(ans.calls, 1);
    EXPECT_EQ(ans.ctx, &ans);
    EXPECT_EQ(ans.first_word, 0x1234u);
    EXPECT_EQ(m->ref, 0);
    EXPECT_TRUE(ids(af_msg_wait_ack_chain()).empty());

    // A second answer with the same id finds nothing to answer.
    EXPECT_EQ(af_receive_msg(&in), -1);
    EXPECT_TRUE(af_fakes::logged("receive fail, can not find wait ack msg, id:1"));
}

TEST_F(AfMsg, AnswerForAMessageNotAwaitingOneIsRefused)
{
    af_msg_t *m = nullptr;
    ASSERT_EQ(get_idle_msg(&m), 0);
    ASSERT_EQ(af_send_msg(m), 0);
    const af_msg_in_t in = block(m->id, 1, AF_MSG_ACK_ANSWER, 0);
    EXPECT_EQ(af_receive_msg(&in), -1);
    EXPECT_EQ(ids(af_msg_send_chain()), std::vector<uint32_t>{m->id});
    EXPECT_EQ(af_receive_msg(nullptr), -1);
    EXPECT_TRUE(af_fakes::logged("receive fail, msg is NULL!"));
}

// Two conversations outstanding at once: the send chain and the wait-ack
// chain each keep their own order and neither reaches into the other.
TEST_F(AfMsg, TwoOutstandingConversationsDoNotCrossLink)
{
    Answer a1, a2;
    af_msg_t *m1 = nullptr, *m2 = nullptr;
    ASSERT_EQ(get_idle_msg(&m1), 0);
    ASSERT_EQ(get_idle_msg(&m2), 0);
    m1->callback = on_answer;
    m1->callback_ctx = &a1;
    m2->callback = on_answer;
    m2->callback_ctx = &a2;
    ASSERT_EQ(af_send_sync_msg(m1), 0);
    ASSERT_EQ(af_send_sync_msg(m2), 0);
    EXPECT_EQ(ids(af_msg_send_chain()), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(ids(af_msg_wait_ack_chain()), (std::vector<uint32_t>{1, 2}));

    af_msg_t *out = nullptr;
    ASSERT_EQ(af_get_pre_send_msg(&out), 0);
    EXPECT_EQ(out, m1);
    put_msg(out);
    // The answer to the second arrives before the second was carried out.
    const af_msg_in_t ans2 = block(2, 0, AF_MSG_ACK_ANSWER, 22);
    ASSERT_EQ(af_receive_msg(&ans2), 0);
    EXPECT_EQ(a2.first_word, 22u);
    EXPECT_EQ(ids(af_msg_wait_ack_chain()), std::vector<uint32_t>{1});
    EXPECT_EQ(ids(af_msg_send_chain()), std::vector<uint32_t>{2});

    ASSERT_EQ(af_get_pre_send_msg(&out), 0);
    EXPECT_EQ(out, m2);
    put_msg(out);
    EXPECT_EQ(m2->ref, 0);
    ASSERT_EQ(af_get_pre_send_msg(&out), 0);
    EXPECT_EQ(out, nullptr);

    const af_msg_in_t ans1 = block(1, 0, AF_MSG_ACK_ANSWER, 11);
    ASSERT_EQ(af_receive_msg(&ans1), 0);
    EXPECT_EQ(a1.first_word, 11u);
    EXPECT_EQ(m1->ref, 0);
    EXPECT_TRUE(ids(af_msg_wait_ack_chain()).empty());
}

// The manager's looper carries the head of the send chain out with a frame's
// metadata and releases it, as the metadata update does.
std::vector<uint32_t> g_carried;
void carry_one()
{
    af_msg_t *m = nullptr;
    ASSERT_EQ(af_get_pre_send_msg(&m), 0);
    if (m == nullptr)
        return;
    g_carried.push_back(m->id);
    put_msg(m);
}

// The looper's carry comes in as a task switch at the nth append from now.
int g_appends_to_switch = 0;
void switch_to_looper()
{
    if (g_appends_to_switch > 0 && --g_appends_to_switch == 0)
        af_fakes::preempt(carry_one);
}

// The AF thread sends a controller's request while the looper carries the
// request ahead of it: a task switch inside either append of the send, between
// finding the chain's end and linking there, loses neither message, and both
// conversations end with the pool whole again.
TEST_F(AfMsg, ASendInterruptedByTheCarryOfTheMessageAheadLosesNothing)
{
    struct Case {
        const char *append;
        int switch_at;   // the second send's append at which the looper runs
    };
    const Case cases[] = {{"send chain", 1}, {"wait-ack chain", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.append);
        g_carried.clear();
        Answer a1, a2;
        af_msg_t *m1 = nullptr, *m2 = nullptr;
        ASSERT_EQ(get_idle_msg(&m1), 0);
        ASSERT_EQ(get_idle_msg(&m2), 0);
        const uint32_t id1 = m1->id, id2 = m2->id;
        m1->callback = on_answer;
        m1->callback_ctx = &a1;
        m2->callback = on_answer;
        m2->callback_ctx = &a2;
        ASSERT_EQ(af_send_sync_msg(m1), 0);

        g_appends_to_switch = c.switch_at;
        af_msg_set_switch_point(switch_to_looper);
        ASSERT_EQ(af_send_sync_msg(m2), 0);
        af_msg_set_switch_point(nullptr);
        EXPECT_EQ(g_carried, std::vector<uint32_t>{id1});

        for (int frame = 0; frame < 3; frame++)
            carry_one();
        EXPECT_EQ(g_carried, (std::vector<uint32_t>{id1, id2})) << "each request carried once";
        const af_msg_in_t ans1 = block(id1, 0, AF_MSG_ACK_ANSWER, 11), ans2 = block(id2, 0, AF_MSG_ACK_ANSWER, 22);
        EXPECT_EQ(af_receive_msg(&ans1), 0);
        EXPECT_EQ(af_receive_msg(&ans2), 0);
        EXPECT_EQ(a1.calls, 1);
        EXPECT_EQ(a2.calls, 1);
        EXPECT_TRUE(ids(af_msg_send_chain()).empty());
        EXPECT_TRUE(ids(af_msg_wait_ack_chain()).empty());

        // The pool of ten is whole again.
        af_msg_t *all[AF_MSG_POOL_SIZE] = {};
        uint32_t idle = 0;
        while (idle < AF_MSG_POOL_SIZE && get_idle_msg(&all[idle]) == 0)
            idle++;
        EXPECT_EQ(idle, AF_MSG_POOL_SIZE);
        for (uint32_t i = 0; i < idle; i++)
            put_msg(all[i]);
    }
}

TEST_F(AfMsg, AMessageAlreadyQueuedIsNotSentAgain)
{
    af_msg_t *m = nullptr;
    ASSERT_EQ(get_idle_msg(&m), 0);
    ASSERT_EQ(af_send_sync_msg(m), 0);
    EXPECT_EQ(af_send_sync_msg(m), -1);
    EXPECT_EQ(af_send_msg(m), -1);
    EXPECT_EQ(m->ref, 3);
    EXPECT_EQ(ids(af_msg_send_chain()), std::vector<uint32_t>{1});
}

TEST_F(AfMsg, RequestsFromTheApplicationProcessor)
{
    // A request always carries the whole payload.
    const af_msg_in_t req = block(55, AF_MSG_CMD_LOCK_AF_BY_DISTANCE, AF_MSG_ACK_REQUEST, 1);
    ASSERT_EQ(af_receive_msg(&req), 0);
    // Any other acknowledge word is ignored.
    const af_msg_in_t odd = block(56, 9, 2, 0);
    EXPECT_EQ(af_receive_msg(&odd), 0);

    af_msg_t *m = nullptr;
    ASSERT_EQ(af_pull_ap_req_msg(&m), 0);
    EXPECT_EQ(m->cmd, AF_MSG_CMD_LOCK_AF_BY_DISTANCE);
    EXPECT_EQ(m->ack, AF_MSG_ACK_REQUEST);
    EXPECT_EQ(m->length, AF_MSG_PAYLOAD_SIZE);
    EXPECT_EQ(m->id, 1u);   // the pool's id, not the sender's
    EXPECT_EQ(m->ref, 1);
    af_msg_t *none = nullptr;
    EXPECT_EQ(af_pull_ap_req_msg(&none), -1);
    put_msg(m);

    af_msg_t *held[AF_MSG_POOL_SIZE];
    for (auto &h : held)
        ASSERT_EQ(get_idle_msg(&h), 0);
    EXPECT_EQ(af_receive_msg(&req), -1);
    EXPECT_TRUE(af_fakes::logged("get_idle_msg fail, cmd: 3"));
}

TEST_F(AfMsg, ChainOperations)
{
    af_msg_t *m[3];
    for (auto &x : m)
        ASSERT_EQ(get_idle_msg(&x), 0);
    af_msg_chain_t chain = {nullptr, AF_MSG_LINK_NEXT};
    for (auto *x : m)
        push_back(&chain, x);
    ASSERT_EQ(remove_from_chain(&chain, 2), 0);
    EXPECT_EQ(ids(&chain), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(remove_from_chain(&chain, 2), -1);
    ASSERT_EQ(remove_from_chain(&chain, 1), 0);
    EXPECT_EQ(chain.head, m[2]);

    push_front(&chain, m[0]);
    af_msg_t *out = nullptr;
    ASSERT_EQ(pull_back(&chain, &out), 0);
    EXPECT_EQ(out, m[2]);
    ASSERT_EQ(pull_front(&chain, &out), 0);
    EXPECT_EQ(out, m[0]);
    EXPECT_EQ(out->next, nullptr);
    EXPECT_EQ(pull_front(&chain, &out), -1);
    EXPECT_EQ(pull_back(&chain, &out), -1);

    ASSERT_EQ(find_msg(&out, 2), 0);
    EXPECT_EQ(out, m[1]);
    put_msg(m[1]);
    EXPECT_EQ(find_msg(&out, 2), -1);
}

}  // namespace
