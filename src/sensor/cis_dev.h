// Camera image sensors (CIS): the device object every sensor driver fills, its
// 95-slot operation table, the mode descriptor the application processor may
// supply, and the registry of sensor objects on the three ISP I2C buses.
//
// Callers reach a driver only through cis_dev_call(); the registry finds an
// object by name or by probing a bus and acquires it (binding its I2C client,
// the first acquisition opening the driver).
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivers/csi2if.h"
#include "drivers/i2c.h"
#include "drivers/isp_block.h"
#include "platform/hw_dev.h"
#include "platform/os.h"
#include "rtos/krx_list.h"

// Results of the layer besides 0 and the I2C errors.
#define CIS_EINVAL (-22)
#define CIS_ENODEV (-19)
#define CIS_ENOSYS (-38)

#define CIS_NAME_LEN 20u
#define CIS_PRODUCT_NAME_LEN 32u
#define CIS_OTP_SIZE 14694u
#define CIS_OTP_FUSE_ID_OFFSET 14664u
#define CIS_OTP_FUSE_ID_SIZE 30u
#define CIS_CHROMATIX_SIZE 567672u

// OTP item types of get_otp_info.
enum cis_otp_type {
    SENSOR_OTP_MODID = 0,
    SENSOR_OTP_AF = 1,
    SENSOR_OTP_HDC = 2,
    SENSOR_OTP_LSC = 3,
    SENSOR_OTP_AWB = 4,
    SENSOR_OTP_ISO = 5,
};
// The largest white-balance item a driver writes: two groups of big-endian
// R, G, B (the dual-camera module); most drivers write the first group only.
#define CIS_OTP_AWB_ITEM_SIZE 12u

// Lens actuator and OIS controller objects of the device layers above this
// one; the sensor drivers only hold them and hand them back to those layers.
struct vcm_dev_t;
struct ois_dev_t;

// The metadata container of the message layer (capability export).
struct isp_metadata;

// One register list entry. 8-bit-register sensors use the low byte of val.
struct cis_reg_cfg_t {
    uint16_t addr;
    uint16_t val;
};
static_assert(sizeof(cis_reg_cfg_t) == 4, "register list entry");

// The sensor mode descriptor; also the record layout of mode tables the
// application processor writes (little-endian, firmware-side addresses).
struct cis_info_t {
    uint32_t width;
    uint32_t height;
    uint32_t line_length;
    uint32_t frame_length;
    uint32_t bayer;
    uint32_t aspect;            // 1: 4:3 class, 0: wider
    uint32_t mode;              // use-case mode; CIS_MODE_RESERVED never walked
    uint32_t bits;
    uint32_t min_frame_interval;   // microseconds
    uint32_t min_vblank;           // microseconds
    uint32_t scenario_id;
    uint32_t hdr;
    uint32_t out_width;
    uint32_t out_height;
    uint32_t cfgs;              // address of the register list
    uint32_t cfgs_reserved;
    uint32_t count;
    uint32_t count_reserved;
};
static_assert(sizeof(cis_info_t) == 72, "mode descriptor size");
static_assert(offsetof(cis_info_t, min_frame_interval) == 32, "mode descriptor layout");
static_assert(offsetof(cis_info_t, out_width) == 48, "mode descriptor layout");
static_assert(offsetof(cis_info_t, cfgs) == 56, "mode descriptor layout");
static_assert(offsetof(cis_info_t, count) == 64, "mode descriptor layout");

#define CIS_MODE_RESERVED 255u

// A capability entry: `count` values of `type_size` bytes under a metadata tag.
struct cis_caps_t {
    uint32_t tag;
    const void *value;
    uint32_t type_size;
    uint32_t count;
};

struct cis_ops_t;

struct cis_dev_t {
    uint32_t product_id;
    char product_name[CIS_PRODUCT_NAME_LEN];
    const char *name;
    char vcm_name[3][CIS_NAME_LEN];
    char ois_name[3][CIS_NAME_LEN];
    int32_t i2c_override;       // -1: the adapter follows the client's id
    i2c_client_t i2c_c;
    void *chromatix;
    vcm_dev_t *vcm;
    ois_dev_t *ois;
    int32_t csi2if_override;    // -1: the receiver follows the client's id
    csi2if_dev_t *csi2if;
    isp_block_dev *flash;
    const cis_ops_t *ops;
    list_node list;
    void *priv;
    uint32_t error_bits;
    uint32_t cam_id;
    cis_info_t *info;
    uint32_t info_cnt;
};

// The operation table. Slots 92-94 are at the same time the device operations
// of the object's I2C client.
struct cis_ops_t {
    void *slot0 = nullptr;
    int (*get_chip_id)(cis_dev_t *cis, uint32_t *chip_id) = nullptr;
    int (*query_capability)(cis_dev_t *cis, isp_metadata *metadata) = nullptr;
    void *slot3 = nullptr;
    int (*get_info_for_algo)(cis_dev_t *cis, void *info) = nullptr;
    int (*get_bayer_pattern)(cis_dev_t *cis, uint32_t *bayer) = nullptr;
    int (*get_mono_mode)(cis_dev_t *cis, uint32_t *mono) = nullptr;
    void *slot7_11[5] = {};
    int (*power_on_off)(cis_dev_t *cis, uint32_t on_off) = nullptr;
    int (*reset)(cis_dev_t *cis) = nullptr;
    int (*init_i2c_regs)(cis_dev_t *cis) = nullptr;
    void *slot15 = nullptr;
    int (*stream_on_off)(cis_dev_t *cis, uint32_t on_off) = nullptr;
    int (*color_bar_on_off)(cis_dev_t *cis, uint32_t on) = nullptr;
    void *slot18 = nullptr;
    int (*set_fmt)(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode) = nullptr;
    int (*get_cur_fmt)(cis_dev_t *cis, uint32_t *bits, uint32_t *width, uint32_t *height, uint32_t *mode) = nullptr;
    void *slot21_26[6] = {};
    int (*get_otp)(cis_dev_t *cis, void *otp) = nullptr;
    int (*set_otp)(cis_dev_t *cis, const void *otp) = nullptr;
    int (*get_otp_info)(cis_dev_t *cis, uint32_t type, void *out) = nullptr;
    void *slot30 = nullptr;
    int (*set_expo_iso)(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold) = nullptr;
    int (*set_expo_iso2)(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold) = nullptr;
    int (*set_awb_gain)(cis_dev_t *cis, void *gain) = nullptr;
    void *slot34 = nullptr;
    int (*i2c_read)(cis_dev_t *cis, uint16_t addr, uint8_t *val) = nullptr;
    int (*i2c_write)(cis_dev_t *cis, uint16_t addr, uint8_t val) = nullptr;
    int (*set_vcm_code)(cis_dev_t *cis, uint32_t code) = nullptr;
    int (*set_ois_mode)(cis_dev_t *cis, uint32_t mode) = nullptr;
    int (*get_ois_check_result)(cis_dev_t *cis, uint32_t *ack) = nullptr;
    int (*get_ois_aging_result)(cis_dev_t *cis, uint32_t *ack) = nullptr;
    int (*vcm_aging_enable)(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac) = nullptr;
    int (*set_ois_mmi_enable)(cis_dev_t *cis) = nullptr;
    int (*ois_gyro_aging_enable)(cis_dev_t *cis, uint32_t flag) = nullptr;
    int (*get_ois_fw_status)(cis_dev_t *cis, uint32_t *status) = nullptr;
    int (*ois_fw_update)(cis_dev_t *cis, uint32_t *status) = nullptr;
    int (*get_ois_vibrate_status)(cis_dev_t *cis, uint32_t *status) = nullptr;
    int (*get_ois_vibrate_count)(cis_dev_t *cis, uint32_t *count) = nullptr;
    int (*set_ois_vibrate_count)(cis_dev_t *cis, uint32_t count) = nullptr;
    int (*get_mag_check_result)(cis_dev_t *cis, int32_t *otp_x, int32_t *otp_y, int32_t *servo_x, int32_t *servo_y) = nullptr;
    int (*get_calibration_data)(cis_dev_t *cis, void **chromatix) = nullptr;
    int (*set_calibration_data)(cis_dev_t *cis, const void *data) = nullptr;
    int (*set_ois_compensate_degree)(cis_dev_t *cis, uint32_t mode) = nullptr;
    int (*gyro_offset_calib)(cis_dev_t *cis, int32_t *x, int32_t *y) = nullptr;
    int (*hall_calib)(cis_dev_t *cis, void *data) = nullptr;
    int (*set_gyro_gain)(cis_dev_t *cis, float gain_x, float gain_y) = nullptr;
    int (*hall_check)(cis_dev_t *cis, uint8_t *ack) = nullptr;
    int (*csi2if_enable)(cis_dev_t *cis, uint32_t lanes, uint32_t x) = nullptr;
    int (*csi2if_disable)(cis_dev_t *cis) = nullptr;
    void *slot59_61[3] = {};
    int (*set_expo)(cis_dev_t *cis, uint32_t usecs) = nullptr;
    int (*set_gain)(cis_dev_t *cis, uint32_t gain) = nullptr;
    int (*get_gain)(cis_dev_t *cis, uint16_t *again, uint16_t *dgain) = nullptr;
    int (*get_min_frame_interval)(cis_dev_t *cis, uint32_t *usecs) = nullptr;
    int (*set_frame_interval)(cis_dev_t *cis, uint32_t usecs, uint32_t flag) = nullptr;
    int (*get_active_pixel_size)(cis_dev_t *cis, uint32_t *width, uint32_t *height) = nullptr;
    int (*get_one_line_expo_us)(cis_dev_t *cis, uint32_t *usecs) = nullptr;
    int (*get_expo_lines)(cis_dev_t *cis, uint32_t *lines) = nullptr;
    int (*set_pdaf_area_para)(cis_dev_t *cis, void *area) = nullptr;
    int (*get_sensor_coord_regdata)(cis_dev_t *cis, void *regs) = nullptr;
    int (*get_pdaf_module_calib)(cis_dev_t *cis, void *req) = nullptr;
    int (*get_thermal_meter)(cis_dev_t *cis, void *temperature) = nullptr;
    int (*get_vcm_real_code)(cis_dev_t *cis, uint32_t *code) = nullptr;
    int (*get_vcm_temperature)(cis_dev_t *cis, int32_t *temperature) = nullptr;
    int (*set_spc)(cis_dev_t *cis) = nullptr;
    int (*get_vcm_code)(cis_dev_t *cis, uint32_t *inf, uint32_t *mac) = nullptr;
    int (*get_monitor_result)(cis_dev_t *cis, uint32_t *bits) = nullptr;
    int (*set_monitor_result)(cis_dev_t *cis, uint32_t bits) = nullptr;
    int (*set_ae_bracket_config)(cis_dev_t *cis, void *bracket) = nullptr;
    int (*get_frame_vblank)(cis_dev_t *cis, uint32_t *usecs) = nullptr;
    int (*get_min_vblank)(cis_dev_t *cis, uint32_t *usecs) = nullptr;
    int (*get_alpha)(cis_dev_t *cis, uint32_t *lines) = nullptr;
    int (*select_fmt)(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h,
                      uint32_t mode) = nullptr;
    int (*get_af_sensor_temp)(cis_dev_t *cis, int32_t *inf, int32_t *mac) = nullptr;
    int (*get_scale_ratio)(cis_dev_t *cis, uint32_t *ratio) = nullptr;
    int (*get_vts)(cis_dev_t *cis, uint32_t *lines) = nullptr;
    int (*set_sync_mode)(cis_dev_t *cis, uint32_t mode) = nullptr;
    int (*get_scenario_id)(cis_dev_t *cis, uint32_t *id) = nullptr;
    int (*get_version)(cis_dev_t *cis, uint32_t *version) = nullptr;
    int (*set_sensor_info)(cis_dev_t *cis, cis_info_t *table, uint32_t count) = nullptr;
    int (*open)(hw_dev *d) = nullptr;
    int (*release)(hw_dev *d) = nullptr;
    void (*dump)(hw_dev *d) = nullptr;
};
static_assert(sizeof(cis_ops_t) == 95 * sizeof(void *), "95 slots");
static_assert(offsetof(cis_ops_t, get_chip_id) == 1 * sizeof(void *), "slot 1");
static_assert(offsetof(cis_ops_t, power_on_off) == 12 * sizeof(void *), "slot 12");
static_assert(offsetof(cis_ops_t, set_fmt) == 19 * sizeof(void *), "slot 19");
static_assert(offsetof(cis_ops_t, get_otp) == 27 * sizeof(void *), "slot 27");
static_assert(offsetof(cis_ops_t, set_expo_iso) == 31 * sizeof(void *), "slot 31");
static_assert(offsetof(cis_ops_t, i2c_read) == 35 * sizeof(void *), "slot 35");
static_assert(offsetof(cis_ops_t, get_calibration_data) == 50 * sizeof(void *), "slot 50");
static_assert(offsetof(cis_ops_t, csi2if_enable) == 57 * sizeof(void *), "slot 57");
static_assert(offsetof(cis_ops_t, set_expo) == 62 * sizeof(void *), "slot 62");
static_assert(offsetof(cis_ops_t, set_pdaf_area_para) == 70 * sizeof(void *), "slot 70");
static_assert(offsetof(cis_ops_t, get_frame_vblank) == 81 * sizeof(void *), "slot 81");
static_assert(offsetof(cis_ops_t, select_fmt) == 84 * sizeof(void *), "slot 84");
static_assert(offsetof(cis_ops_t, set_sensor_info) == 91 * sizeof(void *), "slot 91");
static_assert(offsetof(cis_ops_t, open) == 92 * sizeof(void *), "slot 92");
static_assert(offsetof(cis_ops_t, open) - offsetof(cis_ops_t, open) == offsetof(hw_dev_ops, open) &&
                  offsetof(cis_ops_t, release) - offsetof(cis_ops_t, open) == offsetof(hw_dev_ops, release) &&
                  offsetof(cis_ops_t, dump) - offsetof(cis_ops_t, open) == offsetof(hw_dev_ops, dump),
              "slots 92-94 are the client's device operations");

// The client's device operations: slots 92-94 of the driver's table.
static inline const hw_dev_ops *cis_hw_dev_ops(const cis_ops_t *ops)
{
    return reinterpret_cast<const hw_dev_ops *>(&ops->open);
}

// The object whose I2C client has the device head `d`; NULL for NULL.
static inline cis_dev_t *to_cis_dev(hw_dev *d)
{
    return d == nullptr ? nullptr : KRX_LIST_CONTAINER(d, cis_dev_t, i2c_c.dev);
}

// Calls slot `op` of the object's table with the object first; -38 when the
// table or the slot is empty. The caller guarantees a non-NULL object.
#define cis_dev_call(cis, op, ...)                                                 \
    (((cis)->ops == nullptr || (cis)->ops->op == nullptr) ? CIS_ENOSYS             \
                                                          : (cis)->ops->op((cis), ##__VA_ARGS__))

// ---- registry ---------------------------------------------------------------------------------

extern list_node g_cis_list[3];
extern os_mutex_t g_cis_mutex;

int cis_dev_core_init(void);
void cis_dev_core_exit(void);
int _cis_dev_register(cis_dev_t *cis, uint32_t i2c_idx);
void _cis_dev_unregister(cis_dev_t *cis);
cis_dev_t *cis_dev_enum(uint32_t n, uint32_t i2c_idx);
cis_dev_t *cis_dev_query(const char *name, uint32_t i2c_idx);
cis_dev_t *cis_dev_try(uint32_t i2c_idx);
int cis_dev_get(cis_dev_t *cis);
void cis_dev_put(cis_dev_t *cis);

#define CIS_PRODUCT_NUM 7u
extern const char *const product_name_tb[CIS_PRODUCT_NUM];
uint32_t cis_get_product_id(const char *name);

// Power: the hook every driver's power operation calls (supplies, reset and
// clock are not switched by the firmware), and the full GPIO sequences.
struct cis_power_pins_t {
    uint16_t pin[10];
};
int __do_cis_power(uint32_t sensor_idx, uint32_t on_off);
int __do_cis_power_on(const cis_power_pins_t *pins);
int __do_cis_power_off(const cis_power_pins_t *pins);

// ---- functions the drivers share ---------------------------------------------------------------

int cis_get_capability(cis_dev_t *cis, isp_metadata *metadata);
int cis_get_calibration_data(cis_dev_t *cis, void **out);
int cis_set_calibration_data(cis_dev_t *cis, const void *data);
// The same without their info line, for drivers whose own pair logs none.
int cis_calibration_data_get(cis_dev_t *cis, void **out);
int cis_calibration_data_set(cis_dev_t *cis, const void *data);
uint32_t cis_get_resolution_ratio(uint32_t width, uint32_t height);
int cis_get_frame_vblank(cis_dev_t *cis, uint32_t *vblank);

// The message layer's metadata setter, which the capability export calls.
int isp_metadata_set(isp_metadata *meta, uint32_t tag, const void *value, uint32_t type_size, uint32_t count);
