/*
 * Moves device error bits from a polling call to a reporting call. monitor_schedule asks each
 * camera's sensor, and the actuator and OIS devices hanging off it, for new bits and ORs them into
 * per-instance words; monitor_update_md swaps those words for zero and writes them into the
 * metadata block. The words and camera ids are file statics, not handle data, so every handle
 * shares them and they outlive monitor_deinit. monitor_init has to register instance 0 first,
 * because both calls find the instance count through inst_map[0].
 */
#include "algo/monitor/monitor.h"

#include <cstring>

#include "algo/layout/algo_md.h"
#include "devices/ois_dev.h"
#include "devices/vcm_dev.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

#define MONITOR_TAG "algo_monitor"

// The sensor of the instance record given to the last init.
struct monitor_priv_t {
    cis_dev_t *sensor;
};

// Camera id of each instance, copied at init so that update_md can report it without going back to
// the instance record.
static uint32_t s_cam_id[ALGO_INST_NUM];
// Error bits collected by the polls since the last update_md, per instance.
// A poll ORs into them on the worker while update_md takes and clears them on
// the main looper: both sides change a word in one indivisible step, so bits
// gathered between the read and the clear are never lost.
static volatile uint32_t g_sensor_err_code[ALGO_INST_NUM];
static volatile uint32_t g_vcm_err_code[ALGO_INST_NUM];
static volatile uint32_t g_ois_err_code[ALGO_INST_NUM];

// OR keeps bits from several polls together: 0x1 followed by 0x4 leaves 0x5, and a repeated error
// stays one bit. Zero is skipped, so a poll without errors does no atomic write.
static void collect(volatile uint32_t *word, uint32_t bits)
{
    if (bits != 0) {
        __atomic_fetch_or(word, bits, __ATOMIC_SEQ_CST);
    }
}

// Returns the gathered bits and leaves 0 behind. A bit ORed in just after the exchange stays in
// the word for the next update_md.
static uint32_t take(volatile uint32_t *word)
{
    return __atomic_exchange_n(word, 0u, __ATOMIC_SEQ_CST);
}

// One handle serves all instances: the first call allocates it, and a later call with the same
// handle only registers another instance.
int monitor_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past the two would be recorded outside inst_map and the camera ids.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(MONITOR_TAG, "handle is NULL\n");
        return -1;
    }
    if (*handle == nullptr) {
        algo_handle_t *h = (algo_handle_t *)memory_alloc(sizeof(algo_handle_t));
        monitor_priv_t *p = (monitor_priv_t *)memory_alloc(sizeof(monitor_priv_t));
        if (h == nullptr || p == nullptr) {
            // Either allocation can fail alone, so the one that succeeded is released before
            // returning. The caller's handle stays null and init can be tried again.
            if (h != nullptr) {
                memory_free(h);
            }
            if (p != nullptr) {
                memory_free(p);
            }
            *handle = nullptr;
            return -1;
        }
        // Clearing the handle leaves inst_map entries null until their own init call fills them.
        memset(h, 0, sizeof(*h));
        memset(p, 0, sizeof(*p));
        h->private_data = p;
        *handle = h;
    }
    algo_handle_t *h = *handle;
    // The pointer is stored, not a copy, so the instance record must stay alive as long as the
    // handle is used.
    h->inst_map[instance] = inst;
    ((monitor_priv_t *)h->private_data)->sensor = inst->sensor;
    s_cam_id[instance] = inst->cam_id;
    return 0;
}

// The private data goes first because its address is kept inside the handle. Nulling the caller's
// pointer makes a second deinit return -1 and lets a later init allocate afresh.
int monitor_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    if ((*handle)->private_data != nullptr) {
        memory_free((*handle)->private_data);
    }
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

int monitor_prepare(algo_handle_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int monitor_schedule(algo_handle_t *handle, algo_pt_t *, cfg_tab_t (*)[ALGO_STATE_NUM], uint32_t, uint32_t,
                     uint32_t, uint32_t)
{
    if (handle == nullptr || handle->private_data == nullptr) {
        ISP_LOGE(MONITOR_TAG, "invalid parameters ptr =%p @ %s()\n", (void *)handle, __func__);
        return -1;
    }
    // inst_map[0] is used as the base of an array: inst[1] is the record that follows it in
    // memory, not inst_map[1].
    const algo_inst_ctx_t *inst = handle->inst_map[0];
    uint32_t n = GET_INST_COUNT(inst);
    for (uint32_t i = 0; i < n; i++) {
        cis_dev_t *p_cis_dev = inst[i].sensor;
        if (p_cis_dev == nullptr) {
            // The actuator and OIS are reached through the sensor, so an instance without one has
            // nothing to poll.
            continue;
        }
        // Each device ORs its gathered bits into the word it is given and
        // clears them on its side; they reach the collected words in one step.
        uint32_t bits = 0;
        if (p_cis_dev->ops != nullptr && p_cis_dev->ops->get_monitor_result != nullptr) {
            // A failed read is only logged. Bits that the device did deliver are still collected,
            // and polling goes on with the next device.
            if (cis_dev_call(p_cis_dev, get_monitor_result, &bits) != 0) {
                ISP_LOG_FAILED(MONITOR_TAG, "cis_dev_call(p_cis_dev, get_monitor_result, &g_sensor_err_code[i])");
            }
            collect(&g_sensor_err_code[i], bits);
        }
        vcm_dev_t *p_vcm_dev = p_cis_dev->vcm;
        if (p_vcm_dev != nullptr && p_vcm_dev->vcm_ops != nullptr &&
            p_vcm_dev->vcm_ops->get_monitor_result != nullptr) {
            // Cleared again because the devices OR into the word; otherwise sensor bits would also
            // be reported as actuator bits.
            bits = 0;
            if (vcm_dev_call(p_vcm_dev, get_monitor_result, &bits) != 0) {
                ISP_LOG_FAILED(MONITOR_TAG, "vcm_dev_call(p_vcm_dev, get_monitor_result, &g_vcm_err_code[i])");
            }
            collect(&g_vcm_err_code[i], bits);
        }
        ois_dev_t *p_ois_dev = p_cis_dev->ois;
        if (p_ois_dev != nullptr && p_ois_dev->ops != nullptr && p_ois_dev->ops->get_monitor_result != nullptr) {
            bits = 0;
            if (ois_dev_call(p_ois_dev, get_monitor_result, &bits) != 0) {
                ISP_LOG_FAILED(MONITOR_TAG, "ois_dev_call(p_ois_dev, get_monitor_result, &g_ois_err_code[i])");
            }
            collect(&g_ois_err_code[i], bits);
        }
    }
    return 0;
}

int monitor_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int monitor_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int monitor_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}

// The array reference keeps the length in the type, so sizeof(rec) is 5 * 4 = 20 bytes rather than
// the size of a pointer. The offset counts in bytes, hence the cast before adding it.
static void put_record(uint32_t *md_out, uint32_t instance, const uint32_t (&rec)[MONITOR_RESULT_WORDS])
{
    memcpy((uint8_t *)md_out + ALGO_MD_MONITOR + ALGO_MD_MONITOR_BYTES * instance, rec, sizeof(rec));
}

// Fills every instance's record with a placeholder first, then overwrites the active ones. With
// one active camera, record 1 therefore reads no errors, camera id 3 and mark 127, not leftovers
// from an earlier request.
int monitor_update_md(algo_handle_t *handle, isp_metadata_t *, uint32_t *md_out)
{
    // No instance records to count, or no block to write into.
    if (handle == nullptr || md_out == nullptr) {
        ISP_LOGE(MONITOR_TAG, "invalid parameters ptr =%p @ %s()\n", (void *)md_out, __func__);
        return -1;
    }
    uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    const uint32_t none[MONITOR_RESULT_WORDS] = {0, 0, 0, MONITOR_NO_CAM, MONITOR_MARK};
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        put_record(md_out, i, none);
    }
    for (uint32_t i = 0; i < n; i++) {
        // The order of the initialisers is the order of the MONITOR_WORD_ indices. Taking the bits
        // clears them, so this record is the only place they are reported.
        const uint32_t rec[MONITOR_RESULT_WORDS] = {take(&g_sensor_err_code[i]), take(&g_vcm_err_code[i]),
                                                    take(&g_ois_err_code[i]), s_cam_id[i], MONITOR_MARK};
        put_record(md_out, i, rec);
        ISP_LOGD(MONITOR_TAG, "monitor_result[%d].cam_id=%d\n", (int)i, (int)s_cam_id[i]);
    }
    return 0;
}

int monitor_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}

int monitor_process_cmd(algo_handle_t *, uint32_t, const void *, void *)
{
    return 0;
}

// Operations this module has no work for point at functions that return 0, so they can be called
// through the table like the others.
const algo_ops_t algo_ops_monitor = {
    .init = monitor_init,
    .deinit = monitor_deinit,
    .prepare = monitor_prepare,
    .schedule = monitor_schedule,
    .process_raw = monitor_process_raw,
    .process_tag = monitor_process_tag,
    .update_status = monitor_update_status,
    .update_md = monitor_update_md,
    .update_calibration = monitor_update_calibration,
    .process_cmd = monitor_process_cmd,
};
