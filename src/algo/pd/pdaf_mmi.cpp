// PDAF glue: the PD factory test. The test station names up to 8 preview
// windows; the first operation puts the sensor's PD areas on them, the second
// (frames later) turns each window's phase difference into a lens code.
#include <cstring>

#include "algo/pd/pdaf_glue_int.h"

namespace {

// Runs the test in two passes that share PdafState. In the first, the focus rectangles become a
// table of eight windows, each of which is converted from preview to raw to all-pixel coordinates,
// stored in the state and sent to the AF device as flexible areas. In the second, the PD buffer is
// fetched and decoded, and the windows asked for go through the variant's defocus routine one
// after another to give lens codes. The second pass uses the windows and preview size left by the
// first, so the order matters. The functions at the end bind this shared code to the lumo or oru
// variant.
bool count_ok(int32_t n) { return n >= 1 && n <= PDAF_WINDOWS; }

// The window table: rectangles 0..n-1 enabled, the rest zero.
void build_table(const af_rect_t *rects, int32_t n, uint32_t pw, uint32_t ph, int32_t code, PdafAfInput *table)
{
    // Clearing first is what leaves windowEnable at 0 for the entries from n on; configure copies
    // that field to the device request.
    memset(table, 0, PDAF_WINDOWS * sizeof(PdafAfInput));
    // The loop covers the whole table because the preview size goes into the unused entries too;
    // rects is read only below n.
    for (int32_t i = 0; i < PDAF_WINDOWS; i++) {
        table[i].previewImageWidth = pw;
        table[i].previewImageHeight = ph;
        if (i < n) {
            // A negative edge survives the unsigned field: a left of -10 is held as 4294967286,
            // and the cast back to int32_t in pdaf_mmi_configure gives -10 again.
            table[i].rectStartX = static_cast<uint32_t>(rects[i].left);
            table[i].rectStartY = static_cast<uint32_t>(rects[i].top);
            table[i].rectWidth = static_cast<uint32_t>(rects[i].width);
            table[i].rectHeight = static_cast<uint32_t>(rects[i].height);
            table[i].currentVcmCode = code;
            table[i].windowEnable = 1;
        }
    }
}

}  // namespace

// Dumps the slope table to the log and doubles as the check that one exists: pdaf_mmi_configure
// gives up when this returns -1. g.st is dereferenced at once, so the caller must have tested it.
int32_t PDAFMMIPrintDCC(const pdaf_glue_t &g)
{
    const int32_t *slope = reinterpret_cast<const int32_t *>(g.st->pdafCalibInput.p_SlopeData);
    if (slope == nullptr) {
        ISP_LOGE(PDAF_TAG, "PDAFMMIPrintDCC() p_cpy_SlopeData is NULL\n");
        return -1;
    }
    (void)ISP_LOG_PRINTF("PDAFMMIPrintDCC() start print DCC");
    // A line break precedes every 16th value, index 0 included, so the 192 values come out as 12
    // rows below the start message. They are printed unsigned: a slope of -1 shows as 4294967295.
    for (uint32_t i = 0; i < PDAF_SLOPE_VALUES; i++) {
        if (i % 16 == 0)
            (void)ISP_LOG_PRINTF("\n");
        (void)ISP_LOG_PRINTF("%5lu ", static_cast<unsigned long>(static_cast<uint32_t>(slope[i])));
    }
    (void)ISP_LOG_PRINTF("\nPDAFMMIPrintDCC() end print DCC\n");
    return 0;
}

// Rebuilds the three window sets and the area request in the state, then sends the request with
// one device call. Returns -1 when the table, device, PD state or slope data is absent, otherwise
// the OR of the conversion and area-setting results, so 0 means that all of them succeeded.
int32_t pdaf_mmi_configure(const pdaf_glue_t &g, const PdafAfInput *table)
{
    PDAF_LOGI_AT(g.v->name.mmi_configure, "----PDAFMMIConfigurePD()----\n");
    // No table, or no AF device to call (a null dereference).
    if (table == nullptr || g.dev == nullptr) {
        PDAF_LOGE_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() input args error: pInput:%p\n",
                     static_cast<const void *>(table));
        return -1;
    }
    // PD closed (or never opened): no slope table to configure with, and no
    // PD state to write the areas into (a null dereference).
    if (g.st == nullptr) {
        PDAF_LOGE_AT("PDAFMMIPrintDCC", "PDAFMMIPrintDCC() p_cpy_SlopeData is NULL\n");
        PDAF_LOGE_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() PDAFMMIPrintDCC error\n");
        return -1;
    }
    PdafState *st = g.st;
    // Results are ORed in, so a later success cannot hide an earlier failure. The two sensor mode
    // queries stay out of it.
    int32_t r = 0;
    // The mode is kept twice: areaPara is the record handed to the device, areaMode is the state's
    // own field.
    st->areaMode = AREA_MODE_FLEXIBLE;
    st->areaPara.area_mode = AREA_MODE_FLEXIBLE;
    (void)g.dev->pdaf_get_sensor_mode(g.dev, &st->imageSensorMode);
    PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() pdafSensorInput.imageSensorMode = %ld\n",
                 (long)st->imageSensorMode);
    (void)g.dev->pdaf_get_cur_sensor_mode(g.dev, &st->pdafCoordSetting);
    PDAFPrintfUseInfo(g);
    // The dump has to come before any window is touched: without slope data the call ends here,
    // with no area sent to the device.
    if (PDAFMMIPrintDCC(g) == -1) {
        PDAF_LOGE_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() PDAFMMIPrintDCC error\n");
        return -1;
    }
    // The table carries the station's signed rectangles in unsigned words.
    for (int32_t i = 0; i < PDAF_WINDOWS; i++) {
        st->winPreview.win[i] =
            pdaf_window16(static_cast<int32_t>(table[i].rectStartX), static_cast<int32_t>(table[i].rectStartY),
                          static_cast<int32_t>(table[i].rectWidth), static_cast<int32_t>(table[i].rectHeight));
    }
    // Unused windows are converted as well, so a conversion that fails for a disabled one still
    // makes the whole call return nonzero.
    for (int32_t i = 0; i < PDAF_WINDOWS; i++) {
        const PdafWindow &p = st->winPreview.win[i];
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD()  window = %d\n", i);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() rect in preview [%d,%d,%d,%d]\n", p.x, p.y, p.width,
                     p.height);
        // The conversion starts from the stored 16-bit window, not from the table, so the raw
        // rectangle matches what winPreview holds.
        const af_rect_t yuv{p.x, p.y, p.width, p.height};
        // Zeroed so that the values used below are defined even if the conversion fails without
        // writing them.
        af_rect_t raw{0, 0, 0, 0};
        r |= g.dev->af_yuvrect_to_rawrect(g.dev, &yuv, &raw);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() rect in raw [%d,%d,%d,%d]\n", raw.left, raw.top,
                     raw.width, raw.height);
        st->winRaw.win[i] = pdaf_window16(raw.left, raw.top, raw.width, raw.height);
        // Corners are inclusive: left 100 and width 50 give an end of 149. They come from the full
        // 32-bit raw rectangle, not from the 16-bit copy in winRaw.
        const int32_t xs = raw.left, ys = raw.top, xe = raw.left + raw.width - 1, ye = raw.top + raw.height - 1;
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() rawPixelAddress->sta.x = %d\n", xs);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() rawPixelAddress->sta.y = %d\n", ys);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() rawPixelAddress->end.x = %d\n", xe);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() rawPixelAddress->end.y = %d\n", ye);
        const PdAddress a = PDAFRawRectToPdafRect(g, xs, ys, xe, ye);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() allPixelAddress->sta.x = %d\n", a.sta.x);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() allPixelAddress->sta.y = %d\n", a.sta.y);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() allPixelAddress->end.x = %d\n", a.end.x);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() allPixelAddress->end.y = %d\n", a.end.y);
        // Turns inclusive corners back into a size: 100 to 149 gives 149 + 1 - 100 = 50. The
        // 64-bit arithmetic keeps the + 1 from overflowing at the top of the int32_t range.
        // pdaf_mmi_get_pd later tests this set for zero sizes.
        st->winAllPixel.win[i] =
            pdaf_window16(a.sta.x, a.sta.y, int64_t(a.end.x) + 1 - a.sta.x, int64_t(a.end.y) + 1 - a.sta.y);
    }
    int32_t count = 0;
    for (int32_t i = 0; i < PDAF_WINDOWS; i++) {
        const PdafWindow &raw = st->winRaw.win[i];
        PdafFlexibleWindow &fw = st->flexibleArea.win[i];
        st->flexibleArea.enable[i] = table[i].windowEnable;
        // The sum is worked out as int and then cut to 16 bits. An empty window at 0 gives 0 + 0 -
        // 1, stored as 65535; entries that build_table left unused carry such values with an
        // enable of 0.
        fw = PdafFlexibleWindow{raw.x, raw.y, static_cast<uint16_t>(raw.x + raw.width - 1),
                                static_cast<uint16_t>(raw.y + raw.height - 1)};
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() PD_AREA_XSTA_%d = %hu\n", i, fw.x_sta);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() PD_AREA_YSTA_%d = %hu\n", i, fw.y_sta);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() PD_AREA_XEND_%d = %hu\n", i, fw.x_end);
        PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() PD_AREA_YEND_%d = %hu\n", i, fw.y_end);
        // All eight entries are filled in, while area_count covers just those whose enable is
        // exactly 1: three rectangles from the station give a count of 3.
        st->areaPara.area[i] = pdaf_area_t{st->flexibleArea.enable[i], fw.x_sta, fw.y_sta, fw.x_end, fw.y_end};
        if (st->areaPara.area[i].area_enable == 1)
            count++;
    }
    st->areaPara.area_count = count;
    PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() area_mode = %d, area_count = %d\n",
                 st->areaPara.area_mode, count);
    // Sent even when a conversion above has failed, so a nonzero return does not mean that the
    // device kept its former areas.
    r |= g.dev->pdaf_set_area_para(g.dev, &st->areaPara);
    PDAF_LOGI_AT(g.v->name.mmi_configure, "PDAFMMIConfigurePD() returned %d\n", r);
    return r;
}

// Reads one frame's PD buffer and fills results[i] for each of the first n windows. The window
// positions come from the state; of the table only currentVcmCode is used. The caller must supply
// n entries in table and results, with n no larger than PDAF_WINDOWS.
int32_t pdaf_mmi_get_pd(const pdaf_glue_t &g, const PdafAfInput *table, PdafAfOutput *results, int32_t n)
{
    PDAF_LOGI_AT(g.v->name.mmi_get_pd, "----PDAFMMIGetPD()----\n");
    if (g.st == nullptr || g.dev == nullptr)
        return -1;  // no PD state or AF device: a null dereference
    PdafState *st = g.st;
    int32_t r = 0;
    // The fetch reports its status through r. If it gives a buffer together with a nonzero status,
    // the windows are still processed and logged, but no result is written.
    const uint8_t *pd = pdaf_fetch_pd(g, &r);
    // Without a buffer its headers would be read through a null pointer.
    if (pd == nullptr) {
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() returned %d\n", -1);
        return -1;
    }
    // The headers are only shown (the flag halfword sign-extended, then
    // shifted): the factory reading takes the records as they come.
    const int32_t flagHeader = static_cast<int16_t>(static_cast<uint16_t>(pd[0] | (pd[1] << 8))) >> 2;
    const int32_t modeHeader = static_cast<int8_t>(pd[3]);
    PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() flexibleAreaFlagHeader = %x\n",
                 static_cast<unsigned>(flagHeader));
    PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() areaModeHeader = %x\n", static_cast<unsigned>(modeHeader));
    const uint8_t *cursor = pd + PDAF_PD_HEADER_SIZE;
    // The eight records after the header are decoded into row 0, column x, which is where the loop
    // below reads them. Each step is 8 bytes, so window 7 starts at 8 + 7 * 8 = 64. All eight are
    // decoded whatever n is.
    for (int32_t x = 0; x < PDAF_WINDOWS; x++, cursor += PDAF_PD_RECORD_SIZE)
        PDAFGetAreaPDData(cursor, x, 0, st);

    for (int32_t i = 0; i < n; i++) {
        const int16_t phase = st->PhaseDifferenceArray[0][i];
        const int16_t level = st->ConfidenceLevelArray[0][i];
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() ---------- window = %d ----------\n", i);
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() ConfidenceLevelArray[0][%d] = %hu\n", i,
                     static_cast<uint16_t>(level));
        // The phase is in sixteenths of a pixel, hence the factor 0.0625: a stored 24 is logged as
        // 1.5.
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() PhaseDifferenceArray[0][%d] = 0x%x = %f\n", i,
                     static_cast<unsigned>(phase), static_cast<double>(phase) * 0.0625);
        uint32_t rawW = 0, rawH = 0;
        // The size itself is only logged here, but a failed query still withholds this window's
        // result through rs.
        const int32_t rs = g.dev->af_get_raw_size(g.dev, &rawW, &rawH);
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() rawWidth = %d  rawHeight = %d\n", (int)rawW, (int)rawH);
        const PdafWindow &w = st->winAllPixel.win[i];
        // Only a variant with dual set stops on an empty window. It returns at once, leaving the
        // results of earlier windows in place and the later ones unread.
        if (g.v->dual && w.width == 0) {
            PDAF_LOGE_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() window = %d  focus width is zero\n", i);
            return -1;
        }
        if (g.v->dual && w.height == 0) {
            PDAF_LOGE_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() window = %d  focus height is zero\n", i);
            return -1;
        }
        const int32_t rg = PDAFGetSonyPdLibInputData(g, i, phase, level);
        const PdLibInputData *li = &st->pdLibInput;
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() SonyPdLibInputData.XAddressOfWindowStart = %d\n",
                     li->XAddressOfWindowStart);
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() SonyPdLibInputData.YAddressOfWindowStart = %d\n",
                     li->YAddressOfWindowStart);
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() SonyPdLibInputData.XAddressOfWindowEnd = %d\n",
                     li->XAddressOfWindowEnd);
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() SonyPdLibInputData.YAddressOfWindowEnd = %d\n",
                     li->YAddressOfWindowEnd);
        PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() SonyPdLibInputData.analogueGain = %lu\n",
                     static_cast<unsigned long>(st->analogueGain));
        // The answer is read from st->pdLibOutput, a single record reused by each window, so it
        // must be copied into results[i] before the next pass.
        const int32_t rl = g.v->get_defocus(st);
        // r is part of the test, so one failure also withholds the windows after it: if window 1
        // of 4 fails, only results[0] is written and the call returns -1.
        if (r == 0 && rs == 0 && rg == 0 && rl == 0) {
            PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() currentVcmCode = 0x%x, defocus = %ld\n",
                         static_cast<unsigned>(table[i].currentVcmCode), (long)st->pdLibOutput.Defocus);
            // The defocus is passed with its sign reversed, 40 as -40, together with the lens code
            // the caller gave for this window.
            PDAFDefocusToVcmCode(-st->pdLibOutput.Defocus, table[i].currentVcmCode, &results[i]);
            // A verdict other than OK is not an error: the lens code is still delivered and r
            // stays 0. Only confFlag tells the two apart.
            results[i].confFlag = st->pdLibOutput.OkNgFlag == PDLIB_FLAG_OK ? 1 : 0;
            results[i].confValue = st->pdLibOutput.ConfidenceValue;
            PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() confFlag = %s  confValue = %lu, pd_code = 0x%x\n",
                         results[i].confFlag ? "1" : "0", static_cast<unsigned long>(results[i].confValue),
                         static_cast<unsigned>(results[i].vcmCode));
        } else {
            r = -1;
        }
    }
    PDAF_LOGI_AT(g.v->name.mmi_get_pd, "PDAFMMIGetPD() returned %d\n", r);
    return r;
}

// First station operation. Returns 0 on success, -1 for bad arguments or an unavailable preview
// size, and -2 when the configuration fails.
int pdaf_mmi_set_focus_rect(const pdaf_glue_t &g, const af_rect_t *rects, int32_t n)
{
    PDAF_LOGI_AT(g.v->name.mmi_set_focus_rect, "mmi_pd_set_focus_rect() +\n");
    if (rects == nullptr || !count_ok(n)) {
        PDAF_LOGE_AT(g.v->name.mmi_set_focus_rect, "mmi_pd_set_focus_rect() input args error: rects:%p, n:%d\n",
                     static_cast<const void *>(rects), n);
        return -1;
    }
    // No context to store the size in, no device or an empty slot (a null
    // dereference) fail as the read does.
    if (g.f.preview_width == nullptr || g.dev == nullptr || g.dev->af_get_preview_size == nullptr ||
        g.dev->af_get_preview_size(g.dev, g.f.preview_width, g.f.preview_height) != 0) {
        PDAF_LOGE_AT(g.v->name.mmi_set_focus_rect, "af_get_preview_size error\n");
        return -1;
    }
    // The device call has just stored the size through these context pointers.
    // pdaf_mmi_get_vcm_code reads it from there later without asking the device again.
    const uint32_t pw = *g.f.preview_width, ph = *g.f.preview_height;
    // Windows reaching out of the preview are configured as they are; the
    // 16-bit window fields hold their positions at 0 (see pdaf_window16).
    PdafAfInput table[PDAF_WINDOWS];
    // The lens code is 0 because configuring does not read it; only the second operation needs a
    // real one.
    build_table(rects, n, pw, ph, 0, table);
    for (int32_t i = 0; i < n; i++)
        PDAF_LOGD_AT(g.v->name.mmi_set_focus_rect, "mmi_pd_set_focus_rect(): rect%d: [%d,%d,%d,%d]\n", i, rects[i].left,
                     rects[i].top, rects[i].width, rects[i].height);
    if (pdaf_mmi_configure(g, table) != 0) {
        PDAF_LOGE_AT(g.v->name.mmi_set_focus_rect, "mmi_configure_PD() error\n");
        return -2;
    }
    PDAF_LOGI_AT(g.v->name.mmi_set_focus_rect, "mmi_pd_set_focus_rect() +\n");
    return 0;
}

// Second station operation, to be called after pdaf_mmi_set_focus_rect. The rectangles given here
// are logged and tabled but do not move the windows: the measurement uses the areas configured
// earlier, so pass the same ones in the same order. Returns -1 for bad arguments or no preview
// size, -2 when the reading fails.
int pdaf_mmi_get_vcm_code(const pdaf_glue_t &g, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes)
{
    PDAF_LOGI_AT(g.v->name.mmi_get_vcm_code, "mmi_pd_get_vcm_code() +\n");
    if (rects == nullptr || codes == nullptr || !count_ok(n)) {
        PDAF_LOGE_AT(g.v->name.mmi_get_vcm_code, "mmi_pd_get_vcm_code() input args error: rects:%p, codes:%p, n:%d\n",
                     static_cast<const void *>(rects), static_cast<const void *>(codes), n);
        return -1;
    }
    PDAF_LOGI_AT(g.v->name.mmi_get_vcm_code, "mmi_pd_get_vcm_code() n: %d, curCode: %d\n", n, curCode);
    if (g.f.preview_width == nullptr)
        return -1;  // no context holding the preview size: a null dereference
    PdafAfInput table[PDAF_WINDOWS];
    // The same curCode goes into each of the n entries, since all windows are measured at one lens
    // position.
    build_table(rects, n, *g.f.preview_width, *g.f.preview_height, curCode, table);
    for (int32_t i = 0; i < n; i++)
        PDAF_LOGD_AT(g.v->name.mmi_get_vcm_code, "mmi_pd_get_vcm_code(): rect%d: [%d,%d,%d,%d]\n", i, rects[i].left,
                     rects[i].top, rects[i].width, rects[i].height);
    PdafAfOutput results[PDAF_WINDOWS];
    memset(results, 0, sizeof results);
    // Zero means that each of the n results was filled. On failure codes is left untouched, even
    // if some windows did get a result.
    if (pdaf_mmi_get_pd(g, table, results, n) != 0) {
        PDAF_LOGE_AT(g.v->name.mmi_get_vcm_code, "mmi_get_PD error\n");
        return -2;
    }
    // Only the lens code is passed on; confFlag and confValue stay behind in results.
    for (int32_t i = 0; i < n; i++)
        codes[i] = results[i].vcmCode;
    PDAF_LOGI_AT(g.v->name.mmi_get_vcm_code, "mmi_pd_get_vcm_code -\n");
    return 0;
}

int32_t LumoPDAFMMIConfigurePD(const PdafAfInput *table, zel_afcore_t *core)
{
    return pdaf_mmi_configure(pdaf_glue(core, &pdaf_lumo), table);
}
int32_t OruPDAFMMIConfigurePD(const PdafAfInput *table, zel_afcore_t *core)
{
    return pdaf_mmi_configure(pdaf_glue(core, &pdaf_oru), table);
}
// Takes a ready-made table and goes straight to the reading, without the count_ok test of the
// station entry points, so the caller must keep n within PDAF_WINDOWS.
int32_t LumoPDAFMMIGetPD(const PdafAfInput *table, PdafAfOutput *results, int32_t n, zel_afcore_t *core)
{
    return pdaf_mmi_get_pd(pdaf_glue(core, &pdaf_lumo), table, results, n);
}
int32_t OruPDAFMMIGetPD(const PdafAfInput *table, PdafAfOutput *results, int32_t n, zel_afcore_t *core)
{
    return pdaf_mmi_get_pd(pdaf_glue(core, &pdaf_oru), table, results, n);
}

// The station entry points take core first, unlike the table-based functions above, and do check
// their rectangles and count. pdaf_glue is called afresh each time, so what lasts between the two
// operations lives behind core, not in the glue value.
int lumo_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n)
{
    return pdaf_mmi_set_focus_rect(pdaf_glue(core, &pdaf_lumo), rects, n);
}
int lumo_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes)
{
    return pdaf_mmi_get_vcm_code(pdaf_glue(core, &pdaf_lumo), rects, n, curCode, codes);
}
// Differs from the lumo entry only in the variant record, which supplies the log names, the dual
// flag and the defocus routine.
int oru_mmi_pd_set_focus_rect(zel_afcore_t *core, const af_rect_t *rects, int32_t n)
{
    return pdaf_mmi_set_focus_rect(pdaf_glue(core, &pdaf_oru), rects, n);
}
int oru_mmi_pd_get_vcm_code(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode, int32_t *codes)
{
    return pdaf_mmi_get_vcm_code(pdaf_glue(core, &pdaf_oru), rects, n, curCode, codes);
}
