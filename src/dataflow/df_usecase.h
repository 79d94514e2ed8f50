// Camera acquisition and use-case set-up: the camera's algorithm manager,
// the check of the requested streams, the sensor-mode choice, the set-up and
// end of a use case, and the switches the extended commands set.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"

// Mode bits of usecase_cfg_t.mode_flags.
#define UC_MODE_BIT_2 0x2u
#define UC_MODE_BIT_3 0x4u
#define UC_MODE_BIT_4 0x8u
#define UC_MODE_BIT_5 0x40u
#define UC_MODE_BIT_6 0x200u

#define DF_PREVIEW_MAX_W 1920u
#define DF_PREVIEW_MAX_H 1080u
#define DF_FPS_DEFAULT_INTERVAL 33333u
#define DF_MIN_VBLANK_DEFAULT 600u
#define DF_USECASE_LOG_LEVEL 0x65u
#define DF_FAST_MODE_LOG_LEVEL 0x21u

int dataflow_acquire_camera(const msg_req_acquire_camera_t *req);
int check_usecase_config(const usecase_cfg_t *use_cfg);
int dataflow_calc_sensor_size(const usecase_cfg_t *use_cfg, uint32_t *width, uint32_t *height);
int dataflow_init(const usecase_cfg_t *use_cfg, uint32_t type, uint32_t *width, uint32_t *height,
                  uint32_t *blanking);
int dataflow_deinit(void);
int dataflow_set_flag(uint32_t flag, uint32_t value);
int dataflow_set_dis_flag(uint32_t value);
int dataflow_set_raw_invalid(uint32_t flow, uint32_t status);
// Gives every blob of the list back whole and answers its request as flushed.
void free_blob_list(list_node *head);
// The eight blob lists and the flush list as empty lists (the private
// state's cleared form: a request may reach either pipe's lists at any time).
void dataflow_blob_lists_setup(df_priv_t *priv);
void dataflow_put_tnr_intern_buf(void);
// The blanking class of a minimum vertical blanking in microseconds.
uint32_t dataflow_blanking_class(uint32_t min_vblank);
