// Stand-ins of the single-camera core for routines built elsewhere; each
// block is deleted when its real routine lands.
#include "algo/af/lumo/lumo_ext.h"
#include "algo/af/lumo/lumo_fv_glue.h"

// lumob: lens move, FV thresholds, focus result and debug text of the core (12.121, 12.170, 12.103)
namespace lumo {
void LumoAFSetVcmCode(int flow, int32_t code, zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = handle_of(core);
    h->pos = code;
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_vcm_code != nullptr)
        (void)d->af_set_vcm_code(d, flow, code, 0);
}
int32_t AFGetFVLowTH(int32_t code, int32_t topContrast, int32_t sample, zel_afcore_t *core, int32_t direction)
{
    return static_cast<int32_t>(static_cast<int64_t>(topContrast) * 94 / 100);
}
int32_t AFGetFVHighTH(int32_t topContrast, zel_afcore_t *core)
{
    return static_cast<int32_t>(static_cast<int64_t>(topContrast) * 106 / 100);
}
void LumoAFSetFocusResult(int flow, int32_t status, zel_afcore_t *core)
{
    if (status >= 0 && status <= 3)
        handle_of(core)->mResult = status;
}
void lumo_debug_log(ST_AF_DATA_HANDLE *h, const char *text, int32_t length) {}
}  // namespace lumo
