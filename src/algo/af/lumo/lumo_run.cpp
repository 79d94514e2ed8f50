// Focus-run orchestration of the single-camera core: stages 2 (take
// picture), 3 (one focus step) and 4 (results after the step), and the PD
// read with its window choice.
#include <cstring>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_exif.h"
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_log.h"
#include "algo/af/lumo/lumo_util.h"

namespace lumo {

namespace {

// Writes one time and motion record: seconds at timeOff, microseconds 4 bytes further on, and
// three motion values at gsenOff, gsenOff + 4 and gsenOff + 8. The two offsets must name the same
// event, since LumoAFFocus uses one pair for the start of a run and another for its end.
void stamp(ST_AF_DATA_HANDLE *h, uint32_t timeOff, uint32_t gsenOff)
{
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    lumo_exif_put32(h, timeOff, static_cast<int32_t>(sec));
    lumo_exif_put32(h, timeOff + 4, static_cast<int32_t>(usec));
    af_motion_samples_t g;
    // Copying the bytes into a typed struct avoids reading the raw buffer through a cast pointer;
    // gsensor must hold at least sizeof(g) bytes.
    memcpy(&g, h->gsensor, sizeof(g));
    for (uint32_t i = 0; i < 3; i++)
        lumo_exif_put32(h, gsenOff + 4 * i, g.xyz[0][i]);
}

bool same_rect(const af_rect_t &a, const af_rect_t &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Closes a run: EXIF information is saved first, then the run state is initialised. A failed save
// returns before either init call. The -1 travels up to LumoAFUpdateInfo, which then does not put
// MStage back to 0.
int finish_run(int flow, zel_afcore_t *core)
{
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

// A window of the PD read replaces the choice when its value is higher,
// unless the choice is locked; the choice locks at value 900 with a valid flag.
struct pd_choice_t {
    // With value starting at 0, a window needs a pd_value above 0 to be taken. If none has one,
    // the choice remains code 0, flag 0, index 0.
    int32_t code = 0;
    uint32_t value = 0;
    int32_t flag = 0, index = 0;
    bool locked = false;
};

// Offers window i to the running choice. With useLock, values 500, 950 (flag 1) and 980 end on
// 950, because the second window locks the choice; without useLock the third one wins.
void consider(pd_choice_t &c, const lumo_pd_win_t &w, int32_t i, bool useLock)
{
    // The comparison is strict, so of two equal values the window offered first is kept.
    if (w.pd_value > c.value && !(useLock && c.locked)) {
        c.code = w.pd_code;
        c.value = w.pd_value;
        c.flag = w.pd_flag;
        c.index = i;
    }
    // Tested after the replacement, so a window that was just taken can lock the choice itself.
    if (useLock && c.value >= 900 && c.flag == 1)
        c.locked = true;
}

// Gain of the library (code per defocus) and as measured between two reads.
int32_t library_gain(const lumo_pd_win_t &w)
{
    // The window already asks for the code the lens is at. LumoPDAFGetPDInfo reads a gain of 1 as
    // nothing to compare and skips the window.
    if (w.pd_code == w.vcm_pos)
        return 1;
    // The sign is turned because the gain relates lens travel to the negated pd_info: pd_code 300,
    // vcm_pos 200 and pd_info -4 give 100 / 4 = 25.
    const double den = 0.0 - static_cast<double>(w.pd_info);
    // The self-comparison is false only for a NaN, which the test against 0.0 would let through.
    if (den == 0.0 || !(den == den))
        return 1;  // no defocus: no gain can be told
    return algo_sat_i32((static_cast<double>(static_cast<float>(w.pd_code)) -
                         static_cast<double>(static_cast<float>(w.vcm_pos))) / den);
}

}  // namespace

// Picks the stage that follows. For eAFType 3 the detecting pair (state 2, mode 6) is handed to
// AFNeedBeFocus, and any other pair goes on to focus in stage 3. For other types detecting goes
// straight to the results in stage 4, and the two running pairs go to stage 3; any further pair
// leaves MStage as it was.
void LumoAFTakePicture(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->eAFType == 3) {
        LUMO_LOGI("in FCAF, eAFType = %d, eFocusMode = %d, eFocusState = %d\n", h->eAFType, h->eFocusMode,
                  h->eFocusState);
        lumo_exif_put32(h, EXIF_AF_TYPE, 3);
        if (h->eFocusState == 2 && h->eFocusMode == 6) {
            AFNeedBeFocus(flow, core);
            return;
        }
        h->MStage = 3;
        return;
    }
    LUMO_LOGI("not in FCAF, eAFType = %d, eFocusMode = %d, eFocusState = %d\n", h->eAFType, h->eFocusMode,
              h->eFocusState);
    if (h->eFocusState == 2 && h->eFocusMode == 6)
        h->MStage = 4;
    else if ((h->eFocusState == 3 && h->eFocusMode == 6) || (h->eFocusState == 5 && h->eFocusMode == 0))
        h->MStage = 3;
}

int CheckDarkNeedBeFocus(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    return (h->bDarkScreenFlag == 1 && h->bFlashOnFlag == 1) ? 1 : 0;
}

// An ordered list of rules in which the first match decides. A dark screen is refused here, as
// CheckDarkNeedBeFocus answers for it. The flash test stands before the fast-motion test, so
// flash-on asks for focus even during fast motion.
int CheckNormalNeedBeFocus(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    if (h->bDarkScreenFlag != 0)
        return 0;
    if (h->bFlashOnFlag == 1)
        return 1;
    if (h->stMotionDet.fastMotionFlg == 1)
        return 0;
    const int32_t inFocus = h->pd.bInFocusFlag;
    // Each path of this block returns, so the face and movement rules further down apply only
    // while iPDStateEnable is not 1.
    if (h->pd.iPDStateEnable == 1) {
        if (h->bAFFocusFail == 1 && h->bFlatAreaFlag == 0)
            return 1;
        // A failed run on a non-flat area has already returned 1 above. A failure that gets here
        // with the lens in focus therefore needs bNormalMoveStatus before focus is tried again.
        if (inFocus == 1)
            return h->bAFFocusFail == 0 ? 1 : (h->bNormalMoveStatus == 1 ? 1 : 0);
        if (h->bFirstTrigger == 1)
            return 1;
        // A stable trigger is not enough while PD is on: bTrustPD must be set as well.
        return (h->bTriggerAfterStable == 1 && h->bTrustPD == 1) ? 1 : 0;
    }
    if (h->bNormalMoveStatus == 1 || (h->bAFFocusFail == 1 && h->bFlatAreaFlag == 0) ||
        (h->bFirstTrigger == 1 && inFocus == 0))
        return 1;
    // A detected face holds back the stable trigger unless bFaceQuickMode is 1. It does not hold
    // back the movement, failure and first-trigger rules above, which have returned by now.
    if (h->face.bFaceAppear != 0 && h->vcm_info.bFaceQuickMode != 1)
        return 0;
    return h->bTriggerAfterStable == 1 ? 1 : 0;
}

// Decides between focusing and skipping for the detecting state. Either check being non-zero moves
// the state to 3 and sets bDetectToFocus, which makes LumoAFFocus set up its window first.
// Otherwise the frame goes to stage 4 with bFcafNoFocus telling AFDetectingUpdateInfo how to
// report it.
void AFNeedBeFocus(int flow, zel_afcore_t *core)
{
    (void)flow;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const int dark = CheckDarkNeedBeFocus(core);
    const int normal = CheckNormalNeedBeFocus(core);
    if (dark != 0 || normal != 0) {
        LUMO_LOGI("go to focus, AFDarkNeedBeFocus= %d, AFNormalNeedBeFocus= %d\n", dark, normal);
        h->eFocusState = 3;
        h->bDetectToFocus = 1;
        h->MStage = 3;
        return;
    }
    LUMO_LOGI("not go to focus, bInFocusFlag = %d, bPDinProcess = %d\n", h->pd.bInFocusFlag, h->pd.bPDinProcess);
    // The flag is cleared together with the device unlock, so one lock is released once.
    if (h->bAElockFlag == 1) {
        lumo_dev_set_ae_lock(h, 0);
        h->bAElockFlag = 0;
    }
    h->bFcafNoFocus = 1;
    // While PD is in process but not in focus, only ucGsensorStable 1 keeps bFcafNoFocus at 1.
    // With 0, AFDetectingUpdateInfo works out a moving or holding result instead of closing the
    // run with mResult 1.
    if (h->pd.iPDStateEnable == 1 && h->pd.bInFocusFlag == 0 && h->pd.bPDinProcess == 1)
        h->bFcafNoFocus = h->pd.ucGsensorStable == 1 ? 1 : 0;
    h->MStage = 4;
    lumo_exif_put8(h, EXIF_NO_RUN, 1);
}

// Makes one focus step per call. The first call of a run, marked by bDetectToFocus, only sets the
// window, the counter and the start time and goes to stage 4. Later calls run the video, PD or
// contrast process; a return of 0 leads to stage 4 and anything else to the error stage 5.
void LumoAFFocus(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const vcm_info_t &v = h->vcm_info;
    lumo_pd_state_t &pd = h->pd;
    LUMO_LOGI("bDetectToFocus = %d\n", h->bDetectToFocus);
    if (h->bDetectToFocus == 1 && pd.iFisrtOpenCameraTriggerFlag == 0) {
        if (v.iRangeMode == 1) {
            h->bSmoothAFWinWait = 1;
            LUMO_LOGI("Smooth AF set window wait\n");
        }
        // The wait flags make AFRunningUpdateInfo report 7 for the set-up frame; the next stepping
        // call takes bAFWinWait down again.
        h->bAFWinWait = 1;
        if (pd.iPDStateEnable == 1)
            pd.bInFocusFlag = 1;
        // Leaving here keeps bDetectToFocus at 1, so a refused window does not count as a started
        // run: no counter step, no start time and no EXIF record.
        if (AFContrastSetWindow(core) != 0)
            return;
        h->bDetectToFocus = 0;
        if (pd.iPDAFActive == 1 && !(h->videoMode != 0 && type == 2)) {
            // These cases run without the PD confidence. In the others LumoPDAFConfigPara is
            // called before the confidence is enabled.
            if (h->bDarkScreenFlag == 1 || h->face.bFaceDetect == 1 ||
                (h->sceneFlags.bLowLightFlag == 1 && type == 2) || (type != 2 && pd.iFisrtOpenCameraTriggerFlag == 1)) {
                pd.iConfidenceEnableFlag = 0;
            } else {
                LumoPDAFConfigPara(core);
                pd.iConfidenceEnableFlag = 1;
            }
        }
        h->debug.value[48]++;  // focus-run counter
        h->MStage = 4;
        // Taken at window set-up, so the logged run time also includes the frames between set-up
        // and the last step.
        h->iRunStartMs = static_cast<int32_t>(os_get_ms());
        stamp(h, EXIF_OPEN_TIME, EXIF_OPEN_GSENSOR);
        return;
    }
    if (h->videoMode == 4 && type == 2) {
        if (v.iRangeMode == 1)
            h->bSmoothAFWinWait = 0;
    } else {
        h->bSmoothAFWinWait = 0;
    }
    h->bAFWinWait = 0;
    int r;
    // Touch in video mode 4 has its own process and comes before the PD test, so iPDStateEnable
    // has no say there.
    if (type == 2 && h->videoMode == 4) {
        if (h->stage == 0)
            h->stage = 8;
        if (h->af_ctrl != nullptr)
            h->af_ctrl->single_frame_af = 0;
        r = LumoVAFFocusProcess(flow, 2, core);
        // A video run that reached its top (or gave up) ends as any run does;
        // without it the touch run started over at once, never reporting.
        if (h->bFocusRunDone == 1) {
            h->bFocusRunDone = 0;
            h->bRunFinished = 1;
        }
    } else if (pd.iPDStateEnable == 1) {
        r = LumoPDAFFocusProcess(flow, type, core);
    } else {
        r = LumoCAFFocusProcess(flow, type, core, h->iDirectEnableFlag);
    }
    // A stage that had a window refused has set the error stage, but its -1
    // stops at the stage dispatch: taken as a step made, the frame went on to
    // stage 4, reported the run as running and the error stage never ran.
    if (r == 0 && h->MStage == 5)
        r = -1;
    if (r == 0) {
        // The end time and its EXIF record are taken only on the step that finished the run; a
        // step with the run still going just passes to stage 4.
        if (h->bRunFinished != 0) {
            h->iRunEndMs = static_cast<int32_t>(os_get_ms());
            stamp(h, EXIF_RUN_END_TIME, EXIF_RUN_END_GSENSOR);
            LUMO_LOGI("[SmartAF] focus run time:%d\n", h->iRunEndMs - h->iRunStartMs);
        }
        h->MStage = 4;
    } else {
        h->MStage = 5;
    }
}

// Keeps this frame's type, zoom and rectangle for comparison on the next frame.
void AFBakSomeInfo(int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    h->iLastUpdateAfType = type;
    h->iPreZoom = h->iZoom;
    // Once the last focus type is 2 it stays 2 for as long as the last touch rectangle equals
    // gstLastRect, even if type is now 1. This must run before gstLastRect is overwritten below,
    // because it compares against the rectangle of the previous call.
    if (!(h->LastFocusAfType == 2 && same_rect(h->stLastTafRect, h->gstLastRect)))
        h->LastFocusAfType = type;
    h->gstLastRect = h->stRectOrig;
}

// Chooses the result shown while no run is active: 7 after a trigger, 8 for holding. The tests run
// from weak to strong and later ones overwrite earlier ones. For example, a return-to-hold request
// gives 8, and a failed focus then turns that 8 into 7.
int AFDetectingUpdateInfo(int flow, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    // Set by AFNeedBeFocus when it skips focusing. It is cleared before the run is closed, so one
    // decision closes one run.
    if (h->bFcafNoFocus == 1) {
        h->bFcafNoFocus = 0;
        h->mResult = 1;
        return finish_run(flow, core);
    }
    LUMO_LOGD("[smartAf]AFDetectingUpdateInfo: 11, bTriggerMove = %d, bFirstTrigger = %d\n", h->bTriggerMove,
              h->bFirstTrigger);
    if (h->bTriggerMove == 1 || h->bFirstTrigger != 0) {
        h->bMoveFrmFlag = 1;
        h->mResult = 7;
        h->bMoveResultSet = 1;
        h->bNormalMoveStatus = (h->stMotionDet.fastMotionFlg == 0 && h->sceneFlags.bCurrChangedFlg == 0) ? 1 : 0;
    } else if (h->bMoveResultSet == 0) {
        // Reached only while bMoveResultSet is 0; once a move result has been set, mResult keeps
        // its value here instead of falling back to 8.
        h->mResult = 8;
    }
    // Drops the pending move along with its frame count, so the next frame does not take up the
    // old trigger again.
    if (h->bTriggerReturnToHold == 1) {
        h->mResult = 8;
        h->bTriggerReturnToHold = 0;
        h->bTriggerMove = 0;
        h->bMoveFrmFlag = 0;
        h->iMoveFrmCnt = 0;
    }
    if (h->bAFFocusFail != 0 && h->mResult == 8)
        h->mResult = 7;
    const lumo_pd_state_t &pd = h->pd;
    // Has the last word: with PD on, any one of these conditions gives 7, whatever was chosen
    // above.
    if (pd.iPDStateEnable == 1 && (pd.bPDAFActive != 0 || h->bFlashOnFlag == 1 || pd.ucGsensorStable == 1 ||
                                   pd.ucContrastStable == 1 || h->bAFFocusFail != 0))
        h->mResult = 7;
    return 0;
}

// Reports a finished run. It starts from 1 for success or 0 for failure, lets the smooth-AF and PD
// cases replace that, and then closes the run through finish_run.
int AFContrastRunningUpdateInfo(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    lumo_pd_state_t &pd = h->pd;
    if (type == 2) {
        // Touch keeps its histogram and drops the saved face; other types do the reverse and keep
        // the face rectangle if a face was detected. The two references are therefore not valid at
        // the same time.
        memcpy(h->tafHistSaved, h->tafHist, sizeof(h->tafHist));
        h->bSaveTAFHist = 1;
        h->face.bFaceSave = 0;
    } else {
        h->bSaveTAFHist = 0;
        if (h->face.bFaceDetect == 1) {
            h->face.bFaceSave = 1;
            h->face.stInitFaceRect = h->face.stFaceLockRect;
        } else {
            h->face.bFaceSave = 0;
        }
    }
    h->mResult = h->bAFFocusFail == 0 ? 1 : 0;
    // For continuous AF without a face, 8 replaces a failure as well as a success, so neither
    // outcome is reported as such.
    if (type == 1 && h->face.bFaceDetect == 0) {
        if (h->bSmoothAF == 1 || h->bPDAvailable == 1) {
            h->mResult = 8;
            LUMO_LOGD("Smooth AF Focus Finished status holding\n");
        }
        if (pd.iPDStateEnable != 0 && h->bSmoothFirstAF == 1)
            h->mResult = 8;
    }
    // bPDProcessDone is used up here. ucGsensorStable 1 gives 7 and 2 gives 8, while another value
    // leaves the result chosen above.
    if (pd.iPDStateEnable == 1 && pd.bPDProcessDone == 1 && pd.bInFocusFlag == 0) {
        pd.bPDProcessDone = 0;
        if (pd.ucGsensorStable == 1)
            h->mResult = 7;
        else if (pd.ucGsensorStable == 2)
            h->mResult = 8;
    }
    return finish_run(flow, core);
}

// Reports a frame of an active run. A finished run is tested before the fast-PD finish, so it wins
// if both flags are set. Otherwise the result is 2, and each quiet case turns it into 7; as they
// all write the same value, their order among themselves does not matter.
int AFRunningUpdateInfo(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    const lumo_pd_state_t &pd = h->pd;
    if (h->bRunFinished == 1)
        return AFContrastRunningUpdateInfo(flow, type, core);
    if (pd.pdaf_fastaf_finish_flag == 1)
        return AFPDFastRunningUpdateInfo(flow, core);
    h->mResult = 2;
    const bool noFaceCaf = type == 1 && h->face.bFaceDetect == 0;
    if (h->bSmoothAF == 1 && noFaceCaf) {
        LUMO_LOGI("Smooth AF is processing\n");
        h->mResult = 7;
    }
    if (h->bSmoothAFWinWait == 1) {
        LUMO_LOGI("Smooth AF set up window wait\n");
        h->mResult = 7;
    }
    if (h->bPDAvailable == 1 && noFaceCaf) {
        LUMO_LOGI("PD is available, not show circle\n");
        h->mResult = 7;
    }
    if (h->bAFWinWait == 1) {
        LUMO_LOGI("AF set up window wait\n");
        h->mResult = 7;
    }
    if (pd.iPDStateEnable != 0 && h->bSmoothFirstAF == 1 && noFaceCaf)
        h->mResult = 7;
    if (pd.iPDStateEnable == 1 && pd.bPDinProcess == 1 && pd.bInFocusFlag == 0)
        h->mResult = 7;
    return 0;
}

// Stage 4. Backs up the frame's data, then reports by the same state and mode pairs that
// LumoAFTakePicture tests. A pair that matches neither branch leaves r at 0 and still returns to
// stage 0.
void LumoAFUpdateInfo(int flow, int32_t type, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    AFBakSomeInfo(type, core);
    int r = 0;
    if (h->eFocusState == 2 && h->eFocusMode == 6)
        r = AFDetectingUpdateInfo(flow, core);
    else if ((h->eFocusState == 3 && h->eFocusMode == 6) || (h->eFocusState == 5 && h->eFocusMode == 0))
        r = AFRunningUpdateInfo(flow, type, core);
    if (r == 0)
        h->MStage = 0;
}

// Reads the PD windows, chooses one, and withdraws its confFlag in low light or when the measured
// lens gain contradicts the library. Returns 1 for a good read and 0 for a failed one, the reverse
// of the 0-for-success functions around it. After a failed read the choice still runs on the
// windows as they stand.
int LumoPDAFGetPDInfo(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    ST_AF_DATA_HANDLE *h = handle_of(core);
    lumo_pd_state_t &pd = h->pd;
    int32_t selected = -1;
    int ok = 1;
    if (lumo_pdaf_get_pd(core, &selected) != 0) {
        LUMO_LOGE("PDAF af_get_PD() error\n");
        ok = 0;
    }
    pd_choice_t c;
    if (pd.ucGsensorStable == 1 && h->videoMode != 4) {
        pd.Scene = 0;
        for (int32_t i = 5; i <= 7; i++) {
            consider(c, pd.stPDWin[i], i, true);
            LUMO_LOGI("ucGsensorStable = %d, bestWindow = %d\n", pd.ucGsensorStable, c.index);
        }
    } else if (h->videoMode == 4) {
        // Video compares six windows without the lock, so the highest pd_value wins wherever it
        // stands.
        for (int32_t i = 2; i <= 7; i++)
            consider(c, pd.stPDWin[i], i, false);
    } else {
        for (int32_t i = 0; i <= 3; i++)
            consider(c, pd.stPDWin[i], i, true);
        int32_t bestPhase = 0;
        // Windows 4 and 5 are looked at only if none of windows 0 to 3 locked the choice.
        for (int32_t i = 4; i <= 5 && !c.locked; i++) {
            const int32_t ph = LumoPDAFWindowPhase(core, i);
            const int32_t mag = ph < 0 ? -ph : ph;
            if (pd.stPDWin[i].pd_value == 1 && mag > bestPhase) {
                bestPhase = mag;
                c.code = pd.stPDWin[i].pd_code;
                c.value = pd.stPDWin[i].pd_value;
                c.flag = pd.stPDWin[i].pd_flag;
                c.index = i;
            }
        }
    }
    pd.stPDOutput = {c.code, c.value, c.flag};
    pd.Window = c.index;
    if (PDAFLowLightCondition(core) != 0)
        pd.stPDOutput.confFlag = 0;

    // The gain check needs an earlier read. The bounds on pdinfo_cnt keep the index pdinfo_cnt - 1
    // between 0 and AF_PD_INFO_ENTRIES - 1.
    if (pd.pdinfo_cnt > 0 && pd.pdinfo_cnt <= AF_PD_INFO_ENTRIES && pd.stPDOutput.confFlag != 0 && h->videoMode != 4) {
        const lumo_pd_info_entry_t &prev = pd.stPDInfo[pd.pdinfo_cnt - 1];
        int32_t kL[AF_PD_WINDOWS], kM[AF_PD_WINDOWS];
        for (int i = 0; i < AF_PD_WINDOWS; i++) {
            const lumo_pd_win_t &cur = pd.stPDWin[i];
            const lumo_pd_win_t &old = prev.win[i];
            kL[i] = library_gain(cur);
            // 1 stands for no measured gain: a window not flagged in both reads, or an unchanged
            // pd_info, which would divide by zero.
            kM[i] = 1;
            // A float quotient; held when it is past 32 bits or not a number.
            if (old.pd_flag == 1 && cur.pd_flag == 1 && old.pd_info != cur.pd_info)
                kM[i] = algo_sat_i32(static_cast<double>(
                    (static_cast<float>(old.vcm_pos) - static_cast<float>(cur.vcm_pos)) / (old.pd_info - cur.pd_info)));
            LUMO_LOGD("PDAF pd window linear %d info sony_k %d real_k %d cur_code %d pd_code %d\n", i, kL[i], kM[i],
                      cur.vcm_pos, cur.pd_code);
        }
        const int32_t at = pd.stPDWin[0].vcm_pos;
        // True when the chosen code lies on the side the lens is already moving to, or equals its
        // position. Moving forward from 200, a code of 230 agrees and 180 does not; without
        // agreement the gains are not tested.
        const bool agrees = (pd.forward == 1 && pd.backward == 0 && pd.stPDOutput.vcmCode >= at) ||
                            (pd.forward == 0 && pd.backward == 1 && pd.stPDOutput.vcmCode <= at);
        if (agrees) {
            for (int i = 0; i < AF_PD_WINDOWS; i++) {
                if (!(prev.win[i].pd_flag == 1 && pd.stPDWin[i].pd_flag == 1) || kL[i] == 1)
                    continue;
                // A negative measured gain in any compared window withdraws the confidence, but
                // the size is tested for the chosen window only. With a library gain of 20,
                // measured gains from 5 to 40 pass. The product is 64-bit because a saturated gain
                // doubled would overflow 32 bits.
                if (kM[i] < 0 || (i == pd.Window && (static_cast<int64_t>(kM[i]) > 2LL * kL[i] || kM[i] < (kL[i] >> 2)))) {
                    pd.stPDOutput.confFlag = 0;
                    LUMO_LOGD("PDAF pd info not reliable window %d sony_k %d real_k %d\n", i, kL[i], kM[i]);
                    break;
                }
            }
        }
    }
    LUMO_LOGD("PDAF selected Window: %d, PD out vcmCodeTop: 0x%x=%d, conf = %lu\n", pd.Window, pd.stPDOutput.vcmCode,
              pd.stPDOutput.vcmCode, static_cast<unsigned long>(pd.stPDOutput.confValue));
    if (PDAFLowLightCondition(core) != 0)
        pd.stPDOutput.confFlag = 0;
    return ok;
}

}  // namespace lumo
