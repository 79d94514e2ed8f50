// The application processor model: loader, its side of the mailbox, the
// driver side of both rings and the rpmsg host with a small client API.
//
// Ring layout (legacy virtio split ring, little-endian), for num entries at p:
//   descriptors  p + 16 i: u64 address, u32 length, u16 flags, u16 next
//   available    p + 16 num: u16 flags, u16 index, u16 ring[num], u16 used event
//   used         next `align` boundary: u16 flags, u16 index, {u32 id, u32 length}[num]
// Ring 0 carries the firmware's messages (the model offers empty buffers),
// ring 1 the model's messages. A doorbell is a mailbox message whose first
// word is the index of the ring that changed.
#include <cstdarg>
#include <cstdio>
#include <deque>

#include "ap_model.h"
#include "sim/run.h"

namespace ap {

namespace {

constexpr uint64_t IRQ_LATENCY_NS = 2000;   // from a mailbox interrupt to the model's handler
// Raised or lowered through raw::set_ack_delay_ns. reset_model puts it back to IRQ_LATENCY_NS, so
// a changed delay lasts only until the next load or boot.
uint64_t s_ack_delay_ns = IRQ_LATENCY_NS;  // from a firmware doorbell to its acknowledgement
constexpr uint32_t IPC_BASE = SIM_IPC_BASE;
constexpr uint32_t AP_IF = 0, FW_IF = 1;
constexpr uint16_t DESC_F_WRITE = 2;

// Each mailbox has a register bank 0x40 bytes wide: R_SEND of mailbox 2 is at IPC_BASE + 0x80 +
// 0x1C = IPC_BASE + 0x9C. R_LOCK is a single register outside the banks and is addressed from
// IPC_BASE directly.
uint32_t mbx(uint32_t n, uint32_t reg) { return IPC_BASE + 0x40 * n + reg; }
constexpr uint32_t R_SOURCE = 0x00, R_DSET = 0x04, R_DCLR = 0x08, R_DSTAT = 0x0C, R_IMASK = 0x14, R_ICLR = 0x18,
                   R_SEND = 0x1C, R_DATA = 0x20, R_LOCK = 0xA00;

// A view of one split ring in simulated memory that the firmware reads and writes too. The
// accessors go to that memory on each call and cache nothing. The offsets are set once by
// map_ring, and mem is null until then.
struct Ring {
    uint32_t da = 0;
    uint8_t *mem = nullptr;
    uint32_t avail_off = 0, used_off = 0, bytes = 0;

    uint8_t *desc(uint32_t i) const { return mem + 16 * i; }
    // memcpy lets fields be read at any byte offset without an alignment or aliasing problem.
    uint16_t get16(uint32_t off) const
    {
        uint16_t v;
        memcpy(&v, mem + off, 2);
        return v;
    }
    void put16(uint32_t off, uint16_t v) { memcpy(mem + off, &v, 2); }
    uint32_t get32(uint32_t off) const
    {
        uint32_t v;
        memcpy(&v, mem + off, 4);
        return v;
    }
    void put32(uint32_t off, uint32_t v) { memcpy(mem + off, &v, 4); }

    uint16_t avail_flags() const { return get16(avail_off); }
    uint16_t avail_idx() const { return get16(avail_off + 2); }
    void set_avail_idx(uint16_t v) { put16(avail_off + 2, v); }
    // Indexes run freely through 16 bits and are reduced only here and in used_id and used_len.
    // With 256 entries, index 257 lands in slot 1, and the wrap from 65535 to 0 moves from slot
    // 255 to slot 0 without a jump, since 256 divides 65536.
    void set_avail_entry(uint16_t slot, uint16_t head) { put16(avail_off + 4 + 2 * (slot % RING_NUM), head); }
    uint16_t used_flags() const { return get16(used_off); }
    uint16_t used_idx() const { return get16(used_off + 2); }
    // A used entry is 8 bytes after the 4 bytes of flags and index: slot 3 has its id at used_off
    // + 28 and its length at used_off + 32.
    uint32_t used_id(uint16_t slot) const { return get32(used_off + 4 + 8 * (slot % RING_NUM)); }
    uint32_t used_len(uint16_t slot) const { return get32(used_off + 8 + 8 * (slot % RING_NUM)); }
    // Buffers lie at 32-bit addresses, so the upper address half is zero. Descriptors are not
    // chained either: each message is one descriptor, and the next field stays 0.
    void set_desc(uint32_t i, uint32_t addr, uint32_t len, uint16_t flags)
    {
        put32(16 * i, addr);
        put32(16 * i + 4, 0);
        put32(16 * i + 8, len);
        put16(16 * i + 12, flags);
        put16(16 * i + 14, 0);
    }
    // Appends `head` to the available ring; the index moves after the entry is written.
    void offer(uint16_t head)
    {
        // The index is read back from ring memory, not from a private counter, so an index planted
        // by raw::set_tx_avail_idx is where the following offers carry on.
        uint16_t idx = avail_idx();
        set_avail_entry(idx, head);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        set_avail_idx(uint16_t(idx + 1));
    }
};

// The whole state of one simulated run. Ring-0 buffers circle from offer_rx to the firmware and
// back through drain_rx, which sorts their messages into `ann` or `in`. Ring-1 buffers circle from
// tx_free through post_tx_buffer to the firmware and back through drain_tx. reset_model replaces
// everything here except the log hook.
struct Model {
    RscTable table;
    std::vector<Mapping> maps;
    Ring ring[2];
    uint8_t *pool = nullptr;        // 2 x 256 buffers
    bool loaded = false;

    // ring 0: receive buffers offered to the firmware
    std::vector<bool> rx_posted = std::vector<bool>(RING_NUM, false);
    // Free-running count of used entries already read. drain_rx compares it with the ring's used
    // index for equality only, so both must stay 16 bits wide to wrap together.
    uint16_t rx_last_used = 0;
    // ring 1: transmit buffers
    std::deque<uint32_t> tx_free;
    std::vector<bool> tx_held = std::vector<bool>(RING_NUM, false);   // firmware holds it
    uint16_t tx_last_used = 0;
    std::deque<IspMsg> tx_queue;
    // handle_rx reports a message to an address outside this list as a firmware fault.
    // raw::send_raw adds its source address, so that replies to it are accepted.
    std::vector<uint32_t> own_addrs = {AP_ADDR};   // addresses the model has sent from

    // mailbox
    bool doorbell_busy = false;
    std::deque<uint32_t> doorbell_pending;

    std::vector<Announcement> ann;
    bool up = false;
    uint32_t chan_addr = 0;
    std::vector<Received> in;
    Stats st;
    std::vector<std::string> log;
    std::vector<std::string> errors;
    std::function<void(const std::string &)> hook;
};

Model m;

void note(const char *f, ...) __attribute__((format(printf, 1, 2)));
// Appends a line to the log and passes it to the hook. Text beyond 299 characters is cut off by
// vsnprintf.
void note(const char *f, ...)
{
    char buf[300];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    m.log.push_back(buf);
    if (m.hook)
        m.hook(m.log.back());
}

void fault(const char *f, ...) __attribute__((format(printf, 1, 2)));
// Records a breach of the protocol by the firmware, in the error list and in the log. It does not
// stop the simulation: each caller decides whether to go on with the message or drop it.
void fault(const char *f, ...)
{
    char buf[300];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    m.errors.push_back(buf);
    note("firmware fault: %s", buf);
}

// One pool serves both rings: the receive buffers fill the first half and the transmit buffers the
// second. With 256 entries, receive buffer 3 starts at 3 * BUF_SIZE and transmit buffer 3 at 259 *
// BUF_SIZE. The _da functions give the firmware's address, rx_buf and tx_buf the host pointer to
// the same bytes.
uint32_t rx_buf_da(uint32_t i) { return BUF_POOL_DA + BUF_SIZE * i; }
uint32_t tx_buf_da(uint32_t i) { return BUF_POOL_DA + BUF_SIZE * (RING_NUM + i); }
uint8_t *rx_buf(uint32_t i) { return m.pool + BUF_SIZE * i; }
uint8_t *tx_buf(uint32_t i) { return m.pool + BUF_SIZE * (RING_NUM + i); }

// ---- the model's side of the mailbox ---------------------------------------------------------

void ipc_write(uint32_t addr, uint32_t v)
{
    // A nonzero lock register means the mailbox registers are locked. It is checked before each
    // write, so callers need not know whether the lock has been set again in between.
    if (sim_bus_read32(IPC_BASE + R_LOCK) != 0)
        sim_bus_write32(IPC_BASE + R_LOCK, SIM_IPC_UNLOCK_VALUE);
    sim_bus_write32(addr, v);
}

void doorbell_send(uint32_t word)
{
    // All eight data words go in before R_SEND, which raises the firmware's interrupt; in the
    // other order the firmware could read the words of the previous doorbell. Words 1 to 7 are
    // cleared because only the ring index carries meaning.
    for (uint32_t i = 0; i < 8; i++)
        ipc_write(mbx(AP_SEND_MBOX, R_DATA + 4 * i), i == 0 ? word : 0);
    ipc_write(mbx(AP_SEND_MBOX, R_SEND), 1u << AP_IF);
    m.doorbell_busy = true;
    m.st.doorbells_to_fw++;
}

// One doorbell in flight: later ones wait for the acknowledgement (a ring
// already waiting is not queued twice).
void ring_doorbell(uint32_t word)
{
    if (m.doorbell_busy) {
        // Only waiting words are compared, not the one in flight: the firmware may already have
        // looked at that ring before the new entries arrived, so it needs another doorbell. With 1
        // in flight, requests 0, 1, 0 leave 0 and 1 waiting.
        for (uint32_t w : m.doorbell_pending)
            if (w == word)
                return;
        m.doorbell_pending.push_back(word);
        return;
    }
    doorbell_send(word);
}

void drain_rx();
void drain_tx();

// Runs after the firmware has acknowledged a doorbell. The interrupt is cleared before the next
// send, so that the next acknowledgement can be told apart from this one. At most one waiting word
// is sent, which makes the mailbox busy again; the rest go out one per acknowledgement.
void on_ack(void *)
{
    ipc_write(mbx(AP_SEND_MBOX, R_ICLR), 1u << AP_IF);
    m.doorbell_busy = false;
    if (!m.doorbell_pending.empty()) {
        uint32_t w = m.doorbell_pending.front();
        m.doorbell_pending.pop_front();
        doorbell_send(w);
    }
}

// Takes one doorbell from the firmware and drains the ring it names. The words are copied before
// the acknowledgement, since after it the firmware is free to fill the mailbox again.
void on_firmware_doorbell(void *)
{
    uint32_t words[8];
    for (uint32_t i = 0; i < 8; i++)
        words[i] = sim_bus_read32(mbx(FW_SEND_MBOX, R_DATA + 4 * i));
    // The interrupt is cleared even when no message is flagged for this side, but nothing is
    // acknowledged and no ring is read.
    if ((sim_bus_read32(mbx(FW_SEND_MBOX, R_DSTAT)) & (1u << AP_IF)) == 0) {
        fault("mailbox %u interrupt without a message for the application processor", FW_SEND_MBOX);
        ipc_write(mbx(FW_SEND_MBOX, R_ICLR), 1u << AP_IF);
        return;
    }
    ipc_write(mbx(FW_SEND_MBOX, R_DCLR), 1u << AP_IF);
    ipc_write(mbx(FW_SEND_MBOX, R_SEND), 1u << AP_IF);   // acknowledge
    ipc_write(mbx(FW_SEND_MBOX, R_ICLR), 1u << AP_IF);
    m.st.doorbells_from_fw++;
    for (uint32_t i = 1; i < 8; i++)
        if (words[i] != 0)
            fault("doorbell word %u is 0x%x (only the ring index is expected)", i, words[i]);
    if (words[0] == 0)
        drain_rx();
    else if (words[0] == 1)
        drain_tx();
    else
        fault("doorbell names ring %u", words[0]);
}

// Called by the mailbox model on an interrupt. The work is put off with a simulated event, so a
// handler does not run inside the register write that caused it; doorbell_send relies on this to
// set doorbell_busy before on_ack clears it.
void mbox_notify(uint32_t mbox, bool is_ack, void *)
{
    // load writes mailbox registers while it sets up, and interrupts are ignored until it has
    // finished.
    if (!m.loaded)
        return;
    if (mbox == AP_SEND_MBOX && is_ack)
        sim_event_after(IRQ_LATENCY_NS, on_ack, nullptr);
    else if (mbox == FW_SEND_MBOX && !is_ack)
        sim_event_after(s_ack_delay_ns, on_firmware_doorbell, nullptr);
    else
        fault("unexpected mailbox interrupt: mailbox %u, %s", mbox, is_ack ? "acknowledgement" : "message");
}

// ---- rings -------------------------------------------------------------------------------------

void offer_rx(uint32_t i)
{
    m.ring[0].set_desc(i, rx_buf_da(i), BUF_SIZE, DESC_F_WRITE);
    m.ring[0].offer(uint16_t(i));
    m.rx_posted[i] = true;
    m.st.rx_posted++;
}

// Checks and files one message from the firmware. The rpmsg header holds source at 0, destination
// at 4, a reserved word at 8, payload length at 12 and flags at 14. A wrong used length, reserved
// word or flags is reported but the message is still processed.
void handle_rx(uint32_t id, uint32_t used_len)
{
    const uint8_t *b = rx_buf(id);
    uint32_t src, dst, reserved;
    uint16_t len, flags;
    memcpy(&src, b, 4);
    memcpy(&dst, b + 4, 4);
    memcpy(&reserved, b + 8, 4);
    memcpy(&len, b + 12, 2);
    memcpy(&flags, b + 14, 2);
    if (used_len != BUF_SIZE)
        fault("ring 0 buffer %u handed back with length %u (expected %u)", id, used_len, BUF_SIZE);
    if (reserved != 0 || flags != 0)
        fault("rpmsg header of buffer %u: reserved 0x%x flags 0x%x", id, reserved, flags);
    // The payload must fit behind the header in the buffer; a longer one is dropped here, before
    // its length is used for copying.
    if (len > BUF_SIZE - HDR_SIZE) {
        fault("rpmsg header of buffer %u: payload length %u", id, len);
        return;
    }
    m.st.received++;
    if (dst == NS_ADDR) {
        // A name-service payload is a 32-byte name, an address and a flags word: 32 + 4 + 4 = 40.
        if (len != 40) {
            fault("name-service message of %u bytes (40 expected)", len);
            return;
        }
        Announcement a;
        // The name may fill all 32 bytes with no terminating zero, so the search for its end stops
        // there.
        a.name.assign(reinterpret_cast<const char *>(b + HDR_SIZE), strnlen(reinterpret_cast<const char *>(b + HDR_SIZE), 32));
        memcpy(&a.addr, b + HDR_SIZE + 32, 4);
        memcpy(&a.flags, b + HDR_SIZE + 36, 4);
        a.src = src;
        a.dst = dst;
        a.time_ns = sim_now_ns();
        m.ann.push_back(a);
        note("rpmsg: name service: channel \"%s\" %s at address %u (from %u)", a.name.c_str(),
             a.flags == 0 ? "announced" : a.flags == 1 ? "withdrawn" : "with unknown flags", a.addr, src);
        // Only this channel opens the client side: `up` ends the wait in boot and lets send accept
        // messages, and chan_addr becomes their destination. A withdrawal clears `up` again.
        if (a.name == "rpmsg-kemo") {
            m.up = a.flags == 0;
            m.chan_addr = a.addr;
        }
        return;
    }
    bool ours = false;
    for (uint32_t a : m.own_addrs)
        ours = ours || a == dst;
    if (!ours) {
        fault("message from %u to address %u, which the application processor does not use", src, dst);
        return;
    }
    // A message of the wrong size is reported yet still reaches the inbox; the copy below is
    // limited to MSG_SIZE.
    if (len != MSG_SIZE)
        fault("message from %u of %u bytes (%u expected)", src, len, MSG_SIZE);
    Received r;
    r.src = src;
    r.dst = dst;
    r.used_len = used_len;
    memcpy(r.msg.b, b + HDR_SIZE, len < MSG_SIZE ? len : MSG_SIZE);
    r.time_ns = sim_now_ns();
    m.in.push_back(r);
}

// The firmware handed ring-0 buffers back: read them, offer them again.
void drain_rx()
{
    Ring &r = m.ring[0];
    bool offered = false;
    uint32_t guard = 0;
    // The used index comes from the firmware, so the guard limits one call to 2 * RING_NUM
    // entries, 512 for 256-entry rings, even if that index is far off or keeps moving.
    while (m.rx_last_used != r.used_idx() && guard++ < RING_NUM * 2) {
        // The entries may be read only after the index that announces them.
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        uint32_t id = r.used_id(m.rx_last_used);
        uint32_t len = r.used_len(m.rx_last_used);
        m.rx_last_used++;
        // A bad id is consumed without being offered again; offering it would put a descriptor
        // into the ring twice or index past the buffers.
        if (id >= RING_NUM || !m.rx_posted[id]) {
            fault("ring 0 used entry names buffer %u, which was not offered", id);
            continue;
        }
        m.rx_posted[id] = false;
        m.st.rx_posted--;
        m.st.rx_slot_uses[id]++;
        // Length 0 is counted as a refusal by the firmware and the buffer's contents are not read.
        // The buffer still goes back on offer.
        if (len == 0)
            m.st.rx_refused++;
        else
            handle_rx(id, len);
        // Rewrites the whole descriptor, which also undoes an address or length planted by
        // raw::corrupt_next_rx.
        offer_rx(id);
        offered = true;
    }
    // One doorbell covers the whole batch. Bit 0 of the used flags is the firmware's request not
    // to be notified.
    if (offered && !(r.used_flags() & 1))
        ring_doorbell(0);
}

void flush_tx_queue();

// The firmware handed ring-1 buffers back.
void drain_tx()
{
    Ring &r = m.ring[1];
    uint32_t guard = 0;
    while (m.tx_last_used != r.used_idx() && guard++ < RING_NUM * 2) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        uint32_t id = r.used_id(m.tx_last_used);
        uint32_t len = r.used_len(m.tx_last_used);
        m.tx_last_used++;
        if (id >= RING_NUM || !m.tx_held[id]) {
            fault("ring 1 used entry names buffer %u, which the firmware does not hold", id);
            continue;
        }
        m.tx_held[id] = false;
        m.st.tx_in_flight--;
        m.st.reclaimed++;
        if (len == 0)
            m.st.refused++;
        else if (len != BUF_SIZE)
            fault("ring 1 buffer %u handed back with length %u", id, len);
        m.tx_free.push_back(id);
    }
    flush_tx_queue();
}

// Hands buffer h to the firmware without ringing, so the caller can post several and ring once.
// The flags are 0 because the firmware only reads this buffer. The descriptor is filled before the
// offer makes it visible.
void post_tx_buffer(uint32_t h, uint32_t addr, uint32_t len)
{
    m.ring[1].set_desc(h, addr, len, 0);
    m.ring[1].offer(uint16_t(h));
    m.tx_held[h] = true;
    m.st.tx_in_flight++;
    m.st.tx_slot_uses[h]++;
}

// hdr_len is only what the header claims, cut to 16 bits; MSG_SIZE bytes are copied whatever it
// says. That lets raw::send_raw send a header that disagrees with its payload.
void write_tx(uint32_t h, const IspMsg &msg, uint32_t src, uint32_t dst, uint32_t hdr_len)
{
    uint8_t *b = tx_buf(h);
    uint32_t zero = 0;
    uint16_t len16 = uint16_t(hdr_len), flags = 0;
    memcpy(b, &src, 4);
    memcpy(b + 4, &dst, 4);
    memcpy(b + 8, &zero, 4);
    memcpy(b + 12, &len16, 2);
    memcpy(b + 14, &flags, 2);
    memcpy(b + HDR_SIZE, msg.b, MSG_SIZE);
}

void flush_tx_queue()
{
    bool posted = false;
    // Messages leave in the order they were queued, as long as buffers last. The rest stay in
    // tx_queue until drain_tx frees buffers and calls this again. The destination is the channel
    // address at the time of posting, not of queueing.
    while (!m.tx_queue.empty() && !m.tx_free.empty()) {
        uint32_t h = m.tx_free.front();
        m.tx_free.pop_front();
        write_tx(h, m.tx_queue.front(), AP_ADDR, m.chan_addr, MSG_SIZE);
        m.tx_queue.pop_front();
        post_tx_buffer(h, tx_buf_da(h), HDR_SIZE + MSG_SIZE);
        m.st.sent++;
        posted = true;
    }
    if (posted && !(m.ring[1].used_flags() & 1))
        ring_doorbell(1);
}

// Works out where the parts of a ring lie and adds memory for them. For 256 entries and alignment
// 4096: available ring at 4096, its end at 4096 + 2 * 259 = 4614, used ring rounded up to 8192,
// total 8192 + 6 + 2048 = 10246 bytes. The 3 and the 6 cover the flags, index and event fields.
bool map_ring(uint32_t i, const RscVring &v, std::string *err)
{
    Ring &r = m.ring[i];
    r.da = v.da;
    r.avail_off = 16 * v.num;
    uint32_t avail_end = r.avail_off + 2 * (3 + v.num);
    r.used_off = (avail_end + v.align - 1) / v.align * v.align;
    r.bytes = r.used_off + 6 + 8 * v.num;
    char nm[16];
    snprintf(nm, sizeof nm, "vring%u", i);
    r.mem = static_cast<uint8_t *>(sim_mem_add(v.da, r.bytes, nm));
    if (!r.mem) {
        *err = std::string("cannot lay out ") + nm;
        return false;
    }
    memset(r.mem, 0, r.bytes);
    return true;
}

void reset_model()
{
    s_ack_delay_ns = IRQ_LATENCY_NS;
    // The hook is set by the client, possibly before load, so it is carried over. The model is
    // destroyed and rebuilt in place, which gives each member its initial value again without a
    // list to maintain.
    auto hook = m.hook;
    m.~Model();
    new (&m) Model();
    m.hook = hook;
}

}  // namespace

// ---- messages ----------------------------------------------------------------------------------

std::string IspMsg::str(uint32_t off, uint32_t max) const
{
    return std::string(reinterpret_cast<const char *>(b + off), strnlen(reinterpret_cast<const char *>(b + off), max));
}

// Clears the whole field, then stores at most max - 1 bytes so that a terminating zero remains:
// with max 8, an 8-character string loses its last character and a 7-character one fits.
void IspMsg::set_str(uint32_t off, const std::string &s, uint32_t max)
{
    memset(b + off, 0, max);
    memcpy(b + off, s.data(), s.size() < max ? s.size() : max - 1);
}

// Fills the three leading words that commands share: total size, API name and message id.
// wait_response matches a reply by the last two.
IspMsg IspMsg::command(uint32_t api_name, uint32_t message_id)
{
    IspMsg msg;
    msg.set_u32(0, MSG_SIZE);
    msg.set_u32(4, api_name);
    msg.set_u32(8, message_id);
    return msg;
}

// ---- loader ------------------------------------------------------------------------------------

bool load(const sim_board_config &cfg, std::string *err)
{
    // Old state goes first, then the board is reset, and only then is memory added, so that the
    // layout below lands on the fresh board. On failure `loaded` stays false and the mailbox
    // handler ignores interrupts.
    reset_model();
    sim_board_reset(cfg);
    sim_mailbox_set_ap_notify(mbox_notify, nullptr);

    std::vector<uint8_t> sec;
    if (!read_image_section(".resource_table", &sec, err))
        return false;
    std::string why = parse_resource_table(sec.data(), sec.size(), &m.table);
    if (!why.empty()) {
        *err = "resource table: " + why;
        return false;
    }
    const RscEntry *vdev = m.table.first_of(RSC_VDEV);
    // Virtio device id 7 is rpmsg, and feature bit 0 is name service, without which the channel
    // would not be announced and boot could not finish.
    if (!vdev || vdev->virtio_id != 7 || vdev->num_vrings != 2 || !(vdev->dfeatures & 1)) {
        *err = "resource table: no rpmsg virtio device with two rings and name service";
        return false;
    }
    for (uint32_t i = 0; i < 2; i++) {
        const RscVring &v = vdev->vring[i];
        // The ring code reduces indexes by RING_NUM, not by the table's count, so the two must
        // agree. The alignment must be a nonzero power of two: 4096 & 4095 is 0 and passes, 6 & 5
        // is 4 and fails. Zero would also be a division by zero in map_ring.
        if (v.num != RING_NUM || v.align == 0 || (v.align & (v.align - 1)) != 0) {
            *err = "resource table: ring with " + std::to_string(v.num) + " entries, alignment " +
                   std::to_string(v.align);
            return false;
        }
    }

    // Lay out what the table asks for: memory for carve-outs, the trace
    // buffer, the black box and the shared block; register windows are the
    // board's models.
    for (const RscEntry &e : m.table.entries) {
        if (e.kind == RSC_VERSION || e.kind == RSC_VDEV)
            continue;
        Mapping mp;
        mp.name = e.name;
        mp.kind = e.kind;
        mp.da = e.da;
        mp.pa = e.kind == RSC_TRACE ? 0 : e.pa;
        mp.len = e.len;
        mp.flags = e.flags;
        mp.memory = e.kind != RSC_DEVMEM;
        if (mp.memory && !sim_mem_add(e.da, e.len, e.name.c_str())) {
            *err = "cannot lay out " + e.name;
            return false;
        }
        m.maps.push_back(mp);
    }
    for (uint32_t i = 0; i < 2; i++)
        if (!map_ring(i, vdev->vring[i], err))
            return false;
    m.pool = static_cast<uint8_t *>(sim_mem_add(BUF_POOL_DA, 2 * RING_NUM * BUF_SIZE, "rpmsg-buffers"));
    if (!m.pool) {
        *err = "cannot lay out the rpmsg buffers";
        return false;
    }

    // Shared parameter block and system-controller words.
    const RscEntry *shared = m.table.find("ISP_SHARED_MEM");
    if (!shared || !write_shared_params(cfg, shared->da, shared->len)) {
        *err = "resource table: no shared parameter memory";
        return false;
    }
    sim_bus_write32(SIM_SYSCTRL_BASE + 0x32C, (cfg.sysctrl_uart_owner & 0xF) << 20);
    sim_bus_write32(SIM_SYSCTRL_BASE + 0x33C, cfg.watchdog_allowed ? 1u << 6 : 0);

    // Rings: every receive buffer offered on ring 0, ring 1 empty.
    for (uint32_t i = 0; i < RING_NUM; i++) {
        // This fills the available ring completely, one entry per buffer. No doorbell is rung for
        // it.
        offer_rx(i);
        m.tx_free.push_back(i);
    }

    // Its mailbox: claim mailbox 2 towards the ISP core.
    ipc_write(mbx(AP_SEND_MBOX, R_SOURCE), 1u << AP_IF);
    if (sim_bus_read32(mbx(AP_SEND_MBOX, R_SOURCE)) != (1u << AP_IF)) {
        *err = "cannot claim mailbox 2";
        return false;
    }
    ipc_write(mbx(AP_SEND_MBOX, R_DSET), 1u << FW_IF);
    ipc_write(mbx(AP_SEND_MBOX, R_IMASK), 0x7C);
    // Mailbox 0 belongs to the firmware; the model only needs its interrupt.
    ipc_write(mbx(FW_SEND_MBOX, R_IMASK), 0x7C);

    // Set last: from here on mbox_notify acts on interrupts.
    m.loaded = true;
    note("loader: resource table v%u, %u entries, %u bytes; firmware \"%s\" version %s built %s", m.table.version,
         m.table.num, m.table.table_bytes, m.table.entries[0].name.c_str(), m.table.entries[0].version.c_str(),
         m.table.entries[0].build_time.c_str());
    return true;
}

// Loads the firmware, then runs the simulation until the channel is announced. limit_ms is
// simulated time, counted from the end of load. On failure `err` tells a halt, a deadlock and a
// timeout apart.
bool boot(const sim_board_config &cfg, std::string *err, uint64_t limit_ms)
{
    if (!load(cfg, err))
        return false;
    sim_stop_reason r = sim_run_until([] { return m.up; }, sim_now_ns() + limit_ms * 1000000ull);
    if (r != SIM_STOP_CONDITION) {
        *err = "no channel announcement: " +
               std::string(r == SIM_STOP_HALTED ? "firmware halted: " + sim_halt_report()
                           : r == SIM_STOP_DEADLOCK ? "firmware waits for nothing"
                                                    : "time limit");
        return false;
    }
    return true;
}

const RscTable &table() { return m.table; }
const std::vector<Mapping> &mappings() { return m.maps; }

// ---- client ------------------------------------------------------------------------------------

bool channel_up() { return m.up; }
uint32_t channel_addr() { return m.chan_addr; }
const std::vector<Announcement> &announcements() { return m.ann; }

// True means the message was queued, not that the firmware has read it: with all buffers in use it
// waits in tx_queue. Simulated time does not advance here; a caller must run the simulation to get
// an answer.
bool send(const IspMsg &msg)
{
    if (!m.up) {
        note("send refused: channel \"rpmsg-kemo\" not announced");
        return false;
    }
    m.tx_queue.push_back(msg);
    flush_tx_queue();
    return true;
}

// A response carries the command's API name plus 0x1000 and the same message id, so command 0x1000
// is answered by 0x2000. The inbox is searched first, and a response already there is returned
// without running the simulation. Other messages stay in the inbox. The oldest match wins, and a
// timeout gives nullopt.
std::optional<Received> wait_response(uint32_t api_name, uint32_t message_id, uint64_t timeout_ms)
{
    uint32_t want = api_name + 0x1000;
    auto find = [&]() -> int {
        for (size_t i = 0; i < m.in.size(); i++)
            if (m.in[i].msg.api_name() == want && m.in[i].msg.message_id() == message_id)
                return int(i);
        return -1;
    };
    if (find() < 0)
        sim_run_until([&] { return find() >= 0; }, sim_now_ns() + timeout_ms * 1000000ull);
    int i = find();
    if (i < 0)
        return std::nullopt;
    Received r = m.in[size_t(i)];
    m.in.erase(m.in.begin() + i);
    return r;
}

// nullopt covers both a refused send and a timeout; channel_up tells whether the channel is open.
std::optional<Received> call(const IspMsg &cmd, uint64_t timeout_ms)
{
    if (!send(cmd))
        return std::nullopt;
    return wait_response(cmd.api_name(), cmd.message_id(), timeout_ms);
}

// Removes messages with API name 0x3000 from the inbox and returns them in order of arrival.
// Everything else stays, also in order, so a pending response can still be found by wait_response.
std::vector<Received> take_events()
{
    std::vector<Received> ev, rest;
    for (Received &r : m.in)
        (r.msg.api_name() == 0x3000 ? ev : rest).push_back(r);
    m.in.swap(rest);
    return ev;
}

std::vector<Received> &inbox() { return m.in; }
const Stats &stats() { return m.st; }
const std::vector<std::string> &log() { return m.log; }
const std::vector<std::string> &errors() { return m.errors; }
void set_log_hook(std::function<void(const std::string &)> fn) { m.hook = std::move(fn); }

// ---- raw access --------------------------------------------------------------------------------

namespace raw {

// Takes a transmit buffer out of circulation, or returns -1 if none is free. The caller then holds
// it: it returns to tx_free only after it has been posted and the firmware has handed it back.
int take_tx_head()
{
    if (m.tx_free.empty())
        return -1;
    uint32_t h = m.tx_free.front();
    m.tx_free.pop_front();
    return int(h);
}

uint8_t *tx_buffer(uint32_t h) { return tx_buf(h % RING_NUM); }
uint32_t tx_buffer_addr(uint32_t h) { return tx_buf_da(h % RING_NUM); }

// Posts any address and length under descriptor h, without a doorbell; follow it with doorbell(1)
// to notify the firmware.
void post_tx(uint32_t h, uint32_t addr, uint32_t len) { post_tx_buffer(h % RING_NUM, addr, len); }

// Puts a bare value into the available ring, valid index or not, and leaves the descriptors and
// tx_held alone. If the firmware hands back a buffer not marked as held, drain_tx records a fault.
void post_tx_entry(uint16_t value) { m.ring[1].offer(value); }

uint16_t tx_avail_idx() { return m.ring[1].avail_idx(); }
void set_tx_avail_idx(uint16_t idx) { m.ring[1].set_avail_idx(idx); }

bool corrupt_next_rx(uint32_t addr, uint32_t len)
{
    // The firmware takes ring-0 buffers in offer order and hands each back
    // before it takes the next, so the next one it takes sits in the
    // available ring at the position of the used index.
    Ring &r = m.ring[0];
    // With used index 300 and 256 entries the next buffer is named in slot 44. The subtraction is
    // cut to 16 bits so that it stays right after a wrap; 0 means no buffer is on offer.
    uint16_t pos = r.used_idx();
    if (uint16_t(r.avail_idx() - pos) == 0)
        return false;
    uint16_t head = r.get16(r.avail_off + 4 + 2 * (pos % RING_NUM));
    if (head >= RING_NUM || !m.rx_posted[head])
        return false;
    // Only the descriptor changes. The buffer still counts as posted, so its return passes
    // drain_rx's check.
    r.set_desc(head, addr, len, DESC_F_WRITE);
    return true;
}

void doorbell(uint32_t word) { ring_doorbell(word); }

// Reads both rings without waiting for a doorbell, which is needed when set_avail_no_interrupt has
// asked the firmware not to ring.
void poll()
{
    drain_rx();
    drain_tx();
}

void set_ack_delay_ns(uint64_t ns) { s_ack_delay_ns = ns; }

// Bit 0 of the available flags asks the firmware not to ring after it hands buffers back; the
// other flag bits are kept.
void set_avail_no_interrupt(uint32_t r, bool on)
{
    uint16_t f = m.ring[r & 1].avail_flags();
    m.ring[r & 1].put16(m.ring[r & 1].avail_off, on ? uint16_t(f | 1) : uint16_t(f & ~1));
}

// Sends past the queue and without checking that the channel is up, with a chosen source,
// destination, header length and descriptor length. Returns the buffer used, or -1 if none is
// free. Unlike flush_tx_queue it rings even if the firmware has asked for no notification.
int send_raw(const IspMsg &msg, uint32_t src, uint32_t dst, uint32_t hdr_len, uint32_t desc_len)
{
    int h = take_tx_head();
    if (h < 0)
        return -1;
    write_tx(uint32_t(h), msg, src, dst, hdr_len);
    bool known = false;
    for (uint32_t a : m.own_addrs)
        known = known || a == src;
    if (!known)
        m.own_addrs.push_back(src);
    post_tx_buffer(uint32_t(h), tx_buf_da(uint32_t(h)), desc_len);
    m.st.sent++;
    ring_doorbell(1);
    return h;
}

}  // namespace raw

}  // namespace ap
