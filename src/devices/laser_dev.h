// Laser ranging layer: the registry of the time-of-flight ranging objects,
// one list per I2C bus index, their acquisition, the 21-slot operation table
// every ranging driver fills, and the byte access of the VL53L0 platform port.
#pragma once
#include <cstdint>

#include "devices/vl53l0_api.h"
#include "drivers/i2c.h"
#include "platform/os.h"
#include "rtos/krx_list.h"

// err_code bits of the register access.
#define LASER_ERR_READ 0x02u
// One bit per direction, so both can be held in one word: a failed read and a failed write
// together give 0x06.
#define LASER_ERR_WRITE 0x04u

// Five floats without padding, 20 bytes; a field added or resized stops the build at the assertion
// below.
struct laser_fov_t {
    float x;
    float y;
    float width;
    float height;
    float angle;
};
static_assert(sizeof(laser_fov_t) == 20, "field of view record");

struct laser_spad_t {
    uint32_t refSpadCount;
    uint8_t isApertureSpads;
};

// Fields of mixed width leave padding between them: RangeFractionalPart, at offset 2, is followed
// by an unused byte before RangeDMaxMilliMeter at 4. Fill it field by field, not from a packed
// byte image.
struct laser_data_t {
    uint16_t RangeMilliMeter;
    uint8_t RangeFractionalPart;
    uint16_t RangeDMaxMilliMeter;
    uint32_t MeasurementTimeUsec;
    uint32_t SignalRateRtnMegaCps;
    uint32_t AmbientRateRtnMegaCps;
    uint16_t EffectiveSpadRtnCount;
    uint8_t RangeStatus;
    uint32_t SigmaLimitValue;
    uint32_t SignalLimitValue;
    uint32_t timingBudget;
    uint32_t xtalk;
    uint32_t RIT;
};

// Declared ahead because the table's functions take the object, while the object in turn holds a
// pointer to the table.
struct laser_dev_t;

// A driver may leave slots null: laser_dev_call then yields -38. Code that calls a slot directly
// has to test it first, as laser_note_error does.
struct laser_ops_t {
    int (*init)(laser_dev_t *laser);
    int (*start)(laser_dev_t *laser, uint8_t mode, uint32_t period_ms);
    int (*stop)(laser_dev_t *laser);
    int (*get_data)(laser_dev_t *laser, laser_data_t *data);
    int (*reserved)(laser_dev_t *laser);
    int (*get_monitor_result)(laser_dev_t *laser, uint32_t *bits);
    // Receives LASER_ERR_READ or LASER_ERR_WRITE from the byte access functions after a failed
    // transfer.
    int (*set_monitor_result)(laser_dev_t *laser, uint32_t bits);
    int (*get_fov_info)(laser_dev_t *laser, laser_fov_t *fov);
    int (*set_fov_info)(laser_dev_t *laser, laser_fov_t *fov);
    // Both pointers are untyped, so caller and driver must agree on what they point to; the
    // compiler cannot check it.
    int (*control)(laser_dev_t *laser, void *control, void *result);
    // The offset is signed and can correct in both directions, whereas the crosstalk rate below is
    // unsigned.
    int (*set_offset)(laser_dev_t *laser, int32_t offset_mm);
    int (*set_xtalk)(laser_dev_t *laser, uint32_t rate);
    int (*get_offset)(laser_dev_t *laser, int32_t *offset_mm);
    int (*get_xtalk)(laser_dev_t *laser, uint32_t *rate);
    int (*set_limit_check_value)(laser_dev_t *laser, uint32_t id, uint32_t value, uint32_t enable);
    int (*get_limit_check_value)(laser_dev_t *laser, uint32_t id, uint32_t *value);
    int (*set_time_budget)(laser_dev_t *laser, uint32_t budget_ms);
    // The parameter is named in microseconds but the setter's in milliseconds, so a value read
    // back cannot be passed straight to the setter: 33 ms corresponds to 33000 us.
    int (*get_time_budget)(laser_dev_t *laser, uint32_t *budget_us);
    int (*get_spad_info)(laser_dev_t *laser, laser_spad_t *spad);
    int (*set_spad_info)(laser_dev_t *laser, laser_spad_t *spad);
    int (*get_stop_complete_status)(laser_dev_t *laser);
};

// One ranging object. Registration links it through its own `list` node, so it has to stay in
// memory until it is unregistered and can be on only one bus list at a time.
struct laser_dev_t {
    i2c_client_t i2c_c;   // first: object, client and device head share one address
    const char *name;
    uint8_t revision;
    const laser_ops_t *laser_ops;
    list_node list;
    uint32_t err_code;
    laser_fov_t fov;
    uint32_t mode;
    laser_spad_t spad;
    os_mutex_t mutex;
    uint32_t started;
    VL53L0_Dev_t dev;   // the API's device record
};

// The slot's result, or -38 when the object, its table or the slot is missing.
#define laser_dev_call(laser, op, ...)                                                       \
    (((laser) != nullptr && (laser)->laser_ops != nullptr && (laser)->laser_ops->op != nullptr) \
         ? (laser)->laser_ops->op((laser), ##__VA_ARGS__)                                    \
         : -38)

laser_dev_t *laser_query(const char *name, uint32_t i2c_idx);
// Returns 0 on success; each successful get needs a matching laser_put, which also unregisters the
// client.
int laser_get(laser_dev_t *laser);
void laser_put(laser_dev_t *laser);
// Needs module_init_laser to have run, since the lists are guarded by the mutex it creates.
int laser_dev_register(laser_dev_t *laser, uint32_t i2c_idx);
void laser_dev_unregister(laser_dev_t *laser);

int laser_i2c_write_reg(laser_dev_t *laser, uint8_t reg, uint8_t val);
int laser_i2c_read_reg(laser_dev_t *laser, uint8_t reg, uint8_t *val);
// The block functions take the client itself; pass &laser->i2c_c of an acquired object.
int laser_i2c_read_reg_block_data(i2c_client_t *client, uint16_t reg, uint8_t *value, uint32_t length);
int laser_i2c_write_reg_block_data(i2c_client_t *client, uint16_t reg, const uint8_t *value, uint32_t length);

int module_init_laser(void);
void module_exit_laser(void);
