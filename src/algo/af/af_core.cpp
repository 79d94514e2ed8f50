// The AF core table's three dispatch functions: the main sensor's name picks
// the variant once ("DUAL" anywhere in it: the dual-camera one), and prepare
// and destroy follow the dual flag the create left in the table.
#include <cstring>

#include "algo/af/af_types.h"
#include "platform/isp_log.h"

int zel_afcore_create(zel_afcore_t **core, ZelAFDeviceImpl *afdevice, vcm_info_t *info, const char *name)
{
    if (core == nullptr || afdevice == nullptr || info == nullptr || name == nullptr) {
        ISP_LOGE("fw", "%s error: afcore=%p, afdevice=%p, vcm_info=%p, name=%p\n", __func__, (void *)core,
                 (void *)afdevice, (void *)info, (const void *)name);
        return -1;
    }
    *core = nullptr;
    int r;
    if (strstr(name, "DUAL") != nullptr) {
        ISP_LOGI("fw", "%s: product use Dual camera.\n", __func__);
        r = oru_create(core, afdevice, info);
        if (r == 0 && *core != nullptr)
            (*core)->dual = 1;
    } else {
        ISP_LOGI("fw", "%s: product use Single camera.\n", __func__);
        r = lumo_create(core, afdevice, info);
        if (r == 0 && *core != nullptr)
            (*core)->dual = 0;
    }
    if (*core == nullptr) {
        ISP_LOGE("fw", "%s: create the afcore instance error\n", __func__);
        return -1;
    }
    return r;
}

int zel_afcore_prepare(zel_afcore_t *core)
{
    if (core == nullptr) {
        ISP_LOGE("fw", "%s error\n", __func__);
        return -1;
    }
    if (core->dual) {
        ISP_LOGI("fw", "%s: product use Dual camera.\n", __func__);
        return oru_prepare(core);
    }
    ISP_LOGI("fw", "%s: product use Single camera.\n", __func__);
    return lumo_prepare(core);
}

int zel_afcore_destroy(zel_afcore_t *core)
{
    if (core == nullptr)
        return -1;
    if (core->dual) {
        ISP_LOGI("fw", "%s: product use Dual camera.\n", __func__);
        return oru_destroy(core);
    }
    ISP_LOGI("fw", "%s: product use Single camera.\n", __func__);
    return lumo_destroy(core);
}
