// The dual-camera AF core: one block holding the operation table and the data
// handle, the smartAF init and teardown, the per-frame stage machine, the
// combined result, stop focus and the filter operators of the statistics.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

// Size of the core block: the table, then the handle at the table's end
// rounded up to 4 bytes.
constexpr uint32_t AFAlignUp4(uint32_t v)
{
    return (v + 3u) & ~3u;
}
constexpr uint32_t ORU_CORE_BLOCK_SIZE = 67212;
static_assert(sizeof(zel_afcore_t) == 56, "core table size");
static_assert(AFAlignUp4(sizeof(zel_afcore_t)) + sizeof(ST_AF_DATA_HANDLE) <= ORU_CORE_BLOCK_SIZE, "core block");

// Creation and teardown, called by the framework's dispatch.
int oru_create(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *vcm_info);
int oru_prepare(zel_afcore_t *core);
int oru_destroy(zel_afcore_t *core);
int NormalCreate(zel_afcore_t **afcore, ZelAFDeviceImpl *afdevice, vcm_info_t *vcm_info);
int NormalPrepare(zel_afcore_t *core);

// Operation slots 0..6 and 8.
int oru_af_smartAF_init(zel_afcore_t *core);
int oru_af_smartAF_uninit(zel_afcore_t *core);
int oru_af_doAF(zel_afcore_t *core, int32_t afType);
int oru_af_return_af_result(zel_afcore_t *core);
int oru_af_stop_focus_process(zel_afcore_t *core);
int oru_af_handle_switch_uc(zel_afcore_t *core);
int oru_af_set_forced_result(zel_afcore_t *core, int32_t result);
int oru_af_set_stopped_state(zel_afcore_t *core);

int NormalAFSmartAFInit(zel_afcore_t *core);
int NormalSmartAFUninit(ST_AF_DATA_HANDLE *h);
int NormalAF(ST_AF_DATA_HANDLE *h, int32_t afType);
void AFError(int flow, ST_AF_DATA_HANDLE *h);
int NormalAFReturnAFResult(ST_AF_DATA_HANDLE *h);
int NormalAFStopFocusProcess(ST_AF_DATA_HANDLE *h);
void AFVaribleInit(ST_AF_DATA_HANDLE *h);

// The 26-word FV filter configuration of a flow's statistics.
struct AFFilterConfig {
    int32_t filter_x_h[5];
    int32_t filter_x_v[5];
    int32_t filter_y_h[5];
    int32_t filter_y_v[5];
    struct {
        int32_t grad_direction, thld_en, thld, square_en, fdog_dog, hist_shift;
    } algo_param;
};
static_assert(sizeof(AFFilterConfig) == 26 * 4, "filter configuration size");
void AFConfigArithmetic(AFFilterConfig *config, int iIndex);

// Resets the flow's window families and search range.
void OruAFAdjustRectInit(int flow, ST_AF_DATA_HANDLE *h);
// Copies curr.code of the flow's af_ctrl into the caller's record.
int OruGetCurrCodeFromNormalAF(zel_afcore_t *core, af_ctrl *record, int flow);
