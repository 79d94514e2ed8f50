// Lens actuator (VCM) layer: the registry of the actuator objects, one list
// per I2C bus index, their acquisition through the device core, the calls
// over each driver's operation table and the register access the drivers
// share. A lens position is a code from 0 (infinity) to 1023 (macro).
#pragma once
#include <cstdint>

#include "drivers/i2c.h"
#include "rtos/krx_list.h"

#define VCM_CODE_MAX 1023u

// A code past the travel, held at the macro end.
static inline uint32_t vcm_hold_code(uint32_t code)
{
    return code > VCM_CODE_MAX ? VCM_CODE_MAX : code;
}
// Every actuator object starts at this code after acquisition.
#define VCM_INIT_CODE 49u
// big_step_code / big_step_min of the objects that are not DW9714s.
#define VCM_BIG_STEP_UNUSED 48u

// err_code bits.
#define VCM_ERR_READ 0x01u
#define VCM_ERR_WRITE 0x02u
#define VCM_ERR_CHIP_ID 0x04u
#define VCM_ERR_DOWNLOAD 0x08u
#define VCM_ERR_CODE 0x10u

// state
#define VCM_STATE_CLOSED 0u
#define VCM_STATE_OPEN 1u
#define VCM_STATE_SUSPENDED 2u

struct vcm_dev_t;

struct vcm_ops_t {
    int (*vcm_set_code)(vcm_dev_t *vcm, uint32_t code);
    int (*vcm_aging_enable)(vcm_dev_t *vcm, int flag, int *inf, int *mac);
    int (*get_monitor_result)(vcm_dev_t *vcm, uint32_t *bits);
    int (*set_monitor_result)(vcm_dev_t *vcm, uint32_t bits);
    int (*get_real_code)(vcm_dev_t *vcm, uint16_t *code);
    int (*get_temperature)(vcm_dev_t *vcm, int *temperature);
    int (*suspend)(vcm_dev_t *vcm);
    int (*resume)(vcm_dev_t *vcm);
    int (*set_eprom)(vcm_dev_t *vcm);
};

struct vcm_dev_t {
    i2c_client_t i2c_c;   // first: object, client and device head share one address
    const char *name;
    const char *cis_name;
    uint32_t big_step_code;
    uint32_t big_step_min;
    uint32_t init_code;
    uint32_t t_src;
    uint32_t curr_code;
    const vcm_ops_t *vcm_ops;
    list_node list;
    uint32_t err_code;
    int32_t inf_code;
    int32_t mac_code;
    uint32_t cam_id;
    uint32_t state;
};
static_assert(sizeof(vcm_dev_t) == 84 + 5 * sizeof(void *), "actuator object size");

// The call form of other modules: the slot's result, or -38 when the object,
// its table or the slot is missing.
#define vcm_dev_call(vcm, op, ...)                                                         \
    (((vcm) != nullptr && (vcm)->vcm_ops != nullptr && (vcm)->vcm_ops->op != nullptr)      \
         ? (vcm)->vcm_ops->op((vcm), ##__VA_ARGS__)                                        \
         : -38)

vcm_dev_t *vcm_query(const char *name, uint32_t i2c_idx);
int vcm_get(vcm_dev_t *vcm);
void vcm_put(vcm_dev_t *vcm);
int vcm_dev_register(vcm_dev_t *vcm, uint32_t i2c_idx);
void vcm_dev_unregister(vcm_dev_t *vcm);

int vcm_set_code(vcm_dev_t *vcm, uint32_t dest_code);
int aging_vcm_enable(vcm_dev_t *vcm, int flag, int *vcm_code_inf, int *vcm_code_mac);
int vcm_get_real_code(vcm_dev_t *vcm, uint16_t *code);
int vcm_get_temperature(vcm_dev_t *vcm, int *temperature);
int vcm_set_eprom(vcm_dev_t *vcm);
int vcm_suspend(vcm_dev_t *vcm);
int vcm_resume(vcm_dev_t *vcm);
uint32_t vcm_get_curr_code(vcm_dev_t *vcm);
// The served sensor's AF codes from its calibration-memory record: 0, 1 when
// the sensor cannot be found or acquired, or the sensor's error.
int vcm_get_otp(vcm_dev_t *vcm, uint16_t *inf, uint16_t *mac);

// Register access for the drivers: 0, the transfer's error, -1 without client
// or adapter. Failures OR VCM_ERR_READ / VCM_ERR_WRITE in through slot 3.
int vcm_i2c_read_reg(vcm_dev_t *vcm, uint8_t reg, uint8_t *val);
int vcm_i2c_write_reg(vcm_dev_t *vcm, uint8_t reg, uint8_t val);
int vcm_i2c_read_reg_16bit_data(vcm_dev_t *vcm, uint8_t reg, uint16_t *val);
int vcm_i2c_write_reg_16bit_data(vcm_dev_t *vcm, uint8_t reg, uint16_t val);

// What every driver shares (slots 2 and 3; the storing half of slot 1; the
// end-stop verdict of the aging test; the object of a device head).
int vcm_get_monitor_result(vcm_dev_t *vcm, uint32_t *bits);
int vcm_set_monitor_result(vcm_dev_t *vcm, uint32_t bits);
void vcm_store_aging(vcm_dev_t *vcm, int flag, const int *inf, const int *mac, uint32_t *aging_tag);
// Compares a position read back after a move to 0 or 1023 with the stored
// end codes and ORs VCM_ERR_CODE in when it is short; `tag` is the driver's
// and `func` its set-code operation, under which a short lens is logged.
void vcm_end_stop_verdict(vcm_dev_t *vcm, const char *tag, const char *func, uint32_t code, uint32_t position);
// True for a code at either end of the travel (the end-stop check runs).
bool vcm_is_end_code(uint32_t code);
vcm_dev_t *to_vcm_dev(hw_dev *d);
// 'A' + bus index.
char vcm_bus_letter(const vcm_dev_t *vcm);
// Registers `n` objects on their buses in order; on a failure unregisters
// those already registered and returns the error.
int vcm_register_all(vcm_dev_t *const *objs, const uint32_t *buses, uint32_t n);
void vcm_unregister_all(vcm_dev_t *const *objs, uint32_t n);

// The wait of the aging end-stop check after a move, in milliseconds.
#define VCM_END_STOP_SETTLE_MS 200u

// Calibration-memory record of a sensor: size, and where the AF codes sit.
#define VCM_OTP_RECORD_SIZE 14694u
#define VCM_OTP_AF_INF_OFFSET 4101u
#define VCM_OTP_AF_MAC_OFFSET 4103u

// The sensor layer's side of vcm_get_otp: it registers these once it is up.
// Until then the served sensor counts as not found.
struct vcm_cis_hooks_t {
    void *(*query)(const char *name, uint32_t i2c_idx);
    int (*get)(void *cis);
    void (*put)(void *cis);
    int (*get_otp)(void *cis, uint8_t *record);   // -38 when the sensor has none
};
void vcm_set_cis_hooks(const vcm_cis_hooks_t *hooks);

int module_init_vcm(void);
void module_exit_vcm(void);
