// The dual-camera core's device calls. The AF device table is not part of the
// image yet: until it is, every call answers as a table without context does.
#include "algo/af/dual/oru_dev.h"

int oru_dev_get_depth_otp(ST_AF_DATA_HANDLE *, uint8_t *) { return -1; }
int oru_dev_get_frame_rate(ST_AF_DATA_HANDLE *) { return -1; }
int oru_dev_set_vcm_code(ST_AF_DATA_HANDLE *, int, uint32_t, uint32_t) { return -1; }
int oru_dev_yuvrect_to_rawrect(ST_AF_DATA_HANDLE *, const af_rect_t *, af_rect_t *) { return -1; }
int oru_dev_rawrect_to_yuvrect(ST_AF_DATA_HANDLE *, const af_rect_t *, af_rect_t *) { return -1; }
int oru_dev_get_vsync_time(ST_AF_DATA_HANDLE *, uint32_t *) { return -1; }
int oru_dev_get_stat3a_time(ST_AF_DATA_HANDLE *, uint32_t *) { return -1; }
int oru_dev_get_ae_lock_effect(ST_AF_DATA_HANDLE *, int32_t *) { return -1; }
int oru_dev_get_direct_trans_base(ST_AF_DATA_HANDLE *, uint8_t *) { return -1; }
int oru_dev_set_direct_trans_base(ST_AF_DATA_HANDLE *, const uint8_t *) { return -1; }
