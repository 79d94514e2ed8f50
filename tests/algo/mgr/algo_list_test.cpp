// The manager's fan-outs over recording modules (order, stop-or-go-on
// rules, texts), the registry, lookups, command routing and the two
// utilities.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/core_fakes.h"
#include "algo/algo_mgr.h"
#include "algo/algo_table.h"
#include "mgr_fakes.h"

namespace {
std::vector<std::string> g_calls;
uint32_t g_fail_id;   // the module whose operations fail (0: none)
// Each recorder that fills this overwrites it, so after a fan-out it holds the words given to the
// last module called.
std::vector<uint32_t> g_args;

// private_data carries the id itself as a pointer-sized number; there is no memory behind it to
// read.
uint32_t id_of(algo_handle_t *h)
{
    return (uint32_t)(uintptr_t)h->private_data;
}

// The entry is written before the failure is decided, so a failing module still appears, as the
// last entry of a walk that stops there.
int result(algo_handle_t *h, const char *op)
{
    g_calls.push_back(std::string(op) + " " + std::to_string(id_of(h)));
    return id_of(h) == g_fail_id ? -1 : 0;
}

int rec_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    (void)inst;
    algo_handle_t *h = *handle;
    // The id comes from algo_context, where Mgr put a second copy, because private_data is what
    // this init fills in.
    uint32_t id = (uint32_t)(uintptr_t)(*handle)->algo_context[0][0];
    g_calls.push_back("init " + std::to_string(id) + "/" + std::to_string(instance));
    h->private_data = (void *)(uintptr_t)id;
    return id == g_fail_id ? -1 : 0;
}
// Leaves *handle as it is, so the null handles that the deinit test expects have to come from the
// manager.
int rec_deinit(algo_handle_t **handle)
{
    return result(*handle, "deinit");
}
int rec_prepare(algo_handle_t *h, cfg_tab_t *, uint32_t instance, uint32_t algo_state, uint32_t core_flow,
                uint32_t first)
{
    g_args = {instance, algo_state, core_flow, first};
    return result(h, "prepare");
}
int rec_schedule(algo_handle_t *h, algo_pt_t *, cfg_tab_t (*)[ALGO_STATE_NUM], uint32_t, uint32_t flow,
                 uint32_t algo_flow, uint32_t flag)
{
    g_args = {flow, algo_flow, flag};
    return result(h, "schedule");
}
int rec_status(algo_handle_t *h, uint32_t flag)
{
    g_args = {flag};
    return result(h, "status");
}
int rec_calib(algo_handle_t *h, uint32_t, const void *)
{
    return result(h, "calib");
}
int rec_cmd(algo_handle_t *h, uint32_t cmd, const void *, void *)
{
    g_args = {cmd};
    return result(h, "cmd");
}

// The initialiser is positional and must follow the member order of algo_ops_t; the operations
// left null are ones these tests do not record.
const algo_ops_t kRecording = {rec_init, rec_deinit, rec_prepare, rec_schedule, nullptr,
                               nullptr,  rec_status, nullptr,     rec_calib,    rec_cmd};

// A manager block whose 25 rows record every call; handles exist from the start.
struct Mgr {
    algo_mgr_t *m;
    // The manager's slots point into rows, and each row's handle into handles, so a Mgr must stay
    // where it was built: a copy would still refer to the arrays of the first object.
    algo_module_t rows[ALGO_MODULE_ROWS];
    algo_handle_t handles[ALGO_ID_SLOTS];
    Mgr()
    {
        m = (algo_mgr_t *)calloc(1, sizeof(algo_mgr_t));
        memset(handles, 0, sizeof(handles));
        for (uint32_t i = 0; i < ALGO_MODULE_ROWS; i++) {
            // The row comes from the real table and then gets the recording operations, so ids,
            // names and groups are the real ones while no real module runs.
            algo_table_row(i, &rows[i]);
            rows[i].ops = kRecording;
            // Handles are indexed by id, not by row number. The two differ: the 25 rows use ids 1
            // to 26 with 22 left out, so id 23 sits in handles[23] although it is not the 23rd
            // row's index.
            algo_handle_t *h = &handles[rows[i].id];
            h->private_data = (void *)(uintptr_t)rows[i].id;
            h->algo_context[0][0] = (void *)(uintptr_t)rows[i].id;
            rows[i].handle = h;
            m->slots[rows[i].id] = &rows[i];
        }
        // calloc left these flags at 0; setting them to 1 gives each instance and group the state
        // before its first prepare.
        for (auto &inst : m->first_prepare)
            for (uint32_t &f : inst)
                f = 1;
    }
    ~Mgr() { free(m); }
};

class AlgoList : public ::testing::Test {
protected:
    // The globals outlive a test, so they are put back here, while GoogleTest builds a new
    // fixture, and with it a new Mgr, for each test. g_args is not cleared: a test must look at it
    // only after a call that fills it.
    void SetUp() override
    {
        core_fakes::reset();
        core_fakes::set_log_mask(0xf);
        g_calls.clear();
        g_fail_id = 0;
        mgr_fakes::perf_power = 0;
    }
    // Looks for the text anywhere in the lines held so far, so a line from an earlier step of the
    // same test also matches. A check that something was not logged must therefore come before the
    // step that logs it.
    bool logged(const std::string &text)
    {
        for (const std::string &l : core_fakes::lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    Mgr mgr;
};

std::vector<std::string> calls(const char *op, std::initializer_list<uint32_t> ids)
{
    std::vector<std::string> out;
    for (uint32_t id : ids)
        out.push_back(std::string(op) + " " + std::to_string(id));
    return out;
}
}  // namespace

TEST_F(AlgoList, GroupsRunInIdOrderAndStopAtTheFirstFailure)
{
    struct Case {
        uint32_t group;
        uint32_t fail;
        int ret;
        std::vector<std::string> want;
    };
    // A fail value of 0 matches no module, since ids start at 1. With 9 failing, the front-end
    // list ends at 9 and modules 10, 11, 12, 23 and 25 are not called.
    const Case cases[] = {
        {ALGO_FE, 0, 0, calls("schedule", {2, 3, 6, 8, 9, 10, 11, 12, 23, 25})},
        {ALGO_BE, 0, 0, calls("schedule", {13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 26})},
        {ALGO_3A, 0, 0, calls("schedule", {4, 5, 7})},
        {ALGO_FD, 0, 0, calls("schedule", {1})},
        {ALGO_FE, 9, -1, calls("schedule", {2, 3, 6, 8, 9})},
        {ALGO_BE, 13, -1, calls("schedule", {13})},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        g_fail_id = c.fail;
        EXPECT_EQ(c.ret, algo_list_schedule(mgr.m, 0, 0, 0, c.group)) << c.group;
        EXPECT_EQ(c.want, g_calls) << c.group;
    }
    EXPECT_TRUE(logged("'dgamma' schedule error."));
    EXPECT_TRUE(logged("'awb_gain' schedule error."));
}

// A prepare walks its group in id order like every fan-out: the white balance
// (6) comes before the black level (8), and a failing black level stops the
// walk after it.
TEST_F(AlgoList, PrepareWalksItsGroupInIdOrder)
{
    EXPECT_EQ(0, algo_list_prepare(mgr.m, &mgr.m->cfg_tab[0][0], 0, CAMERA_STATE_PREVIEW, ALGO_FE));
    EXPECT_EQ(calls("prepare", {2, 3, 6, 8, 9, 10, 11, 12, 23, 25}), g_calls);
    g_calls.clear();
    g_fail_id = 8;
    EXPECT_EQ(-1, algo_list_prepare(mgr.m, &mgr.m->cfg_tab[0][0], 0, CAMERA_STATE_PREVIEW, ALGO_FE));
    EXPECT_EQ(calls("prepare", {2, 3, 6, 8}), g_calls);
    g_calls.clear();
    g_fail_id = 0;
    // The walk that stopped at 8 leaves nothing behind that holds up another group: the back end
    // is prepared in full.
    EXPECT_EQ(0, algo_list_prepare(mgr.m, &mgr.m->cfg_tab[0][0], 0, CAMERA_STATE_PREVIEW, ALGO_BE));
    EXPECT_EQ(calls("prepare", {13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 26}), g_calls);
}

TEST_F(AlgoList, StatusStopsItsGroupAndDeinitGoesOnAfterAFailure)
{
    // Module 4 is the first of the 3A group {4, 5, 7}, so a walk that stops there records a single
    // call.
    g_fail_id = 4;
    EXPECT_EQ(-1, algo_update_status(mgr.m, 1, ALGO_3A));
    EXPECT_EQ(calls("status", {4}), g_calls);
    EXPECT_TRUE(logged("updata_status  error!"));
    EXPECT_EQ(-1, algo_update_status(nullptr, 1, ALGO_3A));
    EXPECT_TRUE(logged("Invalid param: mgr_hd: 0x"));

    g_calls.clear();
    g_fail_id = 6;
    // The result is -1 although the walk went through to the end: a release has to reach the
    // remaining modules, and the failure is still reported.
    EXPECT_EQ(-1, algo_list_deinit(mgr.m));
    EXPECT_EQ(25u, g_calls.size());   // every module, the failing one included
    EXPECT_TRUE(logged("Deinit awb handle error."));
    for (const algo_module_t &r : mgr.rows)
        EXPECT_EQ(nullptr, r.handle) << r.name;
}

TEST_F(AlgoList, InitStopsAtTheFailingModuleAndStoresTheManager)
{
    g_fail_id = 10;
    EXPECT_EQ(-1, algo_list_init(mgr.m, 1, &mgr.m->inst_ctx[1]));
    std::vector<std::string> want;
    for (uint32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        want.push_back("init " + std::to_string(id) + "/1");
    EXPECT_EQ(want, g_calls);
    EXPECT_TRUE(logged("Init lsc handle error."));
    // Module 9 was initialised before the failure at 10 and knows its manager; module 11 was never
    // reached, so its pointer is still the null of the memset.
    EXPECT_EQ(mgr.m, mgr.handles[9].mgr_hd);
    EXPECT_EQ(nullptr, mgr.handles[11].mgr_hd);
    EXPECT_EQ(-1, algo_list_init(nullptr, 0, nullptr));
}

TEST_F(AlgoList, PrepareGivesCoreFlowAndClearsTheFirstFlagOnlyAfterTheWholeGroup)
{
    mgr.m->flow_mode = 1;
    g_fail_id = 5;
    EXPECT_EQ(-1, algo_list_prepare(mgr.m, &mgr.m->cfg_tab[0][0], 0, CAMERA_STATE_PREVIEW, ALGO_3A));
    EXPECT_EQ(calls("prepare", {4, 5}), g_calls);
    // Module 5 failed, so the group does not count as prepared and its flag stays 1, although
    // module 4 had already run and been bound to its instance.
    EXPECT_EQ(1u, mgr.m->first_prepare[0][ALGO_3A]);
    EXPECT_EQ(&mgr.m->inst_ctx[0], mgr.handles[4].inst_map[0]);
    g_fail_id = 0;
    g_calls.clear();
    EXPECT_EQ(0, algo_list_prepare(mgr.m, &mgr.m->cfg_tab[1][1], 1, CAMERA_STATE_CAPTURE, ALGO_3A));
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1}), g_args);   // instance, algo state, core flow {1,1,3}[1], first
    EXPECT_EQ(0u, mgr.m->first_prepare[1][ALGO_3A]);
    // The flags are kept per instance: the complete prepare of instance 1 cleared its own, and
    // instance 0 still waits for one that succeeds.
    EXPECT_EQ(1u, mgr.m->first_prepare[0][ALGO_3A]);
    EXPECT_EQ(-1, algo_list_prepare(nullptr, nullptr, 0, 0, ALGO_FE));
    EXPECT_TRUE(logged("mgr_hd is NULL"));
}

TEST_F(AlgoList, ScheduleAlgorithmFlowAndTimedPath)
{
    mgr.m->dual_state = 1;
    ASSERT_EQ(0, algo_list_schedule(mgr.m, 0, 0, ALGO_USE_DEFAULT, ALGO_FD));
    // The words are flow, algorithm flow and flag. The fourth argument of the schedule call
    // arrives as the flag, which is why ALGO_USE_DEFAULT shows up as 1 in the last place.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1}), g_args);
    g_calls.clear();
    ASSERT_EQ(0, algo_list_schedule(mgr.m, 0, 1, 0, ALGO_FE));
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 0}), g_args);   // laser, the last, keeps flow 0

    // SetUp left perf_power at 0, so the two schedules above ran untimed. The checks for a missing
    // line stand ahead of the run with 1, because logged() would find that run's text afterwards.
    EXPECT_FALSE(logged("cpi ="));
    mgr_fakes::perf_power = 2;   // only exactly 1 times the modules
    ASSERT_EQ(0, algo_list_schedule(mgr.m, 0, 0, 0, ALGO_FD));
    EXPECT_FALSE(logged("cpi ="));
    mgr_fakes::perf_power = 1;
    ASSERT_EQ(0, algo_list_schedule(mgr.m, 0, 0, 0, ALGO_FD));
    EXPECT_TRUE(logged("fd cpi = 3"));
    EXPECT_TRUE(logged("fd running time = 1:2"));
}

TEST_F(AlgoList, TuningUpdateByMaskBitsBeforeTheNextSchedule)
{
    std::vector<uint8_t> rec(sizeof(algo_calib_update_t) + 16);
    algo_calib_update_t *u = (algo_calib_update_t *)rec.data();
    mgr.m->calib_update = u;
    struct Case {
        uint32_t mask;
        std::vector<std::string> want;
    };
    // Bits 6, 10 and 15 belong to no module, so the full mask of 16 bits gives 16 - 3 = 13 calls.
    // These come in id order, not bit order: bit 0 is module 8, yet 4 and 6 are called before it.
    const Case cases[] = {
        {1u << 6 | 1u << 10 | 1u << 15, {}},
        {1u << 2, calls("calib", {10})},
        {0xffffu, calls("calib", {4, 6, 8, 9, 10, 11, 12, 14, 15, 16, 18, 20, 21})},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        u->mask = c.mask;
        mgr.m->calib_pending = 1;
        // With no module in the scheduled group, what is recorded comes from the tuning update
        // alone.
        ASSERT_EQ(0, algo_list_schedule(mgr.m, 0, 0, 0, ALGO_GROUP_NUM - 1));   // a group with no module
        EXPECT_EQ(c.want, g_calls) << c.mask;
        // The mask is cleared even in the first case, where none of its bits reached a module.
        EXPECT_EQ(0u, u->mask);
        EXPECT_EQ(0u, mgr.m->calib_pending);
    }
    // A failure keeps the mask, and the pending flag is dropped all the same.
    g_calls.clear();
    g_fail_id = 8;
    u->mask = 1u << 0;
    mgr.m->calib_pending = 1;
    // The schedule itself still returns 0: a failed tuning update shows in the log and in the kept
    // mask, not in the result.
    ASSERT_EQ(0, algo_list_schedule(mgr.m, 0, 0, 0, ALGO_GROUP_NUM - 1));
    EXPECT_EQ(1u, u->mask);
    EXPECT_EQ(0u, mgr.m->calib_pending);
    EXPECT_TRUE(logged("update_calib_data fail"));
}

TEST_F(AlgoList, RegistryOfThreeAndLookups)
{
    // The registry compares addresses only.
    static uint32_t blocks[4];
    algo_mgr_t *a = (algo_mgr_t *)&blocks[0], *b = (algo_mgr_t *)&blocks[1], *c = (algo_mgr_t *)&blocks[2],
               *d = (algo_mgr_t *)&blocks[3];
    EXPECT_EQ(0, add_legal_mgr_handle(a));
    EXPECT_EQ(0, add_legal_mgr_handle(b));
    EXPECT_EQ(0, add_legal_mgr_handle(c));
    EXPECT_EQ(-1, add_legal_mgr_handle(d));   // a fourth manager is refused
    EXPECT_EQ(0, is_legal_mgr_handle(b));
    EXPECT_EQ(-1, is_legal_mgr_handle(d));
    EXPECT_EQ(-1, is_legal_mgr_handle(nullptr));
    EXPECT_EQ(0, del_legal_mgr_handle(b));
    EXPECT_EQ(-1, is_legal_mgr_handle(b));
    EXPECT_EQ(0, add_legal_mgr_handle(d));    // the freed slot
    // The three managers took slots 0, 1 and 2 in turn; removing b freed slot 1, and d went there.
    EXPECT_EQ(d, algo_legal_mgr(1));
    // The registry lives outside the fixture and holds three entries, so whatever stayed in it
    // would be taken from later tests in the same process.
    for (algo_mgr_t *x : {a, c, d})
        EXPECT_EQ(0, del_legal_mgr_handle(x));

    EXPECT_EQ(&mgr.handles[15], algo_find_by_id(mgr.m, 15));
    // 0 and 22 belong to no row, and the rest lie past 26, the highest id in use.
    for (uint32_t bad : {0u, 22u, 27u, 1000u, 0xffffffffu})
        EXPECT_EQ(nullptr, algo_find_by_id(mgr.m, bad)) << bad;
    EXPECT_TRUE(logged("mgr_hd is NULL or this ALGO is NULL"));
    // The lookup from one module to another goes through the asking handle's mgr_hd, which is null
    // here until set, as no init ran.
    mgr.handles[4].mgr_hd = mgr.m;
    EXPECT_EQ(&mgr.handles[6], algo_get_module_by_id(&mgr.handles[4], 6));
    EXPECT_EQ(nullptr, algo_get_module_by_id(&mgr.handles[4], 22));
    EXPECT_TRUE(logged("failed to find module for target_id '22'"));
    EXPECT_EQ(nullptr, algo_get_module_by_id(nullptr, 6));
    EXPECT_TRUE(logged("invalid parameter p_self="));
}

TEST_F(AlgoList, ExtendedCommandsReachTheModulesOfTheirRoute)
{
    const std::vector<uint32_t> every = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                         14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26};
    // Indexed by target, from 0 for a command that goes nowhere up to 27, so ALGO_ID_ALL has to
    // stay below 28.
    uint32_t counts[28] = {};
    for (uint32_t cmd = 0; cmd < 134; cmd++) {
        g_calls.clear();
        uint32_t params[4] = {};
        uint8_t ack = 0;
        ASSERT_EQ(0, algo_route_extcmd(mgr.m, cmd, params, &ack)) << cmd;
        uint32_t target = algo_extcmd_module(cmd);
        counts[target]++;
        std::vector<std::string> want;
        if (target == ALGO_ID_ALL)
            for (uint32_t id : every)
                want.push_back("cmd " + std::to_string(id));
        else if (target != 0)
            want.push_back("cmd " + std::to_string(target));
        EXPECT_EQ(want, g_calls) << cmd;
    }
    // Commands per target as routed.
    EXPECT_EQ(21u, counts[0]);
    EXPECT_EQ(1u, counts[ALGO_ID_FD]);
    EXPECT_EQ(13u, counts[ALGO_ID_AE]);
    EXPECT_EQ(27u, counts[ALGO_ID_AF]);
    EXPECT_EQ(7u, counts[ALGO_ID_AWB]);
    EXPECT_EQ(8u, counts[ALGO_ID_GAMMA]);
    EXPECT_EQ(30u, counts[ALGO_ID_ALL]);
    EXPECT_EQ(ALGO_ID_FD, algo_extcmd_module(98));
    EXPECT_EQ(ALGO_ID_RGB2YUV, algo_extcmd_module(125));
    EXPECT_EQ(ALGO_ID_ALL, algo_extcmd_module(72));

    // 72 stops at a failing module: those after it never see it.
    g_calls.clear();
    g_fail_id = 6;
    uint32_t params[4] = {};
    EXPECT_EQ(-1, algo_route_extcmd(mgr.m, 72, params, nullptr));
    EXPECT_EQ(calls("cmd", {1, 2, 3, 4, 5, 6}), g_calls);
    // A single-target failure, ids past the table, and a module without the operation.
    g_fail_id = 1;
    EXPECT_EQ(-1, algo_route_extcmd(mgr.m, 98, params, nullptr));
    // The two negative values become huge once unsigned, (uint32_t)-134 being 4294967162, and must
    // be refused like 134, the first number past the table.
    for (uint32_t bad : {134u, 135u, (uint32_t)-1, (uint32_t)-134})
        EXPECT_EQ(-1, algo_route_extcmd(mgr.m, bad, params, nullptr)) << bad;
    EXPECT_TRUE(logged("algo_mgr_process_extcmd line"));
    // The function name inside the text and the one in the head of the line have to agree.
    for (const std::string &l : core_fakes::lines())
        if (l.find("algo_mgr_process_extcmd line") != std::string::npos)
            EXPECT_NE(l.find("<algo_mgr_process_extcmd,"), std::string::npos) << l;
    g_calls.clear();
    // The manager's slot points at this row, so the change takes effect at once. g_fail_id is
    // still 1, the id of fd, so a result of 0 also shows that its recorder was not called.
    mgr.rows[0].ops.process_cmd = nullptr;   // fd
    EXPECT_EQ(0, algo_route_extcmd(mgr.m, 98, params, nullptr));
    mgr.m->slots[ALGO_ID_FD] = nullptr;
    EXPECT_EQ(0, algo_route_extcmd(mgr.m, 98, params, nullptr));
    EXPECT_TRUE(g_calls.empty());
}

namespace {
int g_null_cmds;
int cmd_needs_handle(algo_handle_t *h, uint32_t, const void *, void *)
{
    if (h == nullptr) {
        g_null_cmds++;
        return -1;
    }
    return 0;
}
}  // namespace

// A module whose operation is there is called whether or not its init made a
// handle yet; it answers a missing handle with a failure, which stops the walk.
TEST_F(AlgoList, ExtendedCommandsReachAModuleWithoutItsHandle)
{
    g_null_cmds = 0;
    mgr.rows[0].ops.process_cmd = cmd_needs_handle;   // fd
    mgr.m->slots[ALGO_ID_FD]->handle = nullptr;
    uint32_t params[4] = {};
    g_calls.clear();
    EXPECT_EQ(-1, algo_route_extcmd(mgr.m, 98, params, nullptr));
    EXPECT_EQ(1, g_null_cmds);
    // Command 72 goes to all modules, beginning with fd. Its failure ends the walk before any
    // recorder is reached, hence the empty g_calls.
    EXPECT_EQ(-1, algo_route_extcmd(mgr.m, 72, params, nullptr));
    EXPECT_EQ(2, g_null_cmds);
    EXPECT_TRUE(g_calls.empty());
}

TEST(AlgoUtils, MaxRawPointsIntoTheRawFrame)
{
    struct Case {
        int32_t raw_w, raw_h, max_w, max_h, x, y, want_x, want_y;
    };
    // The scale follows the width and the surplus height is cropped evenly. For 1920x1080 out of
    // 4000x3000 the scale is 0.48, the scaled height 1440 and the crop (1440 - 1080) / 2 = 180
    // lines. So y = 1500 gives 720 - 180 = 540, y = 100 gives 48 - 180 and is held at 0, and y =
    // 3000 gives 1260 and is held at 1079.
    const Case cases[] = {
        {2000, 1500, 4000, 3000, 4000, 3000, 1999, 1499},
        {2000, 1500, 4000, 3000, 0, 0, 0, 0},
        {1920, 1080, 4000, 3000, 2000, 1500, 960, 540},
        {1920, 1080, 4000, 3000, 2000, 100, 960, 0},     // above the crop
        {1920, 1080, 4000, 3000, 4000, 3000, 1919, 1079},
        {0, 1080, 4000, 3000, 7, 9, 7, 9},               // refused: unchanged
        {1920, 1080, -4000, 3000, 7, 9, 7, 9},
        // Points from the application processor far outside: held at the frame's edges
        // (the scaled value past 32 bits, the offset taken from the lowest word).
        {4000, 3000, 2000, 1500, 2000000000, INT32_MAX, 3999, 2999},
        {1920, 1080, 4000, 3000, INT32_MIN, INT32_MIN, 0, 0},
    };
    core_fakes::set_log_mask(0xf);
    for (const Case &c : cases) {
        // The conversion works in place through the pointers, so it gets copies and the case keeps
        // its input for the failure text.
        int32_t x = c.x, y = c.y;
        algo_convert_maxraw_to_raw(&x, &y, c.raw_w, c.raw_h, c.max_w, c.max_h);
        EXPECT_EQ(c.want_x, x) << c.raw_w << "x" << c.raw_h << " (" << c.x << "," << c.y << ")";
        EXPECT_EQ(c.want_y, y) << c.raw_w << "x" << c.raw_h << " (" << c.x << "," << c.y << ")";
    }
}

TEST(AlgoUtils, AeTableOfEachCamera)
{
    // Each word holds 1000 plus its own index, so an output value names the word it was taken
    // from: 1012 is word 12.
    uint32_t in[53];
    for (uint32_t i = 0; i < 53; i++)
        in[i] = 1000 + i;
    const uint32_t want0[19] = {1000, 1002, 1003, 1012, 1014, 1016, 1018, 1020, 1022, 1024,
                                1026, 1032, 1034, 1036, 1037, 1038, 1039, 1040, 1041};
    uint32_t out[19];
    algo_convert_ae_table(out, in, 0);
    EXPECT_EQ(std::vector<uint32_t>(want0, want0 + 19), std::vector<uint32_t>(out, out + 19));
    algo_convert_ae_table(out, in, 1);
    // Entries 3 to 12 have one word per camera side by side, and the camera index is added to the
    // first: entry 3 is word 12 for camera 0 and 13 for camera 1. Entry 13 is shared and stays at
    // word 36.
    for (uint32_t k = 3; k <= 12; k++)
        EXPECT_EQ(want0[k] + 1, out[k]) << k;
    EXPECT_EQ(1036u, out[13]);
    // Any camera index whose words lie inside the record is taken as it is.
    algo_convert_ae_table(out, in, 2);
    EXPECT_EQ(1014u, out[3]);
    EXPECT_EQ(1036u, out[12]);
    uint32_t untouched[19] = {7};
    algo_convert_ae_table(untouched, nullptr, 0);
    EXPECT_EQ(7u, untouched[0]);
    // The last entry that depends on the camera starts at word 34, and 34 + 19 = 53 is the first
    // index outside the 53 words; 18 would still fit. A refused call leaves the output alone.
    algo_convert_ae_table(untouched, in, 19);
    EXPECT_EQ(7u, untouched[0]);
}

TEST(AlgoUtils, InstanceCountsAndPipeStarts)
{
    algo_inst_ctx_t rec[2];
    memset(rec, 0, sizeof(rec));
    cis_dev_t *sensor = (cis_dev_t *)&rec;   // only its presence counts
    rec[1].sensor = sensor;
    rec[1].active = 1;
    rec[1].cam_id = 2;
    // An instance counts when it has a sensor and is active. At this point only rec[1] has both,
    // and its main id is its cam_id, 2.
    EXPECT_EQ(1u, GET_INST_COUNT(rec));
    EXPECT_EQ(-1, GET_MAIN_ID(&rec[0]));
    EXPECT_EQ(2, GET_MAIN_ID(&rec[1]));
    rec[0].sensor = sensor;
    EXPECT_EQ(1u, GET_INST_COUNT(rec));   // not active
    rec[0].active = 1;
    EXPECT_EQ(2u, GET_INST_COUNT(rec));
    const uint32_t fe[16] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (uint32_t s = 0; s < 16; s++) {
        EXPECT_EQ(fe[s], algo_get_fe_pipe_start(s)) << s;
        // The front end starts where the low two bits of s are 2, that is at 2, 6, 10 and 14; the
        // back end starts at 8 to 11. At 10 both do.
        EXPECT_EQ(s >= 8 && (s & 4) == 0 ? 1u : 0u, algo_get_be_pipe_start(s)) << s;
    }
}
