// Writes the shell fuzzer's seed corpus into a directory (one line per '\n'):
// the help of every command the shell lists, the printing commands with the
// arguments their help gives, the history's use, and the console scenario's
// lines (SHELL_SCENARIO, typed by the console test).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seed_file.h"

namespace {

void save_lines(const char *dir, const char *name, const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines)
        text += l + "\n";
    save_seed(dir, name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const char *listed[] = {"i",    "ti",   "sp",        "taskSpawn", "repeat",    "checkStack", "version",
                            "lkup", "lkAddr", "h",       "ma",        "fr",        "m",          "d",
                            "help", "showtimer", "showcpup", "showqueue", "showevent", "showhwi", "showerror",
                            "showsem", "showmempt", "showmsg"};
    std::vector<std::string> help = {"help"};
    for (const char *c : listed)
        help.push_back(std::string("help ") + c);
    save_lines(argv[1], "help", help);
    save_lines(argv[1], "commands",
               {"i", "ti -1", "ti 1", "checkStack -1", "version", "lkup", "lkup \"osLP\"", "lkAddr 0x1000",
                "showmempt", "showerror", "showhwi", "showevent", "showtimer", "showcpup", "showsem 0",
                "showqueue 0", "showmsg"});
    save_lines(argv[1], "history", {"h 5", "version", "help h", "h", "h 0", "h 21"});

    std::ifstream f(SHELL_SCENARIO, std::ios::binary);
    if (!f) {
        std::perror(SHELL_SCENARIO);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (char &c : text)
        if (c == '\r')
            c = '\n';
    save_seed(argv[1], "scenario", std::vector<uint8_t>(text.begin(), text.end()));
    return 0;
}
