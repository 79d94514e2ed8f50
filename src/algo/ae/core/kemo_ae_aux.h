// AE auxiliary controller: the exposure of the second camera of a dual
// module. It does not meter: each frame it follows the setting the main
// controller sent to the main sensor, scaled by the second camera's
// sensitivity ratio, keeps its own queue of settings in flight and reports
// into the shared run parameters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/ae/ae_frame.h"
#include "algo/ae/core/kemo_ae_types.h"

struct ae_aux_manual_t {
    uint32_t fi;
    uint32_t expo;
    uint32_t gain;
    uint32_t reserved[3];
};

struct ae_aux_ctx_t {
    const ae_calib_t *calib;
    ae_dev_impl_t *dev_impl;
    ae_frame_t *frame;
    ae_run_param_t *run_param;
    float ratio;
    int32_t lock_state;
    int32_t light_value;
    uint32_t norm_expo;
    int32_t queue_depth;
    uint32_t pad;  // the settings below are 8-aligned on every target
    ae_expo_setting_t queue[4];
    ae_expo_setting_t cur;
    ae_expo_setting_t pending;
    ae_expo_setting_t applied;
    ae_aux_manual_t manual;
    uint32_t user_expo, user_gain;
    uint32_t line_expo_us;
    int32_t delta_fi;
    int32_t sync_state;  // 0 in sync, 1 second camera early, 2 late
    int32_t sof_irq_count;
    int32_t sync_count;
    int32_t sync_applied;
};
static_assert(sizeof(ae_aux_ctx_t) == 264, "auxiliary controller");
static_assert(offsetof(ae_aux_ctx_t, queue) == 40, "auxiliary controller");

typedef ae_aux_ctx_t *aux_handle;

int kemo_ae_aux_data_init(aux_handle *handle, const ae_calib_t *calib, ae_dev_impl_t *dev_impl, ae_frame_t *frame,
                          ae_run_param_t *run_param);
int kemo_ae_aux_exit(aux_handle *handle);
int kemo_ae_aux_set_manual_expo(aux_handle aux, uint32_t expo);
int kemo_ae_aux_set_manual_gain(aux_handle aux, uint32_t gain);
int kemo_ae_aux_set_manual_fi(aux_handle aux, uint32_t fi);
int kemo_ae_aux_reset_manual_value(aux_handle aux);
int kemo_ae_aux_set_user_expo(aux_handle aux, uint32_t expo);
int kemo_ae_aux_set_user_gain(aux_handle aux, uint32_t gain);
int kemo_ae_aux_set_user_iso(aux_handle aux, uint32_t iso);
int kemo_ae_aux_set_lock_state(aux_handle aux, int32_t lock);
int kemo_ae_aux_set_sync_state(aux_handle aux, uint32_t sof_main, uint32_t sof_aux, uint32_t irq_main,
                               uint32_t irq_aux);
int kemo_ae_aux_get_next_expo_data(aux_handle aux, uint32_t *next_expo);
int kemo_ae_aux_set_vts(aux_handle aux, uint32_t fi);
int kemo_ae_aux_set_first_queue(aux_handle aux, const ae_expo_setting_t *setting, uint32_t line_expo_us);
int kemo_ae_aux_post_end_of_frame(aux_handle aux, uint32_t event_time);
int kemo_ae_aux_post_sensor_setting_queue(aux_handle aux);
int kemo_ae_aux_calc_stream_switch_expo_gain(uint32_t expo, uint32_t gain, float ratio, uint32_t basic_fi,
                                             uint32_t band_step, uint32_t min_gain, ae_expo_setting_t *out);
int kemo_ae_aux_get_run_param(aux_handle aux, ae_run_param_t *run_param);
