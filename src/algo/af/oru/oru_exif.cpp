// EXIF, debug and detailed-information records of the dual-camera core, and
// the focus trip handed over from the application processor.
#include "algo/af/oru/oru_exif.h"

#include <cmath>
#include <cstring>

#include "algo/af/oru/oru_log.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kExifBytes = sizeof(oru_exif_t);
constexpr int kApTripExifPoints = 11;  // points whose FV and code the EXIF record keeps

uint8_t bit(int32_t v, int n)
{
    return static_cast<uint8_t>((v != 0 ? 1 : 0) << n);
}

// A float of the laser or hybrid data as the EXIF word. A NaN, an infinity or
// a value past the int range has no integer: its conversion is undefined, so
// such a value takes the field's "no result" value instead.
int32_t exif_int(float v, float fallback)
{
    if (!std::isfinite(v) || v > 2147483520.0f || v < -2147483520.0f)
        v = fallback;
    return static_cast<int32_t>(v);
}

void fill_flow(ST_AF_DATA_HANDLE *h, oru_exif_t &ex, int f)
{
    const af_ctrl *c = h->af_ctrl[f];
    ex.curCode[f] = static_cast<uint16_t>(h->stFocusBlock[f].uiCurCodeBak);
    ex.mResult[f] = h->mResult[f];
    ex.using_zone_index[f] = h->stFocusBlock[f].using_zone_index;
    ex.af_analysis[f] = h->trip[f].af_analysis;
    ex.ae_expo_value[f] = h->ae_expo_value;
    // A flow without its control record (failed init) has no range to read.
    if (c != nullptr) {
        ex.vcmRange[f][0] = static_cast<uint16_t>(c->otp.start);
        ex.vcmRange[f][1] = static_cast<uint16_t>(c->otp.end);
    }
    ex.devInfo[f] = h->devInfoByte[f];
    ex.laserEntryCode[0][f] = h->usLaserEntryCode[f];
    ex.laserEntryCode[1][f] = h->usDmapCode[f];
    for (int i = 0; i < ORU_INF_CALIB_DISTANCES; i++) {
        const uint16_t n = h->stInfCalib.usCount[f][i];
        ex.infCalibAvg[f][i] =
            (h->bInfCalibGot == 1 && n > 4) ? static_cast<uint16_t>(h->stInfCalib.usTotalCode[f][i] / n) : 0;
    }
}

}  // namespace

int AFUpdateVersionExifInfo(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return -1;
    int n = 0;
    for (const char *p = ORU_AF_VERSION; *p != '\0' && n < 4; p++) {
        if (*p >= '0' && *p <= '9') {
            h->exifWork.version[n] = *p;
            h->exifPublished.version[n] = *p;
            n++;
        }
    }
    return 0;
}

void AFSendExifInfo(ST_AF_DATA_HANDLE *h)
{
    // Without a core or device table there is nothing to send through (null reads).
    if (h == nullptr || h->afdevice == nullptr || h->afdevice->af_exif_info == nullptr)
        return;
    h->afdevice->af_exif_info(h->afdevice, 0, kExifBytes, &h->exifPublished);
}

int AFSaveExifInfo(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr) {
        ORU_LOGE("%s: input args err\n", "AFSaveExifInfo");
        return -1;
    }
    ZelAFDeviceImpl *d = h->afdevice;
    oru_exif_t &ex = h->exifWork;
    ORU_LOGD("[smartAf]AFSaveExifInfo +\n");
    for (int f = 0; f < ORU_FLOWS; f++)
        fill_flow(h, ex, f);

    ex.otp5m[0] = h->afOtp.cam[0][0].code;
    ex.otp5m[1] = h->afOtp.cam[1][0].code;
    ex.lastConfRect[0] = h->win.pstLastConfRect[0];
    ex.lastConfRect[1] = h->win.pstLastConfRect[1];
    ex.focusRect[0] = h->mFocusRect;
    ex.focusRect[1] = h->secondRect;
    ex.focusRect[2] = h->win.cur.stNormalRect[0];
    ex.triggerRect = h->stTriggerRect;
    af_rect_t fd = {0, 0, 0, 0};
    // No device table (or no slot): nothing to call through, the read counts as failed.
    if (d == nullptr || d->af_get_fd_area == nullptr || d->af_get_fd_area(d, &fd) != 0)
        ORU_LOGE("%s, err\n", "AFSaveExifInfo");
    else if (fd.width != 0)
        ex.triggerRect = fd;

    ex.zoom = h->iZoom;
    ex.raw_width = h->raw_width;
    ex.raw_height = h->raw_height;
    ex.preview_width = h->preview_width;
    ex.preview_height = h->preview_height;
    ex.laserEntryDis[0] = h->iLaserDis;
    ex.laserEntryDis[1] = h->iDmapDist;
    ex.flagA |= bit(h->stFocusBlock[1].point_light_Flag, 0) | bit(h->stFocusBlock[0].point_light_Flag, 1) |
                bit(h->enlarge_flag[1], 2) | bit(h->enlarge_flag[0], 3);
    if (h->af_ctrl[1] != nullptr)
        ex.flagA |= bit(h->af_ctrl[1]->single_frame_af, 4);
    if (h->af_ctrl[0] != nullptr)
        ex.flagA |= bit(h->af_ctrl[0]->single_frame_af, 5);
    ex.flagA |= bit(h->face.bFaceDetect, 6) | bit(h->bNeedAssistFlash, 7);
    ex.flagB |= bit(h->iNightRectModify & 1, 0) | bit(h->stMotionDet.bSlowMotion, 2) |
                bit(h->stMotionDet.bFastMotion, 3) | bit(h->face.bFaceMoveToHold, 4) | bit(h->iCameraIsBlock, 6) |
                bit(h->NoCircleFlag, 7);
    ex.flagD |= static_cast<uint8_t>((h->eAFType & 7) | ((h->videoMode & 7) << 3)) |
                bit(h->iLaserDis & 1, 6) | bit(h->iLaserReliable, 7);
    ex.flagE |= bit(h->dcamera_enable, 0) | bit(h->laser_enable, 1) | bit(h->iUseZoneTryCoarseFlag & 1, 2) |
                bit(h->iReliableDmapFlag, 3);
    ex.laserDist = exif_int(h->stLaserInfo.dist, 5000.0f);
    ex.laserWords[0] = h->stLaserInfo.rangeStatus;
    ex.laserWords[1] = h->stLaserInfo.response;
    ex.dmapDepth = h->dcamera.distance;
    ex.dmapConf = h->dcamera.confidence;
    ex.hybridDist = exif_int(h->ftHybridDist, 0.0f);
    ex.hybridConf = h->iHybridConfidence;
    ex.hybridValues[0] = h->usHybridSuggestCode[0];
    ex.hybridValues[1] = h->usHybridSuggestCode[1];
    // No device table: a call through it would read a null pointer.
    if (d != nullptr && d->af_get_real_vcm_code != nullptr)
        (void)d->af_get_real_vcm_code(d, 1, &ex.realCode[1]);
    static_assert(sizeof(ex.runArea) == sizeof(h->exifRunArea), "run area copy");
    memcpy(ex.runArea, &h->exifRunArea, sizeof(ex.runArea));

    const int afType = ex.flagD & 7;
    const bool keep = ((ex.flagB & 0x02) != 0 || afType == 4) && h->exifPublished.curCode[0] == ex.curCode[0];
    if (keep) {
        h->exifPublished.flagD |= static_cast<uint8_t>((h->videoMode & 7) << 3);
    } else {
        ORU_LOGD("exif: i'm copy the data\n");
        h->exifPublished = ex;
    }
    if (afType == 2 || afType == 3 || afType == 4) {
        uint32_t sec = 0, usec = 0;
        os_get_timestamp(&sec, &usec);
        h->exifPublished.publishTime[0] = static_cast<int32_t>(sec);
        h->exifPublished.publishTime[1] = static_cast<int32_t>(usec);
        for (int i = 0; i < 3; i++)
            h->exifPublished.gsensor[i] = h->gsensor_xyz.xyz[0][i];
    }

    memset(&h->exifWork, 0, sizeof h->exifWork);
    memset(&h->exifRunArea, 0, sizeof h->exifRunArea);
    (void)AFUpdateVersionExifInfo(h);
    AFSendExifInfo(h);
    ORU_LOGD("[smartAf]AFSaveExifInfo\n");
    return 0;
}

void oru_clear_ap_trip(ST_AF_DATA_HANDLE *h)
{
    h->ap_step_cnt = 0;
    memset(&h->apTrip, 0, sizeof h->apTrip);
    memset(&h->fullWinFVFromApFocus, 0, sizeof h->fullWinFVFromApFocus);
    memset(&h->apZone, 0, sizeof h->apZone);
    memset(&h->apEnlarge, 0, sizeof h->apEnlarge);
    h->lastApTripCode = 0;
}

int AFSaveTripFromApFocus(int flow, ST_AF_DATA_HANDLE *h)
{
    if (flow == 1)
        return 0;
    ZelAFDeviceImpl *d = h->afdevice;
    // No device table or slot: the read cannot be made (a null call) and fails.
    if (d == nullptr || d->af_get_yuv_contrast_result == nullptr ||
        d->af_get_yuv_contrast_result(d, &h->apTrip) != 0) {
        ORU_LOGE("[smartAf]AFSaveTripFromApFocus: err in AFSaveTripFromApFocus\n");
        return -1;
    }
    const oru_ap_trip_t &t = h->apTrip;
    int32_t idx = 0;  // the entry the frame wrote (0 when it cleared the tables)
    if (t.apTripStatus == 1) {
        if (t.NormalCode == h->lastApTripCode) {
            idx = h->ap_step_cnt > 0 ? h->ap_step_cnt - 1 : 0;
        } else if (h->ap_step_cnt >= AF_CURVE_POINTS || h->ap_step_cnt < 0) {
            // The tables hold 60 points: a later one would be written past them,
            // so it is left out and the frame goes on.
            ORU_LOGW("[smartAf]AFSaveTripFromApFocus: trip full, code %d dropped\n", (int)t.NormalCode);
            return 0;
        } else {
            h->lastApTripCode = t.NormalCode;
            idx = h->ap_step_cnt++;
        }
        h->fullWinFVFromApFocus.pt[idx].contrast = t.NormalFV;
        h->fullWinFVFromApFocus.pt[idx].code = t.NormalCode;
        h->apZone.pt[idx].contrast = t.ZoneFV;
        h->apZone.pt[idx].code = t.ZoneCode;
        h->apEnlarge.pt[idx].contrast = t.EnlargeFV;
        h->apEnlarge.pt[idx].code = t.EnlargeCode;
        if (h->ap_step_cnt <= kApTripExifPoints) {
            h->exifWork.apTripFV[idx] = static_cast<uint32_t>(t.NormalFV);
            h->exifRunArea.apTripCode[idx] = static_cast<uint32_t>(t.NormalCode);
        }
    } else {
        memset(&h->fullWinFVFromApFocus, 0, sizeof h->fullWinFVFromApFocus);
        memset(&h->apZone, 0, sizeof h->apZone);
        memset(&h->apEnlarge, 0, sizeof h->apEnlarge);
        h->ap_step_cnt = 0;
        h->lastApTripCode = 0;
    }
    ORU_LOGD("[smartAf]AFSaveTripFromApFocus: apTripStatus = %d, Normal[%d, %d], Zone[%d, %d], Enlarge[%d, %d]\n",
             (int)t.apTripStatus, (int)t.NormalCode, (int)t.NormalFV, (int)t.ZoneCode, (int)t.ZoneFV,
             (int)t.EnlargeCode, (int)t.EnlargeFV);
    ORU_LOGD("%s, cur_code(%d), nStepCnt(%d), pstAFDataHandle->ap_step_cnt(%d)\n", "AFSaveTripFromApFocus",
             (int)t.NormalCode, (int)idx, (int)h->ap_step_cnt);
    const af_point_t &p = h->fullWinFVFromApFocus.pt[idx];
    ORU_LOGD("%s, pstAFDataHandle->fullWinFVFromApFocus[%d]=[%d, %d]\n", "AFSaveTripFromApFocus", (int)idx,
             (int)p.contrast, (int)p.code);
    return 0;
}

void AFFillDetailedInfo(int flow, ST_AF_DATA_HANDLE *h)
{
    // Flow 0's control record is missing after a failed init: nothing to read.
    if (flow == 1 || h->af_ctrl[0] == nullptr)
        return;
    const af_ctrl *c = h->af_ctrl[0];
    oru_detailed_info_t &r = h->detailedInfo;
    r.stage = h->stage[0];
    r.eRelType = h->eRelType;
    r.single_frame_af = c->single_frame_af;
    r.timing[0] = c->before_time;
    r.timing[1] = c->lens_time;
    r.timing[2] = c->after_time;
    memcpy(&r.vcmWord172, &h->vcm_info.fSensorElf, sizeof r.vcmWord172);
}

void oru_debug_log(ST_AF_DATA_HANDLE *h, int flow, const char *text, int32_t length)
{
    if (text == nullptr) {
        ORU_LOGE("[smartAf]%s: log_text is NULL\n", __func__);
        return;
    }
    // No core, a flow with no debug record or a negative length: the append
    // would read or write outside the records.
    if (h == nullptr || flow < 0 || flow >= ORU_FLOWS || length < 0)
        return;
    if (!af_debug_text_append(h->debugRecord[flow].text, text, static_cast<uint32_t>(length)))
        ORU_LOGE("[smartAf]%s:too long\n", __func__);
}
