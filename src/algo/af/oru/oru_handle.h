// State of one dual-camera AF core: ST_AF_DATA_HANDLE (67,152 bytes, in the
// core block behind the operation table), the per-flow af_ctrl record (176
// bytes, allocated at smartAF init) and the records they embed.
//
// Members are in memory order. Spans whose words only the run initialisation,
// the lens-range calculation and the lens model use keep their width and place;
// reserved spans are read and written by nothing and stay zero.
// Per-flow arrays are indexed by flow: 0 primary camera, 1 secondary camera.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/af_vcm_info.h"

constexpr int ORU_FLOWS = 2;
constexpr int AF_CURVE_POINTS = 60;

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

// A flow's search plan. dir: +1 towards fullRange, -1 towards offsetInit.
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
    uint8_t af_analysis;
    uint8_t reserved[2];
};
static_assert(sizeof(af_trip_t) == 48, "trip size");

// Per-curve-kind result of the curve recognition.
constexpr int ORU_CURVE_RESULTS = 7;  // one per curve kind of the focus block
struct af_curve_result_t {
    int32_t iTopIndex;
    int32_t iTopCode;
    int32_t bFlatTop;
    int32_t bTopBelowOtp;
    int32_t bKeepBelowOtpTop;
};

struct af_focus_block_t {
    af_top_t curr_pos;
    int32_t reserved0;
    af_curve_t curve[6];
    int32_t pLightNum;
    int32_t point_light_Flag;
    // Set by the point-light start of a run in the mid exposure range; the
    // curve decision reads it as several point lights.
    int32_t bLightRangeFlag;
    // Set while the point-light operator is programmed; the curve decision
    // reads it as the light curve being usable.
    int32_t bLightArithmetic;
    int32_t pointLightWords[3];
    af_trip_t savedInfo;  // the flow's af_info before the coarse-end re-analysis
    af_trip_t zoneInfo;   // af_info of the zone curve
    af_trip_t pointInfo;  // af_info of the point-light curve
    uint8_t reserved1[48];
    af_curve_t curve6;  // point-light contrasts
    af_curve_result_t curveResult[ORU_CURVE_RESULTS];
    int32_t next_stage;        // stage chosen by the last decision
    int32_t using_zone_index;  // curve the top was taken from (EXIF)
    int32_t iSearchEndCode;
    int32_t iSearchResultCode;
    union {
        int32_t stageWords[2];
        struct {
            int32_t iCoarseCnt;        // coarse frames handled in this run
            int32_t iPrepareContrast;  // FV at the start of the run
        };
    };
    uint8_t infinite_wait_frame_cnt;
    uint8_t reserved2[3];
    int32_t CurveTopIndex[3];
    uint32_t uiCurCodeBak;  // last code commanded to the flow's lens
    int32_t bRunDone;
    // The flow's adjust range: the window adjustment scales and swaps its
    // windows inside it, and starts adjusting at OffsetInitInAdjustRect.
    uint32_t OffsetInitInAdjustRect;
    uint32_t FullRangeInAdjustRect;
};
static_assert(sizeof(af_focus_block_t) == 5468, "focus block size");
static_assert(offsetof(af_focus_block_t, curve6) == 4552, "focus block point-light curve");
static_assert(offsetof(af_focus_block_t, uiCurCodeBak) == 5452, "focus block last code");

// The AF OTP record of the module: start and end code, then per camera eight
// {code, sensor temperature, driver temperature} entries; entries 0..3 are the
// first calibration at 500, 35, 15 and 7 cm, 4..7 the second.
struct af_otp_entry_t {
    uint16_t code;
    uint16_t sensorTemp;
    uint16_t driverTemp;
};
struct oru_af_otp_t {
    int32_t startCode;
    int32_t endCode;
    af_otp_entry_t cam[ORU_FLOWS][8];
};
static_assert(sizeof(oru_af_otp_t) == 104, "AF OTP record size");
static_assert(offsetof(oru_af_otp_t, cam[1]) == 56, "AF OTP secondary block");

// Piecewise-linear lens model of one camera: code to lens shift and back,
// four segments split at the 5 m, 35 cm and 15 cm points.
struct AF_VCM_CURVE_COEF {
    float code2lenshift_line1_k, code2lenshift_line1_b;
    float code2lenshift_line2_k, code2lenshift_line2_b;
    float code2lenshift_line3_k, code2lenshift_line3_b;
    float code2lenshift_line4_k, code2lenshift_line4_b;
    uint16_t code5m, code35cm, code15cm;
    uint16_t pad;
    float lenshift2code_line1_k, lenshift2code_line1_b;
    float lenshift2code_line2_k, lenshift2code_line2_b;
    float lenshift2code_line3_k, lenshift2code_line3_b;
    float lenshift2code_line4_k, lenshift2code_line4_b;
    float shift5m, shift35cm, shift15cm;
};
static_assert(sizeof(AF_VCM_CURVE_COEF) == 84, "curve coefficient size");

// Per-camera code limits of the lens model.
struct oru_lens_limits_t {
    uint16_t usCode7cm[ORU_FLOWS];
    uint16_t usCode5m[ORU_FLOWS];
    uint16_t code_real_Inf[ORU_FLOWS];
    uint8_t reserved[16];
};
static_assert(sizeof(oru_lens_limits_t) == 28, "lens-model words");

// Learned primary/secondary code pairs; 30 bytes of it travel to and from the
// application processor.
struct oru_direct_trans_base_t {
    int8_t finishflag;
    int8_t codeCnt;
    uint8_t reserved0[4];
    uint16_t mincode0, mincode1;
    uint16_t maxcode0, maxcode1;
    uint8_t reserved1[18];
};
static_assert(sizeof(oru_direct_trans_base_t) == 32, "direct-transform base size");
static_assert(offsetof(oru_direct_trans_base_t, mincode0) == 6 && offsetof(oru_direct_trans_base_t, maxcode1) == 12,
              "direct-transform base fields");
constexpr uint32_t ORU_DIRECT_TRANS_BASE_WIRE = 30;

// Parsed dual-camera calibration (from the depth OTP).
struct oru_cam_intrinsics_t {
    float fx, fy, cx, cy;
};
struct oru_cam_extrinsics_t {
    float ExtR[3];
    float ExtT[3];
};
struct oru_camera_params_t {
    int32_t version;
    int32_t distNum;
    int32_t dist[3];
    oru_cam_intrinsics_t left[3];
    oru_cam_intrinsics_t right[3];
    oru_cam_extrinsics_t ext[3];
    float persp[3][3][4];
    float distTable[3];
};
static_assert(sizeof(oru_camera_params_t) == 344, "camera parameters size");

constexpr uint32_t ORU_DEPTH_OTP_BYTES = 600;

// Depth of the focus window from the disparity map.
struct oru_dcamera_t {
    int16_t distance;
    int16_t confidence;
    int16_t multiDepth;
    int16_t MV[2];
    uint8_t reserved[10];
    int32_t APPreview[2];  // preview width and height the depth refers to
};
static_assert(sizeof(oru_dcamera_t) == 28, "depth record size");

struct oru_laser_result_t {
    float dist;
    int32_t rangeStatus;
    int32_t response;
    int32_t fourth;
};
struct oru_laser_avg_t {
    oru_laser_result_t entry[3];  // oldest first
    oru_laser_result_t sum;
    oru_laser_result_t avg;
    int32_t count;
};
static_assert(sizeof(oru_laser_avg_t) == 84, "laser window size");
struct oru_dmap_entry_t {
    int16_t dist;
    int16_t conf;
};
struct oru_dmap_avg_t {
    oru_dmap_entry_t entry[3];  // oldest first
    int16_t sumDist, sumConf;
    int16_t avgDist;
    int16_t pad;
    int32_t count;
};
static_assert(sizeof(oru_dmap_avg_t) == 24, "depth window size");

// A flow's statistics of the frame.
struct oru_stat_copy_t {
    int32_t fvMain, fvHist, fvFace, fvLargeFace;
    int32_t g_hist[32];  // luma histogram
    uint8_t further[64];
};
static_assert(sizeof(oru_stat_copy_t) == 208, "statistics copy size");

struct oru_ae_lock_t {
    int32_t iAELockState;
    int32_t bAElockFlag;
    int32_t waitCnt;
    int32_t lockCnt;
};


// Motion detector of the trigger checks (thresholds are per frame).
struct oru_motion_det_t {
    int32_t bSlowMotion, bFastMotion, bContinuousMotion, bBigAngleMotion, bChangeAngleMotion, bMoveNoTrigger,
        bFocusMove;
    float iSlowMotionTh, iFastMotionTh, iChangeAngleTh, iBigAngleTh;
    int32_t gsenBuffer[5][3];
    int32_t gsenSum[3];
    int32_t gsenAvgCnt;
    int32_t gsenPreAvg[3];
    float gyroMoveBuffer[10][3];
    float backBuffer[10][3];
    float gyroMoveSum[3];
    float backSum[3];
    float gyroAccum[3];
    int32_t gyroMoveBufferCnt, backBufferCnt;
    int32_t bMoving;
    int32_t iStillCnt;
    int32_t iMotionSampleCnt;
};
static_assert(sizeof(oru_motion_det_t) == 428, "motion detector size");

// 64-bit word at 4-byte alignment, as the i386 layout places it on every target.
typedef int64_t oru_i64_t __attribute__((aligned(4)));
typedef uint64_t oru_u64_t __attribute__((aligned(4)));

// One frame's record of the scene-change detector.
struct ST_SCENE_DET_DATA {
    oru_i64_t contrast;
    int32_t lum;
    uint32_t g_hist[32];
    int32_t words[11];
    int32_t fps;
    uint8_t reserved[4];  // keeps the record a multiple of 8 bytes, as its 64-bit contrast needs
};
static_assert(sizeof(ST_SCENE_DET_DATA) == 192, "scene record size");

struct oru_scene_det_t {
    ST_SCENE_DET_DATA curr_data, mean_data, compare_data, compare_base, compare_sum;
    uint8_t reserved0[960];
    ST_SCENE_DET_DATA hist_buffer[5];
    ST_SCENE_DET_DATA curr_avgData, ref_avgData, currToCurrDiffSum, currToCurrDiffAvg;
    oru_i64_t iBufferLen;
    int32_t focus_stat_frames;
    int32_t word;
    int32_t bPreAElockFlag;
    int32_t bAeLockToUnlockUnstableFlag;
    int32_t MeanContrastTH, CurrToCurrContrastStableTH, CurrToCurrStableCntTH, CurrToOldHistTH, MeanToCompHistTH;
    int32_t bMeanToCompareUnstableFlg, bCurrToCurrStableFlg;
    int32_t iCompareStartFrame, iCompareEndFrame;
    int32_t currToCompXCoef, meanToCompXCoef, currToRefXCoef;
    int32_t iCurrToCurrStableCnt;
    int32_t iCarSceneCnt, bCarScene, eCarSceneState;
    int32_t iPreSmartAeExpoComp, bSmartAeEnable;
    uint8_t reserved1[24];
};
static_assert(sizeof(oru_scene_det_t) == 3768, "scene detector size");
static_assert(offsetof(oru_scene_det_t, hist_buffer) == 1920 && offsetof(oru_scene_det_t, iBufferLen) == 3648 &&
                  offsetof(oru_scene_det_t, focus_stat_frames) == 3656 &&
                  offsetof(oru_scene_det_t, bSmartAeEnable) == 3740,
              "scene detector fields");

// Laser refocus detector.
struct oru_laser_det_t {
    int32_t iLaserDis, iRangeStatus, iResponse, iOverlapRatio;
    int32_t iLaserConfidence, iPreLaserConfidence, bLaserConfLowToHigh, bLaserDisReset;
    int32_t bCaptureStopLaser, bLaserIsBlock, bPreLaserIsBlock;
    int32_t iCompareConfBase, iCompareConfSum, iCompareConf, iCompareConfFrameCnt;
    int32_t iLaserCurrConfBuffer[5];
    int32_t iLaserCurrConfAvgSum, iLaserCurrConfAvgCnt, iLaserCurrConfAvg;
    int32_t bConfStable, iConfChangeCnt, bConfChanging, iConfChangeStableCnt, bLaserConfTrigger;
    int32_t iCompareDistBase, iCompareDistSum, iCompareDist, iCompareCode, iCompareCodeFrameCnt;
    int32_t iLaserCurrCodeBuffer[4];
    int32_t iLaserCurrCodeAvgSum, iLaserConfAvgCnt;
    int32_t iLaserCurrCode, iLaserCurrCodeAvg;
    int32_t bLaserInMacro, iDistChangeCnt, bDistChanging, bDistStable, iDistChangeStableCnt, bLaserDistTrigger;
    int32_t iLaserBlockStableCnt;
};
static_assert(sizeof(oru_laser_det_t) == 192, "laser detector size");

// Histogram record of the trigger checks.
struct oru_taf_hist_t {
    uint8_t hist[16384];
    int32_t iLuma;
};
static_assert(sizeof(oru_taf_hist_t) == 16388, "TAF histogram record size");

// The statistics windows of a run as the window programming keeps them: each
// kind a pair, [0] the primary camera's rectangle, [1] its match on the
// secondary camera. OruAFRectProtectAndEvalue writes [0] every frame (normal,
// zone, night as the large window, enlarged and big enlarged as enlarge 1
// and 2); OruAFRectWindowMatch writes [1]; everything else reads them, but
// for the small centre window of a run and the end of a run, which set the
// normal window.
// The window evaluation and the window adjustment name the last three kinds
// night, enlarged and big enlarged; each kind is one pair under both names.
struct oru_win_pairs_t {
    af_rect_t stNormalRect[ORU_FLOWS];
    af_rect_t stZoneRect[ORU_FLOWS];
    union {
        af_rect_t stLargeRect[ORU_FLOWS];
        af_rect_t stNightRect[ORU_FLOWS];
    };
    union {
        af_rect_t stEnlargeRect1[ORU_FLOWS];
        af_rect_t stEnlargeRect[ORU_FLOWS];
    };
    union {
        af_rect_t stEnlargeRect2[ORU_FLOWS];
        af_rect_t stBigEnlargeRect[ORU_FLOWS];
    };
};
static_assert(sizeof(oru_win_pairs_t) == 160, "window pairs size");

struct oru_win_set_t {
    oru_win_pairs_t cur;           // the windows of the run
    oru_win_pairs_t stConfigRect;  // as last programmed
    af_rect_t pstLastConfRect[ORU_FLOWS];  // main-window pair of the last configuration
    int32_t skipCnt[ORU_FLOWS];            // decimation counter per flow
};
static_assert(sizeof(oru_win_set_t) == 360, "window set size");

// Face judgement of the trigger checks.
struct oru_face_state_t {
    int32_t bFaceDetect, FaceChange, bFaceMoveToHold, bFaceMove, pFaceWaitAeStart;
    af_rect_t stNormalFaceLock[ORU_FLOWS];
    af_rect_t stNormalFaceLockRef[ORU_FLOWS];
    af_rect_t stLargeFaceLock[ORU_FLOWS];
    af_rect_t stLargeFaceLockRef[ORU_FLOWS];
    af_rect_t stThirdFaceLock[ORU_FLOWS];
    af_rect_t flash_face;  // face area read for the flash face window
    af_rect_t stFaceRect;
    af_rect_t faceLastRect;
    af_rect_t stCurFdRect;
    int32_t FaceStableCnt, iNoFaceCnt, bFaceAppearToDisAppear, bFaceLostTriggerArm, bFaceSave, bFaceAppear;
    int32_t bLargeArraySearch[ORU_FLOWS];
    int32_t bLargeWinPreferred;
    int32_t bKeepLockFlag;
    int32_t iInFocusFaceStableCnt, bInFocusRestartDone, iInFocusFaceMoveCnt, bSkipStableWait;
};
static_assert(sizeof(oru_face_state_t) <= 300, "face state size");

constexpr int ORU_INF_CALIB_DISTANCES = 5;

// Per-flow debug record sent every frame (device slot 69).
constexpr uint32_t ORU_DEBUG_TEXT = 800;
static_assert(ORU_DEBUG_TEXT > AF_DEBUG_TEXT_MAX, "the debug text holds the longest appended text");
struct oru_debug_record_t {
    int32_t valid;
    int32_t poseGsensor[3];  // gravity sample of the last posture offset
    af_rect_t focusWin;
    af_rect_t scaledWin;  // the rectangle the last window adjustment started from
    int32_t enlarge_flag;
    af_rect_t enlargeRect;
    uint8_t reserved2[16];
    int32_t stage;
    int32_t process[17];  // step_cnt, step, dir, offsetInit, fullRange, start_pos, end_pos, curr code, curr FV,
                          // top code, top FV, gain, ISO, exposure time, frame rate, af type, flow
    uint8_t reserved3[16];
    int32_t point_light_Flag;
    int32_t zoneTopFv, fullTopFv;  // contrasts of the last zone-top validity test
    int32_t contrastTreatWord;
    uint8_t reserved5[4];
    int32_t runCount;
    af_rect_t evalWin;
    uint8_t reserved6[4];
    char text[ORU_DEBUG_TEXT];
};
static_assert(sizeof(oru_debug_record_t) == 1016, "debug record size");
static_assert(offsetof(oru_debug_record_t, poseGsensor) == 4 && offsetof(oru_debug_record_t, focusWin) == 16 &&
                  offsetof(oru_debug_record_t, scaledWin) == 32 && offsetof(oru_debug_record_t, enlarge_flag) == 48 &&
                  offsetof(oru_debug_record_t, enlargeRect) == 52 && offsetof(oru_debug_record_t, stage) == 84 &&
                  offsetof(oru_debug_record_t, process) == 88 &&
                  offsetof(oru_debug_record_t, point_light_Flag) == 172 &&
                  offsetof(oru_debug_record_t, zoneTopFv) == 176 && offsetof(oru_debug_record_t, fullTopFv) == 180 &&
                  offsetof(oru_debug_record_t, contrastTreatWord) == 184 &&
                  offsetof(oru_debug_record_t, runCount) == 192 && offsetof(oru_debug_record_t, evalWin) == 196 &&
                  offsetof(oru_debug_record_t, text) == 216,
              "debug record fields");

// Detailed-information record (device slot 79).
struct oru_detailed_info_t {
    int32_t stage;
    int32_t eRelType;
    int32_t single_frame_af;
    uint32_t timing[3];  // before_time, lens_time, after_time of flow 0
    int32_t vcmWord172;
};
static_assert(sizeof(oru_detailed_info_t) == 28, "detailed-information record size");

// The AP's focus-trip report (device slot 77), in a 108-byte area.
struct oru_ap_trip_t {
    int32_t apTripStatus;
    int32_t NormalCode, NormalFV;
    int32_t ZoneCode, ZoneFV;
    int32_t EnlargeCode, EnlargeFV;
    uint8_t reserved[80];
};
static_assert(sizeof(oru_ap_trip_t) == 108, "AP-trip area size");

// EXIF record (device slot 68); little-endian, flow 0 first.
constexpr int ORU_EXIF_STEPS = 12;
struct oru_exif_t {
    char version[4];
    uint8_t flagA, flagB, flagC, flagD, flagE;
    uint8_t devInfo[ORU_FLOWS];
    uint8_t reserved0;
    int32_t zoom;
    uint8_t reserved1[12];
    int32_t gsensor[3];
    uint32_t ae_expo_value[ORU_FLOWS];
    uint16_t curCode[ORU_FLOWS];
    uint16_t realCode[ORU_FLOWS];
    uint16_t otp5m[ORU_FLOWS];
    uint16_t infCalibAvg[ORU_FLOWS][ORU_INF_CALIB_DISTANCES];
    int32_t mResult[ORU_FLOWS];
    af_rect_t lastConfRect[2];
    af_rect_t focusRect[3];
    af_rect_t triggerRect;
    int32_t stOpenCameraGsensor[3];
    int32_t stRunEndGsensor[3];
    uint16_t vcmRange[ORU_FLOWS][2];
    uint8_t reserved2[4];
    int32_t laserDist;
    int32_t laserWords[2];
    int32_t dmapDepth, dmapConf;
    int32_t hybridDist;
    int32_t hybridConf;
    int32_t hybridValues[2];
    int32_t laserEntryDis[2];
    uint16_t laserEntryCode[2][ORU_FLOWS];
    int32_t raw_width, raw_height, preview_width, preview_height;
    int32_t stOpenCameraTime[2];
    int32_t stRunEndTime[2];
    int32_t publishTime[2];
    int32_t using_zone_index[ORU_FLOWS];
    int32_t af_analysis[ORU_FLOWS];
    uint16_t gain[ORU_FLOWS][3];
    uint32_t expoTime[ORU_FLOWS][3];
    uint16_t code0[ORU_EXIF_STEPS];
    uint32_t contrast0[ORU_EXIF_STEPS];
    uint32_t light0[ORU_EXIF_STEPS];
    uint32_t face0[ORU_EXIF_STEPS];
    uint8_t stepByte0[ORU_EXIF_STEPS];
    uint32_t hist0[ORU_EXIF_STEPS];
    uint32_t apTripFV[ORU_EXIF_STEPS];
    uint32_t contrast1[ORU_EXIF_STEPS];
    uint32_t light1[ORU_EXIF_STEPS];
    uint8_t runArea[180];
};
static_assert(sizeof(oru_exif_t) == 916, "EXIF record size");
static_assert(offsetof(oru_exif_t, zoom) == 12 && offsetof(oru_exif_t, gsensor) == 28 &&
                  offsetof(oru_exif_t, curCode) == 48 && offsetof(oru_exif_t, infCalibAvg) == 60 &&
                  offsetof(oru_exif_t, mResult) == 80 && offsetof(oru_exif_t, lastConfRect) == 88 &&
                  offsetof(oru_exif_t, focusRect) == 120 && offsetof(oru_exif_t, triggerRect) == 168 &&
                  offsetof(oru_exif_t, stOpenCameraGsensor) == 184 && offsetof(oru_exif_t, vcmRange) == 208 &&
                  offsetof(oru_exif_t, laserDist) == 220 && offsetof(oru_exif_t, dmapDepth) == 232 &&
                  offsetof(oru_exif_t, hybridDist) == 240 && offsetof(oru_exif_t, laserEntryDis) == 256 &&
                  offsetof(oru_exif_t, laserEntryCode) == 264 && offsetof(oru_exif_t, raw_width) == 272 &&
                  offsetof(oru_exif_t, stOpenCameraTime) == 288 && offsetof(oru_exif_t, publishTime) == 304 &&
                  offsetof(oru_exif_t, using_zone_index) == 312 && offsetof(oru_exif_t, gain) == 328 &&
                  offsetof(oru_exif_t, expoTime) == 340 && offsetof(oru_exif_t, code0) == 364 &&
                  offsetof(oru_exif_t, contrast0) == 388 && offsetof(oru_exif_t, light0) == 436 &&
                  offsetof(oru_exif_t, face0) == 484 && offsetof(oru_exif_t, stepByte0) == 532 &&
                  offsetof(oru_exif_t, hist0) == 544 && offsetof(oru_exif_t, apTripFV) == 592 &&
                  offsetof(oru_exif_t, contrast1) == 640 && offsetof(oru_exif_t, light1) == 688 &&
                  offsetof(oru_exif_t, runArea) == 736,
              "EXIF record fields");

// Flow 1's per-step values and the first AP-trip codes, copied into the EXIF
// record's last 180 bytes at save time.
struct oru_exif_run_area_t {
    uint16_t code1[ORU_EXIF_STEPS];
    uint32_t face1[ORU_EXIF_STEPS];
    uint8_t stepByte1[ORU_EXIF_STEPS];
    uint32_t hist1[ORU_EXIF_STEPS];
    uint32_t apTripCode[ORU_EXIF_STEPS];
};
static_assert(sizeof(oru_exif_run_area_t) == 180, "EXIF run area size");
static_assert(offsetof(oru_exif_run_area_t, face1) == 24 && offsetof(oru_exif_run_area_t, stepByte1) == 72 &&
                  offsetof(oru_exif_run_area_t, hist1) == 84 && offsetof(oru_exif_run_area_t, apTripCode) == 132,
              "EXIF run area fields");
// Learned infinity codes per flow and temperature band (60 bytes, stored and
// sent as they lie).
struct oru_inf_calib_t {
    uint16_t usTotalCode[ORU_FLOWS][ORU_INF_CALIB_DISTANCES];
    uint16_t usCount[ORU_FLOWS][ORU_INF_CALIB_DISTANCES];
    int16_t sMissCnt;
    int16_t sRetriggerOff;
    uint8_t reserved[16];
};
static_assert(sizeof(oru_inf_calib_t) == 60 && offsetof(oru_inf_calib_t, usCount) == 20 &&
                  offsetof(oru_inf_calib_t, sMissCnt) == 40 && offsetof(oru_inf_calib_t, sRetriggerOff) == 42,
              "infinity record layout");

// A flow's AF statistics of the frame: the device's area, its copy (entries
// 0..8 the sums of statistics windows 0..8) and the normalised values.
struct oru_stat_t {
    const void *pStatArea;
    oru_u64_t ullFv[46];
    uint32_t uiFvNorm[9];
};

// The low FV threshold's state of one flow: valid once set up, the direction
// of its last call and the count of falling samples (AFGetFVLowTH).
struct oru_low_th_state_t {
    int32_t valid;
    int32_t dir;
    int32_t falling;
};

// Words of the lens model, the frame's device extras, the searches, the
// curve decisions and the window adjustment.
struct oru_run_words_t {
    float fSensorEfl;
    float fCode2LenShiftK[ORU_FLOWS], fCode2LenShiftB[ORU_FLOWS];
    float fLenShift2CodeK[ORU_FLOWS], fLenShift2CodeB[ORU_FLOWS];
    int32_t iOriInfCode[ORU_FLOWS];
    float fAreaScale;
    int8_t sensorTempAll[ORU_FLOWS], driverTempAll[ORU_FLOWS];
    int8_t sensorTemp, driverTemp;
    uint8_t pad0[2];
    int32_t iProfessionCamera, iD2State, bKeepTriggerPara;
    // Laser spot and overlap.
    int32_t iLaserOverlapFlag;
    float ftOverlapRatio, ftLargeFaceOverlapRatio;
    int32_t iLaserRectDOF;
    uint16_t usLaserCodeOfPri, usLaserCodeOfSec;
    float ftMixDist;
    uint16_t usMixDistCodeOfFlow0, usMixDistCodeOfFlow1;
    // Searches.
    int32_t continue_steps[ORU_FLOWS];
    int32_t reservedSearch;  // not used: the first run after opening is iOpenCameraTrigger
    int32_t iCircle;
    int32_t iFocusFail[ORU_FLOWS];
    int32_t iSunFlag;
    int32_t down_hill[ORU_FLOWS];
    uint32_t reservedAdjust[ORU_FLOWS];  // the adjust start is the focus block's OffsetInitInAdjustRect
    // Video focus.
    int32_t iVideoRewindCode, iVideoJudgeResult, iVideoFrameCnt;
    // Coarse end, flash and AE lock.
    int32_t iChoosePointCurveFlag;
    int32_t iAssistantFlashOn, iAssistantFlashWords[2];
    int32_t reservedFlash[ORU_FLOWS];  // the flash wait count is the handle's iAssistFlashFrameCnt
    int32_t reservedEnd[ORU_FLOWS];    // a single-frame coarse end marks the handle's noDelayOnce
    // The run's flags byte (assist light, bit 7) is the EXIF record's flag
    // byte A; the curve choice's window types are its flag byte C.
    uint8_t reservedRunFlags;
    uint8_t reservedWinType;
    uint8_t pad1[2];
    // Curve decisions.
    // The light-curve and multi-point words are the focus block's.
    int32_t reservedLight[ORU_FLOWS], iPointCurveChecked[ORU_FLOWS], reservedMulti[ORU_FLOWS];
    int32_t iDstCode[ORU_FLOWS], iMoveWaitFlag[ORU_FLOWS];
    int32_t reserved[2];
    int32_t iNormalTopIndex[ORU_FLOWS], iPointTopIndex[ORU_FLOWS];
    float slope;
    int32_t iApDirectFlag, iApDirectDone;
    int32_t iSuggestInfFlag, iDmpAllAvgDis, iLaserInfFlag, iLaserInfFlagInFocus;
    int32_t using_zone_index[ORU_FLOWS];
    // Window adjustment (its range is the focus block's).
    uint32_t reservedRange[2 * ORU_FLOWS];
    int32_t iAdjustWinMode[ORU_FLOWS];
    uint8_t pad2[20];  // keeps the window set that follows in place
};

// Run words of the focus process: the hybrid strategies' per-camera state
// and the saved face window.
struct oru_stage_words_t {
    int32_t iTransferFlag[ORU_FLOWS];  // the camera's search is done, its code goes to the other
    int32_t iSingleFrameMode;          // 2 single-frame AF allowed, 3 off
    int32_t bApertureFollow;           // aperture mode: the other camera moved in this frame
    af_rect_t stSavedFaceRect;         // locked face window at the end of a face run
};
static_assert(sizeof(oru_stage_words_t) == 32, "focus-process words size");

// Words of the first half that the run start, the strategies and the
// orchestration read by role only.
struct oru_run_roles_t {
    int32_t reservedRole0;  // the camera-open run test reads iOpenCameraTrigger
    int32_t bTafOffset;
    int32_t bTwoCameraRun;
    int32_t bOneRunForBoth;
    int32_t reservedRole2;  // the second-camera flag is iSingalOrDualMode
    int32_t bNightScene;
    int32_t nightSceneWords[2];
    int32_t reservedRole3;  // the fast-infinity flag is bPhoneMoveAligned
    int32_t reservedRole4;  // the one-step-window flag is bNearMultiDepth
    int32_t reservedRole1;  // the wide-face test reads stRectOrig.width
    int32_t bZoneFlag;
    int32_t bNoWait;
    int32_t iRefCode[2];
    int32_t bZoneRef;
    int32_t iLastPriRefCode;
    int32_t bDualWindow;
    int32_t syncRequest;  // the contrast treatment asks to synchronise the cameras
    int32_t syncPair[2];  // ... or both words of this pair are 1
};
static_assert(sizeof(oru_run_roles_t) == 84, "role words size");

struct ST_AF_DATA_HANDLE {
    // Header and tuning copy
    ZelAFDeviceImpl *afdevice;
    int32_t eRelType;
    int32_t dcamera_enable;
    int32_t laser_enable;
    int32_t pdaf_enable;
    int32_t flow;
    int32_t giNumFlagDoAF;
    vcm_info_t vcm_info;
    int32_t bOtpRectified[ORU_FLOWS];
    int32_t iSingalOrDualMode;
    int32_t iCameraIsBlock;
    int32_t iNightRectModify;
    struct af_ctrl *af_ctrl[ORU_FLOWS];
    union {  // the flow's search record; the searches call it af_info
        af_trip_t trip[ORU_FLOWS];
        af_trip_t af_info[ORU_FLOWS];
    };
    int32_t mResult[ORU_FLOWS];
    int32_t fResult;
    int32_t runWordCoarseEnd;
    uint8_t reserved0[36];
    int32_t rangeInitWord;
    uint8_t reserved1[4];
    oru_af_otp_t afOtp;
    oru_stage_words_t stageWork;  // words of the focus stages, hybrid strategies and run start
    oru_run_roles_t roles;
    oru_low_th_state_t lowThState[ORU_FLOWS];  // the low FV threshold's words of each flow
    uint8_t reserved2[488 - sizeof(oru_stage_words_t) - sizeof(oru_run_roles_t) -
                      ORU_FLOWS * sizeof(oru_low_th_state_t)];
    char szSensorName[100];  // cleared and read again by the VCM-range calculation
    int32_t bInitFailFlag;

    // Device information of the frame
    int32_t iso, exposureTime, gain;
    int32_t ae_stable;
    int32_t iFps;
    int32_t iAWBratio;
    int32_t currLum;
    int32_t ae_target_lum, ae_cur_lum;
    uint32_t ae_expo_value;
    int32_t cur_smart_ae_expo_comp;
    uint8_t reserved3[4];
    uint8_t devInfoByte[ORU_FLOWS];
    uint8_t reserved4[2];
    int32_t flash_mode;
    int32_t flashDevWords[3];
    int32_t assistant_flash_mode;
    int32_t iZoom;
    af_motion_samples_t gsensor_xyz;
    af_gyro_samples_t gyroSamples;
    int32_t preview_width, preview_height, raw_width, raw_height;
    int32_t crop_width, crop_height;
    int32_t windowWord;
    af_rect_t mFocusRect;
    af_rect_t secondRect;
    int32_t MMIType;
    int32_t runWordInfo;
    uint8_t reserved5[4];
    oru_dcamera_t dcamera;
    float laserDist;
    int32_t rangeStatus;
    int32_t laserRtn;
    int32_t laserFourth;
    uint8_t reserved6[20];
    int32_t runInitDevWords[7];
    uint8_t ucIsApertureMode;
    uint8_t apertureBytes[2];
    uint8_t reserved7;
    int32_t dmapWidth, dmapHeight;
    const uint8_t *dmapData;
    int32_t iLaserDirtyValue;
    int32_t laserDevWord;

    // Trigger and motion state
    oru_motion_det_t stMotionDet;
    uint8_t reserved8[4];
    oru_scene_det_t stSceneDet;
    int32_t iPreZoom, iZoomStableCnt, iZoomCoef, bZoomRefocus;
    oru_laser_det_t stLaserDet;
    int32_t triggerInitWord;
    uint8_t reserved9[4];
    int32_t bPhoneIsMoving, bMotionTrigger, bSceneChanging, bSceneTrigger, bZoomChanging, bZoomTrigger,
        bLaserChanging, bLaserTrigger, bFirstMotionWatch, bOpenCameraPending, bRefocusRequest,
        bFinalTriggerFlag, bSaveTAFHist;
    int32_t bMoveFrmFlag;
    int32_t bMoveBeforeFocus, bPreConfigParaFlag;
    oru_taf_hist_t tafHist;
    oru_taf_hist_t tafHistSaved;
    uint8_t reserved10[20];
    af_motion_samples_t gsen;
    af_motion_samples_t gsenAligned;
    af_gyro_samples_t gyro;
    int32_t iMoveFrmCnt, bDetectToFocus, bDarkScreenFlag, bMoveResultSet;
    int32_t bNormalMoveStatus;
    uint8_t reserved11[24];
    int32_t bLowLightFlag, bVeryLowLightFlag, bDarkLowFps;
    int32_t bFlatAreaFlag;
    int32_t bTriggerAfterPhoneStable, bTriggerAfterAEStable, bAEStableFlag, bSecCamDelayStart,
        iSecCamDelayFrame, iTriggerWaitAEStartFrame;
    int32_t bFlashOnFlag;
    int32_t iCodeBackup[ORU_FLOWS];
    uint8_t reserved12[4];
    af_focus_block_t stFocusBlock[ORU_FLOWS];
    uint8_t pdafState[1340];

    // Calibration, hybrid and run state
    oru_direct_trans_base_t directTransBase;
    int32_t changeFlag;
    int32_t bDirectTransBaseGot;
    oru_inf_calib_t stInfCalib;  // learned infinity record, as stored and sent (60 bytes)
    int32_t bInfCalibGot;  // iInfCalibValid: stInfCalib was read
    int32_t iRetriggerRequest;
    int32_t bRetriggerArmed;
    // Laser and depth readings of the run's recorded steps, and their judgement.
    int32_t aiLaserDis[AF_CURVE_POINTS];
    int32_t aiLaserStatus[AF_CURVE_POINTS];
    int32_t aiLaserResponse[AF_CURVE_POINTS];
    int32_t aiDmapDis[AF_CURVE_POINTS];
    int32_t aiDmapConf[AF_CURVE_POINTS];
    int32_t aiMultiDepth[AF_CURVE_POINTS];
    int32_t iRunLaserOverlapFlag;
    int32_t iLaserCnt;
    int32_t iDmapCnt;
    int32_t bLaserCoverRectCenter;
    int32_t iDmapReliable;
    int32_t iLaserReliable;
    int32_t iLaserDis;
    uint16_t usLaserEntryCode[ORU_FLOWS];
    int32_t iDmapDist;
    uint16_t usDmapCode[ORU_FLOWS];
    int32_t iDmapHighReliable;
    int32_t iMultiDepthAvg;
    int32_t iMacroMultiDepthFlag;
    int32_t iDmapAvgDis;
    int32_t iLaserDmapAnalysed;
    int32_t bPointLightDone, bEnlargeDone;
    int32_t runWords213[2];
    int32_t bFcafNoFocus;
    int32_t bMoveInTrigger, bMoveToHoldInTrigger, bTriggerReturnToHold;
    int32_t runWords201[4];
    int32_t TafToFirstCaf, TafToFirstCafPrev;
    int32_t runWords220[3];
    int32_t coarseDirect[ORU_FLOWS];
    // The next lens-delay computation yields 0; the coarse end of a
    // single-frame search marks it under its own name.
    union {
        int32_t noDelayOnce[ORU_FLOWS];
        int32_t iSingleFrameEnd[ORU_FLOWS];
    };
    int32_t bMovePending[ORU_FLOWS];  // a timed move waits for the joint move of both cameras
    int32_t bSecondPassDone;          // flow 0 has been handled in this frame
    oru_stat_copy_t stStatCopy[ORU_FLOWS];
    oru_ae_lock_t stAELock[ORU_FLOWS];
    int32_t bNeedAssistFlash;
    int32_t iAssistFlashFrameCnt[ORU_FLOWS];  // frames waited under the assist light
    int32_t runInitDone;
    int32_t videoMode;
    int32_t videoFallbackCode[ORU_FLOWS];
    int32_t runWordVideo;
    int32_t iStatInterval;
    int32_t videoEnd[ORU_FLOWS];
    int32_t videoGoDown;
    int32_t depthInfinityCnt;
    int32_t windowWords[2];
    // Focus windows of the frame (preview coordinates). The normal, zone,
    // enlarged, big enlarged and night windows are index 0 (flow 0) of the
    // window pairs in win.cur, written by the rectangle evaluation.
    af_rect_t stRectOrig, stTriggerRect;
    af_rect_t reservedRect[5];
    af_rect_t stCenterRect, stTafRect, stFdRect, stFaceTriggerRect;
    // Per flow and family the two programmed statistics windows: [0] the
    // window of the current code (1, 2, 3, 4), [1] the following one (5, 6, 7, 8).
    af_rect_t stNormalRectCurr[ORU_FLOWS][2], stZoneRectCurr[ORU_FLOWS][2], stNightRectCurr[ORU_FLOWS][2],
        stEnlargeRectCurr[ORU_FLOWS][2], stBigEnlargeRectCurr[ORU_FLOWS][2];
    af_rect_t stNormalRectUsed[ORU_FLOWS], stZoneRectUsed[ORU_FLOWS];
    int32_t iNormalWinUsedNum[ORU_FLOWS], iZoneWinUsedNum[ORU_FLOWS];
    af_rect_t stTafRectInRaw;  // the laser-judged focus rectangle in raw coordinates
    // Face windows.
    // The face windows set per flow (normal, large, centre) are the face
    // trigger's locked windows, face.stNormalFaceLock and its neighbours.
    af_rect_t faceBigWin, iPreFace, iInitFace, reservedFaceWins[3 * ORU_FLOWS];
    int32_t iDelta[4];
    int32_t iFaceSideView, iFaceSmoothInit;
    // Face mode, the face windows in use, is face.bFaceMoveToHold (a
    // detected face is face.bFaceDetect).
    int32_t reservedFaceModeWord;
    int32_t reservedFaceWord;
    int32_t iDefWinW, iDefWinH, iLargeDefaultWin;
    oru_stat_t stStat[ORU_FLOWS];
    oru_face_state_t face;
    uint8_t reserved20[1116 - ORU_FLOWS * sizeof(oru_stat_t) - sizeof(oru_face_state_t)];
    int32_t MStage;
    int32_t eAFType;
    int32_t eFocusMode;
    int32_t eFocusState;
    int32_t stage[ORU_FLOWS];
    int32_t phone, screens;
    union {  // the flow's run focuses on the enlarged windows
        int32_t enlarge_flag[ORU_FLOWS];
        int32_t iEnlargeFlag[ORU_FLOWS];
    };
    // FVs of the frame's windows kept by the FV choice for the face and
    // enlarge curves, each with the code it was taken at.
    struct {
        af_top_t main, face, largeFace, enlargeFace, enlargeLarge;
    } keptFv[ORU_FLOWS];
    int32_t multiFrame[ORU_FLOWS];  // the run measures over several frames (no single-frame AF)
    uint8_t focusStageWords[8];
    int32_t iOpenCameraTrigger, triggerMove;
    int32_t runInitThree;
    uint8_t reserved14[4];
    int32_t last_contrast[ORU_FLOWS];
    int32_t iRunStartMs, iRunEndMs;
    oru_debug_record_t debugRecord[ORU_FLOWS];
    int32_t faceWorkWords[2];
    af_curve_t faceWorkCurve[2];
    int32_t iBinStart, iBinEnd, iBinLenth, iHistCount;
    uint8_t reserved15[4];
    int32_t ap_step_cnt;
    oru_ap_trip_t apTrip;
    af_curve_t fullWinFVFromApFocus, apZone, apEnlarge;
    oru_detailed_info_t detailedInfo;
    int32_t lastApTripCode;
    int32_t iVideoWalkCode, iVideoTargetCode;
    uint8_t reserved16[4];
    int32_t LastFocusAfType;
    int32_t iSetParaSkipFrames;
    int32_t iDistCode[4][ORU_FLOWS];  // codes of 2 m, 35 cm, 20 cm and 15 cm per flow
    AF_VCM_CURVE_COEF curveCoef[ORU_FLOWS];  // AF_VCM_CURVE_COEF of the primary, then secondary
    oru_lens_limits_t lensLimits;
    int32_t iExtendMinCode[ORU_FLOWS], iExtendMaxCode[ORU_FLOWS];  // search range per flow
    float ftLaserXOffset, ftLaserYOffset, ftLaserZOffset, ftLaserXCenter, ftLaserYCenter, ftCamHFov, ftCamVFov,
        ftLaserFov, ftDefaultBaseline;
    oru_laser_result_t stLaserInfo;
    int32_t laserWords[2];
    int32_t iLaserConfidence;
    uint16_t usLaserCode[ORU_FLOWS];
    float ftHybridDist;
    int32_t iHybridConfidence;
    uint16_t usHybridSuggestCode[ORU_FLOWS];
    uint16_t usMixDepthCode[ORU_FLOWS];
    int32_t init_direction[ORU_FLOWS];
    int32_t Circle;
    int32_t iGetHybridDataFlag, bHybridInit, inFastAFProcess;
    float ftFaceSuggestDepth;
    int32_t iReliableDmapFlag;
    int32_t iCodeFromSugToCur[ORU_FLOWS];
    int32_t iPhoneMoving, iPushWaitFrames;
    oru_laser_avg_t stLaserAvg;
    int32_t iUseLaserPushVcmToInfFlag;
    oru_dmap_avg_t stDmapAvg;
    int32_t iUseDmapPushVcmToInfFlag, iCombineInfFlag, eVcmInSceneChanging;
    int32_t hybridWord;
    int32_t trackMode;
    int32_t iDirectEnableFlag[ORU_FLOWS];
    uint8_t depthOtp[ORU_DEPTH_OTP_BYTES];
    int32_t depthOtpLen;
    oru_camera_params_t cameraParams;
    int32_t iVCMStep[ORU_FLOWS];
    int32_t skip_frames[ORU_FLOWS];
    int32_t Camera_Enable[ORU_FLOWS];
    int32_t NoCircleFlag;
    int32_t iLastEndCode[ORU_FLOWS];
    int32_t InfFlag, win_set_stage;
    int32_t runWordA;
    int32_t iInitStartCode[ORU_FLOWS];
    int32_t runWordsB[5];
    uint32_t uiReMatchCode;
    int32_t runWordC;
    int32_t lowFvTh[ORU_FLOWS];
    int32_t DType;
    int32_t bAWBLockFlag[ORU_FLOWS];
    int32_t iUseZoneTryCoarseFlag;
    int32_t gsenSceneWait[2];
    int32_t bBWMode;
    int32_t runWordsD[4];
    int32_t pointLightAtInf[ORU_FLOWS];
    int32_t iPropertyValue;
    int32_t runWordsE[2];
    int32_t bPhoneMoveAligned;
    oru_exif_t exifWork;
    oru_exif_t exifPublished;
    int32_t exifChangeCnt[ORU_FLOWS];
    oru_exif_run_area_t exifRunArea;
    int32_t reserved[4];
    oru_run_words_t run;  // lens line, device extras, search, decision and window-adjust words
    oru_win_set_t win;    // statistics windows of the run
    af_rect_t pLastRect;   // focus rectangle saved by the last update
    af_rect_t stRawRect;   // the flow-0 focus window in raw coordinates (laser trigger)
    af_rect_t stDualRect;  // the focus window shared by both cameras (dual-window mode)
    laser_nv_info_t stLaserNvInfo;  // the laser's factory calibration, read at each run start
    uint8_t reserved17[784 - sizeof(oru_run_words_t) - sizeof(oru_win_set_t) - 3 * sizeof(af_rect_t) -
                       sizeof(laser_nv_info_t)];
    int32_t bSmallCentreWin;
    int32_t analysisCount;
    af_curve_t analysisCopy;
    int32_t bNearMultiDepth;
    uint8_t reserved18[4];
};
static_assert(sizeof(ST_AF_DATA_HANDLE) == 67152, "data handle size");
static_assert(offsetof(ST_AF_DATA_HANDLE, vcm_info) == 28, "handle tuning copy");
static_assert(offsetof(ST_AF_DATA_HANDLE, af_ctrl) == 652, "handle af_ctrl pointers");
static_assert(offsetof(ST_AF_DATA_HANDLE, afOtp) == 816, "handle AF OTP record");
static_assert(offsetof(ST_AF_DATA_HANDLE, bInitFailFlag) == 1508, "handle end of header");
static_assert(offsetof(ST_AF_DATA_HANDLE, dcamera) == 1836, "handle depth record");
static_assert(offsetof(ST_AF_DATA_HANDLE, stMotionDet) == 1952, "handle motion detector");
static_assert(offsetof(ST_AF_DATA_HANDLE, stFocusBlock) == 39592, "handle focus blocks");
static_assert(offsetof(ST_AF_DATA_HANDLE, directTransBase) == 51868, "handle direct-transform base");
static_assert(offsetof(ST_AF_DATA_HANDLE, stStatCopy) == 53576, "handle statistics copies");
static_assert(offsetof(ST_AF_DATA_HANDLE, stSceneDet) == 2384 && offsetof(ST_AF_DATA_HANDLE, stLaserDet) == 6168 &&
                  offsetof(ST_AF_DATA_HANDLE, tafHist) == 6432 && offsetof(ST_AF_DATA_HANDLE, gsen) == 39228,
              "handle trigger and motion records");
static_assert(offsetof(ST_AF_DATA_HANDLE, stRectOrig) == 54084 && offsetof(ST_AF_DATA_HANDLE, face) == 55680 &&
                  offsetof(ST_AF_DATA_HANDLE, MStage) == 55980 && offsetof(ST_AF_DATA_HANDLE, win) == 65964,
              "handle rectangles and face state");
static_assert(offsetof(ST_AF_DATA_HANDLE, debugRecord) == 56148 && offsetof(ST_AF_DATA_HANDLE, apTrip) == 59652 &&
                  offsetof(ST_AF_DATA_HANDLE, detailedInfo) == 61920,
              "handle debug, AP-trip and detailed records");
static_assert(offsetof(ST_AF_DATA_HANDLE, curveCoef) == 62004 &&
                  offsetof(ST_AF_DATA_HANDLE, usHybridSuggestCode) == 62292,
              "handle lens model and hybrid words");
static_assert(offsetof(ST_AF_DATA_HANDLE, exifWork) == 63596 && offsetof(ST_AF_DATA_HANDLE, exifRunArea) == 65436 &&
                  offsetof(ST_AF_DATA_HANDLE, reserved) == 65616,
              "handle EXIF area");
static_assert(offsetof(ST_AF_DATA_HANDLE, szSensorName) - offsetof(ST_AF_DATA_HANDLE, afOtp) == 592,
              "the AF OTP record and its point tail precede the sensor name");
static_assert(offsetof(ST_AF_DATA_HANDLE, bPointLightDone) - offsetof(ST_AF_DATA_HANDLE, aiLaserDis) == 1500,
              "laser and depth run record");
static_assert(offsetof(ST_AF_DATA_HANDLE, MStage) - offsetof(ST_AF_DATA_HANDLE, stRectOrig) == 592 + 1304,
              "rectangles and face state");
static_assert(offsetof(ST_AF_DATA_HANDLE, bSmallCentreWin) - offsetof(ST_AF_DATA_HANDLE, run) == 784,
              "run words span");

// Per-flow control record.
struct af_ctrl {
    int32_t state;
    uint8_t reserved0[20];
    int32_t skipEnlarge;  // the enlarged window may be used only when 0
    int32_t iZoomFlag;  // digital zoom active for the flow
    // The video coarse flag is single_frame_af: video recording clears it.
    uint8_t reserved1[40];
    struct {
        int32_t word;
        uint32_t code;  // last code commanded to the flow's lens
    } curr;
    uint8_t reserved2[4];
    int32_t runStarted;
    uint32_t start_expo_time;  // us from exposure start to the window's first row
    uint32_t end_expo_time;    // us to its last row
    uint8_t reserved3[20];
    uint32_t delay_time;  // us to wait before a timed lens move
    uint32_t before_time, lens_time, after_time;
    uint8_t reserved4[4];
    int32_t runClearWords[4];
    int32_t iStepNum;
    int32_t single_frame_af;
    vcm_info_t *vcm_info;  // the flow's own copy
    struct {
        uint32_t start, end;
    } otp;
    uint8_t reserved5[4];
};
static_assert(sizeof(af_ctrl) == 176, "af_ctrl size");
static_assert(offsetof(af_ctrl, curr) == 72 && offsetof(af_ctrl, delay_time) == 116 &&
                  offsetof(af_ctrl, iStepNum) == 152 && offsetof(af_ctrl, otp) == 164,
              "af_ctrl fields");
