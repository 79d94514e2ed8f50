// Disparity-map analyses of the dual-camera core.
#include "algo/af/oru/oru_disparity.h"

#include <cstring>

#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"
#include "algo/algo_sat.h"

namespace {

// Roomy enough for the widest index used: the highest valid disparity is 62, and smoothing reaches
// two bins further, to 64.
constexpr int kBins = 160;
constexpr int kMaxBin = 159;
constexpr int kValidLo = 1, kValidHi = 62;
constexpr int kInfBins = 121;        // the infinity test looks at bytes 0..120
constexpr float kInfMeanTh = 10.8f;  // quarter pixels: about 2.7 map pixels
constexpr float kInfVarTh = 116.0f;
constexpr float kDivMin = 0.2f, kDivMax = 63.0f;

// Drops the two fraction bits of the byte, so 100 becomes 25. The result 0 means no sample, which
// covers bytes 0 to 3 and 252 to 255.
inline int valid_disparity(uint8_t b)
{
    const int v = b >> 2;
    return (v >= kValidLo && v <= kValidHi) ? v : 0;
}

// Rounds half up by truncation, which holds for non-negative values only: 2.5 gives 3.
inline int nint(float x)
{
    return static_cast<int>(x + 0.5f);
}

}  // namespace

// Builds a raw and a smoothed histogram of the centred sub-window and trusts the disparity only
// when their peaks agree. The result is cleared first, so an early return reports zeros.
void D2DataAnalysisAFDisparity_New(const uint8_t *start, int32_t W, int32_t w, int32_t h, D2DisparityResult *out,
                                   int32_t sw, int32_t sh)
{
    if (out == nullptr)
        return;
    std::memset(out, 0, sizeof *out);
    if (start == nullptr || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return;
    // A sub-window larger than the window would start before it and read
    // outside the map: it is cut to the window.
    if (sw > w)
        sw = w;
    if (sh > h)
        sh = h;
    uint32_t raw[kBins] = {}, smooth[kBins] = {};
    int mn = static_cast<int16_t>(w), mx = 0;
    bool any = false;
    // Centres the sub-window: with a window of 100 by 100 and a sub-window 30 wide and 20 high, it
    // skips 40 rows and 35 columns.
    const uint8_t *row = start + static_cast<int32_t>((h - sh) / 2) * W + (w - sw) / 2;
    for (int32_t y = 0; y < sh; y++, row += W) {
        for (int32_t x = 0; x < sw; x++) {
            const int v = valid_disparity(row[x]);
            if (v == 0)
                continue;
            any = true;
            raw[v]++;
            // A disparity of 1 is smoothed as if it were 2, because the five bins around 1 would
            // start at index -1.
            const int k = v == 1 ? 2 : v;
            for (int j = k - 2; j <= k + 2; j++)
                smooth[j]++;
            if (v > mx)
                mx = v;
            if (v < mn)
                mn = v;
        }
    }
    // Without a valid sample there is no peak to find: report no disparity.
    if (!any)
        return;
    if (mx > kMaxBin)
        mx = kMaxBin;
    // A window width past 16 bits starts the minimum negative: the peak
    // search would read before the histograms.
    if (mn < 0)
        mn = 0;
    int smoothPeak = mn, rawPeak = mn;
    // The strict comparison keeps the lowest bin on a tie, which is the smaller disparity and so
    // the farther distance.
    for (int i = mn; i <= mx; i++) {
        if (smooth[i] > smooth[smoothPeak])
            smoothPeak = i;
        if (raw[i] > raw[rawPeak])
            rawPeak = i;
    }
    // Peaks three or more bins apart mean that a lone spike beats the broad cluster, as with raw
    // 30 and smoothed 33. The raw peak is still reported, but with confidence 0.
    if (smoothPeak - rawPeak > 2 || rawPeak - smoothPeak > 2) {
        out->disparity = static_cast<float>(rawPeak);
        out->smoothPeak = static_cast<float>(smoothPeak);
        out->maxDisparity = static_cast<float>(mx);
        out->confidence = 0.0f;
        return;
    }
    const int p = rawPeak;
    const uint32_t *r = raw;
    float disparity;
    // Refines the peak by the weighted mean of three bins: counts 10, 30, 20 around 20 give 1210 /
    // 60, about 20.17. For a peak of 3 or less the lower bin counts half: 10, 20, 10 around 2 give
    // 75 / 35, about 2.14. The peak bin holds at least one sample, so neither divisor is 0.
    if (p > 3) {
        const float num = static_cast<float>(p - 1) * static_cast<float>(r[p - 1]) +
                          static_cast<float>(p) * static_cast<float>(r[p]) +
                          static_cast<float>(p + 1) * static_cast<float>(r[p + 1]);
        const float den = static_cast<float>(r[p - 1]) + static_cast<float>(r[p]) + static_cast<float>(r[p + 1]);
        disparity = num / den;
    } else {
        const float num = static_cast<float>(0.5 * (p - 1) * r[p - 1] + static_cast<double>(p) * r[p] +
                                             static_cast<double>(p + 1) * r[p + 1]);
        const double den = 0.5 * r[p - 1] + static_cast<double>(r[p]) + static_cast<double>(r[p + 1]);
        disparity = static_cast<float>(static_cast<double>(num) / den);
    }
    // Scales the share of the sub-window lying within about two bins of the peak. Invalid pixels
    // count in the divisor and so lower it. A share of 11% gives 64, half gives 242, and from
    // about 53% it is capped at 255.
    double conf = smooth[smoothPeak] * 457.142857 / (static_cast<double>(sw) * sh) + 13.7142857;
    if (conf > 255.0)
        conf = 255.0;
    else if (conf < 0.0)
        conf = 0.0;
    else
        conf = static_cast<double>(static_cast<int>(conf + 0.5));
    out->disparity = disparity;
    out->smoothPeak = static_cast<float>(smoothPeak);
    out->maxDisparity = static_cast<float>(mx);
    out->confidence = static_cast<float>(conf);
}

// Tries centred windows of about 15, 24, 38, 61 and 98% of each side and stops at the first with
// enough confidence and a large enough, hence near, disparity. Otherwise the whole window decides.
// out must not be null, as it is read between passes.
void D2DataAnalysisAFDisparityDML_New(const uint8_t *start, int32_t W, int32_t w, int32_t h, D2DisparityResult *out)
{
    constexpr int kPasses = 5;
    constexpr float kGrowth = 1.6f;
    constexpr float kTrustConf = 64.0f, kTrustDisparity = 18.0f;
    float s = 0.15f;
    for (int i = 0; i < kPasses; i++) {
        // In a tiny window a side may round to 0, as 3 * 0.15 does. The analysis then reports
        // zeros and the loop moves on to the next size.
        D2DataAnalysisAFDisparity_New(start, W, w, h, out, nint(static_cast<float>(w) * s),
                                      nint(static_cast<float>(h) * s));
        if (s >= 1.0f)
            return;
        s *= kGrowth;
        if (out->confidence >= kTrustConf && out->disparity >= kTrustDisparity)
            return;
    }
    D2DataAnalysisAFDisparity_New(start, W, w, h, out, w, h);
}

// Triangulates: depth is baseline times focal length over disparity, in the unit of the ext
// vector. If one of the four output pointers is null, none of the outputs is written.
void D2DataConvertDisparity2Depth_New(const uint8_t *start, float ext_x, float ext_y, float ext_z, float rf0, float rf1,
                                      int w, int h, int W, int raw_width, float *depth,
                                      float *confidence, int16_t *word_a, int16_t *word_b)
{
    if (depth == nullptr || confidence == nullptr || word_a == nullptr || word_b == nullptr)
        return;
    *depth = 0.0f;
    *confidence = 0.0f;
    *word_a = 0;
    *word_b = 0;
    // A raw width of 0 would divide by zero: no scale between the map and the
    // raw image, no distance.
    if (raw_width == 0) {
        ORU_LOGE("[smartAf] %s raw width %d\n", __func__, raw_width);
        return;
    }
    // Brings the focal length from raw pixels to map pixels, the unit of the disparity. With a map
    // 400 wide and a raw width of 4000 the factor is 0.1, so a baseline of 10 and a focal length
    // of 3000 give df 3000.
    const float resizeFac = static_cast<float>(W) / static_cast<float>(raw_width);
    const float baseline = static_cast<float>(
        oru_sqrt_d(static_cast<double>(ext_x) * ext_x + static_cast<double>(ext_y) * ext_y +
                  static_cast<double>(ext_z) * ext_z));
    const float f = rf0 < rf1 ? rf0 : rf1;
    const float df = baseline * (f * resizeFac);
    D2DisparityResult res;
    D2DataAnalysisAFDisparityDML_New(start, W, w, h, &res);
    float d = res.disparity;
    // An unusable disparity, including the 0 of an empty window, becomes the smallest divisor and
    // so the farthest depth: df 3000 gives 15000, against 100 at disparity 30. word_b is built
    // from the disparity before this replacement.
    if (d > kDivMax || d < kDivMin)
        d = kDivMin;
    *depth = df / d;
    *confidence = res.confidence;
    *word_a = 0;
    // Held at the 16-bit word's limits: a map much wider than the raw image
    // scales the disparity past them.
    const int32_t b = algo_sat_i32(static_cast<double>(resizeFac * res.disparity * 4.0f + 0.5f));
    *word_b = static_cast<int16_t>(b > INT16_MAX ? INT16_MAX : (b < INT16_MIN ? INT16_MIN : b));
    ORU_LOGD("[smartAf] %s Disarity %f resizeFac %f df %f\n", __func__, static_cast<double>(d),
             static_cast<double>(resizeFac), static_cast<double>(df));
}

// Returns 0 when the window shows one depth or no clear main one. Otherwise the result grows with
// the share of samples lying away from the main peak.
int16_t D2AnalysisAFMultiDepth(const uint8_t *start, int W, int w, int h)
{
    if (start == nullptr || w <= 0 || h <= 0)
        return 0;
    uint32_t hist[kBins] = {};
    uint32_t n = 0;
    int mn = static_cast<int16_t>(W), mx = 0;
    const uint8_t *row = start;
    for (int32_t y = 0; y < h; y++, row += W) {
        for (int32_t x = 0; x < w; x++) {
            const int v = valid_disparity(row[x]);
            if (v == 0)
                continue;
            hist[v]++;
            n++;
            if (v > mx)
                mx = v;
            if (v < mn)
                mn = v;
        }
    }
    if (mx > kMaxBin)
        mx = kMaxBin;
    // Disparities spanning four bins or fewer, such as 20 to 24, count as a single depth.
    if (n == 0 || mx - mn <= 4)
        return 0;
    // As above: a negative start would read before the histogram.
    if (mn < 0)
        mn = 0;
    int p = mn;
    for (int i = mn; i <= mx; i++)
        if (hist[i] > hist[p])
            p = i;
    // Keeps the five-bin window within the valid bins: a peak at 2 uses 1 to 5, and a peak at 61
    // uses 58 to 62.
    const int lo = p <= 2 ? 1 : (p >= 61 ? 58 : p - 2);
    uint32_t S = 0;
    for (int i = lo; i < lo + 5; i++)
        S += hist[i];
    // Compares percentages without dividing, in 64 bits so that the products cannot overflow.
    // Above 90% around the peak there is one depth; below 10% there is no main one.
    const uint64_t s100 = 100ull * S, n90 = 90ull * n, n10 = 10ull * n;
    if (s100 > n90 || s100 < n10)
        return 0;
    // With half of the samples around the peak this is 127.5, which rounds to 128.
    const float v = 255.0f * (1.0f - static_cast<float>(S) / static_cast<float>(n));
    int r = static_cast<int>(static_cast<double>(v) + 0.5);
    r = r < 0 ? 0 : (r > 255 ? 255 : r);
    return static_cast<int16_t>(r);
}

// hist must have 256 entries and is cleared even when there is no map. The window is not clipped
// here, so the caller must keep it inside the map, as D2ROIDisparityInfAnalysis does. Bytes are
// counted unshifted, in quarter pixels and with 0 included.
void D2RoiByteHistogram(const uint8_t *base, uint32_t *hist, const af_rect_t *win, int32_t W)
{
    if (hist == nullptr)
        return;
    std::memset(hist, 0, 256 * sizeof *hist);
    if (base == nullptr || win == nullptr)
        return;
    for (int32_t y = 0; y < win->height; y++) {
        const uint8_t *row = base + static_cast<int32_t>(win->top + y) * W + win->left;
        for (int32_t x = 0; x < win->width; x++)
            hist[row[x]]++;
    }
}

// Calls a window far when its bytes are small on average, vary little and lie mostly near the
// mean. Bytes above 120 are left out of the count, and a window with none below that returns 0.
int D2DisparityAnalysisInf(const uint32_t *hist)
{
    if (hist == nullptr)
        return 0;
    float n = 0.0f, s1 = 0.0f, s2 = 0.0f;
    uint32_t cnt = 0;
    for (int i = 0; i < kInfBins; i++) {
        cnt += hist[i];
        n += static_cast<float>(hist[i]);
        s1 += static_cast<float>(i) * static_cast<float>(hist[i]);
        s2 += static_cast<float>(i * i) * static_cast<float>(hist[i]);
    }
    if (cnt == 0)
        return 0;
    const float mean = s1 / n;
    const float var = s2 / n - mean * mean;
    // For a mean low enough to pass, the band starts at 0 and ends at 22 or less. With 100 samples
    // of byte 4 the mean is 4, the variance 0 and the band 0 to 15, which holds all 100 against
    // the 90 needed, so the result is 1.
    int lo = static_cast<int>(mean - kInfMeanTh);
    if (lo < 0)
        lo = 0;
    int hi = static_cast<int>(static_cast<double>(mean + kInfMeanTh) + 0.5);
    if (hi > 255)
        hi = 255;
    uint32_t inBand = 0;
    for (int i = lo; i <= hi; i++)
        inBand += hist[i];
    // The cast rounds down, so 15 samples need 13 in the band, not 14.
    const uint32_t need = static_cast<uint32_t>(0.9 * cnt);
    const int far = (mean < kInfMeanTh && var < kInfVarTh && inBand >= need) ? 1 : 0;
    ORU_LOGD("[smartAF] %s validcnt %d avg-th[%f,%f],var-th[%f, %d], cnt[%d,%d]\n", __func__, static_cast<int>(cnt),
             static_cast<double>(mean), static_cast<double>(kInfMeanTh), static_cast<double>(var),
             static_cast<int>(kInfVarTh), static_cast<int>(inBand), static_cast<int>(need));
    return far;
}

// Maps a preview rectangle onto the depth map and applies the infinity test there. 0 means not far
// and also not decidable, so it does not prove a near subject.
int D2ROIDisparityInfAnalysis(ST_AF_DATA_HANDLE *h, const af_rect_t *rect)
{
    if (h == nullptr || rect == nullptr)
        return 0;
    const int32_t W = h->dmapWidth != 0 ? h->dmapWidth : D2_MAP_DEFAULT_WIDTH;
    const int32_t H = h->dmapHeight != 0 ? h->dmapHeight : D2_MAP_DEFAULT_HEIGHT;
    if (h->DType != 1 || rect->width <= 0 || rect->height <= 0)
        return 0;
    // A preview height of 0 gives no scale onto the map; a map of no size has no window.
    if (h->preview_height <= 0 || W <= 0 || H <= 0)
        return 0;
    // One ratio, taken from the heights, serves both axes. With a preview height of 960 and a map
    // height of 240 it is 4.
    const float ratio = static_cast<float>(h->preview_height) / static_cast<float>(H);
    af_rect_t r;
    r.left = static_cast<int32_t>(static_cast<float>(rect->left) / ratio);
    r.top = static_cast<int32_t>(static_cast<float>(rect->top) / ratio);
    // Rounds the size down to an even number: a width of 222 at ratio 4 gives 55, then 54. A side
    // that ends at 0 leaves the histogram empty, and the result is 0.
    r.width = static_cast<int32_t>(static_cast<float>(rect->width) / ratio) & ~1;
    r.height = static_cast<int32_t>(static_cast<float>(rect->height) / ratio) & ~1;
    // A window wider or taller than the map is cut to the map, so that the
    // clamps below never start it outside.
    if (r.width > W)
        r.width = W;
    if (r.height > H)
        r.height = H;
    // Moves the window back inside rather than shrinking it: in a map 320 wide, a window of width
    // 54 at left 300 starts at 266.
    if (r.left < 0)
        r.left = 0;
    else if (r.left > W - r.width)
        r.left = W - r.width;
    if (r.top < 0)
        r.top = 0;
    else if (r.top > H - r.height)
        r.top = H - r.height;
    ORU_LOGD("ROI rect[%d,%d,%d,%d]\n", r.left, r.top, r.width, r.height);
    if (h->dmapData == nullptr)
        return 0;
    uint32_t hist[256];
    D2RoiByteHistogram(h->dmapData, hist, &r, W);
    return D2DisparityAnalysisInf(hist);
}

