// Services of the modules that the manager calls directly (outside the ten
// operations). Each module's adapter defines its own. Handles are the
// module's own; the manager calls these only when the module exists.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"

// statistics (parse one buffer, or merge the two stripes)
int stat3a_parse(algo_handle_t *h, uint32_t instance, const void *buf, cfg_tab_t *cfg_stat3a);
int stat3a_dual_pipe_merge(algo_handle_t *h, const void *buf1, const void *buf2, cfg_tab_t *cfg_stat3a);
// AE
int ae_exec_on_frame(algo_handle_t *h, uint32_t stat_time);
int ae_on_fe_eof_msg(algo_handle_t *h, uint32_t eof_time);
int ae_stream_on_prepare(algo_handle_t *h, uint32_t sum_mode);
int ae_update_pt(algo_handle_t *h, algo_pt_t *pt_all);
int ae_set_lock(algo_handle_t *h, uint8_t lock);
int ae_on_stop_stream(algo_handle_t *h);
// AWB
int awb_update_pt(algo_handle_t *h, algo_pt_t *pt_all);
int awb_set_lock(algo_handle_t *h, uint32_t lock);
// AF framework
int af_on_stop(algo_handle_t *h);
int af_handle_switch_uc(algo_handle_t *h);
// face detection
int fd_get_msg(algo_handle_t *h, uint32_t fd_size, uint32_t frame_num, uint32_t cam_id, uint32_t fd_exc);
// back-end statistics and the copies of the per-frame configuration
int drc_update_stat(algo_handle_t *h, uint32_t instance, const drc_update_t *p1, const drc_update_t *p2);
int drc_get_updated_cfg(algo_handle_t *h, cfg_tab_t *frame_tab, uint32_t instance, uint32_t state);
int ce_update_stat(algo_handle_t *h, uint32_t instance, uint32_t flow, const uint16_t *shh1, const uint16_t *shh2,
                   const uint8_t *ss1, const uint8_t *ss2);
int cc_update_stat(algo_handle_t *h, uint32_t instance, const cc_update_t *p1, const cc_update_t *p2);
int cc_set_bypass(algo_handle_t *h, uint32_t bypass);
int lsc_set_bypass(algo_handle_t *h, uint32_t bypass);
// Hands out the address of an instance's colour-shading calibration of the
// lens-shading module (AWB reads it); -1 when there is none to give.
int lsc_get_cs_calib3(algo_handle_t *h, uint32_t instance, const void **out);
// 0 when the raw-noise module's manual settings are in the shadow table.
int rawnf_get_manual_reg_out(algo_handle_t *h, cfg_tab_t *shadow, uint32_t instance, uint32_t state);
// The TNR bypass word last asked for; negative when unknown.
int tnr_get_last_status(algo_handle_t *h);
// AE services the flash module calls from its thread.
int ae_set_flash_cap_params(algo_handle_t *h, int32_t ratio_factor, uint32_t preview_expo, uint32_t preview_gain,
                            uint32_t preflash_expo, uint32_t preflash_gain);
int ae_set_step(algo_handle_t *h, uint32_t step);
int ae_resume_expo_gain(algo_handle_t *h, uint32_t expo, uint32_t gain);
int ae_on_preflash_state(algo_handle_t *h, uint8_t preflash_on);
int ae_get_ae_params(algo_handle_t *h, int32_t *LV);
// Lens shading: take the white point of the frame before the preflash.
int set_lsc_preflash_state(algo_handle_t *h);
// AWB: the 32 column and 32 row centres of the statistics blocks, in pixels.
int awb_get_blk_pos(algo_handle_t *h, uint16_t *columns, uint16_t *rows);
