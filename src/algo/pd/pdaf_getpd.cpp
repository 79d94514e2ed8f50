// PDAF glue: get PD. Checks the frame's PD buffer, unpacks its area records,
// runs the library per window, turns each defocus into a lens code and picks
// the best window.
#include <cstring>

#include "algo/pd/pdaf_glue_int.h"

namespace {

// Lens codes get PD accepts as the current position.
constexpr int32_t CODE_LOW = 80;
constexpr uint32_t CODE_SPAN = 820;  // up to 900
// Inner windows 0..3 lock the choice at this confidence with an OK verdict.
constexpr uint32_t LOCK_CONFIDENCE = 900;
constexpr int32_t INNER_WINDOWS = 4;

struct selection_t {
    uint32_t conf;
    int32_t flag;
    int32_t code;
    int32_t window;
    int16_t pd;
    int32_t lock;
};

int16_t read_i16(const uint8_t *p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

float pd_pixels(int16_t pd) { return static_cast<float>(pd) * 0.0625f; }

// A confidence word of -1 (0xFFFC) is a level of nothing: sign-extended into
// the unsigned level it would read as the highest confidence and report a
// failed measurement as an OK window.
uint32_t level_of(int16_t level) { return level > 0 ? static_cast<uint32_t>(level) : 0u; }

int32_t abs16(int16_t v) { return v < 0 ? -static_cast<int32_t>(v) : v; }

void take(selection_t &s, const PdafAfOutput *out, int32_t w)
{
    s.conf = out->confValue;
    s.code = out->vcmCode;
    s.flag = out->confFlag;
    s.window = w;
}

void PDAFGetBestWin(const pdaf_glue_t &g, int32_t w, const PdafAfOutput *out, selection_t &s)
{
    if (w < INNER_WINDOWS) {
        if (out->confValue > s.conf && s.lock != 1)
            take(s, out, w);
        if (s.conf >= LOCK_CONFIDENCE && s.flag == 1)
            s.lock = 1;
        return;
    }
    if (s.lock != 1 && out->confFlag == 1) {
        const int16_t pd = g.st->PhaseDifferenceArray[0][w];
        if (abs16(pd) > abs16(s.pd)) {
            take(s, out, w);
            s.pd = pd;
        }
    }
}

// The output's code, flag and confidence from the library output.
void output_from_library(const PdafState *st, int32_t curCode, PdafAfOutput *out)
{
    PDAFDefocusToVcmCode(-st->pdLibOutput.Defocus, curCode, out);
    out->confFlag = st->pdLibOutput.OkNgFlag == PDLIB_FLAG_OK ? 1 : 0;
    out->confValue = st->pdLibOutput.ConfidenceValue;
}

int32_t PDAFGetBestWindowAndCode(const pdaf_glue_t &g, int32_t w, const PdafAfInput *in, PdafAfOutput *out,
                                 PdafWindowResult *res, selection_t &s)
{
    PdafState *st = g.st;
    if (g.v->get_defocus(st) != 0)
        return -1;
    output_from_library(st, in->currentVcmCode, out);
    ISP_LOGI(PDAF_TAG, "PDAFGetPD() pdafAfOutput->confValue = %lu  pdafAfOutput->confFlag = %s\n",
             static_cast<unsigned long>(out->confValue), out->confFlag ? "1" : "0");
    res[w].vcm_pos = in->currentVcmCode;
    res[w].pd_code = out->vcmCode;
    res[w].pd_value = out->confValue;
    res[w].pd_info = pd_pixels(st->PhaseDifferenceArray[0][w]);
    res[w].pd_flag = out->confFlag;
    PDAFGetBestWin(g, w, out, s);
    return 0;
}

// Records of `cols` columns of `rows` rows; the row stride stays 16 records.
const uint8_t *parse_grid(const uint8_t *cursor, uint32_t rows, uint32_t cols, PdafState *st)
{
    for (uint32_t y = 0; y < rows; y++) {
        for (uint32_t x = 0; x < cols; x++) {
            PDAFGetAreaPDData(cursor, static_cast<int32_t>(x), static_cast<int32_t>(y), st);
            cursor += PDAF_PD_RECORD_SIZE;
        }
        cursor += (PDAF_PD_COLUMNS - cols) * PDAF_PD_RECORD_SIZE;
    }
    return cursor;
}

// The fixed modes run the library over every area with window 0's addresses.
int32_t fixed_mode_codes(const char *func, const pdaf_glue_t &g, uint32_t rows, uint32_t cols, const PdafAfInput *in,
                         PdafAfOutput *out)
{
    PdafState *st = g.st;
    PdLibInputData *li = &st->pdLibInput;
    const PdafWindow &w0 = st->winAllPixel.win[0];
    li->XAddressOfWindowStart = w0.x;
    li->YAddressOfWindowStart = w0.y;
    li->XAddressOfWindowEnd = static_cast<uint16_t>(w0.x + w0.width - 1);
    li->YAddressOfWindowEnd = static_cast<uint16_t>(w0.y + w0.height - 1);
    li->SlopeTable = reinterpret_cast<int32_t *>(st->pdafCalibInput.p_SlopeData);
    li->SlopeCoefficient = PDLIB_SLOPE_COEFFICIENT;
    int32_t r = g.dev->pdaf_get_analogue_gain(g.dev, &st->analogueGain);
    li->ImagerAnalogGain = st->analogueGain;
    li->PhasePixelDensity = 2304;
    PDAF_LOGD_AT(func, "PDAFGetPD() SonyPdLibInputData.XAddressOfWindowStart %hu\n", li->XAddressOfWindowStart);
    PDAF_LOGD_AT(func, "PDAFGetPD() SonyPdLibInputData.YAddressOfWindowStart %hu\n", li->YAddressOfWindowStart);
    PDAF_LOGD_AT(func, "PDAFGetPD() SonyPdLibInputData.XAddressOfWindowEnd %hu\n", li->XAddressOfWindowEnd);
    PDAF_LOGD_AT(func, "PDAFGetPD() SonyPdLibInputData.YAddressOfWindowEnd %hu\n", li->YAddressOfWindowEnd);
    PDAF_LOGD_AT(func, "PDAFGetPD() SonyPdLibInputData.ImagerAnalogGain %lu\n",
                 static_cast<unsigned long>(li->ImagerAnalogGain));
    for (uint32_t y = 0; y < rows; y++) {
        for (uint32_t x = 0; x < cols; x++) {
            li->PhaseDifference = st->PhaseDifferenceArray[y][x];
            li->ConfidenceLevel = level_of(st->ConfidenceLevelArray[y][x]);
            PDAF_LOGD_AT(func, "PDAFGetPD() ConfidenceLevelArray[%d][%d] = %hu\n", (int)y, (int)x,
                         static_cast<uint16_t>(st->ConfidenceLevelArray[y][x]));
            PDAF_LOGD_AT(func, "PDAFGetPD() PhaseDifferenceArray[%d][%d] = %hu\n", (int)y, (int)x,
                         static_cast<uint16_t>(st->PhaseDifferenceArray[y][x]));
            r |= g.v->get_defocus(st);
            if (r != 0) {
                r = -1;
                continue;
            }
            output_from_library(st, in->currentVcmCode, out);
            PDAF_LOGD_AT(func, "PDAFGetPD() pdafAfOutput->vcmCode[%d][%d] = %u\n", (int)y, (int)x,
                         static_cast<unsigned>(out->vcmCode));
            PDAF_LOGD_AT(func, "PDAFGetPD() pdafAfOutput->confValue[%d][%d] = %lu  pdafAfOutput->confFlag = %s\n",
                         (int)y, (int)x, static_cast<unsigned long>(out->confValue), out->confFlag ? "1" : "0");
        }
    }
    return r;
}

}  // namespace

void PDAFDefocusToVcmCode(int32_t negDefocus, int32_t curCode, PdafAfOutput *output)
{
    // The shift rounds toward minus infinity and moves the code by at most
    // 131072; a current code at the edge of 32 bits holds the sum there.
    const int64_t code = static_cast<int64_t>(curCode) + (negDefocus >> 14);
    output->vcmCode = code > INT32_MAX ? INT32_MAX : (code < INT32_MIN ? INT32_MIN : static_cast<int32_t>(code));
}

void PDAFGetAreaPDData(const uint8_t *record, int32_t x, int32_t y, PdafState *state)
{
    const int32_t i = static_cast<int32_t>(PDAF_PD_COLUMNS) * y + x;
    int16_t *level = &state->ConfidenceLevelArray[0][0];
    int16_t *phase = &state->PhaseDifferenceArray[0][0];
    level[i] = static_cast<int16_t>(read_i16(record) >> 2);
    const uint16_t word = static_cast<uint16_t>(record[2] | (record[3] << 8));
    // Only bits 1 and 0 of the low byte belong to the phase difference; the
    // byte ORed in whole and sign-extended turns 0x0050 with 0x83 into -557.
    int32_t a = static_cast<int16_t>(word & 0xFFFCu);
    a |= record[5] & 0x3;
    a &= ~0x200;
    if (word & 0x200u)
        a = static_cast<int32_t>(static_cast<uint32_t>(a & 0x1FF) | 0xFFFFFE00u);
    phase[i] = static_cast<int16_t>(a);
}

// The area records of each area mode, parsed into the arrays; the cursor
// moves past the records read.
static void PDAFGet16x12PDData(const uint8_t **cursor, PdafState *st)
{
    *cursor = parse_grid(*cursor, PDAF_PD_ROWS, PDAF_PD_COLUMNS, st);
}

static void PDAFGet8x6PDData(const uint8_t **cursor, PdafState *st)
{
    *cursor = parse_grid(*cursor, 6, 8, st);
}

static void PDAFGetFlexiblePDData(const uint8_t **cursor, PdafState *st)
{
    for (int32_t x = 0; x < PDAF_WINDOWS; x++, *cursor += PDAF_PD_RECORD_SIZE)
        PDAFGetAreaPDData(*cursor, x, 0, st);
}

// The library loop over the areas of a fixed mode.
static int32_t PDAFGet16X12ModePDCode(const pdaf_glue_t &g, const PdafAfInput *in, PdafAfOutput *out)
{
    return fixed_mode_codes(__func__, g, PDAF_PD_ROWS, PDAF_PD_COLUMNS, in, out);
}

static int32_t PDAFGet8X6ModePDCode(const pdaf_glue_t &g, const PdafAfInput *in, PdafAfOutput *out)
{
    return fixed_mode_codes(__func__, g, 6, 8, in, out);
}

const uint8_t *pdaf_fetch_pd(const pdaf_glue_t &g, int32_t *r)
{
    // The device writes the pointer only when it has one: a failed read
    // leaves the buffer the state already holds, and the frame goes on with it.
    void *pd = const_cast<uint8_t *>(g.st->pdData);
    *r |= g.dev->pdaf_get_pd_data(g.dev, &pd);
    g.st->pdData = static_cast<const uint8_t *>(pd);
    return g.st->pdData;
}

bool pdaf_header_valid(const uint8_t *pd, int32_t *flagHeader, int32_t *modeHeader)
{
    *flagHeader = (read_i16(pd) >> 2) & 0xFFFF;
    *modeHeader = static_cast<int8_t>(pd[3]);
    return *flagHeader == PDAF_AREA_FLAG_VALID && *modeHeader == PDAF_AREA_MODE_HEADER;
}

int32_t PDAFGetSonyPdLibInputData(const pdaf_glue_t &g, int32_t w, int16_t pd, int16_t level)
{
    PdafState *st = g.st;
    PdLibInputData *li = &st->pdLibInput;
    li->PhaseDifference = pd;
    li->ConfidenceLevel = level_of(level);
    const PdafWindow &win = st->winAllPixel.win[w];
    li->XAddressOfWindowStart = win.x;
    li->YAddressOfWindowStart = win.y;
    li->XAddressOfWindowEnd = static_cast<uint16_t>(win.x + win.width - 1);
    li->YAddressOfWindowEnd = static_cast<uint16_t>(win.y + win.height - 1);
    li->SlopeTable = reinterpret_cast<int32_t *>(st->pdafCalibInput.p_SlopeData);
    li->SlopeCoefficient = PDLIB_SLOPE_COEFFICIENT;
    const int32_t r = g.dev->pdaf_get_analogue_gain(g.dev, &st->analogueGain);
    li->ImagerAnalogGain = st->analogueGain;
    li->PhasePixelDensity = 2304;
    return r;
}

int32_t pdaf_get_pd(const pdaf_glue_t &g, const PdafAfInput *in, PdafAfOutput *out, PdafWindowResult *res,
                    int32_t start, int32_t end, int32_t *selected)
{
    PDAF_LOGI_AT(g.v->name.get_pd, "----PDAFGetPD()----\n");
    // A core without a context or PDAF state: nothing to read through (a
    // null dereference).
    if (g.st == nullptr || g.dev == nullptr)
        return -1;
    if (static_cast<uint32_t>(in->currentVcmCode) - static_cast<uint32_t>(CODE_LOW) > CODE_SPAN)
        return -1;
    PdafState *st = g.st;
    for (int32_t w = 0; w < PDAF_WINDOWS; w++) {
        res[w].vcm_pos = 0;
        res[w].pd_value = 0;
        res[w].pd_info = 0.0f;
        res[w].pd_flag = 0;
    }
    if (start < 0 || end > PDAF_WINDOWS || start > end) {
        start = 0;
        end = PDAF_WINDOWS;
    }
    *selected = -1;

    int32_t r = 0;
    const uint8_t *pd = pdaf_fetch_pd(g, &r);
    // No buffer was ever handed over: the header read would dereference a
    // null pointer.
    if (pd == nullptr) {
        PDAF_LOGD_AT(g.v->name.get_pd, "PDAFGetPD() returned %d\n", -1);
        return -1;
    }
    int32_t flagHeader, modeHeader;
    const bool valid = pdaf_header_valid(pd, &flagHeader, &modeHeader);
    PDAF_LOGI_AT(g.v->name.get_pd, "PDAFGetPD() AreaFlagHeader = 0x%08x\n", static_cast<unsigned>(flagHeader));
    PDAF_LOGI_AT(g.v->name.get_pd, "PDAFGetPD() areaModeHeader = 0x%08x\n", static_cast<unsigned>(modeHeader));
    if (!valid) {
        *pdaf_pd_invalid(g) = 1;
        PDAF_LOGI_AT(g.v->name.get_pd, "PDAFGetPD() PD config invalid\n");
        return 0;
    }
    *pdaf_pd_invalid(g) = 0;

    const uint8_t *cursor = pd + PDAF_PD_HEADER_SIZE;
    switch (st->areaMode) {
    case AREA_MODE_FIXED_16_12:
        PDAFGet16x12PDData(&cursor, st);
        r |= PDAFGet16X12ModePDCode(g, in, out);
        break;
    case AREA_MODE_FIXED_8_6:
        PDAFGet8x6PDData(&cursor, st);
        r |= PDAFGet8X6ModePDCode(g, in, out);
        break;
    case AREA_MODE_FLEXIBLE: {
        PDAFGetFlexiblePDData(&cursor, st);
        selection_t s = {0, 0, 0, 0, 0, 0};
        for (int32_t w = start; w < end; w++) {
            PDAF_LOGI_AT(g.v->name.get_pd, "PDAFGetPD() ----window = %d----\n", w);
            const int16_t phase = st->PhaseDifferenceArray[0][w];
            const int16_t level = st->ConfidenceLevelArray[0][w];
            // The window's input lines are those of the library input step.
            PDAF_LOGI_AT("PDAFGetSonyPdLibInputData", "PDAFGetPD() ConfidenceLevelArray[0][%d] = %hu\n", w,
                         static_cast<uint16_t>(level));
            PDAF_LOGI_AT("PDAFGetSonyPdLibInputData", "PDAFGetPD() PhaseDifferenceArray[0][%d] = 0x%x = %f\n", w,
                         static_cast<unsigned>(phase), static_cast<double>(phase) * 0.0625);
            r |= PDAFGetSonyPdLibInputData(g, w, phase, level);
            r |= PDAFGetBestWindowAndCode(g, w, in, out, res, s);
        }
        out->vcmCode = s.code;
        out->confValue = s.conf;
        out->confFlag = s.flag;
        *selected = s.window;
        PDAF_LOGI_AT(g.v->name.get_pd, "PDAFGetPD() PDAF selected Window: %d, PD out vcmCodeTop: 0x%x=%d\n", *selected,
                     static_cast<unsigned>(s.code), s.code);
        break;
    }
    default:
        break;
    }
    PDAF_LOGD_AT(g.v->name.get_pd, "PDAFGetPD() returned %d\n", r);
    return r;
}

int32_t LumoPDAFGetPD(const PdafAfInput *input, PdafAfOutput *output, PdafWindowResult *windows, int32_t start,
                      int32_t end, int32_t *selected, zel_afcore_t *core)
{
    return pdaf_get_pd(pdaf_glue(core, &pdaf_lumo), input, output, windows, start, end, selected);
}

int32_t OruPDAFGetPD(const PdafAfInput *input, PdafAfOutput *output, PdafWindowResult *windows, int32_t start,
                     int32_t end, int32_t *selected, zel_afcore_t *core)
{
    return pdaf_get_pd(pdaf_glue(core, &pdaf_oru), input, output, windows, start, end, selected);
}
