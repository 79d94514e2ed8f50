// Stand-in for the dual-camera AF core until it lands: a reference hill climb
// over the lens range. A triggered run steps the main lens through the range,
// reads the focus value of statistics window 1 each frame, and ends on the
// best code once the value has fallen past its peak (or the range ends):
// result 2 while it runs, then 1, or 0 when nothing had contrast.
#include <cstring>

#include "algo/af/af_log.h"
#include "algo/af/af_types.h"
#include "algo/af/af_zel.h"

namespace {

constexpr int32_t kSteps = 16;          // lens positions a run visits at most
constexpr uint32_t kStatWindow = 1;     // the focus window the run reads
constexpr uint32_t kStatSize = 368;

struct standin_core_t {
    zel_afcore_t core;                  // first: the framework's view
    ZelAFDeviceImpl *dev;
    int32_t start, end, step;
    int32_t active;
    int32_t code;
    int32_t best_code;
    uint64_t best_fv;
    int32_t result;
};

standin_core_t *self(zel_afcore_t *core)
{
    return reinterpret_cast<standin_core_t *>(core);
}

int32_t move_lens(standin_core_t *s, int32_t code)
{
    s->code = code;
    return s->dev->af_set_vcm_code(s->dev, AF_FLOW_PRIMARY, code, code);
}

uint64_t focus_value(standin_core_t *s)
{
    void *stat = nullptr;
    if (s->dev->af_get_stat_data(s->dev, AF_FLOW_PRIMARY, &stat, kStatSize) != 0 || stat == nullptr)
        return 0;
    uint64_t fv = 0;
    memcpy(&fv, static_cast<const uint8_t *>(stat) + 8 * kStatWindow, sizeof(fv));
    return fv;
}

int init(zel_afcore_t *core)
{
    self(core)->result = AF_FOCUS_INACTIVE;
    return 0;
}

int uninit(zel_afcore_t *core)
{
    self(core)->active = 0;
    return 0;
}

int do_af(zel_afcore_t *core, int32_t type)
{
    standin_core_t *s = self(core);
    if (type != TAF && type != FCAF)
        return 0;
    if (!s->active) {
        s->active = 1;
        s->best_fv = 0;
        s->best_code = s->start;
        s->result = AF_FOCUS_PROCESSING;
        return move_lens(s, s->start);
    }
    // The value of this frame belongs to the code set at the previous one.
    const uint64_t fv = focus_value(s);
    if (fv > s->best_fv) {
        s->best_fv = fv;
        s->best_code = s->code;
    }
    const bool past_peak = s->best_fv > 0 && fv * 4 < s->best_fv * 3;
    if (past_peak || s->code >= s->end) {
        s->active = 0;
        s->result = s->best_fv > 0 ? AF_FOCUS_SUCCEED : AF_FOCUS_FAIL;
        return move_lens(s, s->best_code);
    }
    const int32_t next = s->code + s->step;
    return move_lens(s, next > s->end ? s->end : next);
}

int return_result(zel_afcore_t *core)
{
    return self(core)->result;
}

int stop_focus(zel_afcore_t *core)
{
    standin_core_t *s = self(core);
    if (s->active) {
        s->active = 0;
        s->result = AF_FOCUS_FAIL;
    }
    return 0;
}

int forced_result(zel_afcore_t *core, int32_t result)
{
    (void)core;
    AF_LOGI(AF_ADAPTER_TAG, "%s, result=%d\n", __func__, (int)result);
    return 0;
}

int top_contrast(zel_afcore_t *core, int32_t flow, int32_t *code)
{
    (void)flow;
    if (code == nullptr)
        return -1;
    *code = self(core)->best_code;
    return 0;
}

int stopped_state(zel_afcore_t *core)
{
    (void)core;
    return 0;
}

int pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n)
{
    (void)core, (void)rects, (void)n;
    return 0;
}

// Every window answers the code the last run ended on.
int pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes)
{
    (void)rects, (void)curCode;
    if (codes == nullptr || n < 0)
        return -1;
    for (int32_t i = 0; i < n; i++)
        codes[i] = self(core)->best_code;
    return 0;
}

}  // namespace

namespace {

int standin_create(zel_afcore_t **core, ZelAFDeviceImpl *afdevice, vcm_info_t *info)
{
    auto *s = static_cast<standin_core_t *>(zel_malloc(sizeof(standin_core_t)));
    if (s == nullptr)
        return -1;
    memset(s, 0, sizeof(*s));
    s->core.af_smartAF_init = init;
    s->core.af_smartAF_uninit = uninit;
    s->core.af_doAF = do_af;
    s->core.af_return_af_result = return_result;
    s->core.af_stop_focus_process = stop_focus;
    s->core.af_handle_switch_uc = nullptr;   // as the single-camera variant leaves it
    s->core.af_set_forced_result = forced_result;
    s->core.af_get_top_contrast = top_contrast;
    s->core.af_set_stopped_state = stopped_state;
    s->core.mmi_pd_set_focus_rect = pd_set_focus_rect;
    s->core.mmi_pd_get_vcm_code = pd_get_vcm_code;
    s->dev = afdevice;
    const vcm_info_t *calib = info;
    s->start = calib->offsetInit;
    s->end = calib->fullRange;
    if (s->start < 0 || s->end > 1023 || s->start >= s->end) {
        s->start = 0;
        s->end = 1023;
    }
    s->step = (s->end - s->start + kSteps - 1) / kSteps;
    if (s->step < 1)
        s->step = 1;
    s->result = AF_FOCUS_INACTIVE;
    *core = &s->core;
    return 0;
}

int standin_prepare(zel_afcore_t *core)
{
    self(core)->active = 0;
    return 0;
}

int standin_destroy(zel_afcore_t *core)
{
    zel_free(core);
    return 0;
}

}  // namespace

// The dual-camera variant runs the reference climb until its own core lands.
int oru_create(zel_afcore_t **core, ZelAFDeviceImpl *afdevice, vcm_info_t *info)
{
    return standin_create(core, afdevice, info);
}
int oru_prepare(zel_afcore_t *core)
{
    return standin_prepare(core);
}
int oru_destroy(zel_afcore_t *core)
{
    return standin_destroy(core);
}
