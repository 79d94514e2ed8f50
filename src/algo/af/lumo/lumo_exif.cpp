// EXIF record, per-frame debug text and the focus trip measured on the
// application processor, for the single-camera core.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_exif.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

// Builds a binary EXIF record and hands it to the device. Fields collect in a working record,
// partly through the bounded put functions; LumoAFSaveExifInfo adds the state of the run, copies
// it to a published record, clears the working one and sends the published one. The focus trip
// measured on the application processor is appended point by point to its own tables, and its
// first points also go into the working record. The end of a fast phase-detection run saves the
// record before it initialises the next run.
constexpr int32_t kApPoints = AF_CURVE_POINTS;
constexpr int32_t kWeightNumerator = 8388608;

// This and the two wider forms do not check the offset, so the caller must keep it inside the
// record. Only the low bits that fit are stored.
void put8(uint8_t *rec, uint32_t off, int32_t v)
{
    rec[off] = static_cast<uint8_t>(v);
}
void put16(uint8_t *rec, uint32_t off, int32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    // memcpy lets a field sit at any offset, aligned or not, in the byte order of the machine.
    memcpy(rec + off, &w, sizeof(w));
}
void put32(uint8_t *rec, uint32_t off, int32_t v)
{
    memcpy(rec + off, &v, sizeof(v));
}

// The four digits of the version text ("Lumo_0.3.8.0" gives "0380").
void version_digits(char out[4])
{
    // Writes exactly four characters with no terminating zero. Digits after the fourth are ignored
    // and a short version is padded, so "1.2" would give "1200".
    int n = 0;
    for (const char *p = LUMO_VERSION; *p != '\0' && n < 4; p++)
        if (*p >= '0' && *p <= '9')
            out[n++] = *p;
    while (n < 4)
        out[n++] = '0';
}

// Sends the published record, never the working one; without a callback nothing is sent.
void send_published(ST_AF_DATA_HANDLE *h)
{
    LUMO_LOGD("exif: i'm notifying upper layer\n");
    if (h->afdevice != nullptr && h->afdevice->af_exif_info != nullptr)
        h->afdevice->af_exif_info(h->afdevice, h->flow, LUMO_EXIF_SIZE, h->exifPublished);
}

}  // namespace

// A field that does not fit inside the record is dropped without notice, here and in the wider
// forms.
void lumo_exif_put8(ST_AF_DATA_HANDLE *h, uint32_t off, int32_t v)
{
    if (off < LUMO_EXIF_SIZE)
        put8(h->exifWork, off, v);
}
void lumo_exif_put16(ST_AF_DATA_HANDLE *h, uint32_t off, int32_t v)
{
    if (off + 2 <= LUMO_EXIF_SIZE)
        put16(h->exifWork, off, v);
}
void lumo_exif_put32(ST_AF_DATA_HANDLE *h, uint32_t off, int32_t v)
{
    if (off + 4 <= LUMO_EXIF_SIZE)
        put32(h->exifWork, off, v);
}
// An offset outside the record reads as 0, which the caller cannot tell from a stored 0.
int32_t lumo_exif_get32(const ST_AF_DATA_HANDLE *h, uint32_t off)
{
    int32_t v = 0;
    if (off + 4 <= LUMO_EXIF_SIZE)
        memcpy(&v, h->exifWork + off, sizeof(v));
    return v;
}

void lumo_debug_log(ST_AF_DATA_HANDLE *h, const char *text, int32_t length)
{
    if (text == nullptr) {
        LUMO_LOGD("[smartAf]%s: log_text is NULL\n", __func__);
        return;
    }
    // No handle has no text area; a negative length, taken as a size, would
    // copy the text past the 800-byte area.
    if (h == nullptr || length < 0)
        return;
    if (!af_debug_text_append(h->debug.text, text, static_cast<uint32_t>(length)))
        LUMO_LOGD("[smartAf]%s:too long\n", __func__);
}

// Writes the digits into both records, so the published one carries the version even before the
// first save.
int AFUpdateVersionExifInfo(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return -1;
    char digits[4];
    version_digits(digits);
    memcpy(h->exifWork, digits, sizeof(digits));
    memcpy(h->exifPublished, digits, sizeof(digits));
    return 0;
}

// The offsets are the layout of the record, so moving one changes what its reader sees. Values put
// into the working record since the last save go out with this one and are then cleared.
int LumoAFSaveExifInfo(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr) {
        LUMO_LOGE("%s: input args err\n", __func__);
        return -1;
    }
    LUMO_LOGD("[smartAf]AFSaveExifInfo +\n");
    uint8_t *w = h->exifWork;
    put8(w, 4, h->point_light_Flag);
    put8(w, 5, h->bDarkScreenFlag);
    put8(w, 6, h->face.bFaceDetect);
    put8(w, 9, h->af_ctrl != nullptr ? h->af_ctrl->single_frame_af : 0);
    put8(w, 11, h->iNightRectModify);
    put8(w, 13, h->stMotionDet.slowMotionFlg);
    put8(w, 14, h->stMotionDet.fastMotionFlg);
    put8(w, 15, h->bPDAFMotionFlg);
    put8(w, 16, h->bPDAFSceneChangeFlg);
    put8(w, 17, h->bPDAFInZoomFlg);
    put8(w, 18, h->face.FaceTrigger);
    put8(w, 21, h->devByte140);
    put16(w, 22, h->otp.start);
    put16(w, 24, h->otp.end);
    put16(w, 48, h->pos);
    put16(w, 50, h->lensWord);
    put32(w, 56, h->mResult);
    put32(w, 60, h->mResult2);
    put32(w, 64, h->eAFType);
    memcpy(w + 68, &h->mFocusRect, sizeof(af_rect_t));
    memcpy(w + 84, &h->rect_used, sizeof(af_rect_t));
    // The face window, or the rectangle 32 bytes before it in the handle.
    const af_rect_t *face = (h->vcm_info.faceOptionBits & 1u) == 0 ? &h->face.faceBigWin : &h->face.stInitFaceRect;
    memcpy(w + 100, face, sizeof(af_rect_t));
    put32(w, 116, h->iZoom);
    put32(w, 120, h->raw_width);
    put32(w, 124, h->raw_height);
    put32(w, 128, h->preview_width);
    put32(w, 132, h->preview_height);
    put32(w, 200, h->devWords172[0]);
    put32(w, 204, h->trip.af_analysis);
    put32(w, 208, h->ae_expo_value);

    uint8_t *pub = h->exifPublished;
    // When byte 12 is set or the type is 4, only the type word is published and the other fields
    // stay from the previous record.
    if (w[12] != 0 || lumo_exif_get32(h, 64) == 4) {
        memcpy(pub + 64, w + 64, 4);
    } else {
        LUMO_LOGD("exif: i'm copy the data\n");
        memcpy(pub, w, LUMO_EXIF_SIZE);
    }
    // Both branches have copied this word, so it is the current type. Types 2, 3 and 4 get a fresh
    // time stamp, type 4 too, although its other fields were not copied.
    int32_t pubType = 0;
    memcpy(&pubType, pub + 64, sizeof(pubType));
    if (pubType == 2 || pubType == 3 || pubType == 4) {
        uint32_t sec = 0, usec = 0;
        os_get_timestamp(&sec, &usec);
        put32(pub, 156, static_cast<int32_t>(sec));
        put32(pub, 160, static_cast<int32_t>(usec));
        memcpy(pub + 188, h->devWords172, sizeof(h->devWords172));
    }
    // The clear also wipes the version digits, so they are written again right after it. Sending
    // comes last, when the published record is complete.
    memset(w, 0, LUMO_EXIF_SIZE);
    AFUpdateVersionExifInfo(core);
    send_published(h);
    LUMO_LOGD("[smartAf]AFSaveExifInfo -\n");
    return 0;
}

// Sends the last published record again without rebuilding it. A null handle also answers 0.
int AFUpdateRealCodeExifInfo(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h == nullptr)
        return 0;
    send_published(h);
    return 0;
}

// Status 1 adds a sample to four parallel tables that share one index; any other status empties
// them for a new trip. A failed read returns -1 and leaves tables and count alone.
int AFSaveTripFromApFocus(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ZelAFDeviceImpl *d = h->afdevice;
    lumo_ap_trip_t &t = h->apTrip;
    if (d->af_get_yuv_contrast_result == nullptr || d->af_get_yuv_contrast_result(d, &t) != 0) {
        LUMO_LOGE("[smartAf]AFSaveTripFromApFocus: err in AFSaveTripFromApFocus\n");
        return -1;
    }
    if (t.apTripStatus == 1) {
        // A count below 0 would write before the tables (as the sixty-first
        // point would write past them).
        if (h->ap_step_cnt > kApPoints - 1 || h->ap_step_cnt < 0)
            return -1;
        int32_t idx = h->ap_step_cnt;
        const int32_t before = h->ap_step_cnt;
        // A repeated lens code replaces the latest point instead of adding one. With count 3, a
        // new code 210 goes to entry 3 and the count becomes 4; 210 again goes to entry 3. With
        // range option 2 it would go to entry 4, the count staying 4. The test for count 0 keeps
        // the index from becoming -1.
        if (t.normalCode == h->lastApTripCode) {
            if (h->ap_step_cnt != 0 && h->vcm_info.iRangeOption != 2)
                idx = h->ap_step_cnt - 1;
        } else {
            h->ap_step_cnt++;
            h->lastApTripCode = t.normalCode;
        }
        h->apNormal.pt[idx].contrast = t.normalFv;
        h->apNormal.pt[idx].code = t.normalCode;
        // The weight divides by count + 1, taken in 64 bits and at least 1
        // where a count of -1 would make it 0.
        const int64_t div = static_cast<int64_t>(t.count) + 1;
        // The weight falls as the count grows: a count of 0 gives 8388608 and a count of 7 gives
        // 1048576.
        h->apWeight.pt[idx].contrast = static_cast<int32_t>(kWeightNumerator / (div != 0 ? div : 1));
        h->apWeight.pt[idx].code = t.normalCode;
        h->apZone.pt[idx].contrast = t.zoneFv;
        h->apZone.pt[idx].code = t.zoneCode;
        h->apEnlarge.pt[idx].contrast = t.enlargeFv;
        h->apEnlarge.pt[idx].code = t.enlargeCode;
        // The record has room here for sixteen points. The index never exceeds the count before
        // the update, so codes end at offset 322 and focus values at 576.
        if (before <= 15) {
            put16(h->exifWork, 292 + 2 * static_cast<uint32_t>(idx), t.normalCode);
            put32(h->exifWork, 516 + 4 * static_cast<uint32_t>(idx), t.normalFv);
        }
    } else {
        // The last code is reset with the count, so the next trip does not compare its first
        // sample with the old one.
        h->ap_step_cnt = 0;
        h->lastApTripCode = 0;
        memset(&h->apNormal, 0, sizeof(h->apNormal));
        memset(&h->apWeight, 0, sizeof(h->apWeight));
        memset(&h->apZone, 0, sizeof(h->apZone));
        memset(&h->apEnlarge, 0, sizeof(h->apEnlarge));
    }
    LUMO_LOGI("[smartAf]AFSaveTripFromApFocus: apTripStatus = %d, Normal[%d, %d], Zone[%d, %d], Enlarge[%d, %d]\n",
              t.apTripStatus, t.normalCode, t.normalFv, t.zoneCode, t.zoneFv, t.enlargeCode, t.enlargeFv);
    return 0;
}

// The record is saved first, while the handle still describes the finished run. If that fails, -1
// is returned and the next run is not initialised.
int AFPDFastRunningUpdateInfo(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    LUMO_LOGD("[smartAf]AFDetectingUpdateInfo: 21\n");
    LUMO_LOGD("[smartAf]pdaf_fastaf_finish_flag = %d\n", h->pd.pdaf_fastaf_finish_flag);
    h->bRunFinished = 1;
    if (LumoAFSaveExifInfo(core) != 0) {
        LUMO_LOGE("[smartAf]AFUpdateInfo: error in AFSaveExifInfo\n");
        return -1;
    }
    LumoAFRunInit(flow, core);
    if (LumoAFRunCommonInit(core) != 0) {
        LUMO_LOGE("[smartAf]AFUpdateInfo: error in AFRunCommonInit\n");
        return -1;
    }
    return 0;
}

}  // namespace lumo
