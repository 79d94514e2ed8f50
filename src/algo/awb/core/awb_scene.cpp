// AWB scene detectors: uni-colour clouds, foliage with the green estimate,
// blue sky, skin with its skin-to-grey conversion, and the colour-checker test.
#include <cstring>

#include "algo/awb/core/awb_core.h"
#include "algo/awb/core/awb_int.h"
#include "algo/core/core_log.h"

namespace {
int64_t iabs(int64_t v) { return v < 0 ? -v : v; }
int64_t imin(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t imax(int64_t a, int64_t b) { return a > b ? a : b; }
// Truncates toward zero and does not round; callers that want rounding add half the divisor first.
// A zero divisor gives 0, so a flat line has a perpendicular slope of 0 in the code below.
int64_t rdiv(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

// The blue-line fit's steps saturate (algo_sat.h): block means of garbage
// statistics (32 bits) summed, multiplied and squared can pass 63 bits, and a
// saturated value then stands for "far" instead of wrapping. Its division
// saturates too (the most negative value over -1).
int64_t s_div(int64_t a, int64_t b)
{
    if (b == 0)
        return 0;
    return b == -1 ? algo_sat_sub64(0, a) : a / b;
}

// Flat cell index, with bg choosing the row and rg the column. The detectors take it apart again
// with / 75 and % 75 and use it to index their arrays unchecked, so AWB_MAP_COLS must stay 75 and
// both helpers must return positions inside the map.
uint32_t uni_cell(const awb_core_state_t *p, uint32_t rg, uint32_t bg)
{
    return awb_map_row(p, bg) * AWB_MAP_COLS + awb_map_col(p, rg);
}

// Pairs are {column step, row step}. The order matters: the first four are the edge neighbours, so
// a loop to 4 walks straight steps only, while a loop to 8 adds the diagonals.
const int32_t kNb8[8][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
}  // namespace

// Turns the calibration into the tables the detectors read: sampled skin locus points with their
// nearest light, and the sky box with its two axes and bin widths. It reads light, skin_light and
// line_step from the state, so those must be set before it runs, and it must run again when they
// change.
void awb_init_scene_geometry(awb_core_state_t *p)
{
    const awb_calib_t *c = p->calib;
    // Lights of a corrupted block (at 54,614 or more) wrap the line step to
    // tens of millions: beyond the white-point range (u16) it is taken as
    // that range, so that a locus point stays within it plus one step.
    const uint32_t s = p->line_step == 0 ? 1 : (p->line_step > 0xffff ? 0xffff : p->line_step);
    // Quadratic locus bg(rg): a and b are in 1024ths, cc is in plain white-point units.
    const int64_t a = c->skin_locus[0], b = c->skin_locus[1], cc = c->skin_locus[2];
    uint32_t n = 0;
    // Runs until a point reaches or passes light 5, so the locus covers its whole span. From 500
    // to 1000 in steps of 200 the points are 500, 700, 900 and 1100. AWB_LINE_MAX ends the walk
    // early if the step is too small for the span.
    for (int64_t rg = p->skin_light[0][0]; rg < static_cast<int64_t>(p->skin_light[5][0]) + s && n < AWB_LINE_MAX;
         rg += s, n++) {
        // A locus point outside the white-point range holds at its ends
        // rather than wrap to the far side of it.
        p->skin_pts[n][0] = algo_sat_u16(rg);
        // rg squared is scaled down by 1024 before a multiplies it, and each part is rounded by
        // itself. With a = 100, b = 512, cc = 0 and rg = 1024 the parts are 512 and 100, so bg is
        // 612.
        p->skin_pts[n][1] = algo_sat_u16((b * rg + 512) / 1024 + (a * ((rg * rg + 512) / 1024) + 512) / 1024 + cc);
    }
    // Counts the curve points alone. The reference lights are stored behind them, where loops that
    // stop at skin_pts_n do not see them, so the array needs room for AWB_LINE_MAX + AWB_LIGHTS
    // entries.
    p->skin_pts_n = n;
    for (uint32_t i = 0; i < AWB_LIGHTS; i++) {
        p->skin_pts[n + i][0] = p->skin_light[i][0];
        p->skin_pts[n + i][1] = p->skin_light[i][1];
    }
    for (uint32_t k = 0; k < n + AWB_LIGHTS; k++) {
        // -1 means no light measured yet. The strict comparison below keeps the lower light index
        // when two are equally near.
        int64_t best = -1;
        for (uint32_t i = 0; i < AWB_LIGHTS; i++) {
            const int64_t d = awb_d2(p->skin_pts[k][0], p->skin_pts[k][1], p->skin_light[i][0], p->skin_light[i][1]);
            if (best < 0 || d < best) {
                best = d;
                p->skin_near[k] = static_cast<uint8_t>(i);
            }
        }
    }
    memcpy(p->skin_to_gray, c->skin_to_gray, sizeof p->skin_to_gray);
    // Squared below: beyond the white-point range (u16) a distance changes nothing.
    p->skin_dist = c->skin_dist > 0xffff ? 0xffff : c->skin_dist;
    // The low 16 bits later scale the skin pull in 256ths, see awb_skin_step.
    p->skin_uni_cfg = c->skin_uni_cfg;
    memcpy(p->green_line, c->green_line, sizeof p->green_line);

    const int64_t l2r = p->light[2][0], l2b = p->light[2][1], spr = c->sky_point[0], spb = c->sky_point[1];
    // The far corner of the sky box lies on the line from light 2 through the sky point, half that
    // distance beyond it: light 2 at rg 600 and the sky point at 500 give 450.
    const int64_t fr = spr + (spr - l2r) / 2, fb = spb + (spb - l2b) / 2;
    // The constructed points hold at the ends of the white-point range: one
    // wrapped past 0 would put the sky box and its lines on the far side.
    p->sky_far[0] = algo_sat_u16(fr);
    p->sky_far[1] = algo_sat_u16(fb);
    // Bin width for 32 bins over the city-block length from light 2 to the far point. A length
    // below 32 gives 0, and awb_determine_blue_sky_prob then skips this histogram.
    p->sky_along_bin = static_cast<int32_t>((iabs(fr - l2r) + iabs(fb - l2b)) / 32);
    // Slope of the sky line in 1024ths, from light 2 to the sky point.
    p->sky_k = static_cast<int32_t>(rdiv((spb - l2b) * 1024, spr - l2r));
    // Perpendicular slope, also in 1024ths: the product of the two slopes has to be -1024 * 1024.
    // A slope of -2048 (-2) gives 512 (one half).
    p->sky_m = static_cast<int32_t>(rdiv(-(int64_t(1) << 20), p->sky_k));
    // The cross axis goes through the sky point with slope m, and its ends lie h to either side of
    // the far point's rg, h being half the bg extent of the box.
    const int64_t h = (fb - l2b) / 2, m = p->sky_m;
    const int64_t e1r = fr - h, e2r = fr + h;
    p->sky_e1[0] = algo_sat_u16(e1r);
    p->sky_e2[0] = algo_sat_u16(e2r);
    // bg is worked out from the unclamped rg, so an end that had to be held in range on rg still
    // gets the bg of its true place on the line.
    p->sky_e1[1] = algo_sat_u16(spb - ((m * spr) >> 10) + ((m * e1r) >> 10));
    p->sky_e2[1] = algo_sat_u16(spb - ((m * spr) >> 10) + ((m * e2r) >> 10));
    p->sky_across_bin = static_cast<int32_t>(
        (iabs(static_cast<int64_t>(p->sky_e2[0]) - p->sky_e1[0]) + iabs(static_cast<int64_t>(p->sky_e2[1]) - p->sky_e1[1])) / 32);
}

// Builds a block histogram over the probability map, lowers the weight of listed blocks whose
// colour cloud reaches out of the grey area, then finds the two strongest block clusters and
// stores their blended probability and count. It needs run_map and blk_list ready, and it changes
// the list weights, so its place before other users of l->w matters. If memory runs out, nothing
// is updated and the previous count is returned.
uint32_t uni_color_identify(awb_core_state_t *p)
{
    struct Work {
        // Pixels per cell; Hs is the same after smoothing, and N counts blocks instead of pixels.
        uint32_t H[AWB_MAP_SIZE];
        uint32_t Hs[AWB_MAP_SIZE];
        uint32_t N[AWB_MAP_SIZE];
        // Share of a cloud's mass that lies inside the grey map, in 256ths. It stays below 256
        // because a cloud starts from a cell outside the map, whose mass is never 0.
        uint16_t cloud[AWB_MAP_SIZE];
        uint16_t queue[AWB_MAP_SIZE];
        // 0 means unlabelled, so clouds are numbered from 1 to 255. That limit also fits the
        // 256-entry mass tables.
        uint8_t label[AWB_MAP_SIZE];
        // Inverted flag: 1 is still open, 0 is already counted.
        uint8_t visit[AWB_MAP_SIZE];
        uint32_t in_mass[256];
        uint32_t out_mass[256];
    };
    // The code below adds into H, N and the mass tables and reads label and cloud without clearing
    // them, so it depends on this allocator handing out zeroed memory.
    Work *w = static_cast<Work *>(awb_mem_proc_malloc(p, sizeof(Work)));
    if (w == nullptr)
        return p->uni_cnt;
    const awb_blk_stat_t *s = p->stat_cur;
    for (uint32_t i = 0; i < AWB_BLOCKS; i++)
        if (s[i].count != 0) {
            // Mean colour of the block. H grows by its pixel count and N by one, so H follows mass
            // and N follows area.
            const uint32_t cell = uni_cell(p, s[i].sum_rg / s[i].count, s[i].sum_bg / s[i].count);
            w->H[cell] += s[i].count;
            w->N[cell] += 1;
        }
    // The weights sum to 256. At a border only the cells that exist enter sum and sw (179 in a
    // corner), so edges are not dimmed. A lone inner block of 1000 pixels smooths to 453 in its
    // cell and 109 beside it.
    static const uint32_t kK[3][3] = {{7, 28, 7}, {28, 116, 28}, {7, 28, 7}};
    // Rows with some block in them: a cell with none in its own row and the
    // rows beside it smooths to 0 (the rounding half of the weights stays
    // below one), which its entry already holds.
    bool filled[60] = {};
    for (uint32_t i = 0; i < AWB_MAP_SIZE; i++)
        if (w->H[i] != 0)
            filled[i / 75] = true;
    for (int32_t r = 0; r < 60; r++) {
        if (!filled[r] && (r == 0 || !filled[r - 1]) && (r == 59 || !filled[r + 1]))
            continue;
        for (int32_t c = 0; c < 75; c++) {
            uint64_t sum = 0, sw = 0;
            for (int32_t dr = -1; dr <= 1; dr++)
                for (int32_t dc = -1; dc <= 1; dc++) {
                    const int32_t rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= 60 || cc >= 75)
                        continue;
                    sum += static_cast<uint64_t>(w->H[rr * 75 + cc]) * kK[dr + 1][dc + 1];
                    sw += kK[dr + 1][dc + 1];
                }
            w->Hs[r * 75 + c] = static_cast<uint32_t>((sum + sw / 2) / sw);
        }
    }
    // Half the area of a block. A lone inner block of that full area smooths to 116/256 of it,
    // which is below the half, so one block by itself makes no cloud.
    const uint32_t T = p->blk_area[0] / 2u;
    uint32_t labels = 0;
    for (uint32_t i = 0; i < AWB_MAP_SIZE && labels < 255; i++) {
        // A cloud is seeded only from a dense cell outside the grey map (run_map 0). One lying
        // wholly inside the map therefore never gets a label, and its blocks keep their weight.
        if (w->Hs[i] <= T || p->run_map[i] != 0 || w->label[i] != 0)
            continue;
        const uint8_t lab = static_cast<uint8_t>(++labels);
        w->label[i] = lab;
        w->out_mass[lab] = w->Hs[i];
        uint32_t head = 0, tail = 0, taken = 1;
        w->queue[tail++] = static_cast<uint16_t>(i);
        // Breadth-first fill over eight neighbours. The growth stops ten cells short of the whole
        // map.
        while (head < tail && taken < AWB_MAP_SIZE - 10) {
            const uint32_t cur = w->queue[head++];
            const int32_t cr = static_cast<int32_t>(cur / 75), cc = static_cast<int32_t>(cur % 75);
            for (uint32_t k = 0; k < 8 && taken < AWB_MAP_SIZE - 10; k++) {
                const int32_t nc = cc + kNb8[k][0], nr = cr + kNb8[k][1];
                if (nr < 0 || nc < 0 || nr >= 60 || nc >= 75)
                    continue;
                const uint32_t ni = static_cast<uint32_t>(nr * 75 + nc);
                if (w->label[ni] != 0 || w->Hs[ni] <= T)
                    continue;
                // Labelled when queued, not when taken out, so a cell enters the queue once and
                // the queue cannot outgrow the map.
                w->label[ni] = lab;
                // Whole bin values: a bin of 65,536 pixels or more counts in
                // full. The masses stay far within 32 bits (1024 blocks of at
                // most 65,535 pixels each).
                if (p->run_map[ni] != 0)
                    w->in_mass[lab] += w->Hs[ni];
                else
                    w->out_mass[lab] += w->Hs[ni];
                w->queue[tail++] = static_cast<uint16_t>(ni);
                taken++;
            }
        }
    }
    for (uint32_t i = 0; i < AWB_MAP_SIZE; i++) {
        const uint8_t lab = w->label[i];
        // Only cells inside the map get a share, and only in clouds that reach both sides. An
        // inside mass of 300 against 700 outside gives 300 * 256 / 1000 = 76.
        if (lab != 0 && w->in_mass[lab] > 0 && p->run_map[i] != 0)
            w->cloud[i] = static_cast<uint16_t>(static_cast<uint64_t>(w->in_mass[lab]) * 256 /
                                                (static_cast<uint64_t>(w->in_mass[lab]) + w->out_mass[lab]));
    }
    awb_blk_list_t *l = p->blk_list;
    uint32_t in_clouds = 0;
    for (uint32_t k = 0; k < l->n; k++) {
        if (l->w[k] == 0)
            continue;
        // Blocks in cells without a share, such as those outside the map or in a cloud wholly
        // inside it, are left as they are.
        const uint32_t cell = uni_cell(p, l->rg[k], l->bg[k]);
        if (w->cloud[cell] == 0 || w->Hs[cell] == 0)
            continue;
        // With a share of 76 a weight of 100 becomes 29. The floor of 1 keeps a block that had
        // weight from dropping out, since 0 marks a block as unused in this loop.
        l->w[k] = static_cast<uint32_t>(imax(1, static_cast<int64_t>(l->w[k]) * w->cloud[cell] >> 8));
        in_clouds++;
    }
    if (in_clouds != 0)
        CORE_PRINTF("AWB blks(%d) processed for out gray map\n", (int)in_clouds);

    // Blocks in the 3x3 neighbourhood of a cell, so a cluster spread over touching cells still
    // competes as one peak.
    auto S = [&](uint32_t i) -> uint32_t {
        uint32_t v = w->N[i];
        const int32_t r = static_cast<int32_t>(i / 75), c = static_cast<int32_t>(i % 75);
        for (uint32_t k = 0; k < 8; k++) {
            const int32_t nc = c + kNb8[k][0], nr = r + kNb8[k][1];
            if (nr >= 0 && nc >= 0 && nr < 60 && nc < 75)
                v += w->N[nr * 75 + nc];
        }
        return v;
    };
    uint32_t s1 = 0, s2 = 0;
    int32_t p1 = -1, p2 = -1;
    // The first peak. With equal sums the earliest cell in row order wins, because the comparison
    // is strict.
    for (uint32_t i = 0; i < AWB_MAP_SIZE; i++)
        if (w->N[i] != 0 && S(i) > s1) {
            s1 = S(i);
            p1 = static_cast<int32_t>(i);
        }
    if (p1 >= 0)
        for (uint32_t i = 0; i < AWB_MAP_SIZE; i++) {
            // The second peak must be more than two rows and also more than two columns away. This
            // rules out a whole cross of five rows and five columns: a cell ten rows off in the
            // same column is skipped too.
            if (w->N[i] == 0 || iabs(static_cast<int32_t>(i / 75) - p1 / 75) <= 2 ||
                iabs(static_cast<int32_t>(i % 75) - p1 % 75) <= 2)
                continue;
            if (S(i) > s2) {
                s2 = S(i);
                p2 = static_cast<int32_t>(i);
            }
        }
    memset(w->visit, 1, sizeof w->visit);
    // Sums the blocks of the cluster around a seed through straight neighbours holding more than
    // 10 blocks. The seed itself counts whatever it holds. A seed of -1 (no peak) gives 0.
    auto grow = [&](int32_t seed) -> uint32_t {
        if (seed < 0)
            return 0u;
        uint32_t sum = w->N[seed], head = 0, tail = 0;
        w->visit[seed] = 0;
        w->queue[tail++] = static_cast<uint16_t>(seed);
        while (head < tail) {
            const uint32_t cur = w->queue[head++];
            const int32_t r = static_cast<int32_t>(cur / 75), c = static_cast<int32_t>(cur % 75);
            for (uint32_t k = 0; k < 4; k++) {
                const int32_t nc = c + kNb8[k][0], nr = r + kNb8[k][1];
                if (nr < 0 || nc < 0 || nr >= 60 || nc >= 75)
                    continue;
                const uint32_t ni = static_cast<uint32_t>(nr * 75 + nc);
                if (w->visit[ni] == 0 || w->N[ni] <= 10)
                    continue;
                w->visit[ni] = 0;
                sum += w->N[ni];
                w->queue[tail++] = static_cast<uint16_t>(ni);
            }
        }
        return sum;
    };
    // The order matters: both fills share visit, so cells taken for the first peak are not added
    // again through the neighbours of the second.
    const uint32_t c1 = grow(p1), c2 = grow(p2);
    // Map probability is capped at 64 here, which awb_skin_step relies on when it forms 64 -
    // uni_prob.
    int64_t pr1 = p1 >= 0 ? imin(64, p->run_map[p1]) : 0;
    int64_t prob = pr1, cnt = c1;
    // The second peak counts when it is weaker than the first but more than half as strong; equal
    // peaks use the first alone. Its share grows toward one half: sums of 100 and 75 give t = 128,
    // so it weighs 64/256. Probabilities 64 and 0 then blend to 48, and counts 80 and 40 to 70.
    if (s2 < s1 && s1 < 2 * s2) {
        const int64_t t = (static_cast<int64_t>(s2) - s1 / 2) * 256 / (static_cast<int64_t>(s1) - s1 / 2);
        const int64_t pr2 = p2 >= 0 ? imin(64, p->run_map[p2]) : 0;
        prob = pr1 + (((t / 2) * (pr2 - pr1)) >> 8);
        cnt = c1 + (((static_cast<int64_t>(c2) - c1) * (t / 2)) >> 8);
    }
    const uint32_t pc = p1 >= 0 ? static_cast<uint32_t>(p1) : 0;
    p->uni_prob = static_cast<uint16_t>(prob);
    p->uni_cnt = static_cast<uint16_t>(cnt);
    // Map cell back to white-point units. The centre is the first peak's cell alone; the second
    // peak touches only the probability and count. Without any block this is the map origin, with
    // a count of 0.
    p->uni_rg = static_cast<uint16_t>((pc % 75) * p->calib->prob_map_step + p->calib->prob_map_rg_origin);
    p->uni_bg = static_cast<uint16_t>((pc / 75) * p->calib->prob_map_step + p->calib->prob_map_bg_origin);
    CORE_PRINTF("1st:(%d,%d,%d), sec:(%d,%d,%d), prob:%d, blks:%d \n", (int)(pc % 75), (int)(pc / 75), (int)s1,
                (int)(p2 >= 0 ? p2 % 75 : 0), (int)(p2 >= 0 ? p2 / 75 : 0), (int)s2, (int)prob, (int)cnt);
    CORE_PRINTF("UniColor Blks:%d, Center:(%d, %d)\n", (int)cnt, (int)p->uni_rg, (int)p->uni_bg);
    awb_md_u16(p, 40, p->uni_cnt);
    awb_md_u16(p, 42, p->uni_rg);
    awb_md_u16(p, 44, p->uni_bg);
    awb_md_u16(p, 46, in_clouds);
    awb_mem_proc_free(p, w);
    // The size of the first cluster alone, not the blended count kept in uni_cnt.
    return c1;
}

namespace {
int64_t clamp24(int64_t v)
{
    const int64_t m = int64_t(1) << 24;
    return v < -m ? -m : (v > m ? m : v);
}

// The green centre projected on the daylight line: its rg (returned) and
// bg. Both are taken within 24 bits, far beyond the white-point range, so
// that the line coefficients of a corrupted block (32 bits) multiply them
// without overflow.
int64_t green_projection(const awb_core_state_t *p, const awb_green_rec_t *g, int64_t *bg)
{
    // Slope k in 1024ths and offset o of the line; m is the slope of its perpendicular.
    const int64_t k = p->green_line[0], o = p->green_line[1];
    const int64_t m = rdiv(-(int64_t(1) << 20), k);
    // Crossing of the line with the perpendicular through the green centre. For k = -1024, o =
    // 1000 and a centre of (400, 800), m is 1024 and rg is -600 * 1024 / -2048 = 300. The bg below
    // comes to 701, one more than exact because the division truncates toward zero. A flat line (k
    // = 0) gives rg 0 and bg o.
    const int64_t t = clamp24(
        rdiv(((static_cast<int64_t>(g->cen_bg) - (static_cast<int64_t>(g->cen_rg) * m + 512) / 1024) - o) * 1024, k - m));
    *bg = clamp24((t * k + 512) / 1024 + o);
    return t;
}
}  // namespace

// Estimates the grey point from the foliage colour: the green centre is projected on the line,
// then one linear fit gives rg and another gives bg. A ratio of 0 or 1 skips the estimate, and the
// record is then exported with its grey fields as the caller left them.
void est_wb_from_green_point(awb_green_rec_t *g, awb_core_state_t *p)
{
    if (g->ratio > 1) {
        int64_t bgl;
        const int64_t t = green_projection(p, g, &bgl);
        const int64_t rg_e = (p->green_line[2] * t + static_cast<int64_t>(p->green_line[3]) * 1024 + 512) / 1024;
        // Light 2 is the fallback. The estimate replaces it only as a pair, when its rg is no
        // higher and its bg no lower than light 2, so the result never mixes one coordinate of
        // each.
        int64_t er = p->light[2][0], eb = p->light[2][1];
        if (rg_e <= er) {
            const int64_t bg_e = (p->green_line[4] * bgl + static_cast<int64_t>(p->green_line[5]) * 1024 + 512) / 1024;
            if (bg_e >= eb) {
                er = rg_e;
                eb = bg_e;
            }
        }
        g->to_gray_rg = static_cast<uint32_t>(er);
        g->to_gray_bg = static_cast<uint32_t>(eb);
        g->cct = rg2CCT_by_coef(p, g->to_gray_rg);
    }
    memcpy(p->result.md + 16, g, sizeof *g);
}

namespace {
// Rates how far foliage should steer the white point, from 0 to 256. Brightness picks the path:
// nothing at or below green_bv_low, the green area decides above green_bv_high, and in between
// contrast, brightness and the slope from the mean shift decide. It reads the statistics in
// stat_prev and the white point as it is before any foliage move.
uint32_t green_identify(awb_core_state_t *p, const awb_green_rec_t *g, const uint16_t *wp)
{
    const awb_calib_t *c = p->calib;
    const int64_t R = p->ref_radius;
    int64_t prj_bg;
    const int64_t prj_rg = green_projection(p, g, &prj_bg);
    const int32_t dir_g = static_cast<int64_t>(g->cen_rg) > prj_rg || static_cast<int64_t>(g->cen_bg) > prj_bg ? 1 : -1;

    uint32_t c_half = 0, g_countL = 0, cwf_countL = 0;
    uint64_t ct_half = 0, ct_R = 0;
    for (uint32_t i = 0; i < AWB_BLOCKS; i++) {
        const awb_blk_stat_t &s = p->stat_prev[i];
        if (s.count == 0)
            continue;
        const int64_t r = s.sum_rg / s.count, b = s.sum_bg / s.count;
        const uint64_t ct = s.sum_luma != 0 ? static_cast<uint64_t>(s.sum_detail) * 2048 / s.sum_luma : 0;
        // City-block distance, here and for the white point below, compared directly with the
        // radius and not with its square.
        const int64_t dg = iabs(r - g->cen_rg) + iabs(b - g->cen_bg);
        if (dg < R / 2) {
            c_half++;
            ct_half += ct;
        }
        if (dg < R) {
            g_countL++;
            ct_R += ct;
        }
        if (iabs(r - wp[0]) + iabs(b - wp[1]) < R)
            cwf_countL++;
    }
    // The inner half radius is used when it holds more than half of the blocks within the full
    // radius: 6 of 10 will do, 5 will not. Passing that test also means c_half is at least 1, so
    // the division is sound.
    const uint32_t green_ctrst = c_half > g_countL / 2 ? static_cast<uint32_t>(ct_half / c_half)
                                                       : (g_countL ? static_cast<uint32_t>(ct_R / g_countL) : 0);
    const int64_t bv = p->Bv;
    int64_t weight = 0, area_w = 0, ctrst_w = 0, bv_w = 0;
    // 0xffff reports that neither path applied, which includes a middle brightness with too little
    // green.
    uint32_t cond = 0xffff;
    if (bv <= c->green_bv_low) {
        weight = 0;
    } else if (bv > c->green_bv_high) {
        cond = 1;
        if (g->ratio > p->green_ratio_full) {
            area_w = weight = 256;
        } else {
            // A full ratio of 0 leaves only a ratio of 0 here: no green, no weight.
            const int64_t x =
                p->green_ratio_full != 0 ? static_cast<int64_t>(g->ratio) * 256 / p->green_ratio_full : 0;
            // The cube holds back small areas: half the full ratio gives x = 128 and an area
            // weight of 32, an eighth. The next line then takes off the share in isGoodDistHist:
            // at 64 the 32 becomes 24.
            area_w = (x * x * x) >> 16;
            weight = (256 - static_cast<int64_t>(p->isGoodDistHist)) * area_w >> 8;
        }
        CORE_PRINTF("Green foliage condition 1, cur_Bv(%d) > green_scene_highest_Bv_thresh(%d),foliage_area_w:%d, "
                    "foliage_w:%d \n",
                    (int)bv, (int)c->green_bv_high, (int)area_w, (int)weight);
    } else if (g->ratio > p->green_ratio_min) {
        cond = 2;
        area_w = 256;
        const int64_t lo = c->green_ctrst_low, hi = c->green_ctrst_high;
        // An empty contrast range is a step: full weight above its one value.
        ctrst_w = green_ctrst <= lo ? 0 : (hi == lo ? 256 : imin(256, (green_ctrst - lo) * 256 / (hi - lo)));
        // Rises linearly across the brightness range; with limits of 100 and 300 a Bv of 150 gives
        // 64. The two branches above ensure that bv is past the low limit and not past the high
        // one, so the range is not empty.
        bv_w = (bv - c->green_bv_low) * 256 / (static_cast<int64_t>(c->green_bv_high) - c->green_bv_low);
        CORE_PRINTF("Green foliage condition 2, ctrst_w:%d, Bv_w:%d, ctrst_avg:%d\n", (int)ctrst_w, (int)bv_w,
                    (int)green_ctrst);
        uint32_t cen[2] = {0, 0}, mn = 0, good = 0;
        int32_t slope = 0;
        (void)awb_mean_shift(p, g->cen_rg, g->cen_bg, cen, &mn, &good, &slope);
        // Only a falling slope counts as evidence; a rising one is treated as flat.
        const int64_t gk = slope > 0 ? 0 : slope;
        const int64_t cct = awb_calc_CT_by_ref_light(p, wp[0], wp[1], nullptr, nullptr);
        int64_t u, lw;
        // Two slope limits that get steeper with the CCT. The middle formula meets both ends: v is
        // 0 at 3300 and 2300 at 4200, and a CCT of 3750 gives v = 1150, so u is -2350 and lw is
        // -2850.
        if (cct < 3300) {
            u = -1200;
            lw = -1700;
        } else if (cct >= 4201) {
            u = -3500;
            lw = -4000;
        } else {
            const int64_t v = static_cast<uint32_t>(cct * 2300 - 7590000) / 900;
            u = -1200 - v;
            lw = -1700 - v;
        }
        int64_t q;
        weight = (ctrst_w + bv_w) / 2;
        // A slope above u keeps the weight, one below lw cancels it, and between them it fades.
        // With the limits -2350 and -2850 a slope of -2600 gives q = 128, which halves a weight of
        // 200 to 100.
        if (gk > u) {
            q = 0;
        } else if (gk >= lw) {
            q = (u - gk) * 256 / (u - lw);
            weight = weight * (256 - q) >> 8;
        } else {
            q = 256;
            weight = 0;
        }
        CORE_PRINTF("Green global_k:%d, CCT_ref_by_green:%d, lab_dist_hist_ratio:%d\n", (int)gk, (int)cct, (int)q);
        CORE_PRINTF("Green weight after goodHist:%d\n", (int)weight);
    }
    weight = imax(0, imin(256, weight));
    CORE_PRINTF("green identify: dir_g=%d, ", (int)dir_g);
    CORE_PRINTF("g_countL=%d,cwf_countL=%d, green_ctrst:%d, is_foliage_percent:%d(/256) \n", (int)g_countL,
                (int)cwf_countL, (int)green_ctrst, (int)weight);
    awb_md_u16(p, 384, cond);
    awb_md_u16(p, 386, static_cast<uint32_t>(ctrst_w));
    awb_md_u16(p, 388, static_cast<uint32_t>(bv_w));
    awb_md_u16(p, 390, green_ctrst);
    awb_md_u16(p, 392, static_cast<uint32_t>(area_w));
    awb_md_u16(p, 394, g_countL);
    awb_md_u16(p, 396, cwf_countL);
    awb_md_u16(p, 398, static_cast<uint32_t>(weight));
    return static_cast<uint32_t>(weight);
}

// CCT shift for a foliage grey point, read from the calibration table by linear interpolation. A
// CCT below the first entry gets 0.
int32_t awb_get_rgbg_shift_for_foliage_scene(awb_core_state_t *p, uint32_t rg, uint32_t bg)
{
    const awb_calib_t *c = p->calib;
    int64_t T = awb_calc_CT_by_ref_light(p, rg, bg, nullptr, nullptr);
    if (T > 15000) {
        CORE_PRINTF("Something wrong with CCT calculation, current CCT=%d", (int)T);
        T = 15000;
    }
    uint32_t i = 0;
    // Finds the first entry above T, so the table must be in rising order. The index 6 means T is
    // at or past the last entry.
    while (i < 6 && !(T < static_cast<int64_t>(c->foliage_cct[i])))
        i++;
    int64_t x0, x1, y0, y1;
    if (i == 0)
        return 0;
    if (i < 6) {
        x0 = c->foliage_cct[i - 1];
        x1 = c->foliage_cct[i];
        y0 = c->foliage_cct_delta[i - 1];
        y1 = c->foliage_cct_delta[i];
    } else {
        // Past the table a fixed line takes over, from 560 at 1800 down to 50 at 3200; outside
        // that span there is no shift. A T of 2500 would give 560 - 255 = 305.
        x0 = 1800;
        x1 = 3200;
        y0 = 560;
        y1 = 50;
        if (T < x0 || T > x1) {
            CORE_PRINTF("current CCT is %d, no CCT_delta\n", (int)T);
            return 0;
        }
    }
    // Between entries 5000 (shift 100) and 6000 (shift 300) a T of 5250 gives 100 + 250 * 200 /
    // 1000 = 150.
    const int32_t d = static_cast<int32_t>(y0 + rdiv((T - x0) * (y1 - y0), x1 - x0));
    CORE_PRINTF("current CCT: %d, CCT_delta: %d\n", (int)T, (int)d);
    return d;
}
}  // namespace

// Pulls the frame's white point toward the foliage grey point by the weight from green_identify.
// There are two cases, tried in order: an F light or a white point below light 2 on both axes,
// then an outdoor light with enough green. The estimate in f->green must have been made by
// est_wb_from_green_point first.
void awb_modify_wp_by_green_stat(awb_core_state_t *p, awb_frame_t *f)
{
    // Marks the white point as not moved; the two cases below overwrite it with 1 or 2.
    awb_md_u16(p, 400, 0xffff);
    const awb_green_rec_t &g = f->green;
    if (g.ratio == 0)
        return;
    const int64_t gw = imin(256, green_identify(p, &g, f->wp));
    if (gw != 0) {
        uint16_t fol[2];
        shiftRgBgCCT(p, g.to_gray_rg, g.to_gray_bg,
                     awb_get_rgbg_shift_for_foliage_scene(p, g.to_gray_rg, g.to_gray_bg), fol);
        const uint64_t R2 = awb_radius2(p);
        // The second half of the test leaves a white point alone when it is already above the grey
        // estimate on both axes.
        if ((is_F_light(f->light) || (f->wp[0] < p->light[2][0] && f->wp[1] < p->light[2][1])) &&
            (f->wp[0] <= g.to_gray_rg || f->wp[1] <= g.to_gray_bg)) {
            int32_t side = 0;
            uint16_t P[2];
            (void)awb_calc_CT_by_ref_light(p, f->wp[0], f->wp[1], &side, P);
            int64_t w;
            if (side == 0) {
                w = 256 - gw;
            } else {
                CORE_PRINTF("Green foliage scene, white point is along CT_curve, on up-right to CT_curve\n");
                const uint64_t d2 = static_cast<uint64_t>(awb_d2(f->wp[0], f->wp[1], P[0], P[1]));
                // Off the curve on this side the pull is weakened with distance: F grows from 1024
                // on the curve to 2048 at the radius and beyond. A gw of 128 at half the squared
                // radius gives F = 1536 and w = 192, so the move is a quarter instead of a half.
                // With R2 at 0 the test fails and nothing is divided.
                const int64_t F = d2 < R2 ? static_cast<int64_t>(1024 + d2 * 1024 / R2) : 2048;
                w = imin(256, ((256 - gw) * F) >> 10);
            }
            // w is the share of the old white point, in 256ths. From 500 toward 400 with w = 192
            // the result is 475.
            for (uint32_t c = 0; c < 2; c++)
                f->wp[c] = static_cast<uint16_t>((w * (static_cast<int64_t>(f->wp[c]) - fol[c]) + fol[c] * 256 + 128) >> 8);
            CORE_PRINTF("WP is F_light, Large green, move it. white_weight:%d depends on Bv\n", (int)w);
            awb_md_u16(p, 400, 1);
            awb_md_u16(p, 402, static_cast<uint32_t>(w));
            // An indoor label no longer fits the moved point, so it becomes light 2, the same
            // light the position test above compares with.
            if (is_indoor_light(f->light))
                f->light = 2;
        } else if (g.ratio > p->green_ratio_min && is_outdoor_light(f->light)) {
            // The pull is the green percentage times gw. A ratio of 25 gives 64, and with gw at
            // 128 the pull is 32, so 224/256 of the old white point stays.
            const int64_t w = 256 - ((256 - (100 - static_cast<int64_t>(g.ratio)) * 256 / 100) * gw >> 8);
            for (uint32_t c = 0; c < 2; c++)
                f->wp[c] = static_cast<uint16_t>((w * (static_cast<int64_t>(f->wp[c]) - fol[c]) + fol[c] * 256 + 128) >> 8);
            CORE_PRINTF("outdoor with green foliage, adjust result by foliage WP.\n");
            awb_md_u16(p, 400, 2);
            awb_md_u16(p, 402, static_cast<uint32_t>(w));
        }
    }
    CORE_PRINTF("green_info.to_gray_rg=%d,green_info.to_gray_bg=%d,After green adjust rg=%d, bg=%d, green_ratio = %d\n",
                (int)g.to_gray_rg, (int)g.to_gray_bg, (int)f->wp[0], (int)f->wp[1], (int)g.ratio);
    awb_md_u16(p, 404, f->wp[0]);
    awb_md_u16(p, 406, f->wp[1]);
}

// Looks for blue sky among the listed blocks. Candidates are gathered with their sums, a line is
// fitted through them, and their spread along the sky axis is compared with the spread across it.
// It leaves a score per block in sky_p, a frame probability in sky_prob16 (0 to 16) and
// must_be_sky in 1024ths, which is also returned. It needs the geometry from
// awb_init_scene_geometry and the centre set by uni_color_identify.
int32_t awb_determine_blue_sky_prob(awb_core_state_t *p, const awb_green_rec_t *g)
{
    (void)g;
    const awb_calib_t *c = p->calib;
    awb_blk_list_t *l = p->blk_list;
    p->must_be_sky = 0;
    memset(p->sky_along, 0, sizeof p->sky_along);
    memset(p->sky_across, 0, sizeof p->sky_across);
    // A non-zero c_sky_bv_min replaces the default brightness limit.
    const int64_t B0 = p->c_sky_bv_min != 0 ? p->c_sky_bv_min : p->bv_midhigh;
    const int64_t l2r = p->light[2][0], l2b = p->light[2][1];
    const int64_t spb = c->sky_point[1], lmin = c->sky_luma_min;
    int64_t ns = 0, N = 0, sr = 0, sb = 0, sr2 = 0, srb = 0, sdist = 0, sv = 0, scv = 0;
    for (uint32_t k = 0; k < l->n; k++) {
        const int64_t rg = l->rg[k], bg = l->bg[k], luma = l->luma[k], ct = l->ctrst[k];
        // A candidate is bluer than light 2 on both axes, bright enough and low in contrast. The
        // others get sky_p 0, which the second pass takes as not a candidate.
        if (!(rg < l2r && bg > l2b && luma > lmin && ct < static_cast<int64_t>(c->sky_d_max))) {
            l->sky_p[k] = 0;
            continue;
        }
        ns++;
        sr += rg;
        sb += bg;
        sr2 += rg * rg;
        srb = algo_sat_add64(srb, algo_sat_mul64(rg, bg));
        sdist += iabs(rg - p->uni_rg) + iabs(bg - p->uni_bg);
        // Weight for the contrast average: bright blocks count more, and so do those near or past
        // the blue of the sky point. With a luma of 1000, a bg 20 short of it weighs 2000 / 25 =
        // 80 and one that reaches it weighs 400. The 5 keeps the divisor above zero.
        const int64_t v = luma * 2 / (imax(0, spb - bg) + 5);
        sv += v;
        scv += ct * v;
        // A luma limit at the top of the 12-bit scale leaves no span: a
        // candidate above it (statistics past the scale) is fully bright.
        const int64_t span = 4095 - lmin, bright = span != 0 ? (luma - lmin) * 256 / span : 256;
        // First score, two tenths brightness and eight tenths contrast, both in 256ths. A
        // brightness part of 100 with contrast at a quarter of its limit gives (200 + 512) / 10 =
        // 71.
        l->sky_p[k] = static_cast<uint16_t>((bright * 2 + (ct * 256 / c->sky_d_max) * 8) / 10);
        // Only candidates inside the box between light 2 and the far point enter the histograms
        // and N; ns counts the ones outside as well.
        if (rg > p->sky_far[0] && bg < p->sky_far[1]) {
            N++;
            const int64_t dr = l2r - p->sky_far[0], db = l2b - p->sky_far[1];
            const uint64_t den = static_cast<uint64_t>(dr * dr + db * db);
            if (den != 0 && p->sky_along_bin != 0) {
                // Position on the line from the far point (0) to light 2 (1024). Inside the box
                // both products are positive, which makes the unsigned division valid. With an
                // axis of (100, -200) a block at (50, -100) gives t = 512 and pos = 150; the bin
                // width is 300 / 32 = 9, so it falls in bin 16.
                const uint16_t t = static_cast<uint16_t>(
                    static_cast<uint64_t>(dr * (rg - p->sky_far[0]) + db * (bg - p->sky_far[1])) * 1024 / den);
                const int64_t pos = iabs((dr * t) >> 10) + iabs((db * t) >> 10);
                p->sky_along[imin(31, pos / p->sky_along_bin)]++;
            }
            const int64_t er = static_cast<int64_t>(p->sky_e2[0]) - p->sky_e1[0], eb = static_cast<int64_t>(p->sky_e2[1]) - p->sky_e1[1];
            const uint64_t den2 = static_cast<uint64_t>(er * er + eb * eb);
            if (den2 != 0 && p->sky_across_bin != 0) {
                const uint16_t t = static_cast<uint16_t>(
                    static_cast<uint64_t>(eb * iabs(p->sky_e1[1] - bg) + er * iabs(p->sky_e1[0] - rg)) * 1024 / den2);
                const int64_t pos = iabs((er * t) >> 10) + iabs((eb * t) >> 10);
                // The same binning on the cross axis, counted from sky_e1. Rounded bin widths can
                // push pos past 32 bins, so the last bin takes the rest.
                p->sky_across[imin(31, pos / p->sky_across_bin)]++;
            }
        }
    }
    int64_t contrast = 0, k = 0, b = 0, w_mass = 0;
    // A line fit needs more than two points; otherwise slope, offset and contrast stay 0, and the
    // later ns test gives up on the frame.
    if (ns > 2 && sv > 0) {
        contrast = scv / sv;
        // Denominator of the least-squares fit. It is 0 when the candidates share one rg, and a
        // rising slope of 1024 then stands in for the line.
        const int64_t den = algo_sat_sub64(algo_sat_mul64(ns, sr2), algo_sat_mul64(sr, sr));
        if (den == 0) {
            k = 1024;
            b = 0;
        } else {
            // Slope and offset of the fitted line, both in 1024ths.
            k = s_div(algo_sat_mul64(algo_sat_sub64(algo_sat_mul64(ns, srb), algo_sat_mul64(sr, sb)), 1024), den);
            b = s_div(algo_sat_mul64(algo_sat_sub64(algo_sat_mul64(sb, sr2), algo_sat_mul64(srb, sr)), 1024), den);
        }
        // Mean city-block distance of the candidates from the uni-colour centre.
        w_mass = sdist / ns;
    }
    uint32_t line_diff = 0;
    if (N > 0) {
        uint32_t first = 0, last = 31;
        while (first < 32 && p->sky_along[first] == 0)
            first++;
        for (int32_t i = 31; i >= 1; i--)
            if (p->sky_along[i] != 0) {
                last = static_cast<uint32_t>(i);
                break;
            }
        if (first > 31)
            first = 31;
        const uint32_t nn = static_cast<uint32_t>(N);
        const uint32_t span = last >= first ? last - first + 1 : 0;
        uint32_t D1 = 0, D2 = 0;
        // Starts no later than bin 30, so at least two bins are compared.
        for (uint32_t i = first < 30 ? first : 30; i <= last; i++) {
            // 32 times the gap between this bin and an even spread. For a bin below the average
            // the subtraction wraps, but the square modulo 2^32 is that of the negative gap: N =
            // 64 and a count of 1 give 32 * 32 = 1024.
            const uint32_t d = 32 * p->sky_along[i] - nn;
            D1 += d * d;
        }
        uint32_t f2 = 0;
        while (f2 < 32 && p->sky_across[f2] == 0)
            f2++;
        if (f2 == 32)
            f2 = 0;
        for (uint32_t j = f2; j < f2 + span; j++) {
            // Bins from 31 on are taken as empty, whose gap has the size nn. This also keeps the
            // index inside the array, as f2 + span can run past its end.
            const uint32_t d = j >= 31 ? nn : 32 * p->sky_across[j] - nn;
            D2 += d * d;
        }
        if (D2 <= D1)
            line_diff = 0;
        else if (D1 == 0)
            line_diff = 256;
        else {
            // Scaled down first so that D2 * 256 fits 32 bits: at the limit of 0x800000 it is
            // 2^31, and after the division D2 is below 2^24.
            if (D2 > 0x800000) {
                D1 /= 256;
                D2 /= 256;
            }
            // How much more uneven the cross spread is than the spread along the line, in 256ths.
            // D1 = 1000 and D2 = 1500 give 128.
            line_diff = D1 == 0 ? 256 : D2 * 256 / D1 - 256;
        }
    }
    // Too dark or too few candidates: the first scores stay in sky_p, and must_be_sky is still 0
    // from the start of the call.
    if (p->Bv <= B0 || ns <= 2) {
        p->sky_prob16 = 0;
        return 0;
    }
    const int64_t n = l->n;
    const int64_t amin = c->sky_area_min, afull = c->sky_area_full, A0 = (amin + afull) / 2;
    int64_t prob16 = 0;
    if (!(ns * 100 < amin * n) && A0 != 0) {
        const int64_t wl = line_diff >= 256 ? 1024 : 4 * static_cast<int64_t>(line_diff);
        const int64_t s = p->sky_k, sh = s / 2;
        int64_t wk = -1;
        // The fitted slope against the expected one, which should be falling: as steep or steeper
        // gets full weight, half as steep or flatter rules the line out. For s = -2000 a slope of
        // -1500 gives 512.
        if (k >= sh)
            wk = -1;
        else if (k <= s)
            wk = 1024;
        else if (s != sh)
            wk = (k - s) * 1024 / (s - sh) + 1024;
        if (wk >= 0) {
            const int64_t a = imin(1024, (ns * 100 / n - amin) * 1024 / A0);
            // Three factors of at most 1024 give at most 2^30, which fits 32 bits. Shifting by 26
            // turns that into 16 steps: full factors give 16, one of them halved gives 8. A
            // product of 2^20 or more still counts as at least 1.
            const uint32_t pp = static_cast<uint32_t>(wk * a * wl);
            prob16 = (pp >> 20) != 0 ? imax(1, pp >> 26) : 0;
        }
    }
    p->sky_prob16 = static_cast<int32_t>(prob16);
    const uint64_t R2q = awb_radius2(p) / 4;
    for (uint32_t j = 0; j < l->n; j++) {
        if (l->sky_p[j] == 0)
            continue;
        const int64_t bg = l->bg[j];
        // Blueness from light 2 (0) to the sky point (256). With bg 600 and 800 for the two, a
        // block at 700 gets 128.
        const int64_t u = bg > l2b && spb != l2b ? imin(256, (bg - l2b) * 256 / (spb - l2b)) : 0;
        if (prob16 == 0) {
            l->sky_p[j] = static_cast<uint16_t>((u + l->sky_p[j]) / 2);
        } else {
            // num is 1024 times the bg gap between the block and the fitted line. The score e
            // falls from 256 on the line to 0 at a quarter of the squared radius, and it enters
            // the average only when the frame has a sky probability.
            const int64_t num = algo_sat_sub64(algo_sat_add64(algo_sat_mul64(k, static_cast<int64_t>(l->rg[j])), b), algo_sat_mul64(1024, bg));
            const int64_t d = algo_sat_mul64(num, num) / algo_sat_add64(algo_sat_mul64(k, k), 1024);
            // d (up to R^2/4) times 256 passes 63 bits for R past 2^28.5.
            const int64_t e = R2q != 0 && static_cast<uint64_t>(d) <= R2q
                                  ? 256 - static_cast<int64_t>(awb_mul_div(static_cast<uint64_t>(d), 256, R2q))
                                  : 0;
            l->sky_p[j] = static_cast<uint16_t>((u + l->sky_p[j] + e) / 3);
        }
    }
    const int64_t mass_blue = static_cast<int64_t>(p->uni_bg) - spb;
    // The strong verdict has tighter entry limits than sky_prob16: at least the middle area share
    // A0, more brightness, some line evidence and contrast under its limit. If one fails,
    // must_be_sky stays 0.
    if (ns * 100 >= A0 * n && p->Bv > p->bv_midhigh && line_diff != 0 &&
        contrast < static_cast<int64_t>(c->sky_ctrst_max)) {
        const int64_t pct = ns * 100 / n;
        // Area share from A0 to afull. Limits of 20 and 60 put A0 at 40, so 50 percent gives 512.
        const int64_t w_area = pct > afull ? 1024 : (afull != A0 ? (pct - A0) * 1024 / (afull - A0) : 1024);
        const int64_t w_EI = p->bv_bright != p->bv_midhigh
                                 ? imin(1024, (static_cast<int64_t>(p->Bv) - p->bv_midhigh) * 1024 / (p->bv_bright - p->bv_midhigh))
                                 : 1024;
        const int64_t C = c->sky_ctrst_max;
        // Full up to half the contrast limit, then falling to 0 at the limit: a limit of 100 and a
        // contrast of 75 give 512.
        const int64_t w_ctrst = contrast > C / 2 && C - C / 2 != 0 ? 1024 - (contrast - C / 2) * 1024 / (C - C / 2) : 1024;
        const int64_t D = (iabs(static_cast<int64_t>(p->light[0][0]) - p->light[1][0]) +
                           iabs(static_cast<int64_t>(p->light[0][1]) - p->light[1][1])) / 2;
        int64_t wm = 1024;
        if (w_mass > D) {
            // Tightness around the uni-colour centre: full up to a mean distance of D, gone at 4 *
            // D, and 512 at 2.5 * D. With D = 0 the value 1025 forces the weight to 0.
            const int64_t x = D != 0 ? (w_mass - D) * 1024 / (3 * D) : 1025;
            wm = x <= 1024 ? 1024 - x : 0;
        }
        const int64_t ld = line_diff;
        // Line evidence starts above 128 and is full at 512; 320 gives 512.
        const int64_t sky_line_w = ld <= 128 ? 0 : (ld < 512 ? (ld - 128) * 1024 / 384 : 1024);
        const int64_t L = l2b - spb;
        int64_t w_blue = 0;
        if (L < mass_blue && L / 2 - L != 0) {
            // Full once the uni-colour centre is halfway from light 2 to the sky point. With bg
            // 600 and 800 for the two, L is -200, and a centre at 650 gives 50 * 1024 / 100 = 512.
            w_blue = imin(1024, (mass_blue - L) * 1024 / (L / 2 - L));
            // The factors multiply, so one weak factor is enough to hold the verdict down. Line
            // evidence and tightness are the exception: the better of the two is used.
            p->must_be_sky = static_cast<int32_t>(
                w_area * (w_EI * (w_ctrst * (w_blue * imax(sky_line_w, wm) >> 10) >> 10) >> 10) >> 10);
            // A sky point less blue than light 2 (l > 0) makes w_blue negative:
            // held at 0, the bottom of the weight's 0..1024, rather than pull
            // the white point away from daylight noon under a daylight label
            // and wrap in the 16-bit debug field.
            if (p->must_be_sky < 0)
                p->must_be_sky = 0;
        }
        CORE_PRINTF("w_blue:%d,w_ctrst:%d,w_EI:%d,w_area:%d,w_mass:%d,sky_line_w:%d\n", (int)w_blue, (int)w_ctrst,
                    (int)w_EI, (int)w_area, (int)wm, (int)sky_line_w);
    }
    CORE_PRINTF("Sky features, sum_sky_points:%d, line_diff:%d, w_mass:%d, mass_blue:%d, contrast:%d, fit_blue_line_k:%d\n",
                (int)ns, (int)line_diff, (int)w_mass, (int)mass_blue, (int)contrast, (int)k);
    awb_md_u16(p, 48, static_cast<uint32_t>(ns));
    awb_md_u16(p, 50, line_diff);
    awb_md_u16(p, 52, static_cast<uint32_t>(w_mass));
    awb_md_u32(p, 56, static_cast<uint32_t>(k));
    awb_md_u32(p, 60, static_cast<uint32_t>(b));
    awb_md_u16(p, 64, static_cast<uint32_t>(contrast));
    awb_md_u16(p, 66, static_cast<uint32_t>(mass_blue));
    awb_md_u16(p, 68, static_cast<uint32_t>(p->sky_prob16));
    awb_md_u16(p, 70, static_cast<uint32_t>(p->must_be_sky));
    CORE_PRINTF("blue sky prob = %d/16!\n", (int)p->sky_prob16);
    CORE_PRINTF("Must be blue sky prob: %d/1024!!\n", (int)p->must_be_sky);
    return p->must_be_sky;
}

// Maps a skin colour to the grey point it implies. The nearest locus point picks the light and the
// grey, and part of the colour's offset from that point is then carried over. light is both input
// and output: if no locus point is nearer than 1000 units, the caller's value stays and point 0 is
// used.
void awb_convert_skin_to_gray(awb_core_state_t *p, uint32_t rg, uint32_t bg, uint16_t *grey, int32_t *light)
{
    uint32_t pi = 0;
    int64_t best = 1000000;
    bool near = false;
    for (uint32_t k = 0; k < p->skin_pts_n; k++) {
        const int64_t d = awb_d2(rg, bg, p->skin_pts[k][0], p->skin_pts[k][1]);
        if (d < best) {
            best = d;
            pi = k;
            near = true;
        }
    }
    if (near)
        *light = p->skin_near[pi];
    const int64_t pr = p->skin_pts[pi][0], pb = p->skin_pts[pi][1];
    int64_t g[2];
    // Light 6 brings its own grey point instead of the linear skin-to-grey fit.
    if (*light == 6) {
        g[0] = p->light[6][0];
        g[1] = p->light[6][1];
    } else {
        g[0] = (p->skin_to_gray[0] * pr + 512) / 1024 + p->skin_to_gray[1];
        g[1] = (p->skin_to_gray[2] * pb + 512) / 1024 + p->skin_to_gray[3];
    }
    // The second nibble of face_mode_cfg shifts the grey point: 0 is off, 1 means -1800, 10 means
    // no change and 15 means +1000.
    const uint32_t n = (p->calib->face_mode_cfg >> 4) & 0xf;
    if (n != 0) {
        uint16_t s[2];
        shiftRgBgCCT(p, static_cast<uint32_t>(imax(0, g[0])), static_cast<uint32_t>(imax(0, g[1])),
                     static_cast<int32_t>(200 * n) - 2000, s);
        g[0] = s[0];
        g[1] = s[1];
    }
    const int64_t in[2] = {rg, bg}, pp[2] = {pr, pb};
    for (uint32_t c = 0; c < 2; c++) {
        // Relative offset from the locus in 256ths, of which 60 percent is passed on. A colour of
        // 550 at a locus point of 500 gives 25, then 15, so a grey of 400 becomes 400 * 271 / 256
        // = 423.
        const int64_t o = pp[c] != 0 ? (in[c] - pp[c]) * 256 / pp[c] : 0;
        grey[c] = static_cast<uint16_t>(imax(0, g[c] * (256 + 60 * o / 100) / 256));
    }
}

// Averages the face blocks that look like skin and returns how far to rely on them, from 0 to
// 1024. In the loop grey and glight serve as scratch for one block at a time; they hold the result
// for the average only after the last conversion. On a return of 0 they may hold leftovers, so
// callers must test the result first.
uint32_t awb_decision_by_skin(awb_core_state_t *p, uint16_t *skin, uint16_t *grey, int32_t *glight)
{
    const awb_blk_list_t *l = p->blk_list;
    const int64_t S = static_cast<int64_t>(p->skin_dist) * p->skin_dist;
    // Pixel count for full reliance: eight blocks at the largest weight.
    const int64_t Pmax = 8 * static_cast<int64_t>(l->max_w);
    CORE_PRINTF("face pos| (rg, bg)| weight\n");
    int64_t n = 0, sw = 0, srg = 0, sbg = 0, sl = 0, pix = 0;
    uint32_t lumas[AWB_CELLS];
    for (uint32_t k = 0; k < l->n && p->skin_pts_n != 0; k++) {
        if (l->face_w[k] == 0)
            continue;
        bool hit = false;
        for (uint32_t q = 0; q < p->skin_pts_n && !hit; q++) {
            const int64_t d2 = awb_d2(l->rg[k], l->bg[k], p->skin_pts[q][0], p->skin_pts[q][1]);
            // A colour with lower rg than the locus point may lie at twice the squared distance
            // allowed on the other side. The cap of 1000000 is the one in
            // awb_convert_skin_to_gray, so a block accepted here also finds its light there.
            const int64_t lim = l->rg[k] < p->skin_pts[q][0] ? 2 * S : 2 * (S / 2);
            hit = d2 < lim && d2 < 1000000;
        }
        if (!hit)
            continue;
        awb_convert_skin_to_gray(p, l->rg[k], l->bg[k], grey, glight);
        uint32_t cell;
        if (!awb_in_map(p, grey[0], grey[1], &cell))
            continue;
        // Face weight times map probability, divided by 4: 8 and 32 give 64. A product below 4
        // becomes 0, and the block is dropped.
        const int64_t w = static_cast<int64_t>(l->face_w[k]) * p->run_map[cell] * 256 >> 10;
        if (w == 0)
            continue;
        // n never passes l->n, so the array is large enough as long as the list holds no more than
        // AWB_CELLS blocks.
        lumas[n] = l->luma[k];
        n++;
        sw += w;
        srg += static_cast<int64_t>(l->rg[k]) * w;
        sbg += static_cast<int64_t>(l->bg[k]) * w;
        sl += l->luma[k];
        pix += static_cast<int64_t>(p->blk_norm) * l->w[k] >> 8;
        CORE_PRINTF("(%2d,%2d)|%4d,%4d|%6d; ", (int)(l->pos[k] & 0xffff), (int)(l->pos[k] >> 16), (int)l->rg[k],
                    (int)l->bg[k], (int)w);
        if (n % 5 == 0)
            CORE_PRINTF("\n");
    }
    if (n == 0)
        return 0;
    const int64_t mean = sl / n;
    // Mean absolute deviation of the block lumas, used below to reject unevenly lit faces.
    int64_t dev = 0;
    for (int64_t i = 0; i < n; i++)
        dev += iabs(mean - lumas[i]);
    dev /= n;
    *glight = 0;
    skin[0] = skin[1] = 100;
    int64_t rho = 0;
    // A single block is not enough: skin then stays at the placeholder 100 and the result is 0.
    if (sw > 0 && n > 1) {
        skin[0] = static_cast<uint16_t>((srg + sw / 2) / sw);
        skin[1] = static_cast<uint16_t>((sbg + sw / 2) / sw);
        awb_convert_skin_to_gray(p, skin[0], skin[1], grey, glight);
        rho = Pmax == 0 || pix > Pmax ? 1024 : pix * 1024 / Pmax;
        if (dev > 1024)
            rho = 0;
    }
    CORE_PRINTF("face_blks:%d, nCount_all_Skin_Pixels:%d,nPixel_high:%d,low:%d\n", (int)n, (int)pix, (int)Pmax, 0);
    CORE_PRINTF("face_luma_ave:%d, face_luma_var:%d, valid_faceblk:%d, face_pixels_ratio:%d\n", (int)mean, (int)dev,
                (int)n, (int)rho);
    awb_md_u16(p, 348, static_cast<uint32_t>(n));
    awb_md_u16(p, 350, static_cast<uint32_t>(pix));
    awb_md_u16(p, 352, static_cast<uint32_t>(Pmax));
    awb_md_u16(p, 354, 0);
    awb_md_u16(p, 356, static_cast<uint32_t>(rho));
    return static_cast<uint32_t>(rho);
}

// Moves the white point toward the grey implied by skin. The low nibble of face_mode_cfg picks the
// rule: 0 is off, 1 weighs distance against the uni-colour, sky and brightness findings, 2 uses
// distance and mass ratio, and 3 pulls at full ratio. Mode 1 needs uni_prob, uni_cnt and
// sky_prob16, so those detectors must run first. rg_light and bg_light are read and rewritten.
void awb_skin_step(awb_core_state_t *p, awb_frame_t *f, uint32_t *rg_light, uint32_t *bg_light)
{
    const awb_calib_t *c = p->calib;
    const uint32_t mode = c->face_mode_cfg & 0xf;
    uint16_t skin[2] = {0, 0}, g[2] = {0, 0};
    int32_t gl = 1;
    const int64_t rho = awb_decision_by_skin(p, skin, g, &gl);
    // 5 R^2 past 64 bits (R past 2^30.8) holds at the top: the squared
    // distances of 16-bit white points lie far below it either way.
    const uint64_t D5 = algo_sat_mulu64(5, awb_radius2(p));
    awb_md_u16(p, 358, 0xffff);
    if (rho == 0 || mode == 0)
        return;
    const int64_t d2 = awb_d2(g[0], g[1], *rg_light, *bg_light);
    awb_md_u16(p, 358, static_cast<uint32_t>(d2));
    // min(1024, d^2 * 1024 / D5)
    const int64_t w_dist = static_cast<uint64_t>(d2) > D5 || D5 == 0
                               ? 1024
                               : static_cast<int64_t>(awb_mul_div(static_cast<uint64_t>(d2), 1024, D5));
    int64_t ratio = 0;
    if (mode == 2) {
        const int64_t w1 = w_dist;
        // Falls as the mass ratio grows: 25 percent gives 576. With w1 at 1024 and rho at 512 the
        // ratio is 800 * 512 / 1024 = 400.
        const int64_t w2 = imin(768, (76800 - 768 * static_cast<int64_t>(f->mass_ratio)) / 100);
        ratio = ((w1 + w2) / 2) * rho >> 10;
        CORE_PRINTF("Face using mode 2, w1: %d, w2: %d, skin_pts:%d\n", (int)w1, (int)w2, (int)rho);
    } else if (mode == 1) {
        ratio = w_dist;
        const int64_t cnt = p->uni_cnt;
        // With a count of 0 the distance weight stands as it is, and neither the filter nor its
        // stored ratio is touched.
        if (cnt != 0) {
            // A likely grey cluster makes skin less needed: probability 64 gives 0, 48 gives 64,
            // and 0 gives 256.
            const int64_t u = imin(256, 4 * (64 - static_cast<int64_t>(p->uni_prob)));
            CORE_PRINTF("Face using mode 1, ratio before uni-color weight: %d, uni-color probMap:%d, face_wp to "
                        "avg_wp:%d, dist_thresh:%d\n",
                        (int)ratio, (int)p->uni_prob, (int)d2, (int)D5);
            awb_md_u16(p, 362, static_cast<uint32_t>(ratio));
            if (p->sky_prob16 != 0) {
                // A sky probability of 4 leaves 12/16 of the ratio, so 800 becomes 600.
                ratio = (16 - p->sky_prob16) * ratio >> 4;
                CORE_PRINTF("Face ratio decrease to %d for blue sky!\n", (int)ratio);
            }
            awb_md_u16(p, 366, static_cast<uint32_t>(ratio));
            // Limits in blocks out of 1024: uni_pct percent and a fifth of it. With 50 they are
            // 102 and 512; below the lower one skin is ignored, and a count of 307 halves the
            // ratio.
            const int64_t lo = ((p->uni_pct / 5) * 1024) / 100, hi = (p->uni_pct * 1024) / 100;
            if (cnt < lo) {
                ratio = 0;
            } else {
                ratio = u * ratio >> 8;
                if (cnt <= hi && hi != lo)
                    ratio = ((cnt - lo) * 1024 / (hi - lo)) * ratio >> 10;
            }
            // Fades the skin pull out in the dark, from bv_low down to nothing at bv_dark.
            if (p->Bv <= p->bv_low) {
                if (p->Bv < p->bv_dark)
                    ratio = 0;
                else if (p->bv_low != p->bv_dark)
                    ratio = ((static_cast<int64_t>(p->Bv) - p->bv_dark) * 256 / (p->bv_low - p->bv_dark)) * ratio >> 8;
            }
            CORE_PRINTF("ratio after u-c:%d, ", (int)ratio);
            // Share of the previous ratio in 1024ths, 0 unless there is a resume gain and split
            // statistics. With k = 512 a previous 1000 and a new 200 give 600.
            const int64_t k = p->resume_gain[0] != 0 && p->stat_split != 0 ? c->frame_weight : 0;
            // A weight above 1024 extrapolates past the previous ratio: the
            // ratio holds at the ends of the filter's 32-bit state rather than
            // wrap there.
            if (awb_find_ae_status(p, 6) != 0)
                ratio = algo_sat_u32(ratio + (algo_sat_mul64(k, static_cast<int64_t>(p->skin_ratio_prev) - ratio) >> 10));
            // Stored even when the filter did not run, and before the Bv gate below, so the gate's
            // effect is not carried into the next frame.
            p->skin_ratio_prev = static_cast<uint32_t>(ratio);
            CORE_PRINTF("ratio after filter:%d\n", (int)ratio);
            awb_md_u16(p, 364, static_cast<uint32_t>(ratio));
        }
    }
    // Optional Bv gate for modes 1 and 2: no skin pull below the lower limit, a linear rise up to
    // the upper one. Equal or reversed limits turn it off, which also keeps the divisor positive.
    if (p->c_skin_bv_lo < p->c_skin_bv_hi) {
        if (p->Bv < p->c_skin_bv_lo)
            ratio = 0;
        else if (p->Bv < p->c_skin_bv_hi)
            // A filtered ratio (32 bits) times a Bv span (32 bits) may pass 63 bits.
            ratio = static_cast<int64_t>(awb_mul_div(static_cast<uint64_t>(ratio),
                                                     static_cast<uint64_t>(static_cast<int64_t>(p->Bv) - p->c_skin_bv_lo),
                                                     static_cast<uint64_t>(static_cast<int64_t>(p->c_skin_bv_hi) - p->c_skin_bv_lo)));
    }
    // Set after the gate, so brightness does not limit this mode; the early return on rho 0 still
    // applies.
    if (mode == 3)
        ratio = 1024;
    // Configured strength in 256ths: 256 keeps the ratio, 128 halves it.
    const int64_t r = ratio * (p->skin_uni_cfg & 0xffff) >> 8;
    // A strength past 1024 (a pull above 256, a filtered ratio above 1024)
    // reaches past g: the white point holds at the ends of its 16-bit range
    // rather than wrap.
    *rg_light = algo_sat_u16((r * (static_cast<int64_t>(g[0]) - *rg_light) + static_cast<int64_t>(*rg_light) * 1024 + 512) >> 10);
    *bg_light = algo_sat_u16((r * (static_cast<int64_t>(g[1]) - *bg_light) + static_cast<int64_t>(*bg_light) * 1024 + 512) >> 10);
    CORE_PRINTF("face_using_mode:%d, skin_rg=%d,skin_bg=%d, rg_from_skin=%d, bg_from_skin=%d,after skin adjust: rg_avg = "
                "%d, bg_avg = %d, ratio=%d\n",
                (int)mode, (int)skin[0], (int)skin[1], (int)g[0], (int)g[1], (int)*rg_light, (int)*bg_light, (int)ratio);
    awb_md_u16(p, 368, static_cast<uint32_t>(r));
    awb_md_u16(p, 370, mode);
    awb_md_u16(p, 372, skin[0]);
    awb_md_u16(p, 374, skin[1]);
    awb_md_u16(p, 376, g[0]);
    awb_md_u16(p, 378, g[1]);
    awb_md_u16(p, 380, *rg_light);
    awb_md_u16(p, 382, *bg_light);
}

// Pulls the white point toward the centre of the mass when one colour dominates the frame, harder
// the larger its ratio and the nearer it lies to the reference lights' curve. It runs on the f->wp
// left by the earlier steps and does nothing without a found mass.
void awb_identify_single_color_or_colorchecker(awb_core_state_t *p, awb_frame_t *f)
{
    if (f->mass_found == 0)
        return;
    const awb_calib_t *c = p->calib;
    uint16_t P[2];
    (void)awb_calc_CT_by_ref_light(p, f->mass_cen[0], f->mass_cen[1], nullptr, P);
    const int64_t d2 = awb_d2(f->mass_cen[0], f->mass_cen[1], P[0], P[1]);
    // Rises over 20 points of mass ratio above cc_th1: a threshold of 60 and a ratio of 70 give
    // 128.
    const int64_t q = imax(0, imin(256, (static_cast<int64_t>(f->mass_ratio) - p->cc_th1) * 256 / 20));
    const uint32_t gr = f->green.ratio, full = p->green_ratio_full;
    // With plenty of green the pull needs light 6 or low brightness; with less green it is open. A
    // ratio exactly equal to the full one returns without a change.
    if (!((gr > full && (f->light == 6 || p->Bv < p->bv_mid)) || gr < full))
        return;
    const uint64_t half = awb_radius2(p) / 2;
    // d^2 times 256 may pass 64 bits (a mass centre of garbage statistics).
    const int64_t v = half != 0 && static_cast<uint64_t>(d2) < half
                          ? static_cast<int64_t>(awb_mul_div(static_cast<uint64_t>(d2), 256, half))
                          : 256;
    // A pull of 101 divides by 0: it pulls as hard as 100, the strongest.
    const int64_t pull_div = 101 - static_cast<int64_t>(c->cc_pull);
    // Mean of the mass share and the nearness, divided by 101 - cc_pull. With q = 128, v = 64 and
    // a pull of 99 it is 160 / 2 = 80.
    const int64_t w = ((q + 256 - v) / 2) / (pull_div != 0 ? pull_div : 1);
    for (uint32_t k = 0; k < 2; k++) {
        const int64_t d = static_cast<int64_t>(f->mass_cen[k]) - f->wp[k];
        // Half a unit is added with the sign of d, so moves up and down round alike. With w = 80 a
        // distance of 100 takes 500 to 531, and -100 takes it to 469.
        f->wp[k] = static_cast<uint16_t>(f->wp[k] + (w * d + (d >= 0 ? 128 : -128)) / 256);
    }
    CORE_PRINTF("Possible color checker test(mass_ratio=%d, dist=%d, weight=%d), Change rg,bg to (%d, %d)!\n",
                (int)f->mass_ratio, (int)d2, (int)w, (int)f->wp[0], (int)f->wp[1]);
    awb_md_u16(p, 408, static_cast<uint32_t>(d2));
    awb_md_u16(p, 410, static_cast<uint32_t>(w));
    awb_md_u16(p, 412, f->wp[0]);
    awb_md_u16(p, 414, f->wp[1]);
}
