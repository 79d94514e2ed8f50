// PDAF glue: the two variants, the state's buffers, the module's defocus
// calibration (DCC) data, the calibration grid and the fixed part of the
// library input; initialisation and close.
#include <cstring>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/pd/pdaf_glue_int.h"
#include "platform/mem_manager.h"

namespace {

// Both wrappers give the library the input record the caller has just filled and leave the result
// in pdLibOutput. A non-zero return makes get PD drop the window before it reads that output.
int32_t sony_defocus(PdafState *st) { return SonyPdLibGetDefocus(&st->pdLibInput, &st->pdLibOutput); }
int32_t pdlib_defocus(PdafState *st) { return PdLibGetDefocus(&st->pdLibInput, &st->pdLibOutput); }

// The module names the dual-camera variant knows, in the order they are compared.
struct geometry_name_t {
    const char *name;
    // Index into pdaf_geometries, so reordering that table changes what every name here selects.
    uint32_t row;
};
const geometry_name_t geometry_names[] = {
    {"KLQ_IMX298_LITEON", 0},
    {"KLQ_IMX298_SUNNY", 0},
    {"ZUT_IMX286_LITEON", 1},
    {"ZUT_IMX286_SUNNY", 1},
};

// Threshold of every OK/NG knot: flat at 145 over all gains up to 2^27 - 1.
constexpr uint32_t OKNG_GAIN_MAX = 134217727;
constexpr int32_t OKNG_THRESHOLD = 145;

// The first DCC value of a module without (or with erased) calibration; the
// value at index 96 the same marks an 8 x 6 calibration.
bool dcc_blank(int32_t v) { return v == 0 || v == 0xFFFF; }

// The slot takes the result even when it is NULL, which is what lets release() skip it later. A
// pointer already in the slot is overwritten without being freed, so old buffers have to be
// released first.
void *alloc_into(void **slot, uint32_t size)
{
    *slot = memory_alloc(size);
    return *slot;
}

// Takes the pointer by reference and clears it, so a second release of the same slot does nothing.
// The casts let one template serve pointers to const data as well.
template <typename T>
void release(T *&p)
{
    if (p != nullptr) {
        memory_free(const_cast<void *>(static_cast<const void *>(p)));
        p = nullptr;
    }
}

}  // namespace

static void release_buffers(PdafState *st);

// The names are matched by position to pdaf_op_names_t; a swapped pair would still compile and put
// log lines under the wrong operation.
const pdaf_variant_t pdaf_lumo = {
    false,
    sony_defocus,
    LumoSonyPdLibTransOutputRectToPdafRect,
    SonyPdLibGetVersion,
    {"LumoPDAFInit", "LumoPDAFClose", "LumoPDAFConfigurePD", "LumoPDAFGetPD", "LumoPDAFMMIConfigurePD",
     "LumoPDAFMMIGetPD", "lumo_mmi_pd_set_focus_rect", "lumo_mmi_pd_get_vcm_code"}};
const pdaf_variant_t pdaf_oru = {
    true,
    pdlib_defocus,
    PdLibTransOutputRectToPdafRect,
    PdLibGetVersion,
    {"OruPDAFInit", "OruPDAFClose", "OruPDAFConfigurePD", "OruPDAFGetPD", "OruPDAFMMIConfigurePD", "OruPDAFMMIGetPD",
     "oru_mmi_pd_set_focus_rect", "oru_mmi_pd_get_vcm_code"}};

// PDAFInitParam picks a row through geometry_names, while the single-camera variant uses row 0
// directly through pdaf_geometry().
const PdafGeometry pdaf_geometries[] = {
    {-32, 88, 4567, 72, 3407, 4656, 3496, 280, 278, 560, 556},
    {-64, 64, 3967, 16, 2991, 4032, 3016, 244, 248, 488, 496},
};

// Returns a snapshot by value: when the context can't be resolved, device and state stay NULL,
// which the operations test before they touch anything. A state attached to the handle later is
// not seen by a glue record made earlier.
pdaf_glue_t pdaf_glue(zel_afcore_t *core, const pdaf_variant_t *v)
{
    pdaf_glue_t g = {v, {}, nullptr, nullptr};
    if (pdaf_fields_of(core, v->dual, &g.f)) {
        g.dev = g.f.afdevice;
        g.st = g.f.pdafState;
    }
    return g;
}

// The dual-camera handle's PDAF state bytes hold the state record.
static_assert(sizeof(PdafState) <= sizeof(ST_AF_DATA_HANDLE::pdafState), "PDAF state in the dual-camera handle");
static_assert(offsetof(ST_AF_DATA_HANDLE, pdafState) % alignof(PdafState) == 0, "PDAF state alignment");

// The handle is cast by `dual` alone, without looking at the core's own mark, so a wrong value
// reads one layout as the other. True only means that a context exists: in the single-camera case
// pdafState may still be NULL.
bool pdaf_fields_of(zel_afcore_t *core, bool dual, pdaf_af_fields_t *out)
{
    *out = pdaf_af_fields_t{};
    if (core == nullptr || core->handle == nullptr)
        return false;
    if (dual) {
        ST_AF_DATA_HANDLE *h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
        // The state is not a separate allocation here; it lies over bytes of the handle and lives
        // exactly as long as the handle does.
        PdafState *st = reinterpret_cast<PdafState *>(h->pdafState);
        out->afdevice = h->afdevice;
        out->pdafState = st;
        out->bPDConfigInvalid = &st->bPDConfigInvalid;
        out->preview_width = reinterpret_cast<uint32_t *>(&h->preview_width);
        out->preview_height = reinterpret_cast<uint32_t *>(&h->preview_height);
        out->moduleName = h->szSensorName;
        out->moduleNameSize = sizeof h->szSensorName;
    } else {
        lumo::ST_AF_DATA_HANDLE *h = static_cast<lumo::ST_AF_DATA_HANDLE *>(core->handle);
        out->afdevice = h->afdevice;
        out->pdafState = static_cast<PdafState *>(h->pd.pdafGlue);
        // This flag lies in the handle itself, so its address is usable even while pdafGlue is
        // NULL. The module name and its size keep the cleared values from above.
        out->bPDConfigInvalid = &h->pd.bPDConfigInvalid;
        out->preview_width = reinterpret_cast<uint32_t *>(&h->preview_width);
        out->preview_height = reinterpret_cast<uint32_t *>(&h->preview_height);
    }
    return true;
}

int32_t *pdaf_pd_invalid(const pdaf_glue_t &g) { return g.f.bPDConfigInvalid; }

// The dual-camera result points into the state, so it needs a non-NULL g.st and is meaningful only
// after PDAFInitParam has copied a row there.
const PdafGeometry *pdaf_geometry(const pdaf_glue_t &g) { return g.v->dual ? &g.st->defaultGeometry : &pdaf_geometries[0]; }

// Returns 1 as soon as a needed buffer is missing and frees nothing itself: whatever was obtained
// stays in its slot for release_buffers(). The content is cleared only once every allocation has
// succeeded, apart from the line table.
int32_t PDAFMemoryAlloc(const pdaf_glue_t &g)
{
    PdafState *st = g.st;
    PdLibInputData *in = &st->pdLibInput;
    // Sizes are in bytes. The knot tables are sized for the larger 16 x 12 grid, so an 8 x 6
    // calibration uses only their first entries.
    struct {
        void **slot;
        uint32_t size;
    } const buffers[] = {
        {reinterpret_cast<void **>(&st->pdafCalibInput.dccData), PDAF_DCC_BYTES},
        {reinterpret_cast<void **>(&st->pdafCalibInput.p_SlopeData), PDAF_SLOPE_VALUES * 4},
        {reinterpret_cast<void **>(&in->OffsetTable), PDAF_SLOPE_VALUES * 4},
        {reinterpret_cast<void **>(&in->XKnotAddressTable), 16 * 2},
        {reinterpret_cast<void **>(&in->YKnotAddressTable), 12 * 2},
        {reinterpret_cast<void **>(&in->OkNgThresholdLineTable), PDAF_OKNG_LINES * sizeof(OkNgThresholdLine)},
        {reinterpret_cast<void **>(&in->XOkNgKnotAddressTable), 2 * 2},
        {reinterpret_cast<void **>(&in->YOkNgKnotAddressTable), 2 * 2},
        {reinterpret_cast<void **>(&st->areaPara.area), PDAF_WINDOWS * sizeof(pdaf_area_t)},
    };
    bool missing = false;
    for (const auto &b : buffers)
        if (alloc_into(b.slot, b.size) == nullptr)
            missing = true;
    // Cleared at once: close frees the lines of a table whose lines were
    // never all allocated, and the allocator does not clear.
    if (in->OkNgThresholdLineTable != nullptr)
        memset(in->OkNgThresholdLineTable, 0, PDAF_OKNG_LINES * sizeof(OkNgThresholdLine));
    if (missing)
        return 1;

    // A return from the middle of this loop leaves the remaining lines with the NULL pointers of
    // the cleared table, so releasing them is harmless.
    for (uint32_t i = 0; i < PDAF_OKNG_LINES; i++) {
        OkNgThresholdLine &line = in->OkNgThresholdLineTable[i];
        void *gain = alloc_into(reinterpret_cast<void **>(&line.GainPoints), 2 * 4);
        void *thr = alloc_into(reinterpret_cast<void **>(&line.ThresholdPoints), 2 * 4);
        if (gain == nullptr || thr == nullptr)
            return 1;
    }

    // The line table was cleared when allocated and now holds the lines' buffers.
    for (const auto &b : buffers)
        if (*b.slot != in->OkNgThresholdLineTable)
            memset(*b.slot, 0, b.size);
    for (uint32_t i = 0; i < PDAF_OKNG_LINES; i++) {
        OkNgThresholdLine &line = in->OkNgThresholdLineTable[i];
        memset(line.GainPoints, 0, 2 * 4);
        memset(line.ThresholdPoints, 0, 2 * 4);
        line.PointCount = 0;
    }
    return 0;
}

// Needs the buffers of PDAFMemoryAlloc, since it reads dccData and writes p_SlopeData. A device
// error is returned before any value is converted.
int32_t PDAFGetDCCData(const pdaf_glue_t &g)
{
    PdafState *st = g.st;
    int32_t r = g.dev->pdaf_get_module_calib(g.dev, &st->pdafCalibInput);
    if (r != 0)
        return r;
    ISP_LOGI(PDAF_TAG, "PDAFInit(): printing DCC value starts -----\n");
    const uint8_t *dcc = st->pdafCalibInput.dccData;
    // Each value is two bytes, high byte first, widened to 32 bits: 0x12 followed by 0x34 gives
    // 0x1234 = 4660. No sign is extended, so values run from 0 to 65535 and two 0xFF bytes become
    // the 0xFFFF that dcc_blank() tests for.
    int32_t *slope = reinterpret_cast<int32_t *>(st->pdafCalibInput.p_SlopeData);
    for (uint32_t i = 0; i < PDAF_SLOPE_VALUES; i++)
        slope[i] = static_cast<int32_t>((static_cast<uint32_t>(dcc[2 * i]) << 8) | dcc[2 * i + 1]);
    ISP_LOGI(PDAF_TAG, "\nPDAFInit(): printing DCC value ends -----\n");
    return 0;
}

// Derives the calibration grid from the slope values, then fills the knot, image-size and
// threshold parts of the library input. A blank calibration gives 1, yet the rest is still filled
// in.
int32_t PDAFDataInit(const pdaf_glue_t &g)
{
    PdafState *st = g.st;
    PdLibInputData *in = &st->pdLibInput;
    const PdafGeometry *geo = pdaf_geometry(g);
    const int32_t *slope = reinterpret_cast<const int32_t *>(st->pdafCalibInput.p_SlopeData);
    int32_t result = 0;

    if (g.v->dual) {
        memset(&st->winAllPixel, 0, sizeof st->winAllPixel);
        memset(&st->winRaw, 0, sizeof st->winRaw);
        memset(&st->winPreview, 0, sizeof st->winPreview);
    }
    // pdaf_get_pd switches on this value; flexible mode is the one that evaluates window by window
    // and selects a best window.
    st->areaMode = AREA_MODE_FLEXIBLE;
    st->areaPara.area_mode = AREA_MODE_FLEXIBLE;
    ISP_LOGD(PDAF_TAG, "PDAFInit() areaMode = %d\n", st->areaMode);

    st->calibMode = PDAF_CALIB_16X12;
    // With a blank first value the entry at index 96 is not looked at, so the mode stays 16 x 12
    // and only the result reports the problem.
    if (dcc_blank(slope[0])) {
        ISP_LOGE(PDAF_TAG, "PDAFInit() cannot set knot points under unknown mode\n");
        result = 1;
    } else if (dcc_blank(slope[96])) {
        st->calibMode = PDAF_CALIB_8X6;
    }
    ISP_LOGI(PDAF_TAG, "PDAFInit() calibMode=%d\n", st->calibMode);

    uint32_t aw, ah;
    if (st->calibMode == PDAF_CALIB_16X12) {
        ISP_LOGD(PDAF_TAG, "PDAFInit() set knot points under 16x12 calibration mode\n");
        in->XKnotCount = 16;
        in->YKnotCount = 12;
        aw = geo->areaWidth16x12;
        ah = geo->areaHeight16x12;
    } else {
        ISP_LOGD(PDAF_TAG, "PDAFInit() set knot points under 8x6 calibration mode\n");
        in->XKnotCount = 8;
        in->YKnotCount = 6;
        aw = geo->areaWidth8x6;
        ah = geo->areaHeight8x6;
    }
    // Knots at the area centres.
    for (uint32_t i = 0; i < in->XKnotCount; i++)
        in->XKnotAddressTable[i] = static_cast<uint16_t>(geo->xOffset + (2 * i + 1) * (aw / 2));
    // With an offset of 10 and an area height of 100 the knots fall at 60, 160 and 260. The
    // halving is an integer division, so an odd height of 101 would also step by 100.
    for (uint32_t j = 0; j < in->YKnotCount; j++)
        in->YKnotAddressTable[j] = static_cast<uint16_t>(geo->yOffset + (2 * j + 1) * (ah / 2));

    in->XImageSize = geo->imageWidth;
    in->YImageSize = geo->imageHeight;

    in->XOkNgKnotCount = 2;
    in->YOkNgKnotCount = 2;
    // Each line uses both of the two points allocated for it; a larger PointCount would need
    // larger buffers in PDAFMemoryAlloc.
    for (uint32_t i = 0; i < PDAF_OKNG_LINES; i++) {
        OkNgThresholdLine &line = in->OkNgThresholdLineTable[i];
        line.PointCount = 2;
        line.GainPoints[0] = 0;
        line.GainPoints[1] = OKNG_GAIN_MAX;
        line.ThresholdPoints[0] = OKNG_THRESHOLD;
        line.ThresholdPoints[1] = OKNG_THRESHOLD;
    }
    // Knots at 0 and at the full image size enclose every pixel coordinate, the last being size -
    // 1.
    in->XOkNgKnotAddressTable[0] = 0;
    in->XOkNgKnotAddressTable[1] = in->XImageSize;
    in->YOkNgKnotAddressTable[0] = 0;
    in->YOkNgKnotAddressTable[1] = in->YImageSize;
    return result;
}

// Looks up the module name and copies its geometry row into the state, where pdaf_geometry() finds
// it. A missing name counts as size 0, matches nothing and returns 1.
int32_t PDAFInitParam(const pdaf_glue_t &g)
{
    const char *name = g.f.moduleName;
    const size_t size = name != nullptr ? g.f.moduleNameSize : 0;
    for (const geometry_name_t &n : geometry_names) {
        // The bound is the size of the name buffer, not the length of the known name, so the
        // comparison runs on to the terminator and a longer name that merely starts with a known
        // one does not match.
        if (size > 0 && strncmp(name, n.name, size) == 0) {
            g.st->defaultGeometry = pdaf_geometries[n.row];
            g.st->pdLibInput.InvalidPhaseDifferenceUnit = pdaf_geometries[n.row].invalidPdUnit;
            return 0;
        }
    }
    // The VCM-range calculation that fills the name buffer always terminates it.
    ISP_LOGE(PDAF_TAG, "PDAFInitParam() error! Unsopported sensor name: %s\n", size > 0 ? name : "");
    return 1;
}

// Runs in a fixed order: release old buffers, choose the geometry (dual camera), allocate, read
// the calibration, then derive the library input. A failure leaves the buffers allocated, so the
// caller has to close.
int32_t pdaf_init(const pdaf_glue_t &g)
{
    // A core without a context or PDAF state: nothing to initialise (a null
    // dereference).
    if (g.st == nullptr || g.dev == nullptr)
        return 1;
    PDAF_LOGD_AT(g.v->name.init, "PDAFInit()\n");
    PdLibVersion version;
    g.v->get_version(&version);
    PDAF_LOGI_AT(g.v->name.init, "PDAFInit() version = %lu.%lu\n", static_cast<unsigned long>(version.Major),
                 static_cast<unsigned long>(version.Minor));

    // A core initialised again without a close in between (the dual-camera
    // core closes only when an initialisation fails) gives back the buffers
    // of the last initialisation instead of losing them.
    release_buffers(g.st);
    int32_t r;
    if (g.v->dual) {
        // Allocation runs even when the name is unknown, but the combined result is then non-zero
        // and the calibration steps are skipped. The unit PDAFInitParam stores survives, because
        // PDAFMemoryAlloc clears the buffers and not the input record.
        int32_t p = PDAFInitParam(g);
        r = p | PDAFMemoryAlloc(g);
    } else {
        r = PDAFMemoryAlloc(g);
    }
    if (r == 0) {
        // Must come before PDAFDataInit, which chooses the grid from the slope values converted
        // here.
        r = PDAFGetDCCData(g);
        if (r != 0)
            return r;
        r = PDAFDataInit(g);
        if (r != 0)
            return r;
    }
    PDAF_LOGD_AT(g.v->name.init, "PDAFInit() returned %d\n", r);
    return r;
}

// Needs no AF device, only the state, and frees the buffers but not the state record itself. A
// missing state counts as already closed.
int32_t pdaf_close(const pdaf_glue_t &g)
{
    if (g.st == nullptr)
        return 0;
    PDAF_LOGD_AT(g.v->name.close, "PDAFClose() start\n");
    release_buffers(g.st);
    PDAF_LOGD_AT(g.v->name.close, "PDAFClose() end returned %d\n", 0);
    return 0;
}

// Frees every non-NULL pointer it finds, so the state must have been zeroed before its first
// initialisation; leftover bytes would be taken for buffers.
static void release_buffers(PdafState *st)
{
    PdLibInputData *in = &st->pdLibInput;
    release(st->pdafCalibInput.dccData);
    release(st->pdafCalibInput.p_SlopeData);
    release(in->OffsetTable);
    release(in->XKnotAddressTable);
    release(in->YKnotAddressTable);
    // The lines' own buffers go first, because the pointers to them are stored in the table that
    // is freed next.
    if (in->OkNgThresholdLineTable != nullptr) {
        for (uint32_t i = 0; i < PDAF_OKNG_LINES; i++) {
            release(in->OkNgThresholdLineTable[i].GainPoints);
            release(in->OkNgThresholdLineTable[i].ThresholdPoints);
        }
    }
    release(in->OkNgThresholdLineTable);
    release(in->XOkNgKnotAddressTable);
    release(in->YOkNgKnotAddressTable);
    release(st->areaPara.area);
}

// The variant chosen here also decides which handle layout the core's context is read in, so each
// entry point must be given a core of its own kind.
int32_t LumoPDAFInit(zel_afcore_t *core) { return pdaf_init(pdaf_glue(core, &pdaf_lumo)); }
int32_t OruPDAFInit(zel_afcore_t *core) { return pdaf_init(pdaf_glue(core, &pdaf_oru)); }
int32_t LumoPDAFClose(zel_afcore_t *core) { return pdaf_close(pdaf_glue(core, &pdaf_lumo)); }
int32_t OruPDAFClose(zel_afcore_t *core) { return pdaf_close(pdaf_glue(core, &pdaf_oru)); }
