// The algorithm manager's stand-in behind the dataflow: messages handled as
// copies on its looper, the blocks they hand over given back, and the raw
// algorithm block in a request's metadata.
#include <cstring>
#include <vector>

#include "algo/algo_mgr_standin.h"
#include "dataflow/df_fixture.h"
#include "dataflow/df_pool.h"

namespace {
// Each test makes its calls in a single task through in_task and reaches the managers through the
// handle slots in df_algo(). The first test hands pool blocks over inside messages, then waits
// with run_until, because the blocks return to their pools only as the messages are handled. The
// second writes into a metadata buffer and reads the tag back in the same task.
class AlgoStandin : public DataflowBoot {};
}  // namespace

TEST_F(AlgoStandin, HandedBlocksGoBackToTheirPoolsOnTheManagersLooper)
{
    ASSERT_EQ(0, map_and_create_pools());
    dataflow_mp_t *mp = df_mp();
    ASSERT_TRUE(in_task([mp] {
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[0], nullptr, 0));
        // Cleared after the init, so that call 0 in the record is the type 1 message.
        algo_standin_clear();
        algo_msg_t m;   // a local: the manager keeps its own copy
        memset(&m, 0, sizeof(m));
        m.type = 1;
        // The message word has 32 bits, so the block's address must fit in them. Type 1 carries
        // two blocks, in w[1] and w[2]; returning just one would leave stat3a a block short.
        m.w[1] = uint32_t(uintptr_t(mem_pool_get(mp->stat3a)));
        m.w[2] = uint32_t(uintptr_t(mem_pool_get(mp->stat3a)));
        EXPECT_EQ(0, algo_mgr_process_msg(df_algo()->algo_mgr_hd[0], &m));
        memset(&m, 0, sizeof(m));
        m.type = 3;
        m.w[1] = uint32_t(uintptr_t(mem_pool_get(mp->pdaf)));
        EXPECT_EQ(0, algo_mgr_process_msg(df_algo()->algo_mgr_hd[0], &m));
        m.type = 19;
        m.w[1] = uint32_t(uintptr_t(mem_pool_get(mp->depthisp_meta)));
        EXPECT_EQ(0, algo_mgr_process_msg(df_algo()->algo_mgr_hd[0], &m));
        m.type = 4;   // carries no block
        // This is no block address, so a handler that gave back w[1] for every type would put a
        // bogus pointer into a pool.
        m.w[1] = 0x1234;
        EXPECT_EQ(0, algo_mgr_process_msg(df_algo()->algo_mgr_hd[0], &m));
        EXPECT_EQ(0, algo_mgr_process_msg(nullptr, &m));   // no manager: logged, nothing queued
    }));
    ASSERT_TRUE(run_until([] { return algo_standin_handled() >= 4; }, 50));
    EXPECT_EQ(4u, algo_standin_handled());
    EXPECT_EQ(DF_STAT3A_BUF_NUM, pool_free(mp->stat3a));
    EXPECT_EQ(DF_PDAF_BUF_NUM, pool_free(mp->pdaf));
    EXPECT_EQ(DF_DEPTHISP_META_BUF_NUM, pool_free(mp->depthisp_meta));
    // Five calls are recorded but four handled: the call without a manager counts as a call only.
    EXPECT_EQ(5u, algo_standin_call_count());
    EXPECT_EQ(19u, algo_standin_call_get(2)->msg.type);
}

TEST_F(AlgoStandin, UpdateMdWritesTheRawAlgorithmBlock)
{
    static std::vector<uint8_t> buf(512 * 1024);
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[1], nullptr, 1));
        isp_metadata_t *md = isp_metadata_create(buf.data(), uint32_t(buf.size()));
        ASSERT_NE(nullptr, md);
        // Starts at a nonzero value so that the 0 below proves the call wrote it.
        uint32_t drop = 7;
        EXPECT_EQ(0, algo_mgr_update_md(df_algo()->algo_mgr_hd[1], md, &drop));
        EXPECT_EQ(0u, drop);
        isp_metadata_tag_entry_t e;
        ASSERT_EQ(0, isp_metadata_get_tag_entry(md, ALGO_MD_TAG, &e));
        EXPECT_EQ(ALGO_MD_COUNT, e.count);
        EXPECT_EQ(-1, algo_mgr_update_md(nullptr, md, &drop));
        isp_metadata_destroy(&md);
    }));
}
