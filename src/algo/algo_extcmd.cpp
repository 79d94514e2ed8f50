// Extended commands from the application processor (and command 23 of the
// crop-region message), routed by a constant table to one module or to
// every module.
#include "algo/algo_log.h"
#include "algo/algo_mgr.h"

// Routes an extended command by using its number as the index into a constant table, which gives a
// target module. algo_route_extcmd then calls the process_cmd operation of that one slot, or of
// each filled slot from 1 up when the target is ALGO_ID_ALL. Slots without the operation are
// passed over, and a module's failure ends the call with -1. algo_extcmd_module answers from the
// same table without calling a module.
#define ALGO_EXTCMD_NUM 134u

struct algo_extcmd_route_t {
    uint32_t cmd;
    uint32_t module;   // ALGO_ID_ALL: every module; 0: none
};

// Rows are found by position, and cmd is not compared at run time, so row n must hold command n:
// algo_extcmd_module(9) reads the tenth row and returns 4. A target other than ALGO_ID_ALL also
// indexes mgr->slots unchecked, so it must stay below ALGO_ID_SLOTS.
static const algo_extcmd_route_t extcmd_table[ALGO_EXTCMD_NUM] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 4},
    {10, 4}, {11, 4}, {12, 27}, {13, 4}, {14, 4}, {15, 7}, {16, 5}, {17, 5}, {18, 5}, {19, 7},
    {20, 6}, {21, 6}, {22, 6}, {23, 27}, {24, 27}, {25, 27}, {26, 0}, {27, 7}, {28, 5}, {29, 5},
    {30, 0}, {31, 27}, {32, 27}, {33, 0}, {34, 27}, {35, 0}, {36, 0}, {37, 10}, {38, 27}, {39, 21},
    {40, 12}, {41, 20}, {42, 14}, {43, 0}, {44, 27}, {45, 27}, {46, 27}, {47, 15}, {48, 17}, {49, 17},
    {50, 0}, {51, 5}, {52, 0}, {53, 0}, {54, 5}, {55, 27}, {56, 0}, {57, 27}, {58, 27}, {59, 4},
    {60, 4}, {61, 27}, {62, 5}, {63, 27}, {64, 5}, {65, 5}, {66, 5}, {67, 27}, {68, 17}, {69, 27},
    {70, 4}, {71, 6}, {72, 27}, {73, 4}, {74, 6}, {75, 6}, {76, 6}, {77, 17}, {78, 27}, {79, 17},
    {80, 17}, {81, 10}, {82, 11}, {83, 20}, {84, 21}, {85, 12}, {86, 16}, {87, 16}, {88, 16}, {89, 15},
    {90, 15}, {91, 15}, {92, 15}, {93, 4}, {94, 27}, {95, 5}, {96, 5}, {97, 5}, {98, 1}, {99, 27},
    {100, 27}, {101, 5}, {102, 5}, {103, 27}, {104, 5}, {105, 5}, {106, 5}, {107, 4}, {108, 0}, {109, 4},
    {110, 4}, {111, 5}, {112, 27}, {113, 17}, {114, 5}, {115, 0}, {116, 7}, {117, 5}, {118, 27}, {119, 15},
    {120, 13}, {121, 27}, {122, 5}, {123, 17}, {124, 27}, {125, 26}, {126, 5}, {127, 15}, {128, 27}, {129, 5},
    {130, 5}, {131, 7}, {132, 5}, {133, 27},
};

uint32_t algo_extcmd_module(uint32_t cmd)
{
    return cmd < ALGO_EXTCMD_NUM ? extcmd_table[cmd].module : ALGO_ID_NONE;
}

int algo_route_extcmd(algo_mgr_t *mgr, uint32_t extend_cmd, const void *params, void *ack_info)
{
    if (extend_cmd >= ALGO_EXTCMD_NUM) {
        ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_process_extcmd", "%s line %d error.\n", "algo_mgr_process_extcmd", __LINE__);
        return -1;
    }
    uint32_t target = extcmd_table[extend_cmd].module;
    if (target == ALGO_ID_ALL) {
        for (uint32_t id = 1; id < ALGO_ID_SLOTS; id++) {
            algo_module_t *m = mgr->slots[id];
            if (m == nullptr || m->ops.process_cmd == nullptr) {
                continue;
            }
            // The modules share one ack_info. A failure stops the broadcast: lower slots have
            // already acted on the command, higher ones do not get it.
            if (m->ops.process_cmd(m->handle, extend_cmd, params, ack_info) != 0) {
                ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_process_extcmd", "%s line %d error.\n", "algo_mgr_process_extcmd", __LINE__);
                return -1;
            }
        }
        return 0;
    }
    algo_module_t *m = mgr->slots[target];
    if (target == ALGO_ID_NONE || m == nullptr || m->ops.process_cmd == nullptr) {
        // A command with no target, an empty slot or no handler counts as success, so 0 does not
        // prove that a module acted.
        return 0;
    }
    if (m->ops.process_cmd(m->handle, extend_cmd, params, ack_info) != 0) {
        ISP_LOGE_AT(ALGO_MGR_TAG, "algo_mgr_process_extcmd", "%s line %d error.\n", "algo_mgr_process_extcmd", __LINE__);
        return -1;
    }
    return 0;
}
