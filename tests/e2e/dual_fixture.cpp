/*
 * Boots the firmware with a two-camera kit, opens both cameras into one dual flow and drives them
 * a frame at a time, with focus bookkeeping layered on top. DualBoot::SetUp lends memory and fills
 * the tuning block before open_cameras, because the acquire commands carry addresses into that
 * memory. dual_frame sends both requests and then collects both answers. DualFocus::frame builds
 * on it: after a served pair it reads the primary's metadata and both lens codes into state_,
 * moves_ and states_, and the later queries look back over the states by frame index.
 */
#include "e2e/dual_fixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "algo/af/af_types.h"
#include "algo/af/af_zelaf.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_handle.h"
#include "algo/algo_mgr.h"
#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "ap/modes_imx286dual.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/i2c/sensor/imx286.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

void DualBoot::SetUp()
{
    // A fatal assertion leaves just the function it stands in, so HasFatalFailure must be asked
    // here and again after before_open().
    CmdBoot::SetUp();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(sim_sensor_profile_fit("imx286dual"));
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        // The part arrays hold two entries indexed by bus, so a part fitted on bus 2 or higher
        // must not reach them.
        if (f.bus >= 2)
            continue;
        if (f.sensor != nullptr)
            cam_sensor[f.bus] = f.sensor;
        if (f.addr == 0x72)
            lens[f.bus] = static_cast<sim_lc898214 *>(f.target);
        if (f.addr == SIM_IMX286_EEPROM_ADDR)
            eeprom[f.bus] = static_cast<sim_i2c_eeprom *>(f.target);
        if (f.addr == SIM_VL53L0_ADDR)
            laser_chip = static_cast<sim_vl53l0 *>(f.target);
    }
    // Just the two sensors are required here; a lens, EEPROM or laser pointer stays null when the
    // profile fits no such part.
    ASSERT_NE(nullptr, cam_sensor[0]);
    ASSERT_NE(nullptr, cam_sensor[1]);
    frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
    ASSERT_NE(nullptr, frames_);
    ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
    ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
    ASSERT_TRUE(arena.open(ARENA, ARENA_SIZE));
    if (laser) {
        // The ranging laser beside the primary camera, acquired before the
        // cameras as the application processor does.
        std::array<uint8_t, 20> fov{};
        const float angles[5] = {25.0f, 0, 0, 0, 25.0f};
        memcpy(fov.data(), angles, sizeof angles);
        std::array<uint8_t, 8> spad{};
        spad[0] = 12;
        spad[4] = 1;
        ASSERT_EQ(0, s32(ask(ap::cmd::acquire_laser(0, "VL53L0_ST", 0, 0, fov, spad)), 0x34));
    }
    const std::vector<uint8_t> tuning = ap_tuning::make_block();
    memcpy(ap(CALIB), tuning.data(), tuning.size());
    const uint32_t on = 1;
    // Word 144 lies 576 bytes into the AF record. It is patched after the block is copied, as the
    // copy would overwrite it, and before the cameras are acquired with CALIB.
    if (laser)
        memcpy(ap(CALIB) + ap_tuning::kAfRecordOffset + 4 * 144, &on, 4);
    if (depth_camera)
        memcpy(ap(CALIB) + ap_tuning::kAfRecordOffset + 4 * 145, &on, 4);
    before_open();
    if (HasFatalFailure())
        return;
    open_cameras();
}

void DualBoot::open_cameras()
{
    const uint32_t modes = ap::cmd::write_modes(arena, ap::modes::imx286dual());
    ASSERT_NE(0u, modes);
    for (unsigned k = 0; k < 2; k++) {
        // The pass for k = 0 ends by asking for the OTP record that the pass for k = 1 hands over,
        // so the loop order matters.
        const bool record = otp_from_ap && k == 1;
        ap::IspMsg a = ask(ap::cmd::acquire_camera(CAMS[k], k, k, "", "", record ? OTP : 0, record ? OTP_SIZE : 0,
                                                   CALIB, modes, 1));
        names[k] = a.str(0x14, 32);
        ASSERT_NE(std::string::npos, names[k].find("DUAL")) << names[k];
        if (otp_from_ap && k == 0) {
            ASSERT_EQ(0, s32(ask(ap::cmd::get_otp(CAMS[0], names[0], OTP, OTP_SIZE)), 0x3c));
        }
    }
    // Stream mode 1: the next two use cases make the dual flow.
    ASSERT_EQ(0, s32(ext_set(0, 100, 1), 0x18));
    for (unsigned k = 0; k < 2; k++) {
        std::array<ap::cmd::Stream, 10> streams{};
        streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(CAMS[k], 0, 0, streams, "dual")), 0x14)) << k;
    }
    for (unsigned k = 0; k < 2; k++) {
        ASSERT_TRUE(cam_sensor[k]->streaming()) << k;
        sim_sensor_source_attach(k, cam_sensor[k], {3968, 2976, 0x2b, 0});
    }
    for (ap::frames::Checker &c : checkers)
        c.expect_stream(PRE, {PRE_W, PRE_H, 0, PRE_W});
}

bool DualBoot::dual_frame(uint32_t f, bool meta, bool check)
{
    uint32_t ids[2];
    for (unsigned k = 0; k < 2; k++) {
        std::array<uint32_t, 10> bufs{};
        const uint32_t slot = dual_slot(f, k);
        bufs[PRE] = pre_buf(slot);
        // Slots come round again after SLOTS / 2 frames, so the metadata buffer is formatted anew
        // before it goes out.
        if (meta)
            ap_meta::Buffer(ap_frames(meta_buf(slot)), 614400).format();
        ap::IspMsg m = ap::cmd::request(CAMS[k], 1, 1u << PRE, f, bufs, 0, meta ? meta_buf(slot) : 0);
        m.set_u32(8, next_id_++);
        EXPECT_TRUE(send(m));
        if (meta)
            checkers[k].sent(m);
        ids[k] = m.message_id();
    }
    // Both requests are out before either answer is awaited. When camera index 0 is not answered,
    // the return leaves the other camera's answer uncollected.
    for (unsigned k = 0; k < 2; k++) {
        ap::Received r;
        if (!receive(0x1005, ids[k], &r, 1000)) {
            ADD_FAILURE() << "frame " << f << " of camera " << CAMS[k] << " not answered";
            return false;
        }
        if (meta && check) {
            EXPECT_TRUE(checkers[k].check(r.msg)) << (checkers[k].faults().empty() ? "" : checkers[k].faults().back());
        }
    }
    return true;
}

namespace {
// The block's AF words.
constexpr uint32_t MD_RESULT_VALID = 99880, MD_TRIGGER_ID = 99884, MD_LENS_CODE = 100232;
}  // namespace

void DualFocus::motion(float rate)
{
    // Three groups of 22 words, starting at 0, 22 and 44: a sample count, then the samples' x, y
    // and z. The gyro rates go in as float bits, the gravity value as an integer.
    std::vector<uint32_t> words(66, 0);
    words[0] = 1;     // g-sensor: one sample
    words[3] = 9800;  // z: gravity
    words[22] = 1;    // acceleration: one sample
    words[44] = 1;    // gyro: one sample
    for (unsigned a = 0; a < 3; a++)
        memcpy(&words[45 + a], &rate, 4);
    ASSERT_EQ(0, s32(ask(ap::cmd::extend_set(0, MOTION_SENSOR, words)), 0x18));
}

bool DualFocus::frame()
{
    if (phone_at_rest)
        motion(0.0f);
    const uint32_t f = next_frame_++;
    if (!dual_frame(f))
        return false;
    last_ = read_report(dual_slot(f, 0));
    frames_run_++;
    // moves_ starts with the entry {-1, -1}, so back() is valid on the first frame and that frame
    // counts as a move unless the code is -1. The comparison must precede the push, and moves_[i +
    // 1] belongs to states_[i].
    for (unsigned k = 0; k < 2; k++)
        if (moves_.back()[k] != code(k))
            moved_[k]++;
    moves_.push_back({code(0), code(1)});
    states_.push_back(last_.state);
    return true;
}

DualFocus::Report DualFocus::read_report(uint32_t slot)
{
    Report r{state_, false, -1, -1, -1};
    ap_meta::Buffer buf(ap_frames(meta_buf(slot)), 614400);
    const auto v = buf.get(ap_algo_md::kTag);
    EXPECT_TRUE(v.has_value()) << "no algorithm metadata";
    if (!v)
        return r;
    const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
    EXPECT_TRUE(b.has_value());
    if (!b)
        return r;
    const std::vector<uint8_t> flags = b->bytes(MD_RESULT_VALID, 2);
    // A frame that reports nothing keeps the state carried in state_: after a reported 2, an
    // unreported frame still gives state 2, with reported false.
    r.reported = flags[0] != 0;
    if (r.reported)
        state_ = flags[1];
    r.state = state_;
    r.trigger_id = int32_t(b->u32(MD_TRIGGER_ID));
    r.md_code = int32_t(b->u32(MD_LENS_CODE));
    r.md_code2 = int32_t(b->u32(MD_LENS_CODE + 4));
    return r;
}

uint32_t DualFocus::runs_since(size_t from) const
{
    // The look-back reaches the frame before `from`, so a run that begins exactly there counts.
    // States 2 1 1 2 6 2 give two runs, at the first 1 and at the 6. A scan that follows
    // NOT_FOCUSED_LOCKED is not counted.
    uint32_t n = 0;
    for (size_t i = from; i < states_.size(); i++) {
        const bool was = i == 0 || states_[i - 1] == PASSIVE_FOCUSED || states_[i - 1] == FOCUSED_LOCKED ||
                         states_[i - 1] == INACTIVE;
        const bool left = states_[i] == PASSIVE_SCAN || states_[i] == ACTIVE_SCAN || states_[i] == PASSIVE_UNFOCUSED;
        n += was && left ? 1 : 0;
    }
    return n;
}

std::string DualFocus::states_since(size_t from) const
{
    std::string out;
    for (size_t i = from; i < states_.size(); i++)
        if (i == from || states_[i] != states_[i - 1])
            out += (out.empty() ? "" : " ") + std::to_string(states_[i]);
    return out;
}

size_t DualFocus::logged_since(size_t from, const char *text)
{
    const std::string &log = fw_log();
    size_t n = 0;
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1))
        n++;
    return n;
}

void DualFocus::subject(uint32_t mm)
{
    sim_scene_current().subject_distance_mm = mm;
}

void DualFocus::mode(uint32_t m)
{
    ASSERT_EQ(0, s32(ext_set(0, AF_MODE, m), 0x18));
}

void DualFocus::trigger(uint32_t id)
{
    ASSERT_EQ(0, s32(ext_set(0, AF_TRIGGER, 1, id), 0x18));
}

void DualFocus::bench(const char *what, uint32_t frames, uint64_t start_ns) const
{
    // The move counts run from the start of the fixture, while the milliseconds run from start_ns.
    printf("[focus-dual] %s: %u frames, %llu ms, |p - c*| %d / %d, moves %u / %u\n", what, frames,
           (unsigned long long)((sim_now_ns() - start_ns) / 1000000u), std::abs(code(0) - focused(0)),
           std::abs(code(1) - focused(1)), moved_[0], moved_[1]);
}

void DualFocus::TearDown()
{
    // Written before the base class takes the session down; a file that cannot be opened is passed
    // over silently.
    if (const char *path = getenv("FOCUS_DUAL_LOG"))
        if (FILE *f = fopen(path, "w")) {
            fwrite(fw_log().data(), 1, fw_log().size(), f);
            fclose(f);
        }
    StreamBoot::TearDown();
}

int32_t DualFocus::code(unsigned k) const
{
    return cam_sensor[k]->focus.lens_code();
}

int32_t DualFocus::focused(unsigned k) const
{
    return sim_focus_code_for_distance(cam_sensor[k]->focus, double(sim_scene_current().subject_distance_mm));
}

const ST_AF_DATA_HANDLE *DualFocus::core()
{
    // The cast holds just for the core whose af_doAF is oru_af_doAF, so the function pointer
    // identifies the handle's type.
    const zel_afcore_t *c = af_core([](const zel_afcore_t *k) { return k->af_doAF == oru_af_doAF; });
    return c != nullptr ? static_cast<const ST_AF_DATA_HANDLE *>(c->handle) : nullptr;
}
