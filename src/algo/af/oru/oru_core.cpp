// The dual-camera AF core: its block, the operation table, smartAF init and
// uninit, the per-frame stage machine and error stage, the combined result,
// stop focus, the use-case switch and the filter operators.
#include "algo/af/oru/oru_core.h"

#include <cstring>

#include "algo/af/oru/af_vcm_info.h"
#include "algo/af/oru/oru_core_ext.h"
#include "algo/af/oru/oru_dual_otp.h"
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_windows.h"
#include "platform/mem_manager.h"

namespace {

// One allocation holds both the core and its data handle, and the handle starts at this offset.
// Freeing the core therefore frees the handle too, and ORU_CORE_BLOCK_SIZE has to cover this
// offset plus the whole handle.
constexpr uint32_t kHandleOffset = AFAlignUp4(sizeof(zel_afcore_t));
// Written to a flow's iAELockState when stop focus releases its exposure lock.
constexpr int32_t kAeLockReleased = 3;
// In the combined result this value outranks 8, and both outrank 0, 1 and 2, so one flow reporting
// it decides the answer for the pair.
constexpr int32_t kResultWatchMove = 7;
constexpr int32_t kResultWatchIdle = 8;
// The distance a use-case switch turns into a lens code for flow 1.
constexpr float kSwitchUcDistanceMm = 500.0f;

// Laser geometry of the camera modules; a name in no row takes the first.
struct module_geometry_t {
    // Three module names share one geometry. Matching is by the exact, case-sensitive string, so a
    // new module needs its full name in a row to avoid the first row's values.
    const char *names[3];
    float xOffset, yOffset, zOffset, xCenter, yCenter;
};
// For example, "QEN_IMX286DUAL_SUNNY" matches the third row and gets the offsets 7.97, 1.34 and
// 0.64 with the centre 0, 3.01. The first row doubles as the default, so reordering the rows
// changes what an unknown name gets.
const module_geometry_t kModules[] = {
    {{"ORU_IMX286DUAL_LITEON", "ORU_IMX286DUAL_SUNNY", "ORU_IMX286DUAL_SHARP"}, 10.07f, 2.35f, 0.38f, 3.01f, 0.0f},
    {{"TOLVEN_IMX286DUAL_LITEON", "TOLVEN_IMX286DUAL_SUNNY", "TOLVEN_IMX286DUAL_SHARP"}, 11.63f, 2.25f, 0.38f, 0.0f,
     3.01f},
    {{"QEN_IMX286DUAL_LITEON", "QEN_IMX286DUAL_SUNNY", "QEN_IMX286DUAL_SHARP"}, 7.97f, 1.34f, 0.64f, 0.0f, 3.01f},
};

// Turns the caller's core into the handle and passes a null core on as a null handle, so an entry
// point needs one test for both cases.
ST_AF_DATA_HANDLE *handle_of(zel_afcore_t *core)
{
    return core != nullptr ? static_cast<ST_AF_DATA_HANDLE *>(core->handle) : nullptr;
}

// Both flows must have their control record and their tuning copy, whichever flow is current,
// because the opening log line of a frame reads the range of both.
bool have_ctrl(const ST_AF_DATA_HANDLE *h)
{
    return h->af_ctrl[0] != nullptr && h->af_ctrl[1] != nullptr && h->af_ctrl[0]->vcm_info != nullptr &&
           h->af_ctrl[1]->vcm_info != nullptr;
}

// A missing device table or slot would be called through null.
void set_ae_lock(ST_AF_DATA_HANDLE *h, int flow, int lock)
{
    if (h->afdevice != nullptr && h->afdevice->af_set_ae_lock != nullptr)
        h->afdevice->af_set_ae_lock(h->afdevice, flow, lock);
}

// Sends the request and leaves bAWBLockFlag alone. The callers here clear that flag themselves,
// next to the unlock, so that a later pass does not release the same lock twice.
void set_awb_lock(ST_AF_DATA_HANDLE *h, int flow, int lock)
{
    if (h->afdevice != nullptr && h->afdevice->af_set_awb_lock != nullptr)
        h->afdevice->af_set_awb_lock(h->afdevice, flow, lock);
}

// The date and time are those at which this source file was compiled, so a rebuild that leaves
// this file untouched prints the old ones.
void AFGetVersion()
{
    ORU_LOGI("[smartAf]AFGetVersion: %s Compile Time: %s, %s\n", ORU_AF_VERSION, __DATE__, __TIME__);
}

// Gives back the records of both flows. Clearing each pointer makes a second call harmless and
// lets have_ctrl report the records as gone.
void AFMemoryFree(ST_AF_DATA_HANDLE *h)
{
    for (int f = 0; f < ORU_FLOWS; f++) {
        af_ctrl *c = h->af_ctrl[f];
        if (c == nullptr)
            continue;
        // The tuning copy goes first, since its address is stored in the record freed next. It can
        // be null when an earlier init got the record but not the copy.
        if (c->vcm_info != nullptr)
            memory_free(c->vcm_info);
        memory_free(c);
        h->af_ctrl[f] = nullptr;
    }
}

// Makes sure each flow has a zeroed record with a zeroed tuning copy; AFVaribleInit fills them. On
// failure the blocks obtained so far stay attached to the handle, where the next init reuses them
// and uninit frees them.
int AFMemoryMalloc(ST_AF_DATA_HANDLE *h)
{
    for (int f = 0; f < ORU_FLOWS; f++) {
        // A second init without uninit reuses the records it already has:
        // new ones would lose the old blocks for good.
        af_ctrl *c = h->af_ctrl[f];
        if (c == nullptr) {
            c = static_cast<af_ctrl *>(memory_alloc(sizeof(af_ctrl)));
            if (c == nullptr) {
                ORU_LOGE("[smartAf]AFMemoryMalloc: malloc is failed in %s function at line#%d\n", __func__,
                         __LINE__);
                h->bInitFailFlag = 1;
                return -1;
            }
            // A new record must be zero before its vcm_info is read below, or leftover heap bytes
            // would be taken for an existing tuning copy.
            memset(c, 0, sizeof *c);
            h->af_ctrl[f] = c;
        }
        // The copy's address is saved across the clearing of the record, which would otherwise
        // wipe it and lose the block.
        vcm_info_t *copy = c->vcm_info;
        memset(c, 0, sizeof *c);
        if (copy == nullptr)
            copy = static_cast<vcm_info_t *>(memory_alloc(sizeof(vcm_info_t)));
        if (copy == nullptr) {
            ORU_LOGE("[smartAf]AFMemoryMalloc: malloc is failed in %s function at line#%d\n", __func__, __LINE__);
            h->bInitFailFlag = 1;
            return -1;
        }
        // A reused copy is cleared as well, so nothing of the previous session's tuning remains if
        // init stops before the new one is copied in.
        memset(copy, 0, sizeof *copy);
        c->vcm_info = copy;
    }
    return 0;
}

// Starts the zoom tracking from the ratio the camera has now. A failed read is logged and does not
// stop init; with a missing slot the ratio stays 0, and the coefficient is computed from that.
void initZoomParam(ST_AF_DATA_HANDLE *h)
{
    h->iPreZoom = 0;
    h->iZoomStableCnt = 0;
    h->iZoomCoef = 0;
    h->bZoomRefocus = 0;
    int32_t ratio = 0;
    ZelAFDeviceImpl *d = h->afdevice;
    // A missing slot cannot be called (null): the read counts as failed.
    if (d->af_get_zoom_ratio == nullptr || d->af_get_zoom_ratio(d, &ratio) < 0)
        ORU_LOGE("[smartAf]af_get_zoom_ratio failed!\n");
    h->iPreZoom = ratio;
    // The motion thresholds' zoom correction of the opening ratio: the motion
    // check recomputes it only when the zoom changes, so a camera opened at a
    // zoom needs it from here (its inverse would shrink the thresholds wrongly).
    h->iZoomCoef = af_zoom_coef(ratio);
}

void initLaserParam(ST_AF_DATA_HANDLE *h)
{
    memset(&h->stLaserDet, 0, sizeof h->stLaserDet);
    // Raised after the clear, which covers this member too and would wipe it.
    h->stLaserDet.bLaserDisReset = 1;
    OruLaserTriggerParamInit(h);
}

// Chooses the laser geometry by sensor name and then sets the fields of view and the baseline,
// which are the same for every module. The last end codes are zeroed along the way.
void set_module_geometry(ST_AF_DATA_HANDLE *h)
{
    const module_geometry_t *m = &kModules[0];
    // The sensor name may fill its array without a terminator, so the copy has one byte more and
    // is closed by hand. strcmp on the field itself could run past its end.
    char name[sizeof h->szSensorName + 1];
    memcpy(name, h->szSensorName, sizeof h->szSensorName);
    name[sizeof h->szSensorName] = '\0';
    for (const module_geometry_t &row : kModules) {
        for (const char *n : row.names) {
            if (strcmp(name, n) == 0) {
                m = &row;
                // Leaves both loops at once; a break would end the inner one and go on comparing
                // names in the next row.
                goto found;
            }
        }
    }
found:
    h->ftLaserXOffset = m->xOffset;
    h->ftLaserYOffset = m->yOffset;
    h->ftLaserZOffset = m->zOffset;
    h->ftLaserXCenter = m->xCenter;
    h->ftLaserYCenter = m->yCenter;
    h->ftCamHFov = 65.885f;
    h->ftCamVFov = 51.808f;
    h->ftLaserFov = 25.0f;
    h->ftDefaultBaseline = 8.68f;
    h->iLastEndCode[0] = 0;
    h->iLastEndCode[1] = 0;
}

void clear_face_state(ST_AF_DATA_HANDLE *h)
{
    // This also drops bKeepLockFlag, so a request to keep the locks from an earlier session cannot
    // hold them through the next stop focus.
    memset(&h->face, 0, sizeof h->face);
    AFClearPreFace(h);
    h->faceBigWin = af_rect_t{0, 0, 0, 0};
    memset(h->iDelta, 0, sizeof h->iDelta);
}

// Shared by init and stop focus, so a flag added to this group is reset in both places.
void clear_hybrid_and_push(ST_AF_DATA_HANDLE *h)
{
    h->bHybridInit = 0;
    h->inFastAFProcess = 0;
    h->iReliableDmapFlag = 0;
    h->iPhoneMoving = 0;
    h->iPushWaitFrames = 0;
    h->iUseLaserPushVcmToInfFlag = 0;
    h->iUseDmapPushVcmToInfFlag = 0;
    h->iCombineInfFlag = 0;
    h->eVcmInSceneChanging = 0;
}

// The laser and depth readings of the run and their judgement.
void clear_run_record(ST_AF_DATA_HANDLE *h)
{
    // Clears by position: everything declared from aiLaserDis up to, but not including,
    // bPointLightDone. Moving a member into or out of that span of the structure silently changes
    // what a stop resets, and the end marker itself has to be cleared by the caller.
    const size_t from = offsetof(ST_AF_DATA_HANDLE, aiLaserDis);
    const size_t to = offsetof(ST_AF_DATA_HANDLE, bPointLightDone);
    memset(reinterpret_cast<uint8_t *>(h) + from, 0, to - from);
}

// The number n marks the point in the frame: 1 comes before the trigger stage, 7 after the error
// stage. Both branches print the same values; step 2 differs in the word "screen".
void print_stage(const ST_AF_DATA_HANDLE *h, int n, int32_t afType)
{
    if (n == 2)
        ORU_LOGD_AT("NormalAF", "[smartAf]af_doAF: %d MStage:%d, type:%d, mode:%d, state:%d, phone:%d, screen:%d\n", n,
                    (int)h->MStage, (int)afType, (int)h->eFocusMode, (int)h->eFocusState, (int)h->phone,
                    (int)h->screens);
    else
        ORU_LOGD_AT("NormalAF", "[smartAf]af_doAF: %d MStage:%d, type:%d, mode:%d, state:%d, phone:%d, screens:%d\n", n,
                    (int)h->MStage, (int)afType, (int)h->eFocusMode, (int)h->eFocusState, (int)h->phone,
                    (int)h->screens);
}

// Hands the device one debug record per flow, then the detailed information once for the pair. A
// failure is logged and leaves the frame's return value as it is.
void send_reports(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    for (int f = 0; f < ORU_FLOWS; f++) {
        oru_debug_record_t &r = h->debugRecord[f];
        r.focusWin = h->win.pstLastConfRect[f];
        r.enlarge_flag = h->enlarge_flag[f];
        r.enlargeRect = h->win.cur.stEnlargeRect1[f];
        r.stage = h->stage[f];
        r.evalWin = h->mFocusRect;
        // Ends the text inside its buffer whatever was written there before, so a reader of the
        // string stops in time.
        r.text[ORU_DEBUG_TEXT - 1] = '\0';
        // A missing slot cannot be called (null).
        if (d->af_dump_info != nullptr)
            d->af_dump_info(d, f, reinterpret_cast<af_debug_info_t *>(&r));
    }
    // The cast above passes our record as the device's type. This check holds the two sizes equal
    // but says nothing about the order of members, so a change in one structure must be matched in
    // the other by hand.
    static_assert(sizeof(oru_debug_record_t) == sizeof(af_debug_info_t), "debug record");
    // A missing slot cannot be called (null): the send counts as failed.
    if (d->af_set_detailed_info == nullptr ||
        d->af_set_detailed_info(d, reinterpret_cast<const int32_t *>(&h->detailedInfo)) < 0)
        ORU_LOGE_AT("NormalAF", "[smartAf]af_doAF: call af_set_detailed_info failed!\n");
}

// Stage 0: the frame's guards, then the frame's information.
void stage_get_info(ST_AF_DATA_HANDLE *h, int32_t afType, bool *endFrame)
{
    const int flow = h->flow;
    // Without the per-flow records (after uninit) the steps below read them
    // through null: the frame goes the way of a failed init.
    if (h->bInitFailFlag == 1 || !have_ctrl(h)) {
        ORU_LOGE_AT("NormalAF", "[smartAf]AFGetInfo: smartAF_Init error!\n");
        // endFrame is raised as well, so the error stage runs on the next call and not in this
        // frame. With the records missing, that call sets the results and returns to stage 0,
        // where this guard is met again.
        h->MStage = 5;
        *endFrame = true;
        return;
    }
    // From here on, a step that asks to wait ends the frame without choosing a stage here.
    // NormalAF then returns 0, so waiting is no error to its caller.
    if (AFSaveTripFromApFocus(flow, h) != 0) {
        *endFrame = true;
        return;
    }
    if (AFWaitVideoMode(h, h->af_ctrl[flow]->vcm_info, flow, h->videoMode) == -1) {
        *endFrame = true;
        return;
    }
    // The counter is raised at the start of each frame and zeroed by stop focus, so after a stop
    // this covers frames 1, 2 and 3.
    if (h->giNumFlagDoAF <= 3)
        AFSendExifInfo(h);
    // Tried again in frames 1 to 9 for as long as the flag stays 0. A failure costs a log line and
    // the frame goes on. The flag is tested first, so no further read is made once the base is
    // there.
    if (h->bDirectTransBaseGot == 0 && h->giNumFlagDoAF <= 9 && OruAFGetDirectTransBase(h) != 0)
        ORU_LOGI_AT("NormalAF", "[smartAf]%s fail to get base from file\n", "NormalAF");
    if (h->bInfCalibGot == 0 && h->giNumFlagDoAF <= 9 && OruAFGetInfCalibData(h) != 0)
        ORU_LOGI_AT("NormalAF", "[smartAf]%s fail to get infinite calib data\n", "NormalAF");
    // The tests run left to right and stop at the first -1, so a later one is not called in a
    // frame that an earlier one holds back. Reordering them changes which of them see that frame.
    if (AFWaitFramesInSetPara(h) == -1 || AFWaitFrmsInPhoneMoving(h) == -1 || AFDelayTrigger(afType, h) == -1) {
        *endFrame = true;
        return;
    }
    AFGetInfo(flow, afType, h);
}

}  // namespace

// ---- creation ----------------------------------------------------------------------------------

int NormalCreate(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *vcm_info)
{
    if (afcore == nullptr || afdevice == nullptr || vcm_info == nullptr) {
        ORU_LOGE("[smartAf]zel_afcore_create: afcore,  afdevice or vcm_info is NULL\n");
        return -1;
    }
    auto *block = static_cast<uint8_t *>(memory_alloc(ORU_CORE_BLOCK_SIZE));
    if (block == nullptr) {
        ORU_LOGE("[smartAf]zel_afcore_create: afcoreHandle malloc fail\n");
        return -1;
    }
    ORU_LOGD("[smartAf]zel_afcore_create: afcoreHandle = 0x%p, sizeof(zel_afcore_t) = %d, sizeof(ST_AF_DATA_HANDLE) = "
             "%d, uiNeedSize = %d\n",
             (void *)block, (int)sizeof(zel_afcore_t), (int)sizeof(ST_AF_DATA_HANDLE), (int)ORU_CORE_BLOCK_SIZE);
    // The zeroed block is what later tests rely on: mmi_context and both af_ctrl pointers read as
    // null until something is attached to them.
    memset(block, 0, ORU_CORE_BLOCK_SIZE);
    auto *core = reinterpret_cast<zel_afcore_t *>(block);
    // The operation table mixes operations defined in this source with others declared elsewhere.
    // Callers reach the core through these slots, so an operation added to the type stays null
    // until it is set here.
    core->af_smartAF_init = oru_af_smartAF_init;
    core->af_smartAF_uninit = oru_af_smartAF_uninit;
    core->af_doAF = oru_af_doAF;
    core->af_return_af_result = oru_af_return_af_result;
    core->af_stop_focus_process = oru_af_stop_focus_process;
    core->af_handle_switch_uc = oru_af_handle_switch_uc;
    core->af_set_forced_result = oru_af_set_forced_result;
    core->af_get_top_contrast = oru_af_get_top_contrast;
    core->af_set_stopped_state = oru_af_set_stopped_state;
    core->mmi_pd_set_focus_rect = oru_mmi_pd_set_focus_rect;
    core->mmi_pd_get_vcm_code = oru_mmi_pd_get_vcm_code;
    auto *h = reinterpret_cast<ST_AF_DATA_HANDLE *>(block + kHandleOffset);
    core->handle = h;
    // The device is kept by address and must outlive the core, while the tuning below is copied,
    // so the caller may change or free its own record afterwards. Later code reads this pointer
    // without a null test, relying on the check at the top.
    h->afdevice = afdevice;
    memcpy(&h->vcm_info, vcm_info, sizeof(vcm_info_t));
    *afcore = core;
    return 0;
}

// Builds the normal part first, because the MMI part attaches itself to the finished core. When
// the normal part fails, *afcore is left unwritten, so the caller should go by the return value.
int oru_create(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *vcm_info)
{
    if (NormalCreate(afcore, afdevice, vcm_info) != 0) {
        ORU_LOGE("[smartAf]oru_create: NormalCreate error\n");
        return -1;
    }
    if (OruMMICreate(afcore, afdevice, vcm_info) != 0) {
        ORU_LOGE("[smartAf]oru_create: OruMMICreate error\n");
        // The caller keeps no core after a failure (it neither uses nor
        // destroys it): the block would be lost, and a core without its MMI
        // context would read that context through null. It goes here.
        if ((*afcore)->mmi_context != nullptr)
            memory_free((*afcore)->mmi_context);
        memory_free(*afcore);
        *afcore = nullptr;
        return -1;
    }
    return 0;
}

// Closes the PD state first, while the handle inside the block still exists, then frees the MMI
// context and the block. The per-flow records are allocations of their own that uninit gives back,
// so uninit has to come before this.
int oru_destroy(zel_afcore_t *core)
{
    ORU_LOGI("[smartAf]zel_afcore_destroy: afcore = %p\n", (void *)core);
    if (core == nullptr)
        return 0;
    // The PD buffers live in heap blocks the core's PD state points to: freed
    // with the block, they would be lost for good.
    if (core->handle != nullptr)
        (void)OruPDAFClose(core);
    if (core->mmi_context != nullptr)
        memory_free(core->mmi_context);
    core->mmi_context = nullptr;
    memory_free(core);
    return 0;
}

// Puts the frame machine back to stage 0 and forgets the face tracking, without touching the
// tuning or the per-flow records. It can therefore run between sessions of one initialised core.
int NormalPrepare(zel_afcore_t *core)
{
    ORU_LOGI("NormalPrepare######\n");
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to prepare (a null write).
    if (h == nullptr)
        return -1;
    h->MStage = 0;
    h->bPreConfigParaFlag = 1;
    memset(&h->secondRect, 0, sizeof h->secondRect);
    h->stSceneDet.bPreAElockFlag = 0;
    for (int f = 0; f < ORU_FLOWS; f++) {
        h->stAELock[f].waitCnt = 0;
        h->face.bLargeArraySearch[f] = 0;
    }
    oru_face_state_t &fs = h->face;
    fs.bFaceDetect = 0;
    fs.bFaceMoveToHold = 0;
    fs.bFaceMove = 0;
    fs.pFaceWaitAeStart = 0;
    AFClearPreFace(h);
    fs.FaceStableCnt = 0;
    fs.iNoFaceCnt = 0;
    fs.bFaceAppearToDisAppear = 0;
    fs.bFaceLostTriggerArm = 0;
    fs.bFaceAppear = 0;
    h->faceWorkWords[0] = 0;
    h->faceWorkWords[1] = 0;
    h->iVideoWalkCode = 0;
    h->iVideoTargetCode = 0;
    for (int f = 0; f < ORU_FLOWS; f++) {
        // Unlocks white balance on the flows whose flag says they hold it. Unlike stop focus, this
        // does not look at bKeepLockFlag.
        if (h->bAWBLockFlag[f] == 1) {
            h->bAWBLockFlag[f] = 0;
            set_awb_lock(h, f, 0);
            ORU_LOGI("[smartAf]NormalAFStopFocusProcess: AWB lock un in stop focus\n");
        }
    }
    ORU_LOGD("[smartAf]NormalPrepare: flow: %d, iSingalOrDualMode = %d\n", (int)h->flow, (int)h->iSingalOrDualMode);
    return 0;
}

// The normal part goes first and a failure there skips the MMI part; otherwise the MMI part's
// result is the answer.
int oru_prepare(zel_afcore_t *core)
{
    if (NormalPrepare(core) != 0) {
        ORU_LOGE("[smartAf]oru_prepare: NormalPrepare error\n");
        return -1;
    }
    return OruMMIPrepare(core);
}

// ---- smartAF init and uninit ---------------------------------------------------------------------

void OruAFAdjustRectInit(int flow, ST_AF_DATA_HANDLE *h)
{
    // Another flow has no windows: they would be written past the two.
    if (flow < 0 || flow >= ORU_FLOWS)
        return;
    // Clears the windows of this flow and leaves the other flow's alone. This happens before the
    // record test below, so without records the windows are still reset and just the range words
    // keep their old values.
    memset(h->stNormalRectCurr[flow], 0, sizeof h->stNormalRectCurr[flow]);
    memset(h->stZoneRectCurr[flow], 0, sizeof h->stZoneRectCurr[flow]);
    memset(h->stNightRectCurr[flow], 0, sizeof h->stNightRectCurr[flow]);
    memset(h->stEnlargeRectCurr[flow], 0, sizeof h->stEnlargeRectCurr[flow]);
    memset(h->stBigEnlargeRectCurr[flow], 0, sizeof h->stBigEnlargeRectCurr[flow]);
    memset(&h->stNormalRectUsed[flow], 0, sizeof h->stNormalRectUsed[flow]);
    memset(&h->stZoneRectUsed[flow], 0, sizeof h->stZoneRectUsed[flow]);
    // Each family starts on its first window.
    h->iNormalWinUsedNum[flow] = 1;
    h->iZoneWinUsedNum[flow] = 2;
    const af_ctrl *c = h->af_ctrl[flow];
    // No control record (before init, after uninit): no range to read.
    if (c == nullptr || c->vcm_info == nullptr)
        return;
    const vcm_info_t *v = c->vcm_info;
    af_focus_block_t &b = h->stFocusBlock[flow];
    // Single-frame AF gets a range one coarse step wider at each end. With offsetInit 100,
    // fullRange 500 and the fixed coarse step of 24, the range becomes 76 to 524; otherwise it
    // stays 100 to 500. single_frame_af must be set before this runs.
    if (c->single_frame_af == 1) {
        b.OffsetInitInAdjustRect = static_cast<uint32_t>(v->offsetInit - v->coarseStep);
        b.FullRangeInAdjustRect = static_cast<uint32_t>(v->fullRange + v->coarseStep);
    } else {
        b.OffsetInitInAdjustRect = static_cast<uint32_t>(v->offsetInit);
        b.FullRangeInAdjustRect = static_cast<uint32_t>(v->fullRange);
    }
}

// Brings the handle to its opening state. The records must exist already, since they are written
// here without a test, and much of what follows in init reads the values set here.
void AFVaribleInit(ST_AF_DATA_HANDLE *h)
{
    memset(&h->exifWork, 0, sizeof h->exifWork);
    memset(&h->exifPublished, 0, sizeof h->exifPublished);
    memset(h->exifChangeCnt, 0, sizeof h->exifChangeCnt);
    memset(&h->exifRunArea, 0, sizeof h->exifRunArea);
    (void)AFUpdateVersionExifInfo(h);
    memset(&h->mFocusRect, 0, sizeof h->mFocusRect);
    memset(&h->secondRect, 0, sizeof h->secondRect);

    for (int f = 0; f < ORU_FLOWS; f++) {
        af_ctrl *c = h->af_ctrl[f];
        c->state = 3;
        // The fixed words go into the handle's own tuning first and are then copied to the record,
        // so both agree. Stop focus later takes its lens step from the handle's tuning and so gets
        // the same 24. The second pass writes the same values again.
        af_vcm_info_set_dual_fixed(&h->vcm_info);
        memcpy(c->vcm_info, &h->vcm_info, sizeof(vcm_info_t));
        c->single_frame_af = c->vcm_info->iSingleFrameAF;
        h->bOtpRectified[f] = 0;
        h->iInitStartCode[f] = c->vcm_info->offsetInit;
        h->trackMode = 0;
    }

    clear_face_state(h);
    // The touch rectangle of the previous session: a touch after the camera
    // opens again is a new one.
    memset(&h->pLastRect, 0, sizeof h->pLastRect);
    h->triggerMove = 0;
    h->iOpenCameraTrigger = 0;
    h->bSaveTAFHist = 0;
    h->bDarkLowFps = 0;
    h->bFcafNoFocus = 0;
    h->TafToFirstCaf = 0;
    h->TafToFirstCafPrev = 0;
    // A separate loop, because the window reset reads single_frame_af and the tuning copy that the
    // first loop has filled.
    for (int f = 0; f < ORU_FLOWS; f++) {
        h->stAELock[f].bAElockFlag = 0;
        h->stAELock[f].waitCnt = 0;
        h->trip[f].hold_cnt = 0;
        OruAFAdjustRectInit(f, h);
        h->iCodeBackup[f] = static_cast<int32_t>(h->stFocusBlock[f].uiCurCodeBak);
    }

    // The tuning decides which distance sources are on. Init may still put pdaf_enable back to 0
    // when the PD part fails to start.
    h->pdaf_enable = h->vcm_info.iPDAFEnable;
    h->dcamera_enable = h->vcm_info.iDCameraEnable;
    h->laser_enable = h->vcm_info.iLaserEnable;
    ORU_LOGI("[smartAf]%s: pdaf_enable = %d, dcamera_enable = %d, laser_enable = %d\n", "AFVaribleInit",
             (int)h->pdaf_enable, (int)h->dcamera_enable, (int)h->laser_enable);

    h->MMIType = 0;
    h->ucIsApertureMode = 0;
    oru_clear_ap_trip(h);
    memset(&h->detailedInfo, 0, sizeof h->detailedInfo);
    h->iVideoWalkCode = 0;
    h->iVideoTargetCode = 0;
    clear_hybrid_and_push(h);
    memset(&h->stLaserAvg, 0, sizeof h->stLaserAvg);
    memset(&h->stDmapAvg, 0, sizeof h->stDmapAvg);
    h->InfFlag = 0;
    h->bAWBLockFlag[0] = 0;
    h->bAWBLockFlag[1] = 0;
    h->bSmallCentreWin = 0;
    h->bDirectTransBaseGot = 0;
    h->bInfCalibGot = 0;
    h->DType = 0;
    h->iLastEndCode[0] = 0;
    h->iLastEndCode[1] = 0;
    h->iLaserDirtyValue = 0;
    h->laserDevWord = 0;

    // A value other than 0 lets both flows count in the combined result; with 0, the current
    // flow's result is copied over the other one.
    h->iSingalOrDualMode = 1;
    h->bOpenCameraPending = 1;
    h->bPreConfigParaFlag = 1;
    h->LastFocusAfType = 1;
    h->iGetHybridDataFlag = 1;
    h->iStatInterval = 2;
    h->MStage = 0;
    h->flow = 0;
}

// Expects a core with a handle; oru_af_smartAF_init tests that first. The order matters: records,
// then their contents, then the run and lens range, then calibration and PD, and at the end the
// lens itself.
int NormalAFSmartAFInit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    ORU_LOGD("[smartAf]af_smartAF_init +\n");
    AFGetVersion();
    h->flow = 0;
    // Cleared before anything can fail. A flag left from an earlier failed init would send each
    // frame to the error stage even after this one succeeds.
    h->bInitFailFlag = 0;
    if (AFMemoryMalloc(h) != 0) {
        ORU_LOGE("[smartAf]af_smartAF_init: Memory malloc fail\n");
        return -1;
    }
    AFVaribleInit(h);
    for (int f = 0; f < ORU_FLOWS; f++)
        h->iCodeBackup[f] = static_cast<int32_t>(h->stFocusBlock[f].uiCurCodeBak);
    h->bMoveBeforeFocus = 0;
    AFMotionParamInit(h);
    initZoomParam(h);
    initLaserParam(h);

    OruAFRunInit(h);
    if (OruAFRunCommonInit(h) != 0) {
        ORU_LOGE("[smartAf]af_smartAF_init: error in AFRunCommonInit\n");
        // The flag and the freed records both mark the failure, so a frame called in spite of it
        // stops at the guard of stage 0.
        h->bInitFailFlag = 1;
        AFMemoryFree(h);
        return -1;
    }
    if (OruAFCalVcmRange(h) != 0) {
        ORU_LOGE("[smartAf]af_smartAF_init: error in AFCalVcmRange\n");
        h->bInitFailFlag = 1;
        AFMemoryFree(h);
        return -1;
    }
    set_module_geometry(h);
    oru_dual_calibration_init(h);

    h->DType = 0;
    // A PD failure does not fail init: what was opened is closed, the switch goes off, and AF
    // continues without PD.
    if (h->pdaf_enable == 1 && OruPDAFInit(core) != 0) {
        ORU_LOGE("[smartAf]af_smartAF_init: PDAFInit initialization error!\n");
        (void)OruPDAFClose(core);
        h->pdaf_enable = 0;
    }
    for (int f = 0; f < ORU_FLOWS; f++) {
        af_ctrl *c = h->af_ctrl[f];
        // The mode taken from the tuning is saved across the lens call and put back after it, so
        // it holds whatever that call does to the record.
        const int32_t sf = c->single_frame_af;
        c->curr.code = static_cast<uint32_t>(c->vcm_info->offsetInit);
        (void)OruAFDirectSetVcmCode(f, c->curr.code, c->curr.code, h);
        c->single_frame_af = sf;
        ORU_LOGI("[smartAf]af_smartAF_init: [%d]: curr_pos.code = 0x%x, single_frame_af = %d\n", f,
                 (unsigned)c->curr.code, (int)c->single_frame_af);
    }
    h->iStatInterval = 2;
    h->MStage = 0;
    ORU_LOGD("[smartAf]af_smartAF_init: flow: %d, iSingalOrDualMode = %d\n", (int)h->flow, (int)h->iSingalOrDualMode);
    h->bDirectTransBaseGot = 0;
    h->bInfCalibGot = 0;
    OruAFInitRetrigger(h);
    ORU_LOGD("[smartAf]af_smartAF_init -\n");
    return 0;
}

// When the MMI part fails, the normal part stays initialised with its records, and uninit is what
// releases them.
int oru_af_smartAF_init(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to initialise (null writes).
    if (h == nullptr || NormalAFSmartAFInit(core) != 0) {
        ORU_LOGE("[smartAf]oru_af_smartAF_init: NormalAFSmartAFInit error\n");
        return -1;
    }
    if (OruMMIAFSmartAFInit(core) != 0) {
        ORU_LOGE("[smartAf]oru_af_smartAF_init: OruMMIAFSmartAFInit error\n");
        return -1;
    }
    return 0;
}

// Frees the records first, which works because nothing after it reads them. The exposure unlock
// goes to both flows whatever their flags say, the current one first; the white balance unlock
// goes to flows marked as locked.
int NormalSmartAFUninit(ST_AF_DATA_HANDLE *h)
{
    ORU_LOGD("[smartAf]af_smartAF_uninit +\n");
    AFMemoryFree(h);
    // As for the result: a flow word past 0 and 1 names no camera.
    const int flow = (h->flow == 1) ? 1 : 0;
    set_ae_lock(h, flow, 0);
    set_ae_lock(h, 1 - flow, 0);
    for (int f = 0; f < ORU_FLOWS; f++) {
        if (h->bAWBLockFlag[f] == 1) {
            h->bAWBLockFlag[f] = 0;
            set_awb_lock(h, f, 0);
            ORU_LOGI("[smartAf]NormalAFStopFocusProcess: AWB lock un in stop focus\n");
        }
    }
    ORU_LOGI("[smartAf]af_smartAF_uninit\n");
    return 0;
}

// The MMI part is told even when there is no handle, and its result is the one returned.
int oru_af_smartAF_uninit(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to read.
    if (h != nullptr)
        (void)NormalSmartAFUninit(h);
    return OruMMISmartAFUninit(core);
}

// ---- one frame -----------------------------------------------------------------------------------

void AFError(int flow, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    // With eFocusState 3 both flows report 0, otherwise 7. As 7 has the highest rank, the combined
    // result is then 7 as well.
    const int32_t r = (h->eFocusState == 3) ? 0 : kResultWatchMove;
    h->mResult[0] = r;
    h->mResult[1] = r;
    if (h->af_ctrl[0] == nullptr || h->af_ctrl[1] == nullptr) {
        h->MStage = 0;
        return;
    }
    // Saved before the run is set up anew below. On failure MStage is not put back here, so a
    // stage still at 5 brings the next frame here again.
    if (AFSaveExifInfo(h) != 0) {
        ORU_LOGE("[smartAf]AFError: error in AFSaveExifInfo\n");
        return;
    }
    h->bPreConfigParaFlag = 1;
    OruAFRunInit(h);
    if (OruAFRunCommonInit(h) != 0) {
        ORU_LOGE("[smartAf]AFError: error in AFRunCommonInit\n");
        return;
    }
    if (OruAFCalVcmRange(h) == 0)
        h->MStage = 0;
    else
        ORU_LOGE("[smartAf]%s: error temp compensate\n", "AFError");
}

// Runs one frame through the stages. They are a chain of separate tests, not a switch, so a stage
// that raises MStage lets the next one run in the same call: 0 can pass through 1, 2 and 3 to 4 in
// one frame. A stage that sets a lower number takes effect on the next call.
int NormalAF(ST_AF_DATA_HANDLE *h, int32_t afType)
{
    ORU_LOGD("[smartAf]af_doAF +\n");
    h->giNumFlagDoAF++;
    for (int f = 0; f < ORU_FLOWS; f++)
        h->stAELock[f].waitCnt++;
    // Without the per-flow records (a failed init, or after uninit) their
    // words would be read through null: the line prints 0 for them, and
    // only the error stage, which reads no record, runs from a later stage.
    const bool records = have_ctrl(h);
    static const vcm_info_t kNoRecord = {};
    const vcm_info_t *v0 = records ? h->af_ctrl[0]->vcm_info : &kNoRecord;
    const vcm_info_t *v1 = records ? h->af_ctrl[1]->vcm_info : &kNoRecord;
    ORU_LOGI("[smartAf]af_doAF: flow: %d, giNumFlagDoAF: %d, afType: %d, iSingalOrDualMode = %d, "
             "vcm[0]=[0x%x->0x%x], vcm[1]=[0x%x->0x%x]\n",
             (int)h->flow, (int)h->giNumFlagDoAF, (int)afType, (int)h->iSingalOrDualMode, (unsigned)v0->offsetInit,
             (unsigned)v0->fullRange, (unsigned)v1->offsetInit, (unsigned)v1->fullRange);
    // Stages 1 to 4 need the records. Going back to 0 brings the frame to the guard there, which
    // moves it on to the error stage for the next call.
    if (!records && h->MStage >= 1 && h->MStage <= 4)
        h->MStage = 0;
    if (h->reserved[0] != 0)
        ORU_LOGD("[smartAf]af_doAF: reserved = %d %d %d %d\n", (int)h->reserved[0], (int)h->reserved[1],
                 (int)h->reserved[2], (int)h->reserved[3]);
    // Read once, so the picture, focus and update stages of one frame work on the same flow even
    // if a stage changes h->flow on the way.
    const int flow = h->flow;

    print_stage(h, 1, afType);
    if (h->MStage == 0) {
        bool endFrame = false;
        stage_get_info(h, afType, &endFrame);
        if (endFrame)
            return 0;
    }
    print_stage(h, 2, afType);
    if (h->MStage == 1)
        (void)AFTriggerDet(afType, h);
    print_stage(h, 3, afType);
    if (h->MStage == 2)
        (void)AFTakePicture(flow, h);
    print_stage(h, 4, afType);
    if (h->MStage == 3) {
        (void)AFFocus(flow, afType, h);
        // Both records are marked, whichever flow focused, because the report at the end of the
        // frame sends both.
        h->debugRecord[0].valid = 1;
        h->debugRecord[1].valid = 1;
    }
    print_stage(h, 5, afType);
    if (h->MStage == 4)
        (void)AFUpdateInfo(flow, afType, h);
    print_stage(h, 6, afType);
    if (h->MStage == 5)
        AFError(flow, h);
    print_stage(h, 7, afType);
    // Not reached when stage 0 ended the frame, so a waiting frame sends no report.
    send_reports(h);
    return 0;
}

// The MMI type is read from the device on each frame and decides who handles it: 0 is normal AF, 2
// has its own routine, and 1, 3, 4 and 5 share one. A failed read ends the call with -1 before any
// stage runs, while an unknown type is logged and returns 0.
int oru_af_doAF(zel_afcore_t *core, int32_t afType)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to read.
    if (h == nullptr)
        return -1;
    ZelAFDeviceImpl *d = h->afdevice;
    // A missing slot cannot be called (null): the read counts as failed.
    if (d->af_get_mmi_mode == nullptr || d->af_get_mmi_mode(d, &h->MMIType) != 0) {
        ORU_LOGE("%s: get_mmi_mode error!!\n", "oru_af_doAF");
        return -1;
    }
    switch (h->MMIType) {
    case 0:
        return NormalAF(h, afType);
    case 2:
        return OruMMISevenCm(core, afType);
    case 1:
    case 3:
    case 4:
    case 5:
        return OruMMIAF(core, afType);
    default:
        ORU_LOGI("[smartAf]af_doAF: unsupported MMIType %d\n", (int)h->MMIType);
        return 0;
    }
}

// ---- result, stop and the other operations --------------------------------------------------------

int NormalAFReturnAFResult(ST_AF_DATA_HANDLE *h)
{
    // A flow word other than 0 or 1 would index past the two results.
    const int f = (h->flow == 1) ? 1 : 0;
    const int g = 1 - f;
    // In these cases the other flow must not influence the answer. With flow 1 and results 7 and
    // 1, the 7 is overwritten and the answer is 1, where a plain combination would give 7. The
    // stored result is changed, not just a local copy.
    if (h->videoMode != 0 || h->iSingalOrDualMode == 0)
        h->mResult[g] = h->mResult[f];
    // The first match wins in the order 7, 8, 0, 1, and anything else gives 2. Results 1 and 0
    // give 0, results 2 and 1 give 1, and 7 beside 8 gives 7.
    const int32_t a = h->mResult[0], b = h->mResult[1];
    if (a == kResultWatchMove || b == kResultWatchMove)
        h->fResult = kResultWatchMove;
    else if (a == kResultWatchIdle || b == kResultWatchIdle)
        h->fResult = kResultWatchIdle;
    else if (a == 0 || b == 0)
        h->fResult = 0;
    else if (a == 1 || b == 1)
        h->fResult = 1;
    else
        h->fResult = 2;
    ORU_LOGD("[smartAf]NormalAFReturnAFResult: mResult[%d] = %d, mResult[%d] = %d, fResult = %d bDarkScreenFlag = %d\n",
             0, (int)a, 1, (int)b, (int)h->fResult, h->bDarkScreenFlag == 1 ? 1 : 0);
    return h->fResult;
}

// Reads the MMI type afresh, as the frame call does, so the result comes from the part that serves
// the current type. A missing core, a failed read and an unknown type all give 0.
int oru_af_return_af_result(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to read.
    if (h == nullptr)
        return 0;
    ZelAFDeviceImpl *d = h->afdevice;
    // A missing slot cannot be called (null): the read counts as failed.
    if (d->af_get_mmi_mode == nullptr || d->af_get_mmi_mode(d, &h->MMIType) != 0) {
        ORU_LOGE("%s: get_mmi_mode error!!\n", "oru_af_return_af_result");
        return 0;
    }
    if (h->MMIType == 0)
        return NormalAFReturnAFResult(h);
    if (h->MMIType >= 1 && h->MMIType <= 5)
        return OruMMIAFReturnAFResult(core);
    ORU_LOGI("[smartAf]oru_af_return_af_result: unsupported MMIType %d\n", (int)h->MMIType);
    return 0;
}

// Ends the current run and restores the opening values, but keeps the records, the tuning and the
// calibration flags, so focusing can start again without a new init.
int NormalAFStopFocusProcess(ST_AF_DATA_HANDLE *h)
{
    ORU_LOGD("[smartAf]NormalAFStopFocusProcess +\n");
    h->eFocusState = 0;
    oru_clear_ap_trip(h);
    memset(&h->detailedInfo, 0, sizeof h->detailedInfo);
    for (int f = 0; f < ORU_FLOWS; f++) {
        oru_ae_lock_t &ae = h->stAELock[f];
        // With bKeepLockFlag set, both the lock and its flag survive the stop, so a later stop can
        // still release it. Clearing the flag without unlocking would leave the exposure locked
        // with nothing to show it.
        if (ae.bAElockFlag == 1 && h->face.bKeepLockFlag == 0) {
            set_ae_lock(h, f, 0);
            ae.bAElockFlag = 0;
            ae.iAELockState = kAeLockReleased;
            ORU_LOGD("[smartAf]NormalAFStopFocusProcess: AE lock un in stop focus\n");
        }
        if (h->bAWBLockFlag[f] == 1 && h->face.bKeepLockFlag == 0) {
            h->bAWBLockFlag[f] = 0;
            set_awb_lock(h, f, 0);
            ORU_LOGD("[smartAf]NormalAFStopFocusProcess: AWB lock un in stop focus\n");
        }
        af_focus_block_t &b = h->stFocusBlock[f];
        b.point_light_Flag = 0;
        b.bLightRangeFlag = 0;
        b.bLightArithmetic = 0;
        memset(b.pointLightWords, 0, sizeof b.pointLightWords);
        h->skip_frames[f] = 0;
        h->face.bLargeArraySearch[f] = 0;
        // Works without the records too, in which case it resets the windows and leaves the range
        // words.
        OruAFAdjustRectInit(f, h);
        h->iVCMStep[f] = h->vcm_info.coarseStep;
        h->Camera_Enable[f] = 1;
        h->iCodeBackup[f] = static_cast<int32_t>(b.uiCurCodeBak);
    }
    ORU_LOGD("[smartAf] %s Set default vcm step %d %d\n", "NormalAFStopFocusProcess", (int)h->iVCMStep[0],
             (int)h->iVCMStep[1]);

    // Restarting the count also reopens the early-frame steps of stage 0: three more frames of
    // EXIF sending, and nine more tries for calibration data not yet obtained.
    h->giNumFlagDoAF = 0;
    h->iNightRectModify = 0;
    h->MMIType = 0;
    h->bFinalTriggerFlag = 0;
    h->iMoveFrmCnt = 0;
    h->bDarkLowFps = 0;
    clear_run_record(h);
    // The marker at which clear_run_record stops, so it needs its own reset.
    h->bPointLightDone = 0;
    h->bEnlargeDone = 0;
    h->bFcafNoFocus = 0;
    h->bMoveToHoldInTrigger = 0;
    oru_face_state_t &fs = h->face;
    // The face members are reset one by one, not cleared as a whole as in init, because
    // bKeepLockFlag has to outlast the stop together with the locks it kept.
    fs.bFaceDetect = 0;
    fs.bFaceMoveToHold = 0;
    fs.bFaceMove = 0;
    memset(&fs.flash_face, 0, sizeof fs.flash_face);
    fs.FaceStableCnt = 0;
    fs.bFaceAppearToDisAppear = 0;
    fs.bFaceLostTriggerArm = 0;
    fs.bInFocusRestartDone = 0;
    fs.iInFocusFaceStableCnt = 0;
    h->bMoveFrmFlag = 0;
    h->iOpenCameraTrigger = 0;
    clear_hybrid_and_push(h);
    h->NoCircleFlag = 0;
    h->InfFlag = 0;
    h->win_set_stage = 0;
    h->iUseZoneTryCoarseFlag = 0;
    h->iPropertyValue = 0;
    h->bPhoneMoveAligned = 0;
    h->bSmallCentreWin = 0;
    h->bNearMultiDepth = 0;
    OruAFTriggerParamInit(h);
    h->eRelType = 1;
    h->iGetHybridDataFlag = 1;
    h->iSingalOrDualMode = 1;
    h->iCameraIsBlock = 0;
    OruAFGetCurrentMode(h);
    // The working EXIF data goes while exifPublished stays, unlike in init, so what was last
    // published outlives the stop.
    memset(&h->exifWork, 0, sizeof h->exifWork);
    memset(h->exifChangeCnt, 0, sizeof h->exifChangeCnt);
    memset(&h->exifRunArea, 0, sizeof h->exifRunArea);

    ORU_LOGD("[smartAf]NormalAFStopFocusProcess: flow: %d, iSingalOrDualMode = %d\n", (int)h->flow,
             (int)h->iSingalOrDualMode);
    h->iLaserDirtyValue = 0;
    h->laserDevWord = 0;
    OruAFInitRetrigger(h);
    ORU_LOGI("[smartAf]oru_af_stop_focus_process\n");
    return 0;
}

int oru_af_stop_focus_process(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to reset (null writes).
    if (h != nullptr)
        (void)NormalAFStopFocusProcess(h);
    return OruMMIAFStopFocusProcess(core);
}

// Moves the lens of flow 1 to the code for 500 mm. If the conversion fails, the error is logged
// and the move is still sent, with code 0, and the call still returns 0.
int oru_af_handle_switch_uc(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to read.
    if (h == nullptr)
        return -1;
    uint16_t code = 0;
    if (OruAFTransDepthToCode(kSwitchUcDistanceMm, h, 1, &code) != 0) {
        ORU_LOGE("[smartAf]OruAFTransDepthToCode %d error\n", 1);
        code = 0;
    }
    (void)OruAFSetVcmCode(1, 0, code, h);
    return 0;
}

// The result value goes to the MMI part alone; the normal part gets just the handle. The MMI part
// also answers for a missing core.
int oru_af_set_forced_result(zel_afcore_t *core, int32_t result)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // No core: no handle to read.
    if (h != nullptr)
        NomalAFSetForcedResult(h);
    return OruMMIAFSetForcedResult(core, result);
}

int oru_af_set_stopped_state(zel_afcore_t *core)
{
    return OruMMIAFSetStoppedState(core);
}

// Copies the current lens code of one flow and nothing else, so the other words of the caller's
// record keep their values. On -1 the record is untouched.
int OruGetCurrCodeFromNormalAF(zel_afcore_t *core, af_ctrl *record, int flow)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // Besides a null record: no core, a flow past the two or a flow without
    // its control record would be read through null or past the array.
    if (record == nullptr || h == nullptr || flow < 0 || flow >= ORU_FLOWS || h->af_ctrl[flow] == nullptr)
        return -1;
    record->curr.code = h->af_ctrl[flow]->curr.code;
    return 0;
}

// ---- filter operators ----------------------------------------------------------------------------

void AFConfigArithmetic(AFFilterConfig *config, int iIndex)
{
    // Logged before the index is tested, so a call that writes nothing still leaves a trace.
    ORU_LOGD("AFConfigArithmetic  iIndex =%d\n", iIndex);
    struct row_t {
        int32_t xh[5], xv[5], yh[5], yv[5];
        int32_t square_en;
    };
    // In every row the y filter is the x filter with its horizontal and vertical taps swapped, so
    // a change to one must be mirrored in the other. One set of taps in each pair sums to 0,
    // giving no response on a flat area, as in 64 + 64 + 0 - 64 - 64; the other smooths. Rows 0
    // and 2 differ in square_en alone.
    static const row_t kRows[6] = {
        {{0, 64, 128, 64, 0}, {0, -128, 0, 128, 0}, {0, -128, 0, 128, 0}, {0, 64, 128, 64, 0}, 1},
        {{0}, {0}, {0}, {0}, 0},  // index 1 writes nothing
        {{0, 64, 128, 64, 0}, {0, -128, 0, 128, 0}, {0, -128, 0, 128, 0}, {0, 64, 128, 64, 0}, 0},
        {{64, 64, 0, -64, -64}, {51, 51, 51, 51, 51}, {51, 51, 51, 51, 51}, {64, 64, 0, -64, -64}, 1},
        {{64, -64, 0, -64, 64}, {51, 51, 51, 51, 51}, {51, 51, 51, 51, 51}, {64, -64, 0, -64, 64}, 0},
        {{128, 0, 0, 0, -128}, {51, 51, 51, 51, 51}, {51, 51, 51, 51, 51}, {128, 0, 0, 0, -128}, 1},
    };
    // Index 1 and those past 5 write nothing; no configuration is a null write.
    if (config == nullptr || iIndex < 0 || iIndex > 5 || iIndex == 1)
        return;
    const row_t &r = kRows[iIndex];
    // The sizes come from the table, so each filter array of the configuration must hold at least
    // five 32-bit words.
    memcpy(config->filter_x_h, r.xh, sizeof r.xh);
    memcpy(config->filter_x_v, r.xv, sizeof r.xv);
    memcpy(config->filter_y_h, r.yh, sizeof r.yh);
    memcpy(config->filter_y_v, r.yv, sizeof r.yv);
    config->algo_param.grad_direction = 0;
    config->algo_param.thld_en = 0;
    config->algo_param.thld = 0;
    // The one parameter that depends on the row; the others are the same for every index that
    // writes.
    config->algo_param.square_en = r.square_en;
    config->algo_param.fdog_dog = 1;
    config->algo_param.hist_shift = 7;
}
