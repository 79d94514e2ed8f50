/*
 * Prepares a booted firmware for dataflow tests: fills empty sensor rows with fake records, lends
 * the memory manager a simulated region and creates the pools in it. The region comes before the
 * pools, and both set-up steps run inside a firmware task through in_task. The fake records share
 * one operations table and one tuning block.
 */
#include "dataflow/df_fixture.h"

#include <cstring>
#include <vector>

#include "dataflow/df_pool.h"
#include "msg/hw_modules.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"
#include "sim/core/memory.h"
#include "ap/algo/tuning_block.h"

void DataflowBoot::SetUp()
{
    BootedMsg::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be checked
    // here before g_df is used.
    if (HasFatalFailure())
        return;
    ASSERT_NE(nullptr, g_df);
    for (uint32_t cam = 0; cam < 3; cam++)
        if (get_hardware_modules()->sensor_dev[cam] == nullptr)
            install_fake_sensor(cam);
}

bool DataflowBoot::map_region(uint32_t size)
{
    // A second call maps nothing: it succeeds only if the size asked for equals the first one.
    if (region != nullptr)   // mapped already (a fixture that made managers maps first)
        return region_size == size;
    region_size = size;
    region = static_cast<uint8_t *>(sim_mem_add(DF_REGION_BASE, size, "ap-region"));
    if (region == nullptr)
        return false;
    int ret = -1;
    if (!in_task([&] { ret = memory_manager_init(memory_manager_get(), region, size); }))
        return false;
    return ret == 0;
}

int DataflowBoot::map_and_create_pools(uint32_t size)
{
    if (!map_region(size))
        return -100;
    // -100 stays the result when the task fails, as it is when mapping fails; otherwise the caller
    // gets what dataflow_mp_create returned.
    int ret = -100;
    if (!in_task([&] { ret = dataflow_mp_create(nullptr); }))
        return -100;
    return ret;
}

uint32_t DataflowBoot::pool_free(mem_pool_t *pool)
{
    if (pool == nullptr)
        return 0;
    uint32_t n = 0;
    // The list is circular, so the walk ends on returning to its head; an empty list counts 0.
    for (const list_node *p = pool->free_list.next; p != &pool->free_list; p = p->next)
        n++;
    return n;
}

isp_msg_t request_msg(uint32_t cam_id, std::initializer_list<uint32_t> usages, uint32_t frame_num)
{
    isp_msg_t m;
    memset(&m, 0, sizeof(m));
    m.size = ISP_MSG_SIZE;
    m.api_name = COMMAND_REQUEST;
    m.u.req_request.cam_id = cam_id;
    m.u.req_request.frame_num = frame_num;
    // The usage picks both slot and address: usage 2 gets 0x30200000, and usage 0 is still
    // non-zero.
    for (uint32_t u : usages)
        m.u.req_request.buffers[u] = 0x30000000u + u * 0x100000u;
    return m;
}

namespace {
// A whole tuning block as the application processor lays it out: the
// algorithm modules read their sections from it.
std::vector<uint8_t> &fake_chromatix()
{
    // Built on the first call and never resized, so the pointers handed out stay valid.
    static std::vector<uint8_t> block = ap_tuning::make_block();
    return block;
}

}  // namespace

// White-balance R, G, B (big-endian) at bytes 7 to 12 of the driver's record.
int DataflowBoot::fake_otp(cis_dev_t *, void *otp)
{
    // Each gain is 0x0200, that is 512; otp needs room for all 16 bytes.
    static const uint8_t record[16] = {0, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00};
    std::memcpy(otp, record, sizeof(record));
    return 0;
}

int DataflowBoot::fake_calibration_data(cis_dev_t *, void **chromatix)
{
    *chromatix = fake_chromatix().data();
    return 0;
}

namespace {
cis_ops_t fake_sensor_ops()
{
    // Operations not assigned below stay zeroed.
    cis_ops_t ops{};
    ops.get_calibration_data = DataflowBoot::fake_calibration_data;
    ops.get_otp = DataflowBoot::fake_otp;
    return ops;
}

const cis_ops_t g_fake_sensor_ops = fake_sensor_ops();
cis_dev_t g_fake_sensor[3];   // one per row of the hardware table
}  // namespace

cis_dev_t *DataflowBoot::fake_sensor(uint32_t cam_id)
{
    cis_dev_t *s = &g_fake_sensor[cam_id];
    s->name = "fake";
    s->ops = &g_fake_sensor_ops;
    return s;
}

void DataflowBoot::install_fake_sensor(uint32_t cam_id)
{
    get_hardware_modules()->sensor_dev[cam_id] = fake_sensor(cam_id);
}
