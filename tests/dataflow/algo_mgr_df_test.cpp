// The algorithm manager in the booted image behind the dataflow: its block
// comes from the lent region, messages reach its looper, the pool blocks they
// hand over go back, the raw algorithm block lands in a request's metadata, and
// a camera the manager cannot bind leaves nothing behind.
#include <cstring>
#include <vector>

#include "algo/algo_mgr.h"
#include "algo/algo_services.h"
#include "algo/core/lsc_core.h"
#include "ap/algo/algo_md.h"
#include "dataflow/df_fixture.h"
#include "dataflow/df_pool.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

namespace {
class AlgoMgrBooted : public DataflowBoot {};

uint32_t block_word(mem_pool_t *pool)
{
    return uint32_t(uintptr_t(mem_pool_get(pool)));
}

// A sensor whose error bits (0x21 at each poll) the monitor module reports.
int sensor_errors(cis_dev_t *, uint32_t *bits)
{
    *bits |= 0x21;
    return 0;
}
cis_ops_t watched_ops()
{
    cis_ops_t o{};
    o.get_calibration_data = DataflowBoot::fake_calibration_data;
    o.get_otp = DataflowBoot::fake_otp;
    o.get_monitor_result = sensor_errors;
    return o;
}
const cis_ops_t kWatchedOps = watched_ops();
cis_dev_t g_watched;
}  // namespace

TEST_F(AlgoMgrBooted, HandedBlocksGoBackToTheirPoolsOnTheManagersLooper)
{
    ASSERT_EQ(0, map_and_create_pools());
    dataflow_mp_t *mp = df_mp();
    ASSERT_TRUE(in_task([mp] {
        algo_mgr_hd_t *hd = &df_algo()->algo_mgr_hd[0];
        ASSERT_EQ(0, algo_mgr_init(hd, fake_sensor(0), 0));
        ASSERT_EQ(0, algo_mgr_set_uc_mode(*hd, 0, 0));
        algo_msg_t m;   // a local: the manager keeps its own copy
        memset(&m, 0, sizeof(m));
        m.type = 1;     // statistics of both stripes, parsed and handed to the looper
        m.w[1] = block_word(mp->stat3a);
        m.w[2] = block_word(mp->stat3a);
        EXPECT_EQ(0, algo_mgr_process_msg(*hd, &m));
        m.flow = 1;     // nobody parses these, yet their blocks come back
        m.w[1] = block_word(mp->stat3a);
        m.w[2] = block_word(mp->stat3a);
        EXPECT_EQ(0, algo_mgr_process_msg(*hd, &m));
        memset(&m, 0, sizeof(m));
        m.type = 3;
        m.w[1] = block_word(mp->pdaf);
        EXPECT_EQ(0, algo_mgr_process_msg(*hd, &m));
        m.type = 19;
        m.w[1] = block_word(mp->depthisp_meta);
        EXPECT_EQ(0, algo_mgr_process_msg(*hd, &m));
        m.type = 4;   // carries no block, handled at once
        m.w[1] = 0x1234;
        EXPECT_EQ(0, algo_mgr_process_msg(*hd, &m));
        EXPECT_EQ(0, algo_mgr_process_msg(nullptr, &m));   // no manager: logged, nothing queued
    }));
    algo_mgr_t *mgr = df_algo()->algo_mgr_hd[0];
    ASSERT_TRUE(run_until([mgr] { return mgr->msg_count >= 3; }, 50));
    EXPECT_EQ(3u, mgr->msg_count);   // statistics, PDAF, depth metadata
    EXPECT_EQ(DF_STAT3A_BUF_NUM, pool_free(mp->stat3a));
    EXPECT_EQ(DF_PDAF_BUF_NUM, pool_free(mp->pdaf));
    EXPECT_EQ(DF_DEPTHISP_META_BUF_NUM, pool_free(mp->depthisp_meta));
    EXPECT_EQ(0, mgr->pdaf_pending);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, algo_mgr_deinit(&df_algo()->algo_mgr_hd[0])); }));
    EXPECT_EQ(nullptr, df_algo()->algo_mgr_hd[0]);
}

// The application processor's reader, written from the block's map alone,
// finds the monitor's report of the active camera and the default record of
// the other instance.
TEST_F(AlgoMgrBooted, MonitorReportReachesTheApplicationProcessorsReader)
{
    // Process type 4 prepares no core, so the whole fan-out would stop at the
    // first block module: the monitor's own row polls here, as the fan-out
    // reaches it on a prepared camera.
    ASSERT_TRUE(map_region());
    static std::vector<uint8_t> buf(512 * 1024);
    static std::vector<uint8_t> raw(ap_algo_md::kBytes);
    g_watched.name = "watched";
    g_watched.ops = &kWatchedOps;
    ASSERT_TRUE(in_task([] {
        algo_mgr_hd_t *hd = &df_algo()->algo_mgr_hd[1];
        ASSERT_EQ(0, algo_mgr_init(hd, &g_watched, 1));
        ASSERT_EQ(0, algo_mgr_set_uc_mode(*hd, 0, 0));
        algo_env_t env = {};
        env.process_type = 4;   // nothing to prepare: the instance becomes active
        ASSERT_EQ(0, algo_mgr_prepare(*hd, &env, 0, CAMERA_STATE_PREVIEW));
        algo_handle_t *mon = algo_find_by_id(*hd, ALGO_ID_MONITOR);
        ASSERT_NE(nullptr, mon);
        EXPECT_EQ(0, algo_ops_monitor.schedule(mon, nullptr, nullptr, 0, CAMERA_STATE_PREVIEW, 0, ALGO_USE_DEFAULT));
        isp_metadata_t *md = isp_metadata_create(buf.data(), uint32_t(buf.size()));
        ASSERT_NE(nullptr, md);
        ASSERT_EQ(0, algo_mgr_update_md(*hd, md, nullptr));
        ASSERT_EQ(0, isp_metadata_get(md, ALGO_MD_TAG, raw.data(), 4, ALGO_MD_COUNT));
        isp_metadata_destroy(&md);
        EXPECT_EQ(0, algo_mgr_deinit(hd));
    }));
    std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(raw);
    ASSERT_TRUE(b.has_value());
    ap_algo_md::MonitorResult m0 = b->monitor(0), m1 = b->monitor(1);
    EXPECT_EQ(0x21u, m0.sensor_bits);
    EXPECT_EQ(0u, m0.vcm_bits);
    EXPECT_EQ(0u, m0.ois_bits);
    EXPECT_EQ(1u, m0.cam_id);
    EXPECT_EQ(127u, m0.mark);
    EXPECT_EQ(0u, m1.sensor_bits);
    EXPECT_EQ(3u, m1.cam_id);
    EXPECT_EQ(127u, m1.mark);
}

TEST_F(AlgoMgrBooted, UpdateMdWritesTheRawAlgorithmBlock)
{
    ASSERT_TRUE(map_region());
    static std::vector<uint8_t> buf(512 * 1024);
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, algo_mgr_init(&df_algo()->algo_mgr_hd[1], fake_sensor(1), 1));
        isp_metadata_t *md = isp_metadata_create(buf.data(), uint32_t(buf.size()));
        ASSERT_NE(nullptr, md);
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

// The manager block (about a megabyte) comes from the region the application
// processor lends: before the map there is none and the camera gets no manager.
TEST_F(AlgoMgrBooted, NoManagerBeforeTheRegionIsMapped)
{
    ASSERT_TRUE(in_task([] {
        algo_mgr_hd_t hd = nullptr;
        EXPECT_EQ(-1, algo_mgr_init(&hd, fake_sensor(0), 0));
        EXPECT_EQ(nullptr, hd);
    }));
    EXPECT_EQ(1u, log_count("algo_mgr_hd is NULL"));
}

// A camera the manager cannot bind (no sensor, or no calibration data) still
// gets its block: stored and registered with its record left empty, the
// binding's error returned, and the release takes the block back.
TEST_F(AlgoMgrBooted, FailedBindKeepsTheBlockForTheRelease)
{
    ASSERT_TRUE(map_region());
    ASSERT_TRUE(in_task([] {
        algo_mgr_hd_t hd = nullptr;
        EXPECT_EQ(-19, algo_mgr_init(&hd, nullptr, 0));
        ASSERT_NE(nullptr, hd);
        EXPECT_EQ(hd, algo_legal_mgr(0));
        EXPECT_EQ(nullptr, hd->cam_ctx[0].sensor);
        EXPECT_EQ(0, algo_mgr_deinit(&hd));
        EXPECT_EQ(nullptr, hd);
        for (uint32_t i = 0; i < ALGO_MGR_MAX; i++) {
            EXPECT_EQ(nullptr, algo_legal_mgr(i)) << i;
        }
        // Released, the slot is free for the next camera: three managers still fit.
        algo_mgr_hd_t ok[ALGO_MGR_MAX] = {};
        for (uint32_t i = 0; i < ALGO_MGR_MAX; i++) {
            EXPECT_EQ(0, algo_mgr_init(&ok[i], fake_sensor(i), i)) << i;
        }
        for (algo_mgr_hd_t &h : ok) {
            EXPECT_EQ(0, algo_mgr_deinit(&h));
        }
    }));
}

// Lens shading places the colour-shading matrix on the AWB statistics' own
// block centres, as the AWB core laid them out for the stream.
TEST_F(AlgoMgrBooted, ShadingTakesTheAwbBlockCentres)
{
    ASSERT_TRUE(map_region());
    ASSERT_TRUE(in_task([] {
        algo_mgr_hd_t hd = nullptr;
        ASSERT_EQ(0, algo_mgr_init(&hd, fake_sensor(0), 0));
        ASSERT_EQ(0, algo_mgr_set_uc_mode(hd, 0, 0));
        algo_env_t env;
        memset(&env, 0, sizeof(env));
        env.process_type = ALGO_PROCESS_FE;
        env.pipe_selection = 1;
        env.fe_stripe.stripe_num = 1;
        env.fe_stripe.width[0] = 4000;
        env.fe_stripe.full_width = 4000;
        env.fe_stripe.full_height = 3000;
        env.preview_width = 1920;
        env.preview_height = 1080;
        (void)algo_mgr_prepare(hd, &env, 0, 0);
        algo_module_t *lsc = algo_mgr_module(hd, ALGO_ID_LSC);
        algo_module_t *awb = algo_mgr_module(hd, ALGO_ID_AWB);
        ASSERT_NE(nullptr, lsc);
        ASSERT_NE(nullptr, awb);
        ASSERT_NE(nullptr, lsc->handle);
        const lsc_core_ctx_t *ctx = static_cast<const lsc_core_ctx_t *>(lsc->handle->algo_context[0][0]);
        ASSERT_NE(nullptr, ctx);
        uint16_t cols[LSC_AWB_BLOCKS], rows[LSC_AWB_BLOCKS];
        ASSERT_EQ(0, awb_get_blk_pos(awb->handle, cols, rows));
        EXPECT_NE(0u, cols[LSC_AWB_BLOCKS - 1]);
        EXPECT_EQ(0, memcmp(ctx->cfg.AWB_blk_xPos, cols, sizeof(cols)));
        EXPECT_EQ(0, memcmp(ctx->cfg.AWB_blk_yPos, rows, sizeof(rows)));
        EXPECT_EQ(0, algo_mgr_deinit(&hd));
    }));
}
