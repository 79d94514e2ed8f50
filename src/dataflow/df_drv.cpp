/*
 * Forwards the dataflow's device calls to the operation tables of the drivers, so that its code
 * needs no null checks of its own on a device, its table or an entry. The stream, back-end, debug
 * and video-port wrappers work on the device they are handed and return 1 when the operation is
 * absent. The depth chip and the sensors are looked up through the hardware module table instead,
 * and an installed table takes precedence over the acquired hardware. For a sensor, the lookup
 * builds a per-camera record in static storage, whose operations lead back through small adapters
 * to the acquired object.
 */
#include "dataflow/df_drv.h"

#include <cstring>

#include "devices/depthisp_dev.h"
#include "msg/hw_modules.h"
#include "sensor/cis_dev.h"

// The result 1 means that the device, its table or the operation is missing; otherwise the
// driver's own result passes through unchanged. The operation takes no device argument, so dev
// serves only to find the table.
int df_sr_init(sr_dev_t *dev, uint32_t count, sr_stream_desc_t **desc)
{
    if (dev == nullptr || dev->ops == nullptr || dev->ops->do_init == nullptr) {
        return 1;
    }
    return dev->ops->do_init(count, desc);
}

int df_sr_reset(sr_dev_t *dev)
{
    return dev != nullptr && dev->ops != nullptr && dev->ops->reset != nullptr ? dev->ops->reset() : 1;
}

int df_sr_deinit(sr_dev_t *dev)
{
    return dev != nullptr && dev->ops != nullptr && dev->ops->deinit != nullptr ? dev->ops->deinit() : 1;
}

// The aggregate's ops pointer is cast without a check, so dev must be a back end: another kind of
// block would have its table read with the wrong layout.
int df_be_set_clk(isp_aggregate_dev *dev, uint32_t throughput)
{
    const back_end_ops *ops = dev != nullptr ? static_cast<const back_end_ops *>(dev->ops) : nullptr;
    return ops != nullptr && ops->set_clk != nullptr ? ops->set_clk(dev, throughput) : 1;
}

// The block's sources of its video-port channels.
int df_debug_select(debug_dev_t *dev, uint32_t count, const uint32_t *list)
{
    const debug_ops_t *ops = dev != nullptr ? dev->ops : nullptr;
    return ops != nullptr && ops->set_vp_channels != nullptr ? ops->set_vp_channels(dev, count, list) : 1;
}

int df_debug_enable(debug_dev_t *dev)
{
    const debug_ops_t *ops = dev != nullptr ? dev->ops : nullptr;
    return ops != nullptr && ops->enable != nullptr ? ops->enable(dev) : 1;
}

int df_debug_disable(debug_dev_t *dev)
{
    const debug_ops_t *ops = dev != nullptr ? dev->ops : nullptr;
    return ops != nullptr && ops->disable != nullptr ? ops->disable(dev) : 1;
}

// cfg arrives untyped and must point to a cvdr_cfg_t. It is handed on without a check, null
// included.
int df_cvdr_do_config(cvdr_dev_t *dev, void *cfg)
{
    if (dev == nullptr || dev->ops == nullptr || dev->ops->do_config == nullptr) {
        return 1;
    }
    return dev->ops->do_config(dev, static_cast<cvdr_cfg_t *>(cfg));
}

int df_cvdr_set_debug_enable(cvdr_dev_t *dev, uint32_t a, uint32_t b)
{
    if (dev == nullptr || dev->ops == nullptr || dev->ops->set_debug_enable == nullptr) {
        return 1;
    }
    return dev->ops->set_debug_enable(dev, a, b);
}

// ---- depth chip ------------------------------------------------------------------------------------
// The set-up reaches the depth chip the application processor acquired (the
// table keeps it by the bus it was acquired on); a test may put a table of
// its own in its place.
static const df_depth_ops_t *s_depth;

// The lowest bus with a chip wins: with chips on buses 1 and 2, the one on bus 1 is returned. Null
// means that there is no module table or that all three entries are empty.
depthisp_dev_t *df_depth_chip(void)
{
    hw_modules_t *hw = get_hardware_modules();
    for (uint32_t bus = 0; hw != nullptr && bus < 3; bus++) {
        if (hw->depthisp_dev[bus] != nullptr) {
            return hw->depthisp_dev[bus];
        }
    }
    return nullptr;
}

static int chip_set_scenario_mode(uint8_t scenario, uint32_t arg)
{
    return depthisp_dev_call(df_depth_chip(), set_scenario_mode, scenario, (uint8_t)arg);
}

static int chip_wait_status_ready(void)
{
    return depthisp_dev_call(df_depth_chip(), wait_status_ready);
}

static int chip_stream_onoff(uint32_t a, uint32_t b, uint32_t c)
{
    return depthisp_dev_call(df_depth_chip(), stream_onoff, (uint8_t)a, (uint8_t)b, (uint8_t)c);
}

// These adapters look the chip up again on each call, so the table holds no chip pointer that
// could go stale when the acquired device changes.
static const df_depth_ops_t s_chip_ops = {
    .set_scenario_mode = chip_set_scenario_mode,
    .wait_status_ready = chip_wait_status_ready,
    .stream_onoff = chip_stream_onoff,
};

// Only the pointer is kept, so the table must outlive its use. Installing null brings back the
// acquired chip.
void df_depth_install(const df_depth_ops_t *ops)
{
    s_depth = ops;
}

const df_depth_ops_t *df_depth(void)
{
    if (s_depth != nullptr) {
        return s_depth;
    }
    // The built-in table is handed out only while a chip is present, so a null result tells the
    // caller that there is no depth chip.
    return df_depth_chip() != nullptr ? &s_chip_ops : nullptr;
}

// ---- sensors -----------------------------------------------------------------------------------
// A camera's sensor is the object the message manager acquired for it; a
// test may put a table of its own in its place.
static const df_sensor_t *s_sensor[3];
static df_sensor_t s_acquired[3];
static df_sensor_ops_t s_acquired_ops[3];
static const cis_dev_t *s_acquired_cis[3];   // the object s_acquired describes

// A camera number of 3 or more gives null rather than a read past the sensor table.
static cis_dev_t *df_cis(uint32_t cam)
{
    hw_modules_t *hw = get_hardware_modules();
    return cam < 3 && hw != nullptr ? hw->sensor_dev[cam] : nullptr;
}

static int df_cis_select_fmt(uint32_t cam, uint32_t bits, uint32_t limit_w, uint32_t limit_h, uint32_t max_w,
                             uint32_t max_h, uint32_t mode)
{
    return cis_dev_call(df_cis(cam), select_fmt, bits, limit_w, limit_h, max_w, max_h, mode);
}

static int df_cis_get_cur_fmt(uint32_t cam, uint32_t *bits, uint32_t *w, uint32_t *h, uint32_t *mode)
{
    return cis_dev_call(df_cis(cam), get_cur_fmt, bits, w, h, mode);
}

static int df_cis_get_bayer(uint32_t cam, uint32_t *pattern)
{
    return cis_dev_call(df_cis(cam), get_bayer_pattern, pattern);
}

// The sensor layer has no "current interval" operation: the selected mode
// runs at its shortest interval until the algorithms change it, which is
// what the use case asks about.
static int df_cis_get_cur_fps(uint32_t cam, uint32_t *interval_us)
{
    return cis_dev_call(df_cis(cam), get_min_frame_interval, interval_us);
}

static int df_cis_get_min_vblank(uint32_t cam, uint32_t *vblank_us)
{
    return cis_dev_call(df_cis(cam), get_min_vblank, vblank_us);
}

static int df_cis_get_scenario_id(uint32_t cam, uint8_t *scenario)
{
    uint32_t id = 0;
    int ret = cis_dev_call(df_cis(cam), get_scenario_id, &id);
    // The sensor reports a 32-bit id, of which the low 8 bits are kept. On failure the caller's
    // value stays untouched.
    if (ret == 0) {
        *scenario = (uint8_t)id;
    }
    return ret;
}

static int df_cis_init_i2c_regs(uint32_t cam)
{
    return cis_dev_call(df_cis(cam), init_i2c_regs);
}

static int df_cis_set_pdaf_area_para(uint32_t cam, const pdaf_area_para_t *para)
{
    return cis_dev_call(df_cis(cam), set_pdaf_area_para, const_cast<pdaf_area_para_t *>(para));
}

static int df_cis_set_sync_mode(uint32_t cam, uint32_t mode)
{
    return cis_dev_call(df_cis(cam), set_sync_mode, mode);
}

static int df_cis_stream_on_off(uint32_t cam, uint32_t on)
{
    return cis_dev_call(df_cis(cam), stream_on_off, on);
}

static int df_cis_color_bar_on_off(uint32_t cam)
{
    // The argument is fixed at 1, so this entry can only switch the colour bar on.
    return cis_dev_call(df_cis(cam), color_bar_on_off, 1u);
}

static const df_sensor_ops_t s_cis_ops = {
    .select_fmt = df_cis_select_fmt,
    .get_cur_fmt = df_cis_get_cur_fmt,
    .get_bayer = df_cis_get_bayer,
    .get_cur_fps = df_cis_get_cur_fps,
    .get_min_vblank = df_cis_get_min_vblank,
    .get_scenario_id = df_cis_get_scenario_id,
    .init_i2c_regs = df_cis_init_i2c_regs,
    .set_pdaf_area_para = df_cis_set_pdaf_area_para,
    .set_sync_mode = df_cis_set_sync_mode,
    .stream_on_off = df_cis_stream_on_off,
    .color_bar_on_off = df_cis_color_bar_on_off,
};

// The record is kept by pointer and not copied, so it must stay valid while installed. Null
// returns the camera to its acquired sensor; camera numbers from 3 up are ignored.
void df_sensor_install(uint32_t cam_id, const df_sensor_t *sensor)
{
    if (cam_id < 3) {
        s_sensor[cam_id] = sensor;
    }
}

const df_sensor_t *df_sensor(uint32_t cam_id)
{
    if (cam_id >= 3) {
        return nullptr;
    }
    // An installed record is returned as it is, before any hardware lookup, so it works without an
    // acquired sensor.
    if (s_sensor[cam_id] != nullptr) {
        return s_sensor[cam_id];
    }
    cis_dev_t *cis = df_cis(cam_id);
    if (cis == nullptr) {
        return nullptr;
    }
    // Callers receive a pointer into static storage. It remains valid, but its contents are
    // rewritten once a different object is acquired for the same camera.
    df_sensor_t *s = &s_acquired[cam_id];
    // Every sensor call asks for the record: build it once per acquired object.
    if (s_acquired_cis[cam_id] == cis) {
        return s;
    }
    // The object's address is the cache key: name and operations are read once, and later changes
    // inside the same object do not reach the record.
    s_acquired_cis[cam_id] = cis;
    memset(s->name, 0, sizeof s->name);
    if (cis->name != nullptr) {
        // The copy stops one byte short of the cleared array, so the name always ends in a zero,
        // even when it is cut.
        strncpy(s->name, cis->name, DF_SENSOR_NAME_LEN - 1u);
    }
    s->mode_word = 0;
    // An operation the sensor's table lacks stays empty here too, so the
    // dataflow sees what the sensor offers (the PDAF areas, for one).
    df_sensor_ops_t *ops = &s_acquired_ops[cam_id];
    *ops = s_cis_ops;
    const cis_ops_t *c = cis->ops;
    if (c == nullptr) {
        *ops = df_sensor_ops_t{};
    } else {
        // Each adapter survives only if the sensor has the operation behind it. The names differ
        // in places: get_bayer depends on get_bayer_pattern, and get_cur_fps on
        // get_min_frame_interval.
        ops->select_fmt = c->select_fmt != nullptr ? ops->select_fmt : nullptr;
        ops->get_cur_fmt = c->get_cur_fmt != nullptr ? ops->get_cur_fmt : nullptr;
        ops->get_bayer = c->get_bayer_pattern != nullptr ? ops->get_bayer : nullptr;
        ops->get_cur_fps = c->get_min_frame_interval != nullptr ? ops->get_cur_fps : nullptr;
        ops->get_min_vblank = c->get_min_vblank != nullptr ? ops->get_min_vblank : nullptr;
        ops->get_scenario_id = c->get_scenario_id != nullptr ? ops->get_scenario_id : nullptr;
        ops->init_i2c_regs = c->init_i2c_regs != nullptr ? ops->init_i2c_regs : nullptr;
        ops->set_pdaf_area_para = c->set_pdaf_area_para != nullptr ? ops->set_pdaf_area_para : nullptr;
        ops->set_sync_mode = c->set_sync_mode != nullptr ? ops->set_sync_mode : nullptr;
        ops->stream_on_off = c->stream_on_off != nullptr ? ops->stream_on_off : nullptr;
        ops->color_bar_on_off = c->color_bar_on_off != nullptr ? ops->color_bar_on_off : nullptr;
    }
    s->ops = ops;
    return s;
}

// Without a sensor both outputs stay as the caller left them, so they should be set beforehand.
void df_sensor_common_info(uint32_t cam_id, char *name, uint32_t name_len, uint32_t *mode_word)
{
    const df_sensor_t *s = df_sensor(cam_id);
    if (s == nullptr) {
        return;
    }
    // The smaller of the two sizes bounds the copy, so it neither overruns the caller's buffer nor
    // reads past the record's name.
    uint32_t n = name_len < DF_SENSOR_NAME_LEN ? name_len : DF_SENSOR_NAME_LEN;
    memcpy(name, s->name, n);
    *mode_word = s->mode_word;
    // The address tells an acquired record from an installed one. An installed record's mode word
    // stands as given, while an acquired one holds 0 and is replaced by the current format's
    // width, or stays 0 if the query fails.
    if (s == &s_acquired[cam_id]) {
        uint32_t bits = 0, width = 0, height = 0, mode = 0;
        if (cis_dev_call(df_cis(cam_id), get_cur_fmt, &bits, &width, &height, &mode) == 0) {
            *mode_word = width;
        }
    }
}
