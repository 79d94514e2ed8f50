// LC898122 autofocus part. The OIS part of the chip extends this model.
#include "sim/i2c/lens/lens_models.h"

// A 64 KiB register memory whose status at 0x0335 reads busy for busy_reads reads after a data
// write starting at 0x0380, or without end if busy_reads is negative.
sim_lc898122::sim_lc898122() : sim_i2c_memory(2, 0x10000)
{
    set8(0x027E, 0x93);
    set8(0x0335, 0x80);
}

bool sim_lc898122::write(uint8_t byte)
{
    // Both address bytes are in, so the pointer now names the first data byte's address.
    if (written_ == 2)
        first_ = pointer();
    written_++;
    return sim_i2c_memory::write(byte);
}

uint8_t sim_lc898122::read()
{
    if (pointer() == 0x0335) {
        bool busy = busy_reads < 0 || busy_left_ > 0;
        if (busy_left_ > 0)
            busy_left_--;
        sim_i2c_memory::read();
        return busy ? 0x00 : 0x80;
    }
    return sim_i2c_memory::read();
}

void sim_lc898122::stop()
{
    if (written_ > 2 && first_ == 0x0380)
        busy_left_ = busy_reads;
    written_ = 0;
}
