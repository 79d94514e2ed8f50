// Each frame's configuration table and algorithm metadata on a streaming
// camera with every module row real: the tables of a preview frame, a ZSL
// frame and the raw job of an offline capture are compared with goldens one
// block entry at a time (a digest of the entry's bytes; the pointer fields
// stand for the data they point at), with the register writes the drivers
// made for the request (count and digest per register block), and the
// application processor's reader finds the adapters' sections in each answer.
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "algo/algo_mgr.h"
#include "ap/algo/algo_md.h"
#include "ap/metadata/ap_metadata.h"
#include "dataflow/dataflow.h"
#include "devices/vcm_dev.h"
#include "sensor/cis_dev.h"
#include "e2e/stream_fixture.h"
#include "hal/cfg_tab.h"
#include "sim/isp/isp_regs.h"
#include "support/golden.h"

namespace {

uint32_t fnv1a(const void *data, size_t n, uint32_t h = 2166136261u)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

std::string hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%08x", v);
    return b;
}

// "<name> <bytes> <digest>" of one entry.
template <typename T>
std::string entry(const std::string &name, const T &e)
{
    return name + " " + std::to_string(sizeof(T)) + " " + hex(fnv1a(&e, sizeof(T)));
}

// The table's block entries, one line each.
std::vector<std::string> table_lines(const std::string &kind, const cfg_tab_t &t)
{
    std::vector<std::string> out{"== " + kind};
    for (uint32_t s = 0; s < SCALER_NUM; s++)
        out.push_back(entry("scaler" + std::to_string(s), t.scaler_cfg[s]));
    out.push_back(entry("cvdr", t.cvdr_cfg));
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        const std::string fe = "fe" + std::to_string(p) + ".";
        const cfg_tab_fe_t &f = t.fe_cfg[p];
        out.push_back(entry(fe + "blc", f.blc_cfg));
        out.push_back(entry(fe + "degamma", f.degamma_cfg));
        lsc_cfg_t lsc = f.lsc_cfg;
        lsc.sample_table = nullptr;
        std::string l = entry(fe + "lsc", lsc);
        if (f.lsc_cfg.sample_table != nullptr)
            l += " samples " + hex(fnv1a(f.lsc_cfg.sample_table, sizeof(lsc_lut_cfg_t)));
        out.push_back(l);
        dpcc_cfg_t dpcc = f.dpcc_cfg;
        dpcc.bpt = nullptr;
        out.push_back(entry(fe + "dpcc", dpcc) + (f.dpcc_cfg.bpt != nullptr ? " bpt" : ""));
        out.push_back(entry(fe + "rawnf", f.rawnf_cfg));
        out.push_back(entry(fe + "bas", f.bas_cfg));
        out.push_back(entry(fe + "stat3a", f.stat3a_cfg));
        out.push_back(entry(fe + "stat_dis", f.stat_dis_cfg));
        out.push_back(entry(fe + "fe_top", f.fe_top_cfg));
    }
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        const std::string be = "be" + std::to_string(p) + ".";
        const cfg_tab_be_t &b = t.be_cfg[p];
        out.push_back(entry(be + "awbgain", b.awbgain_cfg));
        out.push_back(entry(be + "gcd", b.gcd_cfg));
        out.push_back(entry(be + "cc", b.cc_cfg));
        out.push_back(entry(be + "drc", b.drc_cfg));
        out.push_back(entry(be + "gamma", b.gamma_cfg));
        out.push_back(entry(be + "ce", b.ce_cfg));
        out.push_back(entry(be + "tnr", b.tnr_cfg));
        out.push_back(entry(be + "yuvnf", b.yuvnf_cfg));
        out.push_back(entry(be + "sharpen", b.sharpen_cfg));
        out.push_back(entry(be + "ie", b.ie_cfg));
        out.push_back(entry(be + "be_top", b.be_top_cfg));
    }
    for (uint32_t p = 0; p < PIPE_NUM; p++) {
        out.push_back(entry("fbcraw" + std::to_string(p), t.fbcraw_cfg[p]));
        out.push_back(entry("fbdraw" + std::to_string(p), t.fbdraw_cfg[p]));
    }
    out.push_back(entry("fbcyuv", t.fbcyuv_cfg));
    out.push_back(entry("fbdyuv", t.fbdyuv_cfg));
    out.push_back(entry("fd_record", t.fd_record));
    return out;
}

// The adapters' sections of the algorithm metadata block, one line each.
const char *const kSections[] = {"lsc",     "rawnf_flag", "wb_gain",   "flash",     "cc",       "drc",
                                 "gamma",   "tonemap",    "ce",        "ois",       "laser",    "monitor",
                                 "flash_info", "rawnf_out", "yuvnf_ext", "sharpen_ext", "cc_ext", "ce_ext",
                                 "gamma_ext", "drc_ext"};

std::vector<std::string> md_lines(const std::string &kind, const ap_algo_md::Block &b)
{
    std::vector<std::string> out{"== " + kind + " metadata"};
    for (const char *name : kSections) {
        const std::vector<uint8_t> s = b.section(name);
        out.push_back(std::string(name) + " " + std::to_string(s.size()) + " " + hex(fnv1a(s.data(), s.size())));
    }
    return out;
}

// The register writes since the trace was cleared, per block: "regs <block>
// <writes> <digest of offsets and values in order>".
std::vector<std::string> trace_lines()
{
    std::map<std::string, std::pair<uint32_t, uint32_t>> blocks;
    for (size_t i = 0; i < sim_isp_trace_count(); i++) {
        const sim_isp_access *a = sim_isp_trace_get(i);
        if (a == nullptr || !a->write)
            continue;
        uint32_t off = 0;
        const char *name = sim_isp_block_name(a->addr, &off);
        std::pair<uint32_t, uint32_t> &b = blocks[name != nullptr ? name : "outside"];
        if (b.first == 0)
            b.second = 2166136261u;
        const uint32_t rec[2] = {off, a->value};
        b.first++;
        b.second = fnv1a(rec, sizeof rec, b.second);
    }
    std::vector<std::string> out;
    for (const auto &b : blocks)
        out.push_back("regs " + b.first + " " + std::to_string(b.second.first) + " " + hex(b.second.second));
    return out;
}

class FrameTables : public StreamBoot {
protected:
    FrameTables() { algorithms = true; }

    // Sends the request, waits for its answer and returns its frame table
    // (the address the dataflow logs when it builds the frame; the table
    // stays as the frame used it until the next request takes the block).
    const cfg_tab_t *request(uint32_t frame, const std::array<uint32_t, 10> &bufs, uint32_t slot)
    {
        clear_fw_log();
        sim_isp_trace_clear();
        const uint32_t id = send_request(0, frame, bufs, meta_buf(slot));
        ap::IspMsg r;
        EXPECT_TRUE(answered(id, &r, 3000)) << "frame " << frame;
        EXPECT_EQ(0u, sim_isp_trace_dropped());
        last_trace_ = trace_lines();
        EXPECT_EQ(0, s32(r, 0x120)) << "frame " << frame;
        const std::string &log = fw_log();
        const std::string key = "config table = 0x";
        const size_t at = log.rfind(key);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no table built for frame " << frame;
            return nullptr;
        }
        return reinterpret_cast<const cfg_tab_t *>(uintptr_t(strtoul(log.c_str() + at + key.size(), nullptr, 16)));
    }

    std::optional<ap_algo_md::Block> algo_md(uint32_t slot)
    {
        ap_meta::Buffer meta(ap_frames(meta_buf(slot)), 614400);
        std::optional<ap_meta::Buffer::Value> v = meta.get(ap_algo_md::kTag);
        if (!v)
            return std::nullopt;
        return ap_algo_md::Block::from_bytes(v->bytes);
    }

    std::vector<std::string> last_trace_;

    // The table's lines, then the answer's metadata lines where the frame
    // has them (the raw job of an offline capture writes no output metadata).
    void add(std::vector<std::string> *out, const std::string &kind, const cfg_tab_t *t, uint32_t slot, bool md_too)
    {
        ASSERT_NE(nullptr, t) << kind;
        for (const std::string &l : table_lines(kind, *t))
            out->push_back(l);
        for (const std::string &l : last_trace_)
            out->push_back(l);
        if (!md_too)
            return;
        std::optional<ap_algo_md::Block> md = algo_md(slot);
        ASSERT_TRUE(md.has_value()) << kind;
        for (const std::string &l : md_lines(kind, *md))
            out->push_back(l);
    }
};

}  // namespace

TEST_F(FrameTables, PreviewZslAndRawJobMatchTheirGoldens)
{
    std::vector<std::string> lines;
    const cfg_tab_t *t = nullptr;
    for (uint32_t f = 1; f <= 6; f++) {
        std::array<uint32_t, 10> bufs{};
        bufs[PRE] = pre_buf(f % SLOTS);
        t = request(f, bufs, f % SLOTS);
    }
    add(&lines, "preview", t, 6 % SLOTS, true);

    std::array<uint32_t, 10> bufs{};
    bufs[PRE] = pre_buf(7);
    bufs[ZSL] = big_buf(0);
    add(&lines, "zsl", request(7, bufs, 7), 7, true);

    bufs = {};
    bufs[RAW_IN] = big_buf(0);
    bufs[CAP] = big_buf(1);
    add(&lines, "raw job", request(8, bufs, 0), 0, false);

    EXPECT_TRUE(matches_golden_file("e2e/golden/frame_tables.txt", lines));
    EXPECT_TRUE(checker.faults().empty());
}

// The monitor's records as the application processor reads them: the
// streaming camera's with no error and camera id 0, the idle instance's
// default {0, 0, 0, 3, 127}; an error bit the actuator's driver raises
// appears in one answer only.
TEST_F(FrameTables, MonitorReportsAnInjectedErrorBitOnce)
{
    for (uint32_t f = 1; f <= 3; f++) {
        std::array<uint32_t, 10> bufs{};
        bufs[PRE] = pre_buf(f);
        (void)request(f, bufs, f);
    }
    std::optional<ap_algo_md::Block> md = algo_md(3);
    ASSERT_TRUE(md.has_value());
    auto as_list = [](const ap_algo_md::MonitorResult &m) {
        return std::vector<uint32_t>{m.sensor_bits, m.vcm_bits, m.ois_bits, m.cam_id, m.mark};
    };
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 127}), as_list(md->monitor(0)));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 3, 127}), as_list(md->monitor(1)));

    ASSERT_TRUE(in_task([] {
        algo_mgr_t *m = df_algo()->algo_mgr_hd[0];
        ASSERT_NE(nullptr, m);
        cis_dev_t *cis = m->inst_ctx[0].sensor;
        ASSERT_NE(nullptr, cis);
        ASSERT_NE(nullptr, cis->vcm);
        EXPECT_EQ(0, vcm_set_monitor_result(cis->vcm, 0x4));
    }));
    std::vector<std::vector<uint32_t>> seen;
    for (uint32_t f = 4; f <= 6; f++) {
        std::array<uint32_t, 10> bufs{};
        bufs[PRE] = pre_buf(f);
        (void)request(f, bufs, f);
        md = algo_md(f);
        ASSERT_TRUE(md.has_value());
        seen.push_back(as_list(md->monitor(0)));
    }
    // The worker polls after the next answer's metadata is written: the bit
    // shows in the answer after it, and in that one only.
    const std::vector<std::vector<uint32_t>> want = {{0, 0, 0, 0, 127}, {0, 4, 0, 0, 127}, {0, 0, 0, 0, 127}};
    EXPECT_EQ(want, seen);
}
