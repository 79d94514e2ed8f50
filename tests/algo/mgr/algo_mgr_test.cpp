// The manager's entry points, messages and worker over stub modules, without
// booting: the looper holds messages until the test drains it and the worker
// thread runs one turn when the test says so, so every hand-shake step is
// seen in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/core_fakes.h"
#include "algo/algo_mgr.h"
#include "mgr_fakes.h"
#include "mgr_main_fakes.h"
#include "dataflow/dataflow.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

namespace {
std::vector<std::string> g_calls;
uint8_t g_md_drop;   // what the fd module writes at the flash-drop byte

uint32_t id_of(algo_handle_t *h)
{
    return (uint32_t)(uintptr_t)h->private_data;
}

template <uint32_t ID>
int stub_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (*handle == nullptr) {
        *handle = (algo_handle_t *)calloc(1, sizeof(algo_handle_t));
        (*handle)->private_data = (void *)(uintptr_t)ID;
    }
    (*handle)->inst_map[instance] = inst;
    g_calls.push_back("init " + std::to_string(ID) + "/" + std::to_string(instance));
    return 0;
}
int stub_deinit(algo_handle_t **handle)
{
    if (*handle == nullptr) {
        return 0;
    }
    g_calls.push_back("deinit " + std::to_string(id_of(*handle)));
    free(*handle);
    *handle = nullptr;
    return 0;
}
int stub_schedule(algo_handle_t *h, algo_pt_t *, cfg_tab_t (*)[ALGO_STATE_NUM], uint32_t, uint32_t, uint32_t,
                  uint32_t flag)
{
    g_calls.push_back("schedule " + std::to_string(id_of(h)) + " " + std::to_string(flag));
    return 0;
}
int stub_status(algo_handle_t *h, uint32_t flag)
{
    g_calls.push_back("status " + std::to_string(id_of(h)) + " " + std::to_string(flag));
    return 0;
}
int stub_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *md_out)
{
    ((uint8_t *)md_out)[ALGO_MD_FLASH_DROP] = g_md_drop;
    return 0;
}
}  // namespace

const algo_ops_t algo_ops_fd = {stub_init<ALGO_ID_FD>, stub_deinit, nullptr, stub_schedule, nullptr, nullptr,
                                stub_status, stub_update_md, nullptr, nullptr};
const algo_ops_t algo_ops_stat3a = {stub_init<ALGO_ID_STAT3A>, stub_deinit, nullptr, stub_schedule, nullptr,
                                    nullptr, stub_status, nullptr, nullptr, nullptr};
// The AF row makes no module here (the tests watch the others).
namespace {
int quiet_init(algo_handle_t **h, uint32_t, algo_inst_ctx_t *)
{
    *h = nullptr;
    return 0;
}
int quiet_deinit(algo_handle_t **)
{
    return 0;
}
}  // namespace
const algo_ops_t algo_ops_af = {quiet_init, quiet_deinit, nullptr, nullptr, nullptr,
                                nullptr,    nullptr,      nullptr, nullptr, nullptr};
// The AF module's services the manager calls on stop and on a use-case switch.
int af_on_stop(algo_handle_t *)
{
    return 0;
}
int af_handle_switch_uc(algo_handle_t *)
{
    return 0;
}

namespace {
int g_chromatix_word;
int sensor_calibration(cis_dev_t *, void **chromatix)
{
    *chromatix = &g_chromatix_word;
    return 0;
}

struct FakeSensor {
    cis_ops_t ops{};
    std::unique_ptr<cis_dev_t> dev = std::make_unique<cis_dev_t>();
    FakeSensor()
    {
        ops.get_calibration_data = sensor_calibration;
        dev->ops = &ops;
    }
};

class AlgoMgr : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        core_fakes::set_log_mask(0xf);
        mm_fakes::reset();
        g_calls.clear();
        g_md_drop = 0;
        ASSERT_EQ(algo_mgr_init(&hd, cam0.dev.get(), 0), 0);
        ASSERT_EQ(algo_mgr_set_uc_mode(hd, 0, 0), 0);
        // A back-end module that schedules too: the worker's half of the work.
        algo_module_t *gcd = algo_mgr_module(hd, ALGO_ID_GCD);
        gcd->handle->private_data = (void *)(uintptr_t)ALGO_ID_GCD;
        gcd->ops.schedule = stub_schedule;
        gcd->ops.update_status = stub_status;
        // The dynamic-range module the partial copy asks for its entries.
        algo_mgr_module(hd, ALGO_ID_DRC)->handle = &drc_handle;
        g_calls.clear();
    }
    void TearDown() override
    {
        if (hd != nullptr) {
            EXPECT_EQ(algo_mgr_deinit(&hd), 0);
        }
    }
    bool logged(const std::string &text)
    {
        for (const std::string &l : core_fakes::lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    static algo_msg_t msg(uint32_t type, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0)
    {
        algo_msg_t m{};
        m.type = type;
        m.w[1] = w1;
        m.w[2] = w2;
        m.w[3] = w3;
        return m;
    }
    std::vector<std::string> take_calls()
    {
        std::vector<std::string> c = g_calls;
        g_calls.clear();
        return c;
    }
    FakeSensor cam0;
    algo_handle_t drc_handle{};
    algo_mgr_t *hd = nullptr;
};

algo_env_t env_of(uint32_t process_type, uint32_t pipes)
{
    algo_env_t e{};
    e.process_type = process_type;
    e.pipe_selection = pipes;
    return e;
}
}  // namespace

TEST_F(AlgoMgr, HandShakeRunsTheWorkerOncePerTakenConfiguration)
{
    algo_env_t env = env_of(ALGO_PROCESS_FE, HW_MASK_FE_1 | HW_MASK_BE_1);
    ASSERT_EQ(algo_mgr_prepare(hd, &env, 0, CAMERA_STATE_PREVIEW), 0);
    auto tab = std::make_unique<cfg_tab_t>();
    cfg_tab_t &shadow = hd->cfg_tab[0][CAMERA_STATE_PREVIEW];
    shadow.be_cfg[PIPE_1].gcd_cfg.to_use = 5;

    // Armed: the frame gets the whole shadow table.
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 1, 0, CAMERA_STATE_PREVIEW, &env, tab.get()), 1);
    EXPECT_EQ(tab->be_cfg[PIPE_1].gcd_cfg.to_use, 5u);
    EXPECT_EQ(hd->misc_priv.state, ALGO_MISC_ARMED);

    // The next start of frame takes that configuration (flag 1 to every group), once.
    algo_msg_t sof = msg(0, 1234);
    ASSERT_EQ(algo_mgr_process_msg(hd, &sof), 0);
    EXPECT_EQ(hd->pt_all[0].tbl_ae[ALGO_PT_AE_FE_SOF_TIME], 1234u);
    ASSERT_EQ(algo_mgr_process_msg(hd, &sof), 0);
    EXPECT_EQ(mm_fakes::drain(), 2u);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"status 1 1", "status 2 1", "status 14 1", "status 1 0",
                                                      "status 2 0", "status 14 0"}));
    EXPECT_EQ(hd->misc_priv.state, ALGO_MISC_TAKEN);
    // Taken but not yet computed: still whole copies, nothing re-armed.
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 2, 0, CAMERA_STATE_PREVIEW, &env, tab.get()), 1);
    EXPECT_EQ(hd->misc_priv.state, ALGO_MISC_TAKEN);

    // Statistics: parsed on the caller's side, their block returned, then the
    // looper schedules the statistics groups and wakes the worker.
    std::vector<uint8_t> stat(64);
    mem_block_t block{};
    block.addr = stat.data();
    algo_msg_t st = msg(1, (uint32_t)(uintptr_t)&block, 0, 777);
    ASSERT_EQ(algo_mgr_process_msg(hd, &st), 0);
    EXPECT_EQ(mm_fakes::services(), (std::vector<std::string>{"parse 0"}));
    EXPECT_EQ(mm_fakes::blocks_put(), (std::vector<void *>{&block}));
    EXPECT_EQ(hd->pt_all[0].tbl_ae[ALGO_PT_AE_STAT_TIME], 777u);
    algo_msg_t st2 = msg(1, 0, 0, 778);   // a second set before the worker ran
    ASSERT_EQ(algo_mgr_process_msg(hd, &st2), 0);
    EXPECT_EQ(mm_fakes::drain(), 2u);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"schedule 1 0", "schedule 1 0"}));
    EXPECT_EQ(hd->misc_priv.busy, 1u);
    EXPECT_EQ(hd->misc_priv.state, ALGO_MISC_IDLE);

    // While the worker is busy only the partial copy reaches the frame.
    shadow.be_cfg[PIPE_1].gcd_cfg.to_use = 9;
    shadow.fe_cfg[PIPE_1].stat3a_cfg.control = 3;
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 3, 0, CAMERA_STATE_PREVIEW, &env, tab.get()), 0);
    EXPECT_EQ(tab->be_cfg[PIPE_1].gcd_cfg.to_use, 5u);
    EXPECT_EQ(tab->fe_cfg[PIPE_1].stat3a_cfg.control, 3);
    EXPECT_EQ(hd->misc_priv.state, ALGO_MISC_IDLE);

    ASSERT_TRUE(mm_fakes::run_worker());
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"schedule 2 0", "schedule 14 0"}));
    EXPECT_EQ(hd->misc_priv.busy, 0u);
    ASSERT_TRUE(mm_fakes::run_worker());   // no second run for the same configuration
    EXPECT_TRUE(take_calls().empty());

    // Capture frames always get the whole table and never arm the worker.
    algo_env_t cap = env_of(ALGO_PROCESS_FE, HW_MASK_FE_1 | HW_MASK_BE_1);
    ASSERT_EQ(algo_mgr_prepare(hd, &cap, 0, CAMERA_STATE_CAPTURE), 0);
    hd->cfg_tab[0][CAMERA_STATE_CAPTURE].be_cfg[PIPE_1].gcd_cfg.to_use = 7;
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 4, 0, CAMERA_STATE_CAPTURE, &cap, tab.get()), 1);
    EXPECT_EQ(tab->be_cfg[PIPE_1].gcd_cfg.to_use, 7u);
    EXPECT_EQ(hd->misc_priv.state, ALGO_MISC_IDLE);
}

// Each block has its own looper and worker (the kernel wants a name of its
// own for each); a released block takes both with it, so nothing queued for
// it or scheduled by it runs after it is freed, and the other block goes on.
TEST_F(AlgoMgr, EachBlockOwnsItsLooperAndWorkerAndEndsThemOnRelease)
{
    FakeSensor cam1;
    algo_mgr_t *other = nullptr;
    ASSERT_EQ(algo_mgr_init(&other, cam1.dev.get(), 1), 0);
    ASSERT_EQ(algo_mgr_set_uc_mode(other, 0, 1), 0);
    EXPECT_NE(other->looper, hd->looper);
    EXPECT_NE(other->misc_priv.misc_thread_hd, hd->misc_priv.misc_thread_hd);
    EXPECT_EQ(mm_fakes::created(),
              (std::vector<std::string>{"alg_mgr_looper", "algo_misc", "alg_mgr_looper1", "algo_misc1"}));
    EXPECT_EQ(mm_fakes::live_workers(), 2u);

    algo_msg_t sof = msg(0, 1);
    ASSERT_EQ(algo_mgr_process_msg(hd, &sof), 0);
    ASSERT_EQ(algo_mgr_process_msg(other, &sof), 0);
    EXPECT_EQ(mm_fakes::queued(), 2u);
    EXPECT_EQ(algo_mgr_deinit(&other), 0);
    EXPECT_EQ(mm_fakes::queued(), 1u) << "the released block's message left with its looper";
    EXPECT_EQ(mm_fakes::live_workers(), 1u) << "its worker was stopped and waited for";
    EXPECT_EQ(mm_fakes::drain(), 1u);
    take_calls();

    // The names are free again for the next block.
    ASSERT_EQ(algo_mgr_init(&other, cam1.dev.get(), 1), 0);
    EXPECT_EQ(mm_fakes::created().back(), "alg_mgr_looper1");
    EXPECT_EQ(algo_mgr_deinit(&other), 0);
}

TEST_F(AlgoMgr, CopiesFollowThePipesAndOneFrameSettingsAreSpent)
{
    algo_env_t env = env_of(ALGO_PROCESS_BOTH, HW_MASK_FE_1 | HW_MASK_BE_1);
    ASSERT_EQ(algo_mgr_prepare(hd, &env, 0, CAMERA_STATE_PREVIEW), 0);
    cfg_tab_t &shadow = hd->cfg_tab[0][CAMERA_STATE_PREVIEW];
    auto tab = std::make_unique<cfg_tab_t>();
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        shadow.fe_cfg[p].stat3a_cfg.control = 10 + (int32_t)p;
        shadow.be_cfg[p].gcd_cfg.to_use = 20 + p;
        shadow.be_cfg[p].yuvnf_cfg.to_use = 30 + p;
        shadow.be_cfg[p].yuvnf_cfg.lsc_cfg.to_use = 40 + p;
    }
    shadow.fe_cfg[PIPE_1].lsc_cfg.grad.to_use = 1;
    shadow.fe_cfg[PIPE_1].blc_cfg.fixed.to_use = 1;
    shadow.fd_record[0] = 0x5a;

    // Whole copy: the selected pipes only; the gradient upload goes out once.
    ASSERT_EQ(algo_mgr_update_cfg_tab(hd, 1, 0, CAMERA_STATE_PREVIEW, &env, tab.get()), 1);
    EXPECT_EQ(tab->fd_record[0], 0x5au);
    EXPECT_EQ(tab->fe_cfg[PIPE_1].stat3a_cfg.control, 10);
    EXPECT_EQ(tab->fe_cfg[PIPE_2].stat3a_cfg.control, 0);
    EXPECT_EQ(tab->be_cfg[PIPE_1].gcd_cfg.to_use, 20u);
    EXPECT_EQ(tab->be_cfg[PIPE_2].gcd_cfg.to_use, 0u);
    EXPECT_EQ(tab->fe_cfg[PIPE_1].lsc_cfg.grad.to_use, 1u);
    EXPECT_EQ(shadow.fe_cfg[PIPE_1].lsc_cfg.grad.to_use, 0u);
    EXPECT_EQ(shadow.fe_cfg[PIPE_1].blc_cfg.fixed.to_use, 0u);

    // Partial copy (worker busy): statistics window and the yuvnf basics,
    // never the lens-shading gains the worker may be writing; TNR bypass from
    // the module's last word (the stand-in row answers 1).
    auto part = std::make_unique<cfg_tab_t>();
    hd->misc_priv.busy = 1;
    ASSERT_EQ(algo_mgr_update_cfg_tab(hd, 2, 0, CAMERA_STATE_PREVIEW, &env, part.get()), 0);
    EXPECT_EQ(part->fe_cfg[PIPE_1].stat3a_cfg.control, 10);
    EXPECT_EQ(part->be_cfg[PIPE_1].yuvnf_cfg.to_use, 30u);
    EXPECT_EQ(part->be_cfg[PIPE_1].yuvnf_cfg.lsc_cfg.to_use, 0u);
    EXPECT_EQ(part->be_cfg[PIPE_1].gcd_cfg.to_use, 0u);
    EXPECT_EQ(part->be_cfg[PIPE_1].tnr_cfg.to_use, 1u);
    EXPECT_EQ(part->be_cfg[PIPE_1].tnr_cfg.bypass.bypass, 1u);
    hd->misc_priv.busy = 0;

    // Colour bar: the statistics windows of both pipes and nothing else.
    auto bar = std::make_unique<cfg_tab_t>();
    ASSERT_EQ(algo_mgr_set_color_bar(hd, 1), 0);
    ASSERT_EQ(algo_mgr_update_cfg_tab(hd, 3, 0, CAMERA_STATE_PREVIEW, &env, bar.get()), 0);
    EXPECT_EQ(bar->fe_cfg[PIPE_2].stat3a_cfg.control, 11);
    EXPECT_EQ(bar->be_cfg[PIPE_1].gcd_cfg.to_use, 0u);

    // Refused: instance or state out of range, no table.
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 4, 2, 0, &env, bar.get()), -1);
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 4, 0, 2, &env, bar.get()), -1);
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 4, 0, 0, &env, nullptr), -1);
}

TEST_F(AlgoMgr, PoolOfEightyAndThePdafAndDepthThrottles)
{
    for (uint32_t i = 0; i < ALGO_MSG_POOL_SIZE; i++) {
        algo_msg_t be_sof = msg(5);
        ASSERT_EQ(algo_mgr_process_msg(hd, &be_sof), 0);
    }
    EXPECT_EQ(mm_fakes::queued(), 80u);
    algo_msg_t extra = msg(5);
    EXPECT_EQ(algo_mgr_process_msg(hd, &extra), 0);
    EXPECT_EQ(mm_fakes::queued(), 80u);
    EXPECT_TRUE(logged("internal_msg is NULL!"));
    EXPECT_EQ(mm_fakes::drain(), 80u);
    EXPECT_EQ(algo_mgr_process_msg(hd, &extra), 0);
    EXPECT_EQ(mm_fakes::drain(), 1u);

    // PDAF: three may wait on the looper; the fourth's block goes back at once.
    std::vector<uint8_t> pd(ALGO_PT_PDAF_BYTES, 0x6c);
    mem_block_t blocks[4] = {};
    for (mem_block_t &b : blocks) {
        b.addr = pd.data();
        algo_msg_t m = msg(3, (uint32_t)(uintptr_t)&b);
        ASSERT_EQ(algo_mgr_process_msg(hd, &m), 0);
    }
    EXPECT_EQ(mm_fakes::blocks_put(), (std::vector<void *>{&blocks[3]}));
    EXPECT_EQ(hd->pdaf_pending, 3);
    EXPECT_TRUE(logged("pdaf event skip!"));
    EXPECT_EQ(mm_fakes::drain(), 3u);
    EXPECT_EQ(hd->pdaf_pending, 0);
    EXPECT_EQ(mm_fakes::blocks_put().size(), 4u);
    EXPECT_EQ(hd->pt_all[0].pdaf[ALGO_PT_PDAF_BYTES - 1], 0x6c);

    // Depth: at most 640 x 360; refusals leave no count behind.
    std::vector<uint8_t> map(641 * 360, 0x33);
    mm_fakes::map_ap((uint32_t)(uintptr_t)map.data(), map.data(), (uint32_t)map.size());
    for (int i = 0; i < 3; i++) {
        algo_msg_t big = msg(18, (uint32_t)(uintptr_t)map.data(), 641, 360);
        EXPECT_EQ(algo_mgr_process_msg(hd, &big), 0);
    }
    EXPECT_TRUE(logged("wrong depth size[widht:641, height:360]"));
    EXPECT_EQ(hd->pt_all[0].depth.width, 0u);
    EXPECT_EQ(hd->depth_pending, 0);
    algo_msg_t fits = msg(18, (uint32_t)(uintptr_t)map.data(), 640, 360);
    EXPECT_EQ(algo_mgr_process_msg(hd, &fits), 0);
    EXPECT_EQ(hd->pt_all[0].depth.width, 640u);
    EXPECT_EQ(hd->pt_all[0].depth.height, 360u);
    EXPECT_EQ(hd->pt_all[0].depth.map[640 * 360 - 1], 0x33);
}

TEST_F(AlgoMgr, UpdateMdWritesTheAlgorithmBlockWithFlashDropAndCommonInfo)
{
    isp_metadata_t *md = reinterpret_cast<isp_metadata_t *>(&g_chromatix_word);   // never read by the fake
    uint32_t drop = 7;
    g_md_drop = 1;
    ASSERT_EQ(algo_mgr_update_md(hd, md, &drop), 0);
    EXPECT_EQ(drop, 1u);
    const mm_fakes::MetaWrite &w = mm_fakes::last_set();
    EXPECT_EQ(w.tag, 0x8002019cu);
    EXPECT_EQ(w.type_size, 4u);
    EXPECT_EQ(w.count, 38150u);
    ASSERT_EQ(w.bytes.size(), 152600u);
    EXPECT_EQ(w.bytes[106554], 1u);
    df_common_info_t info;
    memcpy(&info, &w.bytes[152516], sizeof(info));
    EXPECT_STREQ(info.sensor_name, "fake");
    EXPECT_EQ(info.width, 4000u);

    g_md_drop = 2;   // only 1 means drop
    ASSERT_EQ(algo_mgr_update_md(hd, md, &drop), 0);
    EXPECT_EQ(drop, 0u);
    EXPECT_EQ(algo_mgr_update_md(hd, nullptr, &drop), -1);
}

TEST_F(AlgoMgr, CameraTwoBindsAsRecordOneAndNeedsASensor)
{
    FakeSensor cam2;
    algo_mgr_t *same = hd;
    ASSERT_EQ(algo_mgr_init(&same, cam2.dev.get(), 2), 0);
    EXPECT_EQ(same, hd);
    EXPECT_EQ(hd->cam_ctx[1].sensor, cam2.dev.get());
    EXPECT_EQ(hd->cam_ctx[1].cam_id, 2u);
    EXPECT_EQ(hd->cam_ctx[1].mono, 1u);
    EXPECT_EQ(hd->cam_ctx[1].chromatix, &g_chromatix_word);
    EXPECT_EQ(hd->cam_ctx[0].sensor, cam0.dev.get());
    EXPECT_EQ(hd->cam_ctx[0].mono, 0u);

    // Dual stream with camera 2 as main: camera 2's record is instance 0.
    ASSERT_EQ(algo_mgr_set_uc_mode(hd, 1, 2), 0);
    EXPECT_EQ(hd->inst_ctx[0].sensor, cam2.dev.get());
    EXPECT_EQ(hd->inst_ctx[1].sensor, cam0.dev.get());

    algo_mgr_t *other = nullptr;
    EXPECT_EQ(algo_mgr_init(&same, nullptr, 2), -19);
    EXPECT_EQ(same, hd);   // camera 0's block stays
    // A new block whose camera cannot be bound is still the camera's: it is
    // stored and registered with record 0 left empty, and the release takes
    // it back.
    EXPECT_EQ(algo_mgr_init(&other, nullptr, 1), -19);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(algo_legal_mgr(1), other);
    EXPECT_EQ(other->cam_ctx[0].sensor, nullptr);
    EXPECT_EQ(other->cam_ctx[0].chromatix, nullptr);
    EXPECT_EQ(other->cam_id, 1u);
    EXPECT_EQ(mm_fakes::created().back(), "alg_mgr_looper1");
    EXPECT_EQ(algo_mgr_deinit(&other), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(algo_legal_mgr(1), nullptr);
    EXPECT_EQ(algo_mgr_init(nullptr, cam2.dev.get(), 2), -1);
}

TEST_F(AlgoMgr, UseCaseChangeRecreatesModulesOnlyForANewMainCamera)
{
    ASSERT_EQ(algo_mgr_set_uc_mode(hd, 0, 0), 0);
    EXPECT_TRUE(take_calls().empty());
    // Dual stream on the same main camera: the second instance joins.
    ASSERT_EQ(algo_mgr_set_uc_mode(hd, 1, 0), 0);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"init 1/1", "init 2/1"}));
    ASSERT_EQ(algo_mgr_set_uc_mode(hd, 1, 0), 0);
    EXPECT_TRUE(take_calls().empty());
    // A new main camera: every module again, and the worker made again for
    // them; the looper stays.
    ASSERT_EQ(algo_mgr_set_uc_mode(hd, 0, 2), 0);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"deinit 1", "deinit 2", "init 1/0", "init 2/0"}));
    EXPECT_EQ(mm_fakes::created(),
              (std::vector<std::string>{ALGO_MGR_LOOPER_NAME, ALGO_MISC_NAME, ALGO_MISC_NAME}));
    // Camera 1 is never a dual main: refused after both instance records were
    // cleared, and nothing else changes.
    ASSERT_EQ(algo_mgr_set_uc_mode(hd, 0, 0), 0);
    take_calls();
    ASSERT_EQ(hd->inst_ctx[0].sensor, cam0.dev.get());
    EXPECT_EQ(algo_mgr_set_uc_mode(hd, 1, 1), -1);
    EXPECT_TRUE(logged("algo_mgr_set_uc_mode invalid cases"));
    const algo_inst_ctx_t zero[ALGO_INST_NUM] = {};
    EXPECT_EQ(memcmp(hd->inst_ctx, zero, sizeof(zero)), 0);
    EXPECT_EQ(hd->main_id, 0);
    EXPECT_EQ(hd->stream_mode, 0);
    EXPECT_TRUE(take_calls().empty());
    EXPECT_EQ(algo_mgr_set_uc_mode(nullptr, 0, 0), -1);
}

namespace {
int init_failing_for_instance_0(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    return instance == 0 ? -1 : stub_init<ALGO_ID_FD>(handle, instance, inst);
}
}  // namespace

// A failed init of the main instance leaves the modules after the failing one
// without handles: the use-case change reports it even when a later step (the
// second instance's init, a pending tuning update) succeeds.
TEST_F(AlgoMgr, UseCaseChangeReportsAFailedInitOfTheMainInstance)
{
    const uint32_t need = 8 + CIS_CHROMATIX_SIZE;
    std::vector<uint8_t> region(need, 0);
    mm_fakes::map_ap(0x40000000u, region.data(), need);
    const struct {
        const char *what;
        uint32_t stream_mode, main_id;
        bool tuning_pending;
    } cases[] = {
        {"dual stream: instance 1's init succeeds after instance 0's failed", 1, 2, false},
        {"single stream: a pending tuning update succeeds after the failed init", 0, 0, true},
    };
    algo_module_t *fd = algo_mgr_module(hd, ALGO_ID_FD);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tuning_pending) {
            ASSERT_EQ(algo_mgr_update_calib_data(hd, 0, 0x40000000u), 0);
        }
        fd->ops.init = init_failing_for_instance_0;
        EXPECT_EQ(algo_mgr_set_uc_mode(hd, c.stream_mode, c.main_id), -1);
        fd->ops.init = stub_init<ALGO_ID_FD>;
        EXPECT_EQ(hd->main_id, (int32_t)c.main_id);
        EXPECT_EQ(hd->calib_pending, 0u) << "the pending update ran all the same";
    }
    // Every init succeeding: success.
    EXPECT_EQ(algo_mgr_set_uc_mode(hd, 0, 2), 0);
}

// The use-case change asks for no registration: a block the registry no
// longer holds is rebuilt like any other.
TEST_F(AlgoMgr, UseCaseChangeTakesABlockOutsideTheRegistry)
{
    ASSERT_EQ(del_legal_mgr_handle(hd), 0);
    EXPECT_EQ(algo_mgr_set_uc_mode(hd, 0, 2), 0);
    EXPECT_EQ(hd->main_id, 2);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"deinit 1", "deinit 2", "init 1/0", "init 2/0"}));
    ASSERT_EQ(add_legal_mgr_handle(hd), 0);
}

TEST_F(AlgoMgr, ThreeASummaryOfBothCamerasFromTheOutputBlock)
{
    uint8_t *md = (uint8_t *)hd->raw_md[ALGO_MD_OUT];
    auto put32 = [&](uint32_t off, uint32_t v) { memcpy(md + off, &v, 4); };
    auto put16 = [&](uint32_t off, uint16_t v) { memcpy(md + off, &v, 2); };
    put32(ALGO_MD_AE + 4 * 12, 33000);   // exposure, camera 0 and 1
    put32(ALGO_MD_AE + 4 * 13, 10000);
    put32(ALGO_MD_AE + 4 * 14, 512);     // gain 2.0
    put32(ALGO_MD_AE + 4 * 15, 257);
    put32(ALGO_MD_AE + 4 * 16, 0x10190);   // ISO: low half
    put32(ALGO_MD_AE + 4 * 17, 100);
    put16(ALGO_MD_WB_GAIN, 1092);
    put16(ALGO_MD_WB_GAIN + 2, 4368);
    put16(ALGO_MD_WB_GAIN + 4, 1093);
    put16(ALGO_MD_AF_LENS_POS, 321);
    put16(ALGO_MD_AF_LENS_POS + 4, 654);
    md[ALGO_MD_AF_VCM_STATE] = 2;
    md[ALGO_MD_AF_VCM_STATE + 4] = 5;

    uint8_t out[40];
    memset(out, 0xee, sizeof(out));
    ASSERT_EQ(algo_mgr_get_3a_info(hd, out), 0);
    EXPECT_EQ(out[38], 0xee);   // 38 bytes, packed
    algo_3a_info_t info;
    memcpy(&info, out, sizeof(info));
    // The record is packed: its fields are compared by value (a reference to
    // one of them would be misaligned).
    const algo_3a_part_t &a = info.part[0];
    const algo_3a_part_t &b = info.part[1];
    EXPECT_EQ(+a.expo_us, 33000u);
    EXPECT_EQ(+b.expo_us, 10000u);
    EXPECT_EQ(+a.gain_x100, 200);
    EXPECT_EQ(+b.gain_x100, 100);   // 257 x 100 / 256, truncated
    EXPECT_EQ(+a.wb_gain[0], 256);
    EXPECT_EQ(+a.wb_gain[1], 1024);
    EXPECT_EQ(+a.wb_gain[2], 256);
    EXPECT_EQ(+b.wb_gain[0], 256);
    EXPECT_EQ(+b.wb_gain[2], 256);
    EXPECT_EQ(+a.iso, 0x190);
    EXPECT_EQ(+b.iso, 100);
    EXPECT_EQ(+a.fixed_5000, 5000);
    EXPECT_EQ(+a.lens_pos, 321);
    EXPECT_EQ(+b.lens_pos, 654);
    EXPECT_EQ(+a.vcm_state, 2);
    EXPECT_EQ(+b.vcm_state, 5);
}

TEST_F(AlgoMgr, TuningUpdateRecordMustLieInTheMappedRegion)
{
    const uint32_t need = 8 + CIS_CHROMATIX_SIZE;
    std::vector<uint8_t> region(need + 16);
    mm_fakes::map_ap(0x40000000u, region.data(), (uint32_t)region.size());
    // Starts inside but runs past the end: nothing pending.
    EXPECT_EQ(algo_mgr_update_calib_data(hd, 0, 0x40000000u + 17), 0);
    EXPECT_EQ(hd->calib_pending, 0u);
    EXPECT_EQ(hd->calib_update, nullptr);
    EXPECT_EQ(algo_mgr_update_calib_data(hd, 0, 0x3ffffff0u), 0);
    EXPECT_EQ(hd->calib_pending, 0u);
    ASSERT_EQ(algo_mgr_update_calib_data(hd, 0, 0x40000000u + 16), 0);
    EXPECT_EQ(hd->calib_pending, 1u);
    EXPECT_EQ((void *)hd->calib_update, region.data() + 16);
}

// The depth message's data word is an address of the application processor's
// (the request's depth buffer): the map is read from the lent memory that
// address names, and only when the whole map lies inside it.
TEST_F(AlgoMgr, DepthMapIsReadOnlyFromTheLentBuffer)
{
    std::vector<uint8_t> firmware_bytes(16, 0x11);   // what the word would name as a firmware pointer
    std::vector<uint8_t> lent(16, 0x77);
    const uint32_t ap_addr = (uint32_t)(uintptr_t)firmware_bytes.data();
    mm_fakes::map_ap(ap_addr, lent.data(), (uint32_t)lent.size());
    algo_msg_t inside = msg(18, ap_addr, 4, 4);
    EXPECT_EQ(algo_mgr_process_msg(hd, &inside), 0);
    EXPECT_EQ(hd->pt_all[0].depth.width, 4u);
    EXPECT_EQ(hd->pt_all[0].depth.map[0], 0x77);
    EXPECT_EQ(hd->pt_all[0].depth.map[15], 0x77);

    // Starting inside but running past the lent bytes, or outside altogether:
    // refused, the last map stays, and the count is given back.
    const struct {
        const char *what;
        uint32_t addr, w, h;
    } refused[] = {{"runs past the end", ap_addr + 1, 4, 4}, {"outside", ap_addr + 64, 2, 2}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        algo_msg_t m = msg(18, c.addr, c.w, c.h);
        EXPECT_EQ(algo_mgr_process_msg(hd, &m), 0);
        EXPECT_TRUE(logged("algo_on_msg_depth(mgr_hd, msg)"));
        EXPECT_EQ(hd->pt_all[0].depth.width, 4u);
        EXPECT_EQ(hd->depth_pending, 0);
    }
}

namespace {
std::vector<uint32_t> g_crop_params;
int record_crop(algo_handle_t *, uint32_t cmd, const void *params, void *)
{
    if (cmd == 23) {
        const uint32_t *w = static_cast<const uint32_t *>(params);
        g_crop_params.assign(w, w + 5);
    }
    return 0;
}
}  // namespace

// The crop message carries four words; the crop command reads the five-word
// record {left, top, width, height, 0}, never what lies past the message.
TEST_F(AlgoMgr, CropMessageHandsTheCommandItsWholeRecord)
{
    algo_mgr_module(hd, ALGO_ID_FD)->ops.process_cmd = record_crop;
    struct {
        algo_msg_t m;
        uint32_t after;
    } held{msg(14, 10, 20, 300), 0xdeadbeefu};
    held.m.w[4] = 400;
    g_crop_params.clear();
    EXPECT_EQ(algo_mgr_process_msg(hd, &held.m), 0);
    EXPECT_EQ(g_crop_params, (std::vector<uint32_t>{10, 20, 300, 400, 0}));
}

TEST_F(AlgoMgr, MessagesFinishOnTheCallersThreadWhereTheirTypeSays)
{
    uint8_t depth[4] = {1, 2, 3, 4};
    mm_fakes::map_ap((uint32_t)(uintptr_t)depth, depth, sizeof(depth));
    uint32_t rec17[4] = {0x11, 0x22, 0x33, 0x44};
    const struct {
        uint32_t type;
        uint32_t w1, w2, w3;
    } sync_types[] = {
        {6, 0, 0, 0},  {7, 0, 0, 5},   {9, (uint32_t)(uintptr_t)rec17, 0, 0},   // the fake metadata is never read
        {10, 0, 0, 0}, {11, 1, 0, 0},  {13, 7, 0, 1},
        {14, 0, 0, 0}, {15, 0, 2, 0},  {17, (uint32_t)(uintptr_t)rec17, 0, 0},
        {18, (uint32_t)(uintptr_t)depth, 2, 2},
    };
    for (const auto &c : sync_types) {
        SCOPED_TRACE(c.type);
        algo_msg_t m = msg(c.type, c.w1, c.w2, c.w3);
        if (c.type == 9)
            m.process_type = ALGO_PROCESS_BOTH;
        EXPECT_EQ(algo_mgr_process_msg(hd, &m), 0);
        EXPECT_EQ(mm_fakes::queued(), 0u);
    }
    // 9: no settings tag, the previous input block is used (logged); 10: the
    // face and front-end groups are scheduled.
    EXPECT_TRUE(logged("raw process metadate get error!"));
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"schedule 1 0", "schedule 2 0"}));
    EXPECT_EQ(hd->flow_mode, 2u);
    EXPECT_EQ(memcmp((uint8_t *)hd->raw_md[ALGO_MD_OUT] + ALGO_MD_MSG17, rec17, sizeof(rec17)), 0);
    EXPECT_EQ(hd->pt_all[0].depth.width, 2u);

    // Flow-1 statistics: not parsed, not queued, but their blocks go back.
    mem_block_t b1{}, b2{};
    std::vector<uint8_t> buf(64);
    b1.addr = b2.addr = buf.data();
    algo_msg_t st = msg(1, (uint32_t)(uintptr_t)&b1, (uint32_t)(uintptr_t)&b2, 9);
    st.flow = 1;
    EXPECT_EQ(algo_mgr_process_msg(hd, &st), 0);
    EXPECT_TRUE(mm_fakes::services().empty());
    EXPECT_EQ(mm_fakes::queued(), 0u);
    EXPECT_EQ(mm_fakes::blocks_put(), (std::vector<void *>{&b1, &b2}));

    // Types 8, 12 and above 19 are logged and dropped.
    for (uint32_t type : {8u, 12u, 20u}) {
        core_fakes::lines().clear();
        algo_msg_t m = msg(type);
        EXPECT_EQ(algo_mgr_process_msg(hd, &m), 0);
        EXPECT_TRUE(logged("not sepicified or supported msg_type")) << type;
    }
    EXPECT_EQ(mm_fakes::queued(), 0u);
    algo_msg_t any = msg(0);
    EXPECT_EQ(algo_mgr_process_msg(nullptr, &any), 0);   // logged only
}

// A message put back twice means the pool is damaged: the firmware stops
// instead of running on it. A message put back once goes back to the pool.
TEST_F(AlgoMgr, PuttingBackAFreeMessageStopsTheFirmware)
{
    algo_msg_t *m = algo_get_msg(hd);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(algo_put_msg(hd, m), 0);
    EXPECT_EQ(algo_get_msg(hd), m);
    EXPECT_EQ(algo_put_msg(hd, m), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)algo_put_msg(hd, m), "");
    EXPECT_EQ(algo_put_msg(nullptr, m), -1);
}

// The back-end top entry belongs to the frame (reset values, geometry from
// the static configuration): the whole copy brings only the colour-conversion
// group of the manager's table, whose other words the adapters never write.
TEST_F(AlgoMgr, WholeCopyBringsOnlyTheColourConversionOfTheBackEndTop)
{
    algo_env_t env = env_of(ALGO_PROCESS_BOTH, HW_MASK_FE_1 | HW_MASK_BE_1 | HW_MASK_BE_2);
    ASSERT_EQ(algo_mgr_prepare(hd, &env, 0, CAMERA_STATE_PREVIEW), 0);
    cfg_tab_t &shadow = hd->cfg_tab[0][CAMERA_STATE_PREVIEW];
    auto tab = std::make_unique<cfg_tab_t>();
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        be_top_cfg_t &top = tab->be_cfg[p].be_top_cfg;
        top.bayer = 2;
        top.tmp_ccir_seq = -1;
        top.tmp_conv_422 = 1;
        top.awb_enable = 1;
        top.uvup_cfg.to_use = 1;
        top.input_source = 0;
        top.crop = {1, 8, 4, 1920, 1080};
        shadow.be_cfg[p].be_top_cfg.rgb2yuv.to_use = 1;
        shadow.be_cfg[p].be_top_cfg.rgb2yuv.rgb2yuv_coef[0] = (uint16_t)(38 + p);
        shadow.be_cfg[p].be_top_cfg.rgb2yuv.rgb2yuv_coef[8] = 502;
    }
    const cfg_tab_t before = *tab;
    ASSERT_EQ(algo_mgr_update_cfg_tab(hd, 1, 0, CAMERA_STATE_PREVIEW, &env, tab.get()), 1);
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        SCOPED_TRACE(p);
        const be_top_cfg_t &got = tab->be_cfg[p].be_top_cfg;
        const be_top_cfg_t &was = before.be_cfg[p].be_top_cfg;
        EXPECT_EQ(memcmp(&got, &was, offsetof(be_top_cfg_t, rgb2yuv)), 0);
        EXPECT_EQ(memcmp(&got.rgb2yuv, &shadow.be_cfg[p].be_top_cfg.rgb2yuv, sizeof got.rgb2yuv), 0);
    }
}

namespace {
int failing_tag(algo_handle_t *, isp_metadata_t *)
{
    return -1;
}
}  // namespace

// Lines that the manager's helpers write on behalf of an entry point carry
// that entry point's name, as its own lines do.
TEST_F(AlgoMgr, HelperLinesCarryTheEntryPointsName)
{
    algo_env_t env{};
    auto head_and_text = [&](const char *fn, const std::string &text) {
        const std::string head = std::string("<") + fn + ",";
        for (const std::string &l : core_fakes::lines())
            if (l.find(head) != std::string::npos && l.find(text) != std::string::npos)
                return true;
        return false;
    };
    core_fakes::lines().clear();
    EXPECT_EQ(algo_mgr_deprepare(hd, 2, 0), -1);
    EXPECT_TRUE(head_and_text("algo_mgr_deprepare", "invalid instance 2 @ algo_mgr_deprepare()"));
    EXPECT_EQ(algo_mgr_prepare(hd, &env, 0, 2), -1);
    EXPECT_TRUE(head_and_text("algo_mgr_prepare", "invalid preview/capture state 2 @ algo_mgr_prepare()"));
    EXPECT_EQ(algo_mgr_set_uc_mode(hd, 1, 1), -1);
    EXPECT_TRUE(head_and_text("algo_mgr_set_uc_mode", "algo_mgr_set_uc_mode invalid cases"));
    algo_mgr_module(hd, ALGO_ID_GCD)->ops.process_tag = failing_tag;
    uint32_t request[4] = {};
    EXPECT_EQ(algo_mgr_process_tag(hd, reinterpret_cast<isp_metadata_t *>(request)), -1);
    EXPECT_TRUE(head_and_text("algo_mgr_process_tag", "algo_mgr_process_tag line"));
    for (const std::string &l : core_fakes::lines()) {
        EXPECT_EQ(l.find("<check_inst_state,"), std::string::npos) << l;
        EXPECT_EQ(l.find("<fill_instances,"), std::string::npos) << l;
        EXPECT_EQ(l.find("algo_all_process_tag"), std::string::npos) << l;
    }
}

// The colour-bar switch calls each of its four services whether or not the
// module is there; a missing one (the colour correction makes no handle
// here) answers with its failure, which is logged, and the switch goes on.
TEST_F(AlgoMgr, ColourBarCallsEveryServiceAndLogsAMissingModule)
{
    ASSERT_EQ(algo_mgr_module(hd, ALGO_ID_CC)->handle, nullptr);
    EXPECT_EQ(algo_mgr_set_color_bar(hd, 1), 0);
    EXPECT_EQ(hd->color_bar, 1u);
    EXPECT_TRUE(logged("'cc_set_bypass(cc_handle, color_bar_en_flag)' failed"));
    EXPECT_FALSE(logged("'awb_set_lock(awb_handle, color_bar_en_flag)' failed"));
    EXPECT_FALSE(logged("'lsc_set_bypass(lsc_handle, color_bar_en_flag)' failed"));
}

// A partial copy asks the dynamic-range module for its entries; without the
// module that request fails, and so does the copy.
TEST_F(AlgoMgr, PartialCopyWithoutTheDynamicRangeModuleFails)
{
    algo_env_t env = env_of(ALGO_PROCESS_BOTH, HW_MASK_FE_1 | HW_MASK_BE_1);
    ASSERT_EQ(algo_mgr_prepare(hd, &env, 0, CAMERA_STATE_PREVIEW), 0);
    auto tab = std::make_unique<cfg_tab_t>();
    algo_mgr_module(hd, ALGO_ID_DRC)->handle = nullptr;
    hd->misc_priv.busy = 1;   // the worker is running
    EXPECT_EQ(algo_mgr_update_cfg_tab(hd, 1, 0, CAMERA_STATE_PREVIEW, &env, tab.get()), -1);
    EXPECT_TRUE(logged("'drc_get_updated_cfg(algo_ptr->handle, cfg_tab, inst, state)' failed"));
    hd->misc_priv.busy = 0;
}

// Before the first use case there is no worker yet: the hand-shake still
// arms on a full copy, and stopping the worker that is not there runs its
// steps, whose failures are logged.
TEST_F(AlgoMgr, HandShakeAndWorkerStopWithoutAWorker)
{
    FakeSensor cam1;
    algo_mgr_t *other = nullptr;
    ASSERT_EQ(algo_mgr_init(&other, cam1.dev.get(), 1), 0);
    algo_env_t env = env_of(ALGO_PROCESS_NONE, HW_MASK_FE_1);
    auto tab = std::make_unique<cfg_tab_t>();
    EXPECT_EQ(algo_mgr_update_cfg_tab(other, 1, 0, CAMERA_STATE_PREVIEW, &env, tab.get()), 1);
    EXPECT_EQ(other->misc_priv.state, (uint32_t)ALGO_MISC_ARMED);
    core_fakes::lines().clear();
    EXPECT_EQ(algo_mgr_deinit(&other), 0);
    EXPECT_TRUE(logged("'algo_exit_misc_task(mgr_hd)' failed"));
}

// A raw job without its settings still asks for them (the read fails and is
// logged) and runs on the previous input block.
TEST_F(AlgoMgr, RawJobWithoutSettingsStillReadsThem)
{
    algo_msg_t m = msg(9);
    m.process_type = ALGO_PROCESS_BE;
    EXPECT_EQ(algo_mgr_process_msg(hd, &m), 0);
    EXPECT_TRUE(logged("'NULL == msg->u.raw_process.raw_md_obj' failed"));
    EXPECT_TRUE(logged("raw process metadate get error!"));
}

// A statistics buffer that cannot be invalidated ends the step at once: its
// block and the second buffer are left as they are.
TEST_F(AlgoMgr, StatisticsInvalidationFailureEndsTheStep)
{
    algo_env_t env = env_of(ALGO_PROCESS_FE, HW_MASK_FE_1 | HW_MASK_FE_2);
    ASSERT_EQ(algo_mgr_prepare(hd, &env, 0, CAMERA_STATE_PREVIEW), 0);
    mem_block_t b1{}, b2{};
    std::vector<uint8_t> buf(64);
    b1.addr = b2.addr = buf.data();
    mm_fakes::set_invalidate_result(5);
    algo_msg_t st = msg(1, (uint32_t)(uintptr_t)&b1, (uint32_t)(uintptr_t)&b2, 9);
    EXPECT_EQ(algo_mgr_process_msg(hd, &st), 0);
    EXPECT_TRUE(logged("'update_invalid_cache((void *)stat3a_buf1, STAT3A_BUFFER_SIZE)' failed"));
    EXPECT_FALSE(logged("stat3a_buf2, STAT3A_BUFFER_SIZE)' failed"));
    EXPECT_TRUE(logged("'algo_update_stat3a(mgr_hd, msg)' failed"));
    EXPECT_TRUE(mm_fakes::blocks_put().empty());
    mm_fakes::set_invalidate_result(0);
    (void)mm_fakes::drain();
}

// A slot whose module made no handle answers null without the lookup's
// complaint; only a missing block or slot is logged.
TEST_F(AlgoMgr, LookupOfAModuleWithoutHandleIsQuiet)
{
    core_fakes::lines().clear();
    EXPECT_EQ(algo_find_by_id(hd, ALGO_ID_CC), nullptr);
    EXPECT_FALSE(logged("mgr_hd is NULL or this ALGO is NULL"));
    EXPECT_EQ(algo_find_by_id(hd, 22), nullptr);
    EXPECT_TRUE(logged("mgr_hd is NULL or this ALGO is NULL"));
}
