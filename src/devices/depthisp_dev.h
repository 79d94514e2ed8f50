// Depth ISP layer: the registry of depth companion chips, one list per I2C
// bus index, their lookup by name or by probing a bus, the acquisition of
// their I2C client, the seven-slot operation table and the per-frame 3A
// record they are given.
#pragma once
#include <cstdint>

#include "drivers/i2c.h"
#include "rtos/krx_list.h"

struct depthisp_dev_t;

// The 38-byte per-frame 3A record: a wire format, packed, little-endian.
struct __attribute__((packed)) depthisp_3a_info_t {
    uint32_t m_expo;
    uint16_t m_s_gain;
    uint16_t m_colour[3];
    uint16_t m_ae_value;
    uint16_t m_const_5000;
    uint16_t m_af_value;
    uint8_t m_vcm_state;
    uint32_t s_expo;
    uint16_t s_s_gain;
    uint16_t s_colour[3];
    uint16_t s_ae_value;
    uint16_t s_const_5000;
    uint16_t s_af_value;
    uint8_t s_vcm_state;
};
static_assert(sizeof(depthisp_3a_info_t) == 38, "3A record size");
static_assert(__builtin_offsetof(depthisp_3a_info_t, m_vcm_state) == 18, "main lens state");
static_assert(__builtin_offsetof(depthisp_3a_info_t, s_expo) == 19, "secondary block");
static_assert(__builtin_offsetof(depthisp_3a_info_t, s_s_gain) == 23, "secondary gain");
static_assert(__builtin_offsetof(depthisp_3a_info_t, s_colour) == 25, "secondary colours");
static_assert(__builtin_offsetof(depthisp_3a_info_t, s_vcm_state) == 37, "secondary lens state");

struct depthisp_ops_t {
    int (*setup)(depthisp_dev_t *dev, uint8_t chip_type);
    int (*get_chip_id)(depthisp_dev_t *dev, uint8_t *chip_id);
    int (*set_scenario_mode)(depthisp_dev_t *dev, uint8_t scenario, uint8_t param);
    int (*stream_onoff)(depthisp_dev_t *dev, uint8_t img0_on, uint8_t img1_on, uint8_t depth_on);
    int (*set_ouput_fmt)(depthisp_dev_t *dev, uint8_t fmt0, uint8_t fmt1, uint8_t fmt2);
    int (*wait_status_ready)(depthisp_dev_t *dev);
    int (*set_3a_info)(depthisp_dev_t *dev, depthisp_3a_info_t *info);
};

struct depthisp_dev_t {
    i2c_client_t i2c_c;
    const char *name;
    const depthisp_ops_t *depthisp_ops;
    list_node list;
};

// The slot's result, or -38 when the table or the slot is missing.
#define depthisp_dev_call(dev, op, ...)                                                          \
    (((dev) != nullptr && (dev)->depthisp_ops != nullptr && (dev)->depthisp_ops->op != nullptr)   \
         ? (dev)->depthisp_ops->op((dev), ##__VA_ARGS__)                                          \
         : -38)

depthisp_dev_t *depthisp_try(uint8_t i2c_idx);
depthisp_dev_t *depthisp_query(const char *name, uint8_t i2c_idx);
int depthisp_get(depthisp_dev_t *dev);
void depthisp_put(depthisp_dev_t *dev);
int depthisp_dev_register(depthisp_dev_t *dev, uint32_t i2c_idx);
void depthisp_dev_unregister(depthisp_dev_t *dev);

int module_init_depthisp(void);
void module_exit_depthisp(void);
