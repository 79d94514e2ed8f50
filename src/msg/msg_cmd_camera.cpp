// The camera commands: identify a sensor or describe its capabilities,
// acquire a camera with its calibration and OTP data, choose and set up the
// dataflow of a use case, read the OTP, hand over calibration data, release.
#include <cstring>

#include "devices/vcm_dev.h"
#include "devices/depthisp_dev.h"
#include "msg/hw_modules.h"
#include "msg/metadata.h"
#include "msg/msg_cmd_common.h"
#include "msg/msg_manager.h"
#include "platform/isp_log.h"
#include "sensor/cis_dev.h"

#define MSG_TAG "msg_mgr"
// The commands whose steps the helpers below log.
#define ACQUIRE_OP "msg_mgr_do_acquire_camera"
#define USECASE_OP "msg_mgr_do_usecase_config"

#define CAPABILITY_BUFFER_SIZE 614400u
#define CAM_NONE 3u
#define BIG_WIDTH_LIMIT 4224u
#define TUNING_MIN_WIDTH 256u
#define TAG_SENSOR_POSITION 0x80000001u

// ---- capability list ------------------------------------------------------------------------------

static int query_set(isp_metadata_t *md, uint32_t tag, const void *values, uint32_t type_size, uint32_t count)
{
    return isp_metadata_set(md, tag, values, type_size, count);
}

#define QUERY_FN(fn, tag, type, ...)                                              \
    static int fn(const isp_msg_t *msg, isp_metadata_t *md)                       \
    {                                                                             \
        (void)msg;                                                                \
        static const type values[] = {__VA_ARGS__};                               \
        return query_set(md, (tag), values, (uint32_t)sizeof(type),               \
                         (uint32_t)(sizeof(values) / sizeof(values[0])));         \
    }

QUERY_FN(query_max_digital_zoom, 0xd0004u, float, 4.0f)
QUERY_FN(query_face_detect_modes, 0x120000u, uint8_t, 0, 1, 2)
QUERY_FN(query_max_regions, 0x1001cu, int32_t, 1, 1, 1)
QUERY_FN(query_ae_avaliable_modes, 0x10013u, uint8_t, 0, 1, 2, 3)
QUERY_FN(query_max_face_count, 0x120002u, int32_t, 10)
QUERY_FN(query_compensation_range, 0x10015u, int32_t, -2, 2)
QUERY_FN(query_awb_avaliable_modes, 0x1001bu, uint8_t, 1, 2, 3, 5, 6)
QUERY_FN(query_manual_vcm_start, 0x80000016u, int32_t, 0)
QUERY_FN(query_manual_vcm_end, 0x80000017u, int32_t, 1023)
QUERY_FN(query_supported_metering, 0x80000009u, uint8_t, 1, 2, 3, 0)
QUERY_FN(query_supported_sharpness, 0x80000008u, uint8_t, 0, 1, 2, 3, 4, 5)
QUERY_FN(query_supported_brightness, 0x80000007u, uint8_t, 0, 1, 2, 3, 4)
QUERY_FN(query_supported_saturation, 0x80000006u, uint8_t, 0, 1, 2, 3, 4)
QUERY_FN(query_supported_contrast, 0x80000005u, uint8_t, 0, 1, 2, 3, 4)
QUERY_FN(query_expowure_comp_supported, 0x80000042u, uint8_t, 1)
QUERY_FN(query_expowure_comp_step, 0x80000043u, float, 0.1f)
QUERY_FN(query_video_stabilization_modes, 0x80000044u, uint8_t, 1)

// Of the same kind but not in the capability list: reached by name (the
// debug shell calls it through the symbol table).
int query_supported_hdr_movie(const isp_msg_t *msg, isp_metadata_t *md)
{
    (void)msg;
    static const uint8_t supported = 0;
    return query_set(md, 0x80000012u, &supported, (uint32_t)sizeof(supported), 1);
}

// A rational is a numerator and a denominator of 32 bits each.
static int query_ae_compensation_step(const isp_msg_t *msg, isp_metadata_t *md)
{
    (void)msg;
    static const int32_t step[2] = {1, 1};
    return query_set(md, 0x10016u, step, (uint32_t)sizeof(step), 1);
}

struct query_cap_t {
    uint32_t tag;
    int (*fn)(const isp_msg_t *msg, isp_metadata_t *md);
};

static const query_cap_t querey_cap_list[] = {
    {0xd0004u, query_max_digital_zoom},
    {0x120000u, query_face_detect_modes},
    {0x1001cu, query_max_regions},
    {0x10013u, query_ae_avaliable_modes},
    {0x10016u, query_ae_compensation_step},
    {0x1001bu, query_awb_avaliable_modes},
    {0x120002u, query_max_face_count},
    {0x10015u, query_compensation_range},
    {0x80000016u, query_manual_vcm_start},
    {0x80000017u, query_manual_vcm_end},
    {0x80000009u, query_supported_metering},
    {0x80000008u, query_supported_sharpness},
    {0x80000007u, query_supported_brightness},
    {0x80000006u, query_supported_saturation},
    {0x80000005u, query_supported_contrast},
    {0x80000042u, query_expowure_comp_supported},
    {0x80000043u, query_expowure_comp_step},
    {0x80000044u, query_video_stabilization_modes},
};
static_assert(sizeof(querey_cap_list) / sizeof(querey_cap_list[0]) == 18, "18 capability tags");

static cis_dev_t *sensor_of(uint32_t cam_id)
{
    hw_modules_t *hw = get_hardware_modules();
    return hw != nullptr && cam_id < MSG_MGR_CAM_MAX ? hw->sensor_dev[cam_id] : nullptr;
}

static int msg_query_info(const isp_msg_t *msg, isp_msg_t *ack)
{
    (void)ack;
    const msg_req_query_capability_t *req = &msg->u.req_query_capability;
    // The container clears and fills the whole buffer: one that is not wholly
    // lent memory would be written over the firmware's own.
    void *buffer = msg_ap_buffer(req->capability_buffer, CAPABILITY_BUFFER_SIZE);
    if (buffer == nullptr) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid capability buffer 0x%x\n", req->capability_buffer);
        return -1;
    }
    isp_metadata_t *md = isp_metadata_create(buffer, CAPABILITY_BUFFER_SIZE);
    if (md == nullptr) {
        ISP_LOGE(MSG_TAG, "isp metadata create failed!\n");
        return -1;
    }
    int ret = 0;
    for (uint32_t i = 0; i < sizeof(querey_cap_list) / sizeof(querey_cap_list[0]) && ret == 0; i++) {
        ISP_LOGD(MSG_TAG, "test query_cap_list %d .\n", (int)i);
        ret = querey_cap_list[i].fn(msg, md);
    }
    if (ret == 0) {
        cis_dev_t *sensor = sensor_of(req->cam_id);
        if (sensor == nullptr) {
            ISP_LOGE(MSG_TAG, "sensor dev is invalid!!\n");
            ret = -1;
        } else if (cis_dev_call(sensor, query_capability, md) != 0) {
            ISP_LOGE(MSG_TAG, "query_capability fail\n");
            ret = -1;
        }
    }
    if (ret == 0) {
        uint32_t flushed = os_cache_flush(buffer, CAPABILITY_BUFFER_SIZE, 1);
        if (flushed != 0) {
            ISP_LOGE(MSG_TAG, "os_cache_flush failed!!!\n");
            ret = (int)flushed;
        }
    }
    if (ret == 0) {
        int32_t position = 0;
        int ret_p = isp_metadata_get(md, TAG_SENSOR_POSITION, &position, (uint32_t)sizeof(position), 1);
        if (ret_p != 0) {
            ISP_LOGE(MSG_TAG, "can't get sensor position, ret_p=%d\n", ret_p);
        } else {
            ISP_LOGI(MSG_TAG, "sensor position = 0x%x\n", (uint32_t)position);
        }
    }
    (void)isp_metadata_destroy(&md);
    if (ret == 0) {
        os_invalid_tlb();
    }
    return ret;
}

// Finds the sensor a command names on its bus, or probes the bus for one
// (for the identification or the acquisition, which log it).
static cis_dev_t *find_sensor(const char *field, uint32_t i2c_index, bool identify)
{
    const char *op = identify ? "msg_mgr_match_id" : "msg_mgr_do_acquire_camera";
    char name[ISP_NAME_LEN + 1];
    msg_name_from_field(name, field);
    if (name[0] == '\0') {
        ISP_LOGD_AT(MSG_TAG, op, "no sensor name given, begin to try which sensor is active\n");
        return cis_dev_try(i2c_index & 0xffu);
    }
    if (identify) {
        ISP_LOGD_AT(MSG_TAG, op, "already have sensor name %s\n", name);
    } else {
        ISP_LOGD_AT(MSG_TAG, op, "search by sensor name %s\n", name);
    }
    return cis_dev_query(name, i2c_index & 0xffu);
}

static void camera_acquired(uint32_t cam_id, cis_dev_t *sensor)
{
    get_hardware_modules()->sensor_dev[cam_id] = sensor;
    atomic_inc(&g_msg_mgr.acq_cnt);
    g_msg_mgr.cam_state[cam_id] = 1;
}

static int msg_mgr_match_id(const isp_msg_t *msg, isp_msg_t *ack)
{
    const msg_req_query_capability_t *req = &msg->u.req_query_capability;
    msg_ack_query_capability_t *a = &ack->u.ack_query_capability;
    cis_dev_t *sensor = find_sensor(req->sensor_name, req->i2c_index, true);
    if (sensor == nullptr) {
        ISP_LOGE(MSG_TAG, "fail to match sensor id=[%u]\n", req->cam_id);
        return -1;
    }
    // A camera identified before is counted once: the same sensor keeps the
    // reference it has; another one is taken and, once it answers, replaces
    // the earlier one, which is given back. Taking and counting it again
    // would leave acq_cnt above the cameras there are and a sensor reference
    // that no release gives back.
    cis_dev_t *held = sensor_of(req->cam_id);
    bool take = held != sensor;
    if (take) {
        int ret = cis_dev_get(sensor);
        if (ret != 0) {
            ISP_LOGE(MSG_TAG, "fail to get sensor dev error=[%d]\n", ret);
            return ret;
        }
    }
    uint32_t chip_id = 0;
    int ret = -1;
    if (sensor->ops == nullptr || sensor->ops->get_chip_id == nullptr) {
        ISP_LOGE(MSG_TAG, "ptr is null\n");
    } else if ((ret = sensor->ops->get_chip_id(sensor, &chip_id)) != 0) {
        ISP_LOGE(MSG_TAG, "get %s fail %d\n", sensor->name != nullptr ? sensor->name : "", ret);
    }
    if (ret != 0) {
        if (take) {
            cis_dev_put(sensor);
        }
        return ret;
    }
    uint32_t version = 0;
    if (sensor->ops->get_version != nullptr) {
        (void)sensor->ops->get_version(sensor, &version);
    }
    a->version = version;
    msg_name_to_field(a->sensor_name, sensor->name);
    ISP_LOGI(MSG_TAG, "success get %s\n", a->sensor_name);
    if (held == nullptr) {
        camera_acquired(req->cam_id, sensor);
    } else if (take) {
        cis_dev_put(held);
        get_hardware_modules()->sensor_dev[req->cam_id] = sensor;
    }
    ISP_LOGD(MSG_TAG, "last sensor name %s\n", a->sensor_name);
    return 0;
}

void msg_mgr_query_capability(isp_msg_t *msg)
{
    const msg_req_query_capability_t *req = &msg->u.req_query_capability;
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = QUERY_CAPABILITY_RESPONSE;
    int32_t status;
    if (req->cam_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid camera id [%u]\n", req->cam_id);
        status = -1;
    } else if (req->i2c_index >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid i2c_index[%u]\n", req->i2c_index);
        status = -1;
    } else if (req->capability_buffer != 0) {
        status = msg_query_info(msg, &ack);
    } else {
        ISP_LOGD(MSG_TAG, "query sensor\n");
        status = msg_mgr_match_id(msg, &ack);
    }
    ack.u.ack_query_capability.cam_id = req->cam_id;
    ack.u.ack_query_capability.capability_buffer = req->capability_buffer;
    ack.u.ack_query_capability.status = status;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response QUERY_CAPABILITY_RESPONSE. ack cam_id = %d\n",
                 (int)ack.u.ack_query_capability.cam_id);
    }
}

// ---- acquisition ------------------------------------------------------------------------------------

// The rest of an acquisition once the camera holds its sensor: mode table,
// PDAF flag, OTP data, the dataflow's side. Stops at the first failure.
static void acquire_configure(const msg_req_acquire_camera_t *req, cis_dev_t *sensor)
{
    if (sensor->ops != nullptr && sensor->ops->set_sensor_info != nullptr) {
        uint32_t count = req->sensor_info[1];
        // The first word is the address of the sensor's mode table: a table
        // of that many rows that is not wholly lent memory is handed over as
        // none, or the sensor would read it from outside that memory.
        cis_info_t *table = nullptr;
        if (count != 0 && count <= 0xffffffffu / (uint32_t)sizeof(cis_info_t)) {
            table = (cis_info_t *)msg_ap_buffer(req->sensor_info[0], count * (uint32_t)sizeof(cis_info_t));
        }
        int ret = sensor->ops->set_sensor_info(sensor, table, count);
        if (ret != 0) {
            ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "set_sensor_info failed ret = %d\n", ret);
            return;
        }
    }
    dataflow_set_pdaf_flag(req->cam_id,
                           sensor->ops != nullptr && sensor->ops->set_pdaf_area_para != nullptr ? 1u : 0u);

    // The sensor reads the whole OTP record from the buffer, so a buffer
    // declared shorter than the record, or whose record is not wholly lent
    // memory, counts as none rather than being read past.
    const void *otp = nullptr;
    if (req->otp_buffer != 0 && req->otp_size >= CIS_OTP_SIZE) {
        otp = msg_ap_buffer(req->otp_buffer, CIS_OTP_SIZE);
    }
    if (otp != nullptr) {
        if (sensor->ops != nullptr && sensor->ops->set_otp != nullptr && sensor->ops->set_otp(sensor, otp) != 0) {
            ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "fail to set sensor otp data\n");
            return;
        }
        if (sensor->ops != nullptr && sensor->ops->set_spc != nullptr && sensor->ops->set_spc(sensor) != 0) {
            ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "fail to set sensor spc data\n");
            return;
        }
    } else {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "no valid sensor otp buffer, please check if the sensor has valid otp data\n");
    }
    if (dataflow_acquire_camera(req) != 0) {
        ISP_LOG_FAILED_AT(MSG_TAG, ACQUIRE_OP, "0 != dataflow_acquire_camera(req)");
    }
}

// Binds a sensor to the camera; false when the camera did not get it.
static bool acquire_sensor(const msg_req_acquire_camera_t *req, msg_ack_acquire_camera_t *a, cis_dev_t **out)
{
    hw_modules_t *hw = get_hardware_modules();
    if (req->cam_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "upper layer check error: invalid camera id %u\n", req->cam_id);
        return false;
    }
    if (req->i2c_index >= MSG_MGR_CAM_MAX) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "upper layer check error: invalid i2c_idx %u\n", req->i2c_index);
        return false;
    }
    if (g_msg_mgr.cam_state[req->cam_id] == 1) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "upper layer check error: acquire same camera id %u twice\n", req->cam_id);
        return false;
    }
    if (g_msg_mgr.df_type != DF_MAX) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "should acquire all camera before usecase config!\n");
        return false;
    }
    // No table before the manager's start-up: nothing to bind a sensor into.
    if (hw == nullptr) {
        return false;
    }
    if (hw->sensor_dev[req->cam_id] != nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "camera %u already opened\n", req->cam_id);
        msg_name_to_field(a->sensor_name, hw->sensor_dev[req->cam_id]->name);
        return false;
    }
    cis_dev_t *sensor = find_sensor(req->sensor_name, req->i2c_index, false);
    if (sensor == nullptr) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "upper layer check error: fail to match sensor id=[%u]\n", req->cam_id);
        return false;
    }
    msg_name_to_field(a->sensor_name, sensor->name);
    int ret = cis_dev_get(sensor);
    if (ret != 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "fail to get sensor dev error=[%d]\n", ret);
        return false;
    }
    char product[ISP_NAME_LEN + 1];
    msg_name_from_field(product, req->product_name);
    if (product[0] == '\0') {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "no product_name given, begin to try which sensor is active\n");
    } else {
        ISP_LOGD_AT(MSG_TAG, ACQUIRE_OP, "search by sensor name %s\n", product);
        sensor->product_id = cis_get_product_id(product);
        memset(sensor->product_name, 0, sizeof(sensor->product_name));
        memcpy(sensor->product_name, product, sizeof(sensor->product_name) - 1);
    }
    if (req->input_calib_buffer == 0) {
        ISP_LOGE_AT(MSG_TAG, ACQUIRE_OP, "no valid sensor calib buffer!\n");
        cis_dev_put(sensor);
        return false;
    }
    ISP_LOGI_AT(MSG_TAG, ACQUIRE_OP, "get calib buffer addr 0x%x.\n", req->input_calib_buffer);
    // The sensor's calibration operations copy or hand out the whole block:
    // a block that is not wholly lent memory is kept as none, which they
    // refuse, rather than pointing them at the firmware's own memory.
    sensor->chromatix = msg_ap_buffer(req->input_calib_buffer, CIS_CHROMATIX_SIZE);
    sensor->cam_id = req->cam_id;
    if (sensor->vcm != nullptr) {
        sensor->vcm->cam_id = req->cam_id;
    }
    camera_acquired(req->cam_id, sensor);
    *out = sensor;
    return true;
}

void msg_mgr_do_acquire_camera(isp_msg_t *msg)
{
    const msg_req_acquire_camera_t *req = &msg->u.req_acquire_camera;
    char sensor_name[ISP_NAME_LEN + 1];
    char product_name[ISP_NAME_LEN + 1];
    msg_name_from_field(sensor_name, req->sensor_name);
    msg_name_from_field(product_name, req->product_name);
    ISP_LOGI(MSG_TAG,
             "try to acquire cam_id %u, csi_index %u, i2c_index %u, sensor_name '%s', product_name '%s', "
             "input_calib_buffer %u\n",
             req->cam_id, req->csi_index, req->i2c_index, sensor_name, product_name, req->input_calib_buffer);
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = ACQUIRE_CAMERA_RESPONSE;
    cis_dev_t *sensor = nullptr;
    if (acquire_sensor(req, &ack.u.ack_acquire_camera, &sensor)) {
        acquire_configure(req, sensor);
    }
    ack.u.ack_acquire_camera.cam_id = req->cam_id;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response ACQUIRE_CAMERA_RESPONSE. ack cam_id = %d\n", (int)req->cam_id);
    }
}

// ---- release ---------------------------------------------------------------------------------------------

// A count already at 0 stays there: the use-case flag cam_cnt may have
// overwritten acq_cnt, and uc_cnt is counted only in dual-stream mode, so a
// release would otherwise wrap it to 0xffffffff and the next dual-stream
// configuration would skip the main instance's set-up.
static void atomic_dec_to_zero(volatile uint32_t *v)
{
    if (*v != 0) {
        atomic_dec(v);
    }
}

// What a completed release gives up: the counts, the dataflow type, the
// camera's state and PDAF flag.
static void release_counted(uint32_t cam_id)
{
    atomic_dec_to_zero(&g_msg_mgr.acq_cnt);
    atomic_dec_to_zero(&g_msg_mgr.uc_cnt);
    g_msg_mgr.df_type = DF_MAX;
    g_msg_mgr.cam_state[cam_id] = 0;
    dataflow_set_pdaf_flag(cam_id, 0);
}

void msg_mgr_do_release_camera(isp_msg_t *msg)
{
    uint32_t cam_id = msg->u.req_release_camera.cam_id;
    hw_modules_t *hw = get_hardware_modules();
    if (cam_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid camera_id %u\n", cam_id);
    } else if (g_msg_mgr.cam_state[cam_id] != 1) {
        ISP_LOGE(MSG_TAG, "upper layer check error: release non-exist camera id %u\n", cam_id);
    } else if (hw == nullptr || hw->sensor_dev[cam_id] == nullptr) {
        ISP_LOGE(MSG_TAG, "no camera open\n");
    } else {
        cis_dev_put(hw->sensor_dev[cam_id]);
        hw->sensor_dev[cam_id] = nullptr;
        if (dataflow_release_camera(cam_id) != 0) {
            ISP_LOGE(MSG_TAG, "failed to dataflow release resource.\n");
        } else {
            release_counted(cam_id);
        }
    }
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = RELEASE_CAMERA_RESPONSE;
    ack.u.ack_release_camera.cam_id = cam_id;
    if (os_cache_flush_all() != 0) {
        ISP_LOG_FAILED(MSG_TAG, "os_cache_flush_all()");
    }
    (void)msg_mgr_publish_blackbox(__func__);
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response RELEASE_CAMERA_RESPONSE. ack cam_id = %d\n", (int)cam_id);
    }
}

// ---- use case ------------------------------------------------------------------------------------------

static const char *df_type_name(uint32_t type)
{
    return type <= DF_MAX ? dataflow_name[type] : "?";
}

static void stop_streaming_sensors(void)
{
    hw_modules_t *hw = get_hardware_modules();
    if (hw == nullptr) {
        return;
    }
    if (g_sensor_status[0] == 1 || g_sensor_status[2] == 1) {
        depthisp_dev_t *depth = hw->depthisp_dev[1];
        if (depth != nullptr) {
            (void)depthisp_dev_call(depth, stream_onoff, 0, 0, 0);
        }
    }
    for (int i = (int)MSG_MGR_CAM_MAX - 1; i >= 0; i--) {
        if (g_sensor_status[i] != 1) {
            continue;
        }
        cis_dev_t *sensor = hw->sensor_dev[i];
        if (sensor == nullptr || cis_dev_call(sensor, stream_on_off, 0u) != 0) {
            ISP_LOG_FAILED_AT(MSG_TAG, USECASE_OP, "cis_dev_call(g_hw->sensor_dev[i], stream_on_off, OFF)");
        }
        if (sensor != nullptr && sensor->ops != nullptr && sensor->ops->reset != nullptr) {
            (void)sensor->ops->reset(sensor);
        }
        g_sensor_status[i] = 0;
    }
}

// Frees the pipelines and picks the algorithm instances by the number of
// cameras acquired and the stream mode.
static void usecase_resources(uint32_t cam_id, uint32_t mode)
{
    uint32_t acq = g_msg_mgr.acq_cnt;
    bool init = false;
    if (acq == 1) {
        ISP_LOGD_AT(MSG_TAG, USECASE_OP, "only one sensor, just set free all pipeline\n");
        init = true;
    } else if (acq == 2 && mode == 0) {
        ISP_LOGD_AT(MSG_TAG, USECASE_OP, "two sensor aquired, but usecase config = 1, just set free all pipeline\n");
        init = true;
    } else if (acq == 2 && g_msg_mgr.uc_cnt <= 1) {
        ISP_LOGD_AT(MSG_TAG, USECASE_OP, "two sensor aquired, usecase config < 2\n");
        atomic_inc(&g_msg_mgr.uc_cnt);
        if (g_msg_mgr.uc_cnt == 1) {
            init = true;
        } else if (g_msg_mgr.uc_cnt == 2) {
            stream_mode = 0;
            g_msg_mgr.uc_cnt = 0;
            g_cam_inst[CAM_INST_AUX] = cam_id;
        }
    } else if (acq == 2) {
        ISP_LOGD_AT(MSG_TAG, USECASE_OP, "new dual dataflow, set free all pipeline\n");
        if (dataflow_init_resource() != 0) {
            ISP_LOG_FAILED_AT(MSG_TAG, USECASE_OP, "dataflow_init_resource()");
        }
        g_msg_mgr.uc_cnt = 1;
        return;
    }
    if (init) {
        if (dataflow_init_resource() != 0) {
            ISP_LOG_FAILED_AT(MSG_TAG, USECASE_OP, "dataflow_init_resource()");
        }
        g_cam_inst[CAM_INST_MAIN] = cam_id;
        g_cam_inst[CAM_INST_AUX] = CAM_NONE;
    }
}

// The tuning and two-stripe dataflows cannot cut a stream this narrow.
static bool too_narrow(uint32_t width)
{
    return width >= 1 && width < TUNING_MIN_WIDTH;
}

// The configuration names a camera that is there (acquired).
static bool usecase_camera_ok(uint32_t cam_id)
{
    if (cam_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE_AT(MSG_TAG, USECASE_OP, "upper layer check error: invalid camera_id %u\n", cam_id);
        return false;
    }
    if (g_msg_mgr.cam_state[cam_id] != 1) {
        ISP_LOGE_AT(MSG_TAG, USECASE_OP, "upper layer check error: usecase config non-exist camera id %u\n", cam_id);
        return false;
    }
    return true;
}

// The dataflow type the configuration asks for, or -1 when it is refused.
// The acquisition count the use-case flag gives is taken before the type is
// looked up, so a refusal of the type keeps it.
static int32_t usecase_choose(const usecase_cfg_t *uc, uint32_t *type_out)
{
    const uint32_t pre = uc->stream_cfg[BO_YUV_PRE].width;
    const uint32_t vid = uc->stream_cfg[BO_YUV_VID].width;
    const uint32_t cap = uc->stream_cfg[BO_YUV_CAP].width;
    const uint32_t zsl = uc->stream_cfg[BO_RAW_ZSL].width;
    uint32_t widest = pre;
    widest = vid > widest ? vid : widest;
    widest = zsl > widest ? zsl : widest;
    widest = cap > widest ? cap : widest;
    uint32_t big = widest > BIG_WIDTH_LIMIT ? 1u : 0u;

    const uint32_t force_m = force_m_df_flag, tuning = tuning_flag, mode = stream_mode;
    ISP_LOGD_AT(MSG_TAG, USECASE_OP, "force_m_df_flag = %d, force cam flag = %u, tuning_flag = %u\n", (int)force_m,
             (uint32_t)cam_cnt, tuning);
    if (tuning == 1 || force_m == 1) {
        if (too_narrow(cap) || too_narrow(pre) || too_narrow(vid)) {
            ISP_LOGE_AT(MSG_TAG, USECASE_OP,
                     "upper layer check error: preview.width %u, video.width %u, capture.width %u, < 256 while "
                     "tuning_flag = %u, force_m_df_flag = %u\n",
                     pre, vid, cap, tuning, force_m);
            return -1;
        }
        if (force_m == 1) {
            big = 1;
        }
    }
    if (cam_cnt != -1) {
        g_msg_mgr.acq_cnt = (uint32_t)cam_cnt;
    }
    ISP_LOGD_AT(MSG_TAG, USECASE_OP, "g_msg_mgr.acq_cnt = %u, select_m_df: %u\n", g_msg_mgr.acq_cnt, big);
    const uint32_t type = dataflow_type_choice(big + 2u * tuning + 4u * mode);
    if (type == DF_MAX) {
        ISP_LOGE_AT(MSG_TAG, USECASE_OP, "df_type is DF_MAX\n");
        return -1;
    }
    *type_out = type;
    return 0;
}

// Sets the pipeline up for the chosen type; the streaming sensors are stopped.
static int32_t usecase_config(const usecase_cfg_t *uc, uint32_t type, uint32_t *width, uint32_t *height)
{
    const uint32_t cam_id = uc->cam_id;
    if (type != g_msg_mgr.df_type && g_msg_mgr.df_type != DF_MAX && g_msg_mgr.acq_cnt == 1) {
        ISP_LOGD_AT(MSG_TAG, USECASE_OP, "select diffrent dataflow, old one is %s\n", df_type_name(g_msg_mgr.df_type));
        if (dataflow_deinit() != 0) {
            ISP_LOGE_AT(MSG_TAG, USECASE_OP, "dataflow deinit fail!!\n");
            return -1;
        }
    }
    usecase_resources(cam_id, stream_mode);
    ISP_LOGI_AT(MSG_TAG, USECASE_OP, "g_cam_inst[CAM_INST_MAIN]=%d,g_cam_inst[CAM_INST_AUX]=%d\n", (int)g_cam_inst[CAM_INST_MAIN],
             (int)g_cam_inst[CAM_INST_AUX]);
    uint32_t blanking = 0;
    int32_t status;
    if (dataflow_init(uc, type, width, height, &blanking) != 0) {
        ISP_LOG_FAILED_AT(MSG_TAG, USECASE_OP, "dataflow_init(req, (unsigned int)df_type, &w, &h, &status)");
        // The status output holds 0 or a blanking class here: answering it
        // would report the failed set-up as a success.
        status = -1;
    } else {
        status = (int32_t)blanking;
    }
    g_msg_mgr.df_type = type;
    ISP_LOGT_AT(MSG_TAG, USECASE_OP, "select dataflow %s\n", df_type_name(type));
    return status;
}

void msg_mgr_do_usecase_config(isp_msg_t *msg)
{
    const usecase_cfg_t *uc = &msg->u.req_usecase_config;
    char name[USECASE_NAME_LEN + 1];
    memcpy(name, uc->usecase_name, USECASE_NAME_LEN);
    name[USECASE_NAME_LEN] = '\0';
    ISP_LOGI(MSG_TAG, "This usecase is on [%s]\n", name);
    ISP_LOGI(MSG_TAG, "g_cam_inst{%d, %d}\n", (int)g_cam_inst[CAM_INST_MAIN], (int)g_cam_inst[CAM_INST_AUX]);
    uint32_t width = 0, height = 0;
    int32_t status = -1;
    uint32_t type = DF_MAX;
    // The streaming sensors stop first, whatever the configuration asks.
    stop_streaming_sensors();
    if (usecase_camera_ok(uc->cam_id) && usecase_choose(uc, &type) == 0) {
        status = usecase_config(uc, type, &width, &height);
    }
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = USECASE_CONFIG_RESPONSE;
    ack.u.ack_usecase_config.cam_id = uc->cam_id;
    ack.u.ack_usecase_config.status = status;
    ack.u.ack_usecase_config.width = width;
    ack.u.ack_usecase_config.height = height;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response USECASE_CONFIG_RESPONSE. ack cam_id = %d\n",
                 (int)ack.u.ack_usecase_config.cam_id);
    }
}

// ---- OTP and calibration ------------------------------------------------------------------------------

void msg_mgr_do_get_otp(isp_msg_t *msg)
{
    const msg_req_get_otp_t *req = &msg->u.req_get_otp;
    cis_dev_t *sensor = sensor_of(req->cam_id);
    int32_t status = 0;
    if (req->cam_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "%s: invalid cam_id = %d\n", __func__, (int)req->cam_id);
        status = -1;
    } else if (sensor == nullptr) {
        ISP_LOGE(MSG_TAG, "%s: pm or sensor fail\n", __func__);
        status = -1;
    } else if (req->otp_buffer == 0 || req->otp_size == 0) {
        ISP_LOGE(MSG_TAG, "%s: fail to get sensor otp data: input buffer invalid\n", __func__);
    } else {
        // The sensor writes its whole OTP record there: a declared size below
        // it, or a record that does not fit the lent memory, is refused
        // rather than written past the buffer.
        void *otp = req->otp_size >= CIS_OTP_SIZE ? msg_ap_buffer(req->otp_buffer, CIS_OTP_SIZE) : nullptr;
        if (otp == nullptr) {
            ISP_LOGE(MSG_TAG, "%s: fail to get sensor otp data: input buffer invalid\n", __func__);
            status = -1;
        } else if (cis_dev_call(sensor, get_otp, otp) != 0) {
            ISP_LOGE(MSG_TAG, "%s: message_manager get_otp fail\n", __func__);
            status = -1;
        }
    }
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = GET_OTP_RESPONSE;
    msg_ack_get_otp_t *a = &ack.u.ack_get_otp;
    a->cam_id = req->cam_id;
    memcpy(a->sensor_name, req->sensor_name, sizeof(a->sensor_name));
    a->otp_buffer = req->otp_buffer;
    a->otp_size = req->otp_size;
    a->status = status;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "%s: successfully response GET_OTP_RESPONSE. ack cam_id = %d, status = %d\n", __func__,
                 (int)a->cam_id, (int)status);
    }
}

void msg_mgr_do_calibration_data(isp_msg_t *msg)
{
    const msg_req_calibration_data_t *req = &msg->u.req_calibration_data;
    if (req->buffer == 0 || req->bufersize == 0) {
        ISP_LOGE(MSG_TAG, "invalid calibration buffer info\n");
        return;
    }
    int32_t status = -12;
    if (req->camera_id >= MSG_MGR_CAM_MAX) {
        ISP_LOGE(MSG_TAG, "upper layer check error: invalid camera_id = %d\n", (int)req->camera_id);
    } else if (sensor_of(req->camera_id) == nullptr) {
        ISP_LOGE(MSG_TAG, "pm or sensor fail\n");
    } else {
        // The block starts with the mask of the calibrations it holds; only
        // that word is read here. A declared size below it, or a word outside
        // the lent memory, is refused rather than read past the block.
        const void *block =
            req->bufersize >= sizeof(uint32_t) ? msg_ap_buffer(req->buffer, sizeof(uint32_t)) : nullptr;
        if (block == nullptr) {
            ISP_LOGE(MSG_TAG, "invalid calibration buffer info\n");
        } else {
            uint32_t mask;
            memcpy(&mask, block, sizeof(mask));
            ISP_LOGD(MSG_TAG, "dynamic_cal:camera_id:%d,bufersize:%d,mask:%d,mask_addr :0x%x\n", (int)req->camera_id,
                     (int)req->bufersize, (int)mask, req->buffer);
            (void)dataflow_set_calibration_data(req->camera_id, req->buffer);
            status = 0;
        }
    }
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = CALIBRATION_DATA_RESPONSE;
    ack.u.ack_calibration_data.camera_id = req->camera_id;
    ack.u.ack_calibration_data.status = status;
    if (msg_mgr_send_ack(&ack, MSG_MGR_ACK_FAIL_TEXT, __func__) == 0) {
        ISP_LOGT(MSG_TAG, "successfully response CALIBRATION_DATA_RESPONSE. \n");
    }
}
