// Event masks of a request's segments and the camera lookups.
#include <cstring>
#include <string>
#include <vector>

#include "dataflow/df_fixture.h"
#include "dataflow/df_irq_mask.h"
#include "msg/msg_manager.h"
#include "support/golden.h"

namespace {

// Checks how a request becomes the start-of-frame and end-of-frame event masks of its two
// segments, the front end in seg[0] and the back end in seg[1]. The tests set the dataflow type
// and the owner of each pipe by hand, mark buffers in a request and compare the resulting masks
// with literal words. Fixed masks come from tables chosen by type and by the pipe the camera owns,
// while a separate call ORs DMA channel events into the front end's end of frame. The last two
// tests pin the camera lookups and compare the tables themselves with a golden file.
class DataflowMasks : public DataflowBoot {};

// The four expected words are exact, so a zero means the mask must be written as zero, not merely
// left alone.
struct MaskCase {
    const char *what;
    uint32_t type;
    uint32_t cam;
    uint32_t owner[2];
    std::vector<uint32_t> usages;
    uint32_t fe_sof, fe_eof, be_sof, be_eof;
};

}  // namespace

TEST_F(DataflowMasks, RequestMasksByTypePipeAndStreams)
{
    // The camera id selects the pipe through owner: in "D1 pipe 1 capture" camera 2 matches the
    // second entry of {0, 2}, so pipe 1's tables apply. The M2 row succeeds with zero masks
    // because its tables exist, unlike the missing tables of the next test, which make the call
    // fail.
    const MaskCase cases[] = {
        {"no stream clears all", DF_S1, 0, {0, 3}, {}, 0, 0, 0, 0},
        {"S1 preview + capture", DF_S1, 0, {0, 3}, {BO_YUV_PRE, BO_YUV_CAP}, 0x1011, 0x12022, 0x80200000, 0x4c100000},
        {"S2 video", DF_S2, 1, {1, 3}, {BO_YUV_VID}, 0x1001, 0x12002, 0x2000000, 0x5000000},
        {"S3 offline capture", DF_S3, 0, {0, 3}, {BI_RAW_YUV, BO_YUV_CAP}, 0x10, 0x20, 0x200000, 0x8100000},
        {"M1 preview + ZSL", DF_M1, 0, {0, 3}, {BO_YUV_PRE, BO_RAW_ZSL}, 0x5055, 0x3a0aa, 0x80000000, 0x44000000},
        {"D1 pipe 1 capture", DF_D1, 2, {0, 2}, {BO_YUV_CAP}, 0x40, 0x80, 0x200000, 0x8100000},
        {"D1 pipe 0 ZSL", DF_D1, 0, {0, 2}, {BO_RAW_ZSL}, 0x10, 0x10020, 0, 0},
        {"D1 pipe 1 preview + ZSL", DF_D1, 2, {0, 2}, {BO_YUV_PRE, BO_RAW_ZSL}, 0x4044, 0x28088, 0x2000000,
         0x1000000},
        {"M2 has all-zero tables", DF_M2, 0, {0, 3}, {BO_YUV_PRE}, 0, 0, 0, 0},
        {"JPEG/RSV/SEN/depth add nothing", DF_S1, 0, {0, 3}, {BI_YUV_JPG, BO_JPG_CAP, BO_YUV_RSV, BO_RAW_SEN, BO_DEP_D2},
         0, 0, 0, 0},
    };
    for (const MaskCase &c : cases) {
        ASSERT_TRUE(in_task([&] {
            df_priv_t *p = df_priv();
            p->type = c.type;
            p->pipe_owner[0] = c.owner[0];
            p->pipe_owner[1] = c.owner[1];
            isp_msg_t m;
            // A zero buffer word means the stream is not in the request, so the message must be
            // cleared before the usages are marked; the value 1 only has to be non-zero.
            memset(&m, 0, sizeof(m));
            m.u.req_request.cam_id = c.cam;
            for (uint32_t u : c.usages)
                m.u.req_request.buffers[u] = 1;
            df_segment_t seg[2];
            // The non-zero pattern shows that masks are assigned and not ORed: the first case must
            // turn 0xeeeeeeee into 0.
            memset(seg, 0xee, sizeof(seg));
            EXPECT_EQ(0, set_df_irq_mask(c.type, &m.u.req_request, seg)) << c.what;
            EXPECT_EQ(c.fe_sof, seg[0].sof_mask) << c.what;
            EXPECT_EQ(c.fe_eof, seg[0].eof_mask) << c.what;
            EXPECT_EQ(c.be_sof, seg[1].sof_mask) << c.what;
            EXPECT_EQ(c.be_eof, seg[1].eof_mask) << c.what;
            EXPECT_EQ(0xeeeeeeeeu, seg[0].sof_status) << c.what;   // statuses untouched
        }));
    }
}

// The rows that have no tables (second pipe of S/M, both pipes of T2/T3) and a
// camera that owns no pipe are refused and leave the masks as they were.
TEST_F(DataflowMasks, RowsWithoutTablesAndCamerasWithoutPipeAreRefused)
{
    // The first four cases find a pipe and then meet a missing table. In the last one camera 1
    // matches neither owner 0 nor owner 2, so the pipe lookup itself fails.
    struct Case {
        uint32_t type, cam, owner0, owner1;
    } cases[] = {{DF_S1, 2, 0, 2}, {DF_M1, 1, 0, 1}, {DF_T2, 0, 0, 3}, {DF_T3, 1, 0, 1}, {DF_S1, 1, 0, 2}};
    for (const Case &c : cases) {
        ASSERT_TRUE(in_task([&] {
            df_priv_t *p = df_priv();
            p->pipe_owner[0] = c.owner0;
            p->pipe_owner[1] = c.owner1;
            isp_msg_t m = request_msg(c.cam, {BO_YUV_PRE});
            df_segment_t seg[2];
            memset(seg, 0x11, sizeof(seg));
            EXPECT_EQ(-1, set_df_irq_mask(c.type, &m.u.req_request, seg)) << c.type << " cam " << c.cam;
            EXPECT_EQ(0x11111111u, seg[0].sof_mask);
            EXPECT_EQ(0x11111111u, seg[1].eof_mask);
        }));
    }
    // The count covers the whole loop: only the last case fails in the lookup, so one line is
    // expected from five refusals.
    EXPECT_EQ(1u, log_count("cam_id_to_pipeline(cam_id, p_df_priv, &pipe_id)"));
}

TEST_F(DataflowMasks, DmaChannelEventsJoinTheFrontEndEndOfFrame)
{
    struct Case {
        const char *what;
        uint32_t type, cam, pdaf, color_bar;
        // A channel of -1 leaves that kind of data without a DMA channel for the case.
        int pdaf_ch, meta_ch, depth_ch;
        std::vector<uint32_t> usages;
        // Bits expected on top of the starting mask. With depth on channel 0 and metadata on
        // channel 1 the sum is 0x40400: 0x400, the same bit PDAF sets on channel 0, and 0x40000
        // for channel 1.
        uint32_t added;
    } cases[] = {
        {"PDAF on channel 0", DF_S1, 0, 1, 0, 0, -1, -1, {BO_YUV_PRE}, 0x400},
        {"PDAF with colour bar", DF_S1, 0, 1, 1, 0, -1, -1, {BO_YUV_PRE}, 0},
        {"PDAF flag off", DF_S1, 0, 0, 0, 0, -1, -1, {BO_YUV_PRE}, 0},
        {"PDAF not assigned", DF_S1, 0, 1, 0, -1, -1, -1, {BO_YUV_PRE}, 0},
        {"D1 depth of camera 0", DF_D1, 0, 0, 0, -1, 1, 0, {BO_YUV_PRE, BO_DEP_D2}, 0x40400},
        {"D1 depth of camera 1", DF_D1, 1, 0, 0, -1, 1, 0, {BO_YUV_PRE, BO_DEP_D2}, 0},
        {"D1 camera 0 without depth buffer", DF_D1, 0, 0, 0, -1, 1, 0, {BO_YUV_PRE}, 0},
        {"S1 with depth buffer", DF_S1, 0, 0, 0, -1, 1, 0, {BO_DEP_D2}, 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(in_task([&] {
            df_priv_t *p = df_priv();
            p->type = c.type;
            p->pdaf_enable[c.cam] = c.pdaf;
            set_color_bar_flag(c.color_bar);
            // Channel assignments outlive a case, so those of this camera and of no camera are
            // dropped before new ones are made.
            dma_channel_release(c.cam);
            dma_channel_release(DF_NO_CAMERA);
            if (c.pdaf_ch >= 0)
                set_dma_channel_info(dma_channel_e(c.pdaf_ch), DMA_DATA_TYPE_PDAF, c.cam);
            // Metadata and depth are always assigned to camera 0, whatever camera makes the
            // request; that is how the camera 1 case shows that another camera's channels add
            // nothing.
            if (c.meta_ch >= 0)
                set_dma_channel_info(dma_channel_e(c.meta_ch), DMA_DATA_TYPE_METADATA, 0);
            if (c.depth_ch >= 0)
                set_dma_channel_info(dma_channel_e(c.depth_ch), DMA_DATA_TYPE_DEPTH, 0);
            isp_msg_t m = request_msg(c.cam, {});
            for (uint32_t u : c.usages)
                m.u.req_request.buffers[u] = 1;
            df_segment_t seg[2] = {};
            // A bit set beforehand proves that the call adds to the mask and keeps what is there,
            // so 0x2 with 0x400 added must read 0x402.
            seg[0].eof_mask = 0x2;
            set_dynamic_irq_mask(&m.u.req_request, &seg[0]);
            EXPECT_EQ(0x2u | c.added, seg[0].eof_mask) << c.what;
            EXPECT_EQ(0u, seg[0].sof_mask) << c.what;
            // Camera 0 is released besides c.cam because the metadata and depth channels belong to
            // it even when camera 1 makes the request.
            dma_channel_release(0);
            dma_channel_release(c.cam);
            p->pdaf_enable[c.cam] = 0;
        }));
    }
    set_color_bar_flag(0);
}

TEST_F(DataflowMasks, CameraLookups)
{
    ASSERT_TRUE(in_task([] {
        df_priv_t *p = df_priv();
        uint32_t out = 9;
        // With both pipes owned by camera 1 the lookup must give the lower index, 0; once pipe 0
        // changes owner the same call gives 1.
        p->pipe_owner[0] = 1;
        p->pipe_owner[1] = 1;
        EXPECT_EQ(0, cam_id_to_pipeline(1, p, &out));
        EXPECT_EQ(0u, out);
        p->pipe_owner[0] = 0;
        EXPECT_EQ(0, cam_id_to_pipeline(1, p, &out));
        EXPECT_EQ(1u, out);
        EXPECT_EQ(-1, cam_id_to_pipeline(2, p, &out));
        EXPECT_EQ(-1, cam_id_to_pipeline(0, nullptr, &out));
        EXPECT_EQ(-1, cam_id_to_pipeline(0, p, nullptr));

        g_cam_inst[0] = 2;
        g_cam_inst[1] = 2;
        EXPECT_EQ(0, cam_id_to_instance(2, p, &out));
        EXPECT_EQ(0u, out);
        g_cam_inst[0] = 0;
        EXPECT_EQ(0, cam_id_to_instance(2, p, &out));
        EXPECT_EQ(1u, out);
        EXPECT_EQ(-1, cam_id_to_instance(1, p, &out));
        EXPECT_EQ(-1, cam_id_to_instance(1, nullptr, &out));
        // g_cam_inst is a global outside the private data, so it is set to 3, an id that none of
        // these lookups asks for.
        g_cam_inst[0] = g_cam_inst[1] = 3;
    }));
    // Only null arguments log this line: two such calls for the pipe lookup and one for the
    // instance lookup. An id without a match returns -1 without it.
    EXPECT_EQ(2u, log_count("[cam_id_to_pipeline] NULL parameters!"));
    EXPECT_EQ(1u, log_count("[cam_id_to_instance] NULL parameters!"));
}

// Every non-null mask table, one line per usage with a non-zero word.
TEST_F(DataflowMasks, MaskTablesMatchTheirGolden)
{
    std::vector<std::string> lines;
    char b[160];
    // Rows hold all types of pipe 0 first, then all types of pipe 1, hence the type is row %
    // DF_MAX and the pipe row / DF_MAX.
    for (uint32_t row = 0; row < DF_TYPE_ROWS; row++) {
        const uint32_t *sof = df_sof_mask_cfg[row], *eof = df_eof_mask_cfg[row];
        if (sof == nullptr || eof == nullptr) {
            snprintf(b, sizeof(b), "%s pipe %u: none", dataflow_name[row % DF_MAX], row / DF_MAX);
            lines.push_back(b);
            continue;
        }
        for (uint32_t u = 0; u < BUF_USAGE_MAX; u++) {
            // Each table holds ten front-end words followed by the back-end words, so usage u has
            // its back-end word at 10 + u. All-zero usages are skipped, which leaves a zero-filled
            // table without any line, while a null one prints "none".
            if ((sof[u] | eof[u] | sof[10 + u] | eof[10 + u]) == 0)
                continue;
            snprintf(b, sizeof(b), "%s pipe %u %s: fe 0x%x 0x%x be 0x%x 0x%x", dataflow_name[row % DF_MAX],
                     row / DF_MAX, buf_usage_name[u], sof[u], eof[u], sof[10 + u], eof[10 + u]);
            lines.push_back(b);
        }
    }
    EXPECT_TRUE(matches_golden_file("dataflow/golden/irq_masks.txt", lines));
}
