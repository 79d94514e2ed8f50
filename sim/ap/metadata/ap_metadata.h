// The application processor's side of camera metadata buffers: its own
// catalogue of tag slots and a reader/writer of the flat buffer format
//
//   header   {u32 check = tail + 0x3efefe, u32 magic 0x3efefd, u32 tail, u32 record count}
//   index    1024 x {u32 location (bit 31 set + record offset), u32 count}, at 16
//   data     from 0x2010: records {u32 tag, room for the tag's maximum count of values}
//
// written from the format alone (it shares no code with the firmware), so that
// a round trip between the two sides catches a layout mistake in either.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ap_meta {

enum Type : uint32_t { Byte = 0, Int32 = 1, Float = 2, Int64 = 3, Double = 4, Rational = 5 };

// Size of one value of a type code; 0 for an unknown code.
uint32_t type_size(uint32_t type);

struct Slot {
    uint32_t tag = 0;
    uint32_t position = 0;   // index position in the buffer's index
    bool has_info = false;   // false for the slots of sections without tag information
    std::string name;        // empty for a slot without name
    uint32_t type = Byte;
    uint32_t max_count = 0;
    uint32_t record_size() const { return 4 + max_count * type_size(type); }
};

// Every slot of every section (standard sections 0x0000-0x0019, then vendor
// sections 0x8000-0x8004), in index order.
const std::vector<Slot> &slots();
// The slot of a tag with tag information, or nullptr.
const Slot *find_slot(uint32_t tag);
// Name of the standard section of a tag ("android.jpeg"), or "" for other tags.
std::string standard_section_name(uint32_t tag);

// A metadata buffer in caller-owned memory.
class Buffer {
public:
    static constexpr uint32_t kDataStart = 0x2010;
    static constexpr uint32_t kMagic = 0x3efefd;
    static constexpr uint32_t kCheckBase = 0x3efefe;

    Buffer(void *data, size_t size);

    // Writes an empty buffer (everything zero, empty header).
    void format();
    // Magic and check word as a writer leaves them.
    bool header_valid() const;
    // Full consistency check; empty when the buffer is sound, else what is wrong.
    std::string verify() const;

    // Writes `count` values (raw bytes, `count` x type size) of a tag: in its
    // record when it has one, else in a new record at the tail. An empty string
    // on success, else why it was refused.
    std::string set(uint32_t tag, const void *values, uint32_t count);

    struct Value {
        uint32_t count = 0;
        uint32_t offset = 0;          // record offset
        std::vector<uint8_t> bytes;   // count x type size
    };
    // The values of a tag, or nothing when it has no (sound) record.
    std::optional<Value> get(uint32_t tag) const;

    // Tags of the records in data-area order.
    std::vector<uint32_t> record_tags() const;

    uint32_t tail() const { return word(8); }
    uint32_t record_count() const { return word(12); }
    uint32_t entry_location(uint32_t tag) const;
    uint32_t entry_count(uint32_t tag) const;
    size_t size() const { return size_; }

private:
    uint32_t word(size_t off) const;
    void put_word(size_t off, uint32_t v);
    size_t entry_offset(const Slot &slot) const { return 16 + 8 * size_t(slot.position); }

    uint8_t *data_;
    size_t size_;
};

// Typed helpers for tests and the command client.
template <typename T>
std::string set_values(Buffer &buf, uint32_t tag, const std::vector<T> &values)
{
    return buf.set(tag, values.data(), uint32_t(values.size()));
}

template <typename T>
std::optional<std::vector<T>> get_values(const Buffer &buf, uint32_t tag)
{
    auto v = buf.get(tag);
    if (!v || v->bytes.size() != size_t(v->count) * sizeof(T)) {
        return std::nullopt;
    }
    std::vector<T> out(v->count);
    if (!out.empty()) {
        std::memcpy(out.data(), v->bytes.data(), v->bytes.size());
    }
    return out;
}

}  // namespace ap_meta
