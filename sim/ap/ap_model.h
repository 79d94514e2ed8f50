// The application processor, as the firmware sees it: the remote-processor
// loader (reads the image's resource table, maps what it asks for, fills the
// shared parameter block, sets up the rings, then lets the core start), the
// mailbox driver of its side and the rpmsg host (name service, sending from
// its own address, collecting responses and events, reclaiming buffers).
//
// Written from the wire layouts alone: it includes no firmware header and
// shares no code with the firmware, so that a layout mistake on either side
// shows up as a failed exchange. Everything runs on the simulated board's
// clock: the model reacts to doorbells in board events, and the client calls
// run the firmware (sim_run_until) while they wait.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"

namespace ap {

// ---- resource table --------------------------------------------------------------------------
enum RscKind : uint32_t {
    RSC_DEVMEM = 1, RSC_VDEV = 3, RSC_VERSION = 4, RSC_RDR = 5, RSC_CARVEOUT = 6, RSC_FIXED = 7, RSC_TRACE = 8,
    RSC_SHARED = 9,
};

struct RscVring {
    uint32_t da = 0, align = 0, num = 0, notifyid = 0, reserved = 0;
};

// One entry, whatever its kind; only the fields of its record are filled.
struct RscEntry {
    uint32_t offset = 0;       // from the start of the table
    uint32_t size = 0;         // bytes of its record
    uint32_t kind = 0;
    std::string name;          // memory, device window and trace records; "isp" for the version record
    // memory / device window (kinds 1, 5, 6, 7, 9) and trace (8: da, len, reserved)
    uint32_t da = 0, pa = 0, len = 0, flags = 0, reserved = 0;
    // version record (4)
    uint32_t magic = 0;
    std::string version, build_time;
    // virtio device (3)
    uint32_t virtio_id = 0, notifyid = 0, dfeatures = 0, gfeatures = 0, config_len = 0;
    uint8_t status = 0, num_vrings = 0;
    RscVring vring[2];
};

struct RscTable {
    uint32_t version = 0;
    uint32_t num = 0;
    uint32_t reserved[2] = {0, 0};
    std::vector<uint32_t> offsets;
    std::vector<RscEntry> entries;
    uint32_t table_bytes = 0;         // end of the last record
    std::vector<uint8_t> section;     // the section as read from the image
    const RscEntry *find(const std::string &name) const;
    const RscEntry *first_of(uint32_t kind) const;
};

// Parses a resource table (version 1): header, entry offsets inside the
// section and aligned, known kinds, records inside the section and not
// overlapping each other. Empty string on success, else what is wrong.
std::string parse_resource_table(const uint8_t *data, size_t size, RscTable *out);
// Reads a section of the running program's own image file.
bool read_image_section(const char *name, std::vector<uint8_t> *bytes, std::string *err);

// ---- loader ------------------------------------------------------------------------------------
struct Mapping {
    std::string name;
    uint32_t kind = 0;
    uint32_t da = 0, pa = 0, len = 0, flags = 0;
    bool memory = false;      // false: a register window the board's models decode
};

// The buffer pool of the virtio device, in the application processor's
// memory window of the ISP address map: 256 receive then 256 transmit buffers.
constexpr uint32_t BUF_POOL_DA = 0x30000000;
constexpr uint32_t BUF_SIZE = 512;
constexpr uint32_t RING_NUM = 256;
constexpr uint32_t RING_ALIGN = 0x1000;
// The application processor's own rpmsg address; the name service.
constexpr uint32_t AP_ADDR = 0x400;
constexpr uint32_t NS_ADDR = 53;
constexpr uint32_t MSG_SIZE = 448;
constexpr uint32_t HDR_SIZE = 16;
// Its side of the mailbox: it sends on mailbox 2 and reads the firmware's
// doorbells from mailbox 0.
constexpr uint32_t AP_SEND_MBOX = 2, FW_SEND_MBOX = 0;

// Resets the board with `cfg`, then does what the remote-processor loader
// does before it releases the core. Returns false (with the reason in *err)
// when the image's table is unusable; the core must then not be started.
bool load(const sim_board_config &cfg, std::string *err);
// load() then runs the firmware until the channel "rpmsg-kemo" is announced
// (at most `limit_ms` of virtual time). False with the reason otherwise.
bool boot(const sim_board_config &cfg, std::string *err, uint64_t limit_ms = 2000);
const RscTable &table();
const std::vector<Mapping> &mappings();

// The shared parameter block: load() writes it here, and nothing else does.
// Bytes of it the loader fills (up to the log-level word at +0x68).
constexpr uint32_t SHARED_PARAMS_MIN = 0x6C;
// Zeroes the `len` bytes of memory at `da` and writes the configuration's
// words into them. False (nothing written) when that is not board memory or
// shorter than SHARED_PARAMS_MIN.
bool write_shared_params(const sim_board_config &cfg, uint32_t da, uint32_t len);
// For a core started without load() (kernel and platform tests, benchmarks):
// the block as the loader would have left it, from the configuration of the
// last board reset. Writes once per board reset, and not at all when load()
// has written it since; the run control calls it before it runs the core.
void direct_start();

// ---- messages ------------------------------------------------------------------------------------
// An isp_msg_t as bytes, with accessors by wire offset.
struct IspMsg {
    uint8_t b[MSG_SIZE] = {};
    uint32_t u32(uint32_t off) const
    {
        uint32_t v;
        std::memcpy(&v, b + off, 4);
        return v;
    }
    void set_u32(uint32_t off, uint32_t v) { std::memcpy(b + off, &v, 4); }
    std::string str(uint32_t off, uint32_t max) const;
    void set_str(uint32_t off, const std::string &s, uint32_t max);
    uint32_t size() const { return u32(0); }
    uint32_t api_name() const { return u32(4); }
    uint32_t message_id() const { return u32(8); }
    // A command: size 448, api name, message id, everything else 0.
    static IspMsg command(uint32_t api_name, uint32_t message_id);
};

struct Announcement {
    std::string name;
    uint32_t addr = 0;
    uint32_t flags = 0;       // 0 create, 1 destroy
    uint32_t src = 0, dst = 0;
    uint64_t time_ns = 0;
};

struct Received {
    uint32_t src = 0, dst = 0;
    uint32_t used_len = 0;
    IspMsg msg;
    uint64_t time_ns = 0;
};

struct Stats {
    uint64_t sent = 0;              // messages posted on ring 1
    uint64_t received = 0;          // messages taken from ring 0 (name service included)
    uint64_t reclaimed = 0;         // ring-1 buffers handed back
    uint64_t refused = 0;           // of those, handed back with length 0 (refused by the firmware)
    uint64_t rx_refused = 0;        // ring-0 buffers handed back with length 0
    uint64_t doorbells_to_fw = 0;   // mailbox messages the model sent
    uint64_t doorbells_from_fw = 0; // mailbox messages the model received and acknowledged
    uint32_t tx_in_flight = 0;      // ring-1 buffers the firmware holds
    uint32_t rx_posted = 0;         // ring-0 buffers offered to the firmware
    std::vector<uint32_t> tx_slot_uses = std::vector<uint32_t>(RING_NUM, 0);   // per ring-1 descriptor
    std::vector<uint32_t> rx_slot_uses = std::vector<uint32_t>(RING_NUM, 0);   // per ring-0 descriptor
};

// True once "rpmsg-kemo" was announced (and not withdrawn since).
bool channel_up();
uint32_t channel_addr();
const std::vector<Announcement> &announcements();

// Sends a message from AP_ADDR to the channel. Refused (false) before the
// announcement. When no ring-1 buffer is free it waits in the model's queue
// until one comes back.
bool send(const IspMsg &m);
// Sends a command and runs the firmware until its response (api name + 0x1000,
// same message id) arrives, at most timeout_ms of virtual time.
std::optional<Received> call(const IspMsg &cmd, uint64_t timeout_ms = 1000);
// Runs the firmware until a response to (api_name, message_id) is in the
// inbox; takes it out. nullopt on time-out.
std::optional<Received> wait_response(uint32_t api_name, uint32_t message_id, uint64_t timeout_ms = 1000);
// Takes the events (api name 0x3000) received so far.
std::vector<Received> take_events();
// Everything received for AP_ADDR and not taken yet, in arrival order.
std::vector<Received> &inbox();

const Stats &stats();
// The model's own log (announcements, doorbells it could not use, ...).
const std::vector<std::string> &log();
// Faults of the firmware the model saw on the wire (bad used ids, lengths,
// addresses, doorbell words, header fields). Empty in a sound run.
const std::vector<std::string> &errors();
// Called with every line added to the log (ispsim prints them).
void set_log_hook(std::function<void(const std::string &)> fn);

// ---- raw ring access for tests of what the firmware accepts ------------------------------------
namespace raw {
// A free ring-1 descriptor head (taken out of the free list), or -1.
int take_tx_head();
// Host memory of the model's own buffer of ring-1 head h and its device address.
uint8_t *tx_buffer(uint32_t h);
uint32_t tx_buffer_addr(uint32_t h);
// Writes descriptor h of ring 1 and appends h to its available ring (no doorbell).
void post_tx(uint32_t h, uint32_t addr, uint32_t len);
// Appends an arbitrary value to ring 1's available ring (no doorbell, no bookkeeping).
void post_tx_entry(uint16_t value);
// Reads / overwrites ring 1's available index.
uint16_t tx_avail_idx();
void set_tx_avail_idx(uint16_t idx);
// Rewrites the descriptor of the ring-0 buffer the firmware will take next
// (address and length); false when none is offered.
bool corrupt_next_rx(uint32_t addr, uint32_t len);
// Rings the firmware's doorbell with an arbitrary first word.
void doorbell(uint32_t word);
// Looks at both used rings without a doorbell (as after a missed interrupt).
void poll();
// Delay from a firmware doorbell to the model's reading and acknowledging it
// (default 2 us; reset by load()).
void set_ack_delay_ns(uint64_t ns);
// Sets or clears bit 0 of the available flags of ring `r` (no doorbells wanted).
void set_avail_no_interrupt(uint32_t r, bool on);
// Writes a message into a free ring-1 buffer as send() does (source, destination
// and header length as given) and posts it, then rings. Returns the head or -1.
int send_raw(const IspMsg &m, uint32_t src, uint32_t dst, uint32_t hdr_len, uint32_t desc_len);
}  // namespace raw

}  // namespace ap
