// The PDAF factory test: contrast AF on a chart, then the lens pushed to two
// computed codes where the AF core's phase detection must point back at the
// contrast result; up to three cycles with shifted rectangles, one bit mask
// reported.
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_mmi.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_notify.h"
#include "algo/af/af_zelaf.h"
#include "algo/algo_sat.h"
#include "platform/mem_manager.h"

#define PDAF_TAG "PDAFMMIController"
#define PDAF_PD_TAG "PdAFMMIPdAF"

namespace {

// One chain holds five steps: contrast AF, a lens push, a phase-detection read, a second push and
// a second read. Chain begin, chain finish and the controller free must be given this same count.
constexpr uint32_t PDAF_SLOTS = 5;
constexpr uint32_t CMD_PDAF_PARAM = 7;
constexpr uint32_t PDAF_PARAM_BYTES = 208;
constexpr uint32_t PDAF_CYCLES = 3;
// The check compares the frame count for equality, so the handler has to raise the count by
// exactly one per frame for the read to happen.
constexpr int32_t PD_FRAMES = 5;
// Stands in when a push rule has an unknown mode or a null base pointer. It still passes through
// the clamp to the lens range.
constexpr int32_t DEFAULT_CODE = 400;

// The phase-detection requests keep raw pointers to the rectangles and code arrays in here, and
// the push rules point at infinity, macro and contrast_code. The block therefore has to stay at
// one address while a chain is loaded.
struct pdaf_context_t {
    mmi_focus_area_t focus_area;
    mmi_check_info_t check_info;
    mmi_vcm_info_t vcm_rule[3];
    mmi_focus_area_shift_t area_shift;
    int32_t contrast_code[4];
    int32_t pd_code[4];
    int32_t pd_plus_code[4];
    uint32_t totalCount;
    mmi_chain_t chain;
    int32_t afOtp_status;
    int32_t macro;
    int32_t infinity;
    int32_t cycle;
    int32_t mMMIOutCome[PDAF_CYCLES];
    af_adapter_context_t *af_context;
    uint32_t param_sent;   // the parameter request went out
};

// The constructor fills focusArea, returnedCode and focusTime. FrameCount and area_set are not set
// there, so the counting relies on the installed block starting at zero.
struct pdaf_request_ctx_t {
    mmi_request_head_t head;
    const af_rect_t *focusArea;
    int32_t *returnedCode;
    int32_t focusTime;
    int32_t FrameCount;
    uint32_t area_set;
};

const af_rect_t *rect_of(const pdaf_context_t *p, uint32_t i)
{
    return reinterpret_cast<const af_rect_t *>(p->focus_area.rect[i]);
}

// ---- the phase-detection request ---------------------------------------------------------------------------

void mmi_pdaf_af_prepare(mmi_request_t *r)
{
    (void)r;
    AF_LOGD(PDAF_PD_TAG, "enter %s()\n", __func__);
}

// Runs per frame: the first call hands the rectangles to the AF core, and every call advances the
// frame count that mmi_pdaf_check waits on. area_set is raised even when the core refuses the
// rectangles, so a failure is logged once and not retried.
void mmi_pdaf_handle(mmi_request_t *r)
{
    auto *c = static_cast<pdaf_request_ctx_t *>(r->context);
    if (!c->area_set && c->focusArea != nullptr) {
        for (int32_t i = 0; i < c->focusTime; i++)
            AF_LOGI(PDAF_PD_TAG, "set focus area left=%d top=%d width=%d height=%d\n", (int)c->focusArea[i].left,
                    (int)c->focusArea[i].top, (int)c->focusArea[i].width, (int)c->focusArea[i].height);
        if (zel_mmi_pd_set_focus_rect(c->head.af_context->zelaf, c->focusArea, c->focusTime) != 0)
            ISP_LOG_FAILED(PDAF_PD_TAG, "zel_mmi_pd_set_focus_rect(af, focusArea, focusTime)");
        c->area_set = 1;
    }
    c->FrameCount += 1;
}

// Returns 0 while frames are still being gathered and 1 when the step is done. At the fifth
// counted frame it passes the present lens code to the AF core, which writes one target code per
// rectangle into returnedCode.
int32_t mmi_pdaf_check(mmi_request_t *r)
{
    auto *c = static_cast<pdaf_request_ctx_t *>(r->context);
    AF_LOGI(PDAF_PD_TAG, "enter %s() FrameCount=%d\n", __func__, (int)c->FrameCount);
    if (c->FrameCount != PD_FRAMES)
        return 0;
    af_adapter_context_t *af = c->head.af_context;
    ZelAFDeviceImpl *d = af->afDeviceImpl;
    // A missing device or callback gives 0 as the current code, and the AF core is still asked.
    const int32_t cur = (d != nullptr && d->af_get_current_vcm_code != nullptr) ? d->af_get_current_vcm_code(d, 0) : 0;
    if (c->returnedCode != nullptr && c->focusArea != nullptr) {
        if (zel_mmi_pd_get_vcm_code(af->zelaf, c->focusArea, c->focusTime, cur, c->returnedCode) != 0)
            ISP_LOG_FAILED(PDAF_PD_TAG, "zel_mmi_pd_get_vcm_code(af, focusArea, focusTime, curCode, returnedCode)");
        for (int32_t i = 0; i < c->focusTime; i++)
            AF_LOGI(PDAF_PD_TAG, "succeed return codes[%d]=%d\n", (int)i, (int)c->returnedCode[i]);
    }
    return 1;
}

// The request borrows both pointers and copies nothing, so the rectangles and the result array
// must outlive it. focusTime is the number of entries in both arrays, not a duration. Returns -1
// if the context could not be installed.
int construct_pdaf_af_request(mmi_request_t *request, const af_rect_t *focusArea, int32_t *returnedCode,
                              int32_t focusTime)
{
    auto *c = static_cast<pdaf_request_ctx_t *>(
        mmi_request_install(request, sizeof(pdaf_request_ctx_t), mmi_pdaf_af_prepare, mmi_pdaf_handle, mmi_pdaf_check));
    if (c == nullptr) {
        AF_LOGE(PDAF_PD_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return -1;
    }
    c->focusArea = focusArea;
    c->returnedCode = returnedCode;
    c->focusTime = focusTime;
    return 0;
}

// ---- the controller ----------------------------------------------------------------------------------------

void pdaf_mmi_calcFinalVCM(pdaf_context_t *p)
{
    for (int i = 0; i < 3; i++) {
        mmi_vcm_info_t &v = p->vcm_rule[i];
        int32_t code = DEFAULT_CODE;
        switch (v.mode) {
        // Midpoint of the two bases. For rule 1, with infinity 125 and a contrast result of 300,
        // it gives 425 / 2 = 212; for rule 2, with macro 800, it gives 1100 / 2 = 550.
        case 0:
            if (v.base_a != nullptr && v.base_b != nullptr)
                code = (*v.base_a + *v.base_b) / 2;
            break;
        case 1:
            code = v.code;
            break;
        case 2:
            if (v.base_a != nullptr)
                code = *v.base_a + v.offset_a;
            break;
        // The divisor is 200, so 100 percent moves half the lens span. With infinity 125, macro
        // 800 and 50 percent the move is 50 * 675 / 200 = 168, which puts rule 1 at 293. Rule 2
        // starts from macro, so it takes a negative percent to move inwards: -50 gives 632.
        case 3:
            // In 64 bits: the OTP ends come from the module, and their span
            // times the percent can pass what 32 bits hold.
            if (v.base_a != nullptr)
                code = static_cast<int32_t>(int64_t(v.percent) * (int64_t(p->macro) - p->infinity) / 200) + *v.base_a;
            break;
        case 4:
            if (v.base_b != nullptr)
                code = *v.base_b + v.offset_b;
            break;
        default:
            break;
        }
        // Whatever the mode produced is held within infinity and macro, so a push is not asked to
        // go past the ends read from the module.
        v.final_code = code < p->infinity ? p->infinity : (code < p->macro ? code : p->macro);
        ISP_LOGD(PDAF_TAG, "[%s_V] push VCM code[%d] = %d\n", ZEL_AF_VERSION, i, (int)v.final_code);
    }
}

void pdaf_mmi_load_request(pdaf_context_t *p)
{
    // Must be read before mmi_chain_begin, which supplies the block. The OTP is then read for the
    // first cycle and its ends are kept for the later ones.
    const bool first = p->chain.request_block == nullptr;
    mmi_request_t *b = mmi_chain_begin(&p->chain, PDAF_SLOTS);
    if (b == nullptr) {
        AF_LOGE(PDAF_TAG, "exit %s(), failed to memory_alloc\n", __func__);
        return;
    }
    if (first) {
        af_otp_record_t otp;
        memset(&otp, 0, sizeof(otp));
        ZelAFDeviceImpl *d = p->af_context->afDeviceImpl;
        // With no device or no callback the status is -1 and the zeroed record makes both ends 0.
        // Every push code then clamps to 0, and the outcome carries bit 0.
        p->afOtp_status = (d != nullptr && d->af_get_otp_data != nullptr) ? d->af_get_otp_data(d, &otp) : -1;
        p->infinity = otp.start;
        p->macro = otp.end;
        AF_LOGI(PDAF_TAG, "afOtp status=%d infinity =%d, macro=%d\n", (int)p->afOtp_status, (int)p->infinity,
                (int)p->macro);
    }
    (void)construct_contrast_af_request(&b[0], p->focus_area.rect[0], &p->contrast_code[0], nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    (void)construct_vcmpush_af_request(&b[1], &p->vcm_rule[1].final_code, nullptr);
    (void)construct_pdaf_af_request(&b[2], rect_of(p, 4), p->pd_code, 1);
    (void)construct_vcmpush_af_request(&b[3], &p->vcm_rule[2].final_code, nullptr);
    (void)construct_pdaf_af_request(&b[4], rect_of(p, 4), p->pd_plus_code, 1);
    // The rules hold addresses, not values, because the contrast result does not exist yet when
    // the chain is built. pdaf_mmi_calcFinalVCM reads through them once the steps advance.
    p->vcm_rule[0].base_a = p->vcm_rule[0].base_b = &p->contrast_code[0];
    // Rule 1 works from the infinity end and rule 2 from the macro end, each with the contrast
    // result as its second base. In midpoint mode this puts the two pushes on opposite sides of
    // the contrast position.
    p->vcm_rule[1].base_a = &p->infinity;
    p->vcm_rule[1].base_b = &p->contrast_code[0];
    p->vcm_rule[2].base_a = &p->macro;
    p->vcm_rule[2].base_b = &p->contrast_code[0];
    const int32_t *r0 = p->focus_area.rect[0], *r4 = p->focus_area.rect[4];
    AF_LOGI(PDAF_TAG, "totalCount=%d, contrast focus area [%d %d %d %d] pd focus area[%d %d %d %d]\n",
            (int)p->totalCount, (int)r0[0], (int)r0[1], (int)r0[2], (int)r0[3], (int)r4[0], (int)r4[1], (int)r4[2],
            (int)r4[3]);
    mmi_chain_finish(&p->chain, PDAF_SLOTS, p, p->af_context);
}

// A negative code on either side counts as a failure whatever the threshold. The limit itself
// passes: contrast 300 against 330 with threshold 30 is accepted, 331 is not. The 64-bit
// difference keeps extreme codes from overflowing.
bool check_fails(int32_t contrast, int32_t pd, int32_t threshold)
{
    const int64_t diff = int64_t(contrast) - pd;
    return contrast < 0 || pd < 0 || diff > threshold || -diff > threshold;
}

// Builds one cycle's mask, where a set bit is a failed check and 0 is a pass. Bit 0 is the OTP
// status, bits 1 to 4 compare contrast_code with pd_code, and bits 5 to 8 compare it with
// pd_plus_code. If only the first pd_code comparison fails, the result is 0x2.
int32_t pdaf_mmi_checkMMIOneRoundOutcome(const pdaf_context_t *p)
{
    int32_t out = 0;
    if (p->afOtp_status != 0) {
        out |= 1;
        AF_LOGI(PDAF_TAG, "MMI Final outcome left shift = %d\n", 0);
    }
    for (int j = 0; j < 4; j++) {
        const mmi_check_entry_t &a = p->check_info.entry[j], &b = p->check_info.entry[j + 4];
        if (a.enable == 1 && check_fails(p->contrast_code[j], p->pd_code[j], a.threshold)) {
            out |= 1 << (j + 1);
            AF_LOGI(PDAF_TAG, "MMI Final outcome left shift = %d, (%d, %d)\n", j + 1, (int)p->contrast_code[j],
                    (int)p->pd_code[j]);
        }
        if (b.enable == 1 && check_fails(p->contrast_code[j], p->pd_plus_code[j], b.threshold)) {
            out |= 1 << (j + 5);
            AF_LOGI(PDAF_TAG, "MMI Final outcome left shift = %d, (%d, %d)\n", j + 5, (int)p->contrast_code[j],
                    (int)p->pd_plus_code[j]);
        }
    }
    AF_LOGI(PDAF_TAG, "%s() PDAFMMI outcome=0x%x\n", __func__, (unsigned)out);
    return out;
}

// Moves the first two values of all eight rectangles and leaves the other two alone. The change is
// made in place, so shifts add up: 100 with shifts of 20 and then -40 becomes 120 and then 80. The
// index must stay below 3.
void pdaf_mmi_shiftFocusArea(pdaf_context_t *p, uint32_t shift)
{
    for (uint32_t i = 0; i < 8; i++) {
        // The rectangles come from the application processor: a shift past
        // what 32 bits hold is held at the limit.
        p->focus_area.rect[i][0] = algo_sat_add32(p->focus_area.rect[i][0], p->area_shift.dx[shift][0]);
        p->focus_area.rect[i][1] = algo_sat_add32(p->focus_area.rect[i][1], p->area_shift.dx[shift][1]);
    }
}

// The push codes are recomputed before mmi_chain_before runs, so the step about to start sees
// codes based on the contrast result just delivered.
void pdaf_mmi_beforeProcessFrame(pdaf_context_t *p)
{
    if (mmi_chain_step_due(&p->chain)) {
        AF_LOGI(PDAF_TAG, "PDAF MMI ente into next step\n");
        pdaf_mmi_calcFinalVCM(p);
    }
    mmi_chain_before(&p->chain);
}
void pdaf_mmi_processFrame(pdaf_context_t *p)
{
    mmi_chain_process(&p->chain);
}
// The end of a cycle's chain: its outcome, then the report or the next cycle.
void pdaf_mmi_afterProcessFrame(pdaf_context_t *p)
{
    if (mmi_chain_after(&p->chain) != 1)
        return;
    const int32_t outcome = pdaf_mmi_checkMMIOneRoundOutcome(p);
    p->mMMIOutCome[p->cycle] = outcome;
    AF_LOGI(PDAF_TAG, "PDAF mMMIOutCome[%d] = %d\n", (int)p->cycle, (int)outcome);
    // Raised before the tests below, so it equals the number of finished cycles. A totalCount of 0
    // therefore ends after one cycle, just as 1 does.
    p->cycle += 1;
    // Starts with all bits set, so a bit survives the AND if that check failed in every cycle so
    // far. Masks 0x2 and 0x22 leave 0x2 and ask for another cycle; 0x2 and 0x20 leave 0, which
    // ends the test at once as a pass.
    int32_t finalOutCome = -1;
    for (int32_t i = 0; i < p->cycle; i++)
        finalOutCome &= p->mMMIOutCome[i];
    AF_LOGI(PDAF_TAG, "PDAF current time=%d  finalOutCome= %d\n", (int)p->cycle, (int)finalOutCome);
    // Three cycles at most: the result and shift tables hold three entries.
    if (static_cast<uint32_t>(p->cycle) >= p->totalCount || p->cycle >= static_cast<int32_t>(PDAF_CYCLES) ||
        finalOutCome == 0) {
        af_notify_pdaf_mmi_test_result(p->af_context->afNotifyImpl, finalOutCome);
    } else {
        // The shift comes before the reload so that the new chain is built on the moved
        // rectangles. The cycle number is already raised, so entries 1 and 2 of the shift table
        // are used and entry 0 is not.
        pdaf_mmi_shiftFocusArea(p, static_cast<uint32_t>(p->cycle));
        pdaf_mmi_load_request(p);
    }
    AF_LOGI(PDAF_TAG, "PDAF VCM push code %d %d %d\n", (int)p->vcm_rule[0].final_code, (int)p->vcm_rule[1].final_code,
            (int)p->vcm_rule[2].final_code);
    AF_LOGI(PDAF_TAG, "PDAF return code contrast focus return code %d %d %d %d\n", (int)p->contrast_code[0],
            (int)p->contrast_code[1], (int)p->contrast_code[2], (int)p->contrast_code[3]);
    AF_LOGI(PDAF_TAG, "PDAF return code %d %d %d %d\n", (int)p->pd_code[0], (int)p->pd_code[1], (int)p->pd_code[2],
            (int)p->pd_code[3]);
    AF_LOGI(PDAF_TAG, "PDAF plus return code %d %d %d %d\n", (int)p->pd_plus_code[0], (int)p->pd_plus_code[1],
            (int)p->pd_plus_code[2], (int)p->pd_plus_code[3]);
}

bool pdaf_ask_params(pdaf_context_t *p);

// Drives the test one frame at a time, and the order matters: prepare the due step, process it,
// then collect the result, which may report or load the next cycle.
void pdaf_mmi_onFrame(mmi_controller_t *c)
{
    auto *p = static_cast<pdaf_context_t *>(c->context);
    if (!p->param_sent && p->chain.request_block == nullptr)
        p->param_sent = pdaf_ask_params(p) ? 1 : 0;
    pdaf_mmi_beforeProcessFrame(p);
    pdaf_mmi_processFrame(p);
    pdaf_mmi_afterProcessFrame(p);
}

void pdaf_mmi_notifyAFResult(mmi_controller_t *c, int32_t *result, int32_t trigger_id)
{
    (void)trigger_id;
    mmi_chain_notify(&static_cast<pdaf_context_t *>(c->context)->chain, result);
}

// Goes through memcpy because the byte buffer gives no alignment guarantee for a 16-bit load. The
// value is signed, so negative offsets and shifts survive.
int16_t get_i16(const uint8_t *p, uint32_t off)
{
    int16_t v;
    memcpy(&v, p + off, sizeof(v));
    return v;
}

// Fixed layout of the parameter block: three 10-byte push rules from 0, eight 4-byte checks from
// 30, the rectangles from 64, three 4-byte shifts from 192 and a one-byte cycle count at 204. The
// rules' base pointers are not part of it; pdaf_mmi_load_request sets them.
void pdaf_mmi_copy_param(pdaf_context_t *p, const uint8_t *m)
{
    for (uint32_t i = 0; i < 3; i++) {
        mmi_vcm_info_t &v = p->vcm_rule[i];
        v.mode = get_i16(m, 10 * i);
        v.code = get_i16(m, 10 * i + 2);
        v.offset_a = get_i16(m, 10 * i + 4);
        v.offset_b = get_i16(m, 10 * i + 6);
        v.percent = get_i16(m, 10 * i + 8);
    }
    for (uint32_t i = 0; i < 8; i++) {
        p->check_info.entry[i].enable = get_i16(m, 30 + 4 * i);
        p->check_info.entry[i].threshold = get_i16(m, 32 + 4 * i);
    }
    memcpy(&p->focus_area, m + 64, sizeof(p->focus_area));
    for (uint32_t i = 0; i < 3; i++) {
        p->area_shift.dx[i][0] = get_i16(m, 192 + 4 * i);
        p->area_shift.dx[i][1] = get_i16(m, 194 + 4 * i);
    }
    p->totalCount = m[204];
}

// The answer to the parameter request sent at creation; named as its DCC and
// AFC twins, in its own namespace.
namespace pdaf {
void config_controller(void *ctx, const void *payload)
{
    auto *p = static_cast<pdaf_context_t *>(ctx);
    if (p == nullptr || payload == nullptr) {
        AF_LOGE(PDAF_TAG, "exit %s(), null mmi_context or null result\n", __func__);
        return;
    }
    uint8_t m[PDAF_PARAM_BYTES];
    // Reads the full 208 bytes that were requested, so the payload must be at least that long.
    memcpy(m, payload, sizeof(m));
    pdaf_mmi_copy_param(p, m);
    // Comes after the copy because the chain and its log use the received rectangles and cycle
    // count. This call starts the first cycle.
    pdaf_mmi_load_request(p);
}
}  // namespace pdaf

// The parameter request. Without an idle AF message it is asked again at the
// next frame (until a chain is loaded), as the chains' own requests are: a
// controller that never asked would stay idle for good, its test neither run
// nor reported.
bool pdaf_ask_params(pdaf_context_t *p)
{
    // The context goes along as the callback argument, so it must still exist when the answer
    // arrives. True means the request was sent, not that it was answered.
    if (mmi_send_request(CMD_PDAF_PARAM, nullptr, PDAF_PARAM_BYTES, pdaf::config_controller, p))
        return true;
    AF_LOGE(PDAF_TAG, "%s(), get_idle_msg fail\n", __func__);
    return false;
}

// Accepts the call and changes nothing; the settings come through the parameter request instead.
int32_t config_pdaf_controller(mmi_controller_t *c, const void *info)
{
    (void)c;
    (void)info;
    return 0;
}

// Accepts a null controller and passes it on with a null chain. The slot count and context size
// repeat what chain loading and creation used.
int32_t destroy_pdaf_controller(mmi_controller_t *c)
{
    auto *p = c == nullptr ? nullptr : static_cast<pdaf_context_t *>(c->context);
    return mmi_controller_free(c, p == nullptr ? nullptr : &p->chain, PDAF_SLOTS, sizeof(pdaf_context_t));
}

}  // namespace

// Writes *out on success and returns -1 if either allocation fails. The cycle counter and the
// chain are not set here, so the context must arrive zeroed from mmi_controller_alloc.
int create_pdaf_controller(mmi_controller_t **out, af_adapter_context_t *af_context)
{
    mmi_controller_t *c = nullptr;
    void *mem = nullptr;
    const int r = mmi_controller_alloc(&c, &mem, sizeof(pdaf_context_t));
    if (r != 0) {
        if (r == -1)
            AF_LOGE(PDAF_TAG, "exit %s(), failed to memory_alloc p_controller\n", __func__);
        else
            AF_LOGE(PDAF_TAG, "exit %s(), failed to memory_alloc pdaf_context\n", __func__);
        return -1;
    }
    auto *p = static_cast<pdaf_context_t *>(mem);
    p->af_context = af_context;
    p->focus_area = DefaultMMIFocusArea;
    p->check_info = DefaultMMICheckInfo;
    memcpy(p->vcm_rule, DefaultMMIVCMInfo, sizeof(p->vcm_rule));
    p->area_shift = DefaultMMIFocusAreaShift;
    // Provisional lens ends, replaced by the OTP values when the first chain is loaded.
    p->infinity = 125;
    p->macro = 800;
    for (int32_t &o : p->mMMIOutCome)
        o = -1;
    c->onFrame = pdaf_mmi_onFrame;
    c->notifyAFResult = pdaf_mmi_notifyAFResult;
    c->config = config_pdaf_controller;
    c->destroy = destroy_pdaf_controller;
    c->context = p;
    *out = c;
    // Sent last, once the defaults and af_context are in place for the callback to build on. A
    // failed send does not fail creation, since pdaf_mmi_onFrame asks again.
    p->param_sent = pdaf_ask_params(p) ? 1 : 0;
    return 0;
}
