/*
 * Builds the state the block adapter tests start from: a region handed to the firmware's memory
 * manager, one tuning block that the instance records share, and zeroed tables and metadata. SetUp
 * leaves only instance 0 active, with a single stripe in preview and capture. Tests then change a
 * layout with set_env, bring in instance 1 with activate_second, or fill the tuning block with
 * put_drc_calibration.
 */
#include "blocks_a_fixture.h"

#include "algo/core/drc_core.h"
#include "platform/mem_manager.h"
#include "sim/board.h"

namespace {
constexpr uint32_t REGION_BASE = 0x20000000u;
constexpr uint32_t REGION_SIZE = 4u << 20;
}  // namespace

void BlocksA::SetUp()
{
    BootedFirmware::SetUp();
    void *region = sim_mem_add(REGION_BASE, REGION_SIZE, "algo-region");
    ASSERT_NE(region, nullptr);
    int ret = -1;
    ASSERT_TRUE(in_task([&] { ret = memory_manager_init(memory_manager_get(), region, REGION_SIZE); }));
    ASSERT_EQ(ret, 0);
    chromatix.assign(ALGO_TUNING_BYTES, 0);
    memset(inst, 0, sizeof(inst));
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        inst[i].cam_id = i;
        // The records hold a raw pointer, so chromatix must not be reallocated after this; write
        // into it in place.
        inst[i].chromatix = chromatix.data();
    }
    inst[0].sensor = reinterpret_cast<cis_dev_t *>(fake_sensor);
    inst[0].active = 1;
    set_env(0, CAMERA_STATE_PREVIEW, 0x5, 1);
    set_env(0, CAMERA_STATE_CAPTURE, 0x5, 1);
    tabs.reset(new cfg_tab_t[ALGO_INST_NUM][ALGO_STATE_NUM]);
    memset(tabs.get(), 0, sizeof(cfg_tab_t) * ALGO_INST_NUM * ALGO_STATE_NUM);
    pt.reset(new algo_pt_t[ALGO_INST_NUM]);
    memset(pt.get(), 0, ALGO_INST_NUM * sizeof(algo_pt_t));
    md.assign(ALGO_MD_COUNT, 0);
}

void BlocksA::set_env(uint32_t instance, uint32_t state, uint32_t pipe_selection, uint32_t be_stripes,
                      uint32_t fe_stripes)
{
    algo_env_t &e = inst[instance].env[state];
    e.pipe_selection = pipe_selection;
    for (algo_stripe_t *s : {&e.fe_stripe, &e.be_stripe}) {
        s->full_width = 4000;
        s->full_height = 3000;
        // Both stripe records take their geometry from be_stripes; only stripe_num differs. Two
        // stripes overlap by 64 on each side of the seam: 2064 + 2064 - 64 - 64 = 4000.
        s->width[0] = be_stripes > 1 ? 2064 : 4000;
        s->width[1] = be_stripes > 1 ? 2064 : 0;
        s->overlap[1] = be_stripes > 1 ? 64 : 0;
        s->overlap[2] = be_stripes > 1 ? 64 : 0;
    }
    e.be_stripe.stripe_num = be_stripes;
    e.fe_stripe.stripe_num = fe_stripes;
}

void BlocksA::activate_second(uint32_t mono)
{
    inst[1].sensor = reinterpret_cast<cis_dev_t *>(fake_sensor + 32);
    inst[1].active = 1;
    inst[1].mono = mono;
    // Copies the layout as it stands, so a later set_env on instance 0 does not reach instance 1.
    inst[1].env[CAMERA_STATE_PREVIEW] = inst[0].env[CAMERA_STATE_PREVIEW];
    inst[1].env[CAMERA_STATE_CAPTURE] = inst[0].env[CAMERA_STATE_CAPTURE];
}

void put_drc_calibration(std::vector<uint8_t> &chromatix)
{
    drc_calib_data_t c;
    memset(&c, 0, sizeof(c));
    for (uint32_t k = 0; k < DRC_POINTS; k++) {
        // At k = 8 the four curves hold 32, 1008, 24 and 1.
        c.curve_c0[k] = (uint16_t)(4 * k);
        c.curve_c1[k] = (uint16_t)(1024 - 2 * k);
        c.curve_c2[k] = (uint16_t)(3 * k);
        c.curve_c3[k] = (uint16_t)(k * k / 64);
    }
    for (uint32_t k = 0; k < DRC_ALPHA_POINTS; k++) {
        c.alpha_gain[k] = (uint16_t)(100 + k);
        c.alpha_base[k] = (uint16_t)(200 + k);
    }
    for (uint32_t p = 0; p < DRC_CLIP_PROFILES; p++) {
        for (uint32_t k = 0; k < DRC_CLIP_SEGMENTS; k++) {
            c.clip_limits[p][k][0] = 1000000000;
        }
    }
    for (uint32_t f = 0; f < ALGO_TUNING_FLOWS; f++) {
        // Needs chromatix at its full size already, as SetUp leaves it.
        memcpy(&chromatix[ALGO_TUNING_DRC + f * ALGO_TUNING_DRC_FLOW], &c, sizeof(c));
    }
}
