/*
 * Answers the PDAF glue's device calls from the fields of a PdBench, so a test sets values and
 * return codes and then reads back what the glue asked for. The constructor prepares both the
 * single-camera and the dual-camera context on one shared device, and set_dual() chooses which of
 * them the core points to. The remaining helpers encode calibration values and PD records into the
 * raw byte layout that the device slots hand over.
 */
#include "pd_bench.h"

#include "algo/af/oru/oru_handle.h"

namespace {

// The device functions are plain function pointers and ignore their device argument, so they find
// the bench here. Only one bench may exist at a time.
PdBench *g_bench;

int dev_calib(afdev_t *, void *req)
{
    auto *in = static_cast<pdaf_calib_input *>(req);
    // A failing calibration read returns before it writes, leaving the caller's buffers as they
    // were.
    if (g_bench->calib_rc != 0)
        return g_bench->calib_rc;
    memcpy(in->dccData, g_bench->dcc.data(), PDAF_DCC_BYTES);
    // The driver also fills the slope buffer; the glue overwrites it.
    memset(in->p_SlopeData, 0x77, PDAF_SLOPE_VALUES * 4);
    in->inf = 100;
    in->mac = 900;
    return 0;
}

int dev_analogue_gain(afdev_t *, uint32_t *gain)
{
    *gain = g_bench->gain;
    // The gain is written even when the return code reports failure, unlike the sensor mode below,
    // which is written only on success.
    return g_bench->gain_rc;
}

int dev_sensor_mode(afdev_t *, int32_t *mode)
{
    if (g_bench->sensor_mode_rc == 0)
        *mode = g_bench->sensor_mode;
    return g_bench->sensor_mode_rc;
}

int dev_cur_sensor_mode(afdev_t *, void *setting)
{
    if (g_bench->coord_rc == 0)
        memcpy(setting, &g_bench->coord, sizeof g_bench->coord);
    return g_bench->coord_rc;
}

int dev_pd_data(afdev_t *, void **pd)
{
    g_bench->pd_reads++;
    // The glue receives the bench's own buffer, not a copy. Without give_pd the pointer stays
    // unwritten while pd_rc is still returned, so success without data can be tested.
    if (g_bench->give_pd)
        *pd = g_bench->pd.data();
    return g_bench->pd_rc;
}

int dev_area_para(afdev_t *, void *area)
{
    auto *a = static_cast<PdafAreaSetting *>(area);
    g_bench->area_calls++;
    g_bench->area_mode = a->area_mode;
    g_bench->area_count = a->area_count;
    // Copies the whole array whatever area_count says, so tests can also look at the entries
    // beyond the count.
    memcpy(g_bench->areas, a->area, sizeof g_bench->areas);
    return 0;
}

int dev_yuv_to_raw(afdev_t *, const af_rect_t *yuv, af_rect_t *raw)
{
    g_bench->yuv_calls.push_back(*yuv);
    *raw = af_rect_t{2 * yuv->left, 2 * yuv->top, 2 * yuv->width, 2 * yuv->height};
    return g_bench->yuv_rc;
}

int dev_preview_size(afdev_t *, uint32_t *w, uint32_t *h)
{
    if (g_bench->preview_rc == 0) {
        *w = g_bench->preview_w;
        *h = g_bench->preview_h;
    }
    return g_bench->preview_rc;
}

int dev_raw_size(afdev_t *, uint32_t *w, uint32_t *h)
{
    *w = g_bench->raw_w;
    *h = g_bench->raw_h;
    return g_bench->raw_rc;
}

}  // namespace

PdBench::PdBench()
{
    g_bench = this;
    core_fakes::reset();
    memset(lumo.get(), 0, sizeof *lumo);
    oru.assign(sizeof(ST_AF_DATA_HANDLE), 0);
    memset(&lumoState, 0, sizeof lumoState);
    memset(&core, 0, sizeof core);
    // Clearing must precede the assignments below; slots that are not filled in stay null.
    memset(&dev, 0, sizeof dev);
    lumo->afdevice = &dev;
    lumo->pd.pdafGlue = &lumoState;
    reinterpret_cast<ST_AF_DATA_HANDLE *>(oru.data())->afdevice = &dev;
    set_dual(false);
    dev.pdaf_get_module_calib = dev_calib;
    dev.pdaf_get_analogue_gain = dev_analogue_gain;
    dev.pdaf_get_sensor_mode = dev_sensor_mode;
    dev.pdaf_get_cur_sensor_mode = dev_cur_sensor_mode;
    dev.pdaf_get_pd_data = dev_pd_data;
    dev.pdaf_set_area_para = dev_area_para;
    dev.af_yuvrect_to_rawrect = dev_yuv_to_raw;
    dev.af_get_preview_size = dev_preview_size;
    dev.af_get_raw_size = dev_raw_size;
    // A plain read-out: all-pixel addresses are the raw ones.
    memset(&coord, 0, sizeof coord);
    coord.x_evn_inc = coord.x_odd_inc = coord.y_evn_inc = coord.y_odd_inc = 1;
    coord.binning_type_h = coord.binning_type_v = 1;
    memset(areas, 0, sizeof areas);
    set_slopes(4096);
    pd_header();
}

void PdBench::set_dual(bool dual)
{
    // Only the core's view changes. Both contexts keep their contents, so a test can switch back
    // and forth.
    core.dual = dual ? 1 : 0;
    core.handle = dual ? static_cast<void *>(oru.data()) : static_cast<void *>(lumo.get());
}

PdafState *PdBench::oru_state()
{
    return reinterpret_cast<PdafState *>(reinterpret_cast<ST_AF_DATA_HANDLE *>(oru.data())->pdafState);
}

uint32_t *PdBench::oru_preview(bool height) const
{
    auto *h = reinterpret_cast<ST_AF_DATA_HANDLE *>(const_cast<uint8_t *>(oru.data()));
    return reinterpret_cast<uint32_t *>(height ? &h->preview_height : &h->preview_width);
}

char *PdBench::oru_module() { return reinterpret_cast<ST_AF_DATA_HANDLE *>(oru.data())->szSensorName; }

size_t PdBench::oru_module_size() const { return sizeof(ST_AF_DATA_HANDLE::szSensorName); }

PdBench::~PdBench()
{
    // The glue gives back only what it was handed, once.
    EXPECT_EQ(0, core_fakes::foreign_frees());
    g_bench = nullptr;
}

void PdBench::set_slopes(uint16_t slope)
{
    for (uint32_t i = 0; i < PDAF_SLOPE_VALUES; i++)
        set_dcc(i, slope);
}

void PdBench::set_dcc(uint32_t index, uint16_t value)
{
    // High byte first: 4096 is 0x1000 and is stored as 0x10, 0x00. Index 3 occupies bytes 6 and 7.
    dcc[2 * index] = static_cast<uint8_t>(value >> 8);
    dcc[2 * index + 1] = static_cast<uint8_t>(value);
}

void PdBench::pd_header(int16_t flagWord, uint8_t mode)
{
    // Low byte first, unlike the DCC values: the default 1020 is 0x3FC and becomes 0xFC, 0x03.
    pd[0] = static_cast<uint8_t>(flagWord);
    pd[1] = static_cast<uint8_t>(static_cast<uint16_t>(flagWord) >> 8);
    pd[2] = 0;
    pd[3] = mode;
}

void PdBench::pd_record(uint32_t i, int16_t level, int32_t phase)
{
    uint8_t *r = &pd[PDAF_PD_HEADER_SIZE + i * PDAF_PD_RECORD_SIZE];
    // The level sits above two low bits: 100 becomes 400, or 0x190, stored as 0x90, 0x01.
    const uint16_t conf = static_cast<uint16_t>(level * 4);
    // The ten-bit two's complement phase is split: bits 2 to 9 go here, bits 0 and 1 into r[5]. A
    // phase of -5 is 0x3FB, giving 0x3F8 here and 3 there. r[4] keeps its earlier value.
    const uint16_t word = static_cast<uint16_t>(phase & 0x3FC);
    r[0] = static_cast<uint8_t>(conf);
    r[1] = static_cast<uint8_t>(conf >> 8);
    r[2] = static_cast<uint8_t>(word);
    r[3] = static_cast<uint8_t>(word >> 8);
    r[5] = static_cast<uint8_t>(phase & 0x3);
}
