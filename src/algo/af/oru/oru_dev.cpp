// The dual-camera core's device calls, through the AF device table.
#include "algo/af/oru/oru_dev.h"

namespace {
// Maps a null handle to a null table, so one pointer test in each wrapper covers both a missing
// handle and a missing table.
ZelAFDeviceImpl *table(const ST_AF_DATA_HANDLE *h)
{
    return h != nullptr ? h->afdevice : nullptr;
}
}  // namespace

// No length goes with buf, so the caller must provide room for what the device writes. -1 is also
// the answer for an empty slot, and then buf is untouched.
int oru_dev_get_depth_otp(ST_AF_DATA_HANDLE *h, uint8_t *buf)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_depth_otp != nullptr ? d->af_get_depth_otp(d, buf) : -1;
}

// Here -1 stands in the place of a rate, so test the result before calculating with it.
// AFGetDeviceAer replaces a rate of 0 or less by 30.
int oru_dev_get_frame_rate(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_frame_rate != nullptr ? d->af_get_frame_rate(d) : -1;
}

int oru_dev_set_vcm_code(ST_AF_DATA_HANDLE *h, int flow, uint32_t pri, uint32_t sec)
{
    ZelAFDeviceImpl *d = table(h);
    // The && chain is evaluated before the ?: and from left to right, so the slot is read only
    // from a table that exists. The casts are there because the slot takes signed codes.
    return d != nullptr && d->af_set_vcm_code != nullptr
               ? d->af_set_vcm_code(d, flow, static_cast<int32_t>(pri), static_cast<int32_t>(sec))
               : -1;
}

int oru_dev_yuvrect_to_rawrect(ST_AF_DATA_HANDLE *h, const af_rect_t *in, af_rect_t *out)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_yuvrect_to_rawrect != nullptr ? d->af_yuvrect_to_rawrect(d, in, out) : -1;
}

// Has the same parameter types as the opposite conversion above, so calling the wrong one
// compiles.
int oru_dev_rawrect_to_yuvrect(ST_AF_DATA_HANDLE *h, const af_rect_t *in, af_rect_t *out)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_rawrect_to_yuvrect != nullptr ? d->af_rawrect_to_yuvrect(d, in, out) : -1;
}

int oru_dev_get_vsync_time(ST_AF_DATA_HANDLE *h, uint32_t *us)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_vsync_time != nullptr ? d->af_get_vsync_time(d, us) : -1;
}

int oru_dev_get_stat3a_time(ST_AF_DATA_HANDLE *h, uint32_t *us)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_stat3a_time != nullptr ? d->af_get_stat3a_time(d, us) : -1;
}

int oru_dev_get_ae_lock_effect(ST_AF_DATA_HANDLE *h, int32_t *effect)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_ae_lock_effect != nullptr ? d->af_get_ae_lock_effect(d, effect) : -1;
}

// rec is a bare pointer without a length. It must point to the 30 bytes the header gives for this
// slot, as must the record passed to the setter below.
int oru_dev_get_direct_trans_base(ST_AF_DATA_HANDLE *h, uint8_t *rec)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_direct_trans_base != nullptr ? d->af_get_direct_trans_base(d, rec) : -1;
}

int oru_dev_set_direct_trans_base(ST_AF_DATA_HANDLE *h, const uint8_t *rec)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_set_direct_trans_base != nullptr ? d->af_set_direct_trans_base(d, rec) : -1;
}

int oru_dev_set_stat_area(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect, int window)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_set_stat_area != nullptr ? d->af_set_stat_area(d, flow, rect, window) : -1;
}

int oru_dev_set_hist_window(ST_AF_DATA_HANDLE *h, int flow, const af_rect_t *rect)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_set_hist_window != nullptr ? d->af_set_hist_window(d, flow, rect) : -1;
}

// With no table or an empty slot the three outputs are not written, so initialise them or check
// the result before reading them.
int oru_dev_get_camera_id(ST_AF_DATA_HANDLE *h, int32_t *count, int32_t *pri, int32_t *sec)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_camera_id != nullptr ? d->af_get_camera_id(d, count, pri, sec) : -1;
}

int oru_dev_get_dual_cam_sheltered(ST_AF_DATA_HANDLE *h, uint8_t *sheltered)
{
    ZelAFDeviceImpl *d = table(h);
    return d != nullptr && d->af_get_dual_cam_sheltered != nullptr ? d->af_get_dual_cam_sheltered(d, sheltered) : -1;
}
