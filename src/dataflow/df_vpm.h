// The video-path multiplexer: the fields that route the streams between the
// stream router, front ends, compression units, scalers and back ends, and
// the per-type settings a use case starts with.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"

struct vpm_cfg_t {
    uint32_t field;       // 0..15
    uint32_t from_port;
    uint32_t reg;         // register selector 1..6
};

struct vpm_cfg_array_t {
    const vpm_cfg_t *array;
    uint32_t count;
};
extern const vpm_cfg_array_t default_vpm_cfg[DF_MAX];

int vpm_select(uint32_t field, uint32_t from_port, uint32_t reg);
int set_isp_vpm(uint32_t field, uint32_t from_port, uint32_t offset);

int set_isp_fe_bypass(uint32_t from_port, uint32_t offset);
int set_isp_be_scaler_1(uint32_t from_port, uint32_t offset);
int set_isp_be_scaler_2(uint32_t from_port, uint32_t offset);
int set_isp_fbcraw_sel_1(uint32_t from_port, uint32_t offset);
int set_isp_fbcraw_sel_2(uint32_t from_port, uint32_t offset);
int set_isp_fbcraw_sel_3(uint32_t from_port, uint32_t offset);
int set_isp_fbdraw_sel_1(uint32_t from_port, uint32_t offset);
int set_isp_fbdraw_sel_2(uint32_t from_port, uint32_t offset);
int set_isp_fbdraw_sel_3(uint32_t from_port, uint32_t offset);
int vpm_field_sel_19(uint32_t from_port, uint32_t offset);
int vpm_field_sel_18(uint32_t from_port, uint32_t offset);
int set_isp_fe_1_memout(uint32_t from_port, uint32_t offset);
int set_isp_fe_2_memout(uint32_t from_port, uint32_t offset);
int vpm_field_none(uint32_t from_port, uint32_t offset);
int set_be_1_select_ispbe_input_src(uint32_t from_port, uint32_t offset);
int set_be_2_select_ispbe_input_src(uint32_t from_port, uint32_t offset);
