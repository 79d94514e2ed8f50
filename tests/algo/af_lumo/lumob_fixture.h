// A zeroed single-camera handle with its af_ctrl record, tuning copy and core
// table, for the curve, search and choice routines tested without booting.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/core/core_fakes.h"

namespace lumob {

// Lens codes the device was asked to move to.
inline std::vector<int32_t> &moves()
{
    static std::vector<int32_t> m;
    return m;
}

struct Core {
    std::unique_ptr<lumo::ST_AF_DATA_HANDLE> h{new lumo::ST_AF_DATA_HANDLE()};
    lumo::af_ctrl ctrl{};
    zel_afcore_t core{};
    ZelAFDeviceImpl dev{};
    Core()
    {
        moves().clear();
        dev.af_set_vcm_code = [](ZelAFDeviceImpl *, int32_t, int32_t code, int32_t) {
            moves().push_back(code);
            return 0;
        };
        dev.af_set_stat_area = [](ZelAFDeviceImpl *, int32_t, const af_rect_t *, int32_t) { return 0; };
        h->afdevice = &dev;
        core_fakes::reset();
        core_fakes::set_log_mask(0xf);
        core.handle = h.get();
        h->af_ctrl = &ctrl;
        ctrl.vcm_info = &h->vcm_info;
        vcm_info_t &v = h->vcm_info;
        v.offsetInit = 100;
        v.fullRange = 700;
        v.coarseStep = 40;
        v.fineStep = 16;
        h->otp.start = 144;
        h->otp.end = 640;
        h->iDownJudgeMaxFv = 1000000;
        h->ContinueTrySteps = 3;
        h->continue_steps = 3;
    }
    zel_afcore_t *c() { return &core; }
};

// A curve from {code, contrast} pairs.
inline std::vector<lumo::af_point_t> curve(std::initializer_list<std::pair<int, int>> pts)
{
    std::vector<lumo::af_point_t> v;
    for (auto &p : pts)
        v.push_back({p.second, p.first, 0});
    return v;
}

}  // namespace lumob
