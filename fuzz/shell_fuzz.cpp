// libFuzzer target: arbitrary bytes as lines typed on the booted firmware's
// debug console (one line per '\n' of the input, each ended by a carriage
// return), through the UART's receive path, the shell's line editor, its
// interpreter and the commands. The firmware boots once and keeps running;
// each line is given until the console has been quiet for 20 ms (at most a
// second of virtual time).
//
// The shell reads and writes memory and calls functions by name for its
// user: a line doing that at a fuzzed address only shows the shell doing its
// job. So only lines whose every ';'-separated command is a value or one of
// the commands that print (help, history, task and system information,
// symbol look-ups) are typed, without '*', '&' or '=', and without the
// editor's control keys (which could turn a typed line into another); other
// lines are skipped. AddressSanitizer and UBSan stop the run at the first
// undefined operation or access outside; so does a firmware halt.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "booted.h"

namespace {

const char *const kPrinting[] = {
    "help", "h", "i", "ti", "lkup", "lkAddr", "checkStack", "version", "showmempt", "showerror", "showhwi",
    "showevent", "showtimer", "showcpup", "showsem", "showqueue", "showmsg",
};

bool printing_command(const std::string &cmd)
{
    size_t b = cmd.find_first_not_of(' ');
    if (b == std::string::npos)
        return true;
    const char c = cmd[b];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '"' || c == '-' || c == '\'')
        return true;
    const size_t e = cmd.find_first_of(" ,()", b);
    const std::string word = cmd.substr(b, e == std::string::npos ? std::string::npos : e - b);
    for (const char *p : kPrinting)
        if (word == p)
            return true;
    return false;
}

bool typeable(const std::string &line)
{
    if (line.find_first_of("*&=") != std::string::npos)
        return false;
    size_t from = 0;
    for (;;) {
        const size_t semi = line.find(';', from);
        if (!printing_command(line.substr(from, semi == std::string::npos ? std::string::npos : semi - from)))
            return false;
        if (semi == std::string::npos)
            return true;
        from = semi + 1;
    }
}

void type_lines(const uint8_t *data, size_t size)
{
    fuzz_boot::start();
    std::string line;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && data[i] != '\n') {
            const char c = char(data[i]);
            if (c >= 0x20 && c < 0x7e)
                line += c;
            continue;
        }
        if (typeable(line))
            fuzz_boot::type_line(line, 20, 1000);
        line.clear();
    }
    fuzz_boot::settle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_boot::run_input(data, size, type_lines);
}
