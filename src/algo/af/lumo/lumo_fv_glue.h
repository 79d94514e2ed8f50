// Where the curve, search and choice routines of the single-camera AF find
// their words in the data handle, and the routines of the core they call.
// Words that the handle names only by role get their one mapping here.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"
#include "platform/isp_log.h"

// Log lines of the single-camera curve and search code, under the "fw" tag
// both AF variants print with.
#define LUMO_FV_LOGE(fmt, ...) ISP_LOGE("fw", fmt, ##__VA_ARGS__)
#define LUMO_FV_LOGW(fmt, ...) ISP_LOGW("fw", fmt, ##__VA_ARGS__)
#define LUMO_FV_LOGI(fmt, ...) ISP_LOGI("fw", fmt, ##__VA_ARGS__)
#define LUMO_FV_LOGD(fmt, ...) ISP_LOGD("fw", fmt, ##__VA_ARGS__)

namespace lumo {

// Routines of the core (lens moves, thresholds, results, debug text).
void LumoAFSetVcmCode(int flow, int32_t code, zel_afcore_t *core);
int32_t AFGetFVLowTH(int32_t code, int32_t topContrast, int32_t sample, zel_afcore_t *core, int32_t direction);
int32_t AFGetFVHighTH(int32_t topContrast, zel_afcore_t *core);
void LumoAFSetFocusResult(int flow, int32_t status, zel_afcore_t *core);
int AFClampValue(int32_t value, int32_t max, int32_t min, int32_t *out);
void lumo_debug_log(ST_AF_DATA_HANDLE *h, const char *text, int32_t length);

// Routines of the zone search this file family shares.
void AFSetFineStepNearInfinity(zel_afcore_t *core);
void AFFineStepNearInfinity(zel_afcore_t *core, af_trip_t *trip);

enum lumo_curve_id {
    CURVE_NORMAL = 0,
    CURVE_ZONE,
    CURVE_FACE_A,
    CURVE_ENLARGE,
    CURVE_BIG_ENLARGE,
    CURVE_FACE_B,
    CURVE_LIGHT,
};

inline ST_AF_DATA_HANDLE *fv_h(zel_afcore_t *core) { return handle_of(core); }
inline vcm_info_t *fv_vcm(zel_afcore_t *core) { return &handle_of(core)->vcm_info; }
inline af_ctrl *fv_ctrl(zel_afcore_t *core) { return handle_of(core)->af_ctrl; }
inline af_trip_t *fv_trip(zel_afcore_t *core) { return &handle_of(core)->trip; }
inline uint8_t *fv_exif(zel_afcore_t *core) { return handle_of(core)->exifWork; }
inline af_top_t *fv_curr_pos(zel_afcore_t *core) { return &handle_of(core)->curr_pos; }

inline af_point_t *fv_curve(zel_afcore_t *core, int id)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    return id == CURVE_LIGHT ? h->pointLightCurve.pt : h->curve[id].pt;
}

inline int32_t fv_ae_gain(zel_afcore_t *core) { return handle_of(core)->ae_gain; }
inline int32_t fv_exposure_time(zel_afcore_t *core) { return handle_of(core)->exposure_time; }
inline int32_t fv_stage(zel_afcore_t *core) { return handle_of(core)->stage; }
inline int32_t &fv_point_light_flag(zel_afcore_t *core) { return handle_of(core)->point_light_Flag; }
inline int32_t &fv_enlarge_flag(zel_afcore_t *core) { return handle_of(core)->enlarge_flag; }
inline int32_t fv_plight_num(zel_afcore_t *core) { return handle_of(core)->pLightNum; }
inline int32_t fv_face_detect(zel_afcore_t *core) { return handle_of(core)->face.bFaceDetect; }
// The window-mode word (first window word, as the stage machine keeps it):
// its value 2 selects the zone rules, its bit 3 the infinity-end rule.
inline int32_t fv_window_mode(zel_afcore_t *core) { return handle_of(core)->windowWords[0]; }

// Samples of the frame kept by the FV step: face run, eye curve, zone and
// the two enlarge records {FV, code}.
// The face FV is the main window's (window 1, the locked face window); the
// eye FV is the landmark window's (window 7), kept beside the face code.
inline int32_t &fv_kept_face_fv(zel_afcore_t *core) { return handle_of(core)->iFvFocus; }
inline int32_t &fv_kept_large_fv(zel_afcore_t *core) { return handle_of(core)->iFvLarge; }
inline int32_t fv_kept_eye_fv(zel_afcore_t *core) { return handle_of(core)->keptEyeFv; }
inline int32_t fv_kept_face_code(zel_afcore_t *core) { return handle_of(core)->keptFaceCode; }
inline int32_t fv_kept_zone_fv(zel_afcore_t *core) { return handle_of(core)->keptZoneFv; }
inline af_top_t *fv_kept_enlarge(zel_afcore_t *core, int i)
{
    return i == 0 ? &handle_of(core)->keptEnlarge1 : &handle_of(core)->keptEnlarge2;
}

inline int32_t fv_otp_start(zel_afcore_t *core) { return handle_of(core)->otp.start; }
inline int32_t fv_otp_end(zel_afcore_t *core) { return handle_of(core)->otp.end; }
inline int32_t &fv_coarse_direct(zel_afcore_t *core) { return handle_of(core)->coarseDirect; }
inline int32_t &fv_no_delay_once(zel_afcore_t *core) { return handle_of(core)->noDelayOnce; }
inline int32_t fv_pending_code(zel_afcore_t *core) { return handle_of(core)->pos; }
inline uint8_t &fv_infinite_wait(zel_afcore_t *core) { return handle_of(core)->infinite_wait_frame_cnt; }
inline int32_t fv_rel_type(zel_afcore_t *core) { return handle_of(core)->eRelType; }
inline int32_t &fv_continue_try_steps(zel_afcore_t *core) { return handle_of(core)->ContinueTrySteps; }
inline int32_t fv_night_rect_modify(zel_afcore_t *core) { return handle_of(core)->iNightRectModify; }
inline int32_t &fv_turn_step_cnt(zel_afcore_t *core) { return handle_of(core)->turnStepCnt; }
inline int32_t &fv_light_peak_flag(zel_afcore_t *core) { return handle_of(core)->point_light_contrast_peak_flag; }
inline int32_t &fv_temp_inf_valid(zel_afcore_t *core) { return handle_of(core)->tempInfFlag; }
inline int32_t &fv_temp_inf_code(zel_afcore_t *core) { return handle_of(core)->tempInfCode; }

// Per-identifier analysis slots {flat-top flag, slope ratio, word}, seven
// identifiers, in the curve words of the handle.
constexpr int AF_ANALYSIS_SLOTS = 7;
inline int32_t *fv_flat_top_flag(zel_afcore_t *core, int id)
{
    if (id < 0 || id >= AF_ANALYSIS_SLOTS)
        return nullptr;
    return &handle_of(core)->curveWords[3 * id];
}
inline float *fv_slope_ratio(zel_afcore_t *core, int id)
{
    if (id < 0 || id >= AF_ANALYSIS_SLOTS)
        return nullptr;
    return reinterpret_cast<float *>(&handle_of(core)->curveWords[3 * id + 1]);
}

// The PD path's step flag: the hill climb steps by 16 codes while it is set.
inline int32_t fv_pd_step_flag(zel_afcore_t *core) { return handle_of(core)->ucSmoothStep; }
inline void fv_update_stride(zel_afcore_t *core, af_trip_t *trip) { AFFineStepNearInfinity(core, trip); }
// The start direction the hybrid path handed over (Prepare may turn it at the range ends).
inline int32_t fv_init_direction(zel_afcore_t *core) { return handle_of(core)->init_direction; }
inline int32_t fv_no_skip(zel_afcore_t *core) { return handle_of(core)->af_ctrl->single_frame_af; }

// Formats %d, %u, %x and %% with an optional zero flag, width and precision
// (what the debug lines use); -1 when the text does not fit.
int32_t fv_vformat(char *buf, uint32_t size, const char *fmt, va_list ap);

// One "AFdebug: ..." line into the debug text log; dropped when formatting fails.
inline void fv_debug_line(zel_afcore_t *core, const char *fmt, ...)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    va_list ap;
    va_start(ap, fmt);
    const int32_t n = fv_vformat(h->debugText, sizeof(h->debugText), fmt, ap);
    va_end(ap);
    if (n >= 0)
        lumo_debug_log(h, h->debugText, n);
}

}  // namespace lumo

namespace lumo {

// Assist light of the run (set when the run switched it on) and its frame
// counter, and the screen-light state word used when the screen is the light.
inline int32_t &fv_assist_flash_on(zel_afcore_t *core) { return handle_of(core)->bNeedAssistFlash; }
inline int32_t &fv_assist_flash_cnt(zel_afcore_t *core) { return handle_of(core)->runWord123; }
inline int32_t &fv_lcd_state(zel_afcore_t *core) { return handle_of(core)->devWords172[2]; }

}  // namespace lumo

namespace lumo {

// Words of the curve choice named only by role: the prepare-post count (the
// luma-histogram span) and flag (two depth-of-field samples apart), a further
// run flag, the AP point-light flag, and the work areas of the analyses.
inline int32_t fv_prepare_count(zel_afcore_t *core) { return handle_of(core)->prepareBinLength; }
inline int32_t fv_prepare_flag(zel_afcore_t *core) { return handle_of(core)->runWords140[2]; }
inline int32_t fv_run_flag(zel_afcore_t *core) { return handle_of(core)->runWords140[1]; }
inline int32_t fv_ap_light_flag(zel_afcore_t *core) { return handle_of(core)->curveChoiceWords[0]; }
inline af_trip_t *fv_backup_trip(zel_afcore_t *core)
{
    return reinterpret_cast<af_trip_t *>(handle_of(core)->curveRecords[0]);
}
inline af_trip_t *fv_light_trip(zel_afcore_t *core)
{
    return reinterpret_cast<af_trip_t *>(handle_of(core)->curveRecords[1]);
}
// Work copies of analysed curves (the analysis sorts and merges in place).
inline af_point_t *fv_work(zel_afcore_t *core, int i) { return handle_of(core)->contrastArrays[i].pt; }
inline uint8_t &fv_choice_byte(zel_afcore_t *core) { return handle_of(core)->exifWork[19]; }
inline af_point_t *fv_ap_curve(zel_afcore_t *core) { return handle_of(core)->apNormal.pt; }
inline af_point_t *fv_ap_light_curve(zel_afcore_t *core) { return handle_of(core)->apWeight.pt; }
inline int32_t fv_ap_count(zel_afcore_t *core) { return handle_of(core)->ap_step_cnt; }

}  // namespace lumo

namespace lumo {
// Top code of the enlarged curve kept by the mode-2 analysis for the point check.
inline int32_t &fv_enlarge_top_code(zel_afcore_t *core) { return handle_of(core)->curveChoiceWords[1]; }
}  // namespace lumo
