// The face-detection engine against its board model: the register sequence
// of a submission, results delivered through the completion interrupt and
// "fd_service", queued jobs in order, the pool, refused input and release.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/drivers_fixture.h"
#include "drivers/fd.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "platform/os.h"
#include "rtos/krx_sem.h"
#include "sim/isp/fd.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/ispss_ctrl.h"
#include "sim/scene/scene.h"

namespace {

struct Delivery {
    uint32_t cnt;
    uint32_t user;
    std::vector<fd_result_t> faces;
};
std::vector<Delivery> g_deliveries;

void record_result(uint32_t cnt, void *result, uint32_t user)
{
    const fd_result_t *r = static_cast<const fd_result_t *>(result);
    g_deliveries.push_back({cnt, user, std::vector<fd_result_t>(r, r + cnt)});
}

const fd_ops_t *fdops()
{
    return g_fd.ops;
}

void fill(cfg_tab_fd_t *c, uint32_t w, uint32_t h, uint32_t user)
{
    c->img_w = w;
    c->img_h = h;
    c->user = user;
    c->settings = {.ctrl = {{0x81, 2, 3, 4}}, .cond = {{9, 2}}, .area = {{0x3FF, 0x1AB, 0x155, 0x1FF}},
                   .threshold = 0x1F};
}

std::vector<sim_scene_face> faces(uint32_t n)
{
    std::vector<sim_scene_face> f;
    for (uint32_t i = 0; i < n; i++) {
        f.push_back({uint16_t(100 + i), uint16_t(50 + i), uint16_t(30 + i), uint8_t(i & 0xF), uint8_t(i & 7),
                     uint16_t(i * 3)});
    }
    return f;
}

// Accesses to the engine, the router's ports and the subsystem control block.
std::vector<std::string> engine_trace()
{
    std::vector<std::string> out;
    for (const std::string &l : sim_isp_trace_lines()) {
        if (l.find("ISP_FD+") != std::string::npos || l.find("ISP_CVDR_RT+") != std::string::npos ||
            l.find("ISP_ISPSS_CTRL+") != std::string::npos) {
            out.push_back(l);
        }
    }
    return out;
}

class Fd : public DriversBoot {
protected:
    void SetUp() override
    {
        DriversBoot::SetUp();
        g_deliveries.clear();
        ASSERT_TRUE(in_task([] { ASSERT_EQ(0, fdops()->set_callback(&g_fd, record_result)); }));
        clear_trace();
    }
};

}  // namespace

TEST_F(Fd, OpenedByTheHardwareTableWithItsPoolAndThread)
{
    EXPECT_EQ(&g_fd, get_hardware_modules()->fd_dev);
    EXPECT_EQ(1u, g_fd.dev.refcount);
    ASSERT_NE(nullptr, g_fd.priv);
    ASSERT_NE(nullptr, g_fd.priv->fd_thread);
    EXPECT_STREQ("fd_service", g_fd.priv->fd_thread->name);
    std::vector<uint32_t> bufs;
    for (fd_node_t *n = g_fd.priv->free_list.head; n != nullptr; n = n->next) {
        bufs.push_back(n->cfg_tab_fd.work_buf);
    }
    EXPECT_EQ((std::vector<uint32_t>{0xCE400000, 0xCE47F000, 0xCE4FE000, 0xCE57D000}), bufs);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, fd_dev_register(&g_fd));
        EXPECT_EQ(1, fd_dev_get(nullptr));
    }));
    EXPECT_NE(std::string::npos, log_text().find("'NULL != hw_query_by_id(fd->dev.id)' failed"));
}

// Derived by hand: the router's two non-raster ports, then each field by
// read-modify-write: control 1 | 2 << 13 | 3 << 19 | 4 << 26 (0x81 cut to 7
// bits), condition 9 << 2 | 2, the four area fields, threshold 0x1F cut to
// 0xF, the bus address 0xCE400000 + 0x66700000 = 0x34B00000, resolution 1 in
// bits 3:2, start. At the interrupt the finish clear; on the thread the count
// and the two faces' words.
TEST_F(Fd, SubmissionProgramsTheEngineAndDeliversTheFaces)
{
    sim_scene s;
    s.faces = faces(2);
    sim_scene_set(s);
    ASSERT_TRUE(in_task([] {
        cfg_tab_fd_t *c = fdops()->get_cfg_tab(&g_fd);
        ASSERT_NE(nullptr, c);
        fill(c, 640, 480, 0xCAFE);
        EXPECT_EQ(0, fdops()->prepare_config(&g_fd, c));
    }));
    ASSERT_TRUE(run_until([] { return g_deliveries.size() == 1; }, 100));
    const std::vector<std::string> expect = {
        "W ISP_CVDR_RT+0x010 = 0x80000000",     "W ISP_CVDR_RT+0x014 = 0x80000040",
        "R ISP_FD+0x000 -> 0x00000000",         "W ISP_FD+0x000 = 0x10184040",
        "R ISP_FD+0x008 -> 0x00000000",         "W ISP_FD+0x008 = 0x00000026",
        "R ISP_FD+0x00c -> 0x00000000",         "W ISP_FD+0x00c = 0x000003ff",
        "R ISP_FD+0x010 -> 0x00000000",         "W ISP_FD+0x010 = 0x000000ab",
        "R ISP_FD+0x014 -> 0x00000000",         "W ISP_FD+0x014 = 0x00000155",
        "R ISP_FD+0x018 -> 0x00000000",         "W ISP_FD+0x018 = 0x000001ff",
        "R ISP_FD+0x01c -> 0x00000000",         "W ISP_FD+0x01c = 0x0000000f",
        "R ISP_FD+0x020 -> 0x00000000",         "W ISP_FD+0x020 = 0x34b00000",
        "R ISP_ISPSS_CTRL+0x090 -> 0x00000000", "W ISP_ISPSS_CTRL+0x090 = 0x00000004",
        "R ISP_FD+0x000 -> 0x10184040",         "W ISP_FD+0x000 = 0x10184042",
        "R ISP_FD+0x000 -> 0x10184040",         "W ISP_FD+0x000 = 0x10184044",
        "R ISP_FD+0x004 -> 0x00000002",
        "R ISP_FD+0x400 -> 0x00000064",         "R ISP_FD+0x404 -> 0x00000032",
        "R ISP_FD+0x408 -> 0x0000001e",         "R ISP_FD+0x40c -> 0x00000000",
        "R ISP_FD+0x410 -> 0x00000065",         "R ISP_FD+0x414 -> 0x00000033",
        "R ISP_FD+0x418 -> 0x0000021f",         "R ISP_FD+0x41c -> 0x00000203",
    };
    EXPECT_EQ(expect, engine_trace());
    sim_fd_stats st = sim_fd_state();
    EXPECT_EQ(1u, st.starts);
    EXPECT_EQ(1u, st.clears);
    EXPECT_EQ(0x34B00000u, st.last_bus_addr);
    EXPECT_EQ(1u, st.last_res);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(2u, g_deliveries[0].cnt);
    EXPECT_EQ(0xCAFEu, g_deliveries[0].user);
    const fd_result_t f1 = {{101, 51, 31, 1, 1, 3}};
    EXPECT_EQ(0, std::memcmp(&f1, &g_deliveries[0].faces[1], sizeof(f1)));
    EXPECT_EQ(0u, g_fd.priv->busy);
    EXPECT_EQ(nullptr, g_fd.priv->queue.head);
}

// Jobs submitted while the engine runs wait in the queue; each callback gets
// its own job's word, in submission order, and every node comes back.
TEST_F(Fd, QueuedJobsRunInOrderWithTheirOwnUserWords)
{
    sim_scene s;
    s.faces = faces(1);
    sim_scene_set(s);
    ASSERT_TRUE(in_task([] {
        static const uint32_t sizes[3][2] = {{320, 240}, {427, 240}, {854, 480}};
        for (uint32_t i = 0; i < 3; i++) {
            cfg_tab_fd_t *c = fdops()->get_cfg_tab(&g_fd);
            ASSERT_NE(nullptr, c);
            fill(c, sizes[i][0], sizes[i][1], 10 + i);
            EXPECT_EQ(0, fdops()->prepare_config(&g_fd, c));
        }
        EXPECT_EQ(1u, g_fd.priv->busy);
    }));
    EXPECT_EQ(1u, sim_fd_state().starts);
    ASSERT_TRUE(run_until([] { return g_deliveries.size() == 3; }, 100));
    EXPECT_EQ(10u, g_deliveries[0].user);
    EXPECT_EQ(11u, g_deliveries[1].user);
    EXPECT_EQ(12u, g_deliveries[2].user);
    EXPECT_EQ(3u, sim_fd_state().starts);
    // The last run's resolution replaced the earlier ones: 854 x 480 is 3.
    EXPECT_EQ(3u, sim_fd_state().last_res);
    uint32_t free_nodes = 0;
    for (fd_node_t *n = g_fd.priv->free_list.head; n != nullptr; n = n->next) {
        free_nodes++;
    }
    EXPECT_EQ(4u, free_nodes);
    EXPECT_EQ(0u, g_fd.priv->busy);
}

// The resolution field is replaced, not ORed into; the other bits stay.
TEST_F(Fd, ResolutionFieldIsClearedBeforeTheIndexGoesIn)
{
    sim_isp_reg_poke(SIM_ISPSS_CTRL_BASE + 0x90, 0xF00000Fu);
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, fdops()->set_image_size(&g_fd, 427, 240));
    }));
    EXPECT_EQ(0xF00000Bu, sim_isp_reg_peek(SIM_ISPSS_CTRL_BASE + 0x90));
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, fdops()->set_image_size(&g_fd, 320, 240));
        EXPECT_EQ(0, fdops()->set_image_size(&g_fd, 640, 400));    // refused: nothing written
        EXPECT_EQ(0, fdops()->set_image_size(&g_fd, 1280, 720));   // the same, with its one line
    }));
    EXPECT_EQ(0xF000003u, sim_isp_reg_peek(SIM_ISPSS_CTRL_BASE + 0x90));
    EXPECT_EQ(2u, count_of(log_text(), "image size doesn't match the fd hw ip spec"));
    EXPECT_EQ(0u, count_of(log_text(), "unsupported face detect image resolution"));
}

// The count field reaches 63; only the 35 faces the result registers hold
// are read and delivered.
TEST_F(Fd, CountAboveThirtyFiveDeliversThirtyFiveFaces)
{
    sim_scene s;
    s.faces = faces(50);
    sim_scene_set(s);
    ASSERT_TRUE(in_task([] {
        cfg_tab_fd_t *c = fdops()->get_cfg_tab(&g_fd);
        fill(c, 320, 240, 1);
        EXPECT_EQ(0, fdops()->prepare_config(&g_fd, c));
    }));
    ASSERT_TRUE(run_until([] { return g_deliveries.size() == 1; }, 100));
    EXPECT_EQ(50u, sim_isp_reg_peek(SIM_FD_BASE + 0x04));
    EXPECT_EQ(35u, g_deliveries[0].cnt);
    EXPECT_EQ(134u, g_deliveries[0].faces[34].field[0]);
    std::vector<std::string> lines = engine_trace();
    for (const std::string &l : lines) {
        EXPECT_EQ(std::string::npos, l.find("R ISP_FD+0x63")) << l;
    }
}

TEST_F(Fd, RefusedSubmissionsLeaveTheNodeWithTheCaller)
{
    ASSERT_TRUE(in_task([] {
        cfg_tab_fd_t *c = fdops()->get_cfg_tab(&g_fd);
        ASSERT_NE(nullptr, c);
        fill(c, 1280, 720, 5);
        EXPECT_EQ(-1, fdops()->prepare_config(&g_fd, c));
        fill(c, 640, 240, 5);
        EXPECT_EQ(-1, fdops()->prepare_config(&g_fd, c));
        EXPECT_EQ(nullptr, g_fd.priv->queue.head);
        EXPECT_EQ(0u, g_fd.priv->busy);
        EXPECT_EQ(0, fdops()->put_cfg_tab(&g_fd, c));

        EXPECT_EQ(-1, fdops()->set_base_addr(&g_fd, 0x34B00800));
        EXPECT_EQ(1, fdops()->prepare_config(&g_fd, nullptr));
        EXPECT_EQ(1, fdops()->get_detect_result(&g_fd, nullptr, nullptr));
        EXPECT_EQ(nullptr, fdops()->get_cfg_tab(nullptr));
    }));
    EXPECT_EQ(0u, sim_fd_state().starts);
    EXPECT_EQ(0u, sim_isp_reg_peek(SIM_FD_BASE + 0x20));
    std::string log = log_text();
    EXPECT_EQ(1u, count_of(log, "unsupported face detect image resolution"));
    EXPECT_EQ(2u, count_of(log, "__fd_parse_resolution_index fail"));
    EXPECT_EQ(1u, count_of(log, "FD base address not aligned on 4K"));
    EXPECT_EQ(1u, count_of(log, "'NULL == cfg_tab' failed"));
    EXPECT_EQ(1u, count_of(log, "'NULL == cnt' failed"));
    EXPECT_EQ(1u, count_of(log, "input fd_dev is invalid"));
}

TEST_F(Fd, FifthNodeWithoutCompletionIsNull)
{
    ASSERT_TRUE(in_task([] {
        cfg_tab_fd_t *taken[4];
        for (cfg_tab_fd_t *&c : taken) {
            c = fdops()->get_cfg_tab(&g_fd);
            ASSERT_NE(nullptr, c);
        }
        EXPECT_EQ(nullptr, fdops()->get_cfg_tab(&g_fd));
        EXPECT_EQ(0, fdops()->put_cfg_tab(&g_fd, taken[2]));
        EXPECT_EQ(taken[2], fdops()->get_cfg_tab(&g_fd));
    }));
    EXPECT_EQ(1u, count_of(log_text(), "no available cfg tab in pool"));
}

// A queued job whose start fails when the thread reaches it leaves the
// engine idle rather than busy with no completion to come: the next
// submission tries the head job again.
TEST_F(Fd, FailedStartOfTheNextJobLeavesTheEngineIdle)
{
    ASSERT_TRUE(in_task([] {
        cfg_tab_fd_t *a = fdops()->get_cfg_tab(&g_fd);
        cfg_tab_fd_t *b = fdops()->get_cfg_tab(&g_fd);
        fill(a, 640, 480, 1);
        fill(b, 640, 480, 2);
        b->work_buf += 0x800;
        EXPECT_EQ(0, fdops()->prepare_config(&g_fd, a));
        EXPECT_EQ(0, fdops()->prepare_config(&g_fd, b));
    }));
    ASSERT_TRUE(run_until([] { return g_deliveries.size() == 1 && g_fd.priv->busy == 0; }, 100));
    EXPECT_EQ(1u, sim_fd_state().starts);
    ASSERT_NE(nullptr, g_fd.priv->queue.head);
    EXPECT_EQ(2u, g_fd.priv->queue.head->cfg_tab_fd.user);
    ASSERT_TRUE(in_task([] {
        cfg_tab_fd_t *c = fdops()->get_cfg_tab(&g_fd);
        fill(c, 640, 480, 3);
        EXPECT_EQ(-1, fdops()->prepare_config(&g_fd, c));
    }));
    std::string log = log_text();
    EXPECT_EQ(2u, count_of(log, "FD base address not aligned on 4K"));
    EXPECT_EQ(2u, count_of(log, "'dev->ops->set_base_addr(dev, p_addr)' failed"));
    EXPECT_EQ(1u, count_of(log, "'fd->ops->do_config(fd, &pos->cfg_tab_fd)' failed"));
}

// The last put releases: the thread wakes with no completion, ends without a
// callback, and the pool goes; the next get opens it again, and the callback
// registered before the release still receives the results.
TEST_F(Fd, ReleaseEndsTheThreadWithoutACallbackAndReopens)
{
    ASSERT_TRUE(in_task([] {
        fd_dev_put(&g_fd);
        g_hw->fd_dev = nullptr;
    }));
    EXPECT_EQ(0u, g_fd.dev.refcount);
    EXPECT_EQ(nullptr, g_fd.priv);
    EXPECT_TRUE(g_deliveries.empty());
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, fd_dev_get(&g_fd));
        ASSERT_NE(nullptr, g_fd.priv);
        EXPECT_EQ(record_result, g_fd.priv->callback);
        cfg_tab_fd_t *c = fdops()->get_cfg_tab(&g_fd);
        fill(c, 320, 240, 0xBEEF);
        EXPECT_EQ(0, fdops()->prepare_config(&g_fd, c));
    }));
    ASSERT_TRUE(run_until([] { return g_deliveries.size() == 1; }, 100));
    EXPECT_EQ(0xBEEFu, g_deliveries[0].user);
}

// An open that fails for want of kernel semaphores (its mutex, its semaphore,
// its thread's exit semaphore) hands the kernel's code to the caller of get,
// frees what it took, and the device opens once semaphores are free again.
TEST_F(Fd, FailedOpenReturnsTheKernelsCode)
{
    static std::vector<uint32_t> codes;
    codes.clear();
    ASSERT_TRUE(in_task([] {
        fd_dev_put(&g_fd);
        g_hw->fd_dev = nullptr;
        for (uint32_t spare = 0; spare < 3; spare++) {
            std::vector<uint32_t> held;
            uint32_t id = 0;
            while (KRX_SemCreate(0, &id) == 0)
                held.push_back(id);
            for (uint32_t i = 0; i < spare; i++) {   // leave `spare` semaphores for the open
                (void)KRX_SemDelete(held.back());
                held.pop_back();
            }
            codes.push_back((uint32_t)fd_dev_get(&g_fd));
            EXPECT_EQ(0u, g_fd.dev.refcount);
            EXPECT_EQ(nullptr, g_fd.priv);
            for (uint32_t h : held)
                (void)KRX_SemDelete(h);
        }
        EXPECT_EQ(0, fd_dev_get(&g_fd));
        EXPECT_NE(nullptr, g_fd.priv);
    }));
    EXPECT_EQ((std::vector<uint32_t>{OS_ERRNO_SEM_ALL_BUSY, OS_ERRNO_SEM_ALL_BUSY, OS_ERRNO_SEM_ALL_BUSY}), codes);
    EXPECT_EQ(3u, count_of(log_text(), "fd open fail"));
}

// A put from a task above "fd_service" while a result waits for it (the
// engine finished, the thread not yet run): the thread still delivers that
// job's faces before it ends, the release ends, and the device opens again.
TEST_F(Fd, ReleaseWithAResultPendingDeliversItAndEnds)
{
    static bool put_returned;
    static uint32_t done_at_put;
    put_returned = false;
    done_at_put = 0;
    ASSERT_TRUE(in_task(
        [] {
            cfg_tab_fd_t *c = fdops()->get_cfg_tab(&g_fd);
            ASSERT_NE(nullptr, c);
            fill(c, 320, 240, 5);
            ASSERT_EQ(0, fdops()->prepare_config(&g_fd, c));
            os_cpu_udelay(5000);   // the completion comes; the thread waits behind this task
            done_at_put = g_fd.priv->done;
            fd_dev_put(&g_fd);
            g_hw->fd_dev = nullptr;
            put_returned = true;
        },
        2, 500));
    EXPECT_EQ(1u, done_at_put);
    EXPECT_TRUE(put_returned);
    EXPECT_EQ(nullptr, g_fd.priv);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(5u, g_deliveries[0].user);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, fd_dev_get(&g_fd)); }));
    EXPECT_NE(nullptr, g_fd.priv);
}

// The last put holds the device lock while it waits for "fd_service". A put
// that comes while the thread is already past the completion (here: in the
// callback, with a second job queued behind the first) must not leave the
// thread waiting for that lock to start the next job.
TEST_F(Fd, ReleaseWhileTheThreadDeliversEnds)
{
    static volatile bool in_callback;
    static bool put_returned;
    in_callback = false;
    put_returned = false;
    ASSERT_TRUE(in_task([] {
        ASSERT_EQ(0, fdops()->set_callback(&g_fd, [](uint32_t cnt, void *result, uint32_t user) {
            in_callback = true;
            (void)os_mdelay(5);   // the put comes now
            record_result(cnt, result, user);
        }));
    }));
    (void)in_task(
        [] {
            cfg_tab_fd_t *a = fdops()->get_cfg_tab(&g_fd);
            cfg_tab_fd_t *b = fdops()->get_cfg_tab(&g_fd);
            ASSERT_NE(nullptr, b);
            fill(a, 320, 240, 1);
            fill(b, 320, 240, 2);
            ASSERT_EQ(0, fdops()->prepare_config(&g_fd, a));
            ASSERT_EQ(0, fdops()->prepare_config(&g_fd, b));
            while (!in_callback) {
                (void)os_mdelay(1);
            }
            fd_dev_put(&g_fd);
            g_hw->fd_dev = nullptr;
            put_returned = true;
        },
        20, 500);
    ASSERT_TRUE(put_returned);
    EXPECT_EQ(nullptr, g_fd.priv);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_EQ(1u, g_deliveries[0].user);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, fd_dev_get(&g_fd)); }));
    EXPECT_NE(nullptr, g_fd.priv);
}

TEST_F(Fd, DumpListsEveryRegisterAtLevelI)
{
    sim_isp_reg_poke(SIM_FD_BASE + 0x20, 0x34B00000);
    ASSERT_TRUE(in_task([] { g_fd.dev.ops->dump(&g_fd.dev); }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[I/FD_DRV] <fd_dump,"));
    EXPECT_NE(std::string::npos, log.find("START_NUM                          0"));
    EXPECT_NE(std::string::npos, log.find("1    000020    34B00000"));
    EXPECT_NE(std::string::npos, log.find("1    00063C    00000000"));
    EXPECT_NE(std::string::npos, log.find("1    FFFFFE    00000000"));
    EXPECT_EQ(0u, count_of(log, "1    000640"));
}

// The engine's steps log under the operation the engine names them by: a
// setter's failed lock under the setter, the base-address and size checks
// under their setters, a job that cannot start under do_config.
TEST_F(Fd, StepsLogUnderTheOperationTheyBelongTo)
{
    ASSERT_TRUE(in_task([] {
        fd_dev_t stray = g_fd;
        stray.dev.mutex = nullptr;   // never initialised: no lock
        const fd_ctrl_t ctrl = {{1, 2, 3, 4}};
        EXPECT_NE(0, fdops()->set_control(&stray, &ctrl));
        EXPECT_EQ(0, fdops()->set_image_size(&g_fd, 1280, 720));
        cfg_tab_fd_t job = {};
        job.work_buf = 0xCE400800u;   // 0x800 past a 4 KB boundary
        job.img_w = 320;
        job.img_h = 240;
        EXPECT_EQ(-1, fdops()->do_config(&g_fd, &job));
    }));
    const std::string log = log_text();
    for (const char *h : {"[E/FD_DRV] <fd_set_control,", "[E/FD_DRV] <fd_set_image_size,",
                          "[E/FD_DRV] <fd_set_base_addr,", "[E/FD_DRV] <fd_do_config,"})
        EXPECT_NE(std::string::npos, log.find(h)) << h << log;
}

// The setters look at their records under the device lock: without a device
// the lock's refusal ("NULL == dev") is the answer, and a missing record of
// a good device is refused with the lock given back.
TEST_F(Fd, SettersAnswerTheDeviceBeforeTheirRecords)
{
    static int r[4];
    ASSERT_TRUE(in_task([] {
        r[0] = fdops()->set_control(nullptr, nullptr);
        r[1] = fdops()->set_detect_area(nullptr, nullptr);
        r[2] = fdops()->set_detect_cond(&g_fd, nullptr);
        r[3] = fdops()->get_detect_result(&g_fd, nullptr, nullptr);
    }));
    int locked = -9;
    ASSERT_TRUE(in_task([&] { locked = hw_lock(&g_fd.dev) == 0 ? hw_unlock(&g_fd.dev) : -1; }, 21, 100));
    EXPECT_EQ(0, locked);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), std::vector<int>(r, r + 4));
    const std::string log = log_text();
    EXPECT_EQ(2u, count_of(log, "'NULL == dev' failed"));
    EXPECT_EQ(std::string::npos, log.find("'NULL == ctrl' failed"));
    EXPECT_EQ(std::string::npos, log.find("'NULL == area' failed"));
    EXPECT_EQ(1u, count_of(log, "'NULL == cond' failed"));
    EXPECT_EQ(1u, count_of(log, "'NULL == cnt' failed"));
}
