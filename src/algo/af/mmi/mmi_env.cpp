// Factory-test contrast AF: trigger detection, scene-change detection over
// FV, AE luminance and g-sensor samples, the statistics read, and the
// information update that ends or restarts a run.
#include <cstring>

#include "algo/af/mmi/mmi_context.h"
#include "algo/af/mmi/mmi_log.h"
#include "algo/af/mmi/mmi_wrap.h"

namespace mmi {

namespace {
// Milliseconds of g-sensor unrest, one counter per variant for the firmware's life.
uint16_t unpeace_ms[2];

// The limit is tested before time is added, so the sample that reaches it does not report yet. At
// 30 fps a sample adds 1000 / 30 = 33 ms: 61 samples in a row bring the counter to 2013, and the
// 62nd returns MMI_ENV_UNPEACE.
constexpr uint16_t kUnpeaceLimitMs = 2000;
constexpr int kBaseSamples = 5;

uint32_t lo32(uint64_t v)
{
    return static_cast<uint32_t>(v & 0xFFFFFFFFu);
}

// The larger value is the minuend, so the unsigned subtraction cannot wrap to a huge distance.
uint32_t udiff(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

int32_t iabs(int32_t a)
{
    return a < 0 ? sub32(0, a) : a;
}

// Raw window area: pixels of the preview rectangle times raw pixels per
// preview pixel, converted to an unsigned word as the target converts (a
// negative or too large float would be an undefined conversion here).
uint32_t raw_area(const af_rect_t &r, float resize)
{
    const float a = static_cast<float>(mul32(r.width, r.height)) * resize;
    // Written as a negated comparison so that a NaN, which fails every ordering test, also ends up
    // as area 0.
    if (!(a > 0.0f))
        return 0;
    if (a >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(a);
}

// value x 16 / area; a window of no area yet (nothing programmed) gives all ones.
uint64_t normalise(uint64_t value, uint32_t area)
{
    if (area == 0)
        return value == 0 ? 0 : ~0ull;
    // The factor 16 keeps four fractional bits through the integer division: 1000 over an area of
    // 640 gives 25, where a plain division would give 1.
    return (value * 16u) / area;
}

// Restarts sampling from count 0. envHist can stay as it is, because MMIAFCollectEnvData
// overwrites its five entries with the new baseline before it averages them.
void clear_samples(ctx_t *c)
{
    c->envCount = 0;
    c->envDiff = 0;
    memset(&c->envAvg, 0, sizeof(c->envAvg));
    memset(&c->envBase, 0, sizeof(c->envBase));
}

// The result step of both variants; the single-camera one waits one more
// sample. Its lines carry the name of the step it serves: the dual-camera
// variant's MMICalcEnvResult, the single-camera scene-change step it is part of.
int env_result(ctx_t *c)
{
    const char *op = c->dual ? "MMICalcEnvResult" : "MMICalcEnvChange";
    // Nonzero when MMIAFCalcDiff has found the scene away from the baseline; MMICalcEnvChange
    // keeps the value in envDiff from one sample to the next.
    const uint32_t force = c->envDiff & 0xFFFFu;
    // The second condition is steadiness: these bits tell whether the recent samples still differ
    // among themselves, whatever the baseline was.
    const uint32_t bits = MMIAFEnvChangeBits(&c->envAvg);
    // The scene has left the baseline and has come to rest, so this is the moment to decide
    // whether a new run is due.
    if (force != 0 && bits == 0) {
        if (c->envAvg.aeLum < 4 || c->envCount < (c->dual ? 5 : 6))
            return MMI_ENV_NONE;
        // Compares the baseline with the newest sample, not with the average. If that sample
        // matches the baseline again, the change was a passing one and the pending difference is
        // dropped.
        const uint32_t d = MMIAFCalcDiff(&c->envBase, &c->envCur);
        if (d == 0) {
            c->envDiff = 0;
            return MMI_ENV_SETTLED;
        }
        MMI_LOGI_AT(op, "[MMI]MMICalcEnvChange: CAF scene changed reason:force_start:%d, diff_val:0x%x!\n",
                    (int)force, (unsigned)d);
        return MMI_ENV_CHANGED;
    }
    uint16_t &ms = unpeace_ms[c->dual ? 1 : 0];
    MMI_LOGD_AT(op, "force_start 0x%x, but unpeace 0x%x, gsensor unpeace_ms %d\n", (unsigned)force, (unsigned)bits,
                (int)ms);
    // FV or luminance unrest alone does not count here. One sample without a g-sensor bit sets the
    // time back to 0, so the limit measures unbroken motion.
    if ((bits & MMI_ENV_BITS_G) == 0) {
        ms = 0;
        return MMI_ENV_NONE;
    }
    if (ms < kUnpeaceLimitMs) {
        // A frame rate of 0 adds no time.
        if (*c->sh.fps > 0)
            ms = static_cast<uint16_t>(ms + 1000u / static_cast<uint32_t>(*c->sh.fps));
        return MMI_ENV_NONE;
    }
    // Cleared on reporting, so that the next timeout needs the full time again.
    ms = 0;
    return MMI_ENV_UNPEACE;
}
}  // namespace

// Any nonzero dual selects entry 1, the same choice env_result makes from c->dual.
uint16_t mmi_unpeace_ms(int32_t dual)
{
    return unpeace_ms[dual ? 1 : 0];
}

void mmi_set_unpeace_ms(int32_t dual, uint16_t ms)
{
    unpeace_ms[dual ? 1 : 0] = ms;
}

// ---- statistics --------------------------------------------------------------------------------------

int MMIAFGetISPDATA(int32_t flow, ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFGetISPDATA");
    // The areas are worked out from the current windows: stFocusWin belongs to statistics value 1
    // and stCenterWin to value 2.
    const uint32_t a1 = raw_area(c->stFocusWin, *c->sh.iResize);
    const uint32_t a2 = raw_area(c->stCenterWin, *c->sh.iResize);
    ZelAFDeviceImpl *d = c->afdevice;
    // A null statistics pointer would be a null dereference in the copy.
    if (d->af_get_stat_data(d, flow, c->sh.statPtr, MMI_STAT_SIZE) != 0 || *c->sh.statPtr == nullptr)
        return -1;
    // The block is copied before the two window values are rewritten in place, so the scaling is
    // applied once to freshly read numbers.
    memcpy(c->sh.stat, *c->sh.statPtr, MMI_STAT_SIZE);
    // Dividing by the window's area makes focus values comparable between windows of different
    // size; without it a larger window would look sharper.
    mmi_set_stat(c, 1, normalise(mmi_stat(c, 1), a1));
    mmi_set_stat(c, 2, normalise(mmi_stat(c, 2), a2));
    MMI_LOGI_AT(op, "MMIAFGetISPDATA: fv[1]:[H:0x%3x,L:0x%3x], fv[2]:[H:0x%3x,L:0x%3x]\n",
                (unsigned)(mmi_stat(c, 1) >> 32), (unsigned)lo32(mmi_stat(c, 1)), (unsigned)(mmi_stat(c, 2) >> 32),
                (unsigned)lo32(mmi_stat(c, 2)));
    return 0;
}

// ---- scene change ------------------------------------------------------------------------------------

uint32_t MMIAFCalcDiff(const mmi_env_sample_t *a, const mmi_env_sample_t *b)
{
    // Returns a bit for each quantity in which two samples differ. The luminance limit depends on
    // the first argument, so the order matters: both callers pass the baseline first.
    uint32_t bits = 0;
    const uint32_t dFv = udiff(lo32(a->fv), lo32(b->fv));
    const uint32_t halfA = lo32(static_cast<uint64_t>(static_cast<int64_t>(a->fv) / 2));
    const uint32_t halfB = lo32(static_cast<uint64_t>(static_cast<int64_t>(b->fv) / 2));
    // The difference must be at least 24 and must reach half of at least one of the two values.
    // 100 against 60 differs by 40, which is below 50 but not below 30, so the bit is set; 100
    // against 70 differs by 30, below both 50 and 35, so it is not.
    if (dFv >= 24 && !(dFv < halfA && dFv < halfB))
        bits |= MMI_ENV_BIT_FV;
    const int32_t dLum = iabs(sub32(a->aeLum, b->aeLum));
    // A relative and an absolute limit together: from 90 to 60 is 30, which meets 90 / 3 and
    // exceeds 15. From 30 to 20 meets the third but not the 15, which keeps dark scenes from
    // triggering on small steps.
    if (dLum >= a->aeLum / 3 && dLum > 15)
        bits |= MMI_ENV_BIT_LUM;
    static const uint32_t kG[3] = {MMI_ENV_BIT_GX, MMI_ENV_BIT_GY, MMI_ENV_BIT_GZ};
    for (int k = 0; k < 3; k++)
        if (iabs(sub32(a->gsensor[k], b->gsensor[k])) > 49)
            bits |= kG[k];
    MMI_LOGD("%s, ret_val:%d\n", "MMIAFCalcDiff", (int)bits);
    return bits;
}

// Judges how restless the sample window is from the mean square deviations in fvDev, lumDev and
// gDev. The result is 0 when the scene is steady.
uint32_t MMIAFEnvChangeBits(const mmi_env_sample_t *s)
{
    uint32_t bits = 0;
    // Both sides are squares, so no root is needed: the test below asks whether the deviation
    // exceeds a fifth of the mean. For a mean of 100 the limit is 10000 / 25 = 400, and a
    // deviation word of 401 sets the bit.
    const int64_t sq = static_cast<int64_t>(s->fv * s->fv);
    // The deviation word is taken unsigned: a mean square deviation past 2^31
    // read as a negative word would report a large scene change as none.
    if (sq / 25 < static_cast<int64_t>(s->fvDev))
        bits |= MMI_ENV_BIT_FV;
    const uint32_t lum = static_cast<uint32_t>(s->aeLum);
    // A mean luminance of 100 allows a mean square deviation of up to 1000, roughly 31 levels.
    if (s->lumDev > (lum * lum) / 10u)
        bits |= MMI_ENV_BIT_LUM;
    // The g-sensor limits are squares too: 500 is passed by a steady offset of 23 (529) but not 22
    // (484), and the z limit of 1300 by 37 (1369) but not 36 (1296).
    if (s->gDev[0] > 500)
        bits |= MMI_ENV_BIT_GX;
    if (s->gDev[1] > 500)
        bits |= MMI_ENV_BIT_GY;
    if (s->gDev[2] > 1300)
        bits |= MMI_ENV_BIT_GZ;
    return bits;
}

// Builds a baseline from the first samples, then keeps a sliding window of recent ones with its
// mean and deviations in envAvg. It returns -1 while the baseline is being gathered, so a caller
// must take that as "not ready yet".
int MMIAFCollectEnvData(ctx_t *c)
{
    c->envCount = add32(c->envCount, 1);
    const int32_t cnt = c->envCount;
    // The dual-camera variant uses samples 1 to 5 for the baseline; the single-camera one skips
    // its first sample and uses 2 to 6.
    const int32_t first = c->dual ? 1 : 2, last = first + kBaseSamples - 1;
    if (cnt >= first && cnt <= last) {
        mmi_env_sample_t &b = c->envBase;
        b.fv += c->envCur.fv;
        b.aeLum = add32(b.aeLum, c->envCur.aeLum);
        for (int k = 0; k < 3; k++)
            b.gsensor[k] = add32(b.gsensor[k], c->envCur.gsensor[k]);
        // Up to this sample envBase holds sums; from here on it holds means. That is why
        // clear_samples has to zero it before another baseline is gathered.
        if (cnt == last) {
            b.fv = static_cast<uint64_t>(static_cast<int64_t>(b.fv) / kBaseSamples);
            b.aeLum /= kBaseSamples;
            for (int k = 0; k < 3; k++)
                b.gsensor[k] /= kBaseSamples;
            // The history starts out full of the baseline, so the first averages after it already
            // have a complete window to work on.
            for (int k = 0; k < 5; k++)
                c->envHist[k] = b;
        }
    }
    // The sample that completes the baseline leaves here as well; averages exist from the
    // following one.
    if (cnt <= last) {
        MMI_LOGI("[MMI]AFCollectEnvData: focus_stat_frames<15!!\n");
        return -1;
    }
    // Below 21 fps the window shrinks to 3 samples, so that it does not span too long a time at
    // slow frame rates.
    const int n = c->envCur.fps < 21 ? 3 : 5;
    // Shifts the window down by one, dropping the oldest entry and leaving slot n - 1 free for the
    // new sample.
    for (int k = 0; k + 1 < n; k++)
        c->envHist[k] = c->envHist[k + 1];
    c->envHist[n - 1] = c->envCur;
    mmi_env_sample_t &avg = c->envAvg;
    memset(&avg, 0, sizeof(avg));
    uint64_t fvSum = 0;
    int32_t lumSum = 0, gSum[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
        fvSum += c->envHist[k].fv;
        lumSum = add32(lumSum, c->envHist[k].aeLum);
        for (int a = 0; a < 3; a++)
            gSum[a] = add32(gSum[a], c->envHist[k].gsensor[a]);
    }
    avg.fv = static_cast<uint64_t>(static_cast<int64_t>(fvSum) / n);
    avg.aeLum = lumSum / n;
    for (int a = 0; a < 3; a++)
        avg.gsensor[a] = gSum[a] / n;
    // Deviations are taken from the newest sample, not from the mean. Luminances of 100, 100 and
    // 130 give (900 + 900 + 0) / 3 = 600.
    const mmi_env_sample_t &newest = c->envHist[n - 1];
    uint64_t fvDev = 0;
    uint32_t lumDev = 0;
    int32_t gDev[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
        const mmi_env_sample_t &s = c->envHist[k];
        const uint32_t dF = udiff(lo32(s.fv), lo32(newest.fv));
        fvDev += static_cast<uint32_t>(dF * dF);  // the square wraps in 32 bits before the sum
        const uint32_t dL = static_cast<uint32_t>(iabs(sub32(s.aeLum, newest.aeLum)));
        lumDev += dL * dL;
        for (int a = 0; a < 3; a++) {
            const int32_t dg = sub32(s.gsensor[a], newest.gsensor[a]);
            gDev[a] = add32(gDev[a], mul32(dg, dg));
        }
    }
    avg.fvDev = lo32(fvDev / static_cast<uint64_t>(n));
    avg.lumDev = lumDev / static_cast<uint32_t>(n);
    for (int a = 0; a < 3; a++)
        avg.gDev[a] = gDev[a] / n;
    return 0;
}

int MMICalcEnvResult(ctx_t *c)
{
    return env_result(c);
}

// Fills envCur for continuous focus. For other types it reports success without reading anything,
// and envCur keeps its previous values.
int MMIAFGetEnvData(int32_t flow, int32_t afType, ctx_t *c)
{
    if (afType != CAF)
        return 0;
    if (MMIAFGetISPDATA(flow, c) != 0) {
        MMI_LOGE("[MMI]MMIAFFocusProcess: error in MMIAFGetISPDATA\n");
        return -1;
    }
    c->envCur.fv = mmi_stat(c, 1);
    c->envCur.aeLum = *c->sh.aeLum;
    for (int k = 0; k < 3; k++)
        c->envCur.gsensor[k] = c->sh.gsensor->xyz[0][k];
    c->envCur.fps = static_cast<uint32_t>(*c->sh.fps);
    return 0;
}

// One detection step: read a sample, collect it, compare the average with the baseline, then judge
// the outcome. A failed read and an unfinished baseline both come back as MMI_ENV_NONE.
int MMICalcEnvChange(int32_t flow, int32_t afType, ctx_t *c)
{
    // The count of the first sample after the baseline: one past 5 for the dual-camera variant,
    // one past 6 for the single-camera one.
    const int32_t k = c->dual ? 6 : 7;
    // Taken before envDiff can be rewritten below, since it tells whether a difference was already
    // pending when this step began.
    const uint32_t prev = c->envDiff & 0xFFFFu;
    if (MMIAFGetEnvData(flow, afType, c) != 0) {
        MMI_LOGE("%s, err in MMIAFGetEnvData\n", "MMICalcEnvChange");
        return MMI_ENV_NONE;
    }
    if (MMIAFCollectEnvData(c) != 0) {
        MMI_LOGE("%s, err in MMIAFCollectEnvData\n", "MMICalcEnvChange");
        return MMI_ENV_NONE;
    }
    // A pending difference is held, not recalculated, until env_result settles it or clear_samples
    // drops it. This lets the scene come to rest without losing the reason for the run.
    if (prev == 0 && c->envCount >= k)
        c->envDiff = MMIAFCalcDiff(&c->envBase, &c->envAvg);
    if (!c->dual && *c->sh.fps == 0) {
        MMI_LOGE("%s, not valid fps!\n", "MMICalcEnvChange");
        return MMI_ENV_NONE;
    }
    if (prev == 0 && (c->envCount < k || c->envDiff == 0))
        return MMI_ENV_NONE;
    // Raised as soon as a difference is pending, even if the result is still MMI_ENV_NONE;
    // MMIAFDetectingUpdateInfo acts on this flag.
    c->bEnvChanged = 1;
    return c->dual ? MMICalcEnvResult(c) : env_result(c);
}

int MMIAFCheckEnvTrigger(int32_t flow, int32_t afType, ctx_t *c)
{
    // A reported scene change stays in force, and no samples are taken, until bSceneChanged is
    // cleared elsewhere.
    if (c->bSceneChanged == 1)
        return 0;
    switch (MMICalcEnvChange(flow, afType, c)) {
    case MMI_ENV_NONE:
        c->bSceneChanged = 0;
        break;
    case MMI_ENV_CHANGED:
        c->bEnvChanged = 1;
        c->bSceneChanged = 1;
        clear_samples(c);
        break;
    case MMI_ENV_UNPEACE: {
        const vcm_info_t *v = flow_vcm(c, flow);
        if (v != nullptr) {  // no record: a null dereference
            const uint32_t code = static_cast<uint32_t>(v->offsetInit);
            // The lens goes back to offsetInit after prolonged motion. The backup code is compared
            // first, so a lens already there gets no further command.
            if (code != *c->sh.uiCurCodeBak[flow]) {
                *c->sh.uiCurCodeBak[flow] = code;
                c->afdevice->af_set_vcm_code(c->afdevice, flow, static_cast<int32_t>(code),
                                             c->dual ? static_cast<int32_t>(code) : 0);
            }
        }
        clear_samples(c);
        MMI_LOGD("%s, unpeace timeout, force go to infinite.\n", "MMIAFCheckEnvTrigger");
        break;
    }
    case MMI_ENV_SETTLED:
        c->bEnvChanged = 0;
        c->bSceneChanged = 0;
        // Puts the count back to the last baseline sample. The next one then counts as 6 or 7 and
        // is compared with the same baseline, with no new gathering.
        c->envCount = c->dual ? 5 : 6;
        MMI_LOGD("%s, detected temperarily sudden changes of scene.\n", "MMIAFCheckEnvTrigger");
        break;
    default:
        break;
    }
    return 0;
}

// ---- triggers ----------------------------------------------------------------------------------------

int MMIAFCheckCAFTrigger(int32_t flow, int32_t afType, ctx_t *c)
{
    const char *op = MMI_STEP_NAME(c, "MMIAFCheckCAFTrigger");
    auto new_run = [c, flow]() {
        // A dual-camera run searches with both flows, so both go back to stage 0 together;
        // otherwise one would carry on from its old stage.
        if (c->dual) {
            *c->sh.focusStage[0] = 0;
            *c->sh.focusStage[1] = 0;
        } else {
            *c->sh.focusStage[flow] = 0;
        }
        c->bSetWindow = 1;
    };
    // A stopped state is resolved first. A type other than CAF starts a single run at once, while
    // CAF enters detection and falls through to the trigger test, so a waiting trigger can start
    // the run in this same call.
    if (*c->sh.eFocusState == FOCUS_STATE_STOPPED) {
        MMI_LOGD_AT(op, "[MMI]MMIAFCheckCAFTrigger: FOCUS_STATE_STOPPED\n");
        if (afType != CAF) {
            *c->sh.eFocusMode = FOCUS_MODE_SINGLE;
            *c->sh.eFocusState = FOCUS_STATE_SINGLE_RUNNING;
            new_run();
            return 0;
        }
        *c->sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
        *c->sh.eFocusState = FOCUS_STATE_DETECTING;
    } else if (afType != CAF) {
        return 0;
    }
    if (c->bTriggered == 1 && *c->sh.eFocusMode == FOCUS_MODE_CONTINUOUS &&
        *c->sh.eFocusState == FOCUS_STATE_DETECTING) {
        *c->sh.eFocusState = FOCUS_STATE_RUNNING;
        new_run();
        MMI_LOGD_AT(op, "[MMI]MMIAFCheckCAFTrigger: Be Touched\n");
    }
    return 0;
}

// Recognises a new touch by the rectangle going from empty to non-empty. Setting the state to
// stopped makes MMIAFCheckCAFTrigger, which runs later in the same step, start a single run.
void MMIAFCheckTAFTrigger(int32_t afType, ctx_t *c)
{
    if (afType != TAF)
        return;
    *c->sh.bOpenCamera = 0;
    if (c->pLastRect.width == 0 && c->pLastRect.height == 0 && c->stRectOrig.width != 0 &&
        c->stRectOrig.height != 0) {
        *c->sh.eFocusState = FOCUS_STATE_STOPPED;
        MMI_LOGI("[MMI]MMIAFCheckTAFTrigger: Be touched\n");
    }
}

void MMIAFOpenCameraTrigger(ctx_t *c)
{
    if (*c->sh.bOpenCamera == 1 && c->bTriggered == 1) {
        *c->sh.bOpenCamera = 0;
        *c->sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
        if (c->dual)
            MMI_LOGI("[MMI]MMIAFOpenCameraTrigger: open camera\n");
        else
            MMI_LOGI("[MMI]MMIAFOpenCameraTrigger: Be Touched\n");
    }
}

// The order matters: the touch and open-camera checks set the state and mode that
// MMIAFCheckCAFTrigger then reads to decide on a run.
void MMIAFTriggerDet(int32_t flow, int32_t afType, ctx_t *c)
{
    MMIAFCheckEnvTrigger(flow, afType, c);
    MMIAFCheckTAFTrigger(afType, c);
    MMIAFOpenCameraTrigger(c);
    MMIAFCheckCAFTrigger(flow, afType, c);
    *c->sh.MStage = MMI_STAGE_DECIDE;
}

// ---- information update ------------------------------------------------------------------------------

void MMIAFBakSomeInfo(int32_t afType, ctx_t *c)
{
    c->lastAFType = afType;
    c->iZoomBak = *c->sh.iZoom;
    const af_rect_t &r = *c->sh.mFocusRect, &l = c->pLastRect;
    // A touch focus stays the recorded type while the focus rectangle matches the last one. The
    // comparison has to come before pLastRect is overwritten below.
    if (c->LastFocusAfType != TAF || r.left != l.left || r.top != l.top || r.width != l.width ||
        r.height != l.height)
        c->LastFocusAfType = afType;
    c->pLastRect = c->stRectOrig;
    MMI_LOGD("[MMI]MMIAFUpdateInfo: pLastRect[%4d %4d] stRectOrig[%4d %4d]\n", (int)c->pLastRect.width,
             (int)c->pLastRect.height, (int)c->stRectOrig.width, (int)c->stRectOrig.height);
}

int MMIAFDetectingUpdateInfo(int32_t flow, ctx_t *c)
{
    MMI_LOGI("[MMI]test: 1\n");
    // An unlocked AE ends detection for this pass: the flag is consumed, the result becomes
    // focused, and both initialisers prepare the next run.
    if (c->bAEUnlocked == 1) {
        MMI_LOGI("[MMI]test: 10\n");
        c->bAEUnlocked = 0;
        set_results(c, flow, MMI_RESULT_FOCUSED);
        MMIAFRunInit(flow, c);
        if (MMIAFRunCommonInit(c) != 0) {
            MMI_LOGE("[MMI]MMIAFUpdateInfo: error in MMIAFRunCommonInit\n");
            return -1;
        }
        return 0;
    }
    MMI_LOGI("[MMI]test: 11\n");
    // bDetectTriggered remembers that a run was requested, so later passes without a new change do
    // not put the results back to idle.
    if (c->bEnvChanged == 1 || *c->sh.bOpenCamera == 1) {
        c->bTriggerPending = 1;
        set_results(c, flow, MMI_RESULT_NONE);
        c->bDetectTriggered = 1;
        c->bNeedFocus = 1;
    } else if (c->bDetectTriggered == 0) {
        set_results(c, flow, MMI_RESULT_IDLE);
    }
    const bool idle = c->dual ? (*c->sh.mResult[0] == MMI_RESULT_IDLE && *c->sh.mResult[1] == MMI_RESULT_IDLE)
                              : *c->sh.mResult[flow] == MMI_RESULT_IDLE;
    // When the last run left bFocusFinished nonzero, an idle result is replaced by none.
    if (*c->sh.bFocusFinished[flow] && idle)
        set_results(c, flow, MMI_RESULT_NONE);
    return 0;
}

int MMIAFContrastRunningUpdateInfo(int32_t flow, int32_t afType, ctx_t *c)
{
    MMI_LOGI("[MMI]test: 20\n");
    if (afType == TAF) {
        memcpy(c->sh.tafHist, c->sh.focusHist, c->sh.histWords * sizeof(int32_t));
        *c->sh.bSaveTAFHist = 1;
        *c->sh.bFaceSave = 0;
        MMI_LOGD("[MMI]MMIAFUpdateInfo: bSaveTAFHist %d iLuma %d\n", (int)*c->sh.bSaveTAFHist,
                 (int)c->sh.tafHist[c->sh.histWords - 1]);
    } else {
        *c->sh.bSaveTAFHist = 0;
        if (*c->sh.bFaceDetect == 1) {
            *c->sh.bFaceSave = 1;
            *c->sh.faceRectSave = *c->sh.faceRect;
        } else {
            *c->sh.bFaceSave = 0;
        }
        MMI_LOGD("[MMI]MMIAFUpdateInfo: bFaceSave %d\n", (int)*c->sh.bFaceSave);
    }
    // bFocusFinished reads inversely to its name: MMIAFSetFocusResult stores 0 for status 1, which
    // becomes a focused result here, and 1 for statuses 2 and 3, which becomes a failure.
    for (int32_t f = flow_begin(c); f < flow_end(c); f++)
        *c->sh.mResult[f] = *c->sh.bFocusFinished[f] == 0 ? MMI_RESULT_FOCUSED : MMI_RESULT_FAIL;
    MMIAFRunInit(flow, c);
    if (MMIAFRunCommonInit(c) != 0) {
        MMI_LOGE("[MMI]MMIAFUpdateInfo: error in MMIAFRunCommonInit\n");
        return -1;
    }
    return 0;
}

int MMIAFRunningUpdateInfo(int32_t flow, int32_t afType, ctx_t *c)
{
    MMI_LOGI("[MMI]test: 2\n");
    // (flow & 1): a flow outside the pair would index past the per-flow words.
    const bool ended = *c->sh.bFocusEnded[flow] == 1 &&
                       (!c->dual || c->cameraNum == 1 || *c->sh.bFocusEnded[1 - (flow & 1)] == 1);
    // With two cameras in use, the run is wrapped up when both flows have ended; until then the
    // results stay at running.
    if (ended)
        return MMIAFContrastRunningUpdateInfo(flow, afType, c) == 0 ? 0 : -1;
    MMI_LOGI("[MMI]test: 22\n");
    set_results(c, flow, MMI_RESULT_RUNNING);
    return 0;
}

}  // namespace mmi
