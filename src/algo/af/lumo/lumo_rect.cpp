// Focus windows of the single-camera core: from the focus rectangle the
// camera system reports to the used, large, enlarge, night and face windows.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

constexpr int32_t kMinPreview = 160;
// Side of the square fallback window. At the smallest accepted preview, 160, it is centred at 80 -
// 70 = 10 and so keeps a margin on both sides.
constexpr int32_t kCheckedWin = 140;
constexpr int32_t kTafWin = 216;

struct gsample_t {
    int32_t x, y, z;
};

// Takes only the first motion sample. The bytes are copied out with memcpy because h->gsensor is
// raw storage, so reading it needs no assumption about its alignment.
gsample_t first_gsensor(const ST_AF_DATA_HANDLE *h)
{
    af_motion_samples_t s;
    memcpy(&s, h->gsensor, sizeof(s));
    return {s.xyz[0][0], s.xyz[0][1], s.xyz[0][2]};
}

// Does not clamp: a size above the preview gives a negative left or top, so callers pick a size
// that fits. For 1440x1080 and a 216 square the result is left 720 - 108 = 612 and top 540 - 108 =
// 432.
af_rect_t centred(const ST_AF_DATA_HANDLE *h, int32_t w, int32_t hgt)
{
    return {h->preview_width / 2 - w / 2, h->preview_height / 2 - hgt / 2, w, hgt};
}

// Goes through algo_sat_i32 because a plain cast of a float outside the int32 range is undefined
// in C++.
int32_t trunc_f(float v)
{
    return algo_sat_i32(static_cast<double>(v));
}

}  // namespace

// Only tests the preview size and changes nothing in the handle. A side of exactly 160 passes;
// either side below it gives -1.
int LumoAFRectCheck(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->preview_width < kMinPreview) {
        LUMO_LOGE("[smartAf]AFRectCheck: illegal preview_width %d < %d or %d\n", h->preview_width, kMinPreview,
                  kCheckedWin);
        return -1;
    }
    if (h->preview_height < kMinPreview) {
        LUMO_LOGE("[smartAf]AFRectCheck: illegal preview_height %d < %d or %d\n", h->preview_height, kMinPreview,
                  kCheckedWin);
        return -1;
    }
    return 0;
}

// Checks each axis on its own, so a bad horizontal extent is replaced while a good vertical one
// stays. An empty rectangle at a valid position passes here and is replaced later by
// AFRectEvaluate.
void AFFocusRectCheck(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    af_rect_t &r = h->mFocusRect;
    // The sum is taken in 64 bits because left and width come from outside the core and could
    // overflow 32.
    const int64_t right = static_cast<int64_t>(r.left) + r.width;
    // A rectangle that ends exactly at the preview width counts as outside: with width 1440, left
    // 1300 plus 140 reaches 1440, so the window becomes left 650, width 140.
    if (r.left >= h->preview_width || r.left < 0 || right >= h->preview_width) {
        r.left = h->preview_width / 2 - kCheckedWin / 2;
        r.width = kCheckedWin;
    }
    const int64_t bottom = static_cast<int64_t>(r.top) + r.height;
    if (r.top >= h->preview_height || r.top < 0 || bottom >= h->preview_height) {
        r.top = h->preview_height / 2 - kCheckedWin / 2;
        r.height = kCheckedWin;
    }
    // The face (CAF) or touch (TAF) rectangle of the frame, as the face and
    // touch triggers read it.
    h->stRectOrig = r;
}

// Picks the square side by preview size and stores it for the centre fallback in AFRectEvaluate,
// which therefore has to run after this.
void AFSetDefaultWinSize(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const int32_t w = h->preview_width, ht = h->preview_height;
    int32_t size = 160;
    if ((w == 640 && ht == 480) || (w == 320 && ht == 240) || ht == 864 || ht == 720)
        size = 160;
    else if ((w == 176 || w == 192) && ht == 144)
        size = 140;
    else if ((w == 1440 || w == 1920) && ht == 1080)
        size = 216;
    // The window must be smaller than both preview sides. A height of 160 cannot hold the 160
    // square (160 > 159), so 140 is used.
    if (size > ht - 1 || size > w - 1)
        size = 140;
    h->iDefaultWinWidth = size;
    h->iDefaultWinHeight = size;
    h->stCenterWin = centred(h, size, size);
}

// Handles a focus rectangle of unusable size. Only a detected face in track mode keeps its
// position, with sides under 10 raised to 10; every other case gets the centred 140 square.
void AFFaceWinDefault(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    af_rect_t &r = h->mFocusRect;
    if (!(h->face.bFaceDetect == 1 && h->iTrackMode == 1)) {
        r = {h->preview_width / 2 - 70, h->preview_height / 2 - 70, 140, 140};
    } else {
        // A widened window near the right edge is moved back inside: with preview width 1440 and
        // left 1435, 1445 exceeds 1439, so left becomes 1429 and the window ends at 1439. The
        // height below follows the same rule.
        if (r.width < 10) {
            r.width = 10;
            if (r.left < 0)
                r.left = 0;
            else if (r.left + 10 > h->preview_width - 1)
                r.left = h->preview_width - 11;
        }
        if (r.height < 10) {
            r.height = 10;
            if (r.top < 0)
                r.top = 0;
            else if (r.top + 10 > h->preview_height - 1)
                r.top = h->preview_height - 11;
        }
    }
    if (h->iTrackMode == 1)
        h->bTrackWinUsed = 1;
}

// Chooses one of four outcomes, first match wins: centre window, repair of an unusable size,
// shrinking of a big face, or the rectangle left as it is. Later steps build on the mFocusRect
// written here.
void AFRectEvaluate(int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    af_rect_t &r = h->mFocusRect;
    LUMO_LOGD("[smartAf]AFRectCheckAndProtected: CurFoucsAfType = %d, LastFocusAfType = %d, mFocusRect[%d, %d, %d, "
              "%d]\n",
              afType, h->LastFocusAfType, r.left, r.top, r.width, r.height);
    // Copied before AFResizeFaceWindow shrinks r in place, because the big face window is computed
    // from the original face.
    const af_rect_t face = r;
    const int32_t w = r.width, ht = r.height;
    // The lower bounds are strict, so a side of exactly 10 counts as out of range.
    // AFFaceWinDefault then leaves that 10 alone for a tracked face and otherwise replaces the
    // whole window.
    const bool outOfRange = !(w > 10 && w < h->preview_width && ht > 10) || ht >= h->preview_height;
    const int32_t th = h->vcm_info.iFaceBigWinTh;
    // One side above the threshold is enough. Type 2 as the current or the last focus type rules
    // the face resize out.
    const bool bigFace = !(th >= ht && th >= w) && afType != 2 && h->LastFocusAfType != 2;
    // Both sides must be empty to match the first test; a single empty side falls to the
    // out-of-range branch. LumoAFFaceWinCheck is reached only for type 1 and only when the two
    // tests before it are false.
    if ((w < 1 && ht < 1) || h->bForceCenterWin != 0 || (afType == 1 && LumoAFFaceWinCheck(core) == -1)) {
        r = centred(h, h->iDefaultWinWidth, h->iDefaultWinHeight);
        // The request for the centre window is good for one evaluation; left set, it would
        // override every later rectangle.
        h->bForceCenterWin = 0;
        if (h->iTrackMode == 1)
            h->bTrackWinUsed = 0;
        if (h->sceneFlags.bLowLightFlag == 1 && (h->eFocusState == 0 || h->eFocusState == 2))
            h->iNightRectModify = (afType == 2 && h->videoMode == 4) ? 0 : 1;
    } else if (outOfRange) {
        AFFaceWinDefault(core);
    } else if (bigFace) {
        AFResizeFaceWindow(&r, h->preview_width, h->preview_height, core);
        if (h->iTrackMode == 1)
            h->bTrackWinUsed = 1;
        // Must follow AFResizeFaceWindow, which updates the pullDownflg that this call reads.
        AFResizeFaceBigWindow(&face, &h->face.faceBigWin, h->preview_width, h->preview_height, core);
    }
    if (afType == 1)
        h->eRelType = 1;
}

// For type 2 this overrides the size AFRectEvaluate left and keeps only its centre, so it has to
// run second. Other types pass through untouched.
void AFTafRectEvaluate(int32_t afType, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (afType != 2)
        return;
    af_rect_t &r = h->mFocusRect;
    const int32_t cx = r.left + r.width / 2, cy = r.top + r.height / 2;
    const int32_t half = kTafWin / 2;
    // The square is shifted, not cut, at the edges: with preview width 1440 and centre x 1400,
    // 1400 + 108 exceeds 1439, so left becomes 1440 - 216 - 1 = 1223.
    int32_t left = cx - half, top = cy - half;
    if (left < 0)
        left = 0;
    else if (cx + half > h->preview_width - 1)
        left = h->preview_width - kTafWin - 1;
    if (top < 0)
        top = 0;
    else if (cy + half > h->preview_height - 1)
        top = h->preview_height - kTafWin - 1;
    r = {left, top, kTafWin, kTafWin};
    // Repeated here because AFRectEvaluate sets this flag only in its centre branch, which a
    // usable rectangle does not reach.
    if (h->sceneFlags.bLowLightFlag == 1 && (h->eFocusState == 0 || h->eFocusState == 2))
        h->iNightRectModify = h->videoMode == 4 ? 0 : 1;
    // Keeps AFNightRect from writing a night window, as that needs eRelType 1; the night flag
    // still lowers its point-light threshold.
    h->eRelType = 2;
}

// Grows rect in place around its own centre; mode 0 makes the large window and mode 1 the enlarge
// window. A zoom value p other than 0 or 100 overrides both with a 140 square.
void AFEnlargeRect(af_rect_t *rect, int32_t mode, int32_t pw, int32_t ph, int32_t p, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    LUMO_LOGD("[smartAf]AFEnlargeRect before: [%d %d %d %d]\n", rect->left, rect->top, rect->width, rect->height);
    const bool option2 = h->vcm_info.iRangeOption == 2;
    int32_t w, ht;
    if (p != 0 && p != 100) {
        w = ht = 140;
    } else if (option2 && rect->width == 216) {
        w = ht = mode == 0 ? 480 : 1080;
    } else if (option2 || mode == 0) {
        w = 3 * rect->width;
        ht = 3 * rect->height;
    } else {
        w = ht = 1080;
    }
    // Width is capped at half the preview in both modes, height only with option 2 or in mode 1.
    // For a 216 square on 1440x1080 without option 2, mode 0 gives 648x648, while mode 1 starts
    // from 1080 and ends at 720x540.
    if (w > pw / 2)
        w = pw / 2;
    if ((option2 || mode == 1) && ht > ph / 2)
        ht = ph / 2;
    // Sizes are made even so that halving them for the centring below loses nothing.
    w &= ~1;
    ht &= ~1;
    const int32_t cx = rect->left + rect->width / 2, cy = rect->top + rect->height / 2;
    int32_t left = cx - w / 2, top = cy - ht / 2;
    if (left < 0)
        left = 0;
    else if (left + w > pw)
        left = pw - w;
    if (top < 0)
        top = 0;
    else if (top + ht > ph)
        top = ph - ht;
    *rect = {left, top, w, ht};
    LUMO_LOGD("[smartAf]AFEnlargeRect after: [%d %d %d %d]\n", rect->left, rect->top, rect->width, rect->height);
}

// Moves the tracked window inside the preview without changing its size. Outside track mode it
// does nothing.
void AFTrackRectClamp(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->iTrackMode != 1)
        return;
    af_rect_t &r = h->mFocusRect;
    if (r.left < 0)
        r.left = 0;
    if (r.left + 2 * (r.width / 2) > h->preview_width - 1)
        r.left = h->preview_width - 1 - r.width;
    if (r.top < 0)
        r.top = 0;
    if (r.top + 2 * (r.height / 2) > h->preview_height - 1)
        r.top = h->preview_height - 1 - r.height;
}

// Writes the night window only when the run type, the night flag and the preview size all allow
// it; otherwise the caller's rectangle keeps what it held. The point-light threshold is set on
// every call.
void AFNightRect(zel_afcore_t *core, af_rect_t *night)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    vcm_info_t &v = h->vcm_info;
    v.iPointLightTh = h->iNightRectModify == 1 ? 8 : 32;
    if (h->eRelType == 1 && h->iNightRectModify == 1) {
        if (v.iRangeOption == 2 && h->preview_width >= 720 && h->preview_height >= 720)
            *night = centred(h, 240, 240);
        else if (v.iRangeOption != 2 && h->preview_width >= 480 && h->preview_height >= 480)
            *night = centred(h, 480, 480);
    }
    LUMO_LOGD("[smartAf]AFNightRect: rect_night[%d, %d, %d, %d]\n", night->left, night->top, night->width,
              night->height);
}

// Shrinks a big face to its inner part, then stretches it along one axis while pullDownflg is set.
// The flag lives in the handle, so the result depends on earlier calls as well as on the current
// g-sensor sample.
void AFResizeFaceWindow(af_rect_t *rect, int32_t W, int32_t H, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    const gsample_t g = first_gsensor(h);
    const int32_t axAbs = lumo_abs(g.x), ayAbs = lumo_abs(g.y), azAbs = lumo_abs(g.z);
    // The divisors are at least 1, so a zero reading on an axis cannot divide by zero.
    const int32_t ax = axAbs > 1 ? axAbs : 1, ay = ayAbs > 1 ? ayAbs : 1;
    const float fXY = static_cast<float>(axAbs) / static_cast<float>(ay);
    const float fZY = static_cast<float>(azAbs) / static_cast<float>(ay);
    const float fZX = static_cast<float>(azAbs) / static_cast<float>(ax);
    const int32_t l = rect->left, t = rect->top, w = rect->width, hh = rect->height;
    // Ratios are in tenths and zero means unset, which falls back to 7: a 400 wide face gives 280.
    const float rw = v.fFaceWinWidthRatio == 0.0f ? 7.0f : v.fFaceWinWidthRatio;
    const float rh = v.fFaceWinHeightRatio == 0.0f ? 7.0f : v.fFaceWinHeightRatio;
    int32_t nw = trunc_f(static_cast<float>(w) * rw / 10.0f);
    int32_t nh = trunc_f(static_cast<float>(hh) * rh / 10.0f);
    if (v.iRangeMode == 0) {
        // A face covering 60% or more of the preview on the tested side is cut by a further 15%,
        // for example 280 to 238. The products are 64-bit so that they cannot overflow.
        if (axAbs > ayAbs && 100LL * w >= 60LL * W) {
            LUMO_LOGD("big face.resize width:%d\n", nw);
            nw = nw * 85 / 100;
        } else if (axAbs < ayAbs && 100LL * hh >= 60LL * H) {
            LUMO_LOGD("big face.resize height:%d\n", nh);
            nh = nh * 85 / 100;
        }
    }
    nw &= ~1;
    nh &= ~1;
    const int32_t half = nw >> 1;
    int32_t left = l + (w >> 1) - half;
    int32_t top = t + (hh >> 1) - half;
    int32_t &pull = h->face.pullDownflg;
    // The flag has hysteresis: samples matching neither test leave it alone, such as x 400, y
    // 1000, z 300. The setting test must come first: x 100, y 1000, z 300 sets the flag, though
    // its fZX of 3 would also satisfy the clearing test.
    if ((static_cast<double>(fXY) < 0.267 && static_cast<double>(fZY) < 0.577) ||
        (static_cast<double>(fXY) > 3.73 && static_cast<double>(fZX) < 0.577)) {
        pull = 1;
    } else if (pull == 1 && ((static_cast<double>(fXY) > 0.577 && static_cast<double>(fXY) < 1.73) || fZY > 1.0f ||
                             fZX > 1.0f)) {
        pull = 0;
    }
    if (pull == 1) {
        // The stretch is 3 * k, with k falling from 1 at the low limit to a third at the high one,
        // so small faces grow threefold and large ones hardly at all. With limits 100 and 300, s =
        // 200 gives k of about 0.667 and doubles the side. Equal limits never reach the division,
        // because one of the first two tests already matches.
        const float s = static_cast<float>(w) * 4.0f / 5.0f;
        float k;
        if (s <= static_cast<float>(v.iFacePullDownLow))
            k = 1.0f;
        else if (s >= static_cast<float>(v.iFacePullDownHigh))
            k = 0.3333f;
        else
            k = static_cast<float>(1.0 - 0.6667 * (s - v.iFacePullDownLow) /
                                             static_cast<double>(v.iFacePullDownHigh - v.iFacePullDownLow));
        // The side stretched depends on the dominant g-sensor axis: height when x is at least y,
        // width otherwise. The stretched side is cut at the preview edge.
        if (axAbs >= ayAbs) {
            nh = trunc_f(3.0f * static_cast<float>(nh) * k);
            if (top + nh >= H)
                nh = H - top;
        } else {
            nw = trunc_f(3.0f * static_cast<float>(nw) * k);
            if (left + nw >= W)
                nw = W - left;
        }
    }
    LUMO_LOGD("%s, gsensor_x(%d), gsensor_y(%d), gsensor_z(%d), fXYGensorRatio(%f), fZYGensorRatio(%f), "
              "fZXGensorRatio(%f), pullDownflg(%d)\n",
              __func__, g.x, g.y, g.z, static_cast<double>(fXY), static_cast<double>(fZY), static_cast<double>(fZX),
              pull);
    *rect = {left > 0 ? left : 0, top > 0 ? top : 0, nw, nh};
    LUMO_LOGD("%s, pstRect->width(%d), pstRect->height(%d), pstRect->left(%d), pstRect->top(%d)\n", __func__,
              rect->width, rect->height, rect->left, rect->top);
}

// Builds a second window from the unshrunk face, always at 7/10 of its size. While pullDownflg is
// set, it is stretched and moved off the face along the dominant axis; equal x and y readings
// leave it unstretched.
void AFResizeFaceBigWindow(const af_rect_t *face, af_rect_t *big, int32_t W, int32_t H, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    const gsample_t g = first_gsensor(h);
    const int32_t ax = lumo_abs(g.x), ay = lumo_abs(g.y);
    const int32_t l = face->left, t = face->top, w = face->width, hh = face->height;
    int32_t nw = trunc_f(static_cast<float>(w) * 7.0f / 10.0f) & ~1;
    int32_t nh = trunc_f(static_cast<float>(hh) * 7.0f / 10.0f) & ~1;
    const int32_t half = nw >> 1;
    int32_t left = l + (w >> 1) - half;
    int32_t top = t + (hh >> 1) - half;
    LUMO_LOGD("%s, new_width(%d), new_height(%d), faceBigWin->left(%d), faceBigWin->top(%d)\n", __func__, nw, nh, left,
              top);
    if (h->face.pullDownflg == 1) {
        float k1, k2;
        // Here the ramp runs on the full face width, not on four fifths of it. k1 scales the
        // lengths and k2 the sideways shift, which vanishes at the high limit.
        if (w <= v.iFacePullDownLow) {
            k1 = k2 = 1.0f;
        } else if (w >= v.iFacePullDownHigh) {
            k1 = 0.5f;
            k2 = 0.0f;
        } else {
            const float r = static_cast<float>(w - v.iFacePullDownLow) /
                            static_cast<float>(v.iFacePullDownHigh - v.iFacePullDownLow);
            k1 = static_cast<float>(1.0 - 0.5 * r);
            k2 = 1.0f - r;
        }
        const bool bit3 = (v.iRangeOption & 8) != 0;
        if (ay > ax) {
            nw = trunc_f(4.0f * static_cast<float>(nw) * k1);
            if (left + nw >= W)
                nw = W - left;
            // With w 200, half 70 and limits 100 and 300, k1 is 0.75 and k2 0.5: nw grows from 140
            // to 420, above 300, so top moves up 70, left moves right 210 (175 with option 2) and
            // a 140 high window becomes 315. The test sees nw after the edge cut, so a window
            // short of room skips this step unless bit3 is set.
            if (static_cast<double>(nw) > 1.5 * w || bit3) {
                top -= trunc_f(2.0f * static_cast<float>(half) * k2);
                left += v.iRangeOption == 2 ? trunc_f(2.5f * static_cast<float>(half)) : 3 * half;
                nh = trunc_f(3.0f * static_cast<float>(nh) * k1);
                if (top + nh >= H)
                    nh = H - top;
            }
        } else if (ax > ay) {
            nh = trunc_f(4.0f * static_cast<float>(nh) * k1);
            if (top + nh >= H)
                nh = H - top;
            if (static_cast<double>(nh) > 1.5 * hh || bit3) {
                left -= trunc_f(2.0f * static_cast<float>(half) * k2);
                top += v.iRangeOption == 2 ? trunc_f(2.5f * static_cast<float>(half)) : 3 * half;
                nw = trunc_f(3.0f * static_cast<float>(nw) * k1);
                if (left + nw >= W)
                    nw = W - left;
            }
        }
    }
    // Position is limited before size, so that W - left and H - top cannot be negative when the
    // sides are cut to them. A window shifted wholly outside ends up empty.
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    // The shift can carry the window past the preview: it ends at the edge.
    if (left > W)
        left = W;
    if (top > H)
        top = H;
    if (nw > W - left)
        nw = W - left;
    if (nh > H - top)
        nh = H - top;
    if (nw < 0)
        nw = 0;
    if (nh < 0)
        nh = 0;
    *big = {left, top, nw, nh};
    LUMO_LOGD("%s, faceBigWin->width(%d), faceBigWin->height(%d), faceBigWin->left(%d), faceBigWin->top(%d)\n",
              __func__, big->width, big->height, big->left, big->top);
}

// Runs the window steps in a fixed order, each reading what the one before left in the handle. The
// preview size must already be set, as every step measures against it.
void LumoAFRectProtectAndEvalue(int flow, int32_t afType, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    AFSetDefaultWinSize(core);
    AFFocusRectCheck(core);
    AFRectEvaluate(afType, core);
    AFTafRectEvaluate(afType, core);
    // AFEnlargeRect works in place, so both windows start as copies of the focus rectangle. They
    // are taken before the track clamp and so grow around the unclamped centre.
    h->stLargeRect = h->mFocusRect;
    h->stEnlargeRect = h->mFocusRect;
    AFEnlargeRect(&h->stLargeRect, 0, h->preview_width, h->preview_height, h->iZoom, core);
    AFEnlargeRect(&h->stEnlargeRect, 1, h->preview_width, h->preview_height, h->iZoom, core);
    h->stLargeWin3 = h->stLargeRect;
    AFTrackRectClamp(core);
    AFNightRect(core, &h->rect_night);
    h->rect_used = h->mFocusRect;
    // Points into the handle itself, so a bytewise copy of the handle would still refer to the
    // rectangle of the original.
    h->pRectUsed = &h->rect_used;
    h->stNormalRect = h->rect_used;
    h->stZoneRect = h->rect_used;
    LUMO_LOGD("[smartAf]AFRectCheckAndProtected: mFocusRect[%d, %d, %d, %d]\n", h->mFocusRect.left, h->mFocusRect.top,
              h->mFocusRect.width, h->mFocusRect.height);
    LUMO_LOGD("[smartAf]AFRectCheckAndProtected: iNightRectModify %d\n", h->iNightRectModify);
    LUMO_LOGD("[smartAf]AFRectCheckAndProtected: rect_used[%d, %d, %d, %d]\n", h->rect_used.left, h->rect_used.top,
              h->rect_used.width, h->rect_used.height);
}

}  // namespace lumo
