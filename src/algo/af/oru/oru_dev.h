// The dual-camera core's calls into the AF device table: one wrapper per
// device slot it uses, so the argument order of each slot is written once.
// Each returns the slot's result; -1 when the handle has no device table.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

int oru_dev_get_depth_otp(ST_AF_DATA_HANDLE *h, uint8_t *buf);                    // slot 4
int oru_dev_get_frame_rate(ST_AF_DATA_HANDLE *h);                                 // slot 10
int oru_dev_set_vcm_code(ST_AF_DATA_HANDLE *h, int flow, uint32_t pri, uint32_t sec);  // slot 19
int oru_dev_yuvrect_to_rawrect(ST_AF_DATA_HANDLE *h, const af_rect_t *in, af_rect_t *out);  // slot 45
int oru_dev_rawrect_to_yuvrect(ST_AF_DATA_HANDLE *h, const af_rect_t *in, af_rect_t *out);  // slot 46
int oru_dev_get_vsync_time(ST_AF_DATA_HANDLE *h, uint32_t *us);                   // slot 48
int oru_dev_get_stat3a_time(ST_AF_DATA_HANDLE *h, uint32_t *us);                  // slot 56
int oru_dev_set_stat_area(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window);  // slot 57
int oru_dev_set_hist_window(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect);  // slot 64
int oru_dev_get_ae_lock_effect(ST_AF_DATA_HANDLE *h, int32_t *effect);            // slot 75
int oru_dev_get_camera_id(ST_AF_DATA_HANDLE *h, int32_t *count, int32_t *pri, int32_t *sec);  // slot 82
int oru_dev_get_dual_cam_sheltered(ST_AF_DATA_HANDLE *h, uint8_t *sheltered);    // slot 83
int oru_dev_get_direct_trans_base(ST_AF_DATA_HANDLE *h, uint8_t *rec);            // slot 95, 30 bytes
int oru_dev_set_direct_trans_base(ST_AF_DATA_HANDLE *h, const uint8_t *rec);      // slot 96, 30 bytes
