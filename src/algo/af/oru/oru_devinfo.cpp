// Device and environment information of the dual-camera core.
#include "algo/af/oru/oru_devinfo.h"

#include <cstring>

#include "algo/af/oru/oru_log.h"

namespace {
constexpr char kDeviceAer[] = "AFGetDeviceAer";
// Both limits are inclusive in size_ok: 140 and 4096 pass, 139 and 4097 do not.
constexpr int32_t kPreviewMin = 140, kPreviewMax = 4096;
// Lies above the limit of 19 in OruAFGetNightFlag, so a missing frame rate cannot raise the night
// flag by itself.
constexpr int32_t kDefaultFps = 30;
constexpr int32_t kLaserDirty = 2;
constexpr int32_t kVideoRecording = 4;

void laser_defaults(ST_AF_DATA_HANDLE *h)
{
    h->laserDist = ORU_LASER_DEFAULT_MM;
    h->rangeStatus = -1;
    h->laserRtn = 1000;
    h->laserFourth = 1000;
}

// The confidence of 0 marks the distance as not measured. APPreview is left as it was.
void depth_defaults(ST_AF_DATA_HANDLE *h)
{
    h->dcamera.distance = ORU_DEPTH_DEFAULT_MM;
    h->dcamera.confidence = 0;
    h->dcamera.multiDepth = 0;
}

bool size_ok(int32_t v)
{
    return v >= kPreviewMin && v <= kPreviewMax;
}

// Leaves one of three states in iD2State: 0 for no depth, 1 for a map that still has to be
// analysed, 2 for figures taken as the device gave them. State 1 is set before the map is fetched
// and stays if the fetch fails, so a reader of the map must test DType or dmapData instead.
void read_depth(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    oru_run_words_t &r = h->run;
    // The depth map is this frame's or none: a map fetched in an earlier frame
    // points into that frame's data, and its readers (the laser spot's depth
    // class among them) would take it for this frame's.
    h->DType = 0;
    h->dmapData = nullptr;
    // Both switches must be 1. With either off the device is not asked, and the defaults replace
    // the figures of an earlier frame.
    if (h->dcamera_enable != 1 || h->iSingalOrDualMode != 1) {
        r.iD2State = 0;
        depth_defaults(h);
        return;
    }
    if (d->af_get_depth_info == nullptr || d->af_get_depth_info(d, &h->dcamera) != 0) {
        depth_defaults(h);
        r.iD2State = 0;
        return;
    }
    const oru_dcamera_t &dc = h->dcamera;
    // Three zero figures with both preview words set mean that only a map is on offer. A distance
    // of 800 goes to state 2 without fetching a map, and so do zero figures when either preview
    // word is 0.
    if (dc.distance == 0 && dc.confidence == 0 && dc.multiDepth == 0 && dc.APPreview[0] != 0 &&
        dc.APPreview[1] != 0) {
        r.iD2State = 1;
        // Cleared before the fetch so that an earlier map's size does not survive a failure.
        h->dmapWidth = h->dmapHeight = 0;
        // The pointer is fetched into a local, so a failed call cannot leave a half-set map in the
        // handle.
        uint8_t *map = nullptr;
        if (d->depth_get_dmap_data == nullptr || d->depth_get_dmap_data(d, &map, &h->dmapWidth, &h->dmapHeight) != 0) {
            ORU_LOGE_AT(kDeviceAer, "[smartAf] %s Get D2Data Error\n", kDeviceAer);
            depth_defaults(h);
        } else {
            h->dmapData = map;
            h->DType = 1;
        }
    } else {
        r.iD2State = 2;
    }
}

void read_laser(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    // A failed query is only logged. The test below then works with the value the handle holds.
    if (d->af_get_laser_dirty == nullptr || d->af_get_laser_dirty(d, &h->iLaserDirtyValue) != 0)
        ORU_LOGE_AT(kDeviceAer, "[smartAf]AFGetDeviceInfo: interface of 'af_get_laser_dirty' is error!\n");
    ORU_LOGD_AT(kDeviceAer, "[smartAf]AFGetDeviceInfo: iLaserDirtyValue = %d, laser_enable = %d\n", h->iLaserDirtyValue,
                h->laser_enable);
    // laser_enable is decided afresh on each call: this value switches it off and any other
    // switches it on, overriding what was set elsewhere.
    if (h->iLaserDirtyValue == kLaserDirty) {
        h->laser_enable = 0;
        laser_defaults(h);
        return;
    }
    h->laser_enable = 1;
    if (d->af_get_laser_info == nullptr ||
        d->af_get_laser_info(d, &h->laserDist, &h->rangeStatus, &h->laserRtn, &h->laserFourth) != 0) {
        laser_defaults(h);
        return;
    }
    // A "valid" reading of no distance and no return signal is no reading.
    if (h->laserDist < 0.1f && h->rangeStatus == 0 && h->laserRtn == 0)
        laser_defaults(h);
}
}  // namespace

// Failures are logged but not returned, so the frame goes on with the samples already in the
// handle.
void AFDeviceCheckSensor(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d->af_get_gsensor_data == nullptr ||
        d->af_get_gsensor_data(d, &h->gsensor_xyz) != 0)
        ORU_LOGE("[smartAf]AFGetDeviceInfo: af_get_gsensor_data error!\n");
    if (d->af_get_gyro_sensor_data == nullptr ||
        d->af_get_gyro_sensor_data(d, &h->gyroSamples) != 0)
        ORU_LOGE("[smartAf]AFGetDeviceInfo: af_get_gyro_sensor_data error!\n");
}

// Knows two grades of failure. Without an exposure time or a positive gain the frame is given up;
// the other readings are logged and the frame continues. A return of -1 comes before the depth and
// laser are read, so those fields do not belong to this frame then.
int AFGetDeviceAer(int flow, ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    oru_run_words_t &r = h->run;
    if (d->af_get_actual_exposure == nullptr || d->af_get_actual_exposure(d, flow, &h->exposureTime) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal af_get_actual_exposure\n");
        return -1;
    }
    // A missing callback yields 0, which the test below rejects just like an illegal gain.
    h->gain = d->af_get_ae_gain != nullptr ? d->af_get_ae_gain(d) : 0;
    if (h->gain <= 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal ae_gain %d\n", h->gain);
        return -1;
    }
    h->ae_stable = d->af_get_ae_stable != nullptr ? d->af_get_ae_stable(d, flow) : 0;
    ORU_LOGD("[smartAf]AFGetDeviceInfo: ae_gain %4d,ae_stable %4d, exposure_time %4d iso %4d\n", h->gain,
             h->ae_stable, h->exposureTime, h->iso);
    const int fps = d->af_get_frame_rate != nullptr ? d->af_get_frame_rate(d) : 0;
    h->iFps = fps > 0 ? fps : kDefaultFps;
    // Constants, not device readings: values stored in these two fields from outside are replaced
    // on each successful pass.
    h->iso = 32;
    h->iAWBratio = 256;

    // The callback wants a signed pointer while the field is unsigned, so the value goes through a
    // local. Starting from the current value means that a call which writes nothing leaves the
    // field unchanged.
    int32_t expo = static_cast<int32_t>(h->ae_expo_value);
    // Collected with |= so that one failed reading does not skip the next ones. The || inside each
    // line still keeps a null callback from being called.
    bool bad = false;
    bad |= d->af_get_ae_lum == nullptr || d->af_get_ae_lum(d, flow, &h->currLum) != 0;
    bad |= d->af_get_ae_target_lum == nullptr || d->af_get_ae_target_lum(d, &h->ae_target_lum) != 0;
    bad |= d->af_get_ae_cur_lum == nullptr || d->af_get_ae_cur_lum(d, &h->ae_cur_lum) != 0;
    bad |= d->af_get_flash_mode == nullptr || d->af_get_flash_mode(d, &h->flash_mode) != 0;
    bad |= d->af_get_flash_trigger_param == nullptr ||
           d->af_get_flash_trigger_param(d, &h->flashDevWords[0], &h->flashDevWords[1], &h->flashDevWords[2]) != 0;
    bad |= d->af_get_ae_expo_value == nullptr || d->af_get_ae_expo_value(d, &expo) != 0;
    h->ae_expo_value = static_cast<uint32_t>(expo);
    bad |= d->af_get_assistant_flash_mode == nullptr || d->af_get_assistant_flash_mode(d, &h->assistant_flash_mode) != 0;
    // Fills the temperatures of both flows and tolerates a failure. The current flow's own pair is
    // read again in OruAFGetDeviceInfo, where a failure ends the frame.
    for (int f = 0; f < ORU_FLOWS; f++)
        bad |= d->af_get_thermal_meter == nullptr ||
               d->af_get_thermal_meter(d, f, &r.sensorTempAll[f], &r.driverTempAll[f]) != 0;
    bad |= d->af_get_smart_ae_info == nullptr || d->af_get_smart_ae_info(d, &h->cur_smart_ae_expo_comp) != 0;
    bad |= d->af_get_profession_camera == nullptr || d->af_get_profession_camera(d, &r.iProfessionCamera) != 0;
    bad |= d->af_get_video_mode == nullptr || d->af_get_video_mode(d, &h->videoMode) != 0;
    if (bad)
        ORU_LOGE("[smartAf]AFGetDeviceAer: ae lum or flash mode or flash trigger or expo value or assistant flash "
                 "mode function is error\n");
    const af_motion_samples_t *g = &h->gsensor_xyz;
    ORU_LOGI("[smartAf]AFGetInfo:  gsensor_xyz[0]:[%d,%d,%d],expovalue 0x%x iso:%d,expotime:%d,gain:%d,ae_stable:%d,"
             "fps:%d,iAWBratio:%d,iZoom:%d\n",
             g->xyz[0][0], g->xyz[0][1], g->xyz[0][2], h->ae_expo_value, h->iso, h->exposureTime, h->gain,
             h->ae_stable, h->iFps, h->iAWBratio, h->iZoom);
    // Neither reading can fail the frame, because both fall back to their defaults.
    read_depth(h);
    read_laser(h);
    return 0;
}

int AFCheckImageSize(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    uint32_t w = 0, ht = 0;
    if (d->af_get_preview_size == nullptr || d->af_get_preview_size(d, &w, &ht) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal preview_size\n");
        return -1;
    }
    // Stored before the range check, so after a return of -1 the handle may hold a rejected size.
    // A width above INT32_MAX turns negative in the cast and is refused by size_ok.
    h->preview_width = static_cast<int32_t>(w);
    h->preview_height = static_cast<int32_t>(ht);
    ORU_LOGD("[smartAf]AFGetDeviceInfo: preview_width %d, preview_height %d \n", h->preview_width, h->preview_height);
    if (!size_ok(h->preview_width) || !size_ok(h->preview_height)) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal preview width or height\n");
        return -1;
    }
    if (d->af_get_raw_size == nullptr || d->af_get_raw_size(d, &w, &ht) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal raw_size\n");
        return -1;
    }
    h->raw_width = static_cast<int32_t>(w);
    h->raw_height = static_cast<int32_t>(ht);
    if (w == 0 || ht == 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal raw width or height\n");
        return -1;
    }
    ORU_LOGD("[smartAf]AFGetDeviceInfo: raw_width %d, raw_height %d \n", h->raw_width, h->raw_height);
    if (d->af_get_crop_raw_size == nullptr || d->af_get_crop_raw_size(d, &h->crop_width, &h->crop_height) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal crop_size\n");
        return -1;
    }
    if (h->crop_width == 0 || h->crop_height == 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal raw width or height\n");
        return -1;
    }
    ORU_LOGD("[smartAf]AFGetDeviceInfo: crop_width %d, crop_height %d \n", h->crop_width, h->crop_height);
    // Only the widths enter, and the square below turns the ratio into an area scale: a crop width
    // of 4000 over a preview width of 1000 gives 4, hence fAreaScale 16.
    const float ratio = h->preview_width != 0
                            ? static_cast<float>(h->crop_width) / static_cast<float>(h->preview_width)
                            : 1.0f;
    // The converted rectangle is not used. The call just has to succeed, and a failure ends the
    // check before fAreaScale is updated.
    const af_rect_t probe = {0, 0, 216, 216};
    af_rect_t raw = {0, 0, 0, 0};
    if (d->af_yuvrect_to_rawrect == nullptr || d->af_yuvrect_to_rawrect(d, &probe, &raw) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal raw width or height\n");
        return -1;
    }
    h->run.fAreaScale = ratio * ratio;
    ORU_LOGD("[smartAf]AFCheckImageSize end\n");
    return 0;
}

// The frame's request decides (its run type is recorded only after this
// check): a touch frame keeps its rectangle in video recording.
int AFCheckRectSize(int type, ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    af_focus_rect_t focus = {};
    if (d->af_get_focus_rect == nullptr || d->af_get_focus_rect(d, &focus) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: illegal af_get_focus_rect\n");
        return -1;
    }
    // A reference into the handle, so mFocusRect is already overwritten when one of the checks
    // below returns -1.
    af_rect_t &r = h->mFocusRect;
    r = focus.rect;
    // In video recording outside the profession camera, a frame that is not a touch loses its
    // rectangle. The all-zero rectangle passes the bounds below and the function returns 0.
    if (h->videoMode == kVideoRecording && h->run.iProfessionCamera == 0 && type != 2)
        r = af_rect_t{0, 0, 0, 0};
    else if (r.left < 0 || r.top < 0)
        return -1;
    // Summed in 64 bits because left plus width could overflow 32. The edge may touch the border:
    // with a preview width of 1000, left 500 and width 500 pass, and width 501 fails.
    const int64_t right = static_cast<int64_t>(r.left) + r.width, bottom = static_cast<int64_t>(r.top) + r.height;
    if (r.width < 0 || r.height < 0 || right > h->preview_width || bottom > h->preview_height ||
        r.width > h->preview_width || r.height > h->preview_height)
        return -1;
    ORU_LOGD("[smartAf]AFGetDeviceInfo: rect[%d %d %d %d]\n", r.left, r.top, r.width, r.height);
    return 0;
}

// Stops at the first reading the frame cannot do without: exposure, gain, zoom, this flow's
// temperatures, sizes or rectangle. The handle is filled step by step, so after -1 it can mix new
// and old values.
int OruAFGetDeviceInfo(int flow, int type, ST_AF_DATA_HANDLE *h)
{
    // Without the device table every callback would dereference NULL, and a
    // flow outside 0..1 would index past the per-flow records.
    if (h == nullptr || h->afdevice == nullptr || flow < 0 || flow >= ORU_FLOWS)
        return -1;
    ZelAFDeviceImpl *d = h->afdevice;
    oru_run_words_t &r = h->run;
    AFDeviceCheckSensor(h);
    if (AFGetDeviceAer(flow, h) != 0) {
        ORU_LOGE("[smartAf]OruAFGetDeviceInfo: AFGetDeviceAer is error\n");
        return -1;
    }
    if (d->af_get_zoom_ratio == nullptr || d->af_get_zoom_ratio(d, &h->iZoom) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: interface of 'af_get_zoom_ratio' is error!\n");
        return -1;
    }
    ORU_LOGD("[smartAf]AFGetDeviceInfo: iZoom %d\n", h->iZoom);
    // Unlike zoom, a failed tracking query does not end the frame; it counts as mode 0.
    if (d->af_get_target_track_mode == nullptr || d->af_get_target_track_mode(d, &h->trackMode) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: interface of 'af_get_target_track_mode' is error!\n");
        h->trackMode = 0;
    }
    ORU_LOGI("[smartAf]AFGetDeviceInfo: track mode %d\n", h->trackMode);
    if (d->af_get_thermal_meter == nullptr || d->af_get_thermal_meter(d, flow, &r.sensorTemp, &r.driverTemp) != 0) {
        ORU_LOGE("[smartAf]AFGetDeviceInfo: interface of 'af_get_thermal_meter' is error!\n");
        return -1;
    }
    ORU_LOGD("[smartAf]AFGetDeviceInfo, sensorTemp = %d, driverTemp = %d\n", r.sensorTemp, r.driverTemp);
    // Must precede the rectangle check, which measures against the preview size stored here.
    if (AFCheckImageSize(h) != 0) {
        ORU_LOGE("[smartAf]OruAFGetDeviceInfo: AFCheckImageSize is error\n");
        return -1;
    }
    if (AFCheckRectSize(type, h) != 0) {
        ORU_LOGE("[smartAf]OruAFGetDeviceInfo: AFCheckRectSize is error\n");
        return -1;
    }
    return 0;
}

// Has to run before OruAFSetVideoCoarseStep, which branches on the flag. If the query fails, the
// flag keeps its value.
void OruAFIsApertureMode(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d->af_get_aperture_mode == nullptr || d->af_get_aperture_mode(d, &h->ucIsApertureMode) != 0)
        ORU_LOGE("[smartAf]%s: af_get_aperture_mode function is error\n", __func__);
    ORU_LOGD("[smartAf]%s: ucIsApertureMode:%d\n", __func__, h->ucIsApertureMode);
}

// Folds the request into two run types: 2 stays 2, and anything else becomes 1.
// OruAFModifyPointLightPara tests this field.
void OruAFRecordRealType(int type, ST_AF_DATA_HANDLE *h)
{
    h->eRelType = type == 2 ? 2 : 1;
    ORU_LOGI("OruAFRecordRealType: type %d\n", type);
}

void OruAFSetVideoCoarseStep(int flow, ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d->af_get_video_mode == nullptr || d->af_get_video_mode(d, &h->videoMode) != 0)
        ORU_LOGE("[smartAf]AFGetDeviceInfo: video mode  function is error\n");
    // Aperture mode wins over the device's video mode and leaves the steps alone. The override
    // lasts only until AFGetDeviceAer reads videoMode again.
    if (h->ucIsApertureMode == 1) {
        h->videoMode = 2;
        return;
    }
    af_ctrl *c = h->af_ctrl[flow];
    if (h->videoMode != kVideoRecording || c == nullptr || c->vcm_info == nullptr)
        return;
    c->single_frame_af = 0;
    vcm_info_t *v = c->vcm_info;
    // Video recording searches in finer steps: half the normal step, or a quarter while the stage
    // is below 3. A normalStep of 30 gives 15 or 7, since the shift rounds down.
    int32_t step = v->normalStep >> 1;
    if (h->stage[flow] < 3)
        step = v->normalStep >> 2;
    v->coarseStep = step;
    h->iVCMStep[0] = step;
}

void OruAFGetNightFlag(int type, ST_AF_DATA_HANDLE *h)
{
    // Changes the flag only in focus states 0 and 2. The gap between the limits is a hysteresis:
    // without low light, 16 fps sets the flag, 20 clears it, and 17 to 19 keep it, so a rate
    // wavering there does not toggle it. A touch during video recording gets 0 even in the dark.
    if (h->eFocusState == 0 || h->eFocusState == 2) {
        if (h->bLowLightFlag == 1 || h->iFps < 17)
            h->iNightRectModify = (type == 2 && h->videoMode == kVideoRecording) ? 0 : 1;
        else if (h->bLowLightFlag == 0 && h->iFps > 19)
            h->iNightRectModify = 0;
    }
    ORU_LOGD("[smartAf]OruAFGetNightFlag: iNightRectModify %d\n", h->iNightRectModify);
}

// Needs the run type and the night flag of this frame, so it belongs after OruAFRecordRealType and
// OruAFGetNightFlag.
void OruAFModifyPointLightPara(ST_AF_DATA_HANDLE *h)
{
    if (h->eRelType == 1 || h->eRelType == 2)
        h->vcm_info.iPointLightTh = h->iNightRectModify == 1 ? 12 : 32;
}
