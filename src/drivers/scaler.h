// The five YUV scalers behind the back ends (SCALER_DRV) and the prescaler
// (PRESCALER_DRV). The pipeline control programs the scalers through
// do_config with the frame's scaler entries; nothing programs the prescaler.
#pragma once
#include <cstdint>

#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct scaler_dev_t;
// Every slot but do_config holds the device's hardware lock around its
// registers and returns 0 or the lock's error.
struct scaler_ops_t {
    // A crop or an output size minus 1 at or below -1, a factor of 0 or less
    // (or any value whose 16.16 form does not fit 32 bits) gives -1, nothing
    // written; a fraction above -1 truncates to 0.
    int (*set_crop)(scaler_dev_t *dev, const scaler_cfg_t *cfg);
    int (*set_scale_factor)(scaler_dev_t *dev, float hfactor, float vfactor);
    int (*set_uv_offset)(scaler_dev_t *dev, uint32_t horizontal, uint32_t vertical);
    int (*set_bypass)(scaler_dev_t *dev, uint8_t hbypass, uint8_t vbypass);
    int (*set_output_format)(scaler_dev_t *dev, uint8_t format);
    int (*set_horz_override)(scaler_dev_t *dev, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    int (*set_vert_override)(scaler_dev_t *dev, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    int (*get_debug_info)(scaler_dev_t *dev, uint32_t *w0, uint32_t *w1, uint32_t *w2, uint32_t *w3);
    int (*set_autogating)(scaler_dev_t *dev, uint32_t enable);
    int (*prepare_config)(scaler_dev_t *dev, const void *param_table, scaler_cfg_t *config_table);
    int (*do_config)(scaler_dev_t *dev, scaler_cfg_t *config_table);
};

struct scaler_dev_t {
    hw_dev dev;
    const scaler_ops_t *ops;
};
static_assert(sizeof(scaler_dev_t) == sizeof(isp_block_dev), "back-end block shape");

// Held in the order 1_1, 1_2, 2_1, 2_2, 3.
extern scaler_dev_t g_scalers[SCALER_NUM];
ISP_BLOCK_ENTRY_DECLS(scaler, scaler_dev_t)

// ---- prescaler ---------------------------------------------------------------
#define PRESCALER_INPUT_UNSET 4

struct prescaler_cfg_t {
    uint32_t to_use;
    struct {
        uint32_t to_use;
        uint32_t bypass;
    } bypass_cfg;
    int32_t input_sel;   // PRESCALER_INPUT_UNSET when unset
    struct {
        uint32_t to_use;
        uint16_t width_1;
        uint16_t left_2;
        uint16_t width_2;
        uint16_t height;
    } crop_cfg;
};
static_assert(sizeof(prescaler_cfg_t) == 28 && offsetof(prescaler_cfg_t, crop_cfg) == 16, "prescaler entry layout");

struct prescaler_dev_t;
struct prescaler_ops_t {
    int (*set_crop)(prescaler_dev_t *dev, uint16_t width_1, uint16_t left_2, uint16_t width_2, uint16_t height);
    int (*set_bypass)(prescaler_dev_t *dev, uint32_t bypass);
    int (*set_input)(prescaler_dev_t *dev, uint32_t input_sel);
    int (*prepare_config)(prescaler_dev_t *dev, const void *param_table, prescaler_cfg_t *config_table);
    int (*do_config)(prescaler_dev_t *dev, prescaler_cfg_t *config_table);
};

struct prescaler_dev_t {
    hw_dev dev;
    const prescaler_ops_t *ops;
};
static_assert(sizeof(prescaler_dev_t) == sizeof(isp_block_dev), "back-end block shape");

extern prescaler_dev_t g_prescaler;
ISP_BLOCK_ENTRY_DECLS(prescaler, prescaler_dev_t)
