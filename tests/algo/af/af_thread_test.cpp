// The AF module on a booted firmware: "zel_af_thread" and its semaphore with
// the host port, through the module's own operations.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algo/af/af_adapter.h"
#include "algo/af/af_module.h"
#include "algo/af/af_zel.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_mgr.h"
#include "algo/algo_services.h"
#include "algo/stats/stat3a.h"
#include "platform/mem_manager.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"
#include "sim/core/memory.h"
#include "support/firmware.h"

namespace {

constexpr uint32_t AP_BASE = 0x10000000u;
constexpr uint32_t AP_SIZE = 0x100000u;

int g_frames;   // AF frames the thread ran (each reads the real lens codes)
// Called inside the frame at each real-code read (flow 0, then flow 1).
std::function<void()> g_inside_frame;

int set_vcm_code(cis_dev_t *, uint32_t)
{
    return 0;
}

int get_vcm_real_code(cis_dev_t *, uint32_t *code)
{
    g_frames++;
    *code = 0;
    if (g_inside_frame)
        g_inside_frame();
    return 0;
}

class AfThread : public BootedFirmware {
protected:
    void SetUp() override
    {
        BootedFirmware::SetUp();
        region = static_cast<uint8_t *>(sim_mem_add(AP_BASE, AP_SIZE, "ap-buffers"));
        ASSERT_NE(nullptr, region);
        ASSERT_TRUE(in_task([this] {
            ASSERT_EQ(0, memory_manager_init(memory_manager_get(), region, AP_SIZE));
            free_at_start = memory_manager_get()->free_size;
        }));
        g_frames = 0;
        g_inside_frame = nullptr;
        ops.get_vcm_real_code = get_vcm_real_code;
        ops.set_vcm_code = set_vcm_code;
        sensor.ops = &ops;
        sensor.name = "IMX214";
        inst.sensor = &sensor;
        inst.active = 1;
        // Both instances' parameter tables, zeroed; the module reads only its words.
        pt_bytes.assign(2u << 20, 0);
    }
    // One schedule as the manager's looper makes it after a statistics event.
    void schedule()
    {
        EXPECT_EQ(0, af_schedule(handle, pt(), cfg, 0, CAMERA_STATE_PREVIEW, 0, 0));
    }
    af_private_data_t *priv() { return static_cast<af_private_data_t *>(handle->private_data); }

    uint8_t *region = nullptr;
    uint32_t free_at_start = 0;
    cis_ops_t ops{};
    cis_dev_t sensor{};
    algo_inst_ctx_t inst{};
    std::vector<uint8_t> pt_bytes;
    algo_pt_t *pt() { return reinterpret_cast<algo_pt_t *>(pt_bytes.data()); }
    cfg_tab_t (*cfg)[ALGO_STATE_NUM] = reinterpret_cast<cfg_tab_t (*)[ALGO_STATE_NUM]>(&inst);
    algo_handle_t *handle = nullptr;
};

TEST_F(AfThread, OneFramePerScheduleAndSchedulesCollapse)
{
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_init(&handle, 0, &inst)); }));
    ASSERT_NE(nullptr, handle);
    ASSERT_NE(nullptr, priv()->af_thread);
    EXPECT_STREQ("zel_af_thread", priv()->af_thread->name);
    // A second instance adds itself: no second thread or context.
    algo_inst_ctx_t second = inst;
    os_thread_t *thread = priv()->af_thread;
    void *context = handle->algo_context[0][0];
    ASSERT_TRUE(in_task([&] { ASSERT_EQ(0, af_init(&handle, 1, &second)); }));
    EXPECT_EQ(thread, priv()->af_thread);
    EXPECT_EQ(context, handle->algo_context[0][0]);

    run_ms(50);
    EXPECT_EQ(0, g_frames);
    ASSERT_TRUE(in_task([this] { schedule(); }));
    run_ms(50);
    EXPECT_EQ(2, g_frames);   // both lenses' real codes, one frame
    // Three schedules before the thread gets the processor: the first wakes it,
    // the others collapse into one further turn.
    ASSERT_TRUE(in_task(
        [this] {
            schedule();
            schedule();
            schedule();
        },
        AF_THREAD_PRIO - 2));
    run_ms(50);
    EXPECT_EQ(6, g_frames);
    // The manager's second flow does not wake the thread.
    ASSERT_TRUE(in_task([this] { EXPECT_EQ(0, af_schedule(handle, pt(), cfg, 0, CAMERA_STATE_PREVIEW, 1, 0)); }));
    run_ms(50);
    EXPECT_EQ(6, g_frames);

    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_deinit(&handle)); }));
    EXPECT_EQ(nullptr, handle);
    uint32_t free_now = 0;
    ASSERT_TRUE(in_task([&] { free_now = memory_manager_get()->free_size; }));
    EXPECT_EQ(free_at_start, free_now);
}

// While the AF thread is inside a frame of the focus state machine (its frame
// lock held around the state handler, which runs the algorithm and its lens
// moves), the looper's schedule of the next frame returns at once.
TEST_F(AfThread, ScheduleDoesNotWaitForTheRunningAfFrame)
{
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_init(&handle, 0, &inst)); }));
    auto *ctx = static_cast<af_adapter_context_t *>(handle->algo_context[0][0]);
    ASSERT_NE(nullptr, ctx);
    ASSERT_NE(nullptr, ctx->zelaf);
    ZelAF *af = ctx->zelaf;
    // A frame handler that runs for 400 ms, holding the lock as zel_onFrame does.
    volatile bool holding = false;
    spawn("frame", 8, [af, &holding] {
        ASSERT_EQ(0, zellock_lock(af->mAfLockHandle));
        holding = true;
        os_mdelay(400);
        holding = false;
        ASSERT_EQ(0, zellock_unlock(af->mAfLockHandle));
    });
    ASSERT_TRUE(run_until([&] { return holding; }, 100));
    const uint64_t t0 = fw_now_ms();
    uint64_t took = 0;
    ASSERT_TRUE(in_task(
        [&] {
            schedule();
            took = fw_now_ms() - t0;
        },
        20, 1000));
    EXPECT_LT(took, 50u) << "the looper's schedule waited " << took << " ms for the AF frame";
    run_ms(500);
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_deinit(&handle)); }));
}

// The AF frame reads the flow's statistics in place (the algorithm's windows
// through the device table's statistics pointer), on its own thread, while the
// main looper parses the following frames and may release the statistics
// module. The fixture: the manager's statistics module where the AF module
// looks it up, two lenses, and frames whose first focus value is 111, 222 and
// 333 (the first parsed).
class AfThreadStatistics : public AfThread {
protected:
    void SetUp() override
    {
        AfThread::SetUp();
        tab.reset(new cfg_tab_t());
        tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_width = 4;
        tab->fe_cfg[PIPE_1].stat3a_cfg.ae.block.block_height = 4;
        inst.env[CAMERA_STATE_PREVIEW].pipe_selection = 1;
        for (uint32_t fv : {111u, 222u, 333u}) {
            frame.emplace_back(29952, 0);
            memcpy(&frame.back()[29580], &fv, 4);
        }
        second = inst;
        ASSERT_TRUE(in_task([&] {
            ASSERT_EQ(0, algo_ops_stat3a.init(&stat_row.handle, 0, &inst));
            ASSERT_EQ(0, af_init(&handle, 0, &inst));
            ASSERT_EQ(0, af_init(&handle, 1, &second));
            ASSERT_EQ(0, stat3a_parse(stat_row.handle, 0, frame[0].data(), tab.get()));
        }));
        mgr->slots[ALGO_ID_STAT3A] = &stat_row;
        handle->mgr_hd = mgr.get();
    }
    // One AF frame after a schedule; `between` runs in a task of the highest
    // priority between the frame's two reads of flow 0's first focus value.
    void frame_with(std::function<void()> between)
    {
        static Preemption *s_preempt;
        Preemption preempt;
        s_preempt = &preempt;
        preempt.arm(std::move(between));
        auto *ctx = static_cast<af_adapter_context_t *>(handle->algo_context[0][0]);
        const uint64_t *area = nullptr;
        g_inside_frame = [&] {
            if (area == nullptr) {
                area = static_cast<const uint64_t *>(ctx->af_stat[0]);
                first_read = area[0];
                s_preempt->at_switch_point();
            } else {
                second_read = area[0];
            }
        };
        ASSERT_TRUE(in_task([this] { schedule(); }));
        run_ms(50);
        g_inside_frame = nullptr;
        EXPECT_EQ(2, g_frames);
        EXPECT_EQ(1, preempt.runs());
    }

    std::unique_ptr<algo_mgr_t> mgr{new algo_mgr_t()};
    algo_module_t stat_row{};
    std::unique_ptr<cfg_tab_t> tab;
    std::vector<std::vector<uint8_t>> frame;
    algo_inst_ctx_t second{};
    uint64_t first_read = 0, second_read = 0;
};

// The next two frames parsed during the AF frame: the first goes to the other
// record, the second would rewrite the one the frame reads and is skipped.
TEST_F(AfThreadStatistics, TheRecordAFrameReadsStaysWhileTheNextFramesAreParsed)
{
    int parsed[2] = {-2, -2};
    frame_with([&] {
        for (int i = 0; i < 2; i++)
            parsed[i] = stat3a_parse(stat_row.handle, 0, frame[i + 1].data(), tab.get());
    });
    EXPECT_EQ(111u, first_read);
    EXPECT_EQ(111u, second_read) << "the statistics under the frame";
    EXPECT_EQ(0, parsed[0]);
    EXPECT_EQ(-1, parsed[1]) << "the parse of the record the frame reads";
    EXPECT_NE(std::string::npos, uart().find("instance 0 record still read, statistics skipped"));

    ASSERT_TRUE(in_task([&] {
        ASSERT_EQ(0, af_deinit(&handle));
        ASSERT_EQ(0, algo_ops_stat3a.deinit(&stat_row.handle));
    }));
}

// The manager releases its modules in id order, the statistics module before
// the AF module: a deinit during the AF frame leaves the records the frame
// reads to the frame, which frees them when it is done. (The memory the
// deinit gives back is taken again at once and written over.)
TEST_F(AfThreadStatistics, AStatisticsDeinitDuringTheFrameLeavesItsRecordsToTheFrame)
{
    const uint32_t records = 4 * sizeof(stat3a_parsed_t);
    void *taken = nullptr;
    uint32_t free_after_deinit = 0;
    frame_with([&] {
        ASSERT_EQ(0, algo_ops_stat3a.deinit(&stat_row.handle));
        free_after_deinit = memory_manager_get()->free_size;
        taken = memory_alloc(records);
        if (taken != nullptr)
            memset(taken, 0xee, records);
    });
    EXPECT_EQ(nullptr, stat_row.handle);
    EXPECT_EQ(111u, first_read);
    EXPECT_EQ(111u, second_read) << "the statistics under the frame";
    uint32_t free_after_frame = 0;
    ASSERT_TRUE(in_task([&] {
        free_after_frame = memory_manager_get()->free_size;
        memory_free(taken);
        ASSERT_EQ(0, af_deinit(&handle));
    }));
    EXPECT_GT(free_after_frame, free_after_deinit) << "the frame's release frees the records";
    uint32_t free_now = 0;
    ASSERT_TRUE(in_task([&] { free_now = memory_manager_get()->free_size; }));
    EXPECT_EQ(free_at_start, free_now);
}

// A frame that runs after the statistics deinit (the AF module is released
// after it) finds no module: it reads no statistics, not the records the
// deinit gave back.
TEST_F(AfThreadStatistics, AFrameAfterTheStatisticsDeinitReadsNoFreedRecord)
{
    auto *ctx = static_cast<af_adapter_context_t *>(handle->algo_context[0][0]);
    frame_with([] {});
    ASSERT_NE(nullptr, ctx->af_stat[0]) << "the first frame takes the published records";
    ASSERT_TRUE(in_task([&] { ASSERT_EQ(0, algo_ops_stat3a.deinit(&stat_row.handle)); }));
    const void *read_from = reinterpret_cast<const void *>(1);
    g_inside_frame = [&] { read_from = ctx->af_stat[0]; };
    ASSERT_TRUE(in_task([this] { schedule(); }));
    run_ms(50);
    g_inside_frame = nullptr;
    EXPECT_EQ(nullptr, read_from) << "the frame's statistics pointer names the freed records";
    ASSERT_TRUE(in_task([&] { ASSERT_EQ(0, af_deinit(&handle)); }));
}

TEST_F(AfThread, NoLensActuatorSkipsTheFrame)
{
    ops.set_vcm_code = nullptr;
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_init(&handle, 0, &inst)); }));
    ASSERT_TRUE(in_task([this] { schedule(); }));
    run_ms(50);
    EXPECT_EQ(0, g_frames);
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_deinit(&handle)); }));
}

TEST_F(AfThread, WaitsTimeOutEveryTenSeconds)
{
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_init(&handle, 0, &inst)); }));
    run_ms(25000);
    EXPECT_EQ(2u, count_of(uart(), "timed out waiting for the sem")) << uart();
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_deinit(&handle)); }));
}

TEST_F(AfThread, ArgumentChecksAndStates)
{
    EXPECT_EQ(0, af_prepare(nullptr, nullptr, 0, CAMERA_STATE_CAPTURE, 0, 0));
    EXPECT_EQ(-1, af_deinit(nullptr));
    EXPECT_EQ(0, af_process_raw(nullptr, nullptr, nullptr, 0, 0, 0, 0));
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_init(&handle, 0, &inst)); }));
    // Without its adapter context the module is not torn down.
    void *context = handle->algo_context[0][0];
    handle->algo_context[0][0] = nullptr;
    EXPECT_EQ(-1, af_deinit(&handle));
    EXPECT_NE(nullptr, handle);
    handle->algo_context[0][0] = context;
    ASSERT_TRUE(in_task([this] { ASSERT_EQ(0, af_deinit(&handle)); }));
}

}  // namespace
