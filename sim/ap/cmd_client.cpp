/*
 * Builds the command messages for the firmware, prepares the memory that some of them point to,
 * and matches the answers to the commands sent. The builders fill in wire offsets on a zeroed
 * message whose id is still 0; Client::send() assigns the id and notes the api name in pending_.
 * Client::poll() then sorts the model's shared inbox into events, responses and echoes, from which
 * response() and wait() serve their callers. An Arena must be opened before anything is taken from
 * it, and write_modes() builds its tables in one.
 */
#include "cmd_client.h"

#include <cstring>

#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/run.h"

namespace ap::cmd {

namespace {

// Width of a name field on the wire. In acquire_camera() two of them lie back to back: 0x1c + 32 =
// 0x3c, and 0x3c + 32 = 0x5c, where the next word starts.
constexpr uint32_t NAME_LEN = 32;

// The id 0 is only a placeholder that Client::send() overwrites. Everything else starts as zero,
// so a builder sets just the fields it carries.
IspMsg base(uint32_t api)
{
    return IspMsg::command(api, 0);
}

// Does no bounds check: off + n must stay within MSG_SIZE.
void put_bytes(IspMsg &m, uint32_t off, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        m.b[off + i] = p[i];
}

}  // namespace

// The sensor name goes to 0x3c here, but to 0x1c in acquire_camera() and 0x14 in get_otp();
// offsets can't be carried over from one builder to another.
IspMsg query_capability(uint32_t cam, uint32_t i2c, const std::string &sensor, uint32_t cap_buffer)
{
    IspMsg m = base(0x1000);
    m.set_u32(0x10, cam);
    m.set_u32(0x18, i2c);
    m.set_str(0x3c, sensor, NAME_LEN);
    m.set_u32(0x5c, cap_buffer);
    return m;
}

IspMsg acquire_camera(uint32_t cam, uint32_t csi, uint32_t i2c, const std::string &sensor, const std::string &product,
                      uint32_t otp_buffer, uint32_t otp_size, uint32_t calib_buffer, uint32_t info0, uint32_t info1)
{
    IspMsg m = base(0x1001);
    m.set_u32(0x10, cam);
    m.set_u32(0x14, csi);
    m.set_u32(0x18, i2c);
    m.set_str(0x1c, sensor, NAME_LEN);
    m.set_str(0x3c, product, NAME_LEN);
    m.set_u32(0x5c, otp_buffer);
    m.set_u32(0x60, otp_size);
    m.set_u32(0x64, calib_buffer);
    m.set_u32(0x68, info0);
    m.set_u32(0x6c, info1);
    return m;
}

IspMsg release_camera(uint32_t cam)
{
    IspMsg m = base(0x1002);
    m.set_u32(0x10, cam);
    return m;
}

IspMsg usecase_config(uint32_t cam, uint32_t mode_flags, uint32_t scene, const std::array<Stream, 10> &streams,
                      const std::string &name)
{
    IspMsg m = base(0x1003);
    m.set_u32(0x10, cam);
    m.set_u32(0x14, mode_flags);
    m.set_u32(0x1c, scene);
    for (uint32_t k = 0; k < 10; k++) {
        // Each stream takes five words, 20 bytes. The last one starts at 0x20 + 180 = 0xd4 and
        // ends at 0xe8, exactly where the name begins.
        const uint32_t at = 0x20 + 20 * k;
        m.set_u32(at, streams[k].lead);
        m.set_u32(at + 4, streams[k].width);
        m.set_u32(at + 8, streams[k].height);
        m.set_u32(at + 12, streams[k].stride);
        m.set_u32(at + 16, streams[k].format);
    }
    // The name may use the whole rest up to 0x1a8, which is 192 bytes instead of NAME_LEN.
    m.set_str(0xe8, name, 0x1a8 - 0xe8);
    return m;
}

IspMsg get_otp(uint32_t cam, const std::string &sensor, uint32_t otp_buffer, uint32_t otp_size)
{
    IspMsg m = base(0x1004);
    m.set_u32(0x10, cam);
    m.set_str(0x14, sensor, NAME_LEN);
    m.set_u32(0x34, otp_buffer);
    m.set_u32(0x38, otp_size);
    return m;
}

IspMsg request(uint32_t cam, uint32_t num_targets, uint32_t target_map, uint32_t frame,
               const std::array<uint32_t, 10> &buffers, uint32_t input_settings, uint32_t output_metadata)
{
    IspMsg m = base(0x1005);
    m.set_u32(0x10, cam);
    m.set_u32(0x14, num_targets);
    m.set_u32(0x18, target_map);
    m.set_u32(0x1c, frame);
    // Ten words from 0x20 end at 0x48, the offset of the input settings.
    for (uint32_t k = 0; k < 10; k++)
        m.set_u32(0x20 + 4 * k, buffers[k]);
    m.set_u32(0x48, input_settings);
    m.set_u32(0x4c, output_metadata);
    return m;
}

IspMsg jpeg_encode(uint32_t width, uint32_t height, uint32_t stride, uint32_t y, uint32_t uv, uint32_t out,
                   uint32_t quality, uint32_t format)
{
    IspMsg m = base(0x1006);
    // The order of this list is the wire order: width lands at 0x10, format at 0x2c.
    const uint32_t words[] = {width, height, stride, y, uv, out, quality, format};
    for (uint32_t i = 0; i < 8; i++)
        m.set_u32(0x10 + 4 * i, words[i]);
    return m;
}

IspMsg map_buffer(uint32_t word, uint32_t addr, uint32_t size)
{
    IspMsg m = base(0x1007);
    m.set_u32(0x10, word);
    m.set_u32(0x14, addr);
    m.set_u32(0x18, size);
    return m;
}

// The address stays at 0x14, as in map_buffer(); the word at 0x10 is left zero.
IspMsg unmap_buffer(uint32_t addr)
{
    IspMsg m = base(0x1008);
    m.set_u32(0x14, addr);
    return m;
}

IspMsg calibration_data(uint32_t cam, uint32_t size, uint32_t addr)
{
    IspMsg m = base(0x1009);
    m.set_u32(0x10, cam);
    m.set_u32(0x14, size);
    m.set_u32(0x18, addr);
    return m;
}

IspMsg set_isp_registers() { return base(0x100a); }
IspMsg get_isp_register() { return base(0x100b); }
IspMsg set_iic_register() { return base(0x100c); }
IspMsg get_iic_register() { return base(0x100d); }

// The api numbers skip 0x100e, which is also the null entry in kCommandNames.
IspMsg flush(uint32_t cam)
{
    IspMsg m = base(0x100f);
    m.set_u32(0x10, cam);
    return m;
}

IspMsg extend_set(uint32_t cam, uint32_t extend_cmd, const std::vector<uint32_t> &paras)
{
    IspMsg m = base(0x1010);
    m.set_u32(0x10, cam);
    m.set_u32(0x14, extend_cmd);
    // Parameters run from 0x18 up to 0x1a8, so 100 words fit; further ones are dropped without
    // notice, and unused ones stay zero.
    for (size_t i = 0; i < paras.size() && 0x18 + 4 * i < 0x1a8; i++)
        m.set_u32(uint32_t(0x18 + 4 * i), paras[i]);
    return m;
}

IspMsg extend_get(uint32_t cam, uint32_t extend_cmd, uint32_t addr)
{
    IspMsg m = base(0x1011);
    m.set_u32(0x10, cam);
    m.set_u32(0x14, extend_cmd);
    m.set_u32(0x18, addr);
    return m;
}

IspMsg faces(uint32_t cam, uint16_t image_w, uint16_t image_h, const std::vector<Face> &list, uint8_t largest)
{
    // Five rectangles of four words, then the image size (two 16-bit
    // halves), the count and the largest face's index.
    constexpr size_t kMaxFaces = 5;
    std::vector<uint32_t> w(22, 0);
    // Faces after the fifth are dropped, and the count sent below is the reduced one. With fewer
    // than five, the unused rectangles stay zero.
    const size_t n = list.size() < kMaxFaces ? list.size() : kMaxFaces;
    for (size_t i = 0; i < n; i++) {
        w[4 * i] = list[i].left;
        w[4 * i + 1] = list[i].top;
        w[4 * i + 2] = list[i].width;
        w[4 * i + 3] = list[i].height;
    }
    // Width is the low half, height the high half: 640 x 480 gives 0x01E00280.
    w[20] = uint32_t(image_w) | uint32_t(image_h) << 16;
    // Count in the low byte, index in the next: three faces with index 1 give 0x0103. The index is
    // not checked against the count.
    w[21] = uint32_t(n) | uint32_t(largest) << 8;
    return extend_set(cam, 98, w);
}

// Negative values travel as two's complement words, so -1 is sent as 0xFFFFFFFF.
IspMsg af_region(uint32_t cam, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t weight)
{
    return extend_set(cam, 17, {uint32_t(xmin), uint32_t(ymin), uint32_t(xmax), uint32_t(ymax), uint32_t(weight)});
}

IspMsg zoom(uint32_t cam, uint32_t readout_w, uint32_t readout_h, uint32_t percent)
{
    // Values below 100 are raised to 100, the full readout, which also rules out a division by
    // zero.
    const uint32_t p = percent < 100 ? 100 : percent;
    const uint32_t w = readout_w * 100 / p, h = readout_h * 100 / p;
    // The crop is centred by halving what is left over. For a 4000 x 3000 readout at 200 percent
    // this sends left 1000, top 750, width 2000, height 1500.
    return extend_set(cam, 23, {(readout_w - w) / 2, (readout_h - h) / 2, w, h});
}

IspMsg inv_tlb() { return base(0x1012); }

IspMsg query_ois_update(uint32_t cam)
{
    IspMsg m = base(0x1013);
    m.set_u32(0x10, cam);
    return m;
}

IspMsg ois_update(uint32_t cam)
{
    IspMsg m = base(0x1014);
    m.set_u32(0x10, cam);
    return m;
}

IspMsg query_laser(uint32_t i2c, const std::string &name)
{
    IspMsg m = base(0x1015);
    m.set_u32(0x10, i2c);
    m.set_str(0x34, name, NAME_LEN);
    return m;
}

IspMsg acquire_laser(uint32_t i2c, const std::string &name, uint32_t offset, uint32_t xtalk,
                     const std::array<uint8_t, 20> &fov, const std::array<uint8_t, 8> &spad)
{
    IspMsg m = base(0x1016);
    m.set_u32(0x10, i2c);
    m.set_str(0x34, name, NAME_LEN);
    m.set_u32(0x54, offset);
    m.set_u32(0x58, xtalk);
    // The 20 bytes from 0x5c end at 0x70, where the next 8 begin; the array types in the signature
    // keep both lengths fixed.
    put_bytes(m, 0x5c, fov.data(), fov.size());
    put_bytes(m, 0x70, spad.data(), spad.size());
    return m;
}

IspMsg release_laser(uint32_t i2c)
{
    IspMsg m = base(0x1017);
    m.set_u32(0x10, i2c);
    return m;
}

IspMsg acquire_depthisp(uint32_t i2c, uint8_t chip_type, const std::string &name)
{
    IspMsg m = base(0x1018);
    m.set_u32(0x10, i2c);
    m.b[0x14] = chip_type;
    // The name starts at the odd offset 0x35, not at 0x34 as in the laser commands, so the byte at
    // 0x34 stays zero.
    m.set_str(0x35, name, NAME_LEN);
    return m;
}

IspMsg release_depthisp(uint32_t i2c)
{
    IspMsg m = base(0x1019);
    m.set_u32(0x10, i2c);
    return m;
}

// One message per command number, in ascending order. faces(), af_region() and zoom() are absent
// because they are forms of extend_set().
std::vector<IspMsg> all_commands()
{
    return {
        query_capability(0, 0, "", 0),
        acquire_camera(0, 0, 0, "", "", 0, 0, 0, 0, 0),
        release_camera(0),
        usecase_config(0, 0, 0, {}, ""),
        get_otp(0, "", 0, 0),
        request(0, 0, 0, 0, {}, 0, 0),
        jpeg_encode(0, 0, 0, 0, 0, 0, 0, 0),
        map_buffer(0, 0, 0),
        unmap_buffer(0),
        calibration_data(0, 0, 0),
        set_isp_registers(),
        get_isp_register(),
        set_iic_register(),
        get_iic_register(),
        flush(0),
        extend_set(0, 0, {}),
        extend_get(0, 2, 0),
        inv_tlb(),
        query_ois_update(0),
        ois_update(0),
        query_laser(0, ""),
        acquire_laser(0, "", 0, 0, {}, {}),
        release_laser(0),
        acquire_depthisp(0, 0, ""),
        release_depthisp(0),
    };
}

Event decode_event(const IspMsg &m)
{
    Event e;
    e.message_id = m.message_id();
    e.cam = m.u32(0x10);
    e.type = m.u32(0x14);
    e.arg0 = m.u32(0x20);
    e.arg1 = m.u32(0x24);
    // Trailing zeros of the 64-byte payload area are trimmed, as the event gives no length here. A
    // last non-zero byte at 0x2b leaves four bytes, an all-zero area leaves none, and a payload
    // that really ends in zeros comes out shorter.
    size_t end = 64;
    while (end > 0 && m.b[0x28 + end - 1] == 0)
        end--;
    e.payload.assign(m.b + 0x28, m.b + 0x28 + end);
    return e;
}

// ---- camera, extended and device commands: lent buffers, mode tables, answers ------------------

bool Arena::open(uint32_t da, uint32_t size)
{
    mem_ = static_cast<uint8_t *>(sim_mem_add(da, size, "ap-command-buffers"));
    base_ = da;
    // A failed mapping leaves size 0 and a null mem_, so later take() calls return 0 and at()
    // returns null.
    size_ = mem_ != nullptr ? size : 0;
    used_ = 0;
    return mem_ != nullptr;
}

// Hands out zeroed blocks in ascending order, with no way to give one back. Starts are rounded up
// to 64 bytes: with 100 bytes used, the next block begins at 128. Since 0 means failure, the arena
// must not be opened at device address 0.
uint32_t Arena::take(uint32_t size)
{
    const uint32_t at = (used_ + 63u) & ~63u;
    // Comparing size with what remains, after at is known to be within size_, avoids a sum that
    // could wrap.
    if (mem_ == nullptr || at > size_ || size > size_ - at)
        return 0;
    used_ = at + size;
    std::memset(mem_ + at, 0, size);
    return base_ + at;
}

uint8_t *Arena::at(uint32_t da) const
{
    // Only the start address is checked; the caller must keep its access within the block it took.
    // The subtraction comes after da >= base_, so it can't wrap.
    return mem_ != nullptr && da >= base_ && da - base_ < size_ ? mem_ + (da - base_) : nullptr;
}

// Returns the device address of the table, or 0 when the arena runs out. Blocks taken before such
// a failure stay used up.
uint32_t write_modes(Arena &arena, const std::vector<SensorMode> &modes)
{
    constexpr uint32_t RECORD = 72;
    const uint32_t table = arena.take(RECORD * uint32_t(modes.size()));
    if (table == 0)
        return 0;
    for (size_t i = 0; i < modes.size(); i++) {
        const SensorMode &m = modes[i];
        const uint32_t regs = arena.take(4 * uint32_t(m.regs.size()));
        if (regs == 0)
            return 0;
        for (size_t k = 0; k < m.regs.size(); k++) {
            // Each register pair takes four bytes, the first member at the lower address.
            const uint16_t pair[2] = {m.regs[k].first, m.regs[k].second};
            std::memcpy(arena.at(regs) + 4 * k, pair, 4);
        }
        // The 18 words have to match RECORD, 72 bytes, because that many are copied. Word 14 is
        // the device address of the register list and word 16 its number of pairs.
        const uint32_t rec[18] = {m.width, m.height, m.line_length, m.frame_length, m.bayer, m.aspect, m.mode,
                                  m.bits, m.min_frame_interval, m.min_vblank, m.scenario, m.hdr, m.out_width,
                                  m.out_height, regs, 0, uint32_t(m.regs.size()), 0};
        std::memcpy(arena.at(table) + RECORD * i, rec, RECORD);
    }
    return table;
}

namespace {

// Indexed by the command number minus 0x1000, and for responses by the number minus 0x2000, so the
// order matters and the null entry must keep its place.
const char *const kCommandNames[] = {
    "QUERY_CAPABILITY", "ACQUIRE_CAMERA", "RELEASE_CAMERA", "USECASE_CONFIG", "GET_OTP", "REQUEST",
    "JPEG_ENCODE", "MAP_BUFFER", "UNMAP_BUFFER", "CALIBRATION_DATA", "SET_ISP_REGISTERS", "GET_ISP_REGISTER",
    "SET_IIC_REGISTER", "GET_IIC_REGISTER", nullptr, "FLUSH", "EXTEND_SET", "EXTEND_GET", "INV_TLB",
    "QUERY_OIS_UPDATE", "OIS_UPDATE", "QUERY_LASER", "ACQUIRE_LASER", "RELEASE_LASER", "ACQUIRE_DEPTHISP",
    "RELEASE_DEPTHISP",
};
constexpr uint32_t kCommandCount = sizeof(kCommandNames) / sizeof(kCommandNames[0]);

}  // namespace

std::string api_name_text(uint32_t api)
{
    // 0x1005 becomes COMMAND_REQUEST, and 0x2005 below becomes REQUEST_RESPONSE. The null entry
    // falls through to "?".
    if (api >= 0x1000 && api < 0x1000 + kCommandCount && kCommandNames[api - 0x1000] != nullptr)
        return std::string("COMMAND_") + kCommandNames[api - 0x1000];
    if (api >= 0x2000 && api < 0x2000 + kCommandCount && kCommandNames[api - 0x2000] != nullptr)
        return std::string(kCommandNames[api - 0x2000]) + "_RESPONSE";
    return api == MSG_EVENT ? "MSG_EVENT" : "?";
}

// Gives 0 for a response without an entry here. That can't be mistaken for a real position,
// because offset 0 holds the message size.
uint32_t status_offset(uint32_t response_api)
{
    switch (response_api) {
    case 0x2000: return 0x58;
    case 0x2003: return 0x14;
    case 0x2004: return 0x3c;
    case 0x2005: return 0x120;
    case 0x2006: return 0x18;
    case 0x2007: return 0x14;
    case 0x2008: return 0x14;
    case 0x2009: return 0x14;
    case 0x2010: return 0x18;
    case 0x2011: return 0x1c;
    case 0x2013: return 0x14;
    case 0x2014: return 0x14;
    case 0x2015: return 0x34;
    case 0x2016: return 0x34;
    case 0x2018: return 0x30;
    default: return 0;
    }
}

// Works on its own copy, so one built message can be sent repeatedly, each time under a new id. A
// refused send returns 0 and records nothing, though its id is spent.
uint32_t Client::send(IspMsg m)
{
    const uint32_t id = next_id_++;
    m.set_u32(8, id);
    if (!ap::send(m))
        return 0;
    pending_[id] = m.api_name();
    sent_++;
    return id;
}

void Client::poll()
{
    auto &in = ap::inbox();
    for (auto it = in.begin(); it != in.end();) {
        const IspMsg &m = it->msg;
        const uint32_t api = m.api_name();
        if (api == MSG_EVENT) {
            // Events are not matched to a command, so whichever client polls first takes those
            // waiting in the inbox.
            events_.push_back(decode_event(m));
            it = in.erase(it);
            continue;
        }
        auto p = pending_.find(m.message_id());
        if (p != pending_.end() && api == p->second + RESPONSE_OFFSET) {
            responses_[p->first] = m;
        } else if (p != pending_.end() && api == p->second) {
            // A message with a known id that still bears the command's own api name is kept apart
            // as an echo, not as a response.
            echoes_[p->first] = m;
        } else {
            // Left in place for others who read the same inbox, such as another client or
            // ap::wait_response().
            ++it;
            continue;
        }
        // Erased only after p->first has been used as the key above. From here on the id is
        // settled, so a second message with it stays in the inbox.
        pending_.erase(p);
        it = in.erase(it);
    }
}

// Hands a response out once: a second call with the same id returns false. *out is written only on
// success.
bool Client::response(uint32_t id, IspMsg *out)
{
    poll();
    auto r = responses_.find(id);
    if (r == responses_.end())
        return false;
    *out = r->second;
    responses_.erase(r);
    return true;
}

bool Client::wait(uint32_t id, IspMsg *out, uint64_t timeout_ms)
{
    bool got = false;
    // An echo ends the wait early and yields false, just as a time-out does. response() is asked
    // first because its poll() is what files an echo. Its result is kept in got, since a
    // successful call has already removed the response. The deadline is in virtual nanoseconds:
    // 1000 ms adds 1000000000.
    sim_run_until([&] { return (got = response(id, out)) || echoed(id); }, sim_now_ns() + timeout_ms * 1000000u);
    return got;
}

}  // namespace ap::cmd
