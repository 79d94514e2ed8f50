// Factory-test (MMI) contrast AF and 7 cm focus test of both AF variants.
//
// One engine serves both variants: the run state `afcore_context_mmi` carries
// a variant flag, and the steps that differ between the dual-camera core
// (Oru: flows 0 and 1, the two cameras of a pair) and the single-camera core
// (Lumo: one flow) branch on it. The dual-camera record is created by
// OruMMICreate and hung at the AF core's mmi_context; the single-camera one is
// part of the core's data handle, set up with it by LumoMMIStateInit (the
// single-camera core has no mmi_context). The words the single-camera core
// shares with its factory test are reached through `sh` (mmi_shared_t): in
// the single-camera record they are the core's own fields, in the dual-camera
// record the record's storage `own`.
//
// Lens codes are VCM codes 0..1023, larger codes focus nearer. A focus value
// (FV) is the contrast statistic of AF statistics window 1 (focus window) or
// 2 (its middle third).
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

constexpr int MMI_FLOWS = 2;
constexpr int MMI_CURVE_POINTS = 60;
constexpr uint32_t MMI_STAT_WORDS = 46;  // 64-bit words of the AF statistics block
constexpr uint32_t MMI_STAT_SIZE = MMI_STAT_WORDS * 8;
constexpr int32_t MMI_TEST_STEP = 16;    // search step of every MMI run
constexpr int32_t MMI_POINT_LIGHT_TH = 10000;

// Focus modes and states of a run.
enum { FOCUS_MODE_SINGLE = 0, FOCUS_MODE_CONTINUOUS = 6 };
enum {
    FOCUS_STATE_STOPPED = 0,
    FOCUS_STATE_DETECTING = 2,
    FOCUS_STATE_RUNNING = 3,
    FOCUS_STATE_SINGLE_RUNNING = 5,
};
// Stages of the per-frame machine.
enum {
    MMI_STAGE_GET_INFO = 0,
    MMI_STAGE_TRIGGER = 1,
    MMI_STAGE_DECIDE = 2,
    MMI_STAGE_FOCUS = 3,
    MMI_STAGE_UPDATE = 4,
    MMI_STAGE_ERROR = 5,
};
// Results reported to the AF device.
enum {
    MMI_RESULT_FAIL = 0,
    MMI_RESULT_FOCUSED = 1,
    MMI_RESULT_RUNNING = 2,
    MMI_RESULT_NONE = 7,
    MMI_RESULT_IDLE = 8,
};
// Results of the curve recognition and the search steps.
enum { MMI_NEXT_TRY = 2, MMI_NEXT_COARSE = 4, MMI_NEXT_FINE = 6, MMI_NEXT_DONE = 7 };
// Results of the zone analysis.
enum { ZONE_RETURN_NONE = -1, ZONE_STOP_SEARCH = 0, ZONE_CONTINUE_SEARCH = 1 };
// Scene-change results.
enum { MMI_ENV_NONE = 0, MMI_ENV_CHANGED = 1, MMI_ENV_UNPEACE = 2, MMI_ENV_SETTLED = 3 };
// Change bits of a scene comparison.
enum : uint32_t {
    MMI_ENV_BIT_FV = 0x1,
    MMI_ENV_BIT_LUM = 0x2,
    MMI_ENV_BIT_GX = 0x10,
    MMI_ENV_BIT_GY = 0x20,
    MMI_ENV_BIT_GZ = 0x40,
    MMI_ENV_BITS_G = 0xF0,
};
// Curve-analysis judgement bits.
enum : uint8_t { MMI_AN_FLAT = 1, MMI_AN_SEVERAL_TOPS = 2, MMI_AN_LOW_CONTRAST = 4 };

// Words of the AF debug record the MMI fills.
enum {
    MMI_DBG_VALID = 0,
    MMI_DBG_RECT_USED = 4,    // 4..7
    MMI_DBG_EVAL_RECT = 13,   // 13..16
    MMI_DBG_SECOND_RECT = 17, // 17..20
    MMI_DBG_FOCUS_STAGE = 21,
    MMI_DBG_STEP = 22,        // 22..38: the step words, in the order of mmi_debug_step
    MMI_DBG_TEST_MODE = 42,
    MMI_DBG_POINT_LIGHT = 43,
    MMI_DBG_ZONE_MAX_FV = 44,
    MMI_DBG_ZONE_TOP_FV = 45,
    MMI_DBG_ZONE_INDEX = 46,
};

// A curve point: focus value, lens code and a word the MMI carries along.
struct mmi_point_t {
    int32_t fv;
    uint32_t code;
    int32_t third;
};
struct mmi_curve_t {
    mmi_point_t pt[MMI_CURVE_POINTS];
};
static_assert(sizeof(mmi_curve_t) == 720, "curve of 60 points");

// A lens position with its focus value: the current point and the tops.
struct mmi_pos_t {
    int32_t fv;
    uint32_t code;
};

// A flow's search leg and its top. dir: +1 towards larger codes, -1 towards smaller.
struct mmi_trip_t {
    uint32_t start_pos;
    uint32_t end_pos;
    int32_t stride;
    int32_t dir;
    uint32_t step_cnt;  // next curve index; the analysis may lower it
    mmi_pos_t top;
    int32_t topWord;    // kept beside the top; the MMI does not use it
    mmi_pos_t cand_top;
    int32_t candWord;   // kept beside the candidate; the MMI does not use it
    uint8_t hold_cnt;
    uint8_t af_analysis;
    uint8_t pad[2];
};
static_assert(sizeof(mmi_trip_t) == 48, "trip record");

// Words of a flow's focus process that only the MMI keeps.
struct mmi_focus_block_t {
    mmi_curve_t spareCurve;
    int32_t trackMode;
    int32_t bTrackRectSet;
};

// One environment sample of the scene-change detection.
struct mmi_env_sample_t {
    uint64_t fv;
    int32_t aeLum;
    int32_t gsensor[3];
    uint32_t fvDev;
    uint32_t lumDev;
    int32_t gDev[3];
    uint32_t fps;
};

struct mmi_ae_lock_t {
    int32_t state;
    int32_t locked;  // 1 while the MMI holds the flow's AE lock
};

constexpr int MMI_HIST_WORDS = 16;  // focus history block of the dual-camera record; its last word is iLuma

// Where the words the single-camera core shares with the MMI live, as
// pointers the engine reads and writes them through: the single-camera
// record points them at the fields of the core's data handle (so the core
// and the factory test see one word, whichever of them ran last, and no copy
// is kept), the dual-camera record at its own storage (mmi_own_words_t). A
// per-flow word of the single camera has both entries at the core's one
// field. The engine reaches these words only here.
struct mmi_shared_t {
    int32_t *MStage, *eAFType, *eFocusMode, *eFocusState;
    int32_t *giNumFlagDoAF, *phone, *screens;
    int32_t *bMMITestMode;       // single camera: the MMI type of the frame
    int32_t *bSmartAFInitError;
    int32_t *bOpenCamera;
    int32_t *triggerSrc[3];      // raised by the core's trigger manager, cleared by the MMI
    // Device information, sizes, rectangles and statistics of the frame.
    int32_t *iso, *expotime, *gain, *ae_stable, *fps, *iAWBratio, *aeLum, *flashMode;
    int32_t *flashTriggerParam[3];
    int32_t *iZoom;
    af_motion_samples_t *gsensor;
    int32_t *asensor;            // the first acceleration sample {x, y, z}: the one the MMI uses
    uint32_t asensorBytes;       // bytes of the sample record kept there
    uint32_t *preview_width, *preview_height, *raw_width, *raw_height, *crop_width, *crop_height;
    float *iResize;
    af_rect_t *mFocusRect, *rect_used;
    af_rect_t *secondRect;       // the second debug rectangle (the single camera's large window)
    int32_t *defaultWin[2];
    int32_t *continue_steps, *last_contrast;
    void **statPtr;
    uint8_t *stat;               // statistics copy, MMI_STAT_WORDS 64-bit words (mmi_stat, mmi_set_stat)
    af_debug_info_t *debug;
    // Face, touch history and calibration words.
    int32_t *bFaceDetect, *bFaceSave, *bSaveTAFHist;
    af_rect_t *faceRect, *faceRectSave;
    int32_t *focusHist, *tafHist;  // history block and its touch-AF copy; the last word is iLuma
    uint32_t histWords;
    int32_t *otpCode[2];         // single camera: its OTP 5 m and 7 cm codes
    vcm_info_t *vcm;             // the tuning copy
    // Per flow.
    struct af_ctrl **ctrl[MMI_FLOWS];
    int32_t *focusStage[MMI_FLOWS], *nextFocusStage[MMI_FLOWS];
    mmi_trip_t *trip[MMI_FLOWS];
    mmi_pos_t *curr_pos[MMI_FLOWS];
    mmi_curve_t *fvCurve[MMI_FLOWS], *fv2Curve[MMI_FLOWS], *faceFvCurve[MMI_FLOWS];
    int32_t *point_light_Flag[MMI_FLOWS];
    uint32_t *uiCurCodeBak[MMI_FLOWS];  // the code last commanded to the flow's lens
    int32_t *down_hill[MMI_FLOWS], *bCoarseSkipFrame[MMI_FLOWS];
    uint8_t *infinite_wait_frame_cnt[MMI_FLOWS];
    uint32_t *frame_count[MMI_FLOWS];
    int32_t *fv2Curr[MMI_FLOWS];
    int32_t *bFocusEnded[MMI_FLOWS], *bFocusFinished[MMI_FLOWS];
    int32_t *mResult[MMI_FLOWS];
    int32_t *aeLockState[MMI_FLOWS], *aeLocked[MMI_FLOWS];  // the AE lock pair
};

// The dual-camera record's storage of the words of mmi_shared_t.
struct mmi_own_words_t {
    int32_t MStage, eAFType, eFocusMode, eFocusState;
    int32_t giNumFlagDoAF, phone, screens;
    int32_t bMMITestMode;
    int32_t bSmartAFInitError;
    int32_t bOpenCamera;
    int32_t triggerSrc[3];
    int32_t iso, expotime, gain, ae_stable, fps, iAWBratio, aeLum, flashMode;
    int32_t flashTriggerParam[3];
    int32_t iZoom;
    af_motion_samples_t gsensor, asensor;
    uint32_t preview_width, preview_height, raw_width, raw_height, crop_width, crop_height;
    float iResize;
    af_rect_t mFocusRect, rect_used, secondRect;
    int32_t defaultWin[2];
    int32_t continue_steps, last_contrast;
    void *statPtr;
    uint64_t stat[MMI_STAT_WORDS];
    af_debug_info_t debug;
    int32_t bFaceDetect, bFaceSave, bSaveTAFHist;
    af_rect_t faceRect, faceRectSave;
    int32_t focusHist[MMI_HIST_WORDS];
    int32_t tafHist[MMI_HIST_WORDS];
    int32_t otpCode[2];
    vcm_info_t vcm_info;
    struct af_ctrl *ctrl[MMI_FLOWS];
    int32_t focusStage[MMI_FLOWS], nextFocusStage[MMI_FLOWS];
    mmi_trip_t trip[MMI_FLOWS];
    mmi_pos_t curr_pos[MMI_FLOWS];
    mmi_curve_t fvCurve[MMI_FLOWS], fv2Curve[MMI_FLOWS], faceFvCurve[MMI_FLOWS];
    int32_t point_light_Flag[MMI_FLOWS];
    uint32_t uiCurCodeBak[MMI_FLOWS];
    int32_t down_hill[MMI_FLOWS], bCoarseSkipFrame[MMI_FLOWS];
    uint8_t infinite_wait_frame_cnt[MMI_FLOWS];
    uint8_t pad0[2];
    uint32_t frame_count[MMI_FLOWS];
    int32_t fv2Curr[MMI_FLOWS];
    int32_t bFocusEnded[MMI_FLOWS], bFocusFinished[MMI_FLOWS];
    int32_t mResult[MMI_FLOWS];
    mmi_ae_lock_t aeLock[MMI_FLOWS];
};

struct afcore_context_mmi {
    ZelAFDeviceImpl *afdevice;
    zel_afcore_t *afcore;
    int32_t dual;  // 1 dual-camera variant, 0 single-camera variant
    int32_t cameraNum, primaryID, secondaryID;
    int32_t bPdafEnable;
    int32_t flow;
    mmi_shared_t sh;      // the shared words, wherever they live
    mmi_own_words_t own;  // their storage in the dual-camera record
    vcm_info_t *ctrl_vcm[MMI_FLOWS];  // the vcm_info areas the dual-camera init allocated
    int32_t own_ctrl;                 // 1: af_ctrl records allocated here
    int32_t fResult;
    int32_t bTriggered, bTriggerPending, triggerDelayCnt;
    int32_t bEnvChanged, bSceneChanged;
    mmi_env_sample_t envCur, envAvg, envBase;
    mmi_env_sample_t envHist[5];
    uint32_t envDiff;
    int32_t envCount;
    int32_t iZoomBak;
    int32_t bSetWindow;
    int32_t bDarkScreenFlag;
    int32_t bNeedFocus;
    int32_t bDetectTriggered;
    mmi_focus_block_t focus[MMI_FLOWS];
    int32_t bAEUnlocked;
    int32_t fine_search_using_zone_index[MMI_FLOWS], zone_index_next[MMI_FLOWS];
    int32_t topIndex[MMI_FLOWS];
    int32_t setParaWaitFrames;
    int32_t bAlgoConfigPending;
    int32_t bVideoMode;
    af_rect_t stRectOrig, evalRect;
    af_rect_t *pFocusRect;
    af_rect_t stFocusWin, stCenterWin;
    af_rect_t pLastRect;
    int32_t lastAFType, LastFocusAfType;
    int32_t bStoppedState;
    float fFocalLength;
    float fExtPerCode[MMI_FLOWS], fExtOffset[MMI_FLOWS], fCodePerExt[MMI_FLOWS], fCodeOffset[MMI_FLOWS];
    char sensorName[64];
    af_otp_record_t otp;
};

// Tuning words the MMI reads by their byte offset in the 604-byte record.
enum {
    VCM_PDAF_ENABLE = 88,
    VCM_POINT_LIGHT_TH = 108,
    VCM_FLAT_RATIO = 116,
    VCM_LOW_LIGHT_GAIN_TH = 120,
    VCM_TOP_START_ISO_TH = 124,
    VCM_FLAT_FPS_LIMIT = 128,
    VCM_FV_DIV_LOW = 136,
    VCM_FV_DIV_HIGH = 140,
    VCM_FV_LOW_TH = 144,
    VCM_FV_HIGH_TH = 148,
    VCM_LOW_DIFF_TH = 152,
    VCM_LOW_DIFF_MIN_POINTS = 156,
    VCM_DARK_TOP_TH = 160,
    VCM_POSTURE_OFFSET = 164,
    VCM_POSITION_CODE_OFFSET = 168,
    VCM_TRIP_BACKOFF = 176,
    VCM_USE_POSTURE_OFFSET = 196,
    VCM_POSTURE_OFFSET_DIRECTION = 200,
    VCM_SEVEN_CM_SHIFT = 592,
    VCM_SEVEN_CM_HALF_RANGE = 596,
    VCM_SEVEN_CM_STEP_FRAMES = 600,
};
int32_t mmi_vcm_word(const vcm_info_t *v, uint32_t byte);
void mmi_vcm_set_word(vcm_info_t *v, uint32_t byte, int32_t value);

// AF filter configuration handed to zel_af_set_algo_config (26 words).
typedef int32_t af_filter_value_t;
struct af_set_param_t {
    int32_t grad_direction;
    int32_t thld_en;
    int32_t thld;
    int32_t square_en;
    int32_t fdog_dog;
    int32_t hist_shift;
};
struct af_filter_config_t {
    struct {
        af_filter_value_t filter_x_v[5];
        af_filter_value_t filter_x_h[5];
        af_filter_value_t filter_y_v[5];
        af_filter_value_t filter_y_h[5];
    } filter_data;
    af_set_param_t algo_param;
};
static_assert(sizeof(af_filter_config_t) == 26 * 4, "AF filter configuration");
static_assert(offsetof(af_filter_config_t, algo_param) == 80, "AF filter parameters");
void MMIAFSetFilterDefaults(af_filter_config_t *cfg);

// The record behind an AF core (NULL when none).
afcore_context_mmi *mmi_ctx(zel_afcore_t *afcore);

// ---- dual-camera lifecycle, entries and operations ------------------------------------------------

int OruMMICreate(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *info);
void OruMMIDestroy(zel_afcore_t *afcore);  // frees the record and what it still holds (the Oru destroy)
int OruMMIPrepare(zel_afcore_t *afcore);
int OruMMIAFSmartAFInit(zel_afcore_t *afcore);
int OruMMISmartAFUninit(zel_afcore_t *afcore);                        // 0
int OruMMIAFReturnAFResult(zel_afcore_t *afcore);
int OruMMIAFStopFocusProcess(zel_afcore_t *afcore);                   // 0
int OruMMIAFSetForcedResult(zel_afcore_t *afcore, int32_t result);    // changes nothing; 0
int OruMMIAFSetStoppedState(zel_afcore_t *afcore);                    // 0
int OruMMIAF(zel_afcore_t *afcore, int32_t afType);
int OruMMISevenCm(zel_afcore_t *afcore, int32_t afType);              // the type is not looked at
// Writes the result only when it could be measured; 0 either way.
int oru_af_get_top_contrast(zel_afcore_t *afcore, int32_t flow, int32_t *result);
void OruMMIAFSetVcmCode(zel_afcore_t *afcore, int32_t selector, int32_t primary, int32_t secondary);
// Of the dual-camera core: copies its current lens code of a flow into dst->curr.code.
int OruGetCurrCodeFromNormalAF(zel_afcore_t *afcore, af_ctrl *dst, int flow);

// Shell operations (plain names in the symbol table).
extern "C" uint32_t MMIAFLeftCode2RightCode(zel_afcore_t *afcore, uint32_t leftCode);
extern "C" int OruMMIDualCameraGetVcmCode(void *unused, int32_t camera, const void *calib, int32_t distance,
                                          int32_t sensorTemp, int32_t driverTemp, int32_t *result);

// ---- single-camera entries -------------------------------------------------------------------------

// The single-camera core's MMI state, kept in its data handle
// (afcore->handle): LumoMMIStateInit sets it up with the handle, its shared
// words pointed at the handle's fields; lumo_mmi_ctx reaches it (NULL for a
// core without a handle).
void LumoMMIStateInit(zel_afcore_t *afcore);
afcore_context_mmi *lumo_mmi_ctx(zel_afcore_t *afcore);
namespace lumo {
int LumoMMIAFGetMMIMode(int flow, zel_afcore_t *core);
int MMIAF(zel_afcore_t *core, int32_t afType);
int MMISevenCm(zel_afcore_t *core, int32_t afType);  // the type is not looked at
}  // namespace lumo

// ---- engine steps (shared by both variants; the record says which) -------------------------------

namespace mmi {
using ctx_t = afcore_context_mmi;

// Lifecycle
void MMIAFRunInit(int32_t flow, ctx_t *c);
int MMIAFRunCommonInit(ctx_t *c);
void MMIAFError(int32_t flow, ctx_t *c);
int MMIAFMemoryMalloc(ctx_t *c);
void MMIAFMemoryFree(ctx_t *c);
void MMIAFVaribleInit(ctx_t *c);

// Stage machine: one frame of the contrast AF
int MMIAFRun(ctx_t *c, int32_t afType);
void MMIAFDecideFocus(int32_t flow, ctx_t *c);
void MMIAFNeedBeFocus(int32_t flow, ctx_t *c);
void MMIAFFocus(int32_t flow, int32_t afType, ctx_t *c);
void MMIAFFillDebug(ctx_t *c);

// Frame inputs
void MMIAFGetInfo(int32_t flow, int32_t afType, ctx_t *c);
int MMIAFWaitFramesInSetPara(ctx_t *c);
int MMIAFDelayTrigger(int32_t afType, ctx_t *c);
int MMIAFWaitFramesInFocus(int32_t flow, ctx_t *c);
int MMIAFGetDeviceInfo(int32_t flow, ctx_t *c);
void MMIAFDeviceCheckSensor(ctx_t *c);
int MMIAFGetDeviceAer(int32_t flow, ctx_t *c);
int MMIAFCheckSize(ctx_t *c);
int MMIAFSetMMIPara(int32_t flow, ctx_t *c);
int MMIAFRectCheck(ctx_t *c);
void MMIAFRectProtectAndEvalue(int32_t afType, ctx_t *c);
void MMIAFRectProtect(ctx_t *c);
void MMIAFRectEvaluate(int32_t afType, ctx_t *c);
void MMIAFSetDefaultWinSize(ctx_t *c);  // 160 x 160 for every preview size
void MMIAFRectAdjust(ctx_t *c);

// Trigger and scene change
void MMIAFTriggerDet(int32_t flow, int32_t afType, ctx_t *c);
int MMIAFCheckEnvTrigger(int32_t flow, int32_t afType, ctx_t *c);
int MMICalcEnvChange(int32_t flow, int32_t afType, ctx_t *c);
int MMIAFGetEnvData(int32_t flow, int32_t afType, ctx_t *c);
int MMIAFGetISPDATA(int32_t flow, ctx_t *c);
uint32_t MMIAFCalcDiff(const mmi_env_sample_t *a, const mmi_env_sample_t *b);
uint32_t MMIAFEnvChangeBits(const mmi_env_sample_t *s);
int MMIAFCheckCAFTrigger(int32_t flow, int32_t afType, ctx_t *c);

// Windows
int MMIAFContrastSetWindow(ctx_t *c);
int MMIAFSetWindow(ctx_t *c, int32_t flow, const af_rect_t *rect);
af_rect_t MMIAFCenterWin(const af_rect_t &r);

// Numeric helpers
int MMIAFCalCoeff(int32_t flow, ctx_t *c);
uint32_t MMIAFMulQ4(uint32_t a, uint32_t b);
int32_t MMIAFFvLevel(int32_t value, int32_t reference);
int32_t MMIAFCodeAtEdge(const mmi_trip_t *trip, uint32_t code);
void MMIAFReverseSearch(const vcm_info_t *v, mmi_trip_t *trip, uint32_t code);

// Focus process
int MMICAFFocusProcess(int32_t flow, int32_t afType, ctx_t *c);
void MMICAFChooseStage(int32_t flow, int32_t afType, ctx_t *c);
int MMIFocusProcessPrepare(int32_t flow, int32_t afType, ctx_t *c);
uint32_t MMIAFChooseStartCode(int32_t flow, ctx_t *c, int32_t level, int32_t range);
void MMIFocusPrapareAE(int32_t flow, int32_t afType, ctx_t *c);
int MMIFocusProcessTry(int32_t flow, int32_t afType, ctx_t *c);
int MMIFocusProcessCoarse(int32_t flow, int32_t afType, ctx_t *c);
void MMIFocusProcessCoarseEnd(int32_t flow, int32_t afType, ctx_t *c);
int32_t MMIFocusCoarseChooseNormal(int32_t flow, int32_t afType, ctx_t *c);
void MMIFocusCoarseNormalChooseWindow(int32_t flow, uint32_t collected, ctx_t *c);
int MMIFocusProcessEnd(int32_t flow, ctx_t *c);
void MMIAFSaveCurvePoint(int32_t flow, ctx_t *c);
void MMIAFSetFocusResult(int32_t flow, int32_t status, ctx_t *c);
int32_t MMIAFWaitAEStable(int32_t stage, uint32_t hold, ctx_t *c);
void MMIAFSetVcmCode(int32_t flow, uint32_t code, ctx_t *c);  // the variant's lens move of a flow
void MMIAFUpdateInfo(int32_t flow, int32_t afType, ctx_t *c);

// Curve recognition and search
int32_t MMIAFDeclineThreshold(int32_t top, const vcm_info_t *v);
int32_t MMIAFRiseThreshold(int32_t top, const vcm_info_t *v);
int32_t MMIAFRecogniseCurve(int32_t flow, mmi_trip_t *trip, mmi_pos_t *p, const vcm_info_t *fv, ctx_t *c);
int32_t MMIAFDeclineCurve(int32_t flow, mmi_trip_t *trip, mmi_pos_t *p, const vcm_info_t *fv, ctx_t *c);
int32_t MMIAFRiseCurve(int32_t flow, mmi_trip_t *trip, mmi_pos_t *p, const vcm_info_t *fv, ctx_t *c);
int32_t MMIAFClampCode(int32_t v, int32_t hi, int32_t lo, uint32_t *out);
void MMIAFRemoveRepeatedCode(mmi_point_t *curve, uint32_t *n);
void MMIAFTripTry(uint32_t posOffset, uint32_t range, const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p);
void MMIAFTripCoarse(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p, int32_t backoff);
void MMIAFTripFine(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *top);
void MMIAFTripRestart(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p);
int32_t MMIAFSearchEdge(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p);
int32_t MMIAFSearchUp(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p);
int32_t MMIAFSearchDown(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_point_t *z, mmi_pos_t *p, int32_t *zoneNext);
int32_t MMIAFJudeDownFine(int32_t flow, ctx_t *c, int32_t top, int32_t cur);
int32_t MMIAFFoundNext(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p, int32_t found, uint32_t next);
int32_t MMIAFSearchLastContrast(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_point_t *z, mmi_pos_t *p,
                                int32_t *zoneNext);

// Zone analysis
int32_t MMIAFAnalysisZoneFV(mmi_point_t *z, mmi_trip_t *trip, uint32_t *preferred, int32_t *zone,
                            int32_t continueSteps, ctx_t *c);
int32_t MMIAFZoneNotPeakChoice(mmi_point_t *z, mmi_trip_t *trip, uint32_t *preferred, int32_t *zone, int32_t m,
                               ctx_t *c);
void MMIAFZoneMaxIndex(const mmi_point_t *z, uint32_t n, int32_t *m);
int32_t MMIAFZonePeakCheck(const mmi_point_t *z, ctx_t *c, int32_t m, uint32_t n);
void MMIAFZonePreferTop(const mmi_point_t *z, mmi_trip_t *trip, ctx_t *c, int32_t m, uint32_t *preferred,
                        int32_t *zone);
int32_t MMIAFZoneTopValid(int32_t v, int32_t t, ctx_t *c);

// Information update and environment
void MMIAFBakSomeInfo(int32_t afType, ctx_t *c);
int MMIAFDetectingUpdateInfo(int32_t flow, ctx_t *c);
int MMIAFRunningUpdateInfo(int32_t flow, int32_t afType, ctx_t *c);
int MMIAFContrastRunningUpdateInfo(int32_t flow, int32_t afType, ctx_t *c);
void MMIAFCheckTAFTrigger(int32_t afType, ctx_t *c);
void MMIAFOpenCameraTrigger(ctx_t *c);
int MMIAFCollectEnvData(ctx_t *c);
int MMICalcEnvResult(ctx_t *c);
uint16_t mmi_unpeace_ms(int32_t dual);
void mmi_set_unpeace_ms(int32_t dual, uint16_t ms);

// Lens codes and ranges
int MMIAFCalVcmRange(ctx_t *c);
int MMIAFCalcPositionCodeOffset(int32_t flow, ctx_t *c);
void MMIAFAdjustVcmRange(int32_t flow, ctx_t *c);
int32_t MMIAFGetNextCode(mmi_trip_t *trip, uint32_t cur, int32_t dir, uint32_t *next);
void MMIAFCalNextCode(int32_t dir, mmi_trip_t *trip, uint32_t cur, uint32_t *next);  // the unclamped next code
int32_t MMIAFGetFineCode(mmi_trip_t *trip, const mmi_pos_t *p, uint32_t *next);
int32_t MMIAFSearchTopCode(int32_t flow, ctx_t *c, mmi_trip_t *trip, mmi_pos_t *p, mmi_point_t *z,
                           int32_t *zoneNext);
void MMIAFCalTripRange(int32_t flow, mmi_trip_t *trip, const mmi_pos_t *p, int32_t stage, ctx_t *c);
void MMIAFTripTowardTop(const vcm_info_t *v, mmi_trip_t *trip, const mmi_pos_t *p, const mmi_pos_t *top);

// Curve analysis
int32_t MMIAFAnalysisFV(mmi_point_t *curve, mmi_trip_t *info, mmi_pos_t *top, int32_t flow, int32_t *topIndex,
                        ctx_t *c);
void MMIAFLimitCodeRange(int32_t flow, ctx_t *c, mmi_point_t *curve, uint32_t n);
void MMIAFSortByCode(mmi_point_t *curve, uint32_t n);
int32_t MMIAFFindTopIndex(const mmi_point_t *curve, const uint32_t *n);
void MMIAFCheckFvShape(ctx_t *c, uint8_t *analysis, const mmi_point_t *curve, uint32_t n, int32_t t);
int64_t MMIAFNearTopLevel(int32_t top);
void MMIAFCheckLowContrast(ctx_t *c, uint8_t *analysis, const mmi_point_t *curve, const uint32_t *n, int32_t t);
void MMIAFCheckFlatCurve(ctx_t *c, mmi_trip_t *info, const mmi_point_t *curve, uint32_t n, int32_t t);
void MMIAFFVCodeModify(mmi_pos_t *top, const mmi_point_t *curve, const uint32_t *n, int32_t t);
int32_t MMIAFFitParabola(const int64_t x[3], const int64_t y[3], int64_t c[3]);
int32_t MMIAFJudgeResult(const mmi_trip_t *info);

// Wait and result stages
int MMIFocusProcessPreparePost(int32_t flow, ctx_t *c);
int MMIFocusProcessHold(int32_t flow, ctx_t *c);
int MMIFocusProcessSetResult(int32_t flow, ctx_t *c);
int32_t MMIAFWaitStable(int32_t stage, uint32_t hold, ctx_t *c);

// 7 cm test
int MMISevenCmRun(ctx_t *c);
void MMISevenCmGetInfo(int32_t flow, ctx_t *c);
void MMISevenCmTriggerDet(int32_t flow, ctx_t *c);
void MMISevenCmFocus(int32_t flow, ctx_t *c);
int MMISevenCmAFContrastSetWindow(ctx_t *c);
int MMISevenCmFocusProcess(int32_t flow, ctx_t *c);
void MMISevenCmUpdateInfo(int32_t flow, ctx_t *c);
int32_t MMISevenCmContrast(uint64_t fv, int32_t gain, int32_t expotime, int32_t dual);
int32_t mmi_start_code_7cm();

// Helpers shared by the files of the engine.
void mmi_bind_own(ctx_t *c);                   // the shared words at the record's own storage
af_ctrl *flow_ctrl(const ctx_t *c, int32_t flow);  // the flow's af_ctrl record (NULL when none)
vcm_info_t *flow_vcm(ctx_t *c, int32_t flow);  // the flow's own tuning copy (its af_ctrl's)
uint64_t mmi_stat(const ctx_t *c, uint32_t word);  // a 64-bit word of the statistics copy
void mmi_set_stat(ctx_t *c, uint32_t word, uint64_t value);
void clear_trigger_sources(ctx_t *c);
int32_t flow_begin(const ctx_t *c);            // flows a per-flow loop serves: [begin, end)
int32_t flow_end(const ctx_t *c);
void set_results(ctx_t *c, int32_t flow, int32_t result);  // both flows (dual) or the flow
void release_ae(ctx_t *c, int32_t flow);       // the MMI's lock of that flow, if held
// The 17 step words of the debug record: the trip and tuning of `tripFlow`,
// the current point of `codeFlow`, the device inputs, then `type` and `flowWord`.
void fill_step_debug(ctx_t *c, int32_t tripFlow, int32_t codeFlow, int32_t type, int32_t flowWord);
}  // namespace mmi
