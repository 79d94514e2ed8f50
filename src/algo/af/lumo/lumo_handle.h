// State of one single-camera AF core: ST_AF_DATA_HANDLE (in the core block
// behind the operation table), the af_ctrl record (176 bytes, allocated at
// smartAF init) and the records they embed. The factory-test and PDAF code
// keeps its state here too: the factory-test run state closes the handle.
//
// Members are in memory order. Groups whose fields belong to stages built
// elsewhere are byte spans or word arrays of their given size; reserved spans
// are read and written by nothing and stay zero. There is one flow (0).
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/vcm_info.h"
#include "algo/pd/pdaf_state.h"

namespace lumo {

constexpr int AF_CURVE_POINTS = 60;
constexpr int AF_PD_WINDOWS = 8;
constexpr int AF_PD_INFO_ENTRIES = 60;

// Core block: the operation table, then the handle at the next multiple of 4.
// The handle is the core's 230,864 bytes of words, then room for the
// factory-test run state: the factory-test engine's record, 10,236 bytes on
// the host and 10,248 on the ARM core (its 64-bit words aligned to 8); the
// fit is checked where the record is laid out.
constexpr uint32_t LUMO_MMI_STATE_SIZE = 10248;
constexpr uint32_t LUMO_HANDLE_SIZE = 230864 + LUMO_MMI_STATE_SIZE;
constexpr uint32_t LUMO_CORE_BLOCK_SIZE = 230924 + LUMO_MMI_STATE_SIZE;
constexpr uint32_t LUMO_EXIF_SIZE = 1000;
constexpr uint32_t LUMO_DEBUG_TEXT_SIZE = 800;

struct af_point_t {
    int32_t contrast;
    int32_t code;
    int32_t third;
};
struct af_curve_t {
    af_point_t pt[AF_CURVE_POINTS];
};
static_assert(sizeof(af_curve_t) == 720, "curve size");

struct af_top_t {
    int32_t contrast;
    int32_t code;
};

// The search plan of the run. dir: +1 towards fullRange, -1 towards offsetInit.
struct af_trip_t {
    int32_t start_pos;
    int32_t end_pos;
    int32_t step;
    int32_t dir;
    int32_t step_cnt;
    af_top_t top;
    int32_t topWord;
    af_top_t histtop;
    int32_t histtopWord;
    uint8_t hold_cnt;
    uint8_t af_analysis;  // bits 0x01, 0x02, 0x04
    uint8_t reserved[2];
};
static_assert(sizeof(af_trip_t) == 48, "trip size");

// AP-trip record as device slot 77 fills it (108 bytes).
struct lumo_ap_trip_t {
    int32_t apTripStatus;
    int32_t normalCode, normalFv;
    int32_t zoneCode, zoneFv;
    int32_t enlargeCode, enlargeFv;
    int32_t count;
    uint8_t reserved[76];
};
static_assert(sizeof(lumo_ap_trip_t) == 108, "AP-trip record size");

// The PD glue's records: the chosen result of a read (vcmCode, confValue,
// confFlag) and one window of a read.
using lumo_pd_output_t = PdafAfOutput;
using lumo_pd_win_t = PdafWindowResult;
static_assert(sizeof(lumo_pd_win_t) == 20, "PD window record");

struct lumo_pd_info_entry_t {
    lumo_pd_win_t win[AF_PD_WINDOWS];
};

// PD state of the single-camera variant (12,120 bytes). The current lens code
// handed to the PD read (iPDCurCode) is stPDConfig.currentVcmCode, byte 40 of
// the request record.
struct lumo_pd_state_t {
    PdafAfInput stPDConfig;
    lumo_pd_output_t stPDOutput;
    int32_t pdRecord[4];  // the 16-byte PDAF record prepare clears
    int32_t pdRecordDone;
    int32_t vcmCode;
    int32_t confValue;
    int32_t iSetParaSkipFrames;
    int32_t iSingleFrameMode;
    af_rect_t stLastConfRect;
    int32_t uPDCode;
    int32_t pdaf_fastaf_finish_flag;
    int32_t pdRunWords[7];
    void *pdafGlue;              // the PD glue's record of this core (lumo_pd_glue.cpp); NULL while PD is closed
    uint8_t pdLibRecords[1020];
    int32_t pdinfo_cnt;
    lumo_pd_info_entry_t stPDInfo[AF_PD_INFO_ENTRIES];
    lumo_pd_win_t stPDWin[AF_PD_WINDOWS];
    int32_t Window;
    int32_t iExtendMinCode;
    int32_t iExtendMaxCode;
    uint8_t ucContrastStable;
    uint8_t ucGsensorStable;
    uint8_t wait;
    uint8_t bPDMovedWhileMoving;
    int32_t pdaf_step_cnt;
    int32_t bPDinProcess, forward, backward, bForwardSmallWin, bBackwardSmallWin, Scene, bVCMMoving,
        bPDProcessDone, next_code;
    int32_t iConfidence;
    int32_t iConfidenceEnableFlag;
    int32_t inFastAFProcess;
    int32_t bSet;
    int32_t direction;
    int32_t bPDOncePerFocus;
    int32_t bPDAFActive;
    int32_t bInFocusFlag;
    int32_t bPDConfigRequest;
    int32_t bFirstCameraOnConfigPara, iPDParaFirstConfigureFlag;
    int32_t iFisrtOpenCameraTriggerFlag;
    int32_t triggerMove;
    int32_t iFrameCnt2;  // second frame counter, beside giNumFlagDoAF; reset by prepare
    int32_t iPDAFNeedBeTrigger;
    int32_t bPDConfigInvalid;
    int32_t iPDAFActive;
    int32_t iPDStateEnable;
    int32_t bInPDIsStableCanTrigger;
    int32_t bInPDIsAEStableFlag;  // the move-to-hold wait is on: set by the PD trigger, ended by the frame guard
    int32_t bPDTriggerByScene, bPDTriggerByMotion, bPDPhoneMoveToHold;
    uint8_t reservedHoldWait[4];  // the move-to-hold wait is bInPDIsAEStableFlag
    int32_t iWaitSceneStableFrm;
    int32_t iPDStableMoveCnt, iPDDarkReturnCnt, iPDSceneMoveCnt, iPDSceneMaxCode, iPDSceneMinCode, bPDSceneMoved;
    af_top_t stPDWin0Cur;
    af_rect_t stPDWin0Rect;
    // The flag of the run's PD reading (PreparePost), beside vcmCode and
    // confValue: the glue's output record (stPDOutput) is rewritten by every
    // later PD read of the run.
    int32_t confFlag;
    uint8_t reserved[256];
    af_curve_t pdCurve;
};
static_assert(sizeof(lumo_pd_state_t) == 12120, "PD state size");
static_assert(offsetof(lumo_pd_state_t, stPDConfig) + offsetof(PdafAfInput, currentVcmCode) == 40,
              "iPDCurCode at byte 40 of stPDConfig");

// History of the low-FV threshold; cleared with its run block.
struct lumo_fv_th_t {
    int32_t hist[6];  // newest first
    int32_t lastCode;
    int32_t lastTh;
    int32_t fallCnt;
};

// Face state of the frame and run (152 bytes).
struct lumo_face_state_t {
    int32_t bFaceDetect, FaceChange, FaceTrigger, bFaceMove;
    af_rect_t stPreFaceRect;
    af_rect_t stInitFaceRect;
    af_rect_t stFaceLockRect;
    af_rect_t faceBigWin;
    af_rect_t stFaceLandmarkRect;
    int32_t FaceStableCnt;
    int32_t iNoFaceCnt, bFaceLostTriggerArm, bFaceAppear, bFaceAppearToDisAppear, bFaceAppearedStop, FaceMoveCnt;
    int32_t faceCounters[2];
    int32_t bFaceSave, pullDownflg, faceKeep, bEyeFlag, bLandmarkRectValid;
};
static_assert(sizeof(lumo_face_state_t) == 152, "face state size");

// One scene record of the scene-change detection (192 bytes).
// contrast is a 64-bit value kept as two words, low first, so the record has
// one layout on every core.
struct ST_SCENE_DET_DATA {
    uint32_t contrast[2];
    int32_t lum;
    uint32_t g_hist[32];
    int32_t words[11];
    int32_t fps;
    uint8_t reserved[4];
};
static_assert(sizeof(ST_SCENE_DET_DATA) == 192, "scene record size");

// Scene-change state (3,548 bytes).
struct lumo_scene_det_t {
    ST_SCENE_DET_DATA curr_data, mean_data, compare_data, compare_base, compare_sum, further;
    uint8_t reserved0[320];
    ST_SCENE_DET_DATA record7;
    uint8_t reserved1[256];
    ST_SCENE_DET_DATA hist_buffer[5];
    ST_SCENE_DET_DATA curr_avgData;
    ST_SCENE_DET_DATA ref_avgData;
    int32_t word0;
    int32_t focus_stat_frames;
    int32_t iSceneAeWaitCnt;
    int32_t bPreAElockFlag;
    int32_t bAeUnstableFlag;
    uint8_t gsenRef[88];
    uint8_t reserved2[88];
    uint8_t gsenTrigger[88];
};
static_assert(sizeof(lumo_scene_det_t) == 3548, "scene-change state size");

// Motion state (532 bytes); fields of the motion detection.
struct lumo_motion_det_t {
    int32_t slowMotionFlg, fastMotionFlg, continuousMotionFlg, bigAngleMotionFlg, changeAngleMotionFlg, triggerFlg,
        moveNoTrigger;
    float thresholds[4];  // slow, fast, change-angle, big-angle motion of the frame
    int32_t gsenBuffer[5][3];
    int32_t gsenSum[3];
    int32_t gsenAvgCnt;
    int32_t gsenPreAvg[3];
    int32_t gsenStableCnt;
    int32_t stGsenHist[5][3];  // oldest first
    int32_t stGsenCur[3];
    int32_t stGsenRef[3];
    int32_t stGsenMean[3];
    float gyroMoveBuffer[10][3];
    float backBuffer[10][3];
    float gyroMoveSum[3];
    float backSum[3];
    float gyroAccum[3];
    int32_t gyroMoveBufferCnt, backBufferCnt;
    int32_t iStillCnt;  // the g-sensor path's iGsenReachCnt
    int32_t iMotionSampleCnt;
    int32_t unstable;  // bMoving of the gyro path, bGsenUnstable of the g-sensor path
    int32_t bFirstMotionWatch;
};
static_assert(sizeof(lumo_motion_det_t) == 532, "motion state size");

// Scene thresholds and flags (104 bytes).
struct lumo_scene_flags_t {
    int32_t MeanContrastTH, CurrToCurrContrastStableTH, CurrToCurrStableCntTH, CurrToOldHistTH, MeanToCompHistTH;
    int32_t bLowLightFlag, bMidLowLightFlag, bVeryLowLightFlag, bMeanToCompareUnstableFlg, bCurrToCurrStableFlg,
        bCurrChangedFlg, bEnvChangeFlg;
    int32_t iCompareStartFrame, iCompareEndFrame, iValidComparePDCnt;
    int32_t currToCompXCoef, meanToCompXCoef, currToRefXCoef;  // histogram correlations, thousandths
    int32_t corrSpare[5];
    int32_t iCurrToCurrStableCnt, last_smart_ae_expo_comp, bSmartAeEnable;
};
static_assert(sizeof(lumo_scene_flags_t) == 104, "scene thresholds size");

struct ST_AF_DATA_HANDLE {
    // ---- header and tuning copy
    ZelAFDeviceImpl *afdevice;
    int32_t eRelType;
    int32_t pdaf_enable;
    int32_t iSingleFrameAFDefault;
    int32_t bPositionOffsetEnable, iPositionOffsetMode;
    int32_t tuningWord51;  // copy of the tuning word at +204
    vcm_info_t vcm_info;
    int32_t giNumFlagDoAF;
    int32_t mResult;
    int32_t mResult2;  // second result word, copied into the EXIF record
    int32_t iLastUpdateAfType;
    int32_t flow;
    struct af_ctrl *af_ctrl;
    uint8_t reserved0[4];
    int32_t coarseDirect, noDelayOnce;
    af_rect_t rawFocusRect;
    int32_t needSetCode;
    int32_t stageWord;
    af_trip_t trip;
    int32_t iVideoFocusResult, videoMode, iVideoRewindCode;
    af_rect_t rect_used, stLargeRect, stEnlargeRect, stFocusWin0;
    af_rect_t *pRectUsed;
    // statistics-set rectangles
    af_rect_t stNormalWin1, stFaceLandmarkWin, stZoneWin2, stFaceEnlargeWin;
    af_rect_t stCenterWin;  // centred default window of the preview
    af_rect_t stLargeWin3, rect_night, stWin5, stNormalRect;
    int32_t iNormalWinIdx;
    af_rect_t stWin6, stZoneRect;
    int32_t iZoneWinIdx;
    int32_t windowWords[4];
    int32_t OffsetInitInAdjustRect, FullRangeInAdjustRect;
    int32_t iDirectEnableFlag;
    int32_t bRunFinished, runWord123, bNeedAssistFlash;
    void *pStat;
    uint8_t statCopy[368];
    int32_t statWord;
    int32_t iFvFocus, iFvZone, iFvLarge, iFvNight, iFvTafA, iFvTafB, iFvFace, iFvEnlarge;
    int32_t zoneCand[2], zoneCandWord;
    int32_t curveChoiceWords[2];
    int32_t next_stage, iCoarseCnt, init_direction, iPrepareContrast;
    int32_t keptEyeFv, keptFaceCode;
    uint8_t reserved2[4];
    int32_t runWord170a;
    int32_t enlarge_flag;
    int32_t fvThValid, fvThDir;  // low-FV threshold: valid word (1 after the run initialisation), last direction
    int32_t keptZoneFv;
    af_top_t keptEnlarge1;
    uint8_t reserved3[4];
    af_top_t keptEnlarge2;
    uint8_t reserved4[4];
    int32_t fResult;
    int32_t down_hill;
    int32_t LastFocusAfType;
    af_rect_t stRectOrig;  // the checked focus rectangle of the frame: face (CAF) or touch (TAF)
    int32_t iDefaultWinWidth, iDefaultWinHeight;
    uint8_t infinite_wait_frame_cnt;
    uint8_t reserved5[3];
    int32_t bCoarseSkipFrame, coarseSkipWord;
    int32_t bStopped;
    uint8_t reserved6[4];
    float fShiftPerCode, fShiftOffset, fCodePerShift, fCodeOffset, sensor_elf;
    uint8_t reserved7[4];
    struct {
        int32_t start, end;
    } otp;
    // FV-analysis words: the window before its last adjustment, the
    // zone rectangle a TAF sweep's zone windows are adjusted from, the first
    // points of the AP curve handed out by the face judgement.
    af_rect_t stPreAdjustRect;
    af_rect_t stZoneRectBase;
    af_point_t apCurveExport[16];
    uint8_t reserved8[584 - 2 * sizeof(af_rect_t) - 16 * sizeof(af_point_t)];
    int32_t bInitFailFlag;

    // ---- device information and trigger state
    int32_t devWord0;
    int32_t iso, exposure_time, ae_gain, ae_stable, iFps, iAWBratio;
    int32_t devWord150;
    int32_t ae_target_lum, ae_cur_lum, ae_expo_value, cur_smart_ae_expo_comp;
    uint8_t reserved9[4];
    uint8_t devByte140;
    uint8_t reserved10[3];
    int32_t flash_mode;
    uint8_t reserved11[8];
    int32_t flashExpoTh;
    int32_t assistant_flash_mode;
    int32_t iZoom;
    uint8_t gsensor[88];
    int32_t devWords172[3];
    uint8_t reserved12[32];
    int32_t devWords141[10];
    uint8_t gyro[88];
    int32_t preview_width, preview_height, raw_width, raw_height, crop_width, crop_height;
    float fCropAreaRatio;
    af_rect_t mFocusRect;
    af_rect_t stLastTafRect;
    af_rect_t stLandmarkRect;
    uint8_t landmarkData[24];
    int32_t MMIType;
    int32_t frame_count;
    int32_t trigWord150;
    uint8_t reserved13[4];
    int32_t bFirstTrigger;
    uint8_t reserved14[4];
    int32_t runWords170b[2];
    int32_t bFinalTriggerFlag;
    int32_t bSaveTAFHist;
    int32_t bZoomRefocus, bZoomChange, bZoomMoveToHold, bMoveFrmFlag;
    uint8_t reserved15[4];
    int32_t runWord150a;
    int32_t bRectChanged;
    int32_t runWords150b[2];
    uint8_t reserved16[16];
    uint8_t tafHist[16388];
    uint8_t tafHistSaved[16388];
    uint32_t iZoneTopFv, iFullTopFv;  // the two contrasts of the last zone validity test
    lumo_fv_th_t fvTh;
    uint8_t runBlock240[240 - sizeof(lumo_fv_th_t)];
    uint8_t runBlockBig[163880];  // cleared at every run initialisation, used by nothing else
    af_top_t curr_pos;  // the point measured in this frame; code = lens code of the frame
    uint8_t reserved18[20];
    lumo_scene_det_t stSceneDet;
    int32_t iPreZoom, iZoomStableCnt, iZoomCoef;
    int32_t iMoveFrmCnt, bMoveResultSet, bDetectToFocus, bDarkScreenFlag, trigWord150c, bNormalMoveStatus;
    uint8_t reserved19[24];
    lumo_motion_det_t stMotionDet;
    lumo_scene_flags_t sceneFlags;
    int32_t bPDAFMotionFlg, bPDAFMotionTriggerFlg, bPDAFSceneChangeFlg, bPDAFSceneTriggerFlg, bPDAFZoomChangeFlg,
        bPDAFZoomFinishFlg, bPDAFInZoomFlg;
    int32_t bFlatAreaFlag, bTriggerAfterStable, iCarSceneCnt, bCarSceneFlag, eCarSceneState, bTrustPD, bFlashOnFlag,
        bRealMoveFlag, bCancelFlashMove, bFlashCancelTrigger;
    uint8_t reserved20[4];
    int32_t bTriggerMove, bTriggerMoveToHold, bTriggerReturnToHold;
    af_point_t finalTop;
    af_curve_t curve[6];  // normal, zone, face A, enlarged, big enlarged, face B
    int32_t curveWords[21];
    // reliable_flag: the run uses the point-light curve (the light arithmetic
    // the run start sets for a point-light scene, taken back by the first
    // coarse frames when the lights are few); the curve choice reads it.
    int32_t pLightNum, point_light_Flag, reliable_flag, pointRunWord, point_light_contrast_peak_flag;
    int32_t iTrackMode, bTrackWinUsed;
    int32_t stepSnapshot[7];  // AFSaveStepInfo
    uint8_t reserved21[4];
    int32_t pos;  // pending code: the last code handed to the lens move (uiCurCodeBak)
    int32_t lensWord;
    lumo_face_state_t face;
    int32_t runWords101[3];
    int32_t iAELockState, bAElockFlag;
    int32_t MStage, eAFType, eFocusMode, eFocusState, stage;
    int32_t phone, screens;
    int32_t bFocusRunDone;
    af_rect_t stLandmarkLockRect;
    af_rect_t gstLastRect;  // stRectOrig at the last update (pLastRect)
    int32_t faceRunWords[2];
    int32_t bAFFocusFail, bFcafNoFocus, iNightRectModify;
    uint8_t curveRecords[2][48];
    af_curve_t pointLightCurve;
    int32_t CurveTopIndex[3];
    lumo_pd_state_t pd;
    int32_t iCode2M, iCode20CM, iCode35CM, iCode2MBase, iCode20CMBase, iCode35CMBase;
    uint8_t bSmoothAF, bSmoothAFWinWait, smoothByte, bSmoothAFAllow, ucSmoothStep;
    uint8_t reserved22[3];
    int32_t turnStepCnt, lowLightPdWord;
    uint8_t bAFWinWait, bPDAvailable, bSmoothFirstAF;
    uint8_t reserved23;
    int32_t runWords140[3];
    int32_t continue_steps;
    int32_t ContinueTrySteps;
    int32_t iPDRefCode, iPDRefValue;
    int32_t iDownJudgeMaxFv;
    int32_t runWord123b, lastMoveMs, lensTimingWord;  // lastMoveMs: time of the last lens move
    int32_t iRunStartMs, iRunEndMs;
    int32_t iStatInterval;
    int32_t bForceCenterWin;
    af_debug_info_t debug;
    uint8_t reserved24[4];
    int32_t prepareRunWords[2];  // face AE wait: started latch, frame count; cleared at prepare, run initialisation and stop focus
    af_curve_t contrastArrays[3];
    char debugText[LUMO_DEBUG_TEXT_SIZE];
    int32_t iBinStart, iBinEnd, iBinLength, iHistCount;
    int32_t prepareBinLength;  // iBinLength as the run's PreparePost took it (the curve choice reads it)
    int32_t ap_step_cnt;
    lumo_ap_trip_t apTrip;
    af_curve_t apNormal, apWeight, apZone, apEnlarge;
    int32_t detailedInfo[AF_DETAILED_VALUES];
    int32_t lastApTripCode;
    int32_t iFocusStartCode;
    int32_t tempInfFlag, tempInfCode;
    int32_t bBelowInfinity;
    int32_t iVideoWalkCode, iVideoTargetCode;
    uint8_t exifWork[LUMO_EXIF_SIZE];
    uint8_t exifPublished[LUMO_EXIF_SIZE];
    int32_t curveChoiceWord;
    // The factory-test controllers' run state: set up with the handle at
    // create, its shared words pointing at the fields above.
    uint8_t mmiState[LUMO_MMI_STATE_SIZE];
};
static_assert(sizeof(ST_AF_DATA_HANDLE) == LUMO_HANDLE_SIZE, "data handle size");
static_assert(offsetof(ST_AF_DATA_HANDLE, vcm_info) == 28, "handle tuning copy");
static_assert(offsetof(ST_AF_DATA_HANDLE, af_ctrl) == 652, "handle af_ctrl pointer");
static_assert(offsetof(ST_AF_DATA_HANDLE, trip) == 692, "handle trip");
static_assert(offsetof(ST_AF_DATA_HANDLE, pRectUsed) == 816, "handle rectangle in use");
static_assert(offsetof(ST_AF_DATA_HANDLE, statCopy) == 1048, "handle statistics copy");
static_assert(offsetof(ST_AF_DATA_HANDLE, fResult) == 1544, "handle combined result");
static_assert(offsetof(ST_AF_DATA_HANDLE, otp) == 1624, "handle OTP codes");
static_assert(offsetof(ST_AF_DATA_HANDLE, bInitFailFlag) == 2216, "handle end of header");
static_assert(offsetof(ST_AF_DATA_HANDLE, gsensor) == 2300, "handle g-sensor samples");
static_assert(offsetof(ST_AF_DATA_HANDLE, preview_width) == 2560, "handle image sizes");
static_assert(offsetof(ST_AF_DATA_HANDLE, mFocusRect) == 2588, "handle focus rectangle");
static_assert(offsetof(ST_AF_DATA_HANDLE, tafHist) == 2752, "handle TAF histogram");
static_assert(offsetof(ST_AF_DATA_HANDLE, runBlockBig) == 35776, "handle cleared block");
static_assert(offsetof(ST_AF_DATA_HANDLE, stSceneDet) == 199684, "handle scene state");
static_assert(offsetof(ST_AF_DATA_HANDLE, stMotionDet) == 203292, "handle motion state");
static_assert(offsetof(ST_AF_DATA_HANDLE, mmiState) == LUMO_HANDLE_SIZE - LUMO_MMI_STATE_SIZE,
              "handle factory-test state");
static_assert(offsetof(ST_AF_DATA_HANDLE, exifWork) == offsetof(ST_AF_DATA_HANDLE, mmiState) - 2004,
              "handle EXIF area");

// The af_ctrl record: the dual variant's 176-byte layout. The single variant
// has one; its vcm_info points at the handle's copy.
struct af_ctrl {
    int32_t state;
    uint8_t reserved0[20];
    int32_t skipEnlarge;
    int32_t iZoomFlag;  // digital zoom active
    uint8_t reserved1[40];
    struct {
        int32_t word;
        uint32_t code;  // last code commanded to the lens
    } curr;
    uint8_t reserved2[4];
    int32_t runStarted;  // 1 from the run initialisation, 0 at uninit
    uint32_t start_expo_time;
    uint32_t end_expo_time;
    uint8_t reserved3[20];
    uint32_t delay_time;
    uint32_t before_time, lens_time, after_time;
    uint8_t reserved4[4];
    int32_t runClearWords[4];
    int32_t iStepNum;
    int32_t single_frame_af;
    vcm_info_t *vcm_info;
    struct {
        uint32_t start, end;
    } otp;
    uint8_t reserved5[4];
};
static_assert(sizeof(af_ctrl) == 176, "af_ctrl size");
static_assert(offsetof(af_ctrl, curr) == 72 && offsetof(af_ctrl, delay_time) == 116 &&
                  offsetof(af_ctrl, iStepNum) == 152 && offsetof(af_ctrl, otp) == 164,
              "af_ctrl fields");

// The handle of a core.
inline ST_AF_DATA_HANDLE *handle_of(zel_afcore_t *core)
{
    return core == nullptr ? nullptr : static_cast<ST_AF_DATA_HANDLE *>(core->handle);
}

}  // namespace lumo
