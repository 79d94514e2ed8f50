// The two dual-camera factory tests: DCC (contrast AF, lens push and depth at
// two chart distances) and AFC (the same without the depth step). Both
// derive, per test point, the focus rectangles and the lens codes the
// module's calibration predicts, run their chain, report the measurements to
// the application processor and a pass/fail mask through the notify table.
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_mmi.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_notify.h"
#include "algo/algo_sat.h"
#include "platform/mem_manager.h"
#include "sensor/cis_dev.h"

// Each tag names the source of a log line: the two controllers, the distance request, the two
// report requests and the parameter fetch.
#define DCC_TAG "DccMMIController"
#define AFC_TAG "AfcMMIController"
#define DIS_TAG "DISCALCUMMI"
#define DCC_REPORT_TAG "DCCRESULTREPORT"
#define AFC_REPORT_TAG "AfcMMIRequest"
#define DCC_PARAGET_TAG "DCCGETPARA"

// A line of a controller's analysis step, at that step's site and under the
// controller's tag whichever shared routine prints it.
#define ANALYSIS_FUNC(afc) ((afc) ? "afc_analysis_param" : "dcc_analysis_param")
// The two branches differ only in tag and function name, both given as literals. `__LINE__` takes
// the line where the outermost macro is used, so each message printed through a shared routine
// still has a line number of its own.
#define ANALYSIS_LOG(afc, bit, letter, fmt, ...)                                                                \
    do {                                                                                                        \
        if (afc)                                                                                                \
            ISP_LOG_AT_SITE(bit, letter, AFC_TAG, "afc_analysis_param", __LINE__, fmt, ##__VA_ARGS__);          \
        else                                                                                                    \
            ISP_LOG_AT_SITE(bit, letter, DCC_TAG, "dcc_analysis_param", __LINE__, fmt, ##__VA_ARGS__);          \
    } while (0)
// The version and the function name go ahead of the caller's arguments, to match the two
// conversions put before `fmt`. As the prefix is joined by literal concatenation, `fmt` must be a
// string literal.
#define ANALYSIS_LOGI(afc, fmt, ...) \
    ANALYSIS_LOG(afc, LOG_LEVEL_I, "I", "[%s_I] %s() " fmt, ZEL_AF_VERSION, ANALYSIS_FUNC(afc), ##__VA_ARGS__)
// A failed calibration read: the plain failed-call line (no version field).
#define MMI_LOG_FAILED(afc, text) ANALYSIS_LOG(afc, LOG_LEVEL_E, "E", "'%s' failed\n", text)

namespace {

// A DCC load fills at most 7 slots: contrast, push and distance for each of two points, plus the
// report. An AFC load fills at most 3. The load routines index the block without a bounds check,
// so one more DCC step per point would need 9 slots and a larger DCC_SLOTS.
constexpr uint32_t DCC_SLOTS = 8, AFC_SLOTS = 5;
constexpr uint32_t CMD_DCC_PARAM = 1, CMD_DCC_DISTANCE = 2, CMD_DCC_REPORT = 4;
constexpr uint32_t CMD_AFC_PARAM = 5, CMD_AFC_REPORT = 6;
// DCC sends eleven 32-bit values and eight temperature bytes, 44 + 8 = 52. AFC has the same total
// but another field order, so the two payload builders are not interchangeable.
constexpr uint32_t DCC_REPORT_BYTES = 52, AFC_REPORT_BYTES = 52;
// Compared with a counter that starts at 0 and is raised after the comparison, so the value 3
// matches on the fourth prepare call.
constexpr int32_t DIS_SNAPSHOT_PREPARE = 3;

// Working record of one DCC test point. The analysis writes limits, rectangles and predicted
// codes; the requests write the measurements. Requests keep pointers into it, so it has to stay at
// the same address for as long as a chain built on it exists.
struct dcc_test_t {
    int32_t distance;
    int32_t focus_rect_af[4];
    // Limits on the difference between measured and predicted code, not on the code itself.
    int32_t maxVcm, minVcm;
    int32_t af_left_code, af_right_code;
    // Predicted codes. They are both the reference for the verdict and the position the lens push
    // request reads, through pointers, before the depth measurement.
    int32_t trans_left_code, trans_right_code;
    int32_t focus_rect_depth[4];
    // Limits compared directly with `depth`, both ends included.
    int32_t maxDistance, minDistance;
    int32_t depth;
    int8_t sensorTmp[2], vcmTmp[2];
    int32_t afcValid, depthValid;
};

// AFC counterpart without the depth fields. The code and limit members must keep the same names as
// in dcc_test_t, because codes_fail is one template used on both.
struct afc_test_t {
    int32_t distance;
    int32_t focus_rect_af[4];
    int32_t maxVcm, minVcm;
    int32_t af_left_code, af_right_code;
    int32_t trans_left_code, trans_right_code;
    int8_t sensorTmp[2], vcmTmp[2];
    int32_t afcValid;
};

// `param` holds the test points as received and `test` what is derived from them. New parameters
// therefore take effect only after dcc_analysis_param and then dcc_mmi_load_request have run.
struct dcc_context_t {
    mmi_chain_t chain;
    dcc_param_t param[2];
    dcc_test_t test[2];
    af_adapter_context_t *af_context;
    uint32_t param_sent;   // the parameter request went out
};

// Same arrangement as the DCC context: raw points in `param`, derived values and measurements in
// `test`, and a chain whose requests point into `test`.
struct afc_context_t {
    mmi_chain_t chain;
    afc_param_t param[2];
    afc_test_t test[2];
    af_adapter_context_t *af_context;
    uint32_t param_sent;   // the parameter request went out
};

// The head has to stay the first member, since the chain code fills it through the slot's untyped
// context pointer. `rect` and `depth` are borrowed from the controller's test record and are not
// freed with the request.
struct dis_calcu_ctx_t {
    mmi_request_head_t head;
    const int32_t *rect;
    int32_t *depth;
    // 1 or 2 for the test point. It goes out with the snapshot notification, where 0 is the value
    // used for the final verdict.
    int32_t test_number;
    // Set once a message was obtained; until then each prepare call tries again.
    uint32_t sent;
    uint32_t replied;
    // Counts prepare calls from activation, including those in which sending failed.
    int32_t prepare_count;
};

// A request that asks once and is complete with the answer: the reports and
// the parameter fetch.
struct report_ctx_t {
    // Filled by mmi_chain_finish. The report requests find the controller context through its
    // `mmi_context`, so they cannot be prepared before the chain is finished.
    mmi_request_head_t head;
    uint32_t sent;
    uint32_t acknowledged;
};

// Copies bytes instead of storing through a cast pointer, so `p + off` needs no alignment. The
// value goes out in the processor's own byte order.
void put_i32(uint8_t *p, uint32_t off, int32_t v)
{
    memcpy(p + off, &v, sizeof(v));
}

// The rectangle of a test point in preview coordinates, for both tests and
// both of DCC's rectangles: centred on the given fractions of the preview
// (1440 x 1080 while unknown, the size used is given back), clipped at 0.
// The fractions come from the application processor: a centre beyond what 32
// bits hold is held at their limit (a NaN counts as 0), and so is the
// rectangle's corner.
void get_focus_area(int32_t rect[4], int32_t w, int32_t h, int32_t *pw, int32_t *ph, float cx, float cy,
                    int32_t centre[2])
{
    // `pw` and `ph` point at the wrappers' by-value parameters, so the fallback reaches the log
    // line but does not alter the adapter's preview size. Width and height are replaced
    // independently.
    if (*pw == 0)
        *pw = 1440;
    if (*ph == 0)
        *ph = 1080;
    // With a preview 1440 wide, a fraction of 0.5 gives a centre of 720; a rectangle 200 wide then
    // starts at 620.
    centre[0] = algo_sat_i32(cx * static_cast<float>(*pw));
    centre[1] = algo_sat_i32(cy * static_cast<float>(*ph));
    // Computed in 64 bits because a centre held at the 32-bit limit minus half the size could
    // overflow 32 bits.
    const int64_t left = static_cast<int64_t>(centre[0]) - w / 2, top = static_cast<int64_t>(centre[1]) - h / 2;
    // Clipping moves the rectangle and keeps its size. A centre of 50 with width 200 gives -50, so
    // the rectangle starts at 0 and still has width 200. The conversion to double is exact for
    // values of this size.
    rect[0] = left < 0 ? 0 : algo_sat_i32(static_cast<double>(left));
    rect[1] = top < 0 ? 0 : algo_sat_i32(static_cast<double>(top));
    rect[2] = w;
    rect[3] = h;
}

#define FOCUS_AREA_FMT \
    "enter DCVD_%s(), w=%d, h=%d, centerX=%d, centerY=%d rect_w=%d rect_h=%d preview_w=%d preview_h=%d\n"

// Adds the DCC log line to the shared calculation; having one wrapper per controller keeps the tag
// and `__func__` its own.
void dcc_get_focus_area(int32_t rect[4], int32_t w, int32_t h, int32_t pw, int32_t ph, float cx, float cy)
{
    // Receives the centre before clipping, so the log can show a centre that is not the middle of
    // the stored rectangle.
    int32_t c[2];
    get_focus_area(rect, w, h, &pw, &ph, cx, cy, c);
    AF_LOGI(DCC_TAG, FOCUS_AREA_FMT, __func__, (int)w, (int)h, (int)c[0], (int)c[1], (int)w, (int)h, (int)pw,
            (int)ph);
}

// The AFC wrapper, with the same calculation and its own tag and function name.
void afc_get_focus_area(int32_t rect[4], int32_t w, int32_t h, int32_t pw, int32_t ph, float cx, float cy)
{
    int32_t c[2];
    get_focus_area(rect, w, h, &pw, &ph, cx, cy, c);
    AF_LOGI(AFC_TAG, FOCUS_AREA_FMT, __func__, (int)w, (int)h, (int)c[0], (int)c[1], (int)w, (int)h, (int)pw,
            (int)ph);
}

// The module's AF OTP and the four temperatures for the predicted codes.
struct calib_t {
    // In both arrays below, index 0 is the main camera and index 1 the aux camera.
    af_otp_record_t afOTP;
    int8_t st[2];
    int32_t vt[2];
};

// mmi_read_temperatures takes a plain function pointer with no room for the controller's identity,
// hence one callback for each controller.
void dcc_read_failed(const char *call)
{
    MMI_LOG_FAILED(false, call);
}

void afc_read_failed(const char *call)
{
    MMI_LOG_FAILED(true, call);
}

// The start both controllers' analyses share: without an aux camera "aux
// NULL" and false (the test records are left as they are); else the main
// sensor's AF OTP and the four temperatures, read and logged.
bool analysis_param(bool afc, af_adapter_context_t *af, calib_t *c)
{
    // Callers leave their analysis on false, but the load that follows in the configuration paths
    // still runs and takes the valid flags as they stand in the test records.
    if (af == nullptr || af->inst_ctx[1] == nullptr) {
        ANALYSIS_LOGI(afc, "aux NULL\n");
        return false;
    }
    // A failed read is only logged and the analysis goes on. Clearing first means the prediction
    // gets zeros, not leftover stack contents, when the main sensor is missing.
    memset(c, 0, sizeof(*c));
    cis_dev_t *main = af_adapter_sensor(af, 0);
    // The null test comes first so that no call is made on a missing sensor; both cases give the
    // same log line.
    if (main == nullptr || cis_dev_call(main, get_otp_info, SENSOR_OTP_AF, &c->afOTP) != 0)
        MMI_LOG_FAILED(afc, "cis_dev_call(main_sensor, get_otp_info, SENSOR_OTP_AF, &afOTP)");
    // The callback is chosen here so that failed temperature reads are logged under the right
    // controller.
    mmi_read_temperatures(af, c->st, c->vt, afc ? afc_read_failed : dcc_read_failed);
    ANALYSIS_LOGI(afc, "sensorTmp[%d %d] vcmTmp[%d %d]\n", (int)c->st[0], (int)c->st[1], (int)c->vt[0],
                  (int)c->vt[1]);
    return true;
}

// The codes both cameras should reach at a distance (mm); a code the
// calibration cannot give keeps its previous value.
void predicted_codes(af_adapter_context_t *af, const calib_t &c, int32_t distance, int32_t *left, int32_t *right)
{
    // The main sensor's name and OTP record go into both predictions; only the camera index and
    // the temperatures differ between left and right. The division by 10 drops the remainder, so
    // 1205 mm is passed as 120. Both results are ignored because the outputs simply keep their
    // earlier values on failure.
    cis_dev_t *main = af_adapter_sensor(af, 0);
    const char *name = main == nullptr ? "" : main->name;
    (void)zel_dual_camera_get_vcm_code(0, name, &c.afOTP, distance / 10, c.st[0], c.vt[0], left);
    (void)zel_dual_camera_get_vcm_code(1, name, &c.afOTP, distance / 10, c.st[1], c.vt[1], right);
}

bool outside(int32_t v, int32_t lo, int32_t hi)
{
    // Both limits belong to the accepted range: with -30 and 30, a value of 30 passes and 31 does
    // not.
    return v < lo || v > hi;
}

// A test point's code bit (DCC and AFC records alike): a code in its record
// lies too far from the predicted one.
template <class Test>
bool codes_fail(const Test &x)
{
    // Either camera is enough to fail the point. With limits -30 and 30, a left code of 412
    // against a predicted 380 differs by 32 and fails even if the right code matches exactly.
    return outside(x.af_left_code - x.trans_left_code, x.minVcm, x.maxVcm) ||
           outside(x.af_right_code - x.trans_right_code, x.minVcm, x.maxVcm);
}

// ---- distance request --------------------------------------------------------------------------------------

void dis_calcuon_result(void *ctx, const void *payload)
{
    // `ctx` is the request context given when the message was sent. If the request is freed first,
    // the chain routines drop the pending answer, so this does not run on a freed context.
    auto *c = static_cast<dis_calcu_ctx_t *>(ctx);
    int32_t depth = 0;
    // The first four bytes of the answer are the depth, copied out so that the payload needs no
    // particular alignment.
    memcpy(&depth, payload, sizeof(depth));
    if (c->depth != nullptr)
        *c->depth = depth;
    AF_LOGI(DIS_TAG, "%s() result=%x\n", __func__, (unsigned)depth);
    // Set after the depth is stored, because this flag is what completes the request and lets the
    // chain move on to the report.
    c->replied = 1;
}

// Does two separate things: sends the rectangle once, and announces the snapshot once on a fixed
// call count.
void mmi_dis_calcu_prepare(mmi_request_t *r)
{
    auto *c = static_cast<dis_calcu_ctx_t *>(r->context);
    AF_LOGI(DIS_TAG, "enter %s()\n", __func__);
    if (!c->sent) {
        const int32_t *q = c->rect;
        // 16 bytes are the four 32-bit values left, top, width and height. The context is passed
        // along so that the answer finds its request.
        if (mmi_send_request(CMD_DCC_DISTANCE, q, 16, dis_calcuon_result, c)) {
            AF_LOGI(DIS_TAG, "%s() calc deptth rect left = %d top = %d width =%d height = %d\n", __func__, (int)q[0],
                    (int)q[1], (int)q[2], (int)q[3]);
            // Set only on success; with no free message it stays 0 and the next prepare call sends
            // again.
            c->sent = 1;
        } else {
            AF_LOGE(DIS_TAG, "%s(), get_idle_msg fail\n", __func__);
        }
    }
    // The count does not depend on whether the message went out. If the answer completes the
    // request before a fourth prepare call, this notification is not sent.
    if (c->prepare_count == DIS_SNAPSHOT_PREPARE) {
        // The same notification later carries the verdict. Here the mask is 0 and the last
        // argument is the test number, 1 or 2; the verdict passes its mask with 0 in the last
        // place.
        af_notify_dc_mmi_test_result(c->head.af_context->afNotifyImpl, 0, c->test_number);
        AF_LOGI(DIS_TAG, "%s() snapshot\n", __func__);
    }
    c->prepare_count += 1;
}

// Has no work per frame: prepare sends, the answer callback stores and check reports completion.
void mmi_dis_calcu_handle(mmi_request_t *r)
{
    (void)r;
    AF_LOGD(DIS_TAG, "enter %s()\n", __func__);
}

int32_t mmi_dis_calcu_check(mmi_request_t *r)
{
    // Nonzero once the answer has arrived. There is no timeout here, so the request stays active
    // until then.
    return static_cast<int32_t>(static_cast<dis_calcu_ctx_t *>(r->context)->replied);
}

// Keeps `rect` and `depth` as pointers, so both must outlive the request. The head is not set
// here; mmi_chain_finish does that, and prepare depends on it for the notify table.
int construct_dis_calcu_request(mmi_request_t *request, const int32_t *rect, int32_t *depth, int32_t test_number)
{
    auto *c = static_cast<dis_calcu_ctx_t *>(mmi_request_install(
        request, sizeof(dis_calcu_ctx_t), mmi_dis_calcu_prepare, mmi_dis_calcu_handle, mmi_dis_calcu_check));
    // Also reached when the slot already holds a context, not just when memory runs out, although
    // the message speaks only of allocation.
    if (c == nullptr) {
        AF_LOGE(DIS_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return -1;
    }
    c->rect = rect;
    c->depth = depth;
    c->test_number = test_number;
    return 0;
}

// ---- report requests ---------------------------------------------------------------------------------------

void dcc_report_result(void *ctx, const void *payload)
{
    (void)payload;
    // The arrival of the answer is what counts; its content is not read.
    static_cast<report_ctx_t *>(ctx)->acknowledged = 1;
}

// Fixed layout: depths at 0, measured codes at 8, predicted codes at 24, temperatures at 40, flag
// at 48. Offsets are written out one by one, so a change in the order of dcc_test_t members does
// not alter the message.
void dcc_report_payload(const dcc_context_t *d, uint8_t out[DCC_REPORT_BYTES])
{
    const dcc_test_t *t = d->test;
    put_i32(out, 0, t[0].depth);
    put_i32(out, 4, t[1].depth);
    put_i32(out, 8, t[0].af_left_code);
    put_i32(out, 12, t[0].af_right_code);
    put_i32(out, 16, t[1].af_left_code);
    put_i32(out, 20, t[1].af_right_code);
    put_i32(out, 24, t[0].trans_left_code);
    put_i32(out, 28, t[0].trans_right_code);
    put_i32(out, 32, t[1].trans_left_code);
    put_i32(out, 36, t[1].trans_right_code);
    for (int i = 0; i < 2; i++) {
        // Four signed bytes per point, main before aux in each pair: point 0 fills bytes 40 to 43
        // and point 1 bytes 44 to 47.
        const int8_t temps[4] = {t[i].sensorTmp[0], t[i].sensorTmp[1], t[i].vcmTmp[0], t[i].vcmTmp[1]};
        memcpy(out + 40 + 4 * i, temps, sizeof(temps));
    }
    // Reduced to 1 or 0: set when the contrast step is enabled for at least one point.
    put_i32(out, 48, (t[0].afcValid != 0 || t[1].afcValid != 0) ? 1 : 0);
}

// Builds the payload when the request is prepared, not when the chain is loaded, so it contains
// what the earlier requests measured. After a failed send, the next call builds it again.
void mmi_dcc_report_result_prepare(mmi_request_t *r)
{
    auto *c = static_cast<report_ctx_t *>(r->context);
    if (c->sent)
        return;
    uint8_t payload[DCC_REPORT_BYTES] = {};
    // The cast relies on the slot being in a DCC chain, whose finish call passes the DCC context
    // as `mmi_context`.
    dcc_report_payload(static_cast<const dcc_context_t *>(c->head.mmi_context), payload);
    if (mmi_send_request(CMD_DCC_REPORT, payload, DCC_REPORT_BYTES, dcc_report_result, c))
        c->sent = 1;
    else
        AF_LOGE(DCC_REPORT_TAG, "%s(), get_idle_msg fail\n", __func__);
}

void mmi_dcc_report_result_handle(mmi_request_t *r)
{
    (void)r;
    AF_LOGD(DCC_REPORT_TAG, "enter %s()\n", __func__);
}

// The reports and the parameter fetch are complete once answered.
int32_t report_acknowledged(const mmi_request_t *r)
{
    // The cast is valid only for slots whose context is a report_ctx_t, as the two report requests
    // and the parameter fetch install.
    return static_cast<int32_t>(static_cast<const report_ctx_t *>(r->context)->acknowledged);
}

int32_t mmi_dcc_report_result_check(mmi_request_t *r)
{
    return report_acknowledged(r);
}

// Differs from the DCC layout: the flag comes first, distances take the place of depths, and the
// temperatures close the message.
void afc_report_payload(const afc_context_t *a, uint8_t out[AFC_REPORT_BYTES])
{
    const afc_test_t *t = a->test;
    // Sent as stored in test 0, without the reduction to 1 or 0 that the DCC report makes.
    put_i32(out, 0, t[0].afcValid);
    put_i32(out, 4, t[0].distance);
    put_i32(out, 8, t[1].distance);
    put_i32(out, 12, t[0].af_left_code);
    put_i32(out, 16, t[0].af_right_code);
    put_i32(out, 20, t[1].af_left_code);
    put_i32(out, 24, t[1].af_right_code);
    put_i32(out, 28, t[0].trans_left_code);
    put_i32(out, 32, t[0].trans_right_code);
    put_i32(out, 36, t[1].trans_left_code);
    put_i32(out, 40, t[1].trans_right_code);
    for (int i = 0; i < 2; i++) {
        const int8_t temps[4] = {t[i].sensorTmp[0], t[i].sensorTmp[1], t[i].vcmTmp[0], t[i].vcmTmp[1]};
        // Starts at 44 for point 0 and 48 for point 1, which ends exactly at the 52 bytes of the
        // report.
        memcpy(out + 44 + 4 * i, temps, sizeof(temps));
    }
}

void afc_report_result(void *ctx, const void *payload)
{
    // Logs the address of the answer, not a value from it.
    AF_LOGI(AFC_REPORT_TAG, "result[%p]\n", payload);
    static_cast<report_ctx_t *>(ctx)->acknowledged = 1;
}

// Works as the DCC report does: send once, retry on a later call if no message was free, and wait
// for the acknowledgement.
void mmi_afc_report_result_prepare(mmi_request_t *r)
{
    auto *c = static_cast<report_ctx_t *>(r->context);
    AF_LOGI(AFC_REPORT_TAG, "enter %s()\n", __func__);
    if (c->sent)
        return;
    uint8_t payload[AFC_REPORT_BYTES] = {};
    // Needs an AFC context behind `mmi_context`, so this request belongs only in an AFC chain.
    afc_report_payload(static_cast<const afc_context_t *>(c->head.mmi_context), payload);
    if (mmi_send_request(CMD_AFC_REPORT, payload, AFC_REPORT_BYTES, afc_report_result, c))
        c->sent = 1;
    else
        AF_LOGE(AFC_REPORT_TAG, "%s(), get_idle_msg fail\n", __func__);
}

void mmi_afc_report_result_handle(mmi_request_t *r)
{
    (void)r;
    AF_LOGD(AFC_REPORT_TAG, "enter %s()\n", __func__);
}

int32_t mmi_afc_report_result_check(mmi_request_t *r)
{
    return report_acknowledged(r);
}

int construct_dcc_report_result_request(mmi_request_t *request)
{
    // Nothing is filled in after the install: a cleared context already means not sent and not
    // acknowledged.
    if (mmi_request_install(request, sizeof(report_ctx_t), mmi_dcc_report_result_prepare, mmi_dcc_report_result_handle,
                            mmi_dcc_report_result_check) == nullptr) {
        AF_LOGE(DCC_REPORT_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return -1;
    }
    return 0;
}

int construct_afc_report_result_request(mmi_request_t *request)
{
    if (mmi_request_install(request, sizeof(report_ctx_t), mmi_afc_report_result_prepare, mmi_afc_report_result_handle,
                            mmi_afc_report_result_check) == nullptr) {
        AF_LOGE(AFC_REPORT_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return -1;
    }
    return 0;
}

// ---- DCC controller ----------------------------------------------------------------------------------------

void dcc_analysis_param(dcc_context_t *d)
{
    // Turns the raw test points into limits, rectangles and predicted codes. Measured codes,
    // depths and temperatures in the records are not touched here.
    if (d == nullptr) {
        AF_LOGI(DCC_TAG, "%s() context NULL\n", __func__);
        return;
    }
    af_adapter_context_t *af = d->af_context;
    calib_t c;
    if (!analysis_param(false, af, &c))
        return;
    for (int i = 0; i < 2; i++) {
        const dcc_param_t &p = d->param[i];
        dcc_test_t &t = d->test[i];
        AF_LOGI(DCC_TAG, "para result : distance=%d, minVcm=%d, maxVcm=%d, minDistance=%d, maxDistance=%d\n",
                (int)p.distance, (int)p.minVcm, (int)p.maxVcm, (int)p.minDistance, (int)p.maxDistance);
        // The distance must be in the record before predicted_codes below reads it from there.
        t.distance = p.distance;
        t.maxDistance = p.maxDistance;
        t.minDistance = p.minDistance;
        t.maxVcm = p.maxVcm;
        t.minVcm = p.minVcm;
        t.afcValid = p.afcValid;
        t.depthValid = p.depthValid;
        // Both rectangles of a point use the same width and height; only the centres differ,
        // `m1`/`n1` for contrast AF and `m2`/`n2` for depth.
        dcc_get_focus_area(t.focus_rect_af, p.rectWidth, p.rectHeight, af->preview_width, af->preview_height, p.m1,
                           p.n1);
        dcc_get_focus_area(t.focus_rect_depth, p.rectWidth, p.rectHeight, af->preview_width, af->preview_height,
                           p.m2, p.n2);
        // The addresses are those of the record itself, so a failed prediction leaves the codes of
        // an earlier analysis in place.
        predicted_codes(af, c, t.distance, &t.trans_left_code, &t.trans_right_code);
        AF_LOGI(DCC_TAG, "%s() distance=%d respond vcm[%d %d]\n", __func__, (int)t.distance, (int)t.trans_left_code,
                (int)t.trans_right_code);
    }
}

// ---- parameter fetch as a request (no chain of the controller holds it) -----------------------------

// The answer takes the test points and derives the records and predicted
// codes as the controller's own answer does (analysis_param, get_focus_area
// through dcc_analysis_param), without loading a chain.
void para_get_result(void *ctx, const void *payload)
{
    auto *c = static_cast<report_ctx_t *>(ctx);
    auto *d = static_cast<dcc_context_t *>(c->head.mmi_context);
    // The head holds no controller until it has been set. The answer is then discarded, but the
    // request still completes below.
    if (d != nullptr) {
        // The payload has to hold both test points, 2 x 52 = 104 bytes.
        memcpy(d->param, payload, sizeof(d->param));
        dcc_analysis_param(d);
    }
    c->acknowledged = 1;
}

void mmi_dcc_paraget_prepare(mmi_request_t *r)
{
    auto *c = static_cast<report_ctx_t *>(r->context);
    if (c->sent)
        return;
    // The length is that of the two test points, although the request itself has no payload.
    if (mmi_send_request(CMD_DCC_PARAM, nullptr, sizeof(dcc_context_t::param), para_get_result, c))
        c->sent = 1;
    else
        AF_LOGE(DCC_PARAGET_TAG, "%s(), get_idle_msg fail\n", __func__);
}

void mmi_dcc_paraget_handle(mmi_request_t *r)
{
    (void)r;
    AF_LOGD(DCC_PARAGET_TAG, "enter %s()\n", __func__);
}

int32_t mmi_dcc_paraget_check(mmi_request_t *r)
{
    return report_acknowledged(r);
}

// Builds the chain from the current test records, so the analysis has to run first. Replaces any
// earlier chain, including one still in progress.
void dcc_mmi_load_request(dcc_context_t *d)
{
    if (d->af_context == nullptr) {
        AF_LOGE(DCC_TAG, "exit %s() null context paras\n", __func__);
        return;
    }
    // Must come before the construct calls: it frees the contexts of the previous load, and an
    // install is refused on a slot that still has one.
    mmi_request_t *b = mmi_chain_begin(&d->chain, DCC_SLOTS);
    if (b == nullptr) {
        AF_LOGE(DCC_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return;
    }
    // Next free slot, and in the end the chain length. With contrast only for point 0 and
    // everything for point 1, the chain is contrast, contrast, push, distance, report, so n is 5.
    uint32_t n = 0;
    for (int i = 0; i < 2; i++) {
        // Has to be a reference: the requests keep addresses inside the record, and a local copy
        // would be gone when they run.
        dcc_test_t &t = d->test[i];
        if (t.afcValid)
            (void)construct_contrast_af_request(&b[n++], t.focus_rect_af, &t.af_left_code, &t.af_right_code,
                                                &t.sensorTmp[0], &t.sensorTmp[1], &t.vcmTmp[0], &t.vcmTmp[1]);
        // The push comes before the distance request, so the lenses are sent to the predicted
        // codes before depth is asked for. The number passed is `i + 1`, which keeps 0 free for
        // the final verdict.
        if (t.depthValid) {
            (void)construct_vcmpush_af_request(&b[n++], &t.trans_left_code, &t.trans_right_code);
            (void)construct_dis_calcu_request(&b[n++], t.focus_rect_depth, &t.depth, i + 1);
        }
    }
    (void)construct_dcc_report_result_request(&b[n++]);
    // Comes last because it sets the head of each context, and these exist only after the
    // construct calls.
    mmi_chain_finish(&d->chain, n, d, d->af_context);
}

void dcc_mmi_beforeProcessFrame(dcc_context_t *d)
{
    // Asked before mmi_chain_before, which activates the request and so ends the condition.
    if (mmi_chain_step_due(&d->chain))
        AF_LOGI(DCC_TAG, "dcc MMI ente into next step\n");
    mmi_chain_before(&d->chain);
}
void dcc_mmi_processFrame(dcc_context_t *d)
{
    mmi_chain_process(&d->chain);
}
// The end of the chain (the report acknowledged) judges the two test points.
void dcc_mmi_afterProcessFrame(dcc_context_t *d)
{
    // The value 1 appears only in the frame where the last request completes, so one run of the
    // chain gives one verdict.
    if (mmi_chain_after(&d->chain) != 1)
        return;
    const dcc_test_t *t = d->test;
    // Bits 1 and 2 are the codes of test 0 and test 1, bits 4 and 8 their depths. A wrong code in
    // test 0 together with a wrong depth in test 1 gives 1 + 8 = 9; 0 is a pass.
    int32_t mask = 0;
    if (t[0].afcValid && codes_fail(t[0]))
        mask |= 1;
    // Test 1's bit goes with test 0's contrast step; test 1's own step counts
    // too: with test 0 off, a measured test 1 out of tolerance would
    // otherwise be reported as a pass.
    if ((t[0].afcValid || t[1].afcValid) && codes_fail(t[1]))
        mask |= 2;
    // Judged only when the depth step was enabled, as otherwise no distance request was loaded to
    // measure it.
    if (t[0].depthValid && outside(t[0].depth, t[0].minDistance, t[0].maxDistance))
        mask |= 4;
    if (t[1].depthValid && outside(t[1].depth, t[1].minDistance, t[1].maxDistance))
        mask |= 8;
    AF_LOGI(DCC_TAG,
            "%s() focus_rect_af[0]=[%d %d %d %d], focus_rect_af[1]=[%d %d %d %d]                "
            "focus_rect_depth[0]=[%d %d %d %d], focus_rect_depth[1]=[%d %d %d %d]\n",
            __func__, (int)t[0].focus_rect_af[0], (int)t[0].focus_rect_af[1], (int)t[0].focus_rect_af[2],
            (int)t[0].focus_rect_af[3], (int)t[1].focus_rect_af[0], (int)t[1].focus_rect_af[1],
            (int)t[1].focus_rect_af[2], (int)t[1].focus_rect_af[3], (int)t[0].focus_rect_depth[0],
            (int)t[0].focus_rect_depth[1], (int)t[0].focus_rect_depth[2], (int)t[0].focus_rect_depth[3],
            (int)t[1].focus_rect_depth[0], (int)t[1].focus_rect_depth[1], (int)t[1].focus_rect_depth[2],
            (int)t[1].focus_rect_depth[3]);
    AF_LOGI(DCC_TAG,
            "%s() tets[0] = { af_left_code : %d af_right_code : %d trans_left_code : %d trans_right_code : %d "
            "depth : %d}\n",
            __func__, (int)t[0].af_left_code, (int)t[0].af_right_code, (int)t[0].trans_left_code,
            (int)t[0].trans_right_code, (int)t[0].depth);
    AF_LOGI(DCC_TAG,
            "%s() test[1] = { af_left_code : %d af_right_code : %d trans_left_code : %d trans_right_code : %d "
            "depth : %d}\n",
            __func__, (int)t[1].af_left_code, (int)t[1].af_right_code, (int)t[1].trans_left_code,
            (int)t[1].trans_right_code, (int)t[1].depth);
    AF_LOGI(DCC_TAG, "%s() DCC MMI result=%x\n", __func__, (unsigned)mask);
    // The 0 in the last place marks this as the verdict, in contrast to the snapshot notifications
    // with 1 or 2.
    af_notify_dc_mmi_test_result(d->af_context->afNotifyImpl, mask, 0);
}

// Declared ahead because the frame routine uses it, while its definition needs the answer callback
// that comes further down.
bool dcc_ask_params(dcc_context_t *d);

void dcc_mmi_onframe(mmi_controller_t *c)
{
    // Asks again only while no request has gone out and no chain block exists. Parameters given
    // directly through config_dcc_controller create the block and so end the retries.
    auto *d = static_cast<dcc_context_t *>(c->context);
    if (!d->param_sent && d->chain.request_block == nullptr)
        d->param_sent = dcc_ask_params(d) ? 1 : 0;
    // The order matters: a request is prepared, then handled, then checked, so the check sees the
    // state after this frame's work.
    dcc_mmi_beforeProcessFrame(d);
    dcc_mmi_processFrame(d);
    dcc_mmi_afterProcessFrame(d);
}

void dcc_mmi_notify_af_result(mmi_controller_t *c, int32_t *result, int32_t trigger_id)
{
    (void)trigger_id;
    mmi_chain_notify(&static_cast<dcc_context_t *>(c->context)->chain, result);
}

// Each controller's answer to the parameter request it sends when created;
// both keep the name config_controller, each in its own namespace.
namespace dcc {
// Completes the sequence begun by dcc_ask_params: store the points, derive the records, load the
// chain. The frames that follow then run it.
void config_controller(void *ctx, const void *payload)
{
    auto *d = static_cast<dcc_context_t *>(ctx);
    if (d == nullptr) {
        AF_LOGI(DCC_TAG, "%s() context NULL\n", __func__);
        return;
    }
    memcpy(d->param, payload, sizeof(d->param));
    AF_LOGI(DCC_TAG, "param size = %d\n", (int)sizeof(d->param));
    // The analysis writes the valid flags that the load reads to choose its slots, so the two
    // calls cannot be swapped.
    dcc_analysis_param(d);
    dcc_mmi_load_request(d);
}
}  // namespace dcc

// The parameter request, asked again at the next frame while no idle AF
// message is free (as pdaf_ask_params).
bool dcc_ask_params(dcc_context_t *d)
{
    // The controller context is the callback's argument; mmi_controller_free drops a pending
    // answer when the controller is destroyed.
    if (mmi_send_request(CMD_DCC_PARAM, nullptr, sizeof(d->param), dcc::config_controller, d))
        return true;
    AF_LOGE(DCC_TAG, "%s(), get_idle_msg fail\n", __func__);
    return false;
}

// The direct way in: `info` is laid out like the answer, two dcc_param_t records, and goes through
// the same steps at once. A null argument returns -1 and leaves parameters and chain unchanged.
// Failures inside the analysis or the load are logged but not returned.
int32_t config_dcc_controller(mmi_controller_t *c, const void *info)
{
    if (c == nullptr) {
        AF_LOGE(DCC_TAG, "exit %s(), null mmi_controller\n", __func__);
        return -1;
    }
    auto *d = static_cast<dcc_context_t *>(c->context);
    if (d == nullptr) {
        AF_LOGE(DCC_TAG, "exit %s(), null p_controller\n", __func__);
        return -1;
    }
    // The parameters are read through.
    if (info == nullptr)
        return -1;
    memcpy(d->param, info, sizeof(d->param));
    dcc_analysis_param(d);
    dcc_mmi_load_request(d);
    return 0;
}

// ---- AFC controller ----------------------------------------------------------------------------------------

void afc_analysis_param(afc_context_t *a)
{
    // The AFC form of the analysis, with one rectangle per point and no distance limits.
    if (a == nullptr) {
        AF_LOGI(AFC_TAG, "%s() context NULL\n", __func__);
        return;
    }
    af_adapter_context_t *af = a->af_context;
    calib_t c;
    if (!analysis_param(true, af, &c))
        return;
    for (int i = 0; i < 2; i++) {
        const afc_param_t &p = a->param[i];
        afc_test_t &t = a->test[i];
        t.afcValid = p.afcValid;
        // Stored before predicted_codes below, which takes the distance from the record.
        t.distance = p.distance;
        t.maxVcm = p.maxVcm;
        t.minVcm = p.minVcm;
        afc_get_focus_area(t.focus_rect_af, p.rectWidth, p.rectHeight, af->preview_width, af->preview_height, p.m,
                           p.n);
        predicted_codes(af, c, t.distance, &t.trans_left_code, &t.trans_right_code);
        AF_LOGI(AFC_TAG, "%s() distance=%d respond vcm[%d %d]\n", __func__, (int)t.distance, (int)t.trans_left_code,
                (int)t.trans_right_code);
    }
}

void afc_mmi_load_request(afc_context_t *a)
{
    if (a->af_context == nullptr) {
        AF_LOGE(AFC_TAG, "exit %s() null context paras\n", __func__);
        return;
    }
    // Releases the contexts of an earlier load first, so the installs below find empty slots.
    mmi_request_t *b = mmi_chain_begin(&a->chain, AFC_SLOTS);
    if (b == nullptr) {
        AF_LOGE(AFC_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return;
    }
    // Ends as the chain length: 3 with both points enabled, 1 with neither, as the report is added
    // in each case.
    uint32_t n = 0;
    for (int i = 0; i < 2; i++) {
        // A reference for the same reason as in the DCC load: the request writes its results
        // through these addresses.
        afc_test_t &t = a->test[i];
        if (t.afcValid)
            (void)construct_contrast_af_request(&b[n++], t.focus_rect_af, &t.af_left_code, &t.af_right_code,
                                                &t.sensorTmp[0], &t.sensorTmp[1], &t.vcmTmp[0], &t.vcmTmp[1]);
    }
    (void)construct_afc_report_result_request(&b[n++]);
    // Links the used slots and gives each head the AFC context that the report's prepare casts
    // back.
    mmi_chain_finish(&a->chain, n, a, a->af_context);
}

void afc_mmi_beforeProcessFrame(afc_context_t *a)
{
    if (mmi_chain_step_due(&a->chain))
        AF_LOGI(AFC_TAG, "AFC ente into next step\n");
    mmi_chain_before(&a->chain);
}
void afc_mmi_processFrame(afc_context_t *a)
{
    mmi_chain_process(&a->chain);
}
// The end of the chain (the report acknowledged) judges the two test points.
void afc_mmi_afterProcessFrame(afc_context_t *a)
{
    // Passes only in the frame that completes the report, so the verdict goes out after the
    // measurements were acknowledged.
    if (mmi_chain_after(&a->chain) != 1)
        return;
    const afc_test_t *t = a->test;
    int32_t mask = 0;
    // Point 0 sets bit 1 and point 1 sets bit 2, so 3 means both are out of tolerance.
    for (int i = 0; i < 2; i++)
        if (codes_fail(t[i]))
            mask |= 1 << i;
    AF_LOGI(AFC_TAG, "%s() focus_rect_af[0]=[%d %d %d %d], focus_rect_af[1]=[%d %d %d %d]\n", __func__,
            (int)t[0].focus_rect_af[0], (int)t[0].focus_rect_af[1], (int)t[0].focus_rect_af[2],
            (int)t[0].focus_rect_af[3], (int)t[1].focus_rect_af[0], (int)t[1].focus_rect_af[1],
            (int)t[1].focus_rect_af[2], (int)t[1].focus_rect_af[3]);
    AF_LOGI(AFC_TAG,
            "%s() tets[0] = { af_left_code : %d af_right_code : %d trans_left_code : %d trans_right_code : %d "
            "distance : %d}\n",
            __func__, (int)t[0].af_left_code, (int)t[0].af_right_code, (int)t[0].trans_left_code,
            (int)t[0].trans_right_code, (int)t[0].distance);
    AF_LOGI(AFC_TAG,
            "%s() test[1] = { af_left_code : %d af_right_code : %d trans_left_code : %d trans_right_code : %d "
            "distance : %d}\n",
            __func__, (int)t[1].af_left_code, (int)t[1].af_right_code, (int)t[1].trans_left_code,
            (int)t[1].trans_right_code, (int)t[1].distance);
    AF_LOGI(AFC_TAG, "%s() AFC MMI result=%x\n", __func__, (unsigned)mask);
    // Uses a different notify entry from the DCC verdict, with the same mask and 0 arguments.
    af_notify_mmi_test_result(a->af_context->afNotifyImpl, mask, 0);
}

bool afc_ask_params(afc_context_t *a);

void afc_mmi_onframe(mmi_controller_t *c)
{
    auto *a = static_cast<afc_context_t *>(c->context);
    // Repeats the parameter request each frame until one has gone out. Until the answer loads a
    // chain there are no requests to run.
    if (!a->param_sent && a->chain.request_block == nullptr)
        a->param_sent = afc_ask_params(a) ? 1 : 0;
    afc_mmi_beforeProcessFrame(a);
    afc_mmi_processFrame(a);
    afc_mmi_afterProcessFrame(a);
}

void afc_mmi_notify_af_result(mmi_controller_t *c, int32_t *result, int32_t trigger_id)
{
    (void)trigger_id;
    mmi_chain_notify(&static_cast<afc_context_t *>(c->context)->chain, result);
}

namespace afc {
// Same sequence as for DCC, on 2 x 32 = 64 bytes of payload.
void config_controller(void *ctx, const void *payload)
{
    auto *a = static_cast<afc_context_t *>(ctx);
    if (a == nullptr)
        return;
    memcpy(a->param, payload, sizeof(a->param));
    AF_LOGI(AFC_TAG, "size = %d\n", (int)sizeof(a->param));
    // Has to come before the load, which reads the valid flags written here.
    afc_analysis_param(a);
    afc_mmi_load_request(a);
}
}  // namespace afc

// The parameter request, asked again at the next frame while no idle AF
// message is free (as pdaf_ask_params).
bool afc_ask_params(afc_context_t *a)
{
    if (mmi_send_request(CMD_AFC_PARAM, nullptr, sizeof(a->param), afc::config_controller, a))
        return true;
    AF_LOGE(AFC_TAG, "%s(), get_idle_msg fail\n", __func__);
    return false;
}

// Reads nothing from `info` and reports success; AFC test points enter through the answer to
// CMD_AFC_PARAM.
int32_t config_afc_controller(mmi_controller_t *c, const void *info)
{
    AF_LOGI(AFC_TAG, "enter %s controller[%p] info[%p]\n", __func__, (void *)c, info);
    return 0;
}

// ---- create and destroy ------------------------------------------------------------------------------------

int32_t destroy_dcc_controller(mmi_controller_t *c)
{
    // Tests `c` before reading its context, so a null controller is passed on with a null chain.
    // Slot count and context size must be those used when the chain and the context were
    // allocated.
    auto *d = c == nullptr ? nullptr : static_cast<dcc_context_t *>(c->context);
    return mmi_controller_free(c, d == nullptr ? nullptr : &d->chain, DCC_SLOTS, sizeof(dcc_context_t));
}

int32_t destroy_afc_controller(mmi_controller_t *c)
{
    auto *a = c == nullptr ? nullptr : static_cast<afc_context_t *>(c->context);
    if (a != nullptr)
        AF_LOGI(AFC_TAG, "free request_chain\n");
    return mmi_controller_free(c, a == nullptr ? nullptr : &a->chain, AFC_SLOTS, sizeof(afc_context_t));
}

}  // namespace

// Outside the unnamed namespace because the header declares it for other sources. The head's
// `mmi_context` must be a DCC context when the answer arrives, as the callback casts it to one.
int construct_dcc_paraget_request(mmi_request_t *request)
{
    if (mmi_request_install(request, sizeof(report_ctx_t), mmi_dcc_paraget_prepare, mmi_dcc_paraget_handle,
                            mmi_dcc_paraget_check) == nullptr) {
        AF_LOGE(DCC_PARAGET_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return -1;
    }
    return 0;
}

int create_dcc_controller(mmi_controller_t **out, af_adapter_context_t *af_context)
{
    mmi_controller_t *c = nullptr;
    void *mem = nullptr;
    // The two failure codes only select the log text; the caller gets -1 in both cases and `*out`
    // is not written.
    const int r = mmi_controller_alloc(&c, &mem, sizeof(dcc_context_t));
    if (r != 0) {
        if (r == -1)
            AF_LOGE(DCC_TAG, "exit %s(), failed to memory_alloc p_controller\n", __func__);
        else
            AF_LOGE(DCC_TAG, "exit %s(), failed to memory_alloc pdaf_context\n", __func__);
        return -1;
    }
    auto *d = static_cast<dcc_context_t *>(mem);
    d->af_context = af_context;
    memcpy(d->param, DefaultDccParam, sizeof(d->param));
    // From here the controller is driven through these four entries, each of which finds its state
    // through `context`.
    c->onFrame = dcc_mmi_onframe;
    c->notifyAFResult = dcc_mmi_notify_af_result;
    c->config = config_dcc_controller;
    c->destroy = destroy_dcc_controller;
    c->context = d;
    *out = c;
    // Asked last, when context and entries are in place for the answer. Finding no free message
    // does not fail the creation: the flag stays 0 and the frame routine asks again.
    d->param_sent = dcc_ask_params(d) ? 1 : 0;
    return 0;
}

int create_afc_controller(mmi_controller_t **out, af_adapter_context_t *af_context)
{
    mmi_controller_t *c = nullptr;
    void *mem = nullptr;
    const int r = mmi_controller_alloc(&c, &mem, sizeof(afc_context_t));
    // Handled as in the DCC creation: either failure returns -1 and leaves `*out` alone.
    if (r != 0) {
        if (r == -1)
            AF_LOGE(AFC_TAG, "exit %s(), failed to memory_alloc p_controller\n", __func__);
        else
            AF_LOGE(AFC_TAG, "exit %s(), failed to memory_alloc pdaf_context\n", __func__);
        return -1;
    }
    auto *a = static_cast<afc_context_t *>(mem);
    a->af_context = af_context;
    memcpy(a->param, DefaultAfcParam, sizeof(a->param));
    c->onFrame = afc_mmi_onframe;
    c->notifyAFResult = afc_mmi_notify_af_result;
    c->config = config_afc_controller;
    c->destroy = destroy_afc_controller;
    c->context = a;
    *out = c;
    // The outcome is kept rather than returned, so afc_mmi_onframe can repeat a request that found
    // no free message.
    a->param_sent = afc_ask_params(a) ? 1 : 0;
    return 0;
}
