// The application processor's command client: builds every command of the
// firmware's protocol from its wire offsets (never from firmware headers),
// sends it, and sorts what comes back: responses (api name + 0x1000, same
// message id), commands echoed unchanged (not understood), and events (0x3000).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ap_model.h"

namespace ap::cmd {

constexpr uint32_t MSG_EVENT = 0x3000;
constexpr uint32_t RESPONSE_OFFSET = 0x1000;

// ---- builders (message id 0: the client numbers what it sends) ---------------------------
IspMsg query_capability(uint32_t cam, uint32_t i2c, const std::string &sensor, uint32_t cap_buffer);
IspMsg acquire_camera(uint32_t cam, uint32_t csi, uint32_t i2c, const std::string &sensor, const std::string &product,
                      uint32_t otp_buffer, uint32_t otp_size, uint32_t calib_buffer, uint32_t info0, uint32_t info1);
IspMsg release_camera(uint32_t cam);
struct Stream {
    uint32_t lead = 0, width = 0, height = 0, stride = 0, format = 0;
};
IspMsg usecase_config(uint32_t cam, uint32_t mode_flags, uint32_t scene, const std::array<Stream, 10> &streams,
                      const std::string &name);
IspMsg get_otp(uint32_t cam, const std::string &sensor, uint32_t otp_buffer, uint32_t otp_size);
IspMsg request(uint32_t cam, uint32_t num_targets, uint32_t target_map, uint32_t frame,
               const std::array<uint32_t, 10> &buffers, uint32_t input_settings, uint32_t output_metadata);
IspMsg jpeg_encode(uint32_t width, uint32_t height, uint32_t stride, uint32_t y, uint32_t uv, uint32_t out,
                   uint32_t quality, uint32_t format);
IspMsg map_buffer(uint32_t word, uint32_t addr, uint32_t size);
IspMsg unmap_buffer(uint32_t addr);
IspMsg calibration_data(uint32_t cam, uint32_t size, uint32_t addr);
IspMsg set_isp_registers();
IspMsg get_isp_register();
IspMsg set_iic_register();
IspMsg get_iic_register();
IspMsg flush(uint32_t cam);
IspMsg extend_set(uint32_t cam, uint32_t extend_cmd, const std::vector<uint32_t> &paras);
IspMsg extend_get(uint32_t cam, uint32_t extend_cmd, uint32_t addr);
// Extended command 98: the faces the application processor found in its
// face-detection image of image_w x image_h (at most five go; `largest` is
// the index of the largest). An empty list clears the faces.
struct Face {
    uint32_t left = 0, top = 0, width = 0, height = 0;
};
IspMsg faces(uint32_t cam, uint16_t image_w, uint16_t image_h, const std::vector<Face> &list, uint8_t largest = 0);
// Extended command 17: the focus area on the sensor's active pixel array
// (xmin, ymin, xmax, ymax; all 0: the default area) and its weight.
IspMsg af_region(uint32_t cam, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t weight = 1);
// Extended command 23 for a digital zoom of `percent` (100: none): the
// window of readout_w x readout_h / (percent / 100) centred on the readout.
IspMsg zoom(uint32_t cam, uint32_t readout_w, uint32_t readout_h, uint32_t percent);
IspMsg inv_tlb();
IspMsg query_ois_update(uint32_t cam);
IspMsg ois_update(uint32_t cam);
IspMsg query_laser(uint32_t i2c, const std::string &name);
IspMsg acquire_laser(uint32_t i2c, const std::string &name, uint32_t offset, uint32_t xtalk,
                     const std::array<uint8_t, 20> &fov, const std::array<uint8_t, 8> &spad);
IspMsg release_laser(uint32_t i2c);
IspMsg acquire_depthisp(uint32_t i2c, uint8_t chip_type, const std::string &name);
IspMsg release_depthisp(uint32_t i2c);

// Every command id with its builder's default message (for tables of cases).
std::vector<IspMsg> all_commands();

// ---- decoding -----------------------------------------------------------------------------------
struct Event {
    uint32_t message_id = 0, cam = 0, type = 0, arg0 = 0, arg1 = 0;
    std::vector<uint8_t> payload;   // the bytes up to the last non-zero one of the payload area
};
Event decode_event(const IspMsg &m);

// ---- camera, extended and device commands: lent buffers, mode tables, answers ------------------
// Memory the application processor lends with its commands (calibration block,
// OTP record, capability buffer, the sensor's mode table, result words): board
// memory in its window, handed out in order, 64-byte aligned.
class Arena {
public:
    // Adds `size` bytes of board memory at device address `da`; false when
    // the board refuses it.
    bool open(uint32_t da, uint32_t size);
    // The device address of `size` fresh zeroed bytes, or 0 when full.
    uint32_t take(uint32_t size);
    // Host view of a device address inside the arena (nullptr outside).
    uint8_t *at(uint32_t da) const;

private:
    uint8_t *mem_ = nullptr;
    uint32_t base_ = 0, size_ = 0, used_ = 0;
};

// A sensor mode as the application processor describes it: the 72-byte record
// and its register list of {u16 address, u16 value}.
struct SensorMode {
    uint32_t width = 0, height = 0, line_length = 0, frame_length = 0, bayer = 0, aspect = 0, mode = 0, bits = 0,
             min_frame_interval = 0, min_vblank = 0, scenario = 0, hdr = 0, out_width = 0, out_height = 0;
    std::vector<std::pair<uint16_t, uint16_t>> regs;
};
// Writes the records, then each register list, into the arena; the table's
// device address (0 when the arena is full). The acquisition command carries
// it with the number of modes.
uint32_t write_modes(Arena &arena, const std::vector<SensorMode> &modes);

// Name of a command or response id ("COMMAND_ACQUIRE_CAMERA",
// "ACQUIRE_CAMERA_RESPONSE"), "?" for another.
std::string api_name_text(uint32_t api);
// Offset of the s32 status in a response of that id, or 0 for a response
// that carries none.
uint32_t status_offset(uint32_t response_api);

// ---- the client ---------------------------------------------------------------------------------
class Client {
public:
    // Numbers the command and sends it; the message id it got.
    uint32_t send(IspMsg m);
    // Sorts the model's inbox into responses, echoes and events.
    void poll();
    // The response to a command sent as `id` (taken out), if it came.
    bool response(uint32_t id, IspMsg *out);
    // Runs the board until the response to `id` comes (taken out: true) or
    // the command comes back unhandled, at most `timeout_ms` of virtual time.
    bool wait(uint32_t id, IspMsg *out, uint64_t timeout_ms = 1000);
    // Whether the response to `id` came (after a poll), without taking it.
    bool has_response(uint32_t id) const { return responses_.count(id) != 0; }
    bool echoed(uint32_t id) const { return echoes_.count(id) != 0; }
    const std::vector<Event> &events() const { return events_; }
    // Commands sent that got neither a response nor an echo.
    size_t unanswered() const { return pending_.size(); }
    uint32_t sent() const { return sent_; }

private:
    uint32_t next_id_ = 1;
    uint32_t sent_ = 0;
    std::map<uint32_t, uint32_t> pending_;   // message id -> command id
    std::map<uint32_t, IspMsg> responses_;
    std::map<uint32_t, IspMsg> echoes_;
    std::vector<Event> events_;
};

}  // namespace ap::cmd
