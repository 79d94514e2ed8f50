// Frame timing: frames of the streaming sources through the stream router's
// routing registers to the DMA router's write ports, released by GO.
#include "sim/isp/frame_timing.h"

#include <cstring>
#include <set>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "core/model.h"
#include "sim/core/report.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/scaler.h"
#include "sim/isp/sr.h"

namespace {

constexpr uint32_t RECEIVERS = 3;
constexpr uint32_t INPUTS = 3;
constexpr uint32_t WRITE_PORTS = 26;
constexpr uint32_t READ_PORTS = 10;
// Read ports with interrupt bits (debug1 from bit 22, start then end).
constexpr uint32_t READ_PORTS_WITH_BITS = 5;
constexpr uint32_t READ_BITS_FROM = 22;
// Write ports a front-end pipe feeds: its statistics port; its raw port pair
// is that of router output 2 + pipe.
constexpr uint32_t STAT_PORT[2] = {20, 21};
// Write ports behind the back ends (YUV outputs, compressed YUV, back end 2).
constexpr uint32_t BACK_END_PORTS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
// A memory pass starts this long after the read port's arming and takes
// MEMORY_PASS_NS from its start to its end.
constexpr uint64_t MEMORY_PASS_START_NS = 100000;
constexpr uint64_t MEMORY_PASS_NS = 8000000;
// The read port fetches the frame's last lines this long before the back end
// writes its last output lines: its end of frame comes first.
constexpr uint64_t READ_END_LEAD_NS = 100000;
constexpr uint64_t MIN_PERIOD_NS = 100000;   // a source asking for less is held to 10,000 frames/s

// Stream router registers the routing reads.
constexpr uint32_t SR_FILTER = 0x000;
constexpr uint32_t SR_IDR_LOW = 0x018;
constexpr uint32_t SR_OUT_SEL = 0x07c;
constexpr uint32_t SR_CSI_XBAR = 0x098;
constexpr uint32_t SR_SPLIT = 0x070;
// Front-end top: the crop window's columns and rows.
constexpr uint32_t FE_TOP_CROP_H = 0x20, FE_TOP_CROP_V = 0x24;

// A write port's interrupt bits: {group, bit} of drop, start and end of frame.
struct PortBits {
    uint8_t drop_group, drop_bit, sof_group, sof_bit, eof_group, eof_bit;
};

PortBits port_bits(uint32_t p)
{
    using G = sim_isp_irq_group;
    if (p < 12)
        return {G::SIM_ISP_IRQ_DEBUG0, uint8_t(2 * p), G::SIM_ISP_IRQ_DEBUG0, uint8_t(2 * p + 1),
                G::SIM_ISP_IRQ_FRPROC0, uint8_t(p)};
    if (p == 12)
        return {G::SIM_ISP_IRQ_DEBUG0, 24, G::SIM_ISP_IRQ_DEBUG0, 25, G::SIM_ISP_IRQ_DEBUG0, 26};
    if (p == 13)
        return {G::SIM_ISP_IRQ_DEBUG0, 27, G::SIM_ISP_IRQ_DEBUG0, 28, G::SIM_ISP_IRQ_DEBUG0, 29};
    if (p == 14)
        return {G::SIM_ISP_IRQ_DEBUG0, 30, G::SIM_ISP_IRQ_DEBUG0, 31, G::SIM_ISP_IRQ_FRPROC0, 12};
    // Ports 15-25 in debug1 pairs and frproc0 from bit 13; 17 and 18 trade places.
    static const uint8_t pair[11] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10};
    static const uint8_t eof[11] = {13, 14, 16, 15, 17, 18, 19, 20, 21, 22, 23};
    uint32_t k = p - 15;
    return {G::SIM_ISP_IRQ_DEBUG1, uint8_t(2 * pair[k]), G::SIM_ISP_IRQ_DEBUG1, uint8_t(2 * pair[k] + 1),
            G::SIM_ISP_IRQ_FRPROC0, eof[k]};
}

constexpr uint32_t BAS_SOF_BIT[2] = {23, 25};
constexpr uint32_t BAS_EOF_BIT[2] = {24, 26};
constexpr uint32_t DIS_READY_BIT[2] = {18, 19};

// Bits per pixel of the CVDR formats, plain and expanded.
constexpr uint32_t BPP[15][2] = {{8, 8},   {10, 16}, {12, 16}, {14, 16}, {16, 16}, {20, 32}, {24, 32}, {28, 32},
                                 {24, 32}, {30, 32}, {36, 64}, {42, 64}, {32, 32}, {48, 64}, {64, 64}};

struct Source {
    const sim_frame_source_ops *ops = nullptr;
    void *ctx = nullptr;
    uint64_t event = 0;
};

struct Stub {
    bool streaming = false;
    sim_frame_source_info info{};
};

// A port's buffer as programmed at the start of a frame.
struct Target {
    uint32_t port, fs, fmt, expanded, last_page, stride;
    int32_t pd_csi = -1;   // a phase-data block of this receiver's stream
};

struct Frame {
    uint32_t number, width, height;
    std::vector<Target> targets;
    std::set<uint32_t> pipes;
    sim_stat3a_exposure exposure;
    uint32_t read_port;   // a memory pass's read port, else READ_PORTS
};

struct State {
    Source src[RECEIVERS];
    Stub stub[RECEIVERS];
    bool go_pending[INPUTS] = {};
    sim_frame_input_stats input[INPUTS] = {};
    bool armed[WRITE_PORTS] = {};
    uint32_t written[WRITE_PORTS] = {};
    uint32_t dropped[WRITE_PORTS] = {};
    uint32_t memory_passes = 0;
    bool stat_unfilled_reported = false;
    uint32_t overflow_next[INPUTS] = {};
    sim_frame_pd_filler pd[RECEIVERS];
    // The memory the latest frames were written to, as a ring.
    struct Extent {
        uint32_t fs = 0;
        uint64_t end = 0;
        uint32_t number = 0;
    } extents[32];
    uint32_t extent_next = 0;
};
State g;

// The number of the latest frame written over `da`; 0 for memory no frame
// was written to.
uint32_t written_frame_at(uint32_t da)
{
    constexpr uint32_t N = sizeof g.extents / sizeof g.extents[0];
    for (uint32_t k = 1; k <= N; k++) {
        const State::Extent &e = g.extents[(g.extent_next + N - k) % N];
        if (e.end != 0 && da >= e.fs && da < e.end)
            return e.number;
    }
    return 0;
}

uint32_t sr(uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_SR_BASE + off);
}

uint32_t cvdr(uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_CVDR_RT_BASE + off);
}

uint8_t byte_of(uint32_t word, uint32_t k)
{
    return uint8_t(word >> (8 * k));
}

// The router outputs a crossbar source reaches, through the processing units.
void walk(uint32_t source, std::set<uint32_t> *outputs, int depth)
{
    if (depth > 16)
        return;
    for (uint32_t d = 0; d < 16; d++) {
        uint8_t b = byte_of(sr(SR_OUT_SEL + 4 * (d / 4)), d % 4);
        if ((b & 0x10) == 0 || (b & 0xf) != source)
            continue;
        switch (d) {
        case 0: case 1: case 2: case 3: case 4:
            outputs->insert(d);
            break;
        case 5: walk(6, outputs, depth + 1); walk(7, outputs, depth + 1); break;   // splitter halves
        case 6: walk(8, outputs, depth + 1); break;                                // side unit
        case 7: walk(13, outputs, depth + 1); break;                               // DPCM A
        case 14: walk(14, outputs, depth + 1); break;                              // DPCM B
        case 8: walk(11, outputs, depth + 1); break;                               // interleaver A
        case 10: walk(12, outputs, depth + 1); break;                              // interleaver B
        case 12: walk(9, outputs, depth + 1); break;                               // post unit A
        case 13: walk(10, outputs, depth + 1); break;                              // post unit B
        default: break;
        }
    }
}

Target target_of(uint32_t p)
{
    uint32_t cfg = cvdr(0x01c + 16 * p);
    return {p, cvdr(0x020 + 16 * p) & ~0xfu, cfg & 0xf, (cfg >> 4) & 1, cfg >> 15,
            ((cvdr(0x024 + 16 * p) & 0x3ff) + 1) * 16};
}

void raise(uint32_t group, uint32_t bit)
{
    sim_isp_irq_raise(group, 1u << bit);
}

// Sixteen bytes at a time: a line of a frame is most of what a frame costs the board.
typedef uint8_t bytes16 __attribute__((vector_size(16)));

// n bytes counting up (mod 256) from v.
void count_up(uint8_t *dst, uint32_t n, uint8_t v)
{
    const bytes16 step = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    const bytes16 from = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    bytes16 a = from + v, b = a + step, c = b + step, d = c + step;
    const bytes16 step4 = step + step + step + step;
    uint32_t x = 0;
    for (; x + 64 <= n; x += 64) {
        std::memcpy(dst + x, &a, 16);
        std::memcpy(dst + x + 16, &b, 16);
        std::memcpy(dst + x + 32, &c, 16);
        std::memcpy(dst + x + 48, &d, 16);
        a += step4;
        b += step4;
        c += step4;
        d += step4;
    }
    for (; x + 16 <= n; x += 16) {
        std::memcpy(dst + x, &a, 16);
        a += step;
    }
    for (; x < n; x++)
        dst[x] = uint8_t(v + x);
}

void write_frame(const Target &t, const Frame &f)
{
    uint32_t bpp = t.fmt < 15 ? BPP[t.fmt][t.expanded] : 8;
    uint32_t line = (f.width * bpp + 7) / 8;
    if (line > t.stride)
        line = t.stride;
    if (line < SIM_FRAME_HEADER_BYTES)
        line = t.stride < SIM_FRAME_HEADER_BYTES ? t.stride : SIM_FRAME_HEADER_BYTES;
    uint64_t span = uint64_t(f.height - 1) * t.stride + line;
    // The last page is the one that holds the frame's last byte.
    if (uint64_t(t.fs) + span > (uint64_t(t.last_page) + 1) << 15) {
        sim_report("frame timing: port %u frame %u (%llu bytes at 0x%08x) passes its last page 0x%x\n", t.port,
                   f.number, (unsigned long long)span, t.fs, t.last_page);
        return;
    }
    uint8_t *mem = span <= 0xffffffffu ? static_cast<uint8_t *>(sim_mem_ptr(t.fs, uint32_t(span))) : nullptr;
    if (mem == nullptr) {
        sim_report("frame timing: port %u frame %u (%llu bytes at 0x%08x) is not inside one memory region\n", t.port,
                   f.number, (unsigned long long)span, t.fs);
        return;
    }
    // Byte x of line y is (number * 31 + port * 7 + y * 3 + x) mod 256: every line counts up from its
    // first byte.
    const uint32_t first = f.number * 31 + t.port * 7;
    for (uint32_t y = 0; y < f.height; y++)
        count_up(mem + uint64_t(y) * t.stride, line, uint8_t(first + y * 3));
    const uint32_t header[6] = {SIM_FRAME_MAGIC, f.number, t.port, f.width, f.height, t.fmt};
    std::memcpy(mem, header, sizeof header);
    g.written[t.port]++;
    constexpr uint32_t N = sizeof g.extents / sizeof g.extents[0];
    g.extents[g.extent_next] = {t.fs, t.fs + span, f.number};
    g.extent_next = (g.extent_next + 1) % N;
}

// The size a scaler's output port carries: its programmed window over its
// steps (16.16), the chroma plane of a 4:2:0 output half as high.
bool scaler_size(uint32_t port, uint32_t *w, uint32_t *h)
{
    static const int8_t scaler_of[12] = {-1, -1, 4, 4, 2, 2, 3, 3, 0, 0, 1, 1};
    if (port >= 12 || scaler_of[port] < 0)
        return false;
    const uint32_t base = SIM_ISP_SCALER_BASES[scaler_of[port]];
    const uint32_t hs = sim_isp_reg_peek(base + 0x00) & 0x1fffffff, he = sim_isp_reg_peek(base + 0x04) & 0x1fffffff;
    const uint32_t vs = sim_isp_reg_peek(base + 0x0c) & 0x1fffffff, ve = sim_isp_reg_peek(base + 0x10) & 0x1fffffff;
    const uint32_t hstep = sim_isp_reg_peek(base + 0x18) & 0xfffff, vstep = sim_isp_reg_peek(base + 0x1c) & 0xfffff;
    if (hstep == 0 || vstep == 0 || he < hs || ve < vs)
        return false;
    *w = (he - hs) / hstep + 1;
    *h = (ve - vs) / vstep + 1;
    const bool chroma = port % 2 == 1;
    const uint32_t yuv422_420 = sim_isp_reg_peek(base + 0x28) & 3;
    if (chroma && yuv422_420 != 0)
        *h = (*h + 1) / 2;
    return true;
}

// A front end's binned raw output (ports 18, 19; 16 and 17 carry the full
// frame): the sensor's frame through the pipe's binning scaler (steps of 2^18
// for 1x).
void binned_size(uint32_t pipe, uint32_t *w, uint32_t *h)
{
    const uint32_t base = SIM_ISP_BAS_BASE[pipe];
    const uint32_t hinc = sim_isp_reg_peek(base + 0x14), vinc = sim_isp_reg_peek(base + 0x18);
    if (hinc != 0)
        *w = uint32_t(uint64_t(*w) * 262144u / hinc);
    if (vinc != 0)
        *h = uint32_t(uint64_t(*h) * 262144u / vinc);
}

// The columns a front-end pipe gets of a frame the splitter divides: the
// left half up to the split point plus the overlap, the right half from the
// split point on (half the frame each when no split point is programmed).
uint32_t stripe_width(uint32_t pipe, uint32_t width)
{
    const uint32_t split = sr(SR_SPLIT);
    const uint32_t left_to = 2 * (split & 0xfff), overlap = 2 * ((split >> 16) & 0xfff);
    if (left_to == 0 || left_to >= width)
        return pipe == 0 ? width - width / 2 : width / 2;
    if (pipe == 0)
        return left_to + overlap < width ? left_to + overlap : width;
    return width - left_to;
}

// A front end's crop window (13-bit start and end columns and rows) cuts its
// input to the window, where one is programmed inside it.
void fe_crop(uint32_t pipe, uint32_t *w, uint32_t *h)
{
    const uint32_t base = SIM_ISP_FE_TOP_BASE[pipe];
    const uint32_t ch = sim_isp_reg_peek(base + FE_TOP_CROP_H), cv = sim_isp_reg_peek(base + FE_TOP_CROP_V);
    const uint32_t hs = ch & 0x1fff, he = (ch >> 16) & 0x1fff, vs = cv & 0x1fff, ve = (cv >> 16) & 0x1fff;
    if (he > hs && he < *w)
        *w = he - hs + 1;
    if (ve > vs && ve < *h)
        *h = ve - vs + 1;
}

// A phase-data block: as many bytes as the port's buffer holds up to its
// last page, the block's size at most.
void write_pd(const Target &t, const Frame &f)
{
    const uint64_t end = (uint64_t(t.last_page) + 1) << 15;
    const uint64_t room = end > t.fs ? end - t.fs : 0;
    const uint32_t n = uint32_t(room < SIM_FRAME_PD_BYTES ? room : SIM_FRAME_PD_BYTES);
    uint8_t *mem = n != 0 ? static_cast<uint8_t *>(sim_mem_ptr(t.fs, n)) : nullptr;
    const sim_frame_pd_filler &fill = g.pd[t.pd_csi];
    if (mem == nullptr || !fill) {
        sim_report("frame timing: port %u frame %u: no phase-data buffer at 0x%08x\n", t.port, f.number, t.fs);
        return;
    }
    fill(mem, n, f.number);
    g.written[t.port]++;
}

void end_port(const Target &t, const Frame &f)
{
    if (t.pd_csi >= 0) {
        write_pd(t, f);
    } else if (t.port == STAT_PORT[0] || t.port == STAT_PORT[1]) {
        if (sim_stat3a_fill(int(t.port - STAT_PORT[0]), t.fs, f.exposure) != 0) {
            g.written[t.port]++;
        } else if (!g.stat_unfilled_reported) {
            // Reported once: a grid nobody programmed stays so for every frame.
            g.stat_unfilled_reported = true;
            sim_report("frame timing: statistics port %u frame %u: no buffer filled at 0x%08x (grid not programmed "
                       "or buffer not memory)\n",
                       t.port, f.number, t.fs);
        }
    } else {
        Frame sized = f;
        uint32_t w, h;
        if (f.read_port == READ_PORTS && !f.pipes.empty() && t.port >= 16 && t.port <= 19) {
            // A front end's raw (16, 18 pipe 1's, 17, 19 pipe 2's): its crop
            // window of its input (a half when two pipes share the frame),
            // binned on 18 and 19.
            const uint32_t pipe = (t.port - 16) % 2;
            if (f.pipes.size() == 2)
                sized.width = stripe_width(pipe, f.width);
            fe_crop(pipe, &sized.width, &sized.height);
            if (t.port >= 18)
                binned_size(pipe, &sized.width, &sized.height);
        } else if (scaler_size(t.port, &w, &h)) {
            sized.width = w;
            sized.height = h;
        }
        write_frame(t, sized);
    }
    PortBits b = port_bits(t.port);
    raise(b.eof_group, b.eof_bit);
}

void end_of_frame(void *arg)
{
    Frame *f = static_cast<Frame *>(arg);
    for (const Target &t : f->targets)
        end_port(t, *f);
    for (uint32_t pipe : f->pipes) {
        raise(SIM_ISP_IRQ_DEBUG2, BAS_EOF_BIT[pipe]);
        raise(SIM_ISP_IRQ_FRPROC1, DIS_READY_BIT[pipe]);
    }
    delete f;
}

// The write ports a router output feeds: the raw outputs each feed one of two
// ports (whichever the firmware armed), output 4 one port.
void ports_of_output(uint32_t out, std::set<uint32_t> *ports)
{
    static const uint32_t pair[2][2] = {{16, 18}, {17, 19}};
    if (out == 4) {
        ports->insert(22);
        return;
    }
    const uint32_t *p = pair[out - 2];
    if (g.armed[p[0]] || !g.armed[p[1]])
        ports->insert(p[0]);
    if (g.armed[p[1]])
        ports->insert(p[1]);
}

void start_of_frame(uint32_t csi, const sim_frame_source_info &info, uint64_t period)
{
    uint32_t xbar = sr(SR_CSI_XBAR);
    uint32_t input = INPUTS;
    for (uint32_t i = 0; i < INPUTS && input == INPUTS; i++)
        if (((xbar >> (2 * i)) & 3) == csi)
            input = i;
    if (input == INPUTS)
        return;
    g.input[input].frames++;
    uint8_t id = uint8_t((info.data_type & 0x3f) | (info.vc & 3) << 6);
    uint32_t filter = sr(SR_FILTER + 4 * input);
    uint32_t channel = 4;
    for (uint32_t c = 0; c < 4 && channel == 4; c++)
        if (byte_of(filter, c) == id)
            channel = c;
    if (channel == 4)
        return;
    Frame *f = new Frame{0, info.width, info.height, {}, {}, {info.exposure_us, info.gain, info.sharpness, info.lens_code}, READ_PORTS};
    std::set<uint32_t> ports;
    for (uint32_t n = 0; n < 8; n++) {
        uint8_t b = byte_of(sr(SR_IDR_LOW + 4 * (n / 4)), n % 4);
        if ((b & 0x10) == 0 || (b & 0xf) != input * 4 + channel)
            continue;
        if (n >= 5) {
            ports.insert(n == 7 ? 24 : 23);   // the non-image DMA channels
            continue;
        }
        std::set<uint32_t> outputs;
        walk(n, &outputs, 0);
        for (uint32_t o : outputs) {
            if (o < 2) {
                // A front end writes its raw and its statistics.
                f->pipes.insert(o);
                ports_of_output(2 + o, &ports);
                ports.insert(STAT_PORT[o]);
            } else {
                ports_of_output(o, &ports);
            }
        }
    }
    // The receiver's phase-data stream: routed like the image, to the
    // non-image DMA channels only.
    std::set<uint32_t> pd_ports;
    if (g.pd[csi]) {
        const uint8_t pd_id = uint8_t(SIM_FRAME_PD_DATA_TYPE | (info.vc & 3) << 6);
        for (uint32_t c = 0; c < 4; c++) {
            if (byte_of(filter, c) != pd_id)
                continue;
            for (uint32_t n = 5; n < 8; n++) {
                uint8_t b = byte_of(sr(SR_IDR_LOW + 4 * (n / 4)), n % 4);
                if ((b & 0x10) != 0 && (b & 0xf) == input * 4 + c)
                    pd_ports.insert(n == 7 ? 24 : 23);
            }
        }
        for (uint32_t p : pd_ports)
            ports.insert(p);
    }
    if (g.overflow_next[input] != 0) {
        g.overflow_next[input]--;
        sim_sr_inject_overflow(input);
    }
    // Without GO the frame is dropped at the router: every port it would
    // have reached sees its drop bit, none gets data.
    bool go = g.go_pending[input];
    g.go_pending[input] = false;
    if (go) {
        f->number = ++g.input[input].passed;
    } else {
        g.input[input].dropped++;
    }
    for (uint32_t p : ports) {
        PortBits b = port_bits(p);
        if (!go) {
            raise(b.drop_group, b.drop_bit);
            continue;
        }
        if (!g.armed[p]) {
            g.dropped[p]++;
            raise(b.drop_group, b.drop_bit);
            continue;
        }
        g.armed[p] = false;
        f->targets.push_back(target_of(p));
        if (pd_ports.count(p) != 0)
            f->targets.back().pd_csi = int32_t(csi);
        raise(b.sof_group, b.sof_bit);
    }
    if (!go) {
        delete f;
        return;
    }
    for (uint32_t pipe : f->pipes)
        raise(SIM_ISP_IRQ_DEBUG2, BAS_SOF_BIT[pipe]);
    sim_event_after(period / 2, end_of_frame, f);
}

void schedule(uint32_t csi);

void on_frame(void *arg)
{
    uint32_t csi = uint32_t(reinterpret_cast<uintptr_t>(arg));
    Source &s = g.src[csi];
    s.event = 0;
    if (s.ops == nullptr || !s.ops->streaming(s.ctx))
        return;
    sim_frame_source_info info{};
    s.ops->info(s.ctx, &info);
    uint64_t period = info.period_ns < MIN_PERIOD_NS ? MIN_PERIOD_NS : info.period_ns;
    start_of_frame(csi, info, period);
    schedule(csi);
}

void schedule(uint32_t csi)
{
    Source &s = g.src[csi];
    if (s.event != 0 || s.ops == nullptr || !s.ops->streaming(s.ctx))
        return;
    sim_frame_source_info info{};
    s.ops->info(s.ctx, &info);
    uint64_t period = info.period_ns < MIN_PERIOD_NS ? MIN_PERIOD_NS : info.period_ns;
    s.event = sim_event_after(period, on_frame, reinterpret_cast<void *>(uintptr_t(csi)));
}

bool stub_streaming(void *ctx)
{
    return static_cast<Stub *>(ctx)->streaming;
}

void stub_info(void *ctx, sim_frame_source_info *out)
{
    *out = static_cast<Stub *>(ctx)->info;
}

const sim_frame_source_ops stub_ops = {stub_streaming, stub_info};

void reset()
{
    g = State{};
}

}  // namespace

SIM_MODEL(frame_timing, SIM_ORDER_ISP + 63, reset);

void sim_frame_source_attach(uint32_t csi_idx, const sim_frame_source_ops *ops, void *ctx)
{
    if (csi_idx >= RECEIVERS)
        return;
    sim_frame_source_detach(csi_idx);
    g.src[csi_idx].ops = ops;
    g.src[csi_idx].ctx = ctx;
    schedule(csi_idx);
}

void sim_frame_source_detach(uint32_t csi_idx)
{
    if (csi_idx >= RECEIVERS)
        return;
    Source &s = g.src[csi_idx];
    if (s.event != 0)
        sim_event_cancel(s.event);
    s = Source{};
}

void sim_frame_source_changed(uint32_t csi_idx)
{
    if (csi_idx < RECEIVERS)
        schedule(csi_idx);
}

void sim_frame_stub_start(uint32_t csi_idx, const sim_frame_source_info &info)
{
    if (csi_idx >= RECEIVERS)
        return;
    g.stub[csi_idx].streaming = true;
    g.stub[csi_idx].info = info;
    sim_frame_source_attach(csi_idx, &stub_ops, &g.stub[csi_idx]);
}

void sim_frame_stub_stop(uint32_t csi_idx)
{
    if (csi_idx >= RECEIVERS)
        return;
    g.stub[csi_idx].streaming = false;
    sim_frame_source_detach(csi_idx);
}

sim_frame_input_stats sim_frame_input(uint32_t input)
{
    return input < INPUTS ? g.input[input] : sim_frame_input_stats{};
}

uint32_t sim_frame_port_written(uint32_t port)
{
    return port < WRITE_PORTS ? g.written[port] : 0;
}

uint32_t sim_frame_port_dropped(uint32_t port)
{
    return port < WRITE_PORTS ? g.dropped[port] : 0;
}

void sim_frame_timing_go_written(uint32_t go_bits)
{
    for (uint32_t i = 0; i < INPUTS; i++)
        if ((go_bits >> (4 * i)) & 0xf)
            g.go_pending[i] = true;
}

void sim_frame_timing_port_armed(uint32_t port)
{
    if (port < WRITE_PORTS)
        g.armed[port] = true;
}

// The read port has fetched the frame's last lines (while the back end
// still writes its last output lines).
static void end_read_port(void *arg)
{
    raise(SIM_ISP_IRQ_DEBUG1, READ_BITS_FROM + 2 * uint32_t(reinterpret_cast<uintptr_t>(arg)) + 1);
}

// The read port has fetched its first lines: the pass starts in the back end
// and the armed back-end write ports.
static void start_memory_pass(void *arg)
{
    Frame *f = static_cast<Frame *>(arg);
    if (f->read_port < READ_PORTS_WITH_BITS) {
        raise(SIM_ISP_IRQ_DEBUG1, READ_BITS_FROM + 2 * f->read_port);
        sim_event_after(MEMORY_PASS_NS - READ_END_LEAD_NS, end_read_port,
                        reinterpret_cast<void *>(uintptr_t(f->read_port)));
    }
    for (uint32_t p : BACK_END_PORTS) {
        if (!g.armed[p])
            continue;
        g.armed[p] = false;
        f->targets.push_back(target_of(p));
        PortBits b = port_bits(p);
        raise(b.sof_group, b.sof_bit);
    }
    sim_event_after(MEMORY_PASS_NS, end_of_frame, f);
}

// A memory pass: the frame a read port points at runs through the back end
// and the scalers into every armed back-end write port. The frame number and
// size come from the input buffer's header when it carries one.
void sim_frame_timing_read_armed(uint32_t port)
{
    // The back ends' raw inputs (R1: 2, 3) and their second inputs (R10: 8, 9).
    if (port != 2 && port != 3 && port != 8 && port != 9)
        return;
    const uint32_t fs = cvdr(0x1c8 + 32 * port) & ~0xfu;
    uint32_t header[6] = {};
    if (const void *p = sim_mem_ptr(fs, SIM_FRAME_HEADER_BYTES))
        std::memcpy(header, p, sizeof header);
    Frame *f = new Frame{0, 0, 0, {}, {}, {0, 256}, port};
    if (header[0] == SIM_FRAME_MAGIC) {
        f->number = header[1];
        f->width = header[3];
        f->height = header[4];
    } else {
        // A read starting inside a frame (a crop window, a right half) is of
        // that frame, in the line size and height as programmed (13-bit fields).
        f->number = written_frame_at(fs);
        f->width = (cvdr(0x1c0 + 32 * port) & 0x1fff) + 1;
        f->height = (cvdr(0x1c4 + 32 * port) & 0x1fff) + 1;
    }
    g.memory_passes++;
    sim_event_after(MEMORY_PASS_START_NS, start_memory_pass, f);
}

uint32_t sim_frame_memory_passes()
{
    return g.memory_passes;
}

void sim_frame_overflow_next(uint32_t input, uint32_t frames)
{
    if (input < INPUTS)
        g.overflow_next[input] += frames;
}

void sim_frame_pd_stream(uint32_t csi_idx, sim_frame_pd_filler fill)
{
    if (csi_idx < RECEIVERS)
        g.pd[csi_idx] = std::move(fill);
}
